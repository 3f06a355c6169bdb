// Hostile input: every case must leave the program working and lose nothing.
// Feeds in the cache folder read into headlines, hostile subscription files
// loaded and saved, and server faults met by a transfer, on the real MSXML,
// WinInet and file system.
#include <windows.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "ui/DownloadDlg.h"
#include "net/HttpFetcher.h"
#include "feeds/UserFetchSettings.h"
#include "ui/VerifyFeedDlg.h"
#include "tests/support/SamplePaths.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

namespace {

using testfiles::CachePath;
using testfiles::EmptyCacheFolder;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Every file of a folder with its bytes: what "loses nothing" is checked against.
struct Snapshot
{
    // Equality depends on order as well as content. Two listings of an untouched folder compare
    // directly, but a list extended by hand has to be sorted on both sides first.
    std::vector<std::pair<std::wstring, std::string>> files;
    bool operator==(const Snapshot& o) const { return files == o.files; }
};

Snapshot TakeSnapshot(const std::wstring& folder)
{
    Snapshot s;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    // A folder that cannot be listed gives an empty snapshot, the same as a folder with no files
    // in it.
    if (h == INVALID_HANDLE_VALUE)
        return s;
    do {
        // Skips "." and ".." along with real subfolders, so a change inside a subfolder does not
        // show in the comparison.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            s.files.emplace_back(fd.cFileName, ReadBytes(folder + L"\\" + fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return s;
}

std::wstring CacheFolder()
{
    // One element more than the length passed on, and all zero: the text stays terminated even if
    // all MAX_PATH characters are filled, and is empty if nothing is written.
    WCHAR folder[MAX_PATH + 1] = {};
    CLocalStore::GetCacheFolder(folder, MAX_PATH);
    return folder;
}

std::string Fixture(const wchar_t* name) { return ReadBytes(SourceTreePath(L"samples/hostile/") + name); }

std::string Repeat(const std::string& piece, size_t times)
{
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The items are pasted in as they are, neither escaped nor checked. The "cut in the middle" case
// relies on this: its text breaks off inside a title and the closing channel and rss tags follow
// at once.
std::string FeedOf(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
           "<title>Big</title><link>http://big.example/</link>" +
           items + "</channel></rss>\n";
}

// 5,000 items of 1 KB of description each, about 5 MB: many headlines, and far
// more than any buffer of the reader or the transfer. (The DOM load under Wine
// takes time that grows with the square of the file's size: 50 MB took 30 s.)
std::string BigFeed()
{
    std::string item = "<item><title>Heavy item</title><link>http://big.example/i</link><description>" +
                       std::string(1024, 'x') + "</description></item>\n";
    return FeedOf(Repeat(item, 5000));
}

std::string OneHugeDescription()
{
    // 5 * 1024 * 1024 / 16 is 327,680 copies of a 14-byte piece, so 4,587,520 bytes of source in a
    // single text node.
    return FeedOf("<item><title>Huge</title><description>" + Repeat("&lt;p&gt;words", 5 * 1024 * 1024 / 16) +
                  "</description></item>");
}

std::string BinaryBytes()
{
    std::string bytes(64 * 1024, '\0');
    // A fixed seed gives the same 64 KB on every call, so a failure can be repeated and the bytes
    // served can be compared with the bytes stored. The first byte comes out as 0xDC.
    unsigned state = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32 by definition; with a signed state the overflow
        // would be undefined.
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after very short
        // cycles.
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

std::string Utf16Feed()
{
    // A \x escape swallows every hex digit that follows it, so each one here is followed by a
    // backslash, a "<" or the end of a literal piece. Text starting with a letter from a to f
    // placed right after an escape would change the character.
    std::wstring text = L"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss version=\"2.0\"><channel>"
                        L"<title>Wide</title><link>http://wide.example/</link><item><title>\x041F\x0440\x0438"
                        L"\x0432\x0435\x0442</title></item></channel></rss>";
    // wchar_t is a 16-bit little-endian unit on Windows, so the raw memory of the string already
    // is UTF-16 and the leading U+FEFF becomes the bytes FF FE. The length is counted in bytes and
    // leaves out the terminator.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// SetUp plants this marker in two files outside the cache folder, and HoldsSecret looks for it in
// parsed text. Finding it there means that a reference to a local file was followed.
const char kSecret[] = "TOP-SECRET-7f3a9c";

// Outcome of reading a hostile cache file into headlines.
enum class Reads
{
    Nothing,   // LoadItems false, no headlines
    Headlines, // LoadItems true with `items` headlines
    Either,    // a sound result either way; what was read must hold no secret
};

struct HostileFeed
{
    const char* name;
    // A function and not a string, so that fixtures are read and the 5 MB feeds built only when a
    // case runs, not while the program's globals are being initialised.
    std::function<std::string()> bytes;
    Reads reads;
    // Compared only when reads is Headlines, and only by the cache file test; the other rows leave
    // it at 0.
    size_t items;
};

// Two tests walk this table: one reads each entry as a cache file through LoadItems, the other
// serves it over HTTP to ValidateFeed. A new row therefore needs an outcome that holds on both
// paths.
const HostileFeed kHostileFeeds[] = {
    // An item never closed ends with its channel, as a recovering parser reads it.
    {"not well-formed", [] { return Fixture(L"not-well-formed.xml"); }, Reads::Headlines, 1},
    {"wrong root", [] { return Fixture(L"wrong-root.xml"); }, Reads::Nothing, 0},
    {"declared UTF-8, bytes Latin-1", [] { return Fixture(L"declared-utf8-is-latin1.xml"); }, Reads::Either, 0},
    {"declared Latin-1, bytes UTF-8", [] { return Fixture(L"declared-latin1-is-utf8.xml"); }, Reads::Headlines, 1},
    {"unknown encoding", [] { return Fixture(L"unknown-encoding.xml"); }, Reads::Either, 0},
    {"entity-expansion bomb", [] { return Fixture(L"entity-bomb.xml"); }, Reads::Nothing, 0},
    {"external entity naming a local file", [] { return Fixture(L"external-entity.xml"); }, Reads::Either, 0},
    {"external DTD naming a local file", [] { return Fixture(L"external-dtd.xml"); }, Reads::Either, 0},
    {"binary bytes", BinaryBytes, Reads::Nothing, 0},
    {"empty file", [] { return std::string(); }, Reads::Nothing, 0},
    // Cut inside an item, the root closed after it: the channel's end ends the item.
    {"cut in the middle", [] { return FeedOf("<item><title>One</title></item><item><title>Tw"); }, Reads::Headlines, 2},
    {"UTF-16 with byte-order mark", Utf16Feed, Reads::Headlines, 1},
    {"one 5 MB description", OneHugeDescription, Reads::Headlines, 1},
    {"5 MB feed of 5,000 items", BigFeed, Reads::Headlines, 5000},
};

class RobustnessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Leftovers of an earlier test would otherwise enter the snapshots and the file counts. A
        // failed ASSERT further down skips the test body, while TearDown still runs.
        EmptyCacheFolder();
        // What the external entities point at.
        ASSERT_TRUE(WriteBytes(L"C:\\rillcaster-secret.txt", kSecret));
        // The DTD declares an entity whose value is the marker, so a parser that loads it and
        // expands the entity shows the marker in its text.
        ASSERT_TRUE(WriteBytes(L"C:\\rillcaster-secret.dtd",
                               std::string("<!ENTITY leak \"") + kSecret + "\">"));
    }
    void TearDown() override
    {
        EmptyCacheFolder();
        DeleteFileW(L"C:\\rillcaster-secret.txt");
        DeleteFileW(L"C:\\rillcaster-secret.dtd");
    }
};

bool HoldsSecret(const WCHAR* text)
{
    // Null counts as holding no secret; a test for which a null text is itself an error has to
    // check that separately.
    if (!text)
        return false;
    // sizeof counts the terminator, hence the minus one. With it included, the search text would
    // hold a null character that no string built from text can contain, and every check would pass
    // without testing anything. Widening character by character works because the marker is plain
    // ASCII.
    std::wstring wide(kSecret, kSecret + sizeof(kSecret) - 1);
    return std::wstring(text).find(wide) != std::wstring::npos;
}

TEST_F(RobustnessTest, HostileCacheFilesReadSensiblyAndStayWhole)
{
    // A good neighbour in the same folder must not be touched either.
    std::string neighbour = ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml"));
    // Written once, before the loop: each case overwrites only Hostile.xml, so every snapshot
    // taken below also covers this file.
    ASSERT_TRUE(WriteBytes(CachePath(L"HarbourtonDail.xml"), neighbour));
    for (const HostileFeed& c : kHostileFeeds) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes();
        ASSERT_TRUE(WriteBytes(CachePath(L"Hostile.xml"), bytes));
        // Taken after the hostile file is written and before it is read, so that any difference at
        // the end of the case comes from the reading itself.
        Snapshot before = TakeSnapshot(CacheFolder());

        CChannel channel;
        channel.SetTitle(L"Hostile");
        channel.SetFileName(L"Hostile.xml");
        BOOL read = channel.LoadItems();
        // The items are not deleted here, and are used only while channel is still in scope.
        std::vector<CChannelItem*> items;
        channel.GetItems(items);

        switch (c.reads) {
        case Reads::Nothing:
            EXPECT_FALSE(read);
            EXPECT_TRUE(items.empty());
            break;
        case Reads::Headlines:
            EXPECT_TRUE(read);
            EXPECT_EQ(items.size(), c.items);
            break;
        case Reads::Either:
            // Both outcomes pass, but a failed read must not leave a partial list behind. For a
            // successful read the marker checks below are what counts.
            if (!read) {
                EXPECT_TRUE(items.empty());
            }
            break;
        }
        for (CChannelItem* item : items) {
            // Fatal, since the next lines dereference the pointer. It ends the whole test and not
            // just this case.
            ASSERT_NE(item, nullptr);
            EXPECT_NE(item->GetTitle(), nullptr);
            EXPECT_NE(item->GetDescription(), nullptr);
            EXPECT_FALSE(HoldsSecret(item->GetTitle()));
            EXPECT_FALSE(HoldsSecret(item->GetDescription()));
        }
        EXPECT_TRUE(TakeSnapshot(CacheFolder()) == before);
    }
}

// The table test only counts the headlines of this feed, which a shortened description would still
// satisfy. Here the length is checked too: 327,680 pieces of 8 characters make 2,621,440.
TEST_F(RobustnessTest, HugeCacheFilesKeepTheirText)
{
    ASSERT_TRUE(WriteBytes(CachePath(L"Hostile.xml"), OneHugeDescription()));
    CChannel channel;
    channel.SetFileName(L"Hostile.xml");
    ASSERT_TRUE(channel.LoadItems());
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    ASSERT_EQ(items.size(), 1u);
    // "&lt;p&gt;words" is 14 bytes of source and 8 characters of text.
    EXPECT_EQ(wcslen(items[0]->GetDescription()), size_t(5 * 1024 * 1024 / 16) * 8);
    EXPECT_STREQ(items[0]->GetTitle(), L"Huge");
}

// A subscription file whose "filename" values try to leave the cache folder.
TEST_F(RobustnessTest, CraftedFileNamesStayInsideTheCacheFolder)
{
    std::wstring path = CachePath(L"myChannels.opml");
    std::string original = Fixture(L"hostile-filenames.opml");
    ASSERT_TRUE(WriteBytes(path, original));
    CChannelList list;
    ASSERT_EQ(list.Load(path.c_str()), 1);
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    // All outlines have to survive the load: a crafted file name is to be replaced, not to cost
    // the reader the subscription.
    ASSERT_EQ(channels.size(), 11u);
    for (CChannel* channel : channels) {
        SCOPED_TRACE(testing::Message() << channel->GetTitle());
        const WCHAR* name = channel->GetFileName();
        ASSERT_NE(name, nullptr);
        // A separator or a drive colon is enough to lead elsewhere. "." and ".." contain none of
        // the three characters yet name folders, which is why they get checks of their own.
        EXPECT_EQ(wcspbrk(name, L"\\/:"), nullptr);
        EXPECT_STRNE(name, L".");
        EXPECT_STRNE(name, L"..");
        WCHAR full[MAX_PATH + 1];
        ASSERT_TRUE(CLocalStore::BuildPath(full, name, MAX_PATH));
        WCHAR resolved[MAX_PATH + 1];
        // Resolves any "." and ".." parts by text alone, so the file need not exist. A result of 0
        // means failure and would leave resolved unset.
        ASSERT_NE(GetFullPathNameW(full, MAX_PATH, resolved, nullptr), 0u);
        WCHAR folder[MAX_PATH + 1];
        // The folder goes through the same normalisation, so that the prefix test compares two
        // paths of the same form.
        GetFullPathNameW(CacheFolder().c_str(), MAX_PATH, folder, nullptr);
        // rfind with position 0 can match only at the start, which makes it a "begins with" test.
        // The added backslash matters: without it a folder C:\Cache would also accept
        // C:\Cache2\a.xml.
        EXPECT_EQ(std::wstring(resolved).rfind(std::wstring(folder) + L"\\", 0), 0u) << resolved;
    }
    // The counterpart to the crafted names: an ordinary name must come through unchanged.
    EXPECT_STREQ(channels.back()->GetFileName(), L"PlainAndGood.xml");
    // Loading alone must not rewrite the subscription file, even when names in it had to be
    // replaced.
    EXPECT_EQ(ReadBytes(path), original);
}

TEST_F(RobustnessTest, TenThousandOutlinesLoadAndSurviveASave)
{
    std::string opml = "<?xml version=\"1.0\"?><opml><body>";
    // Title and etag carry escaped characters on purpose. They have to be decoded on loading, as
    // checked on entry 9999, and escaped again on saving, or the second load would not find
    // well-formed XML.
    for (int i = 0; i < 10000; ++i)
        opml += "<outline title=\"Site " + std::to_string(i) + " &amp; Co\" xmlurl=\"http://s" + std::to_string(i) +
                ".example/feed.xml\" etag=\"&quot;" + std::to_string(i) + "&quot;\"/>";
    opml += "</body></opml>";
    std::wstring path = CachePath(L"myChannels.opml");
    ASSERT_TRUE(WriteBytes(path, opml));
    CChannelList list;
    ASSERT_EQ(list.Load(path.c_str()), 1);
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    ASSERT_EQ(channels.size(), 10000u);
    EXPECT_STREQ(channels[9999]->GetTitle(), L"Site 9999 & Co");
    EXPECT_STREQ(channels[9999]->GetEtag(), L"\"9999\"");
    ASSERT_EQ(list.Save(path.c_str()), 1);
    // A second list is loaded from the saved file, so what is checked below was really written and
    // is not left over in the first object.
    CChannelList again;
    ASSERT_EQ(again.Load(path.c_str()), 1);
    // The vector still holds the 10,000 pointers of the first list. Expecting 10,000 and not
    // 20,000 means that GetChannels has to replace the contents and not append to them.
    again.GetChannels(channels);
    ASSERT_EQ(channels.size(), 10000u);
    EXPECT_STREQ(channels[4321]->GetXmlUrl(), L"http://s4321.example/feed.xml");
}

TEST_F(RobustnessTest, FourKilobyteTitleIsKeptWholeAndNamesAShortFile)
{
    // The piece is 11 characters long: 4096 / 11 + 1 is 373 copies, 4,103 characters, cut to
    // 4,096. That is 372 whole pieces (4,092) and the word "Long", so the title ends in a letter
    // and trimming of trailing spaces cannot alter its length.
    std::string title = Repeat("Long title ", 4096 / 11 + 1).substr(0, 4096);
    std::wstring path = CachePath(L"myChannels.opml");
    ASSERT_TRUE(WriteBytes(path, "<?xml version=\"1.0\"?><opml><body><outline title=\"" + title +
                                     "\" xmlurl=\"http://long.example/\"/></body></opml>"));
    CChannelList list;
    ASSERT_EQ(list.Load(path.c_str()), 1);
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(wcslen(channels[0]->GetTitle()), 4096u);
    // The spaces are dropped and the first 14 characters kept: "Long" + "title" + "Long" + "t",
    // then ".xml", 18 characters in all.
    EXPECT_STREQ(channels[0]->GetFileName(), L"LongtitleLongt.xml");
    ASSERT_EQ(list.Save(path.c_str()), 1);
    // Loads into the list that already holds the channel. The count of 1 below requires Load to
    // replace the old entries.
    ASSERT_EQ(list.Load(path.c_str()), 1);
    list.GetChannels(channels);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(wcslen(channels[0]->GetTitle()), 4096u);
}

// Subscription files that must fail to load, and must still be there afterwards.
TEST_F(RobustnessTest, HostileSubscriptionFilesFailWithoutHarm)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // In the entity bomb each level repeats the one before it 16 times: a is 16 characters, b 256,
    // c 4,096, and h reaches 16^8, about 4.3 billion. The title uses h four times, over 17 billion
    // characters from less than 1 KB of source, so the load has to fail without expanding it.
    const Case cases[] = {
        {"not well-formed", "<?xml version=\"1.0\"?><opml><body><outline title=\"a\"></body></opml>"},
        {"wrong root", "<?xml version=\"1.0\"?><rss><body><outline title=\"a\"/></body></rss>"},
        {"entity bomb", "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
                        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
                        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
                        "<opml><body><outline title=\"&h;&h;&h;&h;\"/></body></opml>"},
        {"binary", BinaryBytes()},
        {"empty", ""},
    };
    std::wstring path = CachePath(L"myChannels.opml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        // A new list for each case, so that the empty result below belongs to this load alone.
        CChannelList list;
        EXPECT_EQ(list.Load(path.c_str()), 0);
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        EXPECT_TRUE(channels.empty());
        // A failed load must not truncate or rewrite the file: it may be the reader's only copy of
        // the subscriptions.
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
}

TEST_F(RobustnessTest, ExternalEntityInASubscriptionFileReadsNoLocalFile)
{
    std::wstring path = CachePath(L"myChannels.opml");
    ASSERT_TRUE(WriteBytes(path, "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY s SYSTEM "
                                 "\"file:///C:/rillcaster-secret.txt\">]><opml><body>"
                                 "<outline title=\"Leak &s;\" description=\"&s;\"/></body></opml>"));
    CChannelList list;
    // XML does not allow a reference to an external entity inside an attribute value, so refusing
    // the file is a valid outcome. A parser that accepts it passes as long as the marker is absent
    // from the texts.
    if (list.Load(path.c_str()) == 1) {
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        for (CChannel* channel : channels) {
            EXPECT_FALSE(HoldsSecret(channel->GetTitle()));
            EXPECT_FALSE(HoldsSecret(channel->GetDescription()));
        }
    }
}

// The same hostile feeds met when a new site is verified: a feed is accepted
// only when it is one, what it carries never reaches outside the cache folder,
// and nothing but the new site's cache file is added.
TEST_F(RobustnessTest, HostileFeedsInVerification)
{
    CHttpTestServer server;
    ASSERT_TRUE(server.Start());
    // Gives ValidateFeed a real window to work with. The style is 0, without WS_VISIBLE, so
    // nothing appears on the screen.
    HWND status = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, g_hInstance, nullptr);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WriteBytes(CachePath(L"HarbourtonDail.xml"),
                           ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml"))));

    struct Case
    {
        const char* name;
        std::function<std::string()> bytes;
        Reads reads;
    };
    std::vector<Case> cases;
    // Reuses the shared table without its item counts, because verification answers only with 0 or
    // 1.
    for (const HostileFeed& c : kHostileFeeds)
        cases.push_back({c.name, c.bytes, c.reads});
    // The lambdas below capture this string by reference and run later, in the loop, so it has to
    // stay in the same scope as cases.
    const std::string item = "<item><title>t</title></item>";
    cases.push_back({"channel without a link",
                     [&] { return "<rss version=\"2.0\"><channel><title>No Link</title>" + item + "</channel></rss>"; },
                     Reads::Headlines});
    // Only the address is set on the channel before verification, so its file name has to be
    // settled during it. This title offers separators, ".." and a drive letter for that name.
    cases.push_back({"title that climbs out of the folder",
                     [&] {
                         return "<rss version=\"2.0\"><channel><title>..\\..\\..\\escaped C:\\x /../y</title>"
                                "<link>http://climb.example/</link>" + item + "</channel></rss>";
                     },
                     Reads::Headlines});
    cases.push_back({"4 KB title",
                     [&] {
                         return "<rss version=\"2.0\"><channel><title>" + Repeat("Long title ", 373) +
                                "</title><link>http://long.example/</link>" + item + "</channel></rss>";
                     },
                     Reads::Headlines});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.bytes();
        // Each case takes over the same route, so the address stays the same and only the answer
        // changes.
        server.SetRoute("/feed.xml", HttpTestResponse::Ok(bytes));
        Snapshot before = TakeSnapshot(CacheFolder());

        CChannel channel;
        channel.SetXmlUrl(server.Url(L"/feed.xml").c_str());
        CVerifyFeedDlg verify;
        int verified = verify.ValidateFeed(status, &channel);

        // Taken before the clean-up at the end of the case, while a newly stored cache file is
        // still in the folder.
        Snapshot after = TakeSnapshot(CacheFolder());
        // Reads::Either sets no expectation for the return value. The checks below then follow
        // whichever result came back.
        if (c.reads == Reads::Nothing) {
            EXPECT_EQ(verified, 0);
        } else if (c.reads == Reads::Headlines) {
            EXPECT_EQ(verified, 1);
        }
        if (verified) {
            const WCHAR* name = channel.GetFileName();
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(wcspbrk(name, L"\\/:"), nullptr) << "file name leaves the folder";
            // 14 characters of name and 4 of ".xml", the same limit that the 4 KB title meets in
            // the subscription test.
            EXPECT_LE(wcslen(name), 18u);
            EXPECT_FALSE(HoldsSecret(channel.GetTitle()));
            EXPECT_FALSE(HoldsSecret(channel.GetDescription()));
            // Exactly one file may be added, holding the served bytes unaltered. Where it falls in
            // the folder listing is not known, so both lists are sorted before they are compared.
            Snapshot expected = before;
            expected.files.emplace_back(name, bytes);
            std::sort(expected.files.begin(), expected.files.end());
            std::sort(after.files.begin(), after.files.end());
            EXPECT_TRUE(after == expected);
            // Removes the new cache file, so that the next case starts from the neighbour alone
            // and cannot collide with this name.
            DeleteFileW(CachePath(name).c_str());
        } else {
            // No sorting here: an unchanged folder lists its files in the same order both times.
            EXPECT_TRUE(after == before);
        }
    }
    EXPECT_FALSE(testfiles::FileExists(L"C:\\escaped.xml"));
    EXPECT_FALSE(testfiles::FileExists(L"C:\\My Documents\\escaped.xml"));
    DestroyWindow(status);
}

// Server faults met by one transfer: each must end, report failure or success
// truthfully, and leave the old cache file whole.

// A port on which nothing listens: bound once, then released.
unsigned short RefusedPort()
{
    // The port is not held once the probe has stopped; a refusal depends on nothing else binding
    // it meanwhile. The tests call this after starting their own server, so that server cannot be
    // given the released port.
    CHttpTestServer probe;
    if (!probe.Start())
        return 1;
    unsigned short port = probe.Port();
    probe.Stop();
    return port;
}

struct FetchOutcome
{
    bool ended = false;
    // -1 is neither of the two results the tests expect (0 and 1), so a transfer that never
    // reported cannot be mistaken for one that did.
    int result = -1;
    std::wstring etag;
};

// One DownloadFile on its own thread, given at most limitMs to end.
FetchOutcome FetchWithin(const std::wstring& url, const std::wstring& path, const wchar_t* etag, DWORD limitMs)
{
    struct Shared
    {
        // Copies, not references: after a time-out the caller's strings may be gone while the
        // transfer is still using them.
        std::wstring url, path;
        WCHAR* etag = nullptr;
        int result = -1;
        // A manual-reset event, not signalled at first. It stays set once the transfer has ended,
        // so the wait succeeds even if the thread finishes before the wait begins.
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    };
    // Owned jointly by the caller and the thread. If the limit passes, this function returns while
    // the transfer runs on, and the state lives until the thread lets go of it too.
    auto shared = std::make_shared<Shared>();
    shared->url = url;
    shared->path = path;
    if (etag) {
        size_t n = wcslen(etag) + 1;
        // DownloadFile receives the address of this pointer and may put another value there. The
        // buffer comes from LocalAlloc to match the LocalFree below; n includes the terminator.
        shared->etag = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, n * sizeof(WCHAR)));
        wmemcpy(shared->etag, etag, n);
    }
    // Detached, because joining a transfer that hangs would hang the test as well and defeat the
    // limit.
    std::thread([shared] {
        WCHAR host[262] = {};
        const WCHAR* object = nullptr;
        CUrlEndpoint endpoint;
        if (CHttpFetcher::SplitUrl(shared->url.c_str(), host, &object, &endpoint))
            shared->result = CHttpFetcher::DownloadFile(host, object, shared->path.c_str(), &shared->etag, endpoint,
                                                        UserFetchSettings());
        else
            shared->result = 0;
        // Signalled last, after result and etag are final, so a caller whose wait succeeded reads
        // finished values.
        SetEvent(shared->done);
    }).detach();
    FetchOutcome outcome;
    outcome.ended = WaitForSingleObject(shared->done, limitMs) == WAIT_OBJECT_0;
    // After a time-out nothing is read, freed or closed: the thread may still write to result and
    // etag and will signal the event later.
    if (outcome.ended) {
        outcome.result = shared->result;
        if (shared->etag)
            outcome.etag = shared->etag;
        LocalFree(shared->etag);
        shared->etag = nullptr;
        CloseHandle(shared->done);
    }
    return outcome;
}

