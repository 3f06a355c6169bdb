// Start-up time: from process start to the welcome page shown, that is the
// viewer's first paint after the first reload has written the page. Each run is
// a fresh process (this program started again with "child"), which creates the
// main window in-process as the program does and reports when the viewer has
// painted. Measured with the default subscription file, with 1,000 sites,
// with 1,000 sites each with a cached feed and a read-state file (the tree then
// shows the counts of the sites in view, taken from their read-state files),
// and with 10,000 and 100,000 sites. Goals: < 1 s for the default file and the
// 1,000-site runs, these at most 1.5 times the first; < 1.5 s with 10,000 sites.
#include <cstdio>
#include <cwchar>
#include "window_bench_support.h"
#include <shellapi.h>
#include "model/Channel.h"
#include "model/ReadState.h"
#include "platform/HtmlView.h"
#include "ui/DialogHelpers.h"

namespace {

const int kRuns = 5;
const wchar_t kClass[] = L"RillcasterBenchStartup";

// Child side -----------------------------------------------------------------

bool g_pageWritten = false;
bool g_painted = false;
LONGLONG g_pageTime = 0, g_paintTime = 0, g_treePaintTime = 0;

LONGLONG PreciseNow()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<LONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The spies subclass the classic way: Wine keeps SetWindowSubclass's data in a
// window property that costs a trip to its server with every message, which
// would make the tree's filling, not the program, what is measured.
WNDPROC g_viewerProc = nullptr;
WNDPROC g_treeProc = nullptr;

LRESULT CALLBACK ViewerSpy(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == DTM_ENDOFSOURCE && !g_pageWritten) {
        g_pageWritten = true;
        g_pageTime = PreciseNow();
    }
    LRESULT result = CallWindowProcW(g_viewerProc, hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_PAINT && g_pageWritten && !g_painted) {
        g_painted = true;
        g_paintTime = PreciseNow();
    }
    return result;
}

// The tree's first paint after the first reload: the sites in view with their counts.
LRESULT CALLBACK TreeSpy(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CallWindowProcW(g_treeProc, hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_PAINT && g_pageWritten && !g_treePaintTime)
        g_treePaintTime = PreciseNow();
    return result;
}

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        WCHAR name[64] = L"";
        GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64);
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        if (wcscmp(name, DISPLAYCLASS) == 0)
            g_viewerProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ViewerSpy)));
        else if (wcscmp(name, WC_TREEVIEWW) == 0)
            g_treeProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TreeSpy)));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int RunChild(const wchar_t* resultPath)
{
    static CMainWindow window;   // a static, as the program's
    LONGLONG entered = PreciseNow();
    BenchInit();
    gui::RegisterMainWindowClassAs(kClass);
    HHOOK hook = SetWindowsHookExW(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
    HWND hwnd = CreateWindowExW(0, kClass, L"Rillcaster", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                g_hInstance, &window);
    UnhookWindowsHookEx(hook);
    if (!hwnd)
        return 2;
    LONGLONG created = PreciseNow();
    UpdateWindow(hwnd);
    if (!gui::WaitUntil([] { return g_painted && g_treePaintTime; }, 60000))
        return 3;
    FILE* out = _wfopen(resultPath, L"w");
    if (!out)
        return 4;
    std::fprintf(out, "%lld %lld %lld %lld %lld\n", entered, created, g_pageTime, g_paintTime, g_treePaintTime);
    std::fclose(out);
    DestroyWindow(hwnd);
    return 0;
}

// Parent side ----------------------------------------------------------------

// Seconds from just before the child's creation to its main(), to its window
// created, to the welcome page written (the first reload done) and painted.
struct StartTimes
{
    double entered, created, written, painted, treePainted;
};

// Runs one child; painted is negative when it failed.
StartTimes TimeOneStart(const std::wstring& exe)
{
    StartTimes failed = {-1, -1, -1, -1, -1};
    std::wstring resultPath = testfiles::CachePath(L"startup-result.txt");
    DeleteFileW(resultPath.c_str());
    std::wstring commandLine = L"\"" + exe + L"\" child \"" + resultPath + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    LONGLONG start = PreciseNow();
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return failed;
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    FILE* in = code == 0 ? _wfopen(resultPath.c_str(), L"r") : nullptr;
    if (!in)
        return failed;
    long long t[5] = {};
    int read = std::fscanf(in, "%lld %lld %lld %lld %lld", &t[0], &t[1], &t[2], &t[3], &t[4]);
    std::fclose(in);
    DeleteFileW(resultPath.c_str());
    if (read != 5)
        return failed;
    auto since = [&](long long at) { return static_cast<double>(at - start) / 1e7; };
    return {since(t[0]), since(t[1]), since(t[2]), since(t[3]), since(t[4])};
}

// A small feed and its read-state file, one of three headlines read, counted
// for the feed as it is on disk.
bool WriteFeedWithReadState(const std::wstring& stem)
{
    std::wstring feedName = stem + L".xml";
    std::wstring rss = L"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + stem +
                       L"</title><link>http://127.0.0.1/</link><description>d</description>";
    std::vector<std::wstring> links;
    for (int i = 0; i < 3; ++i) {
        links.push_back(L"http://127.0.0.1/" + stem + L"/" + std::to_wstring(i));
        rss += L"<item><title>Story " + std::to_wstring(i) + L"</title><link>" + links.back() +
               L"</link><description>Text</description></item>";
    }
    rss += L"</channel></rss>";
    std::wstring feedPath = testfiles::CachePath(feedName.c_str()), readPath;
    CFeedStamp stamp;
    if (!winbench::WriteUtf8(feedPath, rss) || !CFeedStamp::Of(feedPath.c_str(), &stamp) ||
        !CReadState::PathFor(feedName.c_str(), &readPath))
        return false;
    CReadState state;
    state.MarkRead(links[0].c_str());
    state.Reconcile({links[0].c_str(), links[1].c_str(), links[2].c_str()}, stamp);
    return state.Save(readPath.c_str()) != FALSE;
}

double Scenario(const wchar_t* name, const std::wstring& exe, const std::wstring* subscriptions, int readStates = 0,
                int runs = kRuns)
{
    std::vector<double> times, entered, created, written, treePainted;
    for (int run = 0; run < runs + 1; ++run) {
        testfiles::EmptyCacheFolder();
        std::wstring path = testfiles::CachePath(L"myChannels.opml");
        if (subscriptions)
            winbench::WriteUtf8(path, *subscriptions);
        else
            WriteDefaultChannelFile(path.c_str());
        for (int i = 0; i < readStates; ++i) {
            if (!WriteFeedWithReadState(L"Site " + std::to_wstring(i))) {
                std::printf("%ls: cannot write the fixture files\n", name);
                return -1;
            }
        }
        StartTimes start = TimeOneStart(exe);
        if (start.painted < 0) {
            std::printf("%ls: the child failed\n", name);
            return -1;
        }
        if (run > 0) {  // the first start warms the file cache
            times.push_back(start.painted);
            entered.push_back(start.entered);
            created.push_back(start.created);
            written.push_back(start.written);
            treePainted.push_back(start.treePainted);
        }
    }
    double median = BenchMedian(times);
    std::printf("%-22ls %7.1f ms  (median of %d; min %.1f, max %.1f)\n", name, median * 1e3, runs,
                *std::min_element(times.begin(), times.end()) * 1e3,
                *std::max_element(times.begin(), times.end()) * 1e3);
    std::printf("%22s main() at %.1f, window created %.1f, page written %.1f, tree painted %.1f ms\n", "",
                BenchMedian(entered) * 1e3, BenchMedian(created) * 1e3, BenchMedian(written) * 1e3,
                BenchMedian(treePainted) * 1e3);
    return median;
}

} // namespace

