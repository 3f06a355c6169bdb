/*
 * Answers HTTP/1.1 requests on loopback sockets from scripted routes or a folder, and keeps a copy
 * of each request for tests to inspect. One accept thread queues connections, and pool workers
 * take them and run Serve, which parses a request, records it, asks Answer for a response and
 * writes it, repeating while the connection stays open. Routes, recorded requests, the queue and
 * the worker list are shared under m_mutex, which is released before handlers run or sockets
 * block. Start must succeed before URLs are useful, and Stop wakes every wait and joins the
 * threads. The zlib helpers near the middle build compressed bodies for responses.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/HttpTestServer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <zlib.h>

namespace {

// Every blocking wait is cut into slices so that Stop is noticed quickly
// without relying on closesocket waking a blocked call.
const DWORD kSliceMs = 20;
// Serve checks this before each read while no blank line has been found, so the buffer can pass it
// by one 8192-byte read before the connection is given up.
const size_t kMaxHeaderBlock = 64 * 1024;

// The lengths are compared first, so a name that is only a prefix of the other does not match.
bool EqualsNoCase(const std::string& a, const char* b)
{
    return a.size() == strlen(b) && _strnicmp(a.c_str(), b, a.size()) == 0;
}

// Strips only spaces and tabs; a string made of nothing else comes back empty.
std::string Trim(const std::string& s)
{
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Clients act on the number, so a status missing here still goes out with a placeholder phrase.
const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The count of the server whose connection this thread is serving.
thread_local std::atomic<unsigned long long>* t_bytesSent = nullptr;

// Loops because send may take only part of the data. False means the peer is gone or the send
// timeout set in AcceptLoop ran out, and part of the data may already have left.
bool SendAll(SOCKET s, const char* data, size_t length)
{
    // Counted before sending, so a client that has read the bytes finds them already in the total.
    // A send that fails is still counted in full.
    if (t_bytesSent)
        *t_bytesSent += length;
    while (length > 0) {
        int chunk = static_cast<int>(std::min<size_t>(length, 64 * 1024));
        int sent = send(s, data, chunk, 0);
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool SendAll(SOCKET s, const std::string& data)
{
    return SendAll(s, data.data(), data.size());
}

std::wstring Widen(const std::string& s)
{
    // MultiByteToWideChar reports an error for a length of zero, so an empty string is answered
    // here.
    if (s.empty())
        return std::wstring();
    // The first call only measures. With an explicit length no terminator is counted, so n is
    // exactly the number of wide characters to allocate.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// Turns "%41" into "A". A '%' without two hex digits after it is copied as it stands, so "50%" and
// "%zz" pass through unchanged.
std::string PercentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The cast to unsigned char is needed because isxdigit is undefined for negative values,
        // which plain char gives for bytes above 0x7F.
        if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Expects the head without its closing blank line. Returns false when the request line has fewer
// than two spaces; a field line without a colon is skipped.
bool ParseRequestHead(const std::string& head, HttpTestRequest* request)
{
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    // The version is taken after the last space, so a target that wrongly contains spaces is kept
    // whole: "GET /a b HTTP/1.1" gives the target "/a b" for a test to see.
    size_t sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1)
        return false;
    request->method = line.substr(0, sp1);
    request->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request->version = line.substr(sp2 + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        std::string field = head.substr(pos, end - pos);
        size_t colon = field.find(':');
        if (colon != std::string::npos)
            request->headers.push_back({field.substr(0, colon), Trim(field.substr(colon + 1))});
        pos = end + 2;
    }
    return true;
}

// If-None-Match compares weakly: "W/" is ignored and "*" matches any file.
bool ConditionMatches(const std::string& header, const std::string& etag)
{
    // Both sides lose their "W/" before comparing. With the etag "v1" in quotes, a header listing
    // "v0", W/"v1" is split at the comma, and its second entry matches after trimming and
    // stripping.
    const std::string strong = etag.compare(0, 2, "W/") == 0 ? etag.substr(2) : etag;
    size_t pos = 0;
    while (pos <= header.size() && !header.empty()) {
        size_t comma = header.find(',', pos);
        std::string candidate = Trim(header.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (candidate.compare(0, 2, "W/") == 0)
            candidate = candidate.substr(2);
        if (candidate == "*" || candidate == strong)
            return true;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return false;
}

bool HasHeader(const std::vector<HttpTestHeader>& headers, const char* name)
{
    for (const HttpTestHeader& h : headers)
        if (EqualsNoCase(h.name, name))
            return true;
    return false;
}

} // namespace

// --- HttpTestRequest ---------------------------------------------------------

bool HttpTestRequest::Has(const char* name) const
{
    return HasHeader(headers, name);
}

// Returns the first match when a name occurs more than once. A header sent with an empty value
// also gives "", so use Has to tell that from an absent one, and Count to find duplicates.
std::string HttpTestRequest::Header(const char* name) const
{
    for (const HttpTestHeader& h : headers)
        if (EqualsNoCase(h.name, name))
            return h.value;
    return std::string();
}

int HttpTestRequest::Count(const char* name) const
{
    int n = 0;
    for (const HttpTestHeader& h : headers)
        if (EqualsNoCase(h.name, name))
            ++n;
    return n;
}

// --- HttpTestResponse --------------------------------------------------------

HttpTestResponse HttpTestResponse::Ok(std::string body, std::string etag)
{
    HttpTestResponse r;
    r.body = std::move(body);
    // An empty etag leaves the header out altogether, rather than sending an empty one.
    if (!etag.empty())
        r.headers.push_back({"ETag", std::move(etag)});
    r.headers.push_back({"Content-Type", "text/xml"});
    return r;
}

HttpTestResponse HttpTestResponse::NotModified(std::string etag)
{
    HttpTestResponse r;
    r.status = 304;
    if (!etag.empty())
        r.headers.push_back({"ETag", std::move(etag)});
    return r;
}

HttpTestResponse HttpTestResponse::Status(int status, std::string body)
{
    HttpTestResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpTestResponse HttpTestResponse::Redirect(std::string location, int status)
{
    HttpTestResponse r;
    r.status = status;
    r.headers.push_back({"Location", std::move(location)});
    return r;
}

// Appends without replacing, so using a name twice sends both lines. Like the other modifiers it
// changes this object and returns it, which lets calls be chained on a temporary.
HttpTestResponse& HttpTestResponse::WithHeader(std::string name, std::string value)
{
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

HttpTestResponse& HttpTestResponse::WithDelay(DWORD ms)
{
    delayMs = ms;
    return *this;
}

// Serve still announces the full length. A 500-byte body with DropAfter(100) goes out with
// Content-Length: 500 and 100 bytes, then the connection closes.
HttpTestResponse& HttpTestResponse::DropAfter(size_t bytes)
{
    fault = Fault::DropMidBody;
    dropAfter = bytes;
    return *this;
}

HttpTestResponse& HttpTestResponse::NeverAnswer()
{
    fault = Fault::NeverAnswer;
    return *this;
}

HttpTestResponse& HttpTestResponse::Drip(DWORD intervalMs)
{
    dripMs = intervalMs;
    return *this;
}

// --- Compressed bodies --------------------------------------------------------

namespace {

// windowBits: 15 + 16 for gzip, 15 for zlib, -15 for raw deflate.
std::string Deflated(const std::string& data, int windowBits)
{
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    // deflateBound gives the worst-case size for these settings, which is what allows one Z_FINISH
    // call to complete. It is above zero even for empty input, so &out[0] is valid.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    // Only Z_STREAM_END means the stream is complete; for any other result the output is emptied
    // instead of returning a truncated stream.
    out.resize(rc == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string GzipBytes(const std::string& data)
{
    return Deflated(data, MAX_WBITS + 16);
}

std::string ZlibBytes(const std::string& data)
{
    return Deflated(data, MAX_WBITS);
}

std::string RawDeflateBytes(const std::string& data)
{
    return Deflated(data, -MAX_WBITS);
}

// The zeros are built in memory before compression, so the call itself needs about that many bytes
// for a moment.
std::string GzipOfZeros(unsigned long long bytes)
{
    return GzipBytes(std::string(static_cast<size_t>(bytes), '\0'));
}

// --- CHttpTestServer ---------------------------------------------------------

size_t CHttpTestServer::OpenRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

size_t CHttpTestServer::MaxOpenRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxOpen;
}

size_t CHttpTestServer::MaxOpenRequestsPerHost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxOpenPerHost;
}

// Called by Serve once a request is read. The counter is raised before the comparison, so the peak
// includes this request: with two open and a peak of two, a third makes both three.
void CHttpTestServer::RequestOpened(const std::string& host)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxOpen = std::max(m_maxOpen, ++m_open);
    m_maxOpenPerHost = std::max(m_maxOpenPerHost, ++m_openPerHost[host]);
}

// Must be paired with exactly one RequestOpened for the same host, as the counts are unsigned and
// would wrap below zero. The peaks are left alone.
void CHttpTestServer::RequestClosed(const std::string& host)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_open;
    --m_openPerHost[host];
}

bool CHttpTestServer::ListenOnHosts(int hosts)
{
    // Host 1 is the listener made by Start, so the loop begins at 2. On failure the listeners
    // already added remain in use until Stop.
    for (int host = 2; host <= hosts; ++host) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET)
            return false;
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(0x7F000000u | static_cast<unsigned>(host));
        addr.sin_port = htons(m_port);
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(s, SOMAXCONN) != 0) {
            closesocket(s);
            return false;
        }
        // AcceptLoop copies this list under the same lock on every round, so a new listener is
        // picked up within about one slice.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_extraListeners.push_back(static_cast<Socket>(s));
    }
    return true;
}

std::wstring CHttpTestServer::HostUrl(int host, const std::wstring& target) const
{
    return L"http://127.0.0." + std::to_wstring(host) + L":" + std::to_wstring(m_port) + target;
}


CHttpTestServer::CHttpTestServer() = default;

CHttpTestServer::~CHttpTestServer()
{
    // The threads use this object's members, and destroying a std::thread that is still joinable
    // ends the process, so they have to be joined first.
    Stop();
}

bool CHttpTestServer::Start()
{
    // A second Start on a running server changes nothing and succeeds.
    if (m_listen != kNoSocket)
        return true;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return false;
    m_wsaStarted = true;

    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        // Stop also undoes a partial start: here it balances the WSAStartup above.
        Stop();
        return false;
    }
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    int len = sizeof(addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(s, SOMAXCONN) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        Stop();
        return false;
    }
    m_listen = static_cast<Socket>(s);
    m_port = ntohs(addr.sin_port);
    // An earlier Stop leaves this true, so it must be cleared before the accept thread starts or
    // the loop would end at once. Counters start again from zero, while routes, folder and
    // recorded requests survive a restart.
    m_stopping = false;
    m_accepted = 0;
    m_bytesSent = 0;
    m_open = m_maxOpen = m_maxOpenPerHost = 0;
    m_openPerHost.clear();
    // Manual reset, so one SetEvent releases every waiting worker and also those that begin
    // waiting later.
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_acceptThread = std::thread(&CHttpTestServer::AcceptLoop, this);
    return true;
}

// The order matters: raise the flag, end the accept thread, then close the sockets, then join the
// workers, and only then release the event and Winsock that they use.
void CHttpTestServer::Stop()
{
    m_stopping = true;
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    // Once this thread has ended, nobody adds to m_pending or m_workers, so the cleanup below sees
    // their final contents.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_listen != kNoSocket) {
        closesocket(static_cast<SOCKET>(m_listen));
        m_listen = kNoSocket;
    }
    for (Socket extra : m_extraListeners)
        closesocket(static_cast<SOCKET>(extra));
    m_extraListeners.clear();

    std::vector<std::thread> workers;
    {
        // Serve clears a connection's socket under this lock before closing it, so shutdown cannot
        // hit a handle that was already closed and perhaps reused. The socket is only shut down
        // here, because its worker still owns it and closes it.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Connection& c : m_active)
            if (c.socket != kNoSocket)
                shutdown(static_cast<SOCKET>(c.socket), SD_BOTH);
        for (Socket pending : m_pending)
            closesocket(static_cast<SOCKET>(pending));
        m_pending.clear();
        // The threads are moved out because a worker needs m_mutex to finish; joining while
        // holding it would deadlock.
        workers.swap(m_workers);
        // Notifying under the lock means a worker cannot miss it between testing its condition and
        // going to sleep.
        m_work.notify_all();
    }
    for (std::thread& worker : workers)
        worker.join();
    m_idleWorkers = 0;

    if (m_stopEvent) {
        CloseHandle(m_stopEvent);
        m_stopEvent = nullptr;
    }
    if (m_wsaStarted) {
        WSACleanup();
        m_wsaStarted = false;
    }
    m_port = 0;
}

std::wstring CHttpTestServer::Url(const std::wstring& target) const
{
    return L"http://127.0.0.1:" + std::to_wstring(m_port) + target;
}

void CHttpTestServer::SetRoute(const std::string& target, const HttpTestResponse& response)
{
    // The lambda holds its own copy of the response and returns a fresh copy per request, so fixed
    // routes and handlers share one path and the caller's object may change afterwards.
    SetHandler(target, [response](const HttpTestRequest&) { return response; });
}

void CHttpTestServer::SetHandler(const std::string& target, HttpTestHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an existing route. A request that has already copied the old handler in Answer
    // still finishes with it.
    m_routes[target] = std::move(handler);
}

void CHttpTestServer::RemoveRoute(const std::string& target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes.erase(target);
}

void CHttpTestServer::ServeFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folder = folder;
}

// Combines size and last write time in hex, so a 256-byte file gets a tag beginning "100-. A
// change that keeps both size and write time keeps the tag. A directory gives "", which makes
// AnswerFromFolder decline it.
std::string CHttpTestServer::FileETag(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::string();
    unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    unsigned long long time =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    char text[64];
    snprintf(text, sizeof(text), "\"%llx-%llx\"", size, time);
    return text;
}

// Returns a copy, so the caller can look through it while workers go on recording.
std::vector<HttpTestRequest> CHttpTestServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

size_t CHttpTestServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

HttpTestRequest CHttpTestServer::LastRequest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.empty() ? HttpTestRequest() : m_requests.back();
}

void CHttpTestServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Counts requests recorded since the last ClearRequests, and returns at once if enough are already
// there. Serve notifies as soon as it has recorded a request, before answering it.
bool CHttpTestServer::WaitForRequests(size_t count, DWORD timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_requestArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_requests.size() >= count; });
}

// Runs on the accept thread: waits for any listener in slices of 20 ms, accepts one client per
// round and hands it to the pool.
void CHttpTestServer::AcceptLoop()
{
    while (!m_stopping) {
        std::vector<SOCKET> listeners{static_cast<SOCKET>(m_listen)};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (Socket extra : m_extraListeners)
                listeners.push_back(static_cast<SOCKET>(extra));
        }
        fd_set readable;
        FD_ZERO(&readable);
        for (SOCKET l : listeners)
            FD_SET(l, &readable);
        // The timeout is in microseconds: 20 ms becomes 20000.
        timeval tv = {0, static_cast<long>(kSliceMs * 1000)};
        if (select(0, &readable, nullptr, nullptr, &tv) <= 0)
            continue;
        SOCKET listener = INVALID_SOCKET;
        // If several listeners are ready the last one wins; the others are still readable on the
        // next round.
        for (SOCKET l : listeners)
            if (FD_ISSET(l, &readable))
                listener = l;
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        ++m_accepted;
        BOOL noDelay = TRUE;
        // Without this, small writes such as chunk headers or dripped bytes could be held back and
        // joined together.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
        // A client that stops reading must not hold Stop for ever.
        DWORD sendTimeout = 10000;
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof(sendTimeout));

        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            closesocket(client);
            break;
        }
        m_pending.push_back(static_cast<Socket>(client));
        // Compares with the queue length, not with zero, because an idle worker is still counted
        // until it wakes. With one idle worker, a first client gives 1 < 1 and starts no thread; a
        // second arriving before it wakes gives 1 < 2 and starts one.
        if (m_idleWorkers < m_pending.size())
            m_workers.emplace_back(&CHttpTestServer::WorkerLoop, this);
        m_work.notify_one();
    }
}

// A pool thread: takes the oldest pending connection, serves it to its end and waits for the next.
void CHttpTestServer::WorkerLoop()
{
    for (;;) {
        std::list<Connection>::iterator connection;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_idleWorkers;
            m_work.wait(lock, [&] { return m_stopping || !m_pending.empty(); });
            --m_idleWorkers;
            // Leaves even if connections are still queued; Stop closes those itself.
            if (m_stopping)
                return;
            // A std::list keeps this entry in place while other workers add and erase theirs, so
            // Serve can hold a pointer to it without the lock.
            m_active.push_back(Connection());
            connection = std::prev(m_active.end());
            connection->socket = m_pending.front();
            m_pending.pop_front();
        }
        Serve(&*connection);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_active.erase(connection);
    }
}

// Sleeps for ms while watching the peer, and returns true only when the full time has passed. With
// INFINITE it can only end in false.
bool CHttpTestServer::WaitWhileConnected(Socket socketHandle, DWORD ms)
{
    SOCKET s = static_cast<SOCKET>(socketHandle);
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (m_stopping)
            return false;
        ULONGLONG elapsed = GetTickCount64() - start;
        if (ms != INFINITE && elapsed >= ms)
            return true;
        DWORD slice = kSliceMs;
        // The last slice is shortened to what remains: 50 ms is waited as 20, 20 and 10.
        if (ms != INFINITE)
            slice = static_cast<DWORD>(std::min<ULONGLONG>(slice, ms - elapsed));
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval tv = {0, static_cast<long>(slice * 1000)};
        if (select(0, &readable, nullptr, nullptr, &tv) > 0) {
            char c;
            // Peeking leaves the byte in place for receiveMore, as it may begin a further request.
            // Zero means the peer closed, a negative result that the connection failed.
            if (recv(s, &c, 1, MSG_PEEK) <= 0)
                return false; // the client gave up
            WaitForSingleObject(m_stopEvent, slice); // data pending: do not spin on it
        }
    }
}

// Runs one connection on a worker thread until either side ends it. Each break from the main loop
// leads to the socket cleanup at the end.
void CHttpTestServer::Serve(Connection* connection)
{
    SOCKET s = static_cast<SOCKET>(connection->socket);
    t_bytesSent = &m_bytesSent;
    // Lives as long as the connection: bytes that arrive beyond one request stay here and begin
    // the next.
    std::string buffer;

    // Reads more bytes into buffer; false on stop, close or error.
    auto receiveMore = [&]() -> bool {
        for (;;) {
            if (m_stopping)
                return false;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(s, &readable);
            timeval tv = {0, static_cast<long>(kSliceMs * 1000)};
            int ready = select(0, &readable, nullptr, nullptr, &tv);
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            char chunk[8192];
            int n = recv(s, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
    };

    for (;;) {
        size_t headEnd;
        bool tls = false;
        // The buffer is searched before reading, so a request that came along with the previous
        // one is found without waiting for more data.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            // 0x16 is the record type that opens a TLS handshake, and no HTTP method starts with
            // it. Such a connection would never send the blank line, so it is recorded and closed.
            if (!buffer.empty() && static_cast<unsigned char>(buffer[0]) == 0x16) {
                tls = true;
                break;
            }
            if (buffer.size() > kMaxHeaderBlock || !receiveMore())
                break;
        }
        HttpTestRequest request;
        if (tls) {
            request.tls = true;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
            m_requestArrived.notify_all();
            break;
        }
        // There is no complete head if the client closed, the server is stopping or the header
        // limit was passed; the connection then ends without an answer or a record.
        if (headEnd == std::string::npos || !ParseRequestHead(buffer.substr(0, headEnd), &request))
            break;
        size_t consumed = headEnd + 4;
        std::string length = request.Header("Content-Length");
        if (!length.empty()) {
            size_t bodyLength = static_cast<size_t>(strtoull(length.c_str(), nullptr, 10));
            // With the blank line at offset 100, consumed is 104, and a Content-Length of 10 waits
            // for 114 bytes. If the client closes early, the request is kept with the part that
            // came.
            while (buffer.size() < consumed + bodyLength)
                if (!receiveMore())
                    break;
            request.body = buffer.substr(consumed, bodyLength);
            consumed = std::min(buffer.size(), consumed + bodyLength);
        }
        buffer.erase(0, consumed);
        {
            // Recorded before answering, so faults that never reply still leave a request to
            // inspect. The scope ends here because Answer takes the same mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
            m_requestArrived.notify_all();
        }

        const std::string hostName = request.Header("Host").substr(0, request.Header("Host").rfind(':'));
        RequestOpened(hostName);
        // Closes the count in its destructor, so every break below and the normal end of the round
        // are covered.
        struct CClose
        {
            CHttpTestServer* server;
            std::string host;
            ~CClose() { server->RequestClosed(host); }
        } closeRequest{this, hostName};
        HttpTestResponse response = Answer(request);
        // The delay comes before any fault, so a delayed CloseAtOnce closes only after the wait.
        if (response.delayMs && !WaitWhileConnected(connection->socket, response.delayMs))
            break;
        if (response.fault == HttpTestResponse::Fault::NeverAnswer) {
            WaitWhileConnected(connection->socket, INFINITE);
            break;
        }
        if (response.fault == HttpTestResponse::Fault::CloseAtOnce)
            break;

        // These statuses carry no body by definition, so the length headers are left out too. A
        // HEAD request gets the headers, including the length, but not the body.
        const bool noBody = response.status == 304 || response.status == 204 || response.status < 200;
        const bool sendBody = !noBody && !EqualsNoCase(request.method, "HEAD");
        HANDLE file = INVALID_HANDLE_VALUE;
        unsigned long long bodySize = response.body.size();
        if (!response.bodyFile.empty()) {
            file = CreateFileW(response.bodyFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            LARGE_INTEGER size = {};
            if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size))
                break;
            bodySize = static_cast<unsigned long long>(size.QuadPart);
        }
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
        for (const HttpTestHeader& h : response.headers)
            head += h.name + ": " + h.value + "\r\n";
        // A Content-Length set on the response takes precedence, so a test can announce a length
        // of its own choosing.
        if (!noBody && !HasHeader(response.headers, "Content-Length")) {
            if (response.chunked)
                head += "Transfer-Encoding: chunked\r\n";
            else if (!response.closeDelimited)
                head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
        }
        // Without a length only the close marks the end of the body, so the connection cannot be
        // kept for another request.
        const bool closeAfter = response.closeDelimited || EqualsNoCase(request.Header("Connection"), "close");
        if (closeAfter)
            head += "Connection: close\r\n";
        head += "\r\n";
        if (response.dripMs) {
            // One byte at a time until everything is out, the client gives up or the server stops.
            const std::string all = head + (sendBody ? response.body : std::string());
            bool connected = true;
            for (size_t i = 0; connected && i < all.size(); ++i)
                connected = SendAll(s, all.data() + i, 1) && WaitWhileConnected(connection->socket, response.dripMs);
            break;
        }
        bool ok = SendAll(s, head);

        const bool drop = response.fault == HttpTestResponse::Fault::DropMidBody;
        if (ok && sendBody) {
            // A dropAfter larger than the body sends all of it, and the connection is still closed
            // afterwards.
            const unsigned long long total = drop ? std::min<unsigned long long>(response.dropAfter, bodySize) : bodySize;
            const size_t piece = response.chunked ? 1000 : 64 * 1024;
            std::vector<char> block(piece);
            // The step uses the block's size after the resize in the loop, so the last, shorter
            // piece brings pos exactly to total.
            for (unsigned long long pos = 0; ok && pos < total; pos += block.size()) {
                block.resize(static_cast<size_t>(std::min<unsigned long long>(piece, total - pos)));
                if (file != INVALID_HANDLE_VALUE) {
                    DWORD read = 0;
                    // A short read means the file shrank after its size was announced. The
                    // promised length cannot be met, so the connection is ended.
                    ok = ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &read, nullptr) &&
                         read == block.size();
                } else {
                    memcpy(block.data(), response.body.data() + pos, block.size());
                }
                if (ok && response.chunked) {
                    char size[32];
                    snprintf(size, sizeof(size), "%zx\r\n", block.size());
                    ok = SendAll(s, size) && SendAll(s, block.data(), block.size()) && SendAll(s, "\r\n", 2);
                } else if (ok) {
                    ok = SendAll(s, block.data(), block.size());
                }
            }
            // The zero-length chunk marks a complete body. It is withheld when dropping, so that
            // the client sees the body as cut off.
            if (ok && response.chunked && !drop)
                ok = SendAll(s, "0\r\n\r\n", 5);
        }
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!ok || (sendBody && drop))
            break;
        if (closeAfter)
            break;
    }

    {
        // Cleared before closesocket so that Stop, which looks under the same lock, leaves this
        // handle alone from here on.
        std::lock_guard<std::mutex> lock(m_mutex);
        connection->socket = kNoSocket;
    }
    shutdown(s, SD_SEND);
    closesocket(s);
}

// Runs on a worker thread. An exact route comes first, then the path, then the folder, and finally
// 404.
HttpTestResponse CHttpTestServer::Answer(const HttpTestRequest& request)
{
    // Copied under the lock but called outside it, so a handler can call members such as SetRoute
    // without deadlocking, and a slow one does not hold up other connections.
    HttpTestHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_routes.find(request.target);
        if (it == m_routes.end())
            it = m_routes.find(request.target.substr(0, request.target.find('?')));
        if (it != m_routes.end())
            handler = it->second;
    }
    if (handler)
        return handler(request);
    HttpTestResponse response;
    if (AnswerFromFolder(request, &response))
        return response;
    return HttpTestResponse::Status(404, "not found");
}

// Returns false to let Answer send the 404. The method is not looked at, so any request for an
// existing file gets it.
bool CHttpTestServer::AnswerFromFolder(const HttpTestRequest& request, HttpTestResponse* response)
{
    std::wstring folder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        folder = m_folder;
    }
    if (folder.empty())
        return false;
    std::string path = PercentDecode(request.target.substr(0, request.target.find('?')));
    // Tested after decoding, so "%2E%2E" is refused just like "..". The ".." test is a plain
    // search and also refuses a name such as "a..b"; a bare "/" fails on its length.
    if (path.size() < 2 || path[0] != '/' || path.find('\\') != std::string::npos ||
        path.find(':') != std::string::npos || path.find("..") != std::string::npos)
        return false;
    std::wstring file = folder + Widen(path);
    std::replace(file.begin(), file.end(), L'/', L'\\');
    std::string etag = FileETag(file);
    if (etag.empty())
        return false;
    if (ConditionMatches(request.Header("If-None-Match"), etag)) {
        *response = HttpTestResponse::NotModified(etag);
        return true;
    }
    *response = HttpTestResponse::Ok(std::string(), etag);
    // Only the path is stored; Serve opens the file when it sends. If it cannot be opened by then,
    // the connection closes without a response.
    response->bodyFile = file;
    return true;
}
