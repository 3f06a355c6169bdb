// "Download All" of many sites from a local server, against curl on Linux
// making the same requests, and the dialog process's peak memory for small and
// large feeds.
//
// Run it under Wine with a display, from the repository root:
//     . scripts/wine-env.sh; wine_env_start; wine build/bench_download.exe [sites]
//
// Arrangement: this program is the coordinator. It runs the HTTP test server
// in-process, then for each measured run starts itself again as a child
// ("--run <result file>") that does nothing but one "Download All" with the
// real dialog; the child times DoModal and reads its own peak working set, so
// the server's memory never counts. For the limit it starts the Linux shell
// script bench/bench_download_curl.sh (Wine starts Unix programs given by
// their Unix path), which times curl fetching the same URLs from the same
// server and writes its figures into a folder under /tmp (drive Z: here); the
// coordinator waits for the script's "done" file. Each time is the median of
// three runs.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "ui/DownloadDlg.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "res/resource.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

namespace {

const char kEtag[] = "bench-v1";   // every site's ETag, quotes added on the wire
const int kRepeats = 3;

std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// A feed of about the given size: an RSS document of many items.
std::string MakeFeed(size_t bytes)
{
    std::string feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bench</title>";
    int n = 0;
    while (feed.size() + 40 < bytes) {
        feed += "<item><title>Headline " + std::to_string(n++) +
                "</title><description>Some words about it, repeated to fill the feed.</description></item>";
    }
    feed += "</channel></rss>";
    return feed;
}

std::string SubscriptionFile(unsigned short port, const char* prefix, int count, bool withEtag)
{
    std::string xml = "<?xml version=\"1.0\"?><opml><body>";
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        xml += "<outline title=\"Site " + n + "\" filename=\"" + prefix + n + ".xml\" xmlurl=\"http://127.0.0.1:" +
               std::to_string(port) + "/" + prefix + "/" + n + ".xml\"";
        if (withEtag)
            xml += std::string(" etag=\"&quot;") + kEtag + "&quot;\"";
        xml += "/>";
    }
    xml += "</body></opml>\n";
    return xml;
}

// --- The child: one run of the real dialog ------------------------------------

