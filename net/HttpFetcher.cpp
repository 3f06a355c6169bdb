#include "net/HttpFetcher.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/FileBytes.h"
#include "base/ScopedHandles.h"
#include "base/ScopedLock.h"
#include "net/Url.h"
#include "net/HttpConnection.h"

namespace {

const char kUserAgent[] = "Rillcaster/1.0";
const DWORD kHostCapacity = 260;      // characters, the caller's buffer holds one more
const DWORD kRefererChars = 256;      // terminator included
const DWORD kConditionChars = 257;    // "If-None-Match: %s\r\n", terminator included
const size_t kEtagChars = 127;
const DWORD kValidatorChars = 64;     // a Last-Modified date is 29
// An address may have up to this many characters; a longer Location is refused, never cut.
const size_t kMaxUrlChars = 8192;
const size_t kBlockBytes = 64 * 1024;
const DWORD kDefaultConnectMs = 30 * 1000;
const DWORD kDefaultIdleMs = 60 * 1000;
const DWORD kDefaultDeadlineMs = 120 * 1000;
const int kMaxRedirects = 10;
// A feed is far smaller; more is a server gone wrong or a compression bomb,
// which must not fill the disk.
const ULONGLONG kMaxBodyBytes = 64ull * 1024 * 1024;
// No real answer has more header; a flood is stopped as it arrives.
const size_t kMaxHeaderBytes = 64 * 1024;
// A refusal's reason is a line or two; more is not read.
const ULONGLONG kErrorBodyBytes = 4 * 1024;
// Connections kept alive between transfers: a few per host, not for long.
const size_t kMaxIdleConnections = 64;
const ULONGLONG kIdleKeepMs = 15 * 1000;

std::atomic<DWORD> g_connectMs{kDefaultConnectMs};
std::atomic<DWORD> g_idleMs{kDefaultIdleMs};
std::atomic<DWORD> g_deadlineMs{kDefaultDeadlineMs};

// Where a body goes as it is decoded: the pending file or the caller's memory.
class CBodySink
{
public:
    virtual ~CBodySink() = default;
    virtual bool Write(const void* data, size_t bytes) = 0;
};

// The body goes to a scratch file first, so that a transfer that breaks off
// leaves the previous file whole; only a complete body replaces it. The
// scratch files live in a small folder of their own beside the cache files:
// under Wine, creating a name that does not exist yet reads the whole folder,
// which costs a folder of thousands of feeds milliseconds per file.
class CPendingFile : public CBodySink
{
public:
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;
    CPendingFile() = default;
    ~CPendingFile() override
    {
        m_file.Reset();
        if (!m_path.empty())
            DeleteFileW(m_path.c_str());
    }

    bool Create(const WCHAR* target)
    {
        // "...\Channels\feed.xml" is written through "...\Channels~partial",
        // made when it is first needed, and only beside a folder that exists.
        std::wstring parent = FolderOf(target);
        while (!parent.empty() && (parent.back() == L'\\' || parent.back() == L'/'))
            parent.pop_back();
        if (parent.empty() || parent.back() == L':')
            parent += L".";
        const std::wstring folder = ScratchFolderBeside(parent);
        static std::atomic<unsigned long> s_counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            WCHAR name[40] = {};
            _snwprintf(name, 39, L"\\%lx-%lx.part", GetCurrentProcessId(), ++s_counter);
            const std::wstring path = folder + name;
            m_file.Reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
            if (m_file.Valid()) {
                m_path = path;
                return true;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_PATH_NOT_FOUND) {
                const DWORD parentAttributes = GetFileAttributesW(parent.c_str());
                if (parentAttributes == INVALID_FILE_ATTRIBUTES || !(parentAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                    (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS))
                    return false;
                continue;
            }
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return false;
        }
        return false;
    }

    bool Write(const void* data, size_t bytes) override
    {
        DWORD written = 0;
        return WriteFile(m_file, data, static_cast<DWORD>(bytes), &written, nullptr) && written == bytes;
    }

    bool ReplaceTarget(const WCHAR* target)
    {
        if (!Close())
            return false;
        if (!MoveFileExW(m_path.c_str(), target, MOVEFILE_REPLACE_EXISTING))
            return false;
        m_path.clear();
        return true;
    }

    const WCHAR* Path() const { return m_path.c_str(); }

    bool Close()
    {
        if (!m_file.Valid())
            return true;
        const BOOL closed = CloseHandle(m_file.Release());
        return closed != FALSE;
    }

private:
    static std::wstring FolderOf(const WCHAR* path)
    {
        size_t cut = wcslen(path);
        while (cut > 0 && path[cut - 1] != L'\\' && path[cut - 1] != L'/' && path[cut - 1] != L':')
            --cut;
        return cut == 0 ? std::wstring(L".\\") : std::wstring(path, cut);
    }

