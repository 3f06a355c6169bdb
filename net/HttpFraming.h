// Where an HTTP answer's body ends: a Content-Length, chunks, or the server's
// close; the framing taken off as the bytes come and the rest handed to the
// content decoder. Pure: tested from bytes.
#pragma once
#include <windows.h>
#include <string>

#include "net/ContentDecoding.h"
#include "net/FetchError.h"
#include "net/HttpHead.h"

// A feed is far smaller; more is a server gone wrong or a compression bomb,
// which must not fill the disk.
const ULONGLONG kMaxBodyBytes = 64ull * 1024 * 1024;

// The body limit a caller asks for (0: the default), never above kMaxBodyBytes.
inline ULONGLONG BodyLimit(ULONGLONG maxBodyBytes)
{
    return maxBodyBytes && maxBodyBytes < kMaxBodyBytes ? maxBodyBytes : kMaxBodyBytes;
}

enum class Framing { None, Length, Chunked, UntilClose };

// The body of one response as it arrives: the framing taken off, what is left
// handed to the decoder.
class CBodyReader
{
public:
    CBodyReader(Framing framing, ULONGLONG length) : m_framing(framing), m_left(length) {}

    // Consumes what it can of data; the rest (after the body's end) is left in *rest.
    FetchError Put(const char* data, size_t bytes, CBodyDecoder* decoder, std::string* rest);

    // The server closed the connection: a clean end only where the framing says so.
    bool EndsAtClose() const { return m_done || m_framing == Framing::UntilClose; }
    bool Done() const { return m_done || (m_framing == Framing::Length && m_left == 0); }

private:
    enum class Chunk { Size, Data, DataEnd, Trailer };

    FetchError PutChunked(const char* data, size_t bytes, CBodyDecoder* decoder, size_t* used);

    const Framing m_framing;
    ULONGLONG m_left;
    bool m_done = false;
    Chunk m_chunk = Chunk::Size;
    std::string m_line;
};

// How a head says its body is framed; an error for a head no body can match.
FetchError BodyFramingOf(const CResponseHead& head, ULONGLONG limit, Framing* framing, ULONGLONG* announced);

// One answer read from bytes as a transfer reads it off its connection,
// `block` bytes at a time, the end of `wire` being the server's close: the
// head (interim answers passed over), the body's framing and its content
// coding, at most maxBodyBytes (0: the default) decoded into *body (may be
// null). FetchError::None for a whole answer. No socket: for the fuzzer.
FetchError ReadHttpAnswer(const std::string& wire, size_t block, ULONGLONG maxBodyBytes, DWORD* status,
                          std::string* body);
