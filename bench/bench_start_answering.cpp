// How long the main window stands still at a start whose cache holds feeds
// downloaded since they were counted, so that each must be read to count its
// new headlines: a 20 MB feed of 100,000 headlines and a 64 MB feed of a shape
// the repair has to mend (stray end tags). The longest a message sent from
// another thread waits for an answer, from the window's creation until every
// count is known. Goal: <= 100 ms (under bare Xvfb Wine adds its own waits
// around windows that come and go; none come and go here).
#include <windows.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include "window_bench_support.h"

namespace {

const wchar_t kClass[] = L"RillcasterBenchStartAnswering";

std::string LargeFeed()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Large</title>\n";
    char item[512];
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(item, sizeof(item),
                      "<item><title>Headline %d: council weighs the harbour plan</title><link>http://bench.example/%d"
                      "</link><description>Story %d, told in a sentence or two so that the item is about as long as "
                      "a real one.</description></item>\n",
                      i, i, i);
        xml += item;
    }
    return xml + "</channel></rss>\n";
}

std::string StrayEndTags()
{
    std::string xml = "<rss version=\"2.0\"><channel><title>Stray</title><item><title>One</title><description>";
    while (xml.size() < 64u * 1024 * 1024 - 64)
        xml += "</x>";
    return xml + "</description></item></channel></rss>\n";
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    winbench::WriteUtf8(testfiles::CachePath(L"myChannels.opml"), winbench::Subscriptions(3, L"Site"));
    testfiles::WriteBytes(testfiles::CachePath(L"Site0.xml"), LargeFeed());
    testfiles::WriteBytes(testfiles::CachePath(L"Site1.xml"), StrayEndTags());
    testfiles::WriteBytes(testfiles::CachePath(L"Site2.xml"),
                          "<rss><channel><title>Small</title><item><title>a</title></item></channel></rss>");

    static CMainWindow window;
    gui::RegisterMainWindowClassAs(kClass);
    LARGE_INTEGER frequency, started, counted;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    HWND hwnd = CreateWindowExW(0, kClass, L"Rillcaster", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                g_hInstance, &window);
    if (!hwnd) {
        std::printf("the window could not be made\n");
        return 1;
    }
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread prober([&] {
        LARGE_INTEGER start, end;
        while (!done) {
            QueryPerformanceCounter(&start);
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &answer);
            QueryPerformanceCounter(&end);
            longest = std::max(longest, 1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart);
            Sleep(5);
        }
    });
    const bool known = gui::WaitUntil([] { return window.Tree().GetTotalNew() >= 0; }, 120000);
    QueryPerformanceCounter(&counted);
    done = true;
    gui::WaitUntil([] { return false; }, 50);   // the prober's last message
    prober.join();
    std::printf("counts %s: %d new in all, %.2f s after the start\n", known ? "known" : "NOT known",
                window.Tree().GetTotalNew(), static_cast<double>(counted.QuadPart - started.QuadPart) / frequency.QuadPart);
    PrintFigure("start with 84 MB of feeds to count: longest unanswered", longest, "ms", 100, BenchGoal::AtMost);
    DestroyWindow(hwnd);
    testfiles::EmptyCacheFolder();
    return 0;
}
