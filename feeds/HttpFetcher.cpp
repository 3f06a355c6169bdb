#include "feeds/HttpFetcher.h"

#include <atomic>
#include <climits>
#include <memory>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>

#include <zlib.h>

#include "model/Settings.h"

namespace {

const WCHAR kUserAgent[] = L"Rillcaster/1.0";
const WCHAR kAcceptEncoding[] = L"Accept-Encoding: gzip, deflate\r\n";
const DWORD kHostCapacity = 260;      // characters, the caller's buffer holds one more
const DWORD kRefererChars = 256;      // terminator included
const DWORD kConditionChars = 257;    // "If-None-Match: %s\r\n", terminator included
const DWORD kEtagQueryBytes = 256;    // an ETag of up to 127 characters and its terminator
const DWORD kValidatorChars = 64;     // a Last-Modified date is 29
// Reads of 64 KB cost WinInet markedly less than reads of 4 KB.
const DWORD kBlockBytes = 64 * 1024;
const DWORD kDefaultTimeoutMs = 30 * 1000;
const DWORD kDefaultDeadlineMs = 120 * 1000;
const int kMaxRedirects = 10;
// A feed is far smaller; more is a server gone wrong or a compression bomb,
// which must not fill the disk.
const ULONGLONG kMaxBodyBytes = 64ull * 1024 * 1024;
// WinInet gathers the headers itself; more than this is no real answer.
const DWORD kMaxHeaderBytes = 64 * 1024;

std::atomic<DWORD> g_timeoutMs{kDefaultTimeoutMs};
std::atomic<DWORD> g_deadlineMs{kDefaultDeadlineMs};

class CInternetHandle
{
public:
    explicit CInternetHandle(HINTERNET h = nullptr) : m_h(h) {}
    CInternetHandle(const CInternetHandle&) = delete;
    CInternetHandle& operator=(const CInternetHandle&) = delete;
    ~CInternetHandle()
    {
        if (m_h)
            InternetCloseHandle(m_h);
    }
    HINTERNET Get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }
    void Reset(HINTERNET h = nullptr)
    {
        if (m_h)
            InternetCloseHandle(m_h);
        m_h = h;
    }

private:
    HINTERNET m_h;
};

class CLocalBlock
{
public:
    CLocalBlock() = default;
    explicit CLocalBlock(SIZE_T bytes) : m_p(LocalAlloc(LMEM_ZEROINIT, bytes)) {}
    CLocalBlock(const CLocalBlock&) = delete;
    CLocalBlock& operator=(const CLocalBlock&) = delete;
    ~CLocalBlock()
    {
        if (m_p)
            LocalFree(m_p);
    }
    void* Get() const { return m_p; }
    void Reset(HLOCAL p)
    {
        if (m_p)
            LocalFree(m_p);
        m_p = p;
    }
    // Hands the block over to the caller, who frees it with LocalFree.
    void* Release()
    {
        void* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    HLOCAL m_p = nullptr;
};

// The body goes to a file beside the target first, so that a transfer that
// breaks off leaves the previous file whole; only a complete body replaces it.
class CPendingFile
{
public:
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;
    CPendingFile() = default;
    ~CPendingFile()
    {
        Close();
        if (m_path[0])
            DeleteFileW(m_path);
    }

