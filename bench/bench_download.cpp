// "Download All" of many sites against curl on Linux making the same
// requests, over a simulated internet (8 loopback hosts, each answer 50 ms
// late) and on bare loopback; the bytes on the wire with and without
// compression; a list of sites without addresses; and the dialog process's
// peak memory for small and large feeds.
//
// Run it under Wine with a display, from the repository root:
//     . scripts/wine-env.sh; wine_env_start; wine build/bench_download.exe [sites]
//
// Arrangement: this program is the coordinator. The feeds come from a native
// Linux server (bench/bench_download_server.py, keep-alive, many connections,
// one write per response), which both clients share: a server inside the Wine
// process would slow curl down more than the program. For each measured run
// the coordinator starts itself again as a child ("--run <result file>") that
// does nothing but one "Download All" with the real dialog; the child times
// DoModal and reads its own peak working set. The limits come from the Linux
// shell script bench/bench_download_curl.sh (Wine starts Unix programs given
// by their Unix path), which times curl against the same server and writes
// its figures into a folder under /tmp (drive Z: here); the coordinator waits
// for the script's "done" file. Each time is the median of three runs. The
// 20 MB feeds of the memory figures come from the in-process test server.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/NativeBenchServer.h"
#include "net/HttpFetcher.h"
#include "ui/DownloadDlg.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "res/resource.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

namespace {

const char kEtag[] = "bench-v1";   // every site's ETag, quotes added on the wire
const int kRepeats = 5;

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

// Notes when the worker's end arrived (the sites that ended Done are counted
// after the dialog, from its list). The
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
            QueryPerformanceCounter(&m_ended);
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
    FILETIME createdAt, exitedAt, kernelAt, userAt;
    GetProcessTimes(GetCurrentProcess(), &createdAt, &exitedAt, &kernelAt, &userAt);
    const ULONGLONG cpuBefore = ((static_cast<ULONGLONG>(kernelAt.dwHighDateTime) << 32) | kernelAt.dwLowDateTime) +
                                ((static_cast<ULONGLONG>(userAt.dwHighDateTime) << 32) | userAt.dwLowDateTime);

    auto dlg = std::make_unique<CCountingDownloadDlg>();
    WCHAR path[MAX_PATH + 1] = {};
    CLocalStore::BuildPath(path, L"myChannels.opml", MAX_PATH);
    QueryPerformanceCounter(&t0);
    INT_PTR result = dlg->DoModal(g_hInstance, nullptr);
    // The sites as the run left them, results applied (after the timing).
    if (dlg->m_pChannelList) {
        std::vector<CChannel*> channels;
        dlg->m_pChannelList->GetChannels(channels);
        dlg->m_rows = static_cast<int>(channels.size());
        for (CChannel* channel : channels)
            dlg->m_done += channel->m_downloadStatus.load() == DownloadStatus::Done ? 1 : 0;
    }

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
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    const double cpuSeconds = double(ticks(kernel) + ticks(user) - cpuBefore) / 1e7;
    double seconds = double(dlg->m_ended.QuadPart - t0.QuadPart + s1.QuadPart - s0.QuadPart) / double(freq.QuadPart);
    char line[256];
    snprintf(line, sizeof(line), "%d %d %d %.6f %llu %llu %llu %.6f\n", int(result), dlg->m_rows, dlg->m_done,
             seconds, static_cast<unsigned long long>(before.PeakWorkingSetSize),
             static_cast<unsigned long long>(after.PeakWorkingSetSize),
             static_cast<unsigned long long>(after.PeakPagefileUsage), cpuSeconds);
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
    double cpuSeconds = 0; // of the whole child process, start-up included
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
    if (sscanf(text.c_str(), "%d %d %d %lf %llu %llu %llu %lf", &result, &run.rows, &run.done, &run.seconds,
               &run.peakBefore, &run.peakAfter, &run.peakCommit, &run.cpuSeconds) == 8)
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

const int kHosts = 8;

// Feed n on host n % hosts + 1, as real lists spread over hosts.
std::string SpreadSubscriptionFile(unsigned short port, int count, bool withEtag, int hosts = kHosts,
                                   const std::string& prefix = "127.0.0.")
{
    std::string xml = "<?xml version=\"1.0\"?><opml><body>";
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        xml += "<outline title=\"Site " + n + "\" filename=\"feed" + n + ".xml\" xmlurl=\"http://" + prefix +
               std::to_string(i % hosts + 1) + ":" + std::to_string(port) + "/feed/" + n + ".xml\"";
        if (withEtag)
            xml += std::string(" etag=\"&quot;") + kEtag + "&quot;\"";
        xml += "/>";
    }
    xml += "</body></opml>\n";
    return xml;
}

