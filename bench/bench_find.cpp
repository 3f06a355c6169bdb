// Find over 10,000 cached headlines of 20 sites: the search itself (goal
// < 200 ms), and the one-time index of the feeds read from the cache, which
// the Find dialog builds at its first search.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "bench/bench_support.h"
#include "model/Channel.h"
#include "model/HeadlineSearch.h"
#include "tests/support/cache_files.h"

namespace {

// 20 sites of 500 items each give the 10,000 headlines of the test.
const int kSites = 20;
const int kPerSite = 500;
const int kRuns = 9;

// Site and item numbers go into each title and link, so no two headlines are alike: a search text
// can match one headline, all of them or none. The markup of the description is escaped once, so
// that the XML parser hands it on as HTML text.
std::string SiteFeed(int site)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                      "<title>Site</title><link>http://bench.example/</link><description>d</description>\n";
    // Each item is formatted into this buffer first. snprintf would cut off an item that did not
    // fit, and with it the closing tags, so a longer item text needs a larger buffer.
    char item[768];
    for (int i = 0; i < kPerSite; ++i) {
        std::snprintf(item, sizeof(item),
                      "<item><title>Site %d headline %d: council weighs the harbour plan</title>"
                      "<link>http://bench.example/%d/%d</link><description>&lt;p&gt;Story %d of site %d, told "
                      "in a sentence or two &lt;b&gt;so that&lt;/b&gt; the item is about as long as a real "
                      "one in a busy feed.&lt;/p&gt;</description></item>\n",
                      site, i, site, i, i, site);
        xml += item;
    }
    return xml + "</channel></rss>\n";
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    // The index is given plain pointers to these channels. Holding them by unique_ptr keeps each
    // channel at its address while the vector grows, and declaring the vector before the index
    // means the channels are destroyed after it.
    std::vector<std::unique_ptr<CChannel>> sites;
    for (int s = 0; s < kSites; ++s) {
        const std::wstring name = L"Site" + std::to_wstring(s) + L".xml";
        if (!testfiles::WriteCacheFile(name.c_str(), SiteFeed(s))) {
            std::printf("cannot write the fixture files\n");
            return 1;
        }
        sites.emplace_back(new CChannel);
        sites.back()->SetFileName(name.c_str());
    }

    // Reading the feeds and indexing them, as the dialog does at its first search.
    double t0 = bench::NowMs();
    CHeadlineIndex index;
    for (auto& site : sites) {
        if (!site->LoadItems()) {
            std::printf("LoadItems failed\n");
            return 1;
        }
        std::vector<CChannelItem*> items;
        site->GetItems(items);
        index.AddSite(site.get(), items);
    }
    // This is one reading and not a median, since the work is done once per dialog.
    const double build = bench::NowMs() - t0;

    // The texts differ in case from the feed on purpose, and in the feed a closing bold tag stands
    // between "so that" and "the item". The last search therefore has hits only if tags and case
    // are disregarded.
    const struct
    {
        const char* name;
        const wchar_t* text;
    } searches[] = {
        {"find a word every headline has", L"harbour"},
        {"find a text one headline has", L"site 7 headline 321:"},
        {"find a text no headline has", L"lighthouse"},
        {"find a word of the texts", L"SO THAT the item"},
    };
    std::printf("headlines: %zu in %d sites; reading and indexing them: %.1f ms (once per Find dialog)\n",
                index.Size(), kSites, build);
    for (const auto& s : searches) {
        size_t hits = 0;
        // Each run overwrites hits, so the count printed below is that of the last run.
        const double ms = bench::MedianMs(kRuns, [&] { hits = index.Find(s.text).size(); });
        std::printf("%s: %zu hits\n", s.name, hits);
        PrintFigure(s.name, ms, "ms", 200, BenchGoal::AtMost);
    }
    testfiles::EmptyCacheFolder();
    return 0;
}
