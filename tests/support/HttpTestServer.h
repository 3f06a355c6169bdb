// A small HTTP/1.1 server inside the test process: 127.0.0.1, an ephemeral
// port, its own threads. It answers scripted responses per request target and
// records every request as it came over the wire, so that tests can assert on
// the request line and headers the program sent.
//
//   CHttpTestServer server;
//   ASSERT_TRUE(server.Start());
//   server.SetRoute("/feed.xml", HttpTestResponse::Ok("<rss/>", "\"v1\""));
//   ... fetch server.Url(L"/feed.xml") ...
//   EXPECT_EQ("\"v1\"", server.LastRequest().Header("If-None-Match"));
//
// Faults and variations are built on a response:
//   HttpTestResponse::Ok(body).DropAfter(100)      // cut after 100 body bytes
//   HttpTestResponse::Ok(body).WithDelay(2000)     // answer after 2 s
//   HttpTestResponse::Ok(body).NeverAnswer()       // pair with CHttpFetcher::SetTimeout
//   HttpTestResponse::Redirect("/moved.xml", 301)
//   server.SetHandler("/feed.xml", [](const HttpTestRequest& r) { ... });  // runs on a server thread
//   server.ServeFolder(L"C:\\served");  // files with ETags, 304 on a match
//
// Routes match the whole request target first, then its path without the
// query. A target with no route is served from the folder given to
// ServeFolder, or answered 404. All members may be called from any thread.
#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HttpTestHeader
{
    std::string name;
    std::string value;
};

// One request as received.
struct HttpTestRequest
{
    std::string method;  // "GET"
    std::string target;  // "/feed.xml?x=1", exactly as on the request line
    std::string version; // "HTTP/1.1"
    std::vector<HttpTestHeader> headers; // in the order received
    bool tls = false; // the connection opened with a TLS handshake, not a request line
    std::string body; // what its Content-Length announced (as much of it as came)

    // Header lookups ignore the case of the name.
    bool Has(const char* name) const;
    std::string Header(const char* name) const; // "" when absent
    int Count(const char* name) const;
};

struct HttpTestResponse
{
    enum class Fault {
        None,
        DropMidBody, // announce the whole body, send dropAfter bytes, close
        NeverAnswer, // read the request, then say nothing until the client or server gives up
        CloseAtOnce, // close the connection without a response
    };

    int status = 200;
    std::vector<HttpTestHeader> headers; // sent as given, after the status line
    std::string body;
    std::wstring bodyFile; // when set, the body is this file's bytes, streamed from disk
    DWORD delayMs = 0; // wait this long before answering
    Fault fault = Fault::None;
    size_t dropAfter = 0;
    bool chunked = false;        // Transfer-Encoding: chunked instead of Content-Length
    bool closeDelimited = false; // no Content-Length: the body ends when the connection closes

    static HttpTestResponse Ok(std::string body, std::string etag = std::string());
    static HttpTestResponse NotModified(std::string etag = std::string());
    static HttpTestResponse Status(int status, std::string body = std::string());
    static HttpTestResponse Redirect(std::string location, int status = 302);

    HttpTestResponse& WithHeader(std::string name, std::string value);
    HttpTestResponse& WithDelay(DWORD ms);
    HttpTestResponse& DropAfter(size_t bytes); // Fault::DropMidBody
    HttpTestResponse& NeverAnswer();
    // Sends head and body one byte every intervalMs (a server that never quite stops).
    HttpTestResponse& Drip(DWORD intervalMs);

    DWORD dripMs = 0;
};

using HttpTestHandler = std::function<HttpTestResponse(const HttpTestRequest&)>;

// Compressed bodies for Content-Encoding tests, as servers make them: gzip,
// zlib ("deflate" on the wire, as the standard says) and raw deflate ("deflate"
// as some servers send it).
std::string GzipBytes(const std::string& data);
std::string ZlibBytes(const std::string& data);
std::string RawDeflateBytes(const std::string& data);
// A gzip body that inflates to `bytes` zero bytes from a small fraction of
// that (a compression bomb).
std::string GzipOfZeros(unsigned long long bytes);