struct CurlFigures
{
    bool ok = false;
    double serial200 = 0, serial304 = 0;     // one process, one request after the other
    double parallel200 = 0, parallel304 = 0; // one process, --parallel --parallel-max N
    std::string note;
};

// How a run's sites spread over the simulated internet, and curl's parallel transfers.
struct CNet
{
    int hosts = kHosts;
    std::string prefix = "127.0.0.";
    int parallel = 8;
    bool serial = true; // curl one request after the other too
};

CurlFigures RunCurl(unsigned short port, int count, int repeats = kRepeats, const CNet& net = CNet())
{
    CurlFigures figures;
    const std::string unixDir = BenchFolder() + "/curl-" + std::to_string(port);
    const std::wstring dir = UnixToWine(unixDir);
    CreateDirectoryW(dir.c_str(), nullptr);
    DeleteFileW((dir + L"\\done").c_str());
    const std::string script = SourceDir() + "bench_download_curl.sh";
    if (!StartUnix("/bin/sh " + script + " " + std::to_string(port) + " " + std::to_string(count) + " " +
                   std::to_string(net.hosts) + " " + kEtag + " " + std::to_string(repeats) + " " + unixDir + " " +
                   std::to_string(net.parallel) + " " + net.prefix + " " + (net.serial ? "1" : "0"))) {
        figures.note = "could not start " + script + " (not under Wine?)";
        return figures;
    }
    if (!WaitForFile(dir + L"\\done", 10 * 60 * 1000)) {
        figures.note = "the curl script did not finish";
        return figures;
    }
    std::string text = testfiles::ReadBytes(dir + L"\\results");
    if (sscanf(text.c_str(), "%lf %lf %lf %lf", &figures.serial200, &figures.serial304, &figures.parallel200,
               &figures.parallel304) == 4)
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

// Download All and curl against one native server: 200 then 304.
struct Side
{
    ChildRun full, notModified;
    CurlFigures curl;
};

// The program and curl take turns, kRepeats rounds, so that a change in the
// machine's load falls on both; each figure is the median of its rounds.
bool MeasureSide(CNativeServer& server, int sites, Side* side, const CNet& net = CNet())
{
    std::vector<ChildRun> full, notModified;
    std::vector<CurlFigures> curl;
    for (int round = 0; round < kRepeats; ++round) {
        testfiles::EmptyCacheFolder();
        testfiles::WriteBytes(testfiles::CachePath(kChannelFileName),
                              SpreadSubscriptionFile(server.Port(), sites, false, net.hosts, net.prefix));
        full.push_back(StartChildRun());
        testfiles::WriteBytes(testfiles::CachePath(kChannelFileName),
                              SpreadSubscriptionFile(server.Port(), sites, true, net.hosts, net.prefix));
        notModified.push_back(StartChildRun());
        if (!full.back().ok || !notModified.back().ok)
            return false;
        curl.push_back(RunCurl(server.Port(), sites, 1, net));
        if (!curl.back().ok) {
            side->curl = curl.back();
            break;
        }
    }
    const auto medianRun = [](std::vector<ChildRun> runs) {
        std::sort(runs.begin(), runs.end(), [](const ChildRun& a, const ChildRun& b) { return a.seconds < b.seconds; });
        return runs[runs.size() / 2];
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    side->full = medianRun(full);
    side->notModified = medianRun(notModified);
    if (curl.size() == static_cast<size_t>(kRepeats)) {
        std::vector<double> s200, s304, p200, p304;
        for (const CurlFigures& c : curl) {
            s200.push_back(c.serial200);
            s304.push_back(c.serial304);
            p200.push_back(c.parallel200);
            p304.push_back(c.parallel304);
        }
        side->curl.ok = true;
        side->curl.serial200 = median(s200);
        side->curl.serial304 = median(s304);
        side->curl.parallel200 = median(p200);
        side->curl.parallel304 = median(p304);
    }
    return true;
}

int RunCoordinator(int sites)
{
    BenchInit();
    const int bigSites = 10;
    const size_t smallSize = 50 * 1024;
    const size_t bigSize = 20 * 1024 * 1024;
    const int delayMs = 50;

    printf("Download All: %d sites of 50 KB on %d loopback hosts of a native server, median of %d runs\n", sites,
           kHosts, kRepeats);
    Side late, loopback, wide;
    CNet lateNet;
    lateNet.serial = false; // 10 s a round; the parallel figure is the one to meet
    {
        CNativeServer server;
        if (!server.Start(sites, smallSize, delayMs, kHosts) || !MeasureSide(server, sites, &late, lateNet)) {
            printf("the runs with a %d ms delay failed\n", delayMs);
            return 1;
        }
    }
    // Each site a host of its own, as on the internet: 127.0.1.1 to .200,
    // 100 ms before each answer, curl 32 at a time.
    CNet wideNet;
    wideNet.hosts = sites;
    wideNet.prefix = "127.0.1.";
    wideNet.parallel = 32;
    wideNet.serial = false;
    {
        CNativeServer server;
        if (!server.Start(sites, smallSize, 100, wideNet.hosts, std::string(), wideNet.prefix) ||
            !MeasureSide(server, sites, &wide, wideNet)) {
            printf("the runs on %d hosts failed\n", wideNet.hosts);
            return 1;
        }
    }
    // A first run (no cache file yet) of a long list against one of 200: the
    // CPU each site costs, and the memory of the whole process.
    const int longList = 5000;
    ChildRun first200, first5000;
    {
        CNativeServer server;
        if (!server.Start(longList, smallSize, 0, kHosts)) {
            printf("the server of %d feeds did not start\n", longList);
            return 1;
        }
        std::vector<ChildRun> runs200, runs5000;
        for (int round = 0; round < kRepeats; ++round) {
            for (int count : {sites, longList}) {
                testfiles::EmptyCacheFolder();
                testfiles::WriteBytes(testfiles::CachePath(kChannelFileName),
                                      SpreadSubscriptionFile(server.Port(), count, false));
                ChildRun run = StartChildRun();
                if (!run.ok) {
                    printf("a first run of %d sites failed\n", count);
                    return 1;
                }
                (count == sites ? runs200 : runs5000).push_back(run);
            }
        }
        const auto byCpu = [](std::vector<ChildRun> runs) {
            std::sort(runs.begin(), runs.end(),
                      [](const ChildRun& a, const ChildRun& b) { return a.cpuSeconds < b.cpuSeconds; });
            ChildRun median = runs[runs.size() / 2];
            for (const ChildRun& run : runs)
                median.peakAfter = std::max(median.peakAfter, run.peakAfter);
            return median;
        };
        first200 = byCpu(runs200);
        first5000 = byCpu(runs5000);
    }
    unsigned long long wireGzip = 0, wirePlain = 0;
    {
        CNativeServer server;
        if (!server.Start(sites, smallSize, 0, kHosts) || !MeasureSide(server, sites, &loopback)) {
            printf("the runs on loopback failed\n");
            return 1;
        }
        // The bytes of one whole run of 200s, compressed and not.
        const std::string subscription = SpreadSubscriptionFile(server.Port(), sites, false);
        for (bool gzip : {true, false}) {
            server.Control(gzip ? "/gzip/on" : "/gzip/off");
            testfiles::EmptyCacheFolder();
            testfiles::WriteBytes(testfiles::CachePath(kChannelFileName), subscription);
            const unsigned long long before = server.BytesSent();
            StartChildRun();
            (gzip ? wireGzip : wirePlain) = server.BytesSent() - before;
        }
    }

    // Sites without addresses: what the run costs when it has nothing to fetch.
    const int bare = 10000;
    std::string bareList = "<?xml version=\"1.0\"?><opml><body>";
    for (int i = 0; i < bare; ++i)
        bareList += "<outline title=\"Site " + std::to_string(i) + "\" filename=\"bare" + std::to_string(i) + ".xml\"/>";
    bareList += "</body></opml>\n";
    ChildRun withoutAddresses = MedianChildRun(bareList, true);

    // Memory: 20 MB feeds from the in-process server.
    CHttpTestServer memoryServer;
    if (!memoryServer.Start()) {
        printf("the test server did not start\n");
        return 1;
    }
    AddFeedRoutes(memoryServer, "feed", sites, std::make_shared<const std::string>(MakeFeed(smallSize)));
    AddFeedRoutes(memoryServer, "big", bigSites, std::make_shared<const std::string>(MakeFeed(bigSize)));
    ChildRun small = MedianChildRun(SubscriptionFile(memoryServer.Port(), "feed", sites, false), true);
    ChildRun big = MedianChildRun(SubscriptionFile(memoryServer.Port(), "big", bigSites, false), true);
    memoryServer.Stop();
    if (!small.ok || !big.ok || !withoutAddresses.ok) {
        printf("a dialog run failed (50 KB: %d, 20 MB: %d, no addresses: %d)\n", small.ok, big.ok,
               withoutAddresses.ok);
        return 1;
    }

    struct Row { const char* name; const Side& side; };
    for (const Row& row : {Row{"each answer 50 ms late", late}, Row{"on loopback", loopback},
                           Row{"200 hosts, each answer 100 ms late (curl 32 at a time)", wide}}) {
        printf("%s:\n", row.name);
        printf("  Download All 200: %.3f s (%d of %d rows Done), 304: %.3f s (%d Done)\n", row.side.full.seconds,
               row.side.full.done, row.side.full.rows, row.side.notModified.seconds, row.side.notModified.done);
        if (row.side.curl.ok)
            printf("  curl one after the other 200: %.3f s, 304: %.3f s (0: not measured); --parallel 200: %.3f s, "
                   "304: %.3f s\n",
                   row.side.curl.serial200, row.side.curl.serial304, row.side.curl.parallel200,
                   row.side.curl.parallel304);
        else
            printf("  curl figures unavailable: %s\n", row.side.curl.note.c_str());
    }
    if (late.curl.ok) {
        PrintGoal("Download All 200, 50 ms late, time vs curl --parallel-max 8", late.full.seconds, "s",
                  late.curl.parallel200, "<= 1.1x");
        PrintGoal("Download All 304, 50 ms late, time vs curl --parallel-max 8", late.notModified.seconds, "s",
                  late.curl.parallel304, "<= 1.1x");
    }
    if (loopback.curl.ok) {
        PrintGoal("Download All 200, loopback, time vs curl --parallel-max 8", loopback.full.seconds, "s",
                  loopback.curl.parallel200, "<= 2x");
        PrintGoal("Download All 304, loopback, time vs curl --parallel-max 8", loopback.notModified.seconds, "s",
                  loopback.curl.parallel304, "<= 2x");
        PrintGoal("Download All 200, loopback, time vs curl one after the other", loopback.full.seconds, "s",
                  loopback.curl.serial200, "");
        // What one answer costs the whole run, list load and save included.
        PrintGoal("Download All 200, loopback, time per answer", loopback.full.seconds * 1000 / sites, "ms", 2,
                  "<= 1x");
    }
    if (wide.curl.ok) {
        PrintGoal("Download All 200 on 200 hosts, 100 ms late, time vs curl --parallel-max 32", wide.full.seconds, "s",
                  wide.curl.parallel200, "<= 1.3x");
        PrintGoal("Download All 304 on 200 hosts, 100 ms late, time vs curl --parallel-max 32",
                  wide.notModified.seconds, "s", wide.curl.parallel304, "<= 1.3x");
    }
    PrintGoal("First run, CPU per site, 5,000 sites vs 200", first5000.cpuSeconds * 1000 / longList, "ms",
              first200.cpuSeconds * 1000 / sites, "<= 1.2x");
    PrintGoal("First run of 5,000 sites, peak working set", first5000.peakAfter / 1048576.0, "MB", 120, "<= 1x");
    printf("bytes on the wire for %d feeds of 50 KB, headers included: %llu compressed, %llu not\n", sites, wireGzip,
           wirePlain);
    PrintGoal("Bytes on the wire, Download All 200 compressed vs not", static_cast<double>(wireGzip), "bytes",
              static_cast<double>(wirePlain), "");
    // No limit to compare with: it only has to be cheap (it was 4.4 ms a site).
    printf("FIGURE|Download All, 10,000 sites without addresses, per site|%.4f|ms|||\n",
           withoutAddresses.seconds * 1000 / bare);

    const double kb50Before = small.peakBefore / 1024.0, kb50After = small.peakAfter / 1024.0;
    const double kbBigBefore = big.peakBefore / 1024.0, kbBigAfter = big.peakAfter / 1024.0;
    printf("peak working set of the dialog process, before -> after the run: %d x 50 KB %.0f -> %.0f KB, "
           "%d x 20 MB %.0f -> %.0f KB (%.1f MB/s)\n",
           sites, kb50Before, kb50After, bigSites, kbBigBefore, kbBigAfter, bigSites * 20.0 / big.seconds);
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
