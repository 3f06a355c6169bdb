// The one HTTP client of the program: HTTP/1.1 on Winsock, TLS through
// Schannel (net/HttpConnection), connections kept alive between transfers.
//
// A transfer runs on the calling thread and ends when it is told to: every
// wait in it also watches the cancel event and the transfer's clock (connect
// and TLS handshake 30 s, no byte for 60 s, the whole transfer 120 s), so
// after Cancel or a deadline the call returns within a fraction of a second
// whatever the server does, with its connection closed and no thread left.
//
// Running a transfer off the UI thread, with Cancel on the UI thread (what the
// verification and import dialogs do):
//
//   CFetchCancel cancel;                    // lives as long as the worker
//   // worker thread:
//   CFetchRequest request;                  // host, object, endpoint, path...
//   request.cancel = &cancel;
//   request.settings = &settings;           // Referer and proxy, taken on the UI thread
//   CFetchResult result;
//   if (!CHttpFetcher::Fetch(request, &result))
//       ... result.error says why (FetchError::Cancelled after a cancel)
//   // UI thread, at any moment, from a Cancel button or WM_DESTROY:
//   cancel.Cancel();                        // Fetch returns at once
//
// Any address into memory, with its own limits, or a POST:
//   CFetchRequest request;
//   request.url = L"https://example.org/image.png";
//   std::string bytes;
//   request.memoryBody = &bytes;  request.maxBodyBytes = 4 << 20;  request.deadlineMs = 20000;
//   request.method = "POST";  request.postBody = json;  request.contentType = "application/json";
#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

#include "net/FetchError.h"
#include "net/Url.h"

// Cancels every transfer that carries it. Cancel may be called from any thread
// at any moment, and more than once; a transfer started afterwards ends at once.
class CFetchCancel
{
public:
    CFetchCancel();
    ~CFetchCancel();
    CFetchCancel(const CFetchCancel&) = delete;
    CFetchCancel& operator=(const CFetchCancel&) = delete;

    void Cancel();
    BOOL IsCancelled() const;
    HANDLE Event() const { return m_event; } // manual-reset, set by Cancel

private:
    HANDLE m_event;
};

// Checks a whole body (in its temporary file) before it replaces the target;
// FetchError::None accepts it. Runs on the transfer's pool thread.
typedef FetchError (*FetchBodyCheck)(const WCHAR* bodyPath);

// What a transfer takes from the user's settings. Read on the UI thread (or
// wherever the caller starts from, through feeds/UserFetchSettings) and handed
// in: the transfer itself never reads the registry.
struct CFetchSettings
{
    std::wstring referer;     // sent when it is printable ASCII of up to 255 characters
    std::wstring proxy;       // the system's ProxyServer when a proxy is on, "" for none
    std::wstring proxyBypass; // its ProxyOverride: "host;*.example;<local>"

    // The proxy "host:port" for an address of this host and scheme; FALSE to
    // go direct (no proxy, a bypassed host, or a loopback address).
    BOOL ProxyFor(const WCHAR* host, BOOL secure, std::wstring* proxyHost, WORD* proxyPort) const;
};

struct CFetchRequest
{
    const WCHAR* host = nullptr;       // from SplitUrl
    const WCHAR* objectName = nullptr; // from SplitUrl; the address must outlive the call
    CUrlEndpoint endpoint;
    const WCHAR* localPath = nullptr;    // replaced only by a whole, accepted 200 body
    const WCHAR* etag = nullptr;         // If-None-Match, when it fits the header line
    const WCHAR* lastModified = nullptr; // If-Modified-Since, when it is a plain date text
    const CFetchCancel* cancel = nullptr;
    FetchBodyCheck checkBody = nullptr;
    const CFetchSettings* settings = nullptr; // null: no Referer, no proxy

    // In place of host, objectName and endpoint: a whole http or https address.
    const WCHAR* url = nullptr;
    // When set, a 200 body comes here instead of into localPath (which may then be null).
    std::string* memoryBody = nullptr;
    ULONGLONG maxBodyBytes = 0; // 0: the default of 64 MB (never more); on the wire and decoded
    DWORD deadlineMs = 0;       // 0: the default whole-transfer deadline
    const char* method = "GET"; // any other is not redirected: a 3xx answer is FetchError::HttpStatus
    std::string postBody;       // sent when method is "POST"
    const char* contentType = nullptr;
    // Sent as the Authorization header when it is printable ASCII. A secret:
    // nothing here keeps or shows it.
    std::string authorization;
    // When set, the body of an answer other than 200 or 304 comes here (up to
    // 4 KB, else empty): a server's reason for a refusal. The transfer still
    // fails with FetchError::HttpStatus.
    std::string* errorBody = nullptr;
};

struct CFetchResult
{
    FetchError error = FetchError::None;
    DWORD status = 0;          // the last HTTP status received, 0 before any
    BOOL notModified = FALSE;  // 304: the file was left alone
    BOOL hasEtag = FALSE;      // the answer carried an ETag of up to 127 characters
    std::wstring etag;
    std::wstring lastModified; // the answer's Last-Modified, "" when none (or not plain)
    std::wstring charset;      // the charset its Content-Type names, "" when none (or not plain)
    // After 301 or 308 redirections (and only those) to the answer: the address
    // they led to, for the caller to store. "" otherwise.
    std::wstring movedTo;
    // The last answer's header fields, names and values as they came.
    std::vector<std::pair<std::string, std::string>> fields;
};

class CHttpFetcher
{
public:
    virtual ~CHttpFetcher() = default;

    // host: the caller's buffer of 261 characters. *objectName points into url
    // (path and query to its end; "/" when the address has no path). Only http
    // and https addresses split; endpoint (may be null) gets port and scheme.
    static int SplitUrl(const WCHAR* url, WCHAR* host, const WCHAR** objectName, CUrlEndpoint* endpoint);

    // One transfer (a GET unless the request names another method): 1 for 200
    // (body stored) or 304, 0 with result->error otherwise.
    static int Fetch(const CFetchRequest& request, CFetchResult* result);

    // A GET with these settings (Referer, proxy).
    // etag: null (unconditional, nothing read back) or the address of a
    // LocalAlloc'ed string pointer (or of null). A successful transfer (200 or
    // 304) replaces it with the response's ETag when one of up to 127
    // characters came; a failed one leaves it as it was. The local file is
    // replaced only by a whole 200 body; 304 and every failure leave it alone.
    static int DownloadFile(const WCHAR* host, const WCHAR* objectName, const WCHAR* localPath, WCHAR** etag,
                            const CUrlEndpoint& endpoint, const CFetchSettings& settings);

    // Connect time-out and the most a server may stay silent, for every later
    // transfer; 0 restores the defaults (30 and 60 seconds). For tests that
    // make a server stay silent.
    static void SetTimeout(DWORD milliseconds);
    // The most a whole transfer may take; 0 restores the default of 120 seconds.
    static void SetDeadline(DWORD milliseconds);

    // Closes the connections kept alive for later transfers.
    static void CloseIdleConnections();

    // The stored form of a failure: "resolve", "connect", "timeout", "http 404",
    // "cut", "redirects", "decode", "toolarge", "write", "cancelled", "notfeed",
    // "malformed", "certificate", "slowread"; "" for FetchError::None.
    static std::wstring FailureCode(FetchError error, DWORD status);
    // Reads a stored form back; FALSE for a text that is none of them.
    static BOOL ParseFailureCode(const WCHAR* code, FetchError* error, DWORD* status);
};