class CHttpTestServer
{
public:
    CHttpTestServer();
    ~CHttpTestServer(); // stops the server
    CHttpTestServer(const CHttpTestServer&) = delete;
    CHttpTestServer& operator=(const CHttpTestServer&) = delete;

    bool Start();
    // Ends every connection (also those waiting or never answering) and joins
    // every thread. Safe to call twice.
    void Stop();

    unsigned short Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by target, e.g. Url(L"/feed.xml").
    std::wstring Url(const std::wstring& target) const;

    void SetRoute(const std::string& target, const HttpTestResponse& response);
    void SetHandler(const std::string& target, HttpTestHandler handler);
    void RemoveRoute(const std::string& target);
    // Serves the files of folder (GET /name, subfolders with '/') with an
    // ETag made of size and write time, and answers 304 to a matching
    // If-None-Match. Empty folder: off.
    void ServeFolder(const std::wstring& folder);
    // The ETag ServeFolder gives a file, quotes included ("" when missing).
    static std::string FileETag(const std::wstring& path);

    std::vector<HttpTestRequest> Requests() const;
    size_t RequestCount() const;
    HttpTestRequest LastRequest() const; // empty request when none came
    void ClearRequests();
    // Connections accepted since Start (a client that keeps connections alive
    // makes fewer than it makes requests).
    size_t ConnectionCount() const { return m_accepted; }
    // Bytes sent to clients since Start, headers included: what the wire carried.
    unsigned long long BytesSent() const { return m_bytesSent; }
    // Requests being answered now, and the most there were at once since
    // Start, in all and to one host (the Host header's name).
    size_t OpenRequests() const;
    size_t MaxOpenRequests() const;
    size_t MaxOpenRequestsPerHost() const;
    // Also listen on 127.0.0.2 ... 127.0.0.<hosts> (after Start, same port), so
    // that one server stands for several hosts; false when one cannot be bound.
    bool ListenOnHosts(int hosts);
    // "http://127.0.0.<host>:<port>" followed by target.
    std::wstring HostUrl(int host, const std::wstring& target) const;
    // Waits until at least count requests have arrived; false after timeoutMs.
    bool WaitForRequests(size_t count, DWORD timeoutMs) const;

private:
    // A Winsock SOCKET, kept opaque so that users need not include winsock2.h
    // before windows.h.
    using Socket = std::uintptr_t;
    static constexpr Socket kNoSocket = ~Socket(0);

    struct Connection
    {
        Socket socket = kNoSocket; // kNoSocket once its worker has closed it
    };

    void AcceptLoop();
    void WorkerLoop();
    void Serve(Connection* connection);
    HttpTestResponse Answer(const HttpTestRequest& request);
    bool AnswerFromFolder(const HttpTestRequest& request, HttpTestResponse* response);
    bool WaitWhileConnected(Socket s, DWORD ms); // false when stopping or the peer closed

    Socket m_listen = kNoSocket;
    std::vector<Socket> m_extraListeners;
    std::map<std::string, size_t> m_openPerHost; // under m_mutex
    size_t m_open = 0, m_maxOpen = 0, m_maxOpenPerHost = 0;
    void RequestOpened(const std::string& host);
    void RequestClosed(const std::string& host);
    unsigned short m_port = 0;
    bool m_wsaStarted = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<size_t> m_accepted{0};
    std::atomic<unsigned long long> m_bytesSent{0};
    HANDLE m_stopEvent = nullptr;
    std::thread m_acceptThread;

    // Connections are served by a pool of workers that grows when all are
    // busy: starting a thread costs more than a whole request under Wine.
    mutable std::mutex m_mutex; // routes, folder, requests, connections, workers
    mutable std::condition_variable m_requestArrived;
    std::map<std::string, HttpTestHandler> m_routes;
    std::wstring m_folder;
    std::vector<HttpTestRequest> m_requests;
    std::condition_variable m_work;
    std::deque<Socket> m_pending; // accepted, waiting for a worker
    std::list<Connection> m_active;
    size_t m_idleWorkers = 0;
    std::vector<std::thread> m_workers;
};
