// Folders of the subscription list and the list's round trips: the store's
// own file, import (merge and replace) and the standard export, each read back
// by the program and, for the exports, by an independent OPML reader
// (tests/opml_readback_test.py reads what this program leaves in
// "opml_readback" beside the build).
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Folder.h"
#include "model/LocalStore.h"
#include "tests/support/cache_files.h"

namespace {

// A tree of folders and sites, as a case describes it.
struct Node
{
    std::wstring title;
    std::wstring address;   // empty for a folder
    // Stays empty for a site. LinesOf, Build and ForeignOutlines look at the address first and go
    // into this list only when the address is empty, so anything held by a site would be passed
    // over.
    std::vector<Node> held;
};

Node Site(const std::wstring& title, const std::wstring& address) { return {title, address, {}}; }
// The empty address is what marks the node as a folder for the functions below. Without a second
// argument the folder is an empty one.
Node Folder(const std::wstring& title, std::vector<Node> held = {}) { return {title, L"", std::move(held)}; }

// One line per folder ("F|path") and site ("S|path|title|address"), in tree
// order: what any reader of the file must find.
void LinesOf(const std::vector<Node>& nodes, const std::wstring& path, std::vector<std::wstring>* lines)
{
    // Each folder's line comes before the lines of what it holds, so the result fixes the order of
    // the tree as well as its contents.
    for (const Node& node : nodes) {
        if (node.address.empty()) {
            // Joined with the same " / " that CChannelList::FolderPath is expected to give,
            // because the two LinesOf functions are compared as text. Old in Languages in Tech
            // becomes "F|Tech / Languages / Old"; a top folder has no separator before it.
            const std::wstring inner = path.empty() ? node.title : path + L" / " + node.title;
            lines->push_back(L"F|" + inner);
            LinesOf(node.held, inner, lines);
        } else {
            lines->push_back(L"S|" + path + L"|" + node.title + L"|" + node.address);
        }
    }
}

// The same lines taken from a real list, through its outline. An entry stands for a folder when
// pFolder is set and for a site otherwise, and the order is kept as GetOutline gives it, so a
// misplaced entry fails a comparison just as a lost one does.
std::vector<std::wstring> LinesOf(const CChannelList& list)
{
    std::vector<COutlineEntry> entries;
    list.GetOutline(&entries);
    std::vector<std::wstring> lines;
    for (const COutlineEntry& entry : entries) {
        if (entry.pFolder) {
            lines.push_back(L"F|" + CChannelList::FolderPath(entry.pFolder));
        } else {
            // A title or address that is null reads as empty text here; building a wstring from a
            // null pointer would be undefined behaviour.
            lines.push_back(L"S|" + CChannelList::FolderPath(entry.pChannel->GetFolder()) + L"|" +
                            (entry.pChannel->GetTitle() ? entry.pChannel->GetTitle() : L"") + L"|" +
                            (entry.pChannel->GetXmlUrl() ? entry.pChannel->GetXmlUrl() : L""));
        }
    }
    return lines;
}

// Fills the list depth first, in the order of the nodes. The folder AddFolder returns becomes the
// parent for what that node holds, and a null pFolder means the top level.
void Build(CChannelList* list, const std::vector<Node>& nodes, CFolder* pFolder)
{
    for (const Node& node : nodes) {
        if (node.address.empty()) {
            Build(list, node.held, list->AddFolder(node.title.c_str(), pFolder));
            continue;
        }
        auto* pChannel = new CChannel;
        pChannel->SetTitle(node.title.c_str());
        pChannel->SetXmlUrl(node.address.c_str());
        // Called after the title is set because the name follows from it: a site titled Alpha is
        // stored with the file name Alpha.xml, as a later test checks.
        pChannel->MakeFileName();
        list->Add(pChannel, pFolder);
    }
}

// Makes text fit for a double-quoted XML attribute. It goes through the text once, so the
// ampersand of an entity just written is not escaped again: "Beta & Co" becomes "Beta &amp; Co".
// Working on UTF-8 bytes does no harm, since the bytes of a character outside ASCII never equal
// one of the three tested.
std::string Escaped(const std::wstring& text)
{
    std::string out;
    for (char c : testfiles::Utf8(text)) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// The tree as another reader writes it: folders are outlines with only a
// text, sites have "text" and "xmlUrl" (titleAttribute: "title" too).
std::string ForeignOutlines(const std::vector<Node>& nodes, bool titleAttribute)
{
    // Calls itself for what a folder holds, so the nesting of the outlines is the nesting of the
    // nodes.
    std::string xml;
    for (const Node& node : nodes) {
        std::string names = "text=\"" + Escaped(node.title) + "\"";
        if (titleAttribute)
            names += " title=\"" + Escaped(node.title) + "\"";
        // The address decides the form: a site is one closed element with type and xmlUrl, a
        // folder is an open element around its content and carries neither.
        if (!node.address.empty())
            xml += "<outline " + names + " type=\"rss\" xmlUrl=\"" + Escaped(node.address) + "\"/>\n";
        else
            xml += "<outline " + names + ">\n" + ForeignOutlines(node.held, titleAttribute) + "</outline>\n";
    }
    return xml;
}

// Wraps the outlines in a complete document. The title in the head is not part of any expected
// line, so a loader that took it for a folder or a site would fail the comparison.
std::string ForeignFile(const std::vector<Node>& nodes, bool titleAttribute)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>Other reader</title></head>"
           "<body>\n" +
           ForeignOutlines(nodes, titleAttribute) + "</body></opml>\n";
}

struct RoundTripCase
{
    // Also the base name of the files left in "opml_readback". It has to be unique, or a later
    // case would overwrite an earlier one, and may hold only characters a file name allows.
    const char* name;
    std::vector<Node> tree;
    bool foreignReadable;   // no empty folder: another reader's file can hold the tree
};

std::vector<RoundTripCase> RoundTripCases()
{
    std::vector<RoundTripCase> cases;
    // The ampersands in a title and in an address query check that escaping and reading back
    // cancel out.
    cases.push_back({"flat",
                     {Site(L"Alpha", L"http://127.0.0.1/alpha.xml"), Site(L"Beta & Co", L"https://beta.test/rss"),
                      Site(L"Gamma", L"http://gamma.test/feed?x=1&y=2")},
                     true});
    // Tech Two comes after the nested Languages folder, so a reader has to return to Tech once the
    // inner folders close. One that stayed in Old or Languages would give the site a wrong path.
    cases.push_back({"nested3",
                     {Folder(L"Tech",
                             {Site(L"Tech One", L"http://t.test/1"),
                              Folder(L"Languages", {Site(L"Cpp", L"http://t.test/cpp"),
                                                    Folder(L"Old", {Site(L"Fortran", L"http://t.test/f77")})}),
                              Site(L"Tech Two", L"http://t.test/2")}),
                      Site(L"Top", L"http://top.test/")},
                     true});
    cases.push_back({"empty_folders",
                     // An empty folder stands after the sites of its level.
                     {Site(L"Lonely", L"http://lonely.test/"), Folder(L"Empty"),
                      Folder(L"Outer", {Folder(L"Inner empty")})},
                     false});
    // Folder and sites share one title and the two sites differ by address and folder alone, so
    // anything that told them apart by title would merge or drop one.
    cases.push_back({"same_title",
                     {Folder(L"News", {Site(L"News", L"http://news.test/a")}), Site(L"News", L"http://news.test/b")},
                     true});
    std::vector<Node> big;
    for (int f = 0; f < 50; ++f) {
        Node folder = Folder(L"Folder " + std::to_wstring(f));
        for (int s = 0; s < 20; ++s) {
            const std::wstring n = std::to_wstring(f * 20 + s);
            folder.held.push_back(Site(L"Site " + n, L"http://h" + std::to_wstring(f) + L".test/feed/" + n));
        }
        big.push_back(std::move(folder));
    }
    cases.push_back({"thousand_in_fifty", std::move(big), true});
    return cases;
}

// Widens char by char without any decoding, which is right for plain ASCII such as the case names
// and wrong for anything beyond it.
std::wstring Wide(const char* text)
{
    return std::wstring(text, text + strlen(text));
}

// For the independent reader: the exported file and the lines it must find.
void LeaveForReadBack(const char* name, const std::wstring& exported, const std::vector<std::wstring>& lines)
{
    // The path is relative to the current directory of the test run. The result is not looked at
    // because the folder is there already from the second case on; if it could not be made, the
    // copy below fails and reports it.
    CreateDirectoryW(L"opml_readback", nullptr);
    const std::wstring base = L"opml_readback\\" + Wide(name);
    // FALSE lets the copy replace the file of an earlier run. A failed ASSERT leaves this helper
    // but not the test that called it, which goes on with the case after recording the failure.
    ASSERT_TRUE(CopyFileW(exported.c_str(), (base + L".opml").c_str(), FALSE)) << name;
    std::wstring expected;
    for (const std::wstring& line : lines)
        expected += line + L"\n";
    ASSERT_TRUE(testfiles::WriteUtf8(base + L".expected", expected)) << name;
}

class OpmlFolders : public testing::Test
{
protected:
    // Runs before each test. The cases inside one test share the folder and write over the same
    // file names.
    void SetUp() override { testfiles::EmptyCacheFolder(); }
    std::wstring Path(const WCHAR* name) { return CachePath(name); }
};

TEST_F(OpmlFolders, RoundTripsKeepEveryFolderAndSite)
{
    for (const RoundTripCase& c : RoundTripCases()) {
        std::vector<std::wstring> expected;
        LinesOf(c.tree, L"", &expected);

        CChannelList built;
        Build(&built, c.tree, nullptr);
        // Checked before any file is written, so that a failure further down points at saving,
        // loading or merging and not at the way the list was built.
        ASSERT_EQ(LinesOf(built), expected) << c.name << ": built";

        // The store's own file.
        const std::wstring stored = Path(L"stored.opml");
        ASSERT_EQ(built.Save(stored.c_str()), 1) << c.name;
        CChannelList loaded;
        ASSERT_EQ(loaded.Load(stored.c_str()), 1) << c.name;
        EXPECT_EQ(LinesOf(loaded), expected) << c.name << ": saved and loaded";
        // Saves what the loader made of the file. A loss that appears only when loaded data is
        // written again would go unnoticed after a single round.
        ASSERT_EQ(loaded.Save(stored.c_str()), 1) << c.name;
        CChannelList again;
        ASSERT_EQ(again.Load(stored.c_str()), 1) << c.name;
        EXPECT_EQ(LinesOf(again), expected) << c.name << ": saved twice";

        // The export, read back here and by the independent reader.
        const std::wstring exported = Path(L"exported.opml");
        // Exports the loaded list and not the built one, so the exported file has passed through
        // the store's own format first.
        ASSERT_EQ(loaded.Export(exported.c_str()), 1) << c.name;
        CChannelList fromExport;
        ASSERT_EQ(fromExport.Load(exported.c_str()), 1) << c.name;
        EXPECT_EQ(LinesOf(fromExport), expected) << c.name << ": exported and loaded";
        LeaveForReadBack(c.name, exported, expected);

        // Import: merged into an empty list, and into the list itself (all
        // there already), and into a list of other sites, whose sites stay first.
        CChannelList source;
        ASSERT_EQ(source.Load(exported.c_str()), 1);
        CChannelList empty;
        // The counts of this first merge are not checked. The variable is filled again below,
        // where merging the same source a second time must add nothing.
        CChannelList::CMergeCounts counts = empty.MergeFrom(source);
        EXPECT_EQ(LinesOf(empty), expected) << c.name << ": merged into an empty list";
        counts = empty.MergeFrom(source);
        EXPECT_EQ(counts.added, 0) << c.name;
        // Counts site lines only, as folders are not part of the number. For "nested3" it is 5,
        // although the tree also has three folders.
        EXPECT_EQ(counts.alreadyListed, static_cast<int>(std::count_if(expected.begin(), expected.end(),
                                                                       [](const std::wstring& l) { return l[0] == L'S'; })))
            << c.name;
        EXPECT_EQ(LinesOf(empty), expected) << c.name << ": merged twice";

        CChannelList other;
        Build(&other, {Site(L"Mine", L"http://mine.test/")}, nullptr);
        other.MergeFrom(source);
        // The list's own site is expected unchanged in front, followed by the imported lines
        // exactly as they stand in the source.
        std::vector<std::wstring> mineFirst = {L"S||Mine|http://mine.test/"};
        mineFirst.insert(mineFirst.end(), expected.begin(), expected.end());
        EXPECT_EQ(LinesOf(other), mineFirst) << c.name << ": merged into another list";

        if (!c.foreignReadable)
            continue;
        // Another reader's file, with and without "title" beside "text".
        for (bool titleAttribute : {true, false}) {
            // The second pass writes no "title" attribute, so the loader has to take the names of
            // folders and sites from "text" alone.
            ASSERT_TRUE(testfiles::WriteBytes(Path(L"foreign.opml"), ForeignFile(c.tree, titleAttribute)));
            CChannelList foreign;
            ASSERT_EQ(foreign.Load(Path(L"foreign.opml").c_str()), 1) << c.name;
            EXPECT_EQ(LinesOf(foreign), expected) << c.name << ": another reader's file, title " << titleAttribute;
        }
    }
}

TEST_F(OpmlFolders, StoredSitesGainTextAndTypeAndKeepTheirOwnAttributes)
{
    CChannelList list;
    Build(&list, {Site(L"Alpha", L"http://a.test/")}, nullptr);
    const std::wstring path = Path(L"stored.opml");
    ASSERT_EQ(list.Save(path.c_str()), 1);
    const std::string bytes = testfiles::ReadBytes(path);
    // The search is case sensitive. The store's own file spells the address attribute in lower
    // case, and the check after the loop makes sure the standard spelling does not appear there as
    // well.
    for (const char* attribute : {"xmlurl=\"http://a.test/\"", "text=\"Alpha\"", "type=\"rss\"", "filename=\"Alpha.xml\""})
        EXPECT_NE(bytes.find(attribute), std::string::npos) << attribute << " in " << bytes;
    EXPECT_EQ(bytes.find("xmlUrl"), std::string::npos) << bytes;
    // The file does contain text="Alpha", so this also means that the site's outline begins with
    // some other attribute.
    EXPECT_EQ(bytes.find("<outline text=\"Alpha\""), std::string::npos) << "no folder for a flat list: " << bytes;

    const std::wstring exported = Path(L"exported.opml");
    ASSERT_EQ(list.Export(exported.c_str()), 1);
    const std::string standard = testfiles::ReadBytes(exported);
    for (const char* attribute : {"version=\"2.0\"", "xmlUrl=\"http://a.test/\"", "text=\"Alpha\"", "type=\"rss\""})
        EXPECT_NE(standard.find(attribute), std::string::npos) << attribute << " in " << standard;
    // None of the store's private attributes may reach the export. "xmlurl" does not match the
    // standard "xmlUrl" because the search tells upper from lower case.
    for (const char* ours : {"xmlurl", "filename", "date_downloaded", "etag"})
        EXPECT_EQ(standard.find(ours), std::string::npos) << ours << " in " << standard;
}

TEST_F(OpmlFolders, FolderCommandsKeepTheTreeInOrder)
{
    CChannelList list;
    Build(&list,
          {Folder(L"News", {Site(L"N1", L"http://n.test/1")}), Folder(L"Sport", {Site(L"S1", L"http://s.test/1")}),
           Site(L"Loose", L"http://l.test/")},
          nullptr);
    // Titles are found whatever their case, while the stored spelling stays as it was, as the
    // lines below show.
    CFolder* pNews = list.FindFolder(L"news");
    CFolder* pSport = list.FindFolder(L"SPORT");
    ASSERT_NE(pNews, nullptr);
    ASSERT_NE(pSport, nullptr);
    // Returns the folder that is there. AddFolder differs: called twice with one title it makes
    // two folders, which the merge test further down relies on.
    EXPECT_EQ(list.FindOrAddFolder(L"News"), pNews);
    // An empty title is refused with null and leaves no folder behind; the next comparison of the
    // whole tree would show one.
    EXPECT_EQ(list.AddFolder(L""), nullptr);

    CChannel* pLoose = list.FindByAddress(L"HTTP://L.TEST");
    ASSERT_NE(pLoose, nullptr);
    // The moved site goes behind the sites the folder already holds, here after N1, and its line
    // at the top level disappears.
    ASSERT_EQ(list.MoveToFolder(pLoose, pNews), 1);
    EXPECT_EQ(list.FolderOf(pLoose), pNews);
    EXPECT_EQ(LinesOf(list), (std::vector<std::wstring>{L"F|News", L"S|News|N1|http://n.test/1", L"S|News|Loose|http://l.test/",
                                                         L"F|Sport", L"S|Sport|S1|http://s.test/1"}));

    CFolder* pLocal = list.AddFolder(L"Local", pSport);
    ASSERT_NE(pLocal, nullptr);
    // Local was made inside Sport, so the site leaves News for a folder two levels down. The
    // comparison below also shows the rename reaching the paths of everything inside Sports.
    ASSERT_EQ(list.MoveToFolder(list.FindByAddress(L"http://n.test/1"), pLocal), 1);
    ASSERT_EQ(list.RenameFolder(pSport, L"Sports"), 1);
    EXPECT_EQ(list.RenameFolder(pSport, L""), 0);
    EXPECT_EQ(LinesOf(list), (std::vector<std::wstring>{L"F|News", L"S|News|Loose|http://l.test/", L"F|Sports",
                                                         L"S|Sports|S1|http://s.test/1", L"F|Sports / Local",
                                                         L"S|Sports / Local|N1|http://n.test/1"}));

    // Removing a folder hands what it holds to its parent.
    ASSERT_EQ(list.RemoveFolder(pSport), 1);
    EXPECT_EQ(LinesOf(list), (std::vector<std::wstring>{L"F|News", L"S|News|Loose|http://l.test/", L"S||S1|http://s.test/1",
                                                         L"F|Local", L"S|Local|N1|http://n.test/1"}));
    EXPECT_EQ(list.MoveToFolder(pLoose, pSport), 0) << "a folder that is gone";
    // Null stands for the top level both as a target here and as the answer of FolderOf.
    EXPECT_EQ(list.MoveToFolder(pLoose, nullptr), 1);
    EXPECT_EQ(list.FolderOf(pLoose), nullptr);
}

TEST_F(OpmlFolders, MergeCountsWhatItDidAndKeepsWhatIsListed)
{
    CChannelList list;
    Build(&list, {Site(L"Kept", L"http://kept.test/rss")}, nullptr);
    CChannel* pKept = list.FindByAddress(L"http://kept.test/rss");
    // The imported list knows nothing of this value. Finding it again after the merge, on the same
    // channel object, shows that the listed site was neither replaced nor reset.
    pKept->SetEtag(L"\"e1\"");
    // Six sites, covering the four outcomes: one differs from the listed site in case and a final
    // slash, two are feed: addresses to be turned into http and https, one has no address, and two
    // use schemes that are not for the web. The spaces around one address have to go.
    ASSERT_TRUE(testfiles::WriteBytes(
        Path(L"import.opml"),
        "<opml version=\"2.0\"><body>"
        "<outline text=\"Kept again\" xmlUrl=\"HTTP://KEPT.TEST/rss/\"/>"
        "<outline text=\"Folder\"><outline text=\"New\" xmlUrl=\" feed://new.test/rss \"/>"
        "<outline text=\"Secure\" xmlUrl=\"feed:https://secure.test/rss\"/></outline>"
        "<outline text=\"No address\" type=\"rss\"/>"
        "<outline text=\"Script\" xmlUrl=\"javascript:alert(1)\"/>"
        "<outline text=\"Local file\" xmlUrl=\"file:///etc/passwd\"/>"
        "</body></opml>"));
    CChannelList source;
    ASSERT_EQ(source.Load(Path(L"import.opml").c_str()), 1);
    // A file of that name is in the folder already: the new site must not read it.
    const std::vector<std::wstring> inFolder = {L"New.xml", L"New.read"};
    // The second argument names the files already present. Title New would lead to New.xml, so the
    // merge has to choose another name for that site.
    CChannelList::CMergeCounts counts = list.MergeFrom(source, &inFolder);
    EXPECT_EQ(counts.added, 2);
    EXPECT_EQ(counts.alreadyListed, 1);
    EXPECT_EQ(counts.withoutAddress, 1);
    EXPECT_EQ(counts.refused, 2);
    // The listed site keeps its title and does not become "Kept again". The site without an
    // address and the two refused ones leave no line.
    EXPECT_EQ(LinesOf(list), (std::vector<std::wstring>{L"S||Kept|http://kept.test/rss", L"F|Folder",
                                                         L"S|Folder|New|http://new.test/rss",
                                                         L"S|Folder|Secure|https://secure.test/rss"}));
    EXPECT_EQ(list.FindByAddress(L"http://kept.test/rss"), pKept);
    EXPECT_STREQ(pKept->GetEtag(), L"\"e1\"");
    // Needed before the next check, because EXPECT_STRNE takes a null string as different from any
    // text and would pass for a site without a file name.
    ASSERT_NE(list.FindByAddress(L"http://new.test/rss")->GetFileName(), nullptr);
    EXPECT_STRNE(list.FindByAddress(L"http://new.test/rss")->GetFileName(), L"New.xml");
}

// Where a merge puts each site and folder: nested folders, a title met again
// under another parent, titles differing in case only, a title two folders
// share, folders without sites, and sites that come to a folder out of order.
TEST_F(OpmlFolders, MergeFindsFoldersByTitleAndParentAndKeepsTheOrder)
{
    auto add = [](CChannelList* list, const WCHAR* title, CFolder* pFolder) {
        auto* pChannel = new CChannel;
        pChannel->SetTitle(title);
        pChannel->SetXmlUrl((std::wstring(L"http://") + title + L".test/").c_str());
        pChannel->MakeFileName();
        list->Add(pChannel, pFolder);
        return pChannel;
    };
    CChannelList list;
    CFolder* pNews = list.AddFolder(L"News");
    CFolder* pLocal = list.AddFolder(L"Local", pNews);
    CFolder* pTech = list.AddFolder(L"Tech");
    CFolder* pDup = list.AddFolder(L"Dup");
    // Gives a second top folder with the same title. Which of the two receives an imported site is
    // checked by pointer at the end, since their paths read the same.
    CFolder* pDupToo = list.AddFolder(L"Dup");
    add(&list, L"a", pNews);
    add(&list, L"b", pLocal);
    add(&list, L"c", pTech);
    add(&list, L"d", nullptr);
    add(&list, L"e", pDup);
    add(&list, L"f", pDupToo);

    CChannelList source;
    CFolder* pNewsThere = source.AddFolder(L"news");
    CFolder* pLocalThere = source.AddFolder(L"LOCAL", pNewsThere);
    CFolder* pDeep = source.AddFolder(L"Deep", pLocalThere);
    CFolder* pTechThere = source.AddFolder(L"Tech");
    CFolder* pTechNews = source.AddFolder(L"News", pTechThere);
    CFolder* pTopLocal = source.AddFolder(L"Local");
    CFolder* pEmpty = source.AddFolder(L"Empty");
    CFolder* pDupThere = source.AddFolder(L"dup");
    source.AddFolder(L"Inner", pEmpty);
    add(&source, L"s1", pTechNews);
    add(&source, L"s2", pNewsThere);
    add(&source, L"s3", pDeep);
    add(&source, L"s4", nullptr);
    add(&source, L"s5", pLocalThere);
    add(&source, L"s6", pTopLocal);
    add(&source, L"s7", pDupThere);
    add(&source, L"s8", pTechThere)->SetXmlUrl(L"HTTP://A.TEST:80/");
    add(&source, L"s9", pNewsThere);

    const CChannelList::CMergeCounts counts = list.MergeFrom(source);
    EXPECT_EQ(counts.added, 8);
    EXPECT_EQ(counts.alreadyListed, 1);
    // Traced in source order: s1 needs a new folder and goes to the end; s2 goes behind b, the
    // last site anywhere under News; s3 goes to the end in the new Deep. Later s5 follows s3,
    // because Deep lies within Local, and s9 follows s5 for the same reason. The top level counts
    // everything as inside it, so s4 lands at the end of what is there when its turn comes.
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    std::vector<std::wstring> sites;
    for (const CChannel* pChannel : channels)
        sites.push_back(CChannelList::FolderPath(pChannel->GetFolder()) + L"|" + pChannel->GetTitle());
    // Each after the last site its folder holds at any depth, at the end when
    // it holds none, one after another in the source's order.
    EXPECT_EQ(sites, (std::vector<std::wstring>{L"News|a", L"News / Local|b", L"News|s2", L"Tech|c", L"|d", L"Dup|e",
                                                 L"Dup|s7", L"Dup|f", L"Tech / News|s1", L"News / Local / Deep|s3",
                                                 L"News / Local|s5", L"News|s9", L"|s4", L"Local|s6"}));
    std::vector<CFolder*> folders;
    list.GetFolders(folders);
    std::vector<std::wstring> paths;
    for (const CFolder* pFolder : folders)
        paths.push_back(CChannelList::FolderPath(pFolder));
    // The new folders stand in the order in which their first site arrived, s1 before s3 before
    // s6, and not in the source's order, where Deep was made before the News in Tech. Those
    // without any site, Empty and Inner, follow at the end.
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"News", L"News / Local", L"Tech", L"Dup", L"Dup", L"Tech / News",
                                                 L"News / Local / Deep", L"Local", L"Empty", L"Empty / Inner"}));
    // Index 6 is s7, right after e at index 5.
    EXPECT_EQ(channels[6]->GetFolder(), pDup) << "the first of two folders of one title";
}

