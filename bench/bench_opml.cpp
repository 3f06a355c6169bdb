// Subscription list of 10,000 sites: Load and Save against a bare DOM load
// and "opml/body/outline" selection of the same file.
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <string>
#include "bench/bench_support.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/XmlDocument.h"
#include "tests/support/cache_files.h"
#include "ui/WindowBase.h"

namespace {

// Each generated outline becomes one subscription, so the selected and loaded counts printed at
// the end can be held against this number.
const int kOutlines = 10000;
// An odd count gives a true middle value: MedianMs sorts nine times and takes index 4. It also
// makes one untimed warm-up call, so each measured body runs ten times.
const int kRuns = 9;

std::string MakeOpml()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<opml><body>\n";
    char line[1024];
    for (int i = 0; i < kOutlines; ++i) {
        // Most attributes carry entities, so a load has to decode them and a save has to escape
        // them again. For i = 61 the time reads 06:01:07, from 61 % 60 and 427 % 60. The etag
        // product is unsigned and wraps at 32 bits; the odd multiplier keeps it different for each
        // i, with i = 1 giving 9e3779b1.
        std::snprintf(line, sizeof(line),
                      "<outline htmlurl=\"http://site%d.example/?a=1&amp;b=2\" description=\"News &amp; views "
                      "from &lt;site %d&gt; &quot;daily&quot;\" date_downloaded=\"2026-12-22 06:%02d:%02d\" "
                      "title=\"Site %d &amp; Co\" filename=\"Site%dCo.xml\" "
                      "xmlurl=\"http://site%d.example/feed?x=%d&amp;y=&quot;z&quot;\" etag=\"&quot;%08x&quot;\"/>\n",
                      i, i, i % 60, (i * 7) % 60, i, i, i, i, static_cast<unsigned>(i * 2654435761u));
        xml += line;
    }
    xml += "</body></opml>\n";
    return xml;
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();

    const std::wstring source = testfiles::CachePath(L"bench.opml");
    const std::wstring target = testfiles::CachePath(L"bench-saved.opml");
    const std::string xml = MakeOpml();
    if (!testfiles::WriteBytes(source, xml)) {
        std::printf("cannot write %ls\n", source.c_str());
        return 1;
    }

    long selected = 0;
    // This median is the limit that both rows below are divided by. Every run creates a new
    // document, so parsing is paid each time, and the selection's length is fetched inside the
    // timing too.
    double bare = bench::MedianMs(kRuns, [&] {
        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        LoadXmlFile(doc.Get(), source.c_str());
        CBstr query(L"opml/body/outline");
        CComPtr<IXMLDOMNodeList> list;
        doc->selectNodes(query.Get(), list.Out());
        selected = 0;
        if (list)
            list->get_length(&selected);
    });

    CChannelList list;
    int loaded = 0;
    // Load runs before Save is measured because Save writes what the last Load left in the list.
    double load = bench::MedianMs(kRuns, [&] { loaded = list.Load(source.c_str()); });
    std::vector<CChannel*> channels;
    list.GetChannels(channels);

    int saved = 0;
    double save = bench::MedianMs(kRuns, [&] { saved = list.Save(target.c_str()); });

    std::printf("subscription file: %d outlines, %zu bytes; selected %ld, loaded %zu (Load %d), Save %d, "
                "saved file %zu bytes\n",
                kOutlines, xml.size(), selected, channels.size(), loaded, saved,
                testfiles::ReadBytes(target).size());
    std::printf("medians of %d runs\n", kRuns);
    bench::Header();
    bench::Value("bare DOM load + \"opml/body/outline\"", bare, "ms");
    // With a bare load of 40 ms, Load meets its goal up to 60 ms and Save up to 80 ms. A missed
    // goal is only printed; the exit code stays 0.
    bench::Row("CChannelList::Load", load, bare, 1.5, "ms");
    bench::Row("CChannelList::Save", save, bare, 2.0, "ms");
    bench::Value("peak working set", static_cast<double>(bench::PeakWorkingSetBytes()) / (1024.0 * 1024.0), "MB");

    // The list's destructor runs only when main returns, after CoUninitialize, so the list is
    // emptied here first.
    list.Clear();
    DeleteFileW(source.c_str());
    DeleteFileW(target.c_str());
    CoUninitialize();
    return 0;
}
