// A body's content coding (gzip, deflate) undone block by block as it comes,
// into a sink, with the body limit kept on the decoded bytes: a compression
// bomb stops at the limit, not at the end of the disk. No socket, no file.
#pragma once
#include <windows.h>
#include <string>

#include <zlib.h>

#include "net/FetchError.h"

// Where a body goes as it is decoded: the pending file or the caller's memory.
class CBodySink
{
public:
    virtual ~CBodySink() = default;
    virtual bool Write(const void* data, size_t bytes) = 0;
};

// The body into the caller's string.
class CMemorySink : public CBodySink
{
public:
    explicit CMemorySink(std::string* bytes) : m_bytes(bytes) { m_bytes->clear(); }
    bool Write(const void* data, size_t bytes) override;

private:
    std::string* m_bytes;
};

enum class BodyCoding { Identity, Gzip, Deflate, Unknown };

// The codings asked for ("Accept-Encoding: gzip, deflate"), and identity.
BodyCoding CodingOfHeader(std::wstring coding);

// Turns the body as it comes over the wire into the feed's bytes in the
// sink, block by block, so that a compressed body never sits in memory
// whole and a bomb is stopped at the body limit, not at the end of the disk.
class CBodyDecoder
{
public:
    CBodyDecoder(BodyCoding coding, CBodySink* sink, ULONGLONG limit) : m_coding(coding), m_sink(sink), m_limit(limit) {}
    ~CBodyDecoder();
    CBodyDecoder(const CBodyDecoder&) = delete;
    CBodyDecoder& operator=(const CBodyDecoder&) = delete;

    FetchError Put(const unsigned char* data, size_t bytes);

    // After the last block: a coded body must have reached its end.
    FetchError Finish();

private:
    FetchError StartWithHead();
    FetchError Inflate(const unsigned char* data, size_t bytes);
    FetchError Emit(const unsigned char* data, size_t bytes);

    const BodyCoding m_coding;
    CBodySink* m_sink;
    const ULONGLONG m_limit;
    z_stream m_stream = z_stream();
    bool m_started = false;
    bool m_ended = false;
    bool m_trailing = false; // after the end: the rest is ignored
    std::string m_head;
    ULONGLONG m_total = 0;
    unsigned char m_out[32 * 1024];
};
