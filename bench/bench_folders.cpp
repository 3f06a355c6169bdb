// Folders and the moves of whole lists: an import of 1,000 sites in 50 folders
// merged into a list of 1,000 (both files read, the merge, the save), and the
// export of 10,000 sites in 100 folders (written and read back). Goals: each
// under 1 s.
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <string>
#include "bench/BenchReport.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "tests/support/cache_files.h"

namespace {

const int kRuns = 5;

// count sites in `folders` folders (0: flat), numbered from `first`.
std::string NestedOpml(int count, int folders, int first)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><body>\n";
    // Whole-number division drops a remainder: 1,000 sites in 50 folders make 20 each, but 30
    // folders would hold only 990 sites in all. Use counts that divide evenly.
    const int perFolder = folders > 0 ? count / folders : count;
    char line[512];
    // A flat list takes one pass without the folder element around it, so both shapes share the
    // same site loop.
    for (int f = 0; f < (folders > 0 ? folders : 1); ++f) {
        if (folders > 0)
            xml += "<outline text=\"Folder " + std::to_string(f) + "\">\n";
        for (int s = 0; s < perFolder; ++s) {
            // Numbers run on from folder to folder without gaps. With first 500 and 20 sites a
            // folder, the last site of folder 49 gets 500 + 49 * 20 + 19 = 1499.
            const int n = first + f * perFolder + s;
            // The address depends on n alone: site 500 is on host h15 (500 % 97) with path
            // /feed/500 in whichever list it appears. That makes the overlap of two lists a matter
            // of their number ranges, while 97 hosts keep the addresses from all sharing one.
            std::snprintf(line, sizeof(line),
                          "<outline text=\"Site %d\" title=\"Site %d\" type=\"rss\" "
                          "xmlUrl=\"http://h%d.example/feed/%d\" htmlUrl=\"http://h%d.example/\"/>\n",
                          n, n, n % 97, n, n % 97);
            xml += line;
        }
        if (folders > 0)
            xml += "</outline>\n";
    }
    return xml + "</body></opml>\n";
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    const std::wstring current = testfiles::CachePath(L"current.opml");
    const std::wstring imported = testfiles::CachePath(L"imported.opml");
    const std::wstring merged = testfiles::CachePath(L"merged.opml");
    const std::wstring large = testfiles::CachePath(L"large.opml");
    const std::wstring exported = testfiles::CachePath(L"exported.opml");

    // The list of 1,000 as the program stores it; half the import is new.
    {
        CChannelList list;
        testfiles::WriteBytes(current, NestedOpml(1000, 0, 0));
        list.Load(current.c_str());
        list.Save(current.c_str());
    }
    // The import holds sites 500 to 1499 and the current list 0 to 999, so 500 to 999 are in both
    // and 1000 to 1499 are new.
    testfiles::WriteBytes(imported, NestedOpml(1000, 50, 500));
    CChannelList::CMergeCounts counts;
    // Both lists are loaded afresh in each run, because the merge changes its target: a second
    // merge into the same list would find the new sites already there. The result is saved under
    // another name for the same reason, so that current.opml stays unmerged for the next run.
    double merge = BenchMedianMs(kRuns, [&] {
        CChannelList list, source;
        list.Load(current.c_str());
        source.Load(imported.c_str());
        std::vector<std::wstring> names;
        // Reading the names in the cache folder is part of an import, so it is inside the timed
        // part.
        CLocalStore::GetCacheFolderNames(&names);
        counts = list.MergeFrom(source, &names);
        list.Save(merged.c_str());
    });
    std::printf("import: %d added, %d already there\n", counts.added, counts.alreadyListed);

    testfiles::WriteBytes(large, NestedOpml(10000, 100, 0));
    // Loaded once, outside the timing, so that the figure below covers the export alone.
    CChannelList list;
    list.Load(large.c_str());
    int exportedOk = 0;
    double exportMs = BenchMedianMs(kRuns, [&] { exportedOk = list.Export(exported.c_str()); });
    double loadNested = BenchMedianMs(kRuns, [&] {
        CChannelList again;
        again.Load(large.c_str());
    });
    // The same 10,000 sites without folders replace the nested file under the same name, so this
    // must stay after the nested load has been timed.
    testfiles::WriteBytes(large, NestedOpml(10000, 0, 0));
    double loadFlat = BenchMedianMs(kRuns, [&] {
        CChannelList again;
        again.Load(large.c_str());
    });
    std::printf("export of 10,000: %s; medians of %d runs\n", exportedOk ? "read back whole" : "FAILED", kRuns);
    PrintFigure("Import-merge of 1,000 sites in 50 folders into 1,000", merge, "ms", 1000, BenchGoal::AtMost);
    PrintFigure("Export of 10,000 sites in 100 folders", exportMs, "ms", 1000, BenchGoal::AtMost);
    // The yardstick is the flat load just measured on the same machine and not a fixed time, so
    // the figure shows what the folders add, however fast the machine is.
    PrintFigure("Load of 10,000 sites in 100 folders vs flat", loadNested, "ms", loadFlat, BenchGoal::AtMost, 1.2);
    testfiles::EmptyCacheFolder();
    CoUninitialize();
    return 0;
}
