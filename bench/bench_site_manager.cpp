// The Site Manager over long subscription lists: from DoModal to the dialog
// shown with every row in its list (the first timer tick after the dialog has
// painted, so within a tick of 10 ms), and from Cancel to DoModal's return.
// Goal: 10,000 sites open in under 1 s; 100,000 are reported.
#include <cstdio>
#include "window_bench_support.h"
#include "bench/bench_support.h"
#include "res/resource.h"
#include "model/ChannelList.h"
#include "ui/SiteManagerDlg.h"

namespace {

struct COpenRun
{
    int rows = 0;
    double start = 0, opened = 0, cancelled = 0;
    bool done = false;
};

COpenRun* g_pRun = nullptr;

HWND FindSiteManager()
{
    HWND hDlg = FindWindowW(L"#32770", L"Site Manager");
    return hDlg && GetWindowThreadProcessId(hDlg, nullptr) == GetCurrentThreadId() ? hDlg : nullptr;
}

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_pRun || g_pRun->done)
        return;
    HWND hDlg = FindSiteManager();
    if (!hDlg || !IsWindowVisible(hDlg))
        return;
    HWND hList = GetDlgItem(hDlg, IDC_SITEMGR_LIST);
    if (ListView_GetItemCount(hList) != g_pRun->rows)
        return;
    g_pRun->opened = BenchNowMs();
    g_pRun->done = true;
    g_pRun->cancelled = BenchNowMs();
    PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
}

// One open and close; false when the dialog did not show every row.
bool Measure(int rows, double* openMs, double* closeMs)
{
    COpenRun run;
    run.rows = rows;
    g_pRun = &run;
    UINT_PTR timer = SetTimer(nullptr, 0, 10, OnTick);
    run.start = BenchNowMs();
    CSiteManagerDlg dialog;
    dialog.DoModal(g_hInstance, nullptr);
    double ended = BenchNowMs();
    KillTimer(nullptr, timer);
    g_pRun = nullptr;
    if (!run.done)
        return false;
    *openMs = run.opened - run.start;
    *closeMs = ended - run.cancelled;
    return true;
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    const std::wstring path = testfiles::CachePath(L"myChannels.opml");

    struct Size
    {
        int sites;
        int runs;
        double limitMs;   // 0: reported only
    };
    const Size sizes[] = {{1000, 5, 0}, {10000, 3, 1000}, {100000, 1, 0}};
    for (const Size& size : sizes) {
        if (!winbench::WriteUtf8(path, winbench::Subscriptions(size.sites, L"Site "))) {
            std::printf("cannot write %ls\n", path.c_str());
            return 1;
        }
        std::vector<double> opens, closes;
        for (int i = 0; i < size.runs; ++i) {
            double openMs = 0, closeMs = 0;
            if (!Measure(size.sites, &openMs, &closeMs)) {
                std::printf("the Site Manager did not show %d rows\n", size.sites);
                return 1;
            }
            opens.push_back(openMs);
            closes.push_back(closeMs);
        }
        char name[96];
        std::snprintf(name, sizeof(name), "Site Manager open, %d sites", size.sites);
        if (size.limitMs > 0)
            PrintFigure(name, BenchMedian(opens), "ms", size.limitMs, BenchGoal::AtMost);
        else
            bench::Value(name, BenchMedian(opens), "ms");
        std::snprintf(name, sizeof(name), "Site Manager Cancel, %d sites", size.sites);
        bench::Value(name, BenchMedian(closes), "ms");
        std::printf("per row: open %.3f ms, Cancel %.3f ms\n", BenchMedian(opens) / size.sites,
                    BenchMedian(closes) / size.sites);
        // The share of the opening that is the subscription file's load.
        CChannelList list;
        double loadMs = BenchMedianMs(size.runs, [&] { list.Load(path.c_str()); });
        std::snprintf(name, sizeof(name), "of which the list's Load, %d sites", size.sites);
        bench::Value(name, loadMs, "ms");
    }
    std::printf("peak working set %.1f MB\n", BenchPeakWorkingSetKB() / 1024.0);
    return 0;
}