// Longer than any time-out the transfer should have, shorter than a hang.
const DWORD kTransferLimitMs = 150000;

TEST_F(RobustnessTest, ServerFaultsEndAndKeepTheOldCacheFile)
{
    CHttpTestServer server;
    ASSERT_TRUE(server.Start());
    const std::string fresh = ReadBytes(SourceTreePath(L"samples/feeds/fernhill-rdf.xml"));
    const std::string narrowEtag = "\"fernhill-1\"";
    const std::string port = std::to_string(server.Port());
    // Answers 304 only when the request carries the matching etag. This lets one address serve
    // both the "unchanged" case, which sends it, and the "good" case, which does not.
    server.SetHandler("/good.xml", [&](const HttpTestRequest& r) {
        return r.Header("If-None-Match") == narrowEtag ? HttpTestResponse::NotModified(narrowEtag)
                                                       : HttpTestResponse::Ok(fresh, narrowEtag);
    });
    // Announces 200,000 bytes and breaks off after 100,000, so the part received must not be taken
    // for the whole feed.
    server.SetRoute("/drop.xml", HttpTestResponse::Ok(std::string(200000, 'x')).DropAfter(100000));
    server.SetRoute("/hang.xml", HttpTestResponse::Ok(fresh).NeverAnswer());
    server.SetRoute("/loop.xml", HttpTestResponse::Redirect("http://127.0.0.1:" + port + "/loop.xml"));
    server.SetRoute("/elsewhere.xml", HttpTestResponse::Redirect("http://localhost:" + port + "/good.xml"));
    const unsigned short refused = RefusedPort();
    server.SetRoute("/gone.xml", HttpTestResponse::Redirect("http://127.0.0.1:" + std::to_string(refused) + "/x.xml"));
    // A silent server is given up after this long instead of the default.
    CHttpFetcher::SetTimeout(3000);

    enum Expect
    {
        Fails,     // result 0, old file whole
        Succeeds,  // result 1, the fresh feed stored
        Unchanged, // result 1 (304), old file whole
        Either,    // a 3xx to another host: followed (fresh feed) or refused (old file)
    };
    struct Case
    {
        const char* name;
        std::wstring url;
        const wchar_t* etag;
        Expect expect;
    };
    // The "unchanged" row keeps a pointer into this string, so it has to outlive the table.
    const std::wstring etag(narrowEtag.begin(), narrowEtag.end());
    const Case cases[] = {
        {"refused connection", L"http://127.0.0.1:" + std::to_wstring(refused) + L"/feed.xml", nullptr, Fails},
        {"404", server.Url(L"/missing.xml"), nullptr, Fails},
        {"dropped mid-body", server.Url(L"/drop.xml"), nullptr, Fails},
        {"never answers", server.Url(L"/hang.xml"), nullptr, Fails},
        {"endless redirect loop", server.Url(L"/loop.xml"), nullptr, Fails},
        {"3xx to a refused host", server.Url(L"/gone.xml"), nullptr, Fails},
        {"3xx to another host", server.Url(L"/elsewhere.xml"), nullptr, Either},
        {"unchanged", server.Url(L"/good.xml"), etag.c_str(), Unchanged},
        {"good", server.Url(L"/good.xml"), nullptr, Succeeds},
    };
    const std::string old = "<rss version=\"2.0\"><channel><title>Old</title></channel></rss>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with just the old file, so whatever else is found afterwards was left
        // by this transfer.
        EmptyCacheFolder();
        std::wstring path = CachePath(L"Site.xml");
        ASSERT_TRUE(WriteBytes(path, old));
        FetchOutcome outcome = FetchWithin(c.url, path, c.etag, kTransferLimitMs);
        // Fatal on purpose: a transfer still running could write to Site.xml, the same path the
        // next case uses.
        ASSERT_TRUE(outcome.ended) << "the transfer did not end";
        std::string now = ReadBytes(path);
        switch (c.expect) {
        case Fails:
            EXPECT_EQ(outcome.result, 0);
            EXPECT_EQ(now, old);
            break;
        case Succeeds:
            EXPECT_EQ(outcome.result, 1);
            EXPECT_EQ(now, fresh);
            break;
        case Unchanged:
            EXPECT_EQ(outcome.result, 1);
            EXPECT_EQ(now, old);
            break;
        case Either:
            // The stored file must agree with the reported result: the fresh feed for 1, the
            // untouched old one for anything else.
            EXPECT_TRUE(outcome.result == 1 ? now == fresh : now == old);
            break;
        }
        // Nothing but the site's own file is left in the folder: no scratch file of a failed transfer.
        Snapshot after = TakeSnapshot(CacheFolder());
        // Fatal, since the next line reads files[0].
        ASSERT_EQ(after.files.size(), 1u);
        EXPECT_EQ(after.files[0].first, L"Site.xml");
    }
    size_t loops = 0;
    // Each comparison adds 0 or 1. The count shows that the loop was ended by a bound on redirects
    // and not merely by a time-out after thousands of requests.
    for (const HttpTestRequest& r : server.Requests())
        loops += r.target == "/loop.xml";
    EXPECT_LE(loops, 100u) << "redirects followed without a limit";
    CHttpFetcher::SetTimeout(0);
}

