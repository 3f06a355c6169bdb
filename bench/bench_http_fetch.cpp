// The HTTP transfer on its own: 200 feeds of 50 KB fetched one after the other
// from a local server, the same 200 answered 304, and the memory a 20 MB feed
// takes. The limits are curl fetching the same 200 addresses from Linux, and
// the same requests as bare WinInet calls (what the platform itself costs).
#include <windows.h>
#include <wininet.h>

#include "bench/BenchReport.h"
#include "net/HttpFetcher.h"
#include "feeds/UserFetchSettings.h"
#include "tests/support/HttpTestServer.h"

namespace {

const WCHAR kServed[] = L"C:\\bench_http_served";
const WCHAR kOut[] = L"C:\\bench_http_out";
const int kSites = 200;

void WriteFeed(const std::wstring& path, size_t bytes)
{
    std::string item = "<item><title>Headline</title><link>http://example.org/a</link>"
                       "<description>Some words of a story, long enough to look like one.</description></item>\n";
    std::string body = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Bench</title>\n";
    while (body.size() + item.size() + 20 < bytes)
        body += item;
    body += "</channel></rss>\n";
    body.resize(bytes, ' ');
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(h, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
    CloseHandle(h);
}

int Fetch(const std::wstring& url, const std::wstring& path, WCHAR** etag)
{
    WCHAR host[261];
    const WCHAR* object = nullptr;
    CUrlEndpoint endpoint;
    if (!CHttpFetcher::SplitUrl(url.c_str(), host, &object, &endpoint))
        return 0;
    return CHttpFetcher::DownloadFile(host, object, path.c_str(), etag, endpoint, UserFetchSettings());
}

// Runs kSites transfers; returns the milliseconds, or -1 when one failed.
double FetchAll(CHttpTestServer& server, const char* file, const std::wstring& etag)
{
    double start = BenchNowMs();
    for (int i = 0; i < kSites; ++i) {
        std::wstring url = server.Url(L"/" + std::wstring(file, file + strlen(file)) + L"?site=" + std::to_wstring(i));
        std::wstring path = std::wstring(kOut) + L"\\site" + std::to_wstring(i) + L".xml";
        WCHAR* value = nullptr;
        if (!etag.empty()) {
            value = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, (etag.size() + 1) * sizeof(WCHAR)));
            wmemcpy(value, etag.c_str(), etag.size());
        }
        int ok = Fetch(url, path, &value);
        if (value)
            LocalFree(value);
        if (!ok)
            return -1;
    }
    return BenchNowMs() - start;
}

