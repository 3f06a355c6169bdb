// A headline with 20 pictures of about 200 KB each, on two hosts of a native
// server that answers 50 ms late (bench/bench_download_server.py --body-file),
// opened in the main window: the time until its text is laid out (against the
// same page with pictures off), until every picture is in place (against curl
// on Linux fetching the same 20 four at a time), the repaint of one screen
// while scrolling (against the page without pictures), and the memory the
// pictures hold while the page is shown and after it has gone.
#include <cstdio>
#include <wincodec.h>
#include "window_bench_support.h"
#include "bench/NativeBenchServer.h"
#include "model/Settings.h"
#include "platform/HtmlView.h"
#include "platform/HtmlViewTesting.h"
#include "tests/support/picture_files.h"

namespace {

const int kPictures = 20;
const int kHosts = 2;          // pictures mostly come from a site and its image host
const int kDelayMs = 50;
// Passed to the curl script as well, so both sides rest on the same number of rounds.
const int kRepeats = 3;
const wchar_t kClass[] = L"RillcasterBenchPictures";

// A feed of two headlines, the one without pictures first: main() takes the site's first child as
// the plain one and its next sibling as the one with pictures. The page's markup is escaped
// because it travels as text inside the description element.
std::wstring PictureFeed(unsigned short port)
{
    std::wstring page = L"&lt;p&gt;A page of pictures.&lt;/p&gt;";
    for (int i = 0; i < kPictures; ++i) {
        page += L"&lt;p&gt;Picture " + std::to_wstring(i) + L"&lt;br&gt;&lt;img src=\"http://127.0.0." +
                std::to_wstring(i % kHosts + 1) + L":" + std::to_wstring(port) + L"/feed/" + std::to_wstring(i) +
                L".xml\" alt=\"picture " + std::to_wstring(i) + L"\"&gt;&lt;/p&gt;";
    }
    return L"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>P</title><link>http://127.0.0.1/</link>"
           L"<item><title>Plain</title><description>No pictures</description></item>"
           L"<item><title>Pictures</title><description>" + page + L"</description></item></channel></rss>";
}

// Has the script fetch the pictures and returns the number it leaves in the results file, in
// seconds. Returns 0 when the script can't be started or has not finished within five minutes.
double CurlSeconds(unsigned short port)
{
    const std::string unixDir = BenchFolder() + "/curl-pictures";
    const std::wstring dir = UnixToWine(unixDir);
    CreateDirectoryW(dir.c_str(), nullptr);
    // A marker left by an earlier run would end the wait below at once, and old results would be
    // read.
    DeleteFileW((dir + L"\\done").c_str());
    if (!StartUnix("/bin/sh " + SourceDir() + "bench_inline_pictures_curl.sh " + std::to_string(port) + " " +
                   std::to_string(kPictures) + " " + std::to_string(kHosts) + " " + std::to_string(kRepeats) + " " +
                   unixDir) ||
        !WaitForFile(dir + L"\\done", 5 * 60 * 1000))
        return 0;
    return atof(testfiles::ReadBytes(dir + L"\\results").c_str());
}

// Counts the pictures the viewer's layout reports as drawn, not merely listed; main() polls it to
// learn when the page is complete.
int PicturesDrawn(HWND viewer)
{
    HtmlViewLayoutInfo info;
    HtmlView_GetLayout(viewer, &info);
    int drawn = 0;
    for (const HtmlViewImageInfo& image : info.images)
        drawn += image.drawn ? 1 : 0;
    return drawn;
}

// One screen repainted at each step down the page, as scrolling does.
double RepaintMs(HWND viewer)
{
    std::vector<double> times;
    // Each call starts from the top, so the runs with and without pictures step down the page in
    // the same way.
    SendMessageW(viewer, WM_VSCROLL, SB_TOP, 0);
    for (int i = 0; i < 40; ++i) {
        SendMessageW(viewer, WM_VSCROLL, SB_PAGEDOWN, 0);
        // The clock starts after the scroll message has been handled, so only the repaint counts.
        // UpdateWindow has the window paint before it returns, which keeps the whole paint between
        // the two readings.
        const double start = BenchNowMs();
        InvalidateRect(viewer, nullptr, FALSE);
        UpdateWindow(viewer);
        times.push_back(BenchNowMs() - start);
    }
    return BenchMedian(times);
}

// Covers the whole process, so a single value says little about pictures; main() uses only
// differences between readings.
double WorkingSetMb()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return double(counters.WorkingSetSize) / (1024.0 * 1024.0);
}

} // namespace