    std::wstring m_path;
    CScopedHandle m_file;
};

class CMemorySink : public CBodySink
{
public:
    explicit CMemorySink(std::string* bytes) : m_bytes(bytes) { m_bytes->clear(); }
    bool Write(const void* data, size_t bytes) override
    {
        try {
            m_bytes->append(static_cast<const char*>(data), bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

private:
    std::string* m_bytes;
};


// A condition is sent only when it fits the header line and cannot end the line
// early: a stored ETag comes from a file that anyone may have written.
bool FormatCondition(const WCHAR* etag, WCHAR* line)
{
    if (!etag || !etag[0])
        return false;
    for (const WCHAR* p = etag; *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return false;
    int written = _snwprintf(line, kConditionChars, L"If-None-Match: %ls\r\n", etag);
    return written > 0 && static_cast<DWORD>(written) < kConditionChars;
}

// Printable ASCII only: a header value with a line break would add header
// lines of its own, and WinInet sends other characters garbled.
bool IsPlainHeaderValue(const WCHAR* text, size_t maxChars)
{
    if (!text || !text[0])
        return false;
    size_t length = 0;
    for (const WCHAR* p = text; *p; ++p, ++length)
        if (*p < 0x20 || *p > 0x7E || length >= maxChars)
            return false;
    return true;
}

bool IsPlainAscii(const std::string& text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

bool IsPermanentRedirect(DWORD status)
{
    return status == HTTP_STATUS_MOVED || status == 308;
}

bool IsRedirect(DWORD status)
{
    return status == HTTP_STATUS_MOVED || status == HTTP_STATUS_REDIRECT || status == HTTP_STATUS_REDIRECT_METHOD ||
           status == HTTP_STATUS_REDIRECT_KEEP_VERB || status == 308;
}

bool IsGet(const char* method)
{
    return !method || !method[0] || _stricmp(method, "GET") == 0;
}

enum class BodyCoding { Identity, Gzip, Deflate, Unknown };

// The codings asked for ("Accept-Encoding: gzip, deflate"), and identity.
BodyCoding CodingOfHeader(std::wstring coding)
{
    const size_t first = coding.find_first_not_of(L" \t");
    const size_t last = coding.find_last_not_of(L" \t");
    coding = first == std::wstring::npos ? std::wstring() : coding.substr(first, last - first + 1);
    if (coding.empty() || _wcsicmp(coding.c_str(), L"identity") == 0)
        return BodyCoding::Identity;
    if (_wcsicmp(coding.c_str(), L"gzip") == 0 || _wcsicmp(coding.c_str(), L"x-gzip") == 0)
        return BodyCoding::Gzip;
    if (_wcsicmp(coding.c_str(), L"deflate") == 0)
        return BodyCoding::Deflate;
    return BodyCoding::Unknown;
}

// Turns the body as it comes over the wire into the feed's bytes in the
// sink, block by block, so that a compressed body never sits in memory
// whole and a bomb is stopped at the body limit, not at the end of the disk.
class CBodyDecoder
{
public:
    CBodyDecoder(BodyCoding coding, CBodySink* sink, ULONGLONG limit) : m_coding(coding), m_sink(sink), m_limit(limit) {}
    ~CBodyDecoder()
    {
        if (m_started)
            inflateEnd(&m_stream);
    }
    CBodyDecoder(const CBodyDecoder&) = delete;
    CBodyDecoder& operator=(const CBodyDecoder&) = delete;

    FetchError Put(const unsigned char* data, size_t bytes)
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

    // After the last block: a coded body must have reached its end.
    FetchError Finish()
    {
        if (m_coding == BodyCoding::Identity || (!m_started && m_head.empty()))
            return FetchError::None;
        if (!m_started) {
            const FetchError error = StartWithHead();
            if (error != FetchError::None)
                return error;
        }
        return m_ended ? FetchError::None : FetchError::Decode;
    }

private:
    FetchError StartWithHead()
    {
        const unsigned char b0 = static_cast<unsigned char>(m_head[0]);
        const unsigned char b1 = m_head.size() > 1 ? static_cast<unsigned char>(m_head[1]) : 0;
        const bool gzipMagic = b0 == 0x1F && b1 == 0x8B;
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

    FetchError Inflate(const unsigned char* data, size_t bytes)
    {
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = static_cast<uInt>(bytes);
        bool outputFull = false;
        while (m_stream.avail_in > 0 || outputFull) {
            if (m_ended) {
                // Another gzip member follows, or bytes that servers
                // sometimes pad with, which browsers ignore too: the stream
                // before them was whole and checked.
                if (m_stream.avail_in == 0)
                    break;
                if (m_trailing || *m_stream.next_in != 0x1F) {
                    m_trailing = true;
                    break;
                }
                if (inflateReset(&m_stream) != Z_OK)
                    return FetchError::Decode;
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

    FetchError Emit(const unsigned char* data, size_t bytes)
    {
        m_total += bytes;
        if (m_total > m_limit)
            return FetchError::TooLarge;
        return m_sink->Write(data, bytes) ? FetchError::None : FetchError::Write;
    }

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

// "text/xml; charset=Shift_JIS" -> "Shift_JIS"; "" when no charset of up to
// 40 name characters is named.
std::wstring CharsetOfContentType(const std::wstring& type)
{
    size_t at = 0;
    while ((at = type.find(L';', at)) != std::wstring::npos) {
        ++at;
        while (at < type.size() && (type[at] == L' ' || type[at] == L'\t'))
            ++at;
        if (_wcsnicmp(type.c_str() + at, L"charset=", 8) != 0)
            continue;
        at += 8;
        const bool quoted = at < type.size() && type[at] == L'"';
        if (quoted)
            ++at;
        size_t end = at;
        while (end < type.size() && (iswalnum(type[end]) || wcschr(L"-_.:", type[end])))
            ++end;
        if (end == at || end - at > 40)
            return std::wstring();
        return type.substr(at, end - at);
    }
    return std::wstring();
}

// Header values are bytes; those the transfer keeps are plain ASCII.
std::wstring WidenAscii(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// A Location is UTF-8 as browsers read it, or Latin-1 when it is no UTF-8.
std::wstring WidenLocation(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0);
    if (chars <= 0) {
        std::wstring latin;
        for (unsigned char c : text)
            latin += static_cast<WCHAR>(c);
        return latin;
    }
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], chars);
    return wide;
}

// The request target as it goes on the wire: never the fragment, which is the
// reader's alone, and every byte that cannot stand in a request line escaped.
std::string WireTarget(const WCHAR* object)
{
    std::wstring path(object);
    const size_t hash = path.find(L'#');
    if (hash != std::wstring::npos)
        path.resize(hash);
    if (path.empty() || path[0] != L'/')
        path.insert(0, 1, L'/'); // "http://host?q" has a path that starts with its query
    std::string utf8;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0,
                                          nullptr, nullptr);
    if (bytes > 0) {
        utf8.assign(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), &utf8[0], bytes, nullptr,
                            nullptr);
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string wire;
    for (unsigned char c : utf8) {
        if (c <= 0x20 || c >= 0x7F) {
            wire += '%';
            wire += kHex[c >> 4];
            wire += kHex[c & 15];
        } else {
            wire += static_cast<char>(c);
        }
    }
    return wire;
}

std::string AsciiHost(const WCHAR* host)
{
    WCHAR ascii[256] = {};
    if (IdnToAscii(0, host, -1, ascii, 256) <= 0)
        return std::string();
    std::string text;
    for (const WCHAR* p = ascii; *p; ++p)
        text += static_cast<char>(*p);
    return text;
}

// The host as the URL names it, brackets of an IPv6 literal dropped for the look-up.
std::wstring LookupName(const WCHAR* host)
{
    std::wstring name(host);
    if (name.size() > 2 && name.front() == L'[' && name.back() == L']')
        name = name.substr(1, name.size() - 2);
    return name;
}

bool IsLoopback(const std::wstring& host)
{
    return _wcsicmp(host.c_str(), L"localhost") == 0 || host.compare(0, 4, L"127.") == 0 ||
           host == L"::1" || host == L"[::1]";
}

// A response head as it came: the status and the header lines.
struct CResponseHead
{
    int major = 1;
    int minor = 1;
    DWORD status = 0;
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field of that name; "" when none. *found tells an empty one from none.
    std::string Field(const char* name, bool* found = nullptr) const
    {
        for (const auto& field : fields) {
            if (_stricmp(field.first.c_str(), name) == 0) {
                if (found)
                    *found = true;
                return field.second;
            }
        }
        if (found)
            *found = false;
        return std::string();
    }
    int FieldCount(const char* name) const
    {
        int count = 0;
        for (const auto& field : fields)
            count += _stricmp(field.first.c_str(), name) == 0 ? 1 : 0;
        return count;
    }
    bool HasToken(const char* name, const char* token) const
    {
        for (const auto& field : fields) {
            if (_stricmp(field.first.c_str(), name) != 0)
                continue;
            std::string value = field.second;
            for (char& c : value)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            size_t start = 0;
            while (start <= value.size()) {
                size_t comma = value.find(',', start);
                if (comma == std::string::npos)
                    comma = value.size();
                std::string part = value.substr(start, comma - start);
                const size_t first = part.find_first_not_of(" \t");
                const size_t last = part.find_last_not_of(" \t");
                if (first != std::string::npos && part.compare(first, last - first + 1, token) == 0)
                    return true;
                start = comma + 1;
            }
        }
        return false;
    }

    // Parses the text up to (not including) the blank line.
    bool Parse(const std::string& text)
    {
        fields.clear();
        size_t lineEnd = text.find('\n');
        std::string line = text.substr(0, lineEnd);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        unsigned code = 0;
        char space = 0;
        if (line.compare(0, 5, "HTTP/") != 0 ||
            sscanf(line.c_str() + 5, "%d.%d%c%3u", &major, &minor, &space, &code) != 4 || space != ' ' ||
            code < 100 || code > 999)
            return false;
        status = code;
        while (lineEnd != std::string::npos && lineEnd + 1 < text.size()) {
            const size_t start = lineEnd + 1;
            lineEnd = text.find('\n', start);
            line = text.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            if ((line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
                // An old folded line continues the field before it; one of
                // blanks alone adds nothing.
                const size_t text = line.find_first_not_of(" \t");
                if (text != std::string::npos)
                    fields.back().second += ' ' + line.substr(text);
                continue;
            }
            const size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0)
                continue;
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            const size_t first = value.find_first_not_of(" \t");
            const size_t last = value.find_last_not_of(" \t");
            value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
            fields.emplace_back(std::move(name), std::move(value));
        }
        return true;
    }
};

// Connections the server keeps open, for the next transfer to the same place.
struct CIdleConnection
{
    std::string key;
    std::unique_ptr<CHttpConnection> connection;
    ULONGLONG since = 0;
};
CCriticalSection g_idleLock;
std::list<CIdleConnection> g_idle;

std::unique_ptr<CHttpConnection> TakeIdleConnection(const std::string& key)
{
    std::list<CIdleConnection> expired;
    std::unique_ptr<CHttpConnection> found;
    {
        CScopedLock lock(g_idleLock);
        const ULONGLONG now = GetTickCount64();
        for (auto it = g_idle.begin(); it != g_idle.end();) {
            auto next = std::next(it);
            if (now - it->since > kIdleKeepMs)
                expired.splice(expired.end(), g_idle, it);
            else if (!found && it->key == key) {
                found = std::move(it->connection);
                g_idle.erase(it);
            }
            it = next;
        }
    }
    // A connection the server has closed meanwhile reads as ready with nothing.
    if (found && !found->StillIdle())
        found.reset();
    return found;
}

void KeepIdleConnection(const std::string& key, std::unique_ptr<CHttpConnection> connection)
{
    std::unique_ptr<CHttpConnection> dropped;
    CScopedLock lock(g_idleLock);
    if (g_idle.size() >= kMaxIdleConnections) {
        dropped = std::move(g_idle.front().connection);
        g_idle.pop_front();
    }
    CIdleConnection idle;
    idle.key = key;
    idle.connection = std::move(connection);
    idle.since = GetTickCount64();
    g_idle.push_back(std::move(idle));
}

enum class Framing { None, Length, Chunked, UntilClose };

// The body of one response as it arrives: the framing taken off, what is left
// handed to the decoder.
class CBodyReader
{
public:
    CBodyReader(Framing framing, ULONGLONG length) : m_framing(framing), m_left(length) {}

    // Consumes what it can of data; the rest (after the body's end) is left in *rest.
    FetchError Put(const char* data, size_t bytes, CBodyDecoder* decoder, std::string* rest)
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

    // The server closed the connection: a clean end only where the framing says so.
    bool EndsAtClose() const { return m_done || m_framing == Framing::UntilClose; }
    bool Done() const { return m_done || (m_framing == Framing::Length && m_left == 0); }

private:
    enum class Chunk { Size, Data, DataEnd, Trailer };

    FetchError PutChunked(const char* data, size_t bytes, CBodyDecoder* decoder, size_t* used)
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

    const Framing m_framing;
    ULONGLONG m_left;
    bool m_done = false;
    Chunk m_chunk = Chunk::Size;
    std::string m_line;
};

// The end of a response head (its text's length, the blank line left out)
// searched from `from`: the first blank line, servers that end lines with a
// bare LF included. npos while it has not come; *bodyStart past the line.
size_t FindHeadEnd(const std::string& head, size_t from, size_t* bodyStart)
{
    for (size_t i = from; i < head.size(); ++i) {
        if (head[i] != '\n')
            continue;
        if (i + 1 < head.size() && head[i + 1] == '\n') {
            *bodyStart = i + 2;
            return i + 1;
        }
        if (i + 2 < head.size() && head[i + 1] == '\r' && head[i + 2] == '\n') {
            *bodyStart = i + 3;
            return i + 1;
        }
    }
    return std::string::npos;
}

// How a head says its body is framed; an error for a head no body can match.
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

// Where one request of a transfer goes; after a redirection, into an address
// of its own.
struct CHop
{
    std::wstring host;
    std::wstring object;
    CUrlEndpoint endpoint;

    std::wstring Url() const
    {
        std::wstring url = endpoint.secure ? L"https://" : L"http://";
        url += host;
        const INTERNET_PORT usual = endpoint.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
        if (endpoint.port != usual)
            url += L":" + std::to_wstring(endpoint.port);
        if (object.empty() || object[0] != L'/')
            url += L"/";
        return url + object;
    }

    // Moves to a Location, resolved against this hop's address. FALSE for one
    // that cannot be followed: too long, no http(s), or off TLS.
    bool Follow(const std::wstring& location)
    {
        if (location.empty() || location.size() > kMaxUrlChars)
            return false;
        const std::wstring next = ResolveUrl(Url().c_str(), location.c_str());
        if (next.size() > kMaxUrlChars)
            return false;
        CUrlEndpoint nextEndpoint;
        WCHAR nextHost[kHostCapacity + 1];
        const WCHAR* nextObject = nullptr;
        if (!CHttpFetcher::SplitUrl(next.c_str(), nextHost, &nextObject, &nextEndpoint))
            return false;
        // Never let a redirection take a secure transfer off TLS.
        if (endpoint.secure && !nextEndpoint.secure)
            return false;
        host = nextHost;
        object = nextObject;
        endpoint = nextEndpoint;
        m_url = next;
        return true;
    }

    // The whole address of the last Location followed.
    const std::wstring& FollowedUrl() const { return m_url; }

private:
    std::wstring m_url;
};

// One transfer on the calling thread: request, redirections, body, in place.
class CTransfer
{
public:
    CTransfer(const CFetchRequest& request, const CTransferClock& clock, CFetchResult* result)
        : m_request(request), m_clock(clock), m_result(*result)
    {
    }
    int Run();

private:
    int Fail(FetchError error)
    {
        m_result.error = error;
        return 0;
    }
    FetchError Exchange(const CHop& hop);
    FetchError OpenConnection(const CHop& hop, const std::string& key);
    FetchError ReadHead(bool* nothingCame);
    std::string RequestText(const CHop& hop, bool viaProxy) const;
    // Into memoryBody when it is set, else into the request's file.
    int ReadBody(std::string* memoryBody, ULONGLONG maxBodyBytes);
    void FinishConnection(bool reusable);

    const CFetchRequest& m_request;
    const CTransferClock m_clock;
    CFetchResult& m_result;
    std::unique_ptr<CHttpConnection> m_connection;
    std::string m_key;
    CResponseHead m_head;
    std::string m_early; // body bytes that came with the head
};

std::string CTransfer::RequestText(const CHop& hop, bool viaProxy) const
{
    const char* method = m_request.method && m_request.method[0] ? m_request.method : "GET";
    std::string hostField = AsciiHost(hop.host.c_str());
    const INTERNET_PORT usual = hop.endpoint.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (hop.endpoint.port != usual)
        hostField += ":" + std::to_string(hop.endpoint.port);
    std::string text = method;
    text += ' ';
    // Through a proxy a plain request names the whole address; a TLS one goes
    // through a tunnel and looks as it would direct.
    if (viaProxy && !hop.endpoint.secure)
        text += "http://" + hostField;
    text += WireTarget(hop.object.c_str()) + " HTTP/1.1\r\nHost: " + hostField + "\r\nUser-Agent: " + kUserAgent +
            "\r\nAccept: */*\r\n";
    // A feed shrinks to about a fifth compressed; the body is inflated here.
    text += "Accept-Encoding: gzip, deflate\r\n";
    if (m_request.settings && IsPlainHeaderValue(m_request.settings->referer.c_str(), kRefererChars - 1))
        text += "Referer: " + std::string(m_request.settings->referer.begin(), m_request.settings->referer.end()) +
                "\r\n";
    WCHAR condition[kConditionChars] = {};
    if (FormatCondition(m_request.etag, condition)) {
        const std::wstring line(condition);
        text += std::string(line.begin(), line.end());
    }
    if (IsPlainHeaderValue(m_request.lastModified, kValidatorChars)) {
        const std::wstring date(m_request.lastModified);
        text += "If-Modified-Since: " + std::string(date.begin(), date.end()) + "\r\n";
    }
    if (!m_request.authorization.empty() && IsPlainAscii(m_request.authorization))
        text += "Authorization: " + m_request.authorization + "\r\n";
    if (_stricmp(method, "POST") == 0 || _stricmp(method, "PUT") == 0) {
        const char* type = m_request.contentType && m_request.contentType[0] ? m_request.contentType
                                                                                : "application/octet-stream";
        if (!strpbrk(type, "\r\n"))
            text += std::string("Content-Type: ") + type + "\r\n";
        text += "Content-Length: " + std::to_string(m_request.postBody.size()) + "\r\n";
    }
    text += "\r\n";
    if (_stricmp(method, "POST") == 0 || _stricmp(method, "PUT") == 0)
        text += m_request.postBody;
    return text;
}

FetchError CTransfer::OpenConnection(const CHop& hop, const std::string& key)
{
    m_connection.reset(new (std::nothrow) CHttpConnection());
    if (!m_connection)
        return FetchError::Write;
    std::wstring proxyHost;
    INTERNET_PORT proxyPort = 0;
    const bool viaProxy = m_request.settings && m_request.settings->ProxyFor(hop.host.c_str(), hop.endpoint.secure,
                                                                              &proxyHost, &proxyPort);
    if (!viaProxy)
        return m_connection->Open(LookupName(hop.host.c_str()), hop.endpoint.port, hop.endpoint.secure != FALSE,
                                  m_clock);
    FetchError error = m_connection->Open(LookupName(proxyHost.c_str()), proxyPort, false, m_clock);
    if (error != FetchError::None || !hop.endpoint.secure)
        return error;
    // TLS through the proxy: a tunnel to the server first.
    const std::string authority = AsciiHost(hop.host.c_str()) + ":" + std::to_string(hop.endpoint.port);
    const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\nUser-Agent: " +
                                kUserAgent + "\r\n\r\n";
    error = m_connection->Send(connect.data(), connect.size(), m_clock);
    if (error != FetchError::None)
        return error;
    bool nothing = false;
    error = ReadHead(&nothing);
    if (error != FetchError::None)
        return error == FetchError::Cut ? FetchError::Connect : error;
    if (m_head.status / 100 != 2)
        return FetchError::Connect;
    if (!m_early.empty())
        return FetchError::Connect; // a server that speaks before the handshake
    (void)key;
    return m_connection->StartTls(LookupName(hop.host.c_str()), m_clock);
}

FetchError CTransfer::ReadHead(bool* nothingCame)
{
    std::string head = std::move(m_early);
    m_early.clear();
    *nothingCame = head.empty();
    std::vector<char> block(16 * 1024);
    size_t searched = 0;
    for (;;) {
        size_t bodyStart = 0;
        const size_t end = FindHeadEnd(head, searched, &bodyStart);
        if (end != std::string::npos) {
            if (!m_head.Parse(head.substr(0, end)))
                return FetchError::Connect;
            head.erase(0, bodyStart);
            // An interim answer (100 Continue) comes before the real one.
            if (m_head.status >= 100 && m_head.status < 200) {
                searched = 0;
                continue;
            }
            m_early = std::move(head);
            return FetchError::None;
        }
        searched = head.size() > 2 ? head.size() - 2 : 0;
        if (head.size() > kMaxHeaderBytes)
            return FetchError::TooLarge;
        size_t got = 0;
        const FetchError error = m_connection->Receive(block.data(), block.size(), &got, m_clock);
        if (error != FetchError::None)
            return error;
        if (got == 0)
            return head.empty() ? FetchError::Connect : FetchError::Cut;
        *nothingCame = false;
        head.append(block.data(), got);
    }
}

FetchError CTransfer::Exchange(const CHop& hop)
{
    std::wstring proxyHost;
    INTERNET_PORT proxyPort = 0;
    const bool viaProxy = m_request.settings && m_request.settings->ProxyFor(hop.host.c_str(), hop.endpoint.secure,
                                                                              &proxyHost, &proxyPort);
    const std::string request = RequestText(hop, viaProxy);
    std::string key = (hop.endpoint.secure ? "s:" : "p:") + AsciiHost(hop.host.c_str()) + ":" +
                      std::to_string(hop.endpoint.port);
    if (viaProxy)
        key += "@" + AsciiHost(proxyHost.c_str()) + ":" + std::to_string(proxyPort);
    m_key = key;
    m_early.clear();
    // A kept connection may have been closed by the server just as it is
    // reused: when nothing at all comes back on it, a GET goes again on a new
    // one. Any other request is sent once: the server may have acted on it
    // before it closed, and a second POST would do it twice.
    m_connection = TakeIdleConnection(key);
    const bool reused = m_connection != nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_connection) {
            const FetchError opened = OpenConnection(hop, key);
            if (opened != FetchError::None)
                return opened;
        }
        FetchError error = m_connection->Send(request.data(), request.size(), m_clock);
        bool nothingCame = true;
        if (error == FetchError::None)
            error = ReadHead(&nothingCame);
        if (error == FetchError::None)
            return FetchError::None;
        m_connection.reset();
        if (!(reused && attempt == 0 && nothingCame && error == FetchError::Connect && IsGet(m_request.method)))
            return error;
    }
    return FetchError::Connect;
}

void CTransfer::FinishConnection(bool reusable)
{
    const bool keepAlive = m_head.major == 1 && m_head.minor >= 1 ? !m_head.HasToken("Connection", "close")
                                                                   : m_head.HasToken("Connection", "keep-alive");
    if (reusable && keepAlive && m_connection && m_early.empty())
        KeepIdleConnection(m_key, std::move(m_connection));
    m_connection.reset();
}

int CTransfer::Run()
{
    CHop hop;
    hop.host = m_request.host;
    hop.object = m_request.objectName;
    hop.endpoint = m_request.endpoint;
    bool permanentSoFar = true;
    DWORD status = 0;
    for (int redirects = 0;; ++redirects) {
        const FetchError error = Exchange(hop);
        if (error != FetchError::None)
            return Fail(error);
        status = m_head.status;
        m_result.status = status;
        // A POST goes only where it was sent: its body (a password, a
        // session) is never replayed to the address a server names.
        if (!IsRedirect(status) || !IsGet(m_request.method))
            break;
        // The redirection's own body is not wanted; its connection goes.
        m_connection.reset();
        const std::string location = m_head.Field("Location");
        if (redirects == kMaxRedirects || !hop.Follow(WidenLocation(location)))
            return Fail(FetchError::Redirects);
        permanentSoFar = permanentSoFar && IsPermanentRedirect(status);
        if (permanentSoFar)
            m_result.movedTo = hop.FollowedUrl();
    }
    m_result.fields = m_head.fields;
    if (status != HTTP_STATUS_OK && status != HTTP_STATUS_NOT_MODIFIED) {
        if (m_request.errorBody && ReadBody(m_request.errorBody, kErrorBodyBytes) != 1)
            m_request.errorBody->clear();
        return Fail(FetchError::HttpStatus);
    }

    // The response's validators are read before the body but count only when
    // the transfer succeeds: a new ETag beside the old file would make the
    // next conditional request keep that old file for good. A validator with
    // a control byte (or beyond ASCII) is not kept: it could not be sent
    // back, and the list that stores it could not be saved.
    {
        bool found = false;
        const std::wstring etag = WidenAscii(m_head.Field("ETag", &found));
        if (found && etag.size() <= kEtagChars && (etag.empty() || IsPlainHeaderValue(etag.c_str(), kEtagChars))) {
            m_result.hasEtag = TRUE;
            m_result.etag = etag;
        }
        const std::wstring lastModified = WidenAscii(m_head.Field("Last-Modified"));
        if (IsPlainHeaderValue(lastModified.c_str(), kValidatorChars))
            m_result.lastModified = lastModified;
        m_result.charset = CharsetOfContentType(WidenAscii(m_head.Field("Content-Type")));
    }
    if (status == HTTP_STATUS_NOT_MODIFIED) {
        m_result.notModified = TRUE;
        FinishConnection(true);
        return 1;
    }
    return ReadBody(m_request.memoryBody, m_request.maxBodyBytes);
}

int CTransfer::ReadBody(std::string* memoryBody, ULONGLONG maxBodyBytes)
{
    const BodyCoding coding = CodingOfHeader(WidenAscii(m_head.Field("Content-Encoding")));
    if (coding == BodyCoding::Unknown)
        return Fail(FetchError::Decode); // it would be stored as it came
    const ULONGLONG limit = maxBodyBytes && maxBodyBytes < kMaxBodyBytes ? maxBodyBytes : kMaxBodyBytes;
    Framing framing = Framing::UntilClose;
    ULONGLONG announced = 0;
    const FetchError unframed = BodyFramingOf(m_head, limit, &framing, &announced);
    if (unframed != FetchError::None)
        return Fail(unframed);

    std::unique_ptr<CPendingFile> file;
    std::unique_ptr<CMemorySink> memory;
    CBodySink* sink = nullptr;
    if (memoryBody) {
        memory.reset(new (std::nothrow) CMemorySink(memoryBody));
        sink = memory.get();
    } else {
        file.reset(new (std::nothrow) CPendingFile());
        if (file && !file->Create(m_request.localPath))
            return Fail(FetchError::Write);
        sink = file.get();
    }
    if (!sink)
        return Fail(FetchError::Write);
    std::unique_ptr<CBodyDecoder> decoder(new (std::nothrow) CBodyDecoder(coding, sink, limit));
    std::vector<char> block;
    try {
        block.resize(kBlockBytes);
    } catch (const std::bad_alloc&) {
        return Fail(FetchError::Write);
    }
    if (!decoder)
        return Fail(FetchError::Write);
    CBodyReader reader(framing, announced);
    ULONGLONG received = 0;
    std::string rest;
    std::string pending;
    pending.swap(m_early);
    bool closed = false;
    while (!reader.Done()) {
        size_t got = pending.size();
        const char* data = pending.data();
        if (pending.empty()) {
            const FetchError error = m_connection->Receive(block.data(), block.size(), &got, m_clock);
            if (error != FetchError::None)
                return Fail(error == FetchError::Connect ? FetchError::Cut : error);
            data = block.data();
        }
        if (got == 0) {
            closed = true;
            break;
        }
        received += got;
        if (received > limit + 64 * 1024 && framing != Framing::Length)
            return Fail(FetchError::TooLarge);
        const FetchError error = reader.Put(data, got, decoder.get(), &rest);
        pending.clear();
        if (error != FetchError::None)
            return Fail(error);
    }
    // A dropped connection is a clean end only for a body that ends with it.
    if (closed && !reader.EndsAtClose())
        return Fail(FetchError::Cut);
    const FetchError ending = decoder->Finish();
    if (ending != FetchError::None)
        return Fail(ending);
    m_early = rest;
    FinishConnection(!closed && framing != Framing::UntilClose);
    if (memory)
        return 1;
    if (!file->Close())
        return Fail(FetchError::Write);
    if (m_request.checkBody) {
        const FetchError verdict = m_request.checkBody(file->Path());
        if (verdict != FetchError::None)
            return Fail(verdict);
    }
    // The last look at the clock: from here the file is put in place and the
    // transfer is a success, whatever happens to the caller meanwhile.
    if (m_clock.cancel && WaitForSingleObject(m_clock.cancel, 0) == WAIT_OBJECT_0)
        return Fail(FetchError::Cancelled);
    if (m_clock.Remaining(1) == 0)
        return Fail(FetchError::Timeout);
    if (!file->ReplaceTarget(m_request.localPath))
        return Fail(FetchError::Write);
    return 1;
}

} // namespace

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
        size_t bodyStart = 0;
        const size_t end = FindHeadEnd(head, searched, &bodyStart);
        if (end != std::string::npos) {
            if (!parsed.Parse(head.substr(0, end)))
                return FetchError::Connect;
            head.erase(0, bodyStart);
            if (parsed.status >= 100 && parsed.status < 200) {
                searched = 0;
                continue;
            }
            break;
        }
        searched = head.size() > 2 ? head.size() - 2 : 0;
        if (head.size() > kMaxHeaderBytes)
            return FetchError::TooLarge;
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
    const ULONGLONG limit = maxBodyBytes && maxBodyBytes < kMaxBodyBytes ? maxBodyBytes : kMaxBodyBytes;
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

CFetchCancel::CFetchCancel() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CFetchCancel::~CFetchCancel()
{
    if (m_event)
        CloseHandle(m_event);
}

void CFetchCancel::Cancel()
{
    if (m_event)
        SetEvent(m_event);
}

BOOL CFetchCancel::IsCancelled() const
{
    return m_event && WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0;
}

void CHttpFetcher::SetTimeout(DWORD milliseconds)
{
    g_connectMs = milliseconds ? milliseconds : kDefaultConnectMs;
    g_idleMs = milliseconds ? milliseconds : kDefaultIdleMs;
}

void CHttpFetcher::SetDeadline(DWORD milliseconds)
{
    g_deadlineMs = milliseconds ? milliseconds : kDefaultDeadlineMs;
}

void CHttpFetcher::CloseIdleConnections()
{
    std::list<CIdleConnection> closing;
    {
        CScopedLock lock(g_idleLock);
        closing.swap(g_idle);
    }
}

namespace {

// "*" stands for any run of characters; case does not count.
bool MatchesPattern(const WCHAR* text, const WCHAR* pattern)
{
    if (!*pattern)
        return !*text;
    if (*pattern == L'*')
        return MatchesPattern(text, pattern + 1) || (*text && MatchesPattern(text + 1, pattern));
    return *text && towlower(*text) == towlower(*pattern) && MatchesPattern(text + 1, pattern + 1);
}

std::wstring Trimmed(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t");
    const size_t last = text.find_last_not_of(L" \t");
    return first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
}

} // namespace

BOOL CFetchSettings::ProxyFor(const WCHAR* host, BOOL secure, std::wstring* proxyHost, INTERNET_PORT* proxyPort) const
{
    if (proxy.empty() || !host || IsLoopback(LookupName(host)))
        return FALSE;
    // "<local>" stands for names without a dot.
    size_t start = 0;
    while (start <= proxyBypass.size()) {
        size_t end = proxyBypass.find_first_of(L";, ", start);
        if (end == std::wstring::npos)
            end = proxyBypass.size();
        const std::wstring entry = Trimmed(proxyBypass.substr(start, end - start));
        if (!entry.empty()) {
            if (_wcsicmp(entry.c_str(), L"<local>") == 0 ? wcschr(host, L'.') == nullptr
                                                          : MatchesPattern(host, entry.c_str()))
                return FALSE;
        }
        start = end + 1;
    }
    // "host:port" for every scheme, or "http=host:port;https=host:port".
    std::wstring chosen;
    std::wstring anyScheme;
    start = 0;
    while (start <= proxy.size()) {
        size_t end = proxy.find(L';', start);
        if (end == std::wstring::npos)
            end = proxy.size();
        const std::wstring entry = Trimmed(proxy.substr(start, end - start));
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            if (!entry.empty())
                anyScheme = entry;
        } else if (_wcsicmp(entry.substr(0, equals).c_str(), secure ? L"https" : L"http") == 0) {
            chosen = entry.substr(equals + 1);
        }
        start = end + 1;
    }
    if (chosen.empty())
        chosen = anyScheme;
    if (chosen.empty())
        return FALSE;
    const size_t scheme = chosen.find(L"://");
    if (scheme != std::wstring::npos)
        chosen.erase(0, scheme + 3);
    while (!chosen.empty() && chosen.back() == L'/')
        chosen.pop_back();
    INTERNET_PORT port = 80;
    const size_t colon = chosen.rfind(L':');
    if (colon != std::wstring::npos && chosen.find(L']', colon) == std::wstring::npos) {
        const int number = _wtoi(chosen.c_str() + colon + 1);
        if (number <= 0 || number > 65535)
            return FALSE;
        port = static_cast<INTERNET_PORT>(number);
        chosen.resize(colon);
    }
    if (chosen.empty())
        return FALSE;
    *proxyHost = chosen;
    *proxyPort = port;
    return TRUE;
}

int CHttpFetcher::Fetch(const CFetchRequest& request, CFetchResult* result)
{
    CFetchResult local;
    CFetchResult& out = result ? *result : local;
    out = CFetchResult();
    CFetchRequest split = request;
    WCHAR host[kHostCapacity + 1] = {};
    if (request.url) {
        if (!SplitUrl(request.url, host, &split.objectName, &split.endpoint)) {
            out.error = FetchError::Connect;
            return 0;
        }
        split.host = host;
    }
    if (!split.host || !split.objectName || (!split.localPath && !split.memoryBody)) {
        out.error = FetchError::Write;
        return 0;
    }
    CTransferClock clock;
    clock.cancel = request.cancel ? request.cancel->Event() : nullptr;
    clock.connectMs = g_connectMs;
    clock.idleMs = g_idleMs;
    clock.deadline = GetTickCount64() + (request.deadlineMs ? request.deadlineMs : g_deadlineMs.load());
    if (request.cancel && request.cancel->IsCancelled()) {
        out.error = FetchError::Cancelled;
        return 0;
    }
    CTransfer transfer(split, clock, &out);
    const int done = transfer.Run();
    if (!done && out.error == FetchError::None)
        out.error = FetchError::Connect;
    // A cancel that came while the transfer failed of itself is still the
    // user's doing; one that came after it had succeeded changes nothing.
    if (!done && out.error != FetchError::Cancelled && request.cancel && request.cancel->IsCancelled())
        out.error = FetchError::Cancelled;
    return done ? 1 : 0;
}

int CHttpFetcher::SplitUrl(const WCHAR* url, WCHAR* host, const WCHAR** objectName, CUrlEndpoint* endpoint)
{
    if (!url || !url[0] || !host || !objectName)
        return 0;
    const size_t length = wcslen(url);
    if (length > MAXDWORD)
        return 0;
    // The host and path go into the request as they stand: a control
    // character, a line break above all, would end the request line early.
    for (size_t i = 0; i < length; ++i)
        if (url[i] < 0x20 || url[i] == 0x7F)
            return 0;

    // A length with a null pointer asks for pointers into the address itself.
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    if (!InternetCrackUrlW(url, static_cast<DWORD>(length), 0, &parts))
        return 0;
    // Only these two can be fetched; any other scheme would be sent as HTTP
    // to a port that does not speak it.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return 0;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0 || parts.dwHostNameLength > kHostCapacity)
        return 0;

    wmemset(host, 0, kHostCapacity + 1);
    wmemcpy(host, parts.lpszHostName, parts.dwHostNameLength);
    // The path runs to the end of the address, query included.
    *objectName = parts.lpszUrlPath && parts.lpszUrlPath[0] ? parts.lpszUrlPath : L"/";
    if (endpoint) {
        endpoint->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
        endpoint->port = parts.nPort;
    }
    return 1;
}

int CHttpFetcher::DownloadFile(const WCHAR* host, const WCHAR* objectName, const WCHAR* localPath, WCHAR** etag,
                               const CUrlEndpoint& endpoint, const CFetchSettings& settings)
{
    CFetchRequest request;
    request.host = host;
    request.objectName = objectName;
    request.endpoint = endpoint;
    request.localPath = localPath;
    request.etag = etag ? *etag : nullptr;
    request.settings = &settings;
    CFetchResult result;
    if (!Fetch(request, &result))
        return 0;
    if (etag && result.hasEtag) {
        auto* copy = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, (result.etag.size() + 1) * sizeof(WCHAR)));
        if (copy) {
            wmemcpy(copy, result.etag.c_str(), result.etag.size());
            if (*etag)
                LocalFree(*etag);
            *etag = copy;
        }
    }
    return 1;
}

namespace {

struct CFailureName
{
    FetchError error;
    const WCHAR* code;
};

const CFailureName kFailureNames[] = {
    {FetchError::Resolve, L"resolve"},     {FetchError::Connect, L"connect"},
    {FetchError::Timeout, L"timeout"},     {FetchError::Cut, L"cut"},
    {FetchError::Redirects, L"redirects"}, {FetchError::Decode, L"decode"},
    {FetchError::TooLarge, L"toolarge"},   {FetchError::Write, L"write"},
    {FetchError::Cancelled, L"cancelled"}, {FetchError::NotFeed, L"notfeed"},
    {FetchError::Malformed, L"malformed"},  {FetchError::Certificate, L"certificate"},
    {FetchError::SlowRead, L"slowread"},
};

const WCHAR kHttpCode[] = L"http ";

} // namespace

std::wstring CHttpFetcher::FailureCode(FetchError error, DWORD status)
{
    if (error == FetchError::HttpStatus)
        return kHttpCode + std::to_wstring(status);
    for (const CFailureName& name : kFailureNames)
        if (name.error == error)
            return name.code;
    return std::wstring();
}

BOOL CHttpFetcher::ParseFailureCode(const WCHAR* code, FetchError* error, DWORD* status)
{
    if (!code || !error || !status)
        return FALSE;
    const size_t prefix = wcslen(kHttpCode);
    if (wcsncmp(code, kHttpCode, prefix) == 0) {
        const WCHAR* digits = code + prefix;
        if (wcslen(digits) != 3 || !iswdigit(digits[0]) || !iswdigit(digits[1]) || !iswdigit(digits[2]))
            return FALSE;
        *error = FetchError::HttpStatus;
        *status = static_cast<DWORD>(_wtoi(digits));
        return TRUE;
    }
    for (const CFailureName& name : kFailureNames) {
        if (wcscmp(name.code, code) == 0) {
            *error = name.error;
            *status = 0;
            return TRUE;
        }
    }
    return FALSE;
}