TEST_F(OpmlFolders, CraftedDepthAndSitesHoldingOutlinesLoseNoFeed)
{
    std::string deep;
    const int depth = 200;
    // Opens 200 outlines around one site; the second loop closes the same number, so the document
    // stays well formed.
    for (int i = 0; i < depth; ++i)
        deep += "<outline text=\"L" + std::to_string(i) + "\">";
    deep += "<outline text=\"Deep\" xmlUrl=\"http://deep.test/\"/>";
    for (int i = 0; i < depth; ++i)
        deep += "</outline>";
    ASSERT_TRUE(testfiles::WriteBytes(
        Path(L"deep.opml"), "<opml><body>" + deep +
                                "<outline text=\"Parent\" xmlUrl=\"http://parent.test/\">"
                                "<outline text=\"Child\" xmlUrl=\"http://child.test/\"/></outline></body></opml>"));
    CChannelList list;
    ASSERT_EQ(list.Load(Path(L"deep.opml").c_str()), 1);
    // Asks only whether the three sites are found, not in which folder or at what depth they ended
    // up.
    EXPECT_NE(list.FindByAddress(L"http://deep.test/"), nullptr);
    EXPECT_NE(list.FindByAddress(L"http://parent.test/"), nullptr);
    EXPECT_NE(list.FindByAddress(L"http://child.test/"), nullptr);
    const std::wstring path = Path(L"saved.opml");
    ASSERT_EQ(list.Save(path.c_str()), 1);
    CChannelList again;
    ASSERT_EQ(again.Load(path.c_str()), 1);
    // Compares with the loaded list and not with a tree written out here: whatever structure the
    // first load settled on must come through a save and another load unchanged.
    EXPECT_EQ(LinesOf(again), LinesOf(list));
}

