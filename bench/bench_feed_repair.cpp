// A 1 MB feed read into headlines well-formed, and the same feed with what
// the repair mends (HTML entities, bare "&", a control character, junk after
// the root): the repaired reading against the well-formed one. Also the
// well-formed reading of a feed in Shift_JIS, which the program decodes itself,
// and how long the window stands still while a 20 MB feed is read.
#include <windows.h>
#include <cstdio>
#include <string>
#include "bench/bench_support.h"
#include <atomic>
#include <thread>
#include "model/Channel.h"
#include "tests/support/cache_files.h"
#include "ui/HeadlineReader.h"

namespace {

const int kRuns = 9;

// About 1 MB for 5,000 items.
std::string MakeFeed(bool broken, int items)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>\n"
                      "<title>Bench Site</title><link>http://bench.example/</link>\n";
    char item[1024];
    for (int i = 0; i < items; ++i) {
        std::snprintf(item, sizeof(item),
                      "<item><title>Headline %d: caf%s cr%sme %s more</title><link>http://bench.example/n/%d</link>"
                      "<description>Story %d: what%swhy, %s and the rest of the story.%s</description></item>\n",
                      i, broken ? "&eacute;" : "\xC3\xA9", broken ? "&egrave;" : "\xC3\xA8", broken ? "&" : "&amp;", i,
                      i, broken ? "&nbsp;" : "\xC2\xA0", broken ? "&rsquo;quoted&rsquo;" : "\xE2\x80\x99quoted\xE2\x80\x99",
                      broken && i % 50 == 0 ? "\x01" : "");
        xml += item;
    }
    xml += "</channel></rss>\n";
    if (broken)
        xml += "<!-- served from the page cache -->\n<b>trailing</b>\n";
    return xml;
}

double ReadMs(const WCHAR* name, const std::string& xml, size_t* items, BOOL* repaired)
{
    testfiles::WriteBytes(testfiles::CachePath(name), xml);
    CChannel channel;
    channel.SetFileName(name);
    const double ms = bench::MedianMs(kRuns, [&] { channel.LoadItems(); });
    std::vector<CChannelItem*> loaded;
    channel.GetItems(loaded);
    *items = loaded.size();
    *repaired = channel.IsFeedRepaired();
    return ms;
}

// The longest a window of this thread takes to answer a message sent from
// another thread while `work` runs on this one.
double LongestUnansweredMs(const std::function<void()>& work)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    std::atomic<bool> done{false}, ended{false};
    double longest = 0;
    std::thread prober([&] {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        while (!done) {
            QueryPerformanceCounter(&start);
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer);
            QueryPerformanceCounter(&end);
            longest = std::max(longest, 1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart);
            Sleep(5);
        }
        ended = true;
    });
    Sleep(50);
    work();
    done = true;
    // The prober's last message may wait for this thread.
    MSG msg;
    while (!ended) {
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(1);
    }
    prober.join();
    DestroyWindow(window);
    return longest;
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    const size_t kBytes = 1024 * 1024;
    size_t wellItems = 0, brokenItems = 0;
    BOOL wellRepaired = FALSE, brokenRepaired = FALSE;
    const double well = ReadMs(L"Well.xml", MakeFeed(false, 5000), &wellItems, &wellRepaired);
    const double broken = ReadMs(L"Broken.xml", MakeFeed(true, 5000), &brokenItems, &brokenRepaired);
    std::printf("well-formed: %zu headlines%s; broken: %zu headlines%s\n", wellItems, wellRepaired ? " (repaired!)" : "",
                brokenItems, brokenRepaired ? ", repaired" : " (not repaired!)");
    PrintFigure("1 MB feed, well-formed, into headlines", well, "ms", 0, BenchGoal::AtMost);
    PrintFigure("1 MB feed, repaired, vs the same well-formed", broken, "ms", well, BenchGoal::AtMost, 3);

    // Shift_JIS: the same headlines in Japanese, decoded by the program.
    std::string japanese = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<rss version=\"2.0\"><channel>"
                           "<title>t</title><link>http://bench.example/</link>\n";
    while (japanese.size() < kBytes)
        japanese += "<item><title>\x93\x8C\x8B\x9E\x82\xCC\x93\x56\x8B\x43</title>"
                    "<description>\x93\x8C\x8B\x9E\x82\xCC\x93\x56\x8B\x43 \x93\x8C\x8B\x9E</description></item>\n";
    japanese += "</channel></rss>\n";
    size_t sjisItems = 0;
    BOOL sjisRepaired = FALSE;
    const double sjis = ReadMs(L"Sjis.xml", japanese, &sjisItems, &sjisRepaired);
    std::printf("Shift_JIS: %zu headlines%s\n", sjisItems, sjisRepaired ? " (repaired!)" : "");
    PrintFigure("1 MB feed in Shift_JIS into headlines", sjis, "ms", 0, BenchGoal::AtMost);

    // A 20 MB feed expanded: how long the window stands still, read on the
    // window's thread and through ReadHeadlines.
    std::string large = MakeFeed(false, 100000);
    testfiles::WriteBytes(testfiles::CachePath(L"Large.xml"), large);
    std::printf("large feed: %zu bytes\n", large.size());
    std::string().swap(large);
    CChannel channel;
    channel.SetFileName(L"Large.xml");
    const double onThread = LongestUnansweredMs([&] { channel.LoadItems(); });
    const double offThread = LongestUnansweredMs([&] { ReadHeadlines(&channel); });
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    std::printf("%zu headlines\n", items.size());
    PrintFigure("20 MB feed read on the window's thread: longest unanswered", onThread, "ms", 100, BenchGoal::AtMost);
    PrintFigure("20 MB feed through ReadHeadlines: longest unanswered", offThread, "ms", 100, BenchGoal::AtMost);
    testfiles::EmptyCacheFolder();
    return 0;
}