// Counts the rows that ended Done and notes when the worker's end arrived. The
// dialog's disappearance is not timed: under Xvfb with no window manager,
// Wine's X11 driver waits about 2 s in EndDialog for the hidden window to be
// withdrawn. The save of the list that follows the worker's end is timed
// separately and added.
class CCountingDownloadDlg : public CDownloadDlg
{
public:
    int m_done = 0;
    int m_rows = 0;
    LARGE_INTEGER m_ended = {};
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override
    {
        if (uMsg == UM_DOWNLOADDONE) {
            // Timed before the rows are read: reading them back is the bench's own work.
            QueryPerformanceCounter(&m_ended);
            HWND hwndList = GetDlgItem(hWnd, IDC_DOWNLOAD_SITELIST);
            m_rows = static_cast<int>(SendMessageW(hwndList, LVM_GETITEMCOUNT, 0, 0));
            for (int row = 0; row < m_rows; ++row) {
                wchar_t text[16] = {};
                LVITEMW item = {};
                item.iSubItem = 1;
                item.pszText = text;
                item.cchTextMax = 16;
                SendMessageW(hwndList, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
                if (wcscmp(text, L"Done") == 0)
                    ++m_done;
            }
        }
        return CDownloadDlg::HandleMessage(hWnd, uMsg, wParam, lParam, pbHandled);
    }
};

int RunChild(const wchar_t* resultPath)
{
    BenchInit();

    PROCESS_MEMORY_COUNTERS before = {};
    before.cb = sizeof(before);
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
    LARGE_INTEGER freq, t0;
    QueryPerformanceFrequency(&freq);

    auto dlg = std::make_unique<CCountingDownloadDlg>();
    WCHAR path[MAX_PATH + 1] = {};
    CLocalStore::BuildPath(path, L"myChannels.opml", MAX_PATH);
    QueryPerformanceCounter(&t0);
    INT_PTR result = dlg->DoModal(g_hInstance, nullptr);

    // The save the dialog made of its list, once more on the list it saved.
    LARGE_INTEGER s0, s1;
    CChannelList saved;
    saved.Load(path);
    QueryPerformanceCounter(&s0);
    saved.Save(path);
    QueryPerformanceCounter(&s1);

    PROCESS_MEMORY_COUNTERS after = {};
    after.cb = sizeof(after);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
    double seconds = double(dlg->m_ended.QuadPart - t0.QuadPart + s1.QuadPart - s0.QuadPart) / double(freq.QuadPart);
    char line[256];
    snprintf(line, sizeof(line), "%d %d %d %.6f %llu %llu %llu\n", int(result), dlg->m_rows, dlg->m_done, seconds,
             static_cast<unsigned long long>(before.PeakWorkingSetSize),
             static_cast<unsigned long long>(after.PeakWorkingSetSize),
             static_cast<unsigned long long>(after.PeakPagefileUsage));
    testfiles::WriteBytes(resultPath, line);
    CoUninitialize();
    return 0;
}

// --- The coordinator ----------------------------------------------------------

struct ChildRun
{
    bool ok = false;
    int rows = 0;
    int done = 0;
    double seconds = 0;
    unsigned long long peakBefore = 0;
    unsigned long long peakAfter = 0;
    unsigned long long peakCommit = 0;
};

ChildRun StartChildRun()
{
    ChildRun run;
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    wchar_t tempDir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tempDir);
    std::wstring resultPath = std::wstring(tempDir) + L"bench_download_child.txt";
    DeleteFileW(resultPath.c_str());
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --run \"" + resultPath + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return run;
    WaitForSingleObject(pi.hProcess, 10 * 60 * 1000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string text = testfiles::ReadBytes(resultPath);
    int result = 0;
    if (sscanf(text.c_str(), "%d %d %d %lf %llu %llu %llu", &result, &run.rows, &run.done, &run.seconds,
               &run.peakBefore, &run.peakAfter, &run.peakCommit) == 7)
        run.ok = result == IDOK;
    return run;
}

// The median of several runs of the dialog over the same subscription file;
// the memory figures are the highest seen.
ChildRun MedianChildRun(const std::string& subscription, bool freshCache)
{
    std::vector<ChildRun> runs;
    for (int i = 0; i < kRepeats; ++i) {
        if (freshCache)
            testfiles::EmptyCacheFolder();
        testfiles::WriteBytes(testfiles::CachePath(kChannelFileName), subscription);
        ChildRun run = StartChildRun();
        if (!run.ok)
            return run;
        runs.push_back(run);
    }
    std::sort(runs.begin(), runs.end(), [](const ChildRun& a, const ChildRun& b) { return a.seconds < b.seconds; });
    ChildRun median = runs[runs.size() / 2];
    for (const ChildRun& run : runs) {
        median.peakBefore = std::max(median.peakBefore, run.peakBefore);
        median.peakAfter = std::max(median.peakAfter, run.peakAfter);
    }
    return median;
}

struct CurlFigures
{
    bool ok = false;
    double fresh200 = 0, fresh304 = 0;     // one curl process, a new connection per request
    double process200 = 0, process304 = 0; // one curl process per request
    std::string note;
};

std::string ScriptPath()
{
    std::string source = __FILE__;
    size_t slash = source.find_last_of("/\\");
    return source.substr(0, slash + 1) + "bench_download_curl.sh";
}

CurlFigures RunCurl(unsigned short port, int count)
{
    CurlFigures figures;
    std::string unixDir = "/tmp/rillbench-" + std::to_string(GetCurrentProcessId());
    std::wstring dir = L"Z:" + Widen(unixDir);
    for (auto& c : dir)
        if (c == L'/')
            c = L'\\';
    CreateDirectoryW(dir.c_str(), nullptr);
    DeleteFileW((dir + L"\\done").c_str());
    std::wstring command = Widen("/bin/sh " + ScriptPath() + " " + std::to_string(port) + " " + std::to_string(count) +
                                 " " + kEtag + " " + std::to_string(kRepeats) + " " + unixDir);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        figures.note = "could not start " + ScriptPath() + " (not under Wine?)";
        return figures;
    }
    // A Unix process started by Wine has no waitable handle: wait for its "done" file.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const DWORD start = GetTickCount();
    while (GetFileAttributesW((dir + L"\\done").c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > 10 * 60 * 1000) {
            figures.note = "the curl script did not finish";
            return figures;
        }
        Sleep(50);
    }
    std::string text = testfiles::ReadBytes(dir + L"\\results");
    if (sscanf(text.c_str(), "%lf %lf %lf %lf", &figures.fresh200, &figures.fresh304, &figures.process200,
               &figures.process304) == 4)
        figures.ok = true;
    else
        figures.note = "unreadable curl results: " + text;
    return figures;
}

void AddFeedRoutes(CHttpTestServer& server, const char* prefix, int count, std::shared_ptr<const std::string> body)
{
    const std::string etag = std::string("\"") + kEtag + "\"";
    for (int i = 0; i < count; ++i) {
        server.SetHandler("/" + std::string(prefix) + "/" + std::to_string(i) + ".xml",
                          [body, etag](const HttpTestRequest& r) {
                              if (r.Header("If-None-Match") == etag)
                                  return HttpTestResponse::NotModified(etag);
                              return HttpTestResponse::Ok(*body, etag);
                          });
    }
}