// curl from Linux (Wine starts Unix programs given by their Unix path), all
// the addresses in one process, one after the other. The addresses go through
// a config file in /tmp (drive Z:). Wine does not pass on a Unix program's exit
// code, so the server's count of requests tells whether curl made them all.
double CurlAll(CHttpTestServer& server, const char* file, const std::string& etag)
{
    std::string config;
    if (!etag.empty()) {
        std::string escaped;
        for (char c : etag)
            escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        config += "header = \"If-None-Match: " + escaped + "\"\n";
    }
    for (int i = 0; i < kSites; ++i) {
        std::wstring url = server.Url(L"/" + std::wstring(file, file + strlen(file)) + L"?site=" + std::to_wstring(i));
        config += "url = \"" + std::string(url.begin(), url.end()) + "\"\noutput = \"/dev/null\"\n";
    }
    HANDLE h = CreateFileW(L"Z:\\tmp\\rillcaster_bench_curl.cfg", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    DWORD written = 0;
    WriteFile(h, config.data(), static_cast<DWORD>(config.size()), &written, nullptr);
    CloseHandle(h);

    std::wstring command = L"/usr/bin/curl -s -K /tmp/rillcaster_bench_curl.cfg";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    const size_t before = server.RequestCount();
    double start = BenchNowMs();
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    // Nor does its process handle tell when it ends: the server's record of
    // its last request does (which leaves out the last response, in curl's favour).
    const bool all = server.WaitForRequests(before + kSites, 60000);
    double elapsed = BenchNowMs() - start;
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return all && server.RequestCount() - before == static_cast<size_t>(kSites) ? elapsed : -1;
}

// The platform's own floor: the same 200 GET requests as bare WinInet calls on
// one Internet handle, status read, body (if any) not stored.
double BareWinInetAll(CHttpTestServer& server, const char* file, const std::wstring& etag)
{
    HINTERNET internet = InternetOpenW(L"Rillcaster/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!internet)
        return -1;
    std::vector<char> block(4096);
    bool ok = true;
    double start = BenchNowMs();
    for (int i = 0; i < kSites && ok; ++i) {
        std::wstring object = L"/" + std::wstring(file, file + strlen(file)) + L"?site=" + std::to_wstring(i);
        HINTERNET connection = InternetConnectW(internet, L"127.0.0.1", server.Port(), nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET request = connection ? HttpOpenRequestW(connection, L"GET", object.c_str(), nullptr, nullptr,
                                                          nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                       : nullptr;
        std::wstring header = L"If-None-Match: " + etag + L"\r\n";
        if (request && !etag.empty())
            HttpAddRequestHeadersW(request, header.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD);
        ok = request && HttpSendRequestW(request, nullptr, 0, nullptr, 0);
        DWORD read = 0;
        while (ok && InternetReadFile(request, block.data(), 4096, &read) && read > 0) {
        }
        if (request)
            InternetCloseHandle(request);
        if (connection)
            InternetCloseHandle(connection);
    }
    double elapsed = BenchNowMs() - start;
    InternetCloseHandle(internet);
    return ok ? elapsed : -1;
}

double PeakWorkingSetMB()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

} // namespace

int main()
{
    BenchInit();
    CreateDirectoryW(kServed, nullptr);
    CreateDirectoryW(kOut, nullptr);
    WriteFeed(std::wstring(kServed) + L"\\feed.xml", 50 * 1024);
    WriteFeed(std::wstring(kServed) + L"\\big.xml", 20 * 1024 * 1024);
    const std::string etag = CHttpTestServer::FileETag(std::wstring(kServed) + L"\\feed.xml");

    CHttpTestServer server;
    if (!server.Start()) {
        std::printf("the server did not start\n");
        return 1;
    }
    server.ServeFolder(kServed);

    FetchAll(server, "feed.xml", L""); // warm-up: first connection, first files
    CurlAll(server, "feed.xml", "");
    const int runs = 5;
    double full = BenchMedianMs(runs, [&] { FetchAll(server, "feed.xml", L""); });
    server.ClearRequests();
    double notModified =
        BenchMedianMs(runs, [&] { FetchAll(server, "feed.xml", std::wstring(etag.begin(), etag.end())); });
    double curlFull = BenchMedianMs(runs, [&] { CurlAll(server, "feed.xml", ""); });
    double curlNotModified = BenchMedianMs(runs, [&] { CurlAll(server, "feed.xml", etag); });
    const std::wstring wideEtag(etag.begin(), etag.end());
    double bareFull = BenchMedianMs(runs, [&] { BareWinInetAll(server, "feed.xml", L""); });
    double bareNotModified = BenchMedianMs(runs, [&] { BareWinInetAll(server, "feed.xml", wideEtag); });
    if (CurlAll(server, "feed.xml", "") < 0 || CurlAll(server, "feed.xml", etag) < 0)
        std::printf("curl could not be run: its figures are not a limit\n");

    std::printf("200 transfers of 50 KB: %.0f sites/s (curl %.0f sites/s)\n", kSites * 1000.0 / full,
                kSites * 1000.0 / curlFull);
    std::printf("200 transfers answered 304: %.0f sites/s (curl %.0f sites/s)\n", kSites * 1000.0 / notModified,
                kSites * 1000.0 / curlNotModified);
    std::printf("bare WinInet requests, same server: %.0f sites/s for 200, %.0f sites/s for 304\n",
                kSites * 1000.0 / bareFull, kSites * 1000.0 / bareNotModified);
    // The fetcher's own cost is judged against bare WinInet calls, its floor.
    PrintFigure("fetcher 200 x 50 KB, time against bare WinInet", full, "ms", bareFull, BenchGoal::AtMost, 1.5);
    PrintFigure("fetcher 200 x 304, time against bare WinInet", notModified, "ms", bareNotModified, BenchGoal::AtMost,
                1.2);
    PrintFigure("fetcher 200 x 50 KB, time against curl", full, "ms", curlFull, BenchGoal::AtMost, 2.0);
    PrintFigure("fetcher 200 x 304, time against curl", notModified, "ms", curlNotModified, BenchGoal::AtMost, 1.5);

    // Memory: the body goes through one 4096-byte block, so a 20 MB feed must
    // not raise the peak much above what the 50 KB feeds reached.
    const double peakSmall = PeakWorkingSetMB();
    WCHAR* none = nullptr;
    double bigMs = BenchNowMs();
    int bigOk = Fetch(server.Url(L"/big.xml"), std::wstring(kOut) + L"\\big.xml", &none);
    bigMs = BenchNowMs() - bigMs;
    if (none)
        LocalFree(none);
    const double peakBig = PeakWorkingSetMB();
    std::printf("20 MB feed: %s in %.0f ms (%.1f MB/s)\n", bigOk ? "fetched" : "FAILED", bigMs,
                20.0 * 1000.0 / bigMs);
    std::printf("peak working set: %.1f MB after the 50 KB runs, %.1f MB after the 20 MB feed\n", peakSmall,
                peakBig);
    PrintFigure("peak working set growth for a 20 MB feed", peakBig - peakSmall, "MB", 2.0, BenchGoal::AtMost, 1.0);

    server.Stop();
    for (int i = 0; i < kSites; ++i)
        DeleteFileW((std::wstring(kOut) + L"\\site" + std::to_wstring(i) + L".xml").c_str());
    DeleteFileW((std::wstring(kOut) + L"\\big.xml").c_str());
    DeleteFileW((std::wstring(kServed) + L"\\feed.xml").c_str());
    DeleteFileW((std::wstring(kServed) + L"\\big.xml").c_str());
    DeleteFileW(L"Z:\\tmp\\rillcaster_bench_curl.cfg");
    RemoveDirectoryW(kOut);
    RemoveDirectoryW(kServed);
    return 0;
}
