// Cached feed of 20,000 items (about 4 MB): LoadItems against a bare DOM load
// and "rss/channel/item" selection of the same file, and the memory the
// loaded headlines take against the text they hold.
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
    char item[1024];
    for (int i = 0; i < kItems; ++i) {
        // Every tenth item has no title, so that its title is made from the description.
        char title[128] = "";
        if (i % 10 != 0)
            std::snprintf(title, sizeof(title), "<title>Headline %d: markets &amp; more</title>\n", i);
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
    double bare = bench::MedianMs(kRuns, [&] {
        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        doc->put_validateOnParse(VARIANT_FALSE);
        LoadXmlFile(doc.Get(), path.c_str());
        CBstr query(L"rss/channel/item");
        CComPtr<IXMLDOMNodeList> list;
        doc->selectNodes(query.Get(), list.Out());
        selected = 0;
        if (list)
            list->get_length(&selected);
    });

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
    for (CChannelItem* item : items) {
        if (item)
            text += TextBytes(item->GetTitle()) + TextBytes(item->GetLink()) + TextBytes(item->GetDescription());
    }
    items.clear();
    const unsigned long long withItems = bench::HeapBytesInUse();
    channel.SetFileName(L"missing.xml");
    channel.LoadItems(); // fails: destroys the headlines
    const unsigned long long withoutItems = bench::HeapBytesInUse();
    const double itemBytes = static_cast<double>(withItems - withoutItems);

    std::printf("feed: %d items, %zu bytes; selected %ld; LoadItems %s\n", kItems, xml.size(), selected,
                loaded ? "true" : "false");
    std::printf("medians of %d runs\n", kRuns);
    bench::Header();
    bench::Value("bare DOM load + \"rss/channel/item\"", bare, "ms");
    bench::Row("CChannel::LoadItems", load, bare, 2.0, "ms");
    bench::Row("memory of the loaded headlines (heap)", itemBytes / 1024.0, static_cast<double>(text) / 1024.0, 3.0,
               "KB");
    bench::Value("peak working set", static_cast<double>(bench::PeakWorkingSetBytes()) / (1024.0 * 1024.0), "MB");

    DeleteFileW(path.c_str());
    CoUninitialize();
    return 0;
}