int main()
{
    BenchInit();
    const std::string picture = EncodePicture(GUID_ContainerFormatPng, 256, 256, 0, 7);
    // The native server needs the Unix path, while the file is written through its Windows form.
    const std::string picturePath = BenchFolder() + "/picture.png";
    testfiles::WriteBytes(UnixToWine(picturePath), picture);
    std::printf("each picture: %zu bytes, 256 x 256 PNG\n", picture.size());
    CNativeServer server;
    if (picture.empty() || !server.Start(kPictures, 0, kDelayMs, kHosts, "--body-file " + picturePath)) {
        std::printf("the native server did not start\n");
        return 1;
    }
    // Runs before the main window exists, so the two never share the server.
    const double curl = CurlSeconds(server.Port()) * 1000.0;

    testfiles::EmptyCacheFolder();
    testfiles::WriteUtf8(testfiles::CachePath(kChannelFileName),
                         L"<?xml version=\"1.0\"?><opml><body><outline title=\"Pictures\" filename=\"Pictures.xml\" "
                         L"xmlurl=\"http://127.0.0.1/feed.xml\"/></body></opml>");
    testfiles::WriteUtf8(testfiles::CachePath(L"Pictures.xml"), PictureFeed(server.Port()));
    gui::RegisterMainWindowClassAs(kClass);
    CMainWindow window;
    HWND hwnd = CreateWindowExW(0, kClass, L"Rillcaster", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                g_hInstance, &window);
    if (!hwnd || !gui::WaitUntil([&] { return window.Tree().Root() != nullptr; })) {
        std::printf("the main window did not start\n");
        return 1;
    }
    HWND tree = window.Tree().Window(), viewer = window.Pane().Window();
    // The root's first child is the only site in the list written above.
    HTREEITEM site = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(window.Tree().Root())));
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(site));
    gui::PumpMessages();
    HTREEITEM plain = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(site)));
    HTREEITEM pictures = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(plain)));
    // SendMessageW returns once the tree has handled the selection, so the time leaves out
    // pictures that arrive later. The item must not be selected already, or the tree reports no
    // change; hence the plain headline is opened before each timed one.
    auto open = [&](HTREEITEM item) {
        const double start = BenchNowMs();
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
        return BenchNowMs() - start;
    };

    std::vector<double> textOff, textOn, allIn, repaintOff, repaintOn;
    double memoryPlain = 0, memoryShown = 0, memoryGone = 0;
    for (int r = 0; r < kRepeats; ++r) {
        CSettings::SetShowPictures(FALSE);
        open(plain);
        textOff.push_back(open(pictures));
        repaintOff.push_back(RepaintMs(viewer));
        CSettings::SetShowPictures(TRUE);
        // Each round has to fetch its pictures again instead of finding those of the round before.
        CLocalStore::DeletePictureFolder(CLocalStore::PictureFolderOf(L"Pictures.xml").c_str());
        open(plain);
        gui::PumpMessages();
        // The memory figures keep the highest reading of all rounds, not the median.
        memoryPlain = std::max(memoryPlain, WorkingSetMb());
        // Taken before the page is opened, so the time for all pictures includes laying out the
        // text.
        const double start = BenchNowMs();
        textOn.push_back(open(pictures));
        if (!gui::WaitUntil([&] { return PicturesDrawn(viewer) == kPictures; }, 60000)) {
            std::printf("only %d pictures came\n", PicturesDrawn(viewer));
            return 1;
        }
        allIn.push_back(BenchNowMs() - start);
        memoryShown = std::max(memoryShown, WorkingSetMb());
        repaintOn.push_back(RepaintMs(viewer));
        open(plain);
        gui::PumpMessages();
        memoryGone = std::max(memoryGone, WorkingSetMb());
    }
    DestroyWindow(hwnd);
    gui::PumpMessages();

    // Four bytes a pixel: 20 x 256 x 256 x 4 = 5,242,880 bytes, exactly 5 MB. Both memory figures
    // below are set against it.
    const double decodedMb = kPictures * 256.0 * 256.0 * 4.0 / (1024.0 * 1024.0);
    std::printf("curl --parallel-max 4, the 20 pictures: %.1f ms (median of %d)\n", curl, kRepeats);
    PrintFigure("20 pictures of 200 KB, 50 ms late: page text laid out, pictures on vs off", BenchMedian(textOn),
                "ms", BenchMedian(textOff), BenchGoal::AtMost, 1.5);
    PrintFigure("20 pictures of 200 KB, 50 ms late: every picture in place vs curl --parallel-max 4", BenchMedian(allIn),
                "ms", curl, BenchGoal::AtMost, 1.2);
    PrintFigure("repaint of one screen while scrolling, with pictures vs without", BenchMedian(repaintOn), "ms",
                BenchMedian(repaintOff), BenchGoal::AtMost, 1.5);
    PrintFigure("working set growth with the 20 pictures shown vs their decoded bitmaps", memoryShown - memoryPlain,
                "MB", decodedMb, BenchGoal::AtMost, 2);
    PrintFigure("working set growth after the page has gone", memoryGone - memoryPlain, "MB", decodedMb,
                BenchGoal::AtMost, 1);
    return 0;
}
