// winsock2.h (through the connection's headers) must come before windows.h.
#include <winsock2.h>

#include "net/HttpFetcher.h"

#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/FileBytes.h"
#include "base/ScopedHandles.h"
#include "net/ConnectionPool.h"
#include "net/ContentDecoding.h"
#include "net/HttpConnection.h"
#include "net/HttpFraming.h"
#include "net/HttpHead.h"
#include "net/Proxy.h"
#include "net/Url.h"

namespace {

const char kUserAgent[] = "Rillcaster/1.0";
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
// A refusal's reason is a line or two; more is not read.
const ULONGLONG kErrorBodyBytes = 4 * 1024;

std::atomic<DWORD> g_connectMs{kDefaultConnectMs};
std::atomic<DWORD> g_idleMs{kDefaultIdleMs};
std::atomic<DWORD> g_deadlineMs{kDefaultDeadlineMs};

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
        bool complete = false;
        const FetchError taken = TakeHead(&head, &searched, &m_head, &complete);
        if (taken != FetchError::None)
            return taken;
        if (complete) {
            m_early = std::move(head);
            return FetchError::None;
        }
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
    const ULONGLONG limit = BodyLimit(maxBodyBytes);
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
    CloseIdleConnectionsInPool();
}

BOOL CFetchSettings::ProxyFor(const WCHAR* host, BOOL secure, std::wstring* proxyHost, WORD* proxyPort) const
{
    return ChooseProxy(proxy, proxyBypass, host, secure, proxyHost, proxyPort);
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
