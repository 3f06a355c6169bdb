/*
 * Undoes the content coding of a body piece by piece and passes the plain bytes to a sink, counted
 * against a limit. Put takes the pieces in order: identity bytes go straight to Emit, others
 * gather in m_head until StartWithHead can pick the zlib format, after which Inflate feeds Emit.
 * Finish follows the last piece and tells a whole body from a cut one. The stream state lives
 * between calls, so a piece may end anywhere.
 */
#include "net/ContentDecoding.h"

#include <new>

bool CMemorySink::Write(const void* data, size_t bytes)
{
    try {
        m_bytes->append(static_cast<const char*>(data), bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

BodyCoding CodingOfHeader(std::wstring coding)
{
    const size_t first = coding.find_first_not_of(L" \t");
    const size_t last = coding.find_last_not_of(L" \t");
    // " gzip " gives first 1 and last 4, so substr(1, 4); a blank value has no first and counts as
    // identity.
    coding = first == std::wstring::npos ? std::wstring() : coding.substr(first, last - first + 1);
    if (coding.empty() || _wcsicmp(coding.c_str(), L"identity") == 0)
        return BodyCoding::Identity;
    if (_wcsicmp(coding.c_str(), L"gzip") == 0 || _wcsicmp(coding.c_str(), L"x-gzip") == 0)
        return BodyCoding::Gzip;
    if (_wcsicmp(coding.c_str(), L"deflate") == 0)
        return BodyCoding::Deflate;
    return BodyCoding::Unknown;
}

CBodyDecoder::~CBodyDecoder()
{
    if (m_started)
        inflateEnd(&m_stream);
}

FetchError CBodyDecoder::Put(const unsigned char* data, size_t bytes)
{
    if (m_coding == BodyCoding::Identity)
        return Emit(data, bytes);
    if (m_started)
        return Inflate(data, bytes);
    // "deflate" comes zlib-wrapped or raw, as servers differ: the first
    // two bytes tell which.
    m_head.append(reinterpret_cast<const char*>(data), bytes);
    return m_head.size() < 2 ? FetchError::None : StartWithHead();
}

FetchError CBodyDecoder::Finish()
{
    if (m_coding == BodyCoding::Identity || (!m_started && m_head.empty()))
        return FetchError::None;
    // A body of a single byte is still waiting in m_head here, as Put starts only with two.
    if (!m_started) {
        const FetchError error = StartWithHead();
        if (error != FetchError::None)
            return error;
    }
    return m_ended ? FetchError::None : FetchError::Decode;
}

FetchError CBodyDecoder::StartWithHead()
{
    const unsigned char b0 = static_cast<unsigned char>(m_head[0]);
    const unsigned char b1 = m_head.size() > 1 ? static_cast<unsigned char>(m_head[1]) : 0;
    const bool gzipMagic = b0 == 0x1F && b1 == 0x8B;
    // For example 0x78 0x9C: the low nibble is 8, and 0x789C is 30876, or 31 * 996.
    const bool zlibHeader = (b0 & 0x0F) == Z_DEFLATED && ((b0 << 8) | b1) % 31 == 0;
    // 15 + 32: gzip or zlib, told by the header; -15: raw deflate.
    const int windowBits = m_coding == BodyCoding::Deflate && !gzipMagic && !zlibHeader ? -MAX_WBITS : MAX_WBITS + 32;
    m_stream = z_stream();
    if (inflateInit2(&m_stream, windowBits) != Z_OK)
        return FetchError::Write;
    m_started = true;
    std::string head;
    head.swap(m_head);
    return Inflate(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

FetchError CBodyDecoder::Inflate(const unsigned char* data, size_t bytes)
{
    m_stream.next_in = const_cast<Bytef*>(data);
    m_stream.avail_in = static_cast<uInt>(bytes);
    // A full output buffer may leave decoded bytes inside zlib after the input is used up, so the
    // loop runs once more; Z_BUF_ERROR then ends it if nothing was left.
    bool outputFull = false;
    while (m_stream.avail_in > 0 || outputFull) {
        if (m_ended) {
            // Another gzip member follows, or bytes that servers
            // sometimes pad with, which browsers ignore too: the stream
            // before them was whole and checked.
            if (m_stream.avail_in == 0)
                break;
            if (m_trailing || *m_stream.next_in != 0x1F) {
                // Stays set for later calls, so padding split over pieces is not taken for a new
                // member when a piece begins with 0x1F.
                m_trailing = true;
                break;
            }
            if (inflateReset(&m_stream) != Z_OK)
                return FetchError::Decode;
            // Finish now fails unless this member ends too.
            m_ended = false;
        }
        m_stream.next_out = m_out;
        m_stream.avail_out = sizeof(m_out);
        const int rc = inflate(&m_stream, Z_NO_FLUSH);
        const size_t produced = sizeof(m_out) - m_stream.avail_out;
        outputFull = m_stream.avail_out == 0;
        if (produced) {
            const FetchError error = Emit(m_out, produced);
            if (error != FetchError::None)
                return error;
        }
        if (rc == Z_STREAM_END)
            m_ended = true;
        else if (rc == Z_BUF_ERROR)
            break; // nothing more to do without more input
        else if (rc != Z_OK)
            return rc == Z_MEM_ERROR ? FetchError::Write : FetchError::Decode;
    }
    return FetchError::None;
}

FetchError CBodyDecoder::Emit(const unsigned char* data, size_t bytes)
{
    // Counts decoded bytes before writing: a total equal to m_limit passes, and the block that
    // exceeds it never reaches the sink.
    m_total += bytes;
    if (m_total > m_limit)
        return FetchError::TooLarge;
    return m_sink->Write(data, bytes) ? FetchError::None : FetchError::Write;
}
