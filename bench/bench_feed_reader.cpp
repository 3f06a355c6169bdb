// Cached feeds of 20,000 items (about 4 MB), RSS and Atom: LoadItems against a
// bare DOM load and "rss/channel/item" (or "feed/entry") selection of the same
// file, and the memory the loaded RSS headlines take against the text they hold.
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <string>
#include "bench/bench_support.h"
#include "model/Channel.h"
#include "model/XmlDocument.h"
#include "tests/support/cache_files.h"
#include "ui/WindowBase.h"

namespace {

const int kItems = 20000;
const int kRuns = 9;

std::string MakeFeed()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>\n"
                      "<title>Bench Site</title><link>http://bench.example/</link>"
                      "<description>Twenty thousand headlines</description>\n";
    // snprintf cuts off what does not fit, which would leave an item without its end tag; longer
    // texts in the item need a larger buffer.
    char item[1024];
    for (int i = 0; i < kItems; ++i) {
        // Every tenth item has no title, so that its title is made from the description.
        char title[128] = "";
        // The title is emptied on every pass, so items 0, 10, 20 and so on really have none: 2,000
        // of the 20,000.
        if (i % 10 != 0)
            std::snprintf(title, sizeof(title), "<title>Headline %d: markets &amp; more</title>\n", i);
        // The markup in the description is escaped, so the parser hands over text with tags in it:
        // item 7 reads "<p>Story 7: what & <b>why</b>.</p>". The remainder by 60 keeps the minutes
        // valid.
        std::snprintf(item, sizeof(item),
                      "<item>\n%s<link>http://bench.example/n/%d</link>"
                      "<description>&lt;p&gt;Story %d: what &amp; &lt;b&gt;why&lt;/b&gt;.&lt;/p&gt;"
                      "</description><pubDate>22 Dec 06:%02d</pubDate>\n</item>\n",
                      title, i, i, i % 60);
        xml += item;
    }
    xml += "</channel></rss>\n";
    return xml;
}

std::string MakeAtomFeed()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
                      "<title>Bench Atom</title><link href=\"http://bench.example/\"/>"
                      "<author><name>Bench Desk</name></author>\n";
    char entry[1024];
    for (int i = 0; i < kItems; ++i) {
        // Every tenth entry has no title; every other one an html title and
        // content, the rest text; relative links, resolved against the feed.
        char title[128] = "";
        // Odd entries are html and escaped twice: "&amp;amp;" leaves the XML parser as "&amp;" and
        // means "&" only once read as HTML. Multiples of ten are even, so the entries without a
        // title are all of the text kind.
        if (i % 10 != 0)
            std::snprintf(title, sizeof(title), i % 2 ? "<title type=\"html\">Headline %d: &amp;amp;</title>"
                                                      : "<title>Headline %d: more</title>", i);
        std::snprintf(entry, sizeof(entry),
                      "<entry>%s<link href=\"/n/%d\"/><id>n%d</id><updated>2026-12-22T06:%02d:00Z</updated>"
                      "<content type=\"%s\">Story %d: &lt;b&gt;why&lt;/b&gt;.</content></entry>\n",
                      title, i, i, i % 60, i % 2 ? "html" : "text", i);
        xml += entry;
    }
    xml += "</feed>\n";
    return xml;
}

// The bare cost of a feed: the DOM load and the selection of its items.
double BareLoadMs(const std::wstring& path, const WCHAR* queryText, long* selected)
{
    // The document, query and list are local to the measured function, so each run parses afresh
    // and the time includes releasing them.
    return bench::MedianMs(kRuns, [&] {
        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        doc->put_validateOnParse(VARIANT_FALSE);
        LoadXmlFile(doc.Get(), path.c_str());
        CBstr query(queryText);
        CComPtr<IXMLDOMNodeList> list;
        doc->selectNodes(query.Get(), list.Out());
        *selected = 0;
        // Without a list the count stays at the 0 set just before, not at that of an earlier run.
        if (list)
            list->get_length(selected);
    });
}