    bool Create(const WCHAR* target)
    {
        WCHAR folder[MAX_PATH + 1];
        if (!FolderOf(target, folder, MAX_PATH + 1))
            return false;
        // GetTempFileNameW makes the name unique by creating the file.
        if (!GetTempFileNameW(folder, L"rc", 0, m_path)) {
            m_path[0] = L'\0';
            return false;
        }
        m_file = CreateFileW(m_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return m_file != INVALID_HANDLE_VALUE;
    }

    bool Write(const void* data, DWORD bytes)
    {
        DWORD written = 0;
        return WriteFile(m_file, data, bytes, &written, nullptr) && written == bytes;
    }

    bool ReplaceTarget(const WCHAR* target)
    {
        if (!Close())
            return false;
        if (!MoveFileExW(m_path, target, MOVEFILE_REPLACE_EXISTING))
            return false;
        m_path[0] = L'\0';
        return true;
    }

    const WCHAR* Path() const { return m_path; }

    bool Close()
    {
        if (m_file == INVALID_HANDLE_VALUE)
            return true;
        BOOL closed = CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

private:
    static bool FolderOf(const WCHAR* path, WCHAR* folder, size_t capacity)
    {
        size_t length = wcslen(path);
        size_t cut = length;
        while (cut > 0 && path[cut - 1] != L'\\' && path[cut - 1] != L'/' && path[cut - 1] != L':')
            --cut;
        if (cut == 0) {
            wcscpy(folder, L".");
            return true;
        }
        if (cut >= capacity)
            return false;
        wmemcpy(folder, path, cut);
        folder[cut] = L'\0';
        return true;
    }

    WCHAR m_path[MAX_PATH + 1] = {};
    HANDLE m_file = INVALID_HANDLE_VALUE;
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

enum class LengthHeader { None, Announced, Invalid };

// The announced body length. None when the response announces none (chunked,
// or ended by the connection closing); Invalid for a value that is no number
// or does not fit 64 bits, which no body can match.
LengthHeader QueryContentLength(HINTERNET request, ULONGLONG* length)
{
    WCHAR text[64] = {};
    DWORD bytes = sizeof(text) - sizeof(WCHAR);
    if (HttpQueryInfoW(request, HTTP_QUERY_TRANSFER_ENCODING, text, &bytes, nullptr) &&
        _wcsicmp(text, L"identity") != 0)
        return LengthHeader::None;
    wmemset(text, 0, 64);
    bytes = sizeof(text) - sizeof(WCHAR);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &bytes, nullptr)) {
        // A value longer than the buffer is longer than any length that fits.
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? LengthHeader::Invalid : LengthHeader::None;
    }
    if (!text[0])
        return LengthHeader::None;
    ULONGLONG value = 0;
    for (const WCHAR* p = text; *p; ++p) {
        if (!iswdigit(*p))
            return LengthHeader::Invalid;
        const ULONGLONG digit = static_cast<ULONGLONG>(*p - L'0');
        if (value > (ULLONG_MAX - digit) / 10)
            return LengthHeader::Invalid;
        value = value * 10 + digit;
    }
    *length = value;
    return LengthHeader::Announced;
}

void SetTimeouts(HINTERNET h, DWORD ms)
{
    InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof(ms));
    InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof(ms));
    InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms));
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

