#include "feeds/HttpFetcher.h"

#include <atomic>
#include <cwchar>
#include <cwctype>
#include <string>

#include "model/Settings.h"

namespace {

const WCHAR kUserAgent[] = L"Rillcaster/1.0";
const DWORD kHostCapacity = 260;      // characters, the caller's buffer holds one more
const DWORD kRefererChars = 256;      // terminator included
const DWORD kConditionChars = 257;    // "If-None-Match: %s\r\n", terminator included
const DWORD kEtagQueryBytes = 256;    // an ETag of up to 127 characters and its terminator
const DWORD kBlockBytes = 4096;
const DWORD kDefaultTimeoutMs = 30 * 1000;
const int kMaxRedirects = 10;

std::atomic<DWORD> g_timeoutMs{kDefaultTimeoutMs};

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

private:
    bool Close()
    {
        if (m_file == INVALID_HANDLE_VALUE)
            return true;
        BOOL closed = CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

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

// The announced body length; false when the response does not announce one
// (chunked or ended by the connection closing).
bool QueryContentLength(HINTERNET request, ULONGLONG* length)
{
    WCHAR text[64] = {};
    DWORD bytes = sizeof(text) - sizeof(WCHAR);
    if (HttpQueryInfoW(request, HTTP_QUERY_TRANSFER_ENCODING, text, &bytes, nullptr) &&
        _wcsicmp(text, L"identity") != 0)
        return false;
    wmemset(text, 0, 64);
    bytes = sizeof(text) - sizeof(WCHAR);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &bytes, nullptr) || !text[0])
        return false;
    ULONGLONG value = 0;
    for (const WCHAR* p = text; *p; ++p) {
        if (!iswdigit(*p))
            return false;
        value = value * 10 + static_cast<ULONGLONG>(*p - L'0');
    }
    *length = value;
    return true;
}

void SetTimeouts(HINTERNET h, DWORD ms)
{
    InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof(ms));
    InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof(ms));
    InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms));
}

bool IsRedirect(DWORD status)
{
    return status == HTTP_STATUS_MOVED || status == HTTP_STATUS_REDIRECT || status == HTTP_STATUS_REDIRECT_METHOD ||
           status == HTTP_STATUS_REDIRECT_KEEP_VERB || status == 308;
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

private:
    std::wstring m_url;
    WCHAR m_host[kHostCapacity + 1] = {};
};

} // namespace

void CHttpFetcher::SetTimeout(DWORD milliseconds)
{
    g_timeoutMs = milliseconds ? milliseconds : kDefaultTimeoutMs;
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
                               const CUrlEndpoint& endpoint)
{
    if (!host || !objectName || !localPath)
        return 0;

    CInternetHandle internet(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!internet)
        return 0;
    const DWORD timeout = g_timeoutMs;
    SetTimeouts(internet.Get(), timeout);

    // Read afresh for every transfer: the Options dialog may have changed it.
    WCHAR referer[kRefererChars] = {};
    if (!CSettings::GetHTTPReferAddr(referer))
        referer[0] = L'\0';
    WCHAR condition[kConditionChars] = {};
    const bool conditional = etag && FormatCondition(*etag, condition);

    // Redirections are followed here rather than by WinInet, which follows a
    // loop for ever. Each hop is a new request with the same headers.
    CHop hop;
    hop.host = host;
    hop.object = objectName;
    hop.endpoint = endpoint;
    CInternetHandle connection;
    CInternetHandle request;
    DWORD status = 0;
    for (int redirects = 0;; ++redirects) {
        request.Reset();
        connection.Reset(InternetConnectW(internet.Get(), hop.host, hop.endpoint.port, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection)
            return 0;
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (hop.endpoint.secure)
            flags |= INTERNET_FLAG_SECURE;
        // An address such as "http://host?q" has a path that starts with its query.
        std::wstring target = hop.object[0] == L'/' ? std::wstring(hop.object) : L"/" + std::wstring(hop.object);
        request.Reset(HttpOpenRequestW(connection.Get(), L"GET", target.c_str(), nullptr,
                                       referer[0] ? referer : nullptr, nullptr, flags, 0));
        if (!request)
            return 0;
        // Wine does not hand the Internet handle's time-outs down to its
        // requests, so every handle gets them.
        SetTimeouts(connection.Get(), timeout);
        SetTimeouts(request.Get(), timeout);
        if (conditional)
            HttpAddRequestHeadersW(request.Get(), condition, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD);

        if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0))
            return 0;
        status = 0;
        DWORD statusBytes = sizeof(status);
        if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_STATUS_CODE, &status, &statusBytes,
                            nullptr))
            return 0;
        if (!IsRedirect(status))
            break;
        if (redirects == kMaxRedirects || !hop.Follow(request.Get()))
            return 0;
    }
    if (status != HTTP_STATUS_OK && status != HTTP_STATUS_NOT_MODIFIED)
        return 0;

    // The response's ETag is read before the body but handed to the caller only
    // when the transfer succeeds: a new ETag beside the old file would make the
    // next conditional request keep that old file for good.
    CLocalBlock receivedEtag;
    if (etag) {
        WCHAR value[kEtagQueryBytes / sizeof(WCHAR)] = {};
        DWORD bytes = kEtagQueryBytes;
        if (HttpQueryInfoW(request.Get(), HTTP_QUERY_ETAG, value, &bytes, nullptr)) {
            const size_t chars = wcsnlen(value, kEtagQueryBytes / sizeof(WCHAR));
            receivedEtag.Reset(LocalAlloc(LMEM_ZEROINIT, (chars + 1) * sizeof(WCHAR)));
            if (receivedEtag.Get())
                wmemcpy(static_cast<WCHAR*>(receivedEtag.Get()), value, chars);
        }
    }
    auto storeEtag = [&]() {
        if (etag && receivedEtag.Get()) {
            if (*etag)
                LocalFree(*etag);
            *etag = static_cast<WCHAR*>(receivedEtag.Release());
        }
    };

    if (status == HTTP_STATUS_NOT_MODIFIED) {
        storeEtag();
        return 1;
    }

    CLocalBlock block(kBlockBytes);
    if (!block.Get())
        return 0;
    ULONGLONG announced = 0;
    const bool hasLength = QueryContentLength(request.Get(), &announced);

    CPendingFile file;
    if (!file.Create(localPath))
        return 0;
    ULONGLONG received = 0;
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request.Get(), block.Get(), kBlockBytes, &read))
            return 0;
        if (read == 0)
            break;
        if (!file.Write(block.Get(), read))
            return 0;
        received += read;
    }
    // A dropped connection reads as a clean end: only the announced length
    // tells a cut body from a whole one.
    if (hasLength && received != announced)
        return 0;
    if (!file.ReplaceTarget(localPath))
        return 0;
    storeEtag();
    return 1;
}
