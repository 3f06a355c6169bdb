// Expanding a site of 20,000 cached headlines into the tree. Prints the time of
// LoadItems alone, of ExpandChannel (load and insertion), and of the user's
// expansion through the tree until it has painted. Goal: ExpandChannel < 1 s.
// Then opening a new headline of a site of 3,000: its page, the headline and
// the count marked read and saved, the tree repainted. Goal: < 20 ms. Then
// Next Unread there, and Mark Read of the whole expanded site of 3,000 until
// the tree has painted. Goal: each < 20 ms.
#include <cstdio>
#include "window_bench_support.h"
#include "model/Channel.h"
#include "model/Settings.h"
#include "res/resource.h"

namespace {

const int kItems = 20000;
const int kRuns = 5;
const wchar_t kClass[] = L"RillcasterBenchExpand";

// Items are numbered from 0, which gives each its own title and link. The text is plain ASCII, so
// its length in characters is also its length in bytes once written as UTF-8.
std::wstring BigFeed(int count)
{
    std::wstring rss = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                       L"<title>Big</title><link>http://127.0.0.1/</link><description>Big feed</description>";
    for (int i = 0; i < count; ++i) {
        std::wstring n = std::to_wstring(i);
        rss += L"<item><title>Headline number " + n + L" about something that happened</title><link>"
               L"http://127.0.0.1/articles/" + n + L".html</link><description>The story of item " + n +
               L", told in a sentence or two so that the item is about as long as a real one is "
               L"in a busy feed.</description></item>";
    }
    rss += L"</channel></rss>";
    return rss;
}

const int kOpenItems = 3000;
// Upper bound for each of the loops over headlines below. Those that walk the tree stop sooner
// when the siblings run out.
const int kOpens = 15;

// The first child of the root, or null when it has none. The sites stand in the order of the
// outlines in myChannels.opml, so this is Big, and its next sibling is Three.
HTREEITEM FirstSite(HWND tree, HTREEITEM root)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
}

// Pass a site only: the lParam of a headline is read as a CChannelItem further down, and the cast
// here would not notice. The item starts zeroed, so a failed query gives null.
CChannel* SiteChannel(HWND tree, HTREEITEM site)
{
    TVITEMW item = {};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = site;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return reinterpret_cast<CChannel*>(item.lParam);
}

} // namespace