std::wstring QueryText(HINTERNET request, DWORD info)
{
    std::wstring text(256, L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    if (!HttpQueryInfoW(request, info, &text[0], &bytes, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::wstring();
        text.assign(bytes / sizeof(WCHAR) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(WCHAR));
        if (!HttpQueryInfoW(request, info, &text[0], &bytes, nullptr))
            return std::wstring();
    }
    text.resize(wcsnlen(text.c_str(), bytes / sizeof(WCHAR)));
    return text;
}

// Where one request of a transfer goes; after a redirection, into an address
// of its own.
struct CHop
{
    const WCHAR* host = nullptr;
    const WCHAR* object = nullptr;
    CUrlEndpoint endpoint;

    // Moves to the response's Location, resolved against this hop's address.
    bool Follow(HINTERNET request)
    {
        const std::wstring location = QueryText(request, HTTP_QUERY_LOCATION);
        if (location.empty())
            return false;
        std::wstring base = endpoint.secure ? L"https://" : L"http://";
        base += host;
        base += L":" + std::to_wstring(endpoint.port);
        if (object[0] != L'/')
            base += L"/";
        base += object;

        std::wstring next(2048, L'\0');
        DWORD chars = static_cast<DWORD>(next.size());
        if (!InternetCombineUrlW(base.c_str(), location.c_str(), &next[0], &chars, ICU_NO_ENCODE)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                return false;
            next.assign(chars + 1, L'\0');
            chars = static_cast<DWORD>(next.size());
            if (!InternetCombineUrlW(base.c_str(), location.c_str(), &next[0], &chars, ICU_NO_ENCODE))
                return false;
        }
        next.resize(chars);

        CUrlEndpoint nextEndpoint;
        WCHAR nextHost[kHostCapacity + 1];
        const WCHAR* nextObject = nullptr;
        if (!CHttpFetcher::SplitUrl(next.c_str(), nextHost, &nextObject, &nextEndpoint))
            return false;
        // Never let a redirection take a secure transfer off TLS.
        if (endpoint.secure && !nextEndpoint.secure)
            return false;
        const bool inAddress = nextObject >= next.c_str() && nextObject <= next.c_str() + next.size();
        const size_t offset = inAddress ? static_cast<size_t>(nextObject - next.c_str()) : 0;
        m_url.swap(next);
        wcscpy(m_host, nextHost);
        host = m_host;
        object = inAddress ? m_url.c_str() + offset : nextObject;
        endpoint = nextEndpoint;
        return true;
    }

    // The whole address of the last hop followed.
    const std::wstring& Url() const { return m_url; }

private:
    std::wstring m_url;
    WCHAR m_host[kHostCapacity + 1] = {};
};


// What a failed WinInet call says, as the transfer's failure.
FetchError ErrorOfLastCall(FetchError otherwise)
{
    switch (GetLastError()) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return FetchError::Resolve;
    case ERROR_INTERNET_TIMEOUT:
        return FetchError::Timeout;
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return FetchError::Connect;
    default:
        return otherwise;
    }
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
// pending file, block by block, so that a compressed body never sits in memory
// whole and a bomb is stopped at the body limit, not at the end of the disk.
class CBodyDecoder
{
public:
    CBodyDecoder(BodyCoding coding, CPendingFile* file, ULONGLONG maxBytes)
        : m_coding(coding), m_file(file), m_maxBytes(maxBytes)
    {
    }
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
        if (m_total > m_maxBytes)
            return FetchError::TooLarge;
        return m_file->Write(data, static_cast<DWORD>(bytes)) ? FetchError::None : FetchError::Write;
    }

    const BodyCoding m_coding;
    CPendingFile* m_file;
    const ULONGLONG m_maxBytes;
    z_stream m_stream = z_stream();
    bool m_started = false;
    bool m_ended = false;
    bool m_trailing = false; // after the end: the rest is ignored
    std::string m_head;
    ULONGLONG m_total = 0;
    unsigned char m_out[32 * 1024];
};

// One transfer, shared by the caller who waits and the pool thread that works:
// whichever lets go last frees it, so a caller that stopped waiting leaves the
// worker nothing dangling.
class CTransferJob
{
public:
    enum State : LONG { kRunning, kCommitting, kFinished, kAbandoned };

    explicit CTransferJob(const CFetchRequest& request)
        : m_host(request.host), m_object(request.objectName), m_endpoint(request.endpoint),
          m_localPath(request.localPath), m_etag(request.etag ? request.etag : L""),
          m_lastModified(request.lastModified ? request.lastModified : L""), m_checkBody(request.checkBody),
          m_maxBody(request.maxBodyBytes && request.maxBodyBytes < kMaxBodyBytes ? request.maxBodyBytes : kMaxBodyBytes),
          m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~CTransferJob()
    {
        if (m_done)
            CloseHandle(m_done);
    }
    CTransferJob(const CTransferJob&) = delete;
    CTransferJob& operator=(const CTransferJob&) = delete;

    void AddRef() { InterlockedIncrement(&m_refs); }
    void Release()
    {
        if (InterlockedDecrement(&m_refs) == 0)
            delete this;
    }
    HANDLE Done() const { return m_done; }
    const CFetchResult& Result() const { return m_result; }

    // The caller gives up waiting. FALSE when the body is being put in place
    // at this moment: the caller then waits for that short step to end.
    bool Abandon() { return InterlockedCompareExchange(&m_state, kAbandoned, kRunning) != kCommitting; }

    static VOID CALLBACK Work(PTP_CALLBACK_INSTANCE, PVOID context)
    {
        auto* job = static_cast<CTransferJob*>(context);
        job->Run();
        if (job->m_state != kAbandoned)
            InterlockedExchange(&job->m_state, kFinished);
        SetEvent(job->m_done);
        job->Release();
    }

private:
    bool Abandoned() const { return m_state == kAbandoned; }
    int Fail(FetchError error)
    {
        m_result.error = error;
        return 0;
    }
    int Run();
    int ReadBody(HINTERNET request);

    const std::wstring m_host;
    const std::wstring m_object;
    const CUrlEndpoint m_endpoint;
    const std::wstring m_localPath;
    const std::wstring m_etag;
    const std::wstring m_lastModified;
    const FetchBodyCheck m_checkBody;
    const ULONGLONG m_maxBody;
    HANDLE m_done;
    volatile LONG m_refs = 2;
    volatile LONG m_state = kRunning;
    CFetchResult m_result;
};

int CTransferJob::Run()
{
    CInternetHandle internet(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!internet)
        return Fail(FetchError::Connect);
    const DWORD timeout = g_timeoutMs;
    SetTimeouts(internet.Get(), timeout);

    // Read afresh for every transfer: the Options dialog may have changed it.
    WCHAR referer[kRefererChars] = {};
    if (!CSettings::GetHTTPReferAddr(referer) || !IsPlainHeaderValue(referer, kRefererChars - 1))
        referer[0] = L'\0';
    WCHAR condition[kConditionChars] = {};
    const bool conditional = FormatCondition(m_etag.c_str(), condition);
    std::wstring sinceLine;
    if (IsPlainHeaderValue(m_lastModified.c_str(), kValidatorChars))
        sinceLine = L"If-Modified-Since: " + m_lastModified + L"\r\n";

    // Redirections are followed here rather than by WinInet, which follows a
    // loop for ever. Each hop is a new request with the same headers.
    CHop hop;
    hop.host = m_host.c_str();
    hop.object = m_object.c_str();
    hop.endpoint = m_endpoint;
    bool permanentSoFar = true;
    CInternetHandle connection;
    CInternetHandle request;
    DWORD status = 0;
    for (int redirects = 0;; ++redirects) {
        if (Abandoned())
            return Fail(FetchError::Cancelled);
        request.Reset();
        connection.Reset(InternetConnectW(internet.Get(), hop.host, hop.endpoint.port, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection)
            return Fail(ErrorOfLastCall(FetchError::Connect));
        // No cookies: a feed reader needs none, and WinInet's cookie handling
        // costs more than a whole transfer.
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                      INTERNET_FLAG_NO_COOKIES;
        if (hop.endpoint.secure)
            flags |= INTERNET_FLAG_SECURE;
        // An address such as "http://host?q" has a path that starts with its query.
        std::wstring target = hop.object[0] == L'/' ? std::wstring(hop.object) : L"/" + std::wstring(hop.object);
        request.Reset(HttpOpenRequestW(connection.Get(), L"GET", target.c_str(), nullptr,
                                       referer[0] ? referer : nullptr, nullptr, flags, 0));
        if (!request)
            return Fail(ErrorOfLastCall(FetchError::Connect));
        // Wine does not hand the Internet handle's time-outs down to its
        // requests, so every handle gets them.
        SetTimeouts(connection.Get(), timeout);
        SetTimeouts(request.Get(), timeout);
        // A feed shrinks to about a fifth compressed. The body is inflated
        // here as it arrives, not by WinInet: this Wine's WinInet fails every
        // gzip and deflate body with ERROR_INTERNET_DECODING_FAILED.
        BOOL decode = FALSE;
        InternetSetOptionW(request.Get(), INTERNET_OPTION_HTTP_DECODING, &decode, sizeof(decode));
        HttpAddRequestHeadersW(request.Get(), kAcceptEncoding, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD);
        if (conditional)
            HttpAddRequestHeadersW(request.Get(), condition, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD);
        if (!sinceLine.empty())
            HttpAddRequestHeadersW(request.Get(), sinceLine.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD);

        const ULONGLONG sent = GetTickCount64();
        if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0)) {
            // Wine reports a server that stays silent past the time-out as an
            // aborted connection.
            const FetchError error = ErrorOfLastCall(FetchError::Connect);
            return Fail(error == FetchError::Connect && GetTickCount64() - sent >= timeout ? FetchError::Timeout
                                                                                           : error);
        }
        if (Abandoned())
            return Fail(FetchError::Cancelled);
        DWORD headerBytes = 0;
        if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &headerBytes, nullptr) &&
            GetLastError() == ERROR_INSUFFICIENT_BUFFER && headerBytes / sizeof(WCHAR) > kMaxHeaderBytes)
            return Fail(FetchError::TooLarge);
        status = 0;
        DWORD statusBytes = sizeof(status);
        if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, &status, &statusBytes,
                            nullptr))
            return Fail(FetchError::Connect);
        m_result.status = status;
        if (!IsRedirect(status))
            break;
        if (redirects == kMaxRedirects || !hop.Follow(request.Get()))
            return Fail(FetchError::Redirects);
        permanentSoFar = permanentSoFar && IsPermanentRedirect(status);
        if (permanentSoFar)
            m_result.movedTo = hop.Url();
    }
    if (status != HTTP_STATUS_OK && status != HTTP_STATUS_NOT_MODIFIED)
        return Fail(FetchError::HttpStatus);

    // The response's validators are read before the body but count only when
    // the transfer succeeds: a new ETag beside the old file would make the
    // next conditional request keep that old file for good.
    {
        WCHAR value[kEtagQueryBytes / sizeof(WCHAR)] = {};
        DWORD bytes = kEtagQueryBytes;
        if (HttpQueryInfoW(request.Get(), HTTP_QUERY_ETAG, value, &bytes, nullptr)) {
            m_result.hasEtag = TRUE;
            m_result.etag.assign(value, wcsnlen(value, kEtagQueryBytes / sizeof(WCHAR)));
        }
        const std::wstring lastModified = QueryText(request.Get(), HTTP_QUERY_LAST_MODIFIED);
        if (IsPlainHeaderValue(lastModified.c_str(), kValidatorChars))
            m_result.lastModified = lastModified;
        m_result.charset = CharsetOfContentType(QueryText(request.Get(), HTTP_QUERY_CONTENT_TYPE));
    }
    if (status == HTTP_STATUS_NOT_MODIFIED) {
        m_result.notModified = TRUE;
        return 1;
    }
    return ReadBody(request.Get());
}