// Counts the terminator as well, since it takes memory too: "abc" is 8 bytes, an empty string 2, a
// null pointer 0.
size_t TextBytes(const WCHAR* text)
{
    return text ? (wcslen(text) + 1) * sizeof(WCHAR) : 0;
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();

    const std::wstring path = testfiles::CachePath(L"BenchSite.xml");
    const std::string xml = MakeFeed();
    if (!testfiles::WriteBytes(path, xml)) {
        std::printf("cannot write %ls\n", path.c_str());
        return 1;
    }

    long selected = 0;
    double bare = BareLoadMs(path, L"rss/channel/item", &selected);

    const std::wstring atomPath = testfiles::CachePath(L"BenchAtom.xml");
    const std::string atomXml = MakeAtomFeed();
    if (!testfiles::WriteBytes(atomPath, atomXml)) {
        std::printf("cannot write %ls\n", atomPath.c_str());
        return 1;
    }
    long atomSelected = 0;
    double atomBare = BareLoadMs(atomPath, L"feed/entry", &atomSelected);
    CChannel atom;
    atom.SetFileName(L"BenchAtom.xml");
    // The entries have relative links such as "/n/7", so this channel is told its address; the
    // links of the RSS feed are absolute.
    atom.SetXmlUrl(L"http://bench.example/atom.xml");
    BOOL atomLoaded = FALSE;
    // The same channel is loaded every time, so from the second run on it already holds headlines
    // when the load begins.
    double atomLoad = bench::MedianMs(kRuns, [&] { atomLoaded = atom.LoadItems(); });
    std::vector<CChannelItem*> atomItems;
    atom.GetItems(atomItems);

    CChannel channel;
    channel.SetFileName(L"BenchSite.xml");
    BOOL loaded = FALSE;
    double load = bench::MedianMs(kRuns, [&] { loaded = channel.LoadItems(); });

    // Memory of the headlines: the heap in use with and without them, the
    // document already released in both states.
    channel.LoadItems();
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    size_t text = 0;
    // The pointers are borrowed from the channel and hold good only until its next load, so the
    // text is added up before the headlines are destroyed below.
    for (CChannelItem* item : items) {
        if (item)
            text += TextBytes(item->GetTitle()) + TextBytes(item->GetLink()) + TextBytes(item->GetDescription());
    }
    // Drops the pointers before their headlines go. The vector keeps its storage, which is thus in
    // both heap figures and cancels out.
    items.clear();
    const unsigned long long withItems = bench::HeapBytesInUse();
    // The cache folder was emptied at the start and no such file written since, so the load is
    // bound to fail.
    channel.SetFileName(L"missing.xml");
    channel.LoadItems(); // fails: destroys the headlines
    const unsigned long long withoutItems = bench::HeapBytesInUse();
    // The Atom headlines are still loaded in both states, so the difference is that of the RSS
    // headlines alone.
    const double itemBytes = static_cast<double>(withItems - withoutItems);

    std::printf("feed: %d items, %zu bytes; selected %ld; LoadItems %s\n", kItems, xml.size(), selected,
                loaded ? "true" : "false");
    std::printf("atom feed: %d entries, %zu bytes; selected %ld; LoadItems %s, %zu headlines\n", kItems,
                atomXml.size(), atomSelected, atomLoaded ? "true" : "false", atomItems.size());
    std::printf("medians of %d runs\n", kRuns);
    bench::Header();
    bench::Value("bare DOM load + \"rss/channel/item\"", bare, "ms");
    bench::Row("CChannel::LoadItems", load, bare, 2.0, "ms");
    bench::Value("bare DOM load + \"feed/entry\" (Atom)", atomBare, "ms");
    bench::Row("CChannel::LoadItems (Atom)", atomLoad, atomBare, 2.0, "ms");
    // Both sides are in KB: the heap the headlines take, and the bare text they hold as the
    // measure for it.
    bench::Row("memory of the loaded headlines (heap)", itemBytes / 1024.0, static_cast<double>(text) / 1024.0, 3.0,
               "KB");
    // A high-water mark of the whole process: it includes both feeds, their source strings and the
    // DOM documents, not just the headlines.
    bench::Value("peak working set", static_cast<double>(bench::PeakWorkingSetBytes()) / (1024.0 * 1024.0), "MB");

    // As above, the pointers are dropped before the failing load destroys the headlines they point
    // to.
    atomItems.clear();
    atom.SetFileName(L"missing.xml");
    atom.LoadItems();
    DeleteFileW(path.c_str());
    DeleteFileW(atomPath.c_str());
    CoUninitialize();
    return 0;
}