TEST(FeedAddress, TypedFormsReadAsWebAddresses)
{
    const struct
    {
        const WCHAR* typed;
        const WCHAR* address;   // null: no address at all
        BOOL noScheme;
    } cases[] = {
        {L"  http://a.test/rss \t", L"http://a.test/rss", FALSE},
        {L"feed://a.test/rss", L"http://a.test/rss", FALSE},
        {L"FEED:https://a.test/rss", L"https://a.test/rss", FALSE},
        {L"feed:http://a.test/rss", L"http://a.test/rss", FALSE},
        {L"feed:a.test/rss", L"http://a.test/rss", FALSE},
        {L"a.test/rss", L"a.test/rss", TRUE},
        {L"localhost:8080/rss", L"localhost:8080/rss", TRUE},
        {L"ftp://a.test/rss", L"ftp://a.test/rss", FALSE},
        {L"   ", nullptr, FALSE},
        {L"", nullptr, FALSE},
    };
    for (const auto& c : cases) {
        std::wstring address;
        // Starts as TRUE so that rows expecting FALSE pass only if the call writes it.
        BOOL noScheme = TRUE;
        const BOOL ok = NormalizeFeedAddress(c.typed, &address, &noScheme);
        EXPECT_EQ(ok != FALSE, c.address != nullptr);
        // For rows without an address the outputs are not examined, so their noScheme value has no
        // effect.
        if (c.address) {
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(noScheme, c.noScheme);
        }
    }
    EXPECT_TRUE(IsWebAddress(L"https://a.test"));
    // A web scheme alone is not enough: with nothing between the slashes there is no host.
    EXPECT_FALSE(IsWebAddress(L"http:///x"));
    EXPECT_FALSE(IsWebAddress(L"javascript:alert(1)"));
}

} // namespace