int CTransferJob::ReadBody(HINTERNET request)
{
    const BodyCoding coding = CodingOfHeader(QueryText(request, HTTP_QUERY_CONTENT_ENCODING));
    if (coding == BodyCoding::Unknown)
        return Fail(FetchError::Decode); // it would be stored as it came
    // The announced length is that of the body on the wire, coded or not.
    ULONGLONG announced = 0;
    const LengthHeader length = QueryContentLength(request, &announced);
    if (length == LengthHeader::Invalid)
        return Fail(FetchError::Cut);
    if (length == LengthHeader::Announced && announced > m_maxBody)
        return Fail(FetchError::TooLarge);

    CLocalBlock block(kBlockBytes);
    if (!block.Get())
        return Fail(FetchError::Write);
    CPendingFile file;
    if (!file.Create(m_localPath.c_str()))
        return Fail(FetchError::Write);
    std::unique_ptr<CBodyDecoder> decoder(new (std::nothrow) CBodyDecoder(coding, &file, m_maxBody));
    if (!decoder)
        return Fail(FetchError::Write);
    ULONGLONG received = 0;
    for (;;) {
        if (Abandoned())
            return Fail(FetchError::Cancelled);
        DWORD read = 0;
        if (!InternetReadFile(request, block.Get(), kBlockBytes, &read))
            return Fail(ErrorOfLastCall(FetchError::Cut));
        if (read == 0)
            break;
        received += read;
        if (received > m_maxBody)
            return Fail(FetchError::TooLarge);
        const FetchError error = decoder->Put(static_cast<const unsigned char*>(block.Get()), read);
        if (error != FetchError::None)
            return Fail(error);
    }
    // A dropped connection reads as a clean end: only the announced length
    // tells a cut body from a whole one.
    if (length == LengthHeader::Announced && received != announced)
        return Fail(FetchError::Cut);
    const FetchError ending = decoder->Finish();
    if (ending != FetchError::None)
        return Fail(ending);
    if (!file.Close())
        return Fail(FetchError::Write);
    if (m_checkBody) {
        const FetchError verdict = m_checkBody(file.Path());
        if (verdict != FetchError::None)
            return Fail(verdict);
    }
    // From here the caller waits for the file to be in place rather than
    // leave a half-done replace behind.
    if (InterlockedCompareExchange(&m_state, kCommitting, kRunning) != kRunning)
        return Fail(FetchError::Cancelled);
    if (!file.ReplaceTarget(m_localPath.c_str()))
        return Fail(FetchError::Write);
    return 1;
}

} // namespace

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
    g_timeoutMs = milliseconds ? milliseconds : kDefaultTimeoutMs;
}

