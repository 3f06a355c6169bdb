// The merge of an import into the list, on the UI thread: 5,000 and 50,000
// folders (a tenth at the top, each holding nine, a site in each; the list
// has the first half of them already, titled in upper case), and 100,000
// sites in 100 folders the list already has, each with 10 sites. Only the
// merge is timed; the files are read before. Goal: each under 1 s.
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <string>
#include "bench/BenchReport.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "tests/support/cache_files.h"

namespace {

const int kRuns = 3;

std::string Site(int n, const char* host)
{
    char line[256];
    std::snprintf(line, sizeof(line), "<outline text=\"Site %d\" type=\"rss\" xmlUrl=\"http://%s%d.example/feed\"/>\n",
                  n, host, n % 97 == 0 ? 0 : n);
    return line;
}

// `folders` folders in groups of ten (a group and the nine it holds), a site
// in each, from group `firstGroup` on; upper: the titles in upper case.
std::string FolderOpml(int firstGroup, int groups, bool upper, const char* host)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><body>\n";
    for (int g = firstGroup; g < firstGroup + groups; ++g) {
        xml += std::string("<outline text=\"") + (upper ? "GROUP " : "Group ") + std::to_string(g) + "\">\n";
        xml += Site(g * 10, host);
        for (int f = 1; f < 10; ++f) {
            xml += std::string("<outline text=\"") + (upper ? "FOLDER " : "Folder ") + std::to_string(g * 10 + f) +
                   "\">\n" + Site(g * 10 + f, host) + "</outline>\n";
        }
        xml += "</outline>\n";
    }
    return xml + "</body></opml>\n";
}

// `perFolder` sites in each of 100 folders.
std::string SiteOpml(int perFolder, const char* host)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><body>\n";
    for (int f = 0; f < 100; ++f) {
        xml += "<outline text=\"Folder " + std::to_string(f) + "\">\n";
        for (int s = 0; s < perFolder; ++s)
            xml += Site(f * perFolder + s, host);
        xml += "</outline>\n";
    }
    return xml + "</body></opml>\n";
}

// Median of the merges of `source` into fresh copies of the list in `listPath`.
double MergeMs(const std::wstring& listPath, const CChannelList& source, CChannelList::CMergeCounts* counts)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        CChannelList list;
        list.Load(listPath.c_str());
        const double start = BenchNowMs();
        *counts = list.MergeFrom(source);
        times.push_back(BenchNowMs() - start);
    }
    return BenchMedian(times);
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    const std::wstring listPath = testfiles::CachePath(L"list.opml");
    const std::wstring sourcePath = testfiles::CachePath(L"source.opml");
    struct Case
    {
        const char* name;
        std::string list, source;
    };
    const Case cases[] = {
        {"Merge of 5,000 folders, half of them listed", FolderOpml(0, 250, true, "l"), FolderOpml(0, 500, false, "s")},
        {"Merge of 50,000 folders, half of them listed", FolderOpml(0, 2500, true, "l"),
         FolderOpml(0, 5000, false, "s")},
        {"Merge of 100,000 sites into 100 listed folders", SiteOpml(10, "l"), SiteOpml(1000, "s")},
    };
    for (const Case& c : cases) {
        testfiles::WriteBytes(listPath, c.list);
        testfiles::WriteBytes(sourcePath, c.source);
        CChannelList source;
        if (!source.Load(sourcePath.c_str())) {
            std::printf("%s: the source did not load\n", c.name);
            continue;
        }
        CChannelList::CMergeCounts counts;
        const double ms = MergeMs(listPath, source, &counts);
        std::printf("%s: %d added, %d already listed; median of %d runs\n", c.name, counts.added, counts.alreadyListed,
                    kRuns);
        PrintFigure(c.name, ms, "ms", 1000, BenchGoal::AtMost);
    }
    testfiles::EmptyCacheFolder();
    CoUninitialize();
    return 0;
}