// One row of the benchmark table: the ratio value / limit and its goal in words.
void PrintGoal(const char* name, double value, const char* unit, double limit, const char* goal)
{
    printf("FIGURE|%s|%.6g|%s|%.6g|%.3f|%s\n", name, value, unit, limit, limit != 0 ? value / limit : 0.0, goal);
    fflush(stdout);
}

int RunCoordinator(int sites)
{
    BenchInit();
    const int bigSites = 10;
    const size_t smallSize = 50 * 1024;
    const size_t bigSize = 20 * 1024 * 1024;

    CHttpTestServer server;
    if (!server.Start()) {
        printf("the test server did not start\n");
        return 1;
    }
    AddFeedRoutes(server, "feed", sites, std::make_shared<const std::string>(MakeFeed(smallSize)));
    AddFeedRoutes(server, "big", bigSites, std::make_shared<const std::string>(MakeFeed(bigSize)));
    const unsigned short port = server.Port();

    printf("Download All: %d sites from a local server (127.0.0.1:%u), median of %d runs\n", sites, port, kRepeats);
    ChildRun full = MedianChildRun(SubscriptionFile(port, "feed", sites, false), true);
    ChildRun notModified = MedianChildRun(SubscriptionFile(port, "feed", sites, true), false);
    ChildRun big = MedianChildRun(SubscriptionFile(port, "big", bigSites, false), true);
    if (!full.ok || !notModified.ok || !big.ok) {
        printf("a dialog run failed (200: %d, 304: %d, 20 MB: %d)\n", full.ok, notModified.ok, big.ok);
        return 1;
    }
    CurlFigures curl = RunCurl(port, sites);
    server.Stop();

    const double kb50Before = full.peakBefore / 1024.0, kb50After = full.peakAfter / 1024.0;
    const double kbBigBefore = big.peakBefore / 1024.0, kbBigAfter = big.peakAfter / 1024.0;
    printf("dialog, 200 with 50 KB feeds: %.3f s, %.1f sites/s, %d of %d rows Done\n", full.seconds,
           sites / full.seconds, full.done, full.rows);
    printf("dialog, 304:                  %.3f s, %.1f sites/s, %d of %d rows Done\n", notModified.seconds,
           sites / notModified.seconds, notModified.done, notModified.rows);
    if (curl.ok) {
        printf("curl, 200 with 50 KB feeds:   %.3f s, %.1f sites/s\n", curl.fresh200, sites / curl.fresh200);
        printf("curl, 304:                    %.3f s, %.1f sites/s\n", curl.fresh304, sites / curl.fresh304);
        printf("curl is one process making the %d requests one after the other, each on a new connection\n"
               "(as the dialog makes them), bodies written to files. One curl process per request instead:\n"
               "200 %.3f s (%.1f sites/s), 304 %.3f s (%.1f sites/s).\n",
               sites, curl.process200, sites / curl.process200, curl.process304, sites / curl.process304);
        PrintGoal("Download All 200 (50 KB), time vs curl", full.seconds, "s", curl.fresh200, "<= 2x");
        PrintGoal("Download All 304, time vs curl", notModified.seconds, "s", curl.fresh304, "<= 1.5x");
    } else {
        printf("curl figures unavailable: %s\n", curl.note.c_str());
    }
    printf("peak working set of the dialog process, before -> after the run: %d x 50 KB %.0f -> %.0f KB, "
           "%d x 20 MB %.0f -> %.0f KB (%.1f MB/s)\n",
           sites, kb50Before, kb50After, bigSites, kbBigBefore, kbBigAfter, bigSites * 20.0 / big.seconds);
    PrintGoal("Download All 200 (50 KB), sites/s", sites / full.seconds, "sites/s",
              curl.ok ? sites / curl.fresh200 : 0, "");
    PrintGoal("Download All 304, sites/s", sites / notModified.seconds, "sites/s",
              curl.ok ? sites / curl.fresh304 : 0, "");
    PrintGoal("Peak working set, 20 MB feeds vs 50 KB feeds", kbBigAfter, "KB", kb50After, "<= 1.1x");
    PrintGoal("Peak working set growth during the run, 20 MB feeds", kbBigAfter - kbBigBefore, "KB",
              kb50After - kb50Before, "");
    return 0;
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return 1;
    int status;
    if (argc >= 3 && wcscmp(argv[1], L"--run") == 0)
        status = RunChild(argv[2]);
    else
        status = RunCoordinator(argc >= 2 ? std::max(1, _wtoi(argv[1])) : 200);
    LocalFree(argv);
    return status;
}
