// The one HTTP client of the program, on WinInet.
#pragma once
#include <windows.h>
#include <wininet.h>

// Where a split address points: its port and whether it goes over TLS.
struct CUrlEndpoint
{
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
    BOOL secure = FALSE;
};

class CHttpFetcher
{
public:
    virtual ~CHttpFetcher() = default;

    // host: the caller's buffer of 261 characters. *objectName points into url
    // (path and query to its end; "/" when the address has no path). Only http
    // and https addresses split; endpoint (may be null) gets port and scheme.
    static int SplitUrl(const WCHAR* url, WCHAR* host, const WCHAR** objectName, CUrlEndpoint* endpoint);

    // etag: null (unconditional, nothing read back) or the address of a
    // LocalAlloc'ed string pointer (or of null). A successful transfer (200 or
    // 304) replaces it with the response's ETag when one of up to 127
    // characters came; a failed one leaves it as it was. The local file is
    // replaced only by a whole 200 body; 304 and every failure leave it alone.
    static int DownloadFile(const WCHAR* host, const WCHAR* objectName, const WCHAR* localPath, WCHAR** etag,
                            const CUrlEndpoint& endpoint);

    // Connect, send and receive time-out of every later transfer; 0 restores
    // the default of 30 seconds. For tests that make a server stay silent.
    static void SetTimeout(DWORD milliseconds);
};
