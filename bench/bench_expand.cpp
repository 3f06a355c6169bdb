// Expanding a site of 20,000 cached headlines into the tree. Prints the time of
// LoadItems alone, of ExpandChannel (load and insertion), and of the user's
// expansion through the tree until it has painted. Goal: ExpandChannel < 1 s.
#include <cstdio>
#include "window_bench_support.h"
#include "model/Channel.h"

namespace {

const int kItems = 20000;
const int kRuns = 5;
const wchar_t kClass[] = L"RillcasterBenchExpand";

std::wstring BigFeed()
{
    std::wstring rss = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                       L"<title>Big</title><link>http://127.0.0.1/</link><description>Big feed</description>";
    for (int i = 0; i < kItems; ++i) {
        std::wstring n = std::to_wstring(i);
        rss += L"<item><title>Headline number " + n + L" about something that happened</title><link>"
               L"http://127.0.0.1/articles/" + n + L".html</link><description>The story of item " + n +
               L", told in a sentence or two so that the item is about as long as a real one is "
               L"in a busy feed.</description></item>";
    }
    rss += L"</channel></rss>";
    return rss;
}

HTREEITEM FirstSite(HWND tree, HTREEITEM root)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
}

CChannel* SiteChannel(HWND tree, HTREEITEM site)
{
    TVITEMW item = {};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = site;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return reinterpret_cast<CChannel*>(item.lParam);
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    std::wstring feed = BigFeed();
    if (!winbench::WriteUtf8(testfiles::CachePath(L"Big.xml"), feed) ||
        !winbench::WriteUtf8(testfiles::CachePath(L"myChannels.opml"),
                          L"<?xml version=\"1.0\"?><opml><body><outline title=\"Big\" filename=\"Big.xml\" "
                          L"xmlurl=\"http://127.0.0.1/rss.xml\"/></body></opml>")) {
        std::printf("cannot write the fixture files\n");
        return 1;
    }
    std::printf("feed: %d items, %.1f MB of text\n", kItems, feed.size() / 1e6);

    std::vector<double> loadTimes, expandTimes, userTimes, mainMessageTimes, treeMessageTimes;
    for (int run = 0; run < kRuns; ++run) {
        CChannel alone;
        alone.SetFileName(L"Big.xml");
        double t0 = BenchNowMs();
        BOOL loaded = alone.LoadItems();
        loadTimes.push_back(BenchNowMs() - t0);
        if (!loaded) {
            std::printf("LoadItems failed\n");
            return 1;
        }
    }

    winbench::RegisterMainClass(kClass);
    for (int run = 0; run < kRuns; ++run) {
        CMainWindow window;
        HWND hwnd = CreateWindowExW(0, kClass, L"Rillcaster", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                    nullptr, g_hInstance, &window);
        if (!hwnd || !winbench::PumpUntil([&] { return window.m_hRootItem != nullptr; })) {
            std::printf("the main window did not start\n");
            return 1;
        }
        HWND tree = window.m_hwndTree;
        HTREEITEM site = FirstSite(tree, window.m_hRootItem);
        winbench::Pump();

        // ExpandChannel itself, as OnItemExpanding calls it.
        double t0 = BenchNowMs();
        window.ExpandChannel(site, SiteChannel(tree, site));
        expandTimes.push_back(BenchNowMs() - t0);

        // The user's expansion of a freshly loaded site, until the tree has painted.
        SendMessageW(hwnd, UM_RELOADCHANNELS, 0, 0);
        winbench::Pump();
        site = FirstSite(tree, window.m_hRootItem);
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(site));
        winbench::Pump();
        // The tree asks the main window for every headline's text while it
        // expands; what one message to each window costs explains the rest.
        const int kMessages = 2000;
        t0 = BenchNowMs();
        for (int i = 0; i < kMessages; ++i)
            SendMessageW(hwnd, WM_NULL, 0, 0);
        mainMessageTimes.push_back((BenchNowMs() - t0) / kMessages);
        t0 = BenchNowMs();
        for (int i = 0; i < kMessages; ++i)
            SendMessageW(tree, WM_NULL, 0, 0);
        treeMessageTimes.push_back((BenchNowMs() - t0) / kMessages);

        t0 = BenchNowMs();
        SendMessageW(tree, WM_KEYDOWN, VK_RIGHT, 0);
        UpdateWindow(tree);
        userTimes.push_back(BenchNowMs() - t0);

        DestroyWindow(hwnd);
        winbench::Pump();
    }

    double load = BenchMedian(loadTimes), expand = BenchMedian(expandTimes), user = BenchMedian(userTimes);
    std::printf("LoadItems alone:              %7.1f ms (median of %d)\n", load, kRuns);
    std::printf("ExpandChannel:                %7.1f ms  (tree insertion %.1f ms)  goal < 1000 ms\n", expand,
                expand - load);
    std::printf("user expansion and paint:     %7.1f ms  (key press on the site until the tree has painted)\n",
                user);
    std::printf("one message to the main window %.1f us, to the tree %.2f us\n",
                BenchMedian(mainMessageTimes) * 1e3, BenchMedian(treeMessageTimes) * 1e3);
    return 0;
}
