// The sync's planner alone, at the size of a large reader: 5,000 sites on
// both sides, 20 headlines cached of each, 100,000 read marks queued here
// and as many headlines there (half of them read there), 500 favorites. The
// marks are queued as a reader makes them, a site's after one another, and
// then once more spread over every site in turn (the worst order).
#include <cstdio>
#include <string>
#include "bench/bench_support.h"
#include "sync/SyncPlan.h"

namespace {

const int kSites = 5000;
const int kPerSite = 20;
const int kMarks = 100000;

std::wstring Url(int site)
{
    return L"http://example.com/feed/" + std::to_wstring(site);
}
std::wstring Key(int site, int n)
{
    return L"http://example.com/" + std::to_wstring(site) + L"/" + std::to_wstring(n);
}

} // namespace

int main()
{
    BenchInit();
    CSubscriptionState subs;
    CMarkState marks;
    for (int s = 0; s < kSites; ++s) {
        subs.here.push_back({Url(s), s % 10 ? L"" : L"News"});
        CServerFeed feed;
        feed.id = std::to_string(s + 1);
        feed.url = Url(s);
        feed.title = L"Site " + std::to_wstring(s);
        subs.there.push_back(feed);
        subs.agreed.insert(Url(s));
        CFeedBoth both;
        both.url = both.serverUrl = Url(s);
        both.serverId = feed.id;
        both.siteTitle = feed.title;
        both.cacheRead = true;
        marks.sitesHere.push_back(Url(s));
        for (int n = 0; n < kPerSite; ++n)
            both.cached.push_back({Key(s, n), Key(s, n), L"Headline " + std::to_wstring(n), n % 2 == 0});
        marks.feeds.push_back(std::move(both));
    }
    ServerItemId id = 1;
    for (int m = 0; m < kMarks; ++m) {
        const int perSite = kMarks / kSites;
        const int s = m / perSite, n = m % perSite;
        marks.marks.push_back({Url(s), Key(s, n)});
        CServerHeadline h;
        h.id = id++;
        h.feedId = std::to_string(s + 1);
        h.link = Key(s, n);
        h.title = L"Headline " + std::to_wstring(n);
        h.unread = m % 2 == 0;
        marks.headlines.headlines.push_back(std::move(h));
    }
    for (int s = 0; s < kSites; ++s)
        marks.headlines.whole.insert(std::to_string(s + 1));
    for (int f = 0; f < 500; ++f)
        marks.favorites.push_back({Key(f, 1), Url(f), L"Site"});
    marks.starsAgreedBefore = true;

    bench::Header();
    size_t actions = 0;
    const double subsMs = bench::MedianMs(5, [&] { actions = PlanSubscriptions(subs).matched.size(); });
    std::printf("subscriptions: %zu matched\n", actions);
    PrintFigure("planning 5,000 sites (median of 5)", subsMs, "ms", 100, BenchGoal::AtMost);
    const double marksMs = bench::MedianMs(5, [&] { actions = PlanMarks(marks).readThere.size(); });
    std::printf("marks: %zu to send\n", actions);
    PrintFigure("planning 100,000 queued marks (median of 5)", marksMs, "ms", 100, BenchGoal::AtMost);
    // Every mark of a site apart from the one before it.
    std::vector<CQueuedMark> spread;
    spread.reserve(marks.marks.size());
    const int perSite = kMarks / kSites;
    for (int n = 0; n < perSite; ++n)
        for (int s = 0; s < kSites; ++s)
            spread.push_back(marks.marks[static_cast<size_t>(s * perSite + n)]);
    marks.marks.swap(spread);
    const double spreadMs = bench::MedianMs(5, [&] { actions = PlanMarks(marks).readThere.size(); });
    std::printf("marks spread: %zu to send\n", actions);
    PrintFigure("the same marks, each site's apart (median of 5)", spreadMs, "ms", 100, BenchGoal::AtMost);
    return 0;
}
