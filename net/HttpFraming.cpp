#include "net/HttpFraming.h"

#include <algorithm>
#include <cctype>
#include <cstring>

FetchError CBodyReader::Put(const char* data, size_t bytes, CBodyDecoder* decoder, std::string* rest)
{
    while (bytes > 0 && !m_done) {
        size_t used = 0;
        FetchError error = FetchError::None;
        switch (m_framing) {
        case Framing::None:
            m_done = true;
            break;
        case Framing::UntilClose:
            used = bytes;
            error = decoder->Put(reinterpret_cast<const unsigned char*>(data), bytes);
            break;
        case Framing::Length:
            used = static_cast<size_t>(std::min<ULONGLONG>(bytes, m_left));
            error = decoder->Put(reinterpret_cast<const unsigned char*>(data), used);
            m_left -= used;
            m_done = m_left == 0;
            break;
        case Framing::Chunked:
            error = PutChunked(data, bytes, decoder, &used);
            break;
        }
        if (error != FetchError::None)
            return error;
        data += used;
        bytes -= used;
    }
    if (bytes > 0 && rest)
        rest->assign(data, bytes);
    return FetchError::None;
}

FetchError CBodyReader::PutChunked(const char* data, size_t bytes, CBodyDecoder* decoder, size_t* used)
{
    if (m_chunk == Chunk::Data) {
        const size_t take = static_cast<size_t>(std::min<ULONGLONG>(bytes, m_left));
        *used = take;
        m_left -= take;
        if (m_left == 0)
            m_chunk = Chunk::DataEnd;
        return decoder->Put(reinterpret_cast<const unsigned char*>(data), take);
    }
    // The other states go line by line.
    const char* newline = static_cast<const char*>(memchr(data, '\n', bytes));
    const size_t take = newline ? static_cast<size_t>(newline - data) + 1 : bytes;
    *used = take;
    m_line.append(data, newline ? take - 1 : take);
    if (m_line.size() > 4096)
        return FetchError::Cut;
    if (!newline)
        return FetchError::None;
    if (!m_line.empty() && m_line.back() == '\r')
        m_line.pop_back();
    std::string line;
    line.swap(m_line);
    switch (m_chunk) {
    case Chunk::DataEnd:
        if (!line.empty())
            return FetchError::Cut;
        m_chunk = Chunk::Size;
        return FetchError::None;
    case Chunk::Trailer:
        if (line.empty())
            m_done = true;
        return FetchError::None;
    default:
        break;
    }
    ULONGLONG size = 0;
    size_t digits = 0;
    for (char c : line) {
        const int value = isxdigit(static_cast<unsigned char>(c))
                              ? (isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10))
                              : -1;
        if (value < 0)
            break;
        if (++digits > 15)
            return FetchError::Cut;
        size = size * 16 + static_cast<ULONGLONG>(value);
    }
    if (digits == 0)
        return FetchError::Cut;
    // After the digits only blanks and extensions (";name=value"): a line
    // read only as far as it looks like a number would take "0x10" for
    // the last chunk and end the body empty, as a success.
    const size_t after = line.find_first_not_of(" \t", digits);
    if (after != std::string::npos && line[after] != ';')
        return FetchError::Cut;
    m_left = size;
    m_chunk = size == 0 ? Chunk::Trailer : Chunk::Data;
    return FetchError::None;
}
FetchError BodyFramingOf(const CResponseHead& head, ULONGLONG limit, Framing* framing, ULONGLONG* announced)
{
    *framing = Framing::UntilClose;
    *announced = 0;
    const std::string transferCoding = head.Field("Transfer-Encoding");
    if (!transferCoding.empty() && _stricmp(transferCoding.c_str(), "identity") != 0) {
        if (!head.HasToken("Transfer-Encoding", "chunked"))
            return FetchError::Decode;
        *framing = Framing::Chunked;
        return FetchError::None;
    }
    bool found = false;
    const std::string length = head.Field("Content-Length", &found);
    if (!found)
        return FetchError::None;
    // The announced length is that of the body on the wire, coded or not.
    // One that is no number, or two that differ, no body can match.
    if (length.empty() || length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos)
        return FetchError::Cut;
    for (const auto& field : head.fields)
        if (_stricmp(field.first.c_str(), "Content-Length") == 0 && field.second != length)
            return FetchError::Cut;
    *announced = _strtoui64(length.c_str(), nullptr, 10);
    if (*announced > limit)
        return FetchError::TooLarge;
    *framing = Framing::Length;
    return FetchError::None;
}

FetchError ReadHttpAnswer(const std::string& wire, size_t block, ULONGLONG maxBodyBytes, DWORD* status,
                          std::string* body)
{
    // The steps of CTransfer::ReadHead and ReadBody, the connection's
    // blocks taken from `wire` and its end being the server's close.
    block = std::max<size_t>(block, 1);
    size_t at = 0;
    std::string head;
    size_t searched = 0;
    CResponseHead parsed;
    for (;;) {
        bool complete = false;
        const FetchError taken = TakeHead(&head, &searched, &parsed, &complete);
        if (taken != FetchError::None)
            return taken;
        if (complete)
            break;
        if (at == wire.size())
            return head.empty() ? FetchError::Connect : FetchError::Cut;
        const size_t got = std::min(block, wire.size() - at);
        head.append(wire, at, got);
        at += got;
    }
    if (status)
        *status = parsed.status;
    const BodyCoding coding = CodingOfHeader(WidenAscii(parsed.Field("Content-Encoding")));
    if (coding == BodyCoding::Unknown)
        return FetchError::Decode;
    const ULONGLONG limit = BodyLimit(maxBodyBytes);
    Framing framing = Framing::UntilClose;
    ULONGLONG announced = 0;
    FetchError error = BodyFramingOf(parsed, limit, &framing, &announced);
    if (error != FetchError::None)
        return error;
    std::string decoded;
    CMemorySink sink(body ? body : &decoded);
    CBodyDecoder decoder(coding, &sink, limit);
    CBodyReader reader(framing, announced);
    std::string pending = head;
    std::string rest;
    ULONGLONG received = 0;
    bool closed = false;
    while (!reader.Done()) {
        if (pending.empty()) {
            const size_t got = std::min(block, wire.size() - at);
            pending.assign(wire, at, got);
            at += got;
        }
        if (pending.empty()) {
            closed = true;
            break;
        }
        received += pending.size();
        if (received > limit + 64 * 1024 && framing != Framing::Length)
            return FetchError::TooLarge;
        error = reader.Put(pending.data(), pending.size(), &decoder, &rest);
        pending.clear();
        if (error != FetchError::None)
            return error;
    }
    if (closed && !reader.EndsAtClose())
        return FetchError::Cut;
    return decoder.Finish();
}