// One "Download All" run that meets every fault at once: it must end by
// itself, every good site must be Done (its download time kept in the
// subscription file), every failing site's old cache file must stay whole, and
// no crafted name may write outside the cache folder.
TEST_F(RobustnessTest, ARunThatMeetsEveryFaultStillEnds)
{
    CHttpTestServer server;
    ASSERT_TRUE(server.Start());
    const std::string port = std::to_string(server.Port());
    const std::string news = ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml"));
    const std::string rdf = ReadBytes(SourceTreePath(L"samples/feeds/fernhill-rdf.xml"));
    const std::string old = "<rss version=\"2.0\"><channel><title>Old</title><link>http://o/</link></channel></rss>";
    server.SetRoute("/news.xml", HttpTestResponse::Ok(news, "\"n1\""));
    server.SetRoute("/rdf.xml", HttpTestResponse::Ok(rdf, "\"r1\""));
    // Only the "Same" site has this etag in the subscription file, so only its request gets the
    // 304 that keeps the old file.
    server.SetHandler("/same.xml", [&](const HttpTestRequest& r) {
        return r.Header("If-None-Match") == "\"s1\"" ? HttpTestResponse::NotModified("\"s1\"")
                                                     : HttpTestResponse::Ok(news, "\"s1\"");
    });
    server.SetRoute("/broken.xml", HttpTestResponse::Ok(Fixture(L"not-well-formed.xml")));
    server.SetRoute("/bomb.xml", HttpTestResponse::Ok(Fixture(L"entity-bomb.xml")));
    const std::string big = BigFeed(), binary = BinaryBytes();
    server.SetRoute("/big.xml", HttpTestResponse::Ok(big));
    server.SetRoute("/binary.xml", HttpTestResponse::Ok(binary));
    server.SetRoute("/drop.xml", HttpTestResponse::Ok(std::string(100000, 'x')).DropAfter(50000));
    server.SetRoute("/hang.xml", HttpTestResponse::Ok(news).NeverAnswer());
    server.SetRoute("/loop.xml", HttpTestResponse::Redirect("http://127.0.0.1:" + port + "/loop.xml"));
    const unsigned short refused = RefusedPort();
    server.SetRoute("/gone.xml", HttpTestResponse::Redirect("http://127.0.0.1:" + std::to_string(refused) + "/x"));
    server.SetRoute("/moved.xml", HttpTestResponse::Redirect("http://localhost:" + port + "/rdf.xml"));
    CHttpFetcher::SetTimeout(3000);

    struct Site
    {
        const char* title;
        const char* fileName; // as written in the subscription file
        std::string url;
        bool good;            // must end Done
        const char* cacheName; // the file the site's feed lands in
        std::string expected;  // its bytes after the run
    };
    const std::string base = "http://127.0.0.1:" + port;
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(refused) + "/feed.xml";
    // Good means the transfer succeeded, not that the feed parses: "Broken" and "Bomb" end Done
    // with their bytes stored as served. "Same" is good and yet keeps the old bytes, because of
    // its 304. "Climber" and "Drive" have unusable file names, and their feeds are expected under
    // names made from their titles.
    std::vector<Site> sites = {
        {"News", "News.xml", base + "/news.xml", true, "News.xml", news},
        {"Rdf", "Rdf.xml", base + "/rdf.xml", true, "Rdf.xml", rdf},
        {"Same", "Same.xml", base + "/same.xml", true, "Same.xml", old},
        {"Broken", "Broken.xml", base + "/broken.xml", true, "Broken.xml", Fixture(L"not-well-formed.xml")},
        {"Bomb", "Bomb.xml", base + "/bomb.xml", true, "Bomb.xml", Fixture(L"entity-bomb.xml")},
        {"Big", "Big.xml", base + "/big.xml", true, "Big.xml", big},
        // No feed at all: refused, the old feed kept.
        {"Binary", "Binary.xml", base + "/binary.xml", false, "Binary.xml", old},
        {"Long Address", "LongAddress.xml", base + "/news.xml?" + std::string(300, 'q'), true, "LongAddress.xml", news},
        {"Moved", "Moved.xml", base + "/moved.xml", true, "Moved.xml", rdf},
        {"Climber", "..\\..\\escaped.xml", base + "/news.xml", true, "Climber.xml", news},
        {"Drive", "C:\\escaped.xml", base + "/news.xml", true, "Drive.xml", news},
        {"Refused", "Refused.xml", refusedUrl, false, "Refused.xml", old},
        {"Missing", "Missing.xml", base + "/missing.xml", false, "Missing.xml", old},
        {"Dropped", "Dropped.xml", base + "/drop.xml", false, "Dropped.xml", old},
        {"Silent", "Silent.xml", base + "/hang.xml", false, "Silent.xml", old},
        {"Loop", "Loop.xml", base + "/loop.xml", false, "Loop.xml", old},
        {"Gone", "Gone.xml", base + "/gone.xml", false, "Gone.xml", old},
        {"No Address", "NoAddress.xml", "", false, "NoAddress.xml", old},
    };
    std::string opml = "<?xml version=\"1.0\"?><opml><body>";
    for (const Site& site : sites) {
        opml += std::string("<outline title=\"") + site.title + "\" filename=\"" + site.fileName + "\" xmlurl=\"" +
                site.url + "\"" + (std::string(site.title) == "Same" ? " etag=\"&quot;s1&quot;\"" : "") + "/>";
        // The old file goes under cacheName and not fileName: for "Climber" and "Drive" the latter
        // would make the test itself write outside the folder.
        ASSERT_TRUE(WriteBytes(CachePath(std::wstring(site.cacheName, site.cacheName + strlen(site.cacheName)).c_str()), old));
    }
    opml += "</body></opml>";
    const std::wstring subscriptions = CachePath(L"myChannels.opml");
    ASSERT_TRUE(WriteBytes(subscriptions, opml));

    // A run that does not end by itself is cancelled, and fails the test.
    static bool s_timedOut;
    // Static because a lambda passed as a timer procedure cannot capture. It is reset here since
    // the value would survive from an earlier run of this test in the same process.
    s_timedOut = false;
    // With no window given, Windows chooses the timer's id, so the returned value is the one to
    // kill later. The callback runs from the message loop of this thread, which here is the
    // dialog's own while DoModal is active.
    UINT_PTR timer = SetTimer(nullptr, 0, 120000, [](HWND, UINT, UINT_PTR, DWORD) {
        s_timedOut = true;
        HWND dialog = FindWindowW(nullptr, L"Download");
        if (dialog)
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    // Sites failed, so the dialog stays open at the end: closed as the reader
    // closes it, once its Cancel button has become Close.
    UINT_PTR closer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        // Polled every 50 ms. The button text is the sign that the run is over: the same command
        // sent while it still reads otherwise would cancel the run.
        HWND dialog = FindWindowW(nullptr, L"Download");
        WCHAR text[32] = L"";
        if (dialog && GetDlgItemTextW(dialog, IDCANCEL, text, 32) && wcscmp(text, L"Close") == 0)
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    CDownloadDlg* dialog = new CDownloadDlg;
    INT_PTR result = dialog->DoModal(g_hInstance, nullptr);
    delete dialog;
    // Both timers end before the checks, so that neither can fire in the message loop of a later
    // test and close a dialog there.
    KillTimer(nullptr, closer);
    KillTimer(nullptr, timer);
    CHttpFetcher::SetTimeout(0);
    EXPECT_FALSE(s_timedOut) << "the run did not end by itself";
    // Closing after a finished run gives IDOK, although the command that closes the dialog is
    // IDCANCEL.
    EXPECT_EQ(result, IDOK);

    // Read back from disk, so the download times checked below are the ones the run really saved.
    CChannelList list;
    ASSERT_EQ(list.Load(subscriptions.c_str()), 1);
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    // The outlines were written in the order of sites, and the loop pairs the two lists by index;
    // unequal sizes would make that pairing meaningless.
    ASSERT_EQ(channels.size(), sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
        SCOPED_TRACE(sites[i].title);
        // Checked both ways: a good site must have a download time, and a failed one must not have
        // gained one.
        EXPECT_EQ(channels[i]->GetDateDownloaded() != nullptr, sites[i].good) << "Done";
        const std::wstring cacheName(sites[i].cacheName, sites[i].cacheName + strlen(sites[i].cacheName));
        EXPECT_EQ(ReadBytes(CachePath(cacheName.c_str())), sites[i].expected);
    }
    // Places that the crafted names of "Climber" and "Drive" could reach if they were used as
    // written.
    EXPECT_FALSE(testfiles::FileExists(L"C:\\escaped.xml"));
    EXPECT_FALSE(testfiles::FileExists(L"C:\\My Documents\\escaped.xml"));
    // Only the sites' own files and the subscription file: no scratch file left behind.
    EXPECT_EQ(TakeSnapshot(CacheFolder()).files.size(), sites.size() + 1);
}

} // namespace