int main()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc >= 3 && wcscmp(argv[1], L"child") == 0)
        return RunChild(argv[2]);

    BenchInit();
    WCHAR exe[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::printf("process start to the welcome page painted (in-process main window, fresh process each run)\n");
    double first = Scenario(L"default file", exe, nullptr);
    std::wstring many = winbench::Subscriptions(1000, L"Site ");
    double second = Scenario(L"1,000 sites", exe, &many);
    double third = Scenario(L"1,000 with read state", exe, &many, 1000);
    if (first > 0 && second > 0)
        std::printf("ratio 1,000 sites / default: %.2f  (goals: each < 1000 ms, ratio <= 1.5)\n", second / first);
    if (first > 0 && third > 0)
        std::printf("ratio 1,000 with read state / default: %.2f  (goals: each < 1000 ms, ratio <= 1.5)\n",
                    third / first);
    std::wstring tenThousand = winbench::Subscriptions(10000, L"Site ");
    double fourth = Scenario(L"10,000 sites", exe, &tenThousand);
    if (fourth > 0)
        std::printf("10,000 sites: %.1f ms  (goal < 1500 ms)\n", fourth * 1e3);
    // The same sites in 100 folders of 100.
    std::wstring inFolders = L"<?xml version=\"1.0\"?><opml><body>";
    {
        const std::wstring flat = tenThousand;
        const std::wstring open = L"<outline ";
        size_t at = flat.find(open);
        for (int folder = 0; folder < 100 && at != std::wstring::npos; ++folder) {
            inFolders += L"<outline text=\"Folder " + std::to_wstring(folder) + L"\">";
            for (int site = 0; site < 100 && at != std::wstring::npos; ++site) {
                const size_t end = flat.find(L"/>", at) + 2;
                inFolders += flat.substr(at, end - at);
                at = flat.find(open, end);
            }
            inFolders += L"</outline>";
        }
        inFolders += L"</body></opml>";
    }
    double fifth = Scenario(L"10,000 sites in 100 folders", exe, &inFolders);
    if (fourth > 0 && fifth > 0)
        PrintFigure("Start-up, 10,000 sites in 100 folders vs flat", fifth * 1e3, "ms", fourth * 1e3, BenchGoal::AtMost,
                    1.2);
    // Few runs: each one loads and fills 100,000 sites.
    std::wstring hundredThousand = winbench::Subscriptions(100000, L"Site ");
    Scenario(L"100,000 sites", exe, &hundredThousand, 0, 2);
    testfiles::EmptyCacheFolder();
    return 0;
}