// The main window with its first reload done; null (and a line said) when not.
HWND StartMainWindow(CMainWindow& window)
{
    // Each start from a tree with nothing expanded, not the place the last left.
    CSettings::WriteTextList(L"Place", {});
    // The window gets the caller's CMainWindow as its creation parameter, so that object has to
    // outlive it. Callers destroy the window and pump the messages left before the object goes out
    // of scope.
    HWND hwnd = CreateWindowExW(0, kClass, L"Rillcaster", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                g_hInstance, &window);
    // A root in the tree is the sign that the reload is done. When the window could not be
    // created, the wait is skipped.
    if (!hwnd || !gui::WaitUntil([&] { return window.Tree().Root() != nullptr; })) {
        std::printf("the main window did not start\n");
        return nullptr;
    }
    return hwnd;
}

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    std::wstring feed = BigFeed(kItems);
    // The file names have to agree in three places: here, in the filename attributes of the
    // outline, and in SetFileName below. Big comes before Three because the sites are later found
    // by position.
    if (!winbench::WriteUtf8(testfiles::CachePath(L"Big.xml"), feed) ||
        !winbench::WriteUtf8(testfiles::CachePath(L"Three.xml"), BigFeed(kOpenItems)) ||
        !winbench::WriteUtf8(testfiles::CachePath(L"myChannels.opml"),
                          L"<?xml version=\"1.0\"?><opml><body><outline title=\"Big\" filename=\"Big.xml\" "
                          L"xmlurl=\"http://127.0.0.1/rss.xml\"/><outline title=\"Three\" filename=\"Three.xml\" "
                          L"xmlurl=\"http://127.0.0.1/three.xml\"/></body></opml>")) {
        std::printf("cannot write the fixture files\n");
        return 1;
    }
    std::printf("feed: %d items, %.1f MB of text\n", kItems, feed.size() / 1e6);

    std::vector<double> loadTimes, expandTimes, userTimes, mainMessageTimes, treeMessageTimes;
    for (int run = 0; run < kRuns; ++run) {
        // A new channel for each run, so no run finds the items of the one before already loaded.
        CChannel alone;
        alone.SetFileName(L"Big.xml");
        double t0 = BenchNowMs();
        BOOL loaded = alone.LoadItems();
        // The time is taken before the result is looked at, so the check costs the figure nothing.
        loadTimes.push_back(BenchNowMs() - t0);
        if (!loaded) {
            std::printf("LoadItems failed\n");
            return 1;
        }
    }

    // Has to come before the first StartMainWindow, which creates its window by this class name.
    gui::RegisterMainWindowClassAs(kClass);
    for (int run = 0; run < kRuns; ++run) {
        CMainWindow window;
        HWND hwnd = StartMainWindow(window);
        if (!hwnd)
            return 1;
        HWND tree = window.Tree().Window();
        HTREEITEM site = FirstSite(tree, window.Tree().Root());
        // Work still queued from the start is done now and not charged to the expansion.
        gui::PumpMessages();

        // ExpandChannel itself, as OnItemExpanding calls it.
        double t0 = BenchNowMs();
        window.Tree().ExpandChannel(site, SiteChannel(tree, site));
        expandTimes.push_back(BenchNowMs() - t0);

        // The user's expansion of a freshly loaded site, until the tree has painted.
        SendMessageW(hwnd, UM_RELOADCHANNELS, 0, 0);
        gui::PumpMessages();
        // The site is looked up again because the handle from before the reload may no longer
        // stand for an item.
        site = FirstSite(tree, window.Tree().Root());
        // The right arrow key acts on the selected item, so the site gets the caret first, outside
        // the timing.
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(site));
        gui::PumpMessages();
        // The tree asks the main window for every headline's text while it
        // expands; what one message to each window costs explains the rest.
        const int kMessages = 2000;
        // One message is too short to time by itself, so the total is divided: 4 ms for 2,000
        // messages is 0.002 ms each, printed as 2 us.
        t0 = BenchNowMs();
        for (int i = 0; i < kMessages; ++i)
            SendMessageW(hwnd, WM_NULL, 0, 0);
        mainMessageTimes.push_back((BenchNowMs() - t0) / kMessages);
        t0 = BenchNowMs();
        for (int i = 0; i < kMessages; ++i)
            SendMessageW(tree, WM_NULL, 0, 0);
        treeMessageTimes.push_back((BenchNowMs() - t0) / kMessages);

        t0 = BenchNowMs();
        // On a collapsed item with children the key expands it before SendMessageW returns.
        // UpdateWindow then has the pending paint done at once, where it would otherwise wait for
        // the message loop and fall outside the time.
        SendMessageW(tree, WM_KEYDOWN, VK_RIGHT, 0);
        UpdateWindow(tree);
        userTimes.push_back(BenchNowMs() - t0);

        DestroyWindow(hwnd);
        gui::PumpMessages();
    }

    // Opening new headlines of the site of 3,000, one after the other.
    std::vector<double> openTimes, reopenTimes, markTimes, nextTimes, pageTimes;
    int countBefore = -1, countAfter = -1, countMarked = -1;
    double markSiteTime = 0;
    {
        CMainWindow window;
        HWND hwnd = StartMainWindow(window);
        if (!hwnd)
            return 1;
        HWND tree = window.Tree().Window();
        // Three is the second outline, hence the next sibling of the first site.
        HTREEITEM site = reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(FirstSite(tree, window.Tree().Root()))));
        CChannel* pChannel = SiteChannel(tree, site);
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(site));
        SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(site));
        gui::PumpMessages();
        // Taken once the site is expanded and before a headline is opened, as the base for
        // countAfter.
        countBefore = window.Tree().GetNewCount(pChannel);
        HTREEITEM headline = reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(site)));
        for (int i = 0; i < kOpens && headline; ++i) {
            double t0 = BenchNowMs();
            // Moving the caret opens the headline as a user's selection does. What this leaves in
            // the queue runs in PumpMessages, after the time is taken.
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(headline));
            UpdateWindow(tree);
            openTimes.push_back(BenchNowMs() - t0);
            gui::PumpMessages();
            headline = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(headline)));
        }
        countAfter = window.Tree().GetNewCount(pChannel);
        // The same headlines again, read already: the page and the tree alone.
        headline = reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(site)));
        for (int i = 0; i < kOpens && headline; ++i) {
            HTREEITEM next = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(headline)));
            // Selecting the item that already has the caret changes nothing, so the caret is moved
            // away first, untimed. Before headline 0 is timed it goes to headline 1; a last
            // headline without a sibling uses the site.
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(next ? next : site));
            gui::PumpMessages();
            double t0 = BenchNowMs();
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(headline));
            UpdateWindow(tree);
            reopenTimes.push_back(BenchNowMs() - t0);
            gui::PumpMessages();
            // After the loop headline stands on the one behind those reopened, where the next two
            // loops take over.
            headline = next;
        }
        // The page alone, and the tree's own selection change alone.
        for (int i = 0; i < kOpens && headline; ++i) {
            TVITEMW item = {};
            item.mask = TVIF_HANDLE | TVIF_PARAM;
            item.hItem = headline;
            SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            double t0 = BenchNowMs();
            // Called directly, so no selection change is in the figure. The pane's own window is
            // updated here, since the page is drawn there and not in the tree.
            window.Pane().ShowItemPage(reinterpret_cast<CChannelItem*>(item.lParam));
            UpdateWindow(window.Pane().Window());
            pageTimes.push_back(BenchNowMs() - t0);
            gui::PumpMessages();
        }
        // Marking alone, on headlines further down that are still new.
        for (int i = 0; i < kOpens && headline; ++i) {
            TVITEMW item = {};
            item.mask = TVIF_HANDLE | TVIF_PARAM;
            item.hItem = headline;
            SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            double t0 = BenchNowMs();
            // Neither a selection nor a forced paint is timed here, and the item's pointer was
            // fetched before the clock started.
            window.Tree().MarkHeadlineRead(headline, reinterpret_cast<CChannelItem*>(item.lParam));
            markTimes.push_back(BenchNowMs() - t0);
            gui::PumpMessages();
            headline = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(headline)));
        }
        for (int i = 0; i < kOpens; ++i) {
            double t0 = BenchNowMs();
            // No handle is passed: the tree finds the next new headline itself, so the search is
            // part of the time.
            window.Tree().OpenNextNew();
            UpdateWindow(tree);
            nextTimes.push_back(BenchNowMs() - t0);
            gui::PumpMessages();
        }
        // Holds the new count before the site is marked, until the count after it is packed in
        // below.
        countMarked = window.Tree().GetNewCount(pChannel);
        // The command below carries no site, so the caret is put on the one meant.
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(site));
        gui::PumpMessages();
        double t0 = BenchNowMs();
        SendMessageW(hwnd, WM_COMMAND, IDM_MARKSITEREAD, 0);
        UpdateWindow(tree);
        // A single measurement and not a median, because a second pass would find the headlines
        // read already.
        markSiteTime = BenchNowMs() - t0;
        // Two counts in one int: 2,950 before and 0 after make 295,000,000, which the output
        // splits again by / and % 100000. The second count has to stay below 100,000, and the
        // first may go up to 21,473 before a 32-bit int could overflow; kOpenItems keeps both well
        // inside.
        countMarked = countMarked * 100000 + window.Tree().GetNewCount(pChannel);
        DestroyWindow(hwnd);
        gui::PumpMessages();
    }
    // Zeroed first, so a file that is not there is printed as 0 bytes.
    WIN32_FILE_ATTRIBUTE_DATA readState = {};
    GetFileAttributesExW(testfiles::CachePath(L"Three.read").c_str(), GetFileExInfoStandard, &readState);

    double load = BenchMedian(loadTimes), expand = BenchMedian(expandTimes), user = BenchMedian(userTimes);
    std::printf("LoadItems alone:              %7.1f ms (median of %d)\n", load, kRuns);
    // Insertion is not timed by itself. It is the difference of two medians from separate runs:
    // 300 ms and 100 ms would print 200 ms, and noise in either shows up in it.
    std::printf("ExpandChannel:                %7.1f ms  (tree insertion %.1f ms)  goal < 1000 ms\n", expand,
                expand - load);
    std::printf("user expansion and paint:     %7.1f ms  (key press on the site until the tree has painted)\n",
                user);
    std::printf("one message to the main window %.1f us, to the tree %.2f us\n",
                BenchMedian(mainMessageTimes) * 1e3, BenchMedian(treeMessageTimes) * 1e3);
    // The number of samples is printed and not kOpens, as the loop may have ended early. The
    // maximum stands beside the median to show a single slow opening.
    std::printf("open a new headline of %d:    %7.1f ms  (median of %zu; max %.1f)  goal < 20 ms\n", kOpenItems,
                BenchMedian(openTimes), openTimes.size(), *std::max_element(openTimes.begin(), openTimes.end()));
    std::printf("open a headline read before:  %7.1f ms  (the page and the tree without marking)\n",
                BenchMedian(reopenTimes));
    std::printf("the page alone:               %7.1f ms  (written and painted)\n", BenchMedian(pageTimes));
    std::printf("marking one read and saving:  %7.1f ms\n", BenchMedian(markTimes));
    std::printf("next unread of %d:            %7.1f ms  (median of %zu; max %.1f)  goal < 20 ms\n", kOpenItems,
                BenchMedian(nextTimes), nextTimes.size(), *std::max_element(nextTimes.begin(), nextTimes.end()));
    std::printf("mark read of %d:              %7.1f ms  (the site's headlines, until the tree has painted)  "
                "goal < 20 ms\n",
                kOpenItems, markSiteTime);
    std::printf("new before and after Mark Read: %d, %d\n", countMarked / 100000, countMarked % 100000);
    std::printf("new headlines %d before, %d after; read-state file %lu bytes\n", countBefore, countAfter,
                readState.nFileSizeLow);
    testfiles::EmptyCacheFolder();
    return 0;
}
