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

    // host: the caller's buffer of 261 characters. *objectName points into url.
    static int SplitUrl(const WCHAR* url, WCHAR* host, const WCHAR** objectName, CUrlEndpoint* endpoint);

    // etag: null (unconditional, nothing read back) or the address of a
    // LocalAlloc'ed string pointer (or of null), replaced with the response's ETag.
    static int DownloadFile(const WCHAR* host, const WCHAR* objectName, const WCHAR* localPath, WCHAR** etag,
                            const CUrlEndpoint& endpoint);

    // Connect, send and receive time-out of every later transfer; 0 restores
    // the default of 30 seconds. For tests that make a server stay silent.
    static void SetTimeout(DWORD milliseconds);
};