void CHttpFetcher::SetDeadline(DWORD milliseconds)
{
    g_deadlineMs = milliseconds ? milliseconds : kDefaultDeadlineMs;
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

int CHttpFetcher::Fetch(const CFetchRequest& request, CFetchResult* result)
{
    CFetchResult local;
    CFetchResult& out = result ? *result : local;
    out = CFetchResult();
    if (!request.host || !request.objectName || !request.localPath) {
        out.error = FetchError::Write;
        return 0;
    }
    if (request.cancel && request.cancel->IsCancelled()) {
        out.error = FetchError::Cancelled;
        return 0;
    }
    auto* job = new (std::nothrow) CTransferJob(request);
    if (!job || !job->Done()) {
        delete job;
        out.error = FetchError::Write;
        return 0;
    }
    if (!TrySubmitThreadpoolCallback(CTransferJob::Work, job, nullptr)) {
        delete job;
        out.error = FetchError::Connect;
        return 0;
    }

    HANDLE waits[2] = {job->Done(), request.cancel ? request.cancel->Event() : nullptr};
    const DWORD count = waits[1] ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, g_deadlineMs);
    if (woke != WAIT_OBJECT_0 && !job->Abandon())
        WaitForSingleObject(job->Done(), INFINITE); // the body is being put in place
    if (WaitForSingleObject(job->Done(), 0) == WAIT_OBJECT_0 && job->Result().error != FetchError::Cancelled) {
        out = job->Result();
    } else {
        out.error = woke == WAIT_OBJECT_0 + 1 ? FetchError::Cancelled : FetchError::Timeout;
    }
    job->Release();
    return out.error == FetchError::None ? 1 : 0;
}

int CHttpFetcher::DownloadFile(const WCHAR* host, const WCHAR* objectName, const WCHAR* localPath, WCHAR** etag,
                               const CUrlEndpoint& endpoint)
{
    CFetchRequest request;
    request.host = host;
    request.objectName = objectName;
    request.endpoint = endpoint;
    request.localPath = localPath;
    request.etag = etag ? *etag : nullptr;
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
    {FetchError::Malformed, L"malformed"},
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