// Lists as other readers write them: attribute names in any case, an empty
// folder as an outline with a title alone, Windows-1252 bytes without a
// declaration. Each reads the same from the file and from its bytes, and
// comes back the same from the store's own file.
TEST_F(OpmlFolders, ListsOfOtherReadersAreReadAsTheyWriteThem)
{
    const struct
    {
        const char* name;
        std::string body;
        // Not always in the order of the body. Tech is written first in its case but expected
        // after the three sites, and Empty after Full: a folder without sites is listed behind the
        // rest of its level.
        std::vector<std::wstring> lines;
    } cases[] = {
        {"names in other cases",
         "<outline TEXT=\"Tech\" TYPE=\"Folder\"/><outline text=\"A\" XMLURL=\"http://a.test/\"/>"
         "<outline Title=\"B\" xmlURL=\"http://b.test/\"/><outline TITLE=\"C\" Type=\"rss\" XmlUrl=\"http://c.test/\"/>",
         {L"S||A|http://a.test/", L"S||B|http://b.test/", L"S||C|http://c.test/", L"F|Tech"}},
        {"an empty folder",
         "<outline text=\"Empty\"/><outline text=\"Full\"><outline text=\"S\" xmlUrl=\"http://s.test/\"/>"
         "<outline title=\"Inner\"/></outline>",
         {L"F|Full", L"S|Full|S|http://s.test/", L"F|Full / Inner", L"F|Empty"}},
        {"Windows-1252 without a declaration",
         "<outline text=\"Caf\xE9 d\x92hier \x93\x80\x94\" xmlUrl=\"http://cafe.test/\"/>",
         {L"S||Caf\u00e9 d\u2019hier \u201c\u20ac\u201d|http://cafe.test/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string opml = "<opml version=\"1.0\"><head><title>Other</title></head><body>" + c.body +
                                 "</body></opml>";
        ASSERT_TRUE(testfiles::WriteBytes(Path(L"other.opml"), opml));
        CChannelList fromFile, fromBytes, again;
        ASSERT_EQ(fromFile.Load(Path(L"other.opml").c_str()), 1);
        EXPECT_EQ(LinesOf(fromFile), c.lines);
        // The same bytes without a file, so both ways in have to agree on the encoding as well as
        // on the structure.
        ASSERT_EQ(fromBytes.LoadBytes(opml), 1);
        EXPECT_EQ(LinesOf(fromBytes), c.lines);
        ASSERT_EQ(fromFile.Save(Path(L"stored.opml").c_str()), 1);
        ASSERT_EQ(again.Load(Path(L"stored.opml").c_str()), 1);
        EXPECT_EQ(LinesOf(again), c.lines);
    }
}

// A site an imported list has in two folders (and at the top) is one site
// here, in the first of them; the export writes it in each, and the store's
// own file keeps those places. A site removed takes its places along.
TEST_F(OpmlFolders, ASiteInTwoFoldersIsOneSiteExportedInEach)
{
    ASSERT_TRUE(testfiles::WriteBytes(
        Path(L"import.opml"),
        "<opml version=\"2.0\"><body>"
        "<outline text=\"News\"><outline text=\"Daily\" xmlUrl=\"http://daily.test/rss\"/></outline>"
        "<outline text=\"Favourites\"><outline text=\"Daily\" xmlUrl=\"HTTP://DAILY.TEST/rss\"/></outline>"
        "<outline text=\"Daily\" xmlUrl=\"http://daily.test/rss\"/>"
        "</body></opml>"));
    CChannelList source;
    ASSERT_EQ(source.Load(Path(L"import.opml").c_str()), 1);
    CChannelList list;
    const CChannelList::CMergeCounts counts = list.MergeFrom(source);
    // The merge meets the site three times: the first outline adds it to News, the other two count
    // as already listed although they stand elsewhere in the tree.
    EXPECT_EQ(counts.added, 1);
    EXPECT_EQ(counts.alreadyListed, 2);
    // Favourites stays as a folder even though its one site is kept in News.
    const std::vector<std::wstring> tree = {L"F|News", L"S|News|Daily|http://daily.test/rss", L"F|Favourites"};
    EXPECT_EQ(LinesOf(list), tree);
    // The copies carry the title and address of the one stored site, so the upper-case host of the
    // second outline does not come back.
    const std::vector<std::wstring> everyPlace = {L"F|News", L"S|News|Daily|http://daily.test/rss", L"F|Favourites",
                                                  L"S|Favourites|Daily|http://daily.test/rss",
                                                  L"S||Daily|http://daily.test/rss"};
    // Uses EXPECT and not ASSERT because the lambda returns a value, and a failing ASSERT leaves
    // with a plain return, which compiles only in functions returning void.
    auto exportedLines = [this](CChannelList& from) {
        EXPECT_EQ(from.Export(Path(L"exported.opml").c_str()), 1);
        CChannelList exported;
        EXPECT_EQ(exported.Load(Path(L"exported.opml").c_str()), 1);
        return LinesOf(exported);
    };
    EXPECT_EQ(exportedLines(list), everyPlace);

    ASSERT_EQ(list.Save(Path(L"stored.opml").c_str()), 1);
    CChannelList stored;
    ASSERT_EQ(stored.Load(Path(L"stored.opml").c_str()), 1);
    EXPECT_EQ(LinesOf(stored), tree);
    EXPECT_EQ(exportedLines(stored), everyPlace);

    // Imported again, it adds no place twice.
    stored.MergeFrom(source);
    // The two are Favourites and the top level. News is the site's own folder and is not counted
    // among the others.
    EXPECT_EQ(stored.OtherPlaces().size(), 2u);
    ASSERT_EQ(stored.Remove(stored.FindByAddress(L"http://daily.test/rss")), 1);
    EXPECT_TRUE(stored.OtherPlaces().empty());
    // Both folders are still exported after the site is gone, so removing a site takes its places
    // but not the folders.
    EXPECT_EQ(exportedLines(stored), (std::vector<std::wstring>{L"F|News", L"F|Favourites"}));
}
