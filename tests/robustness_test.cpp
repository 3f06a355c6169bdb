// Hostile input: every case must leave the program working and lose nothing.
// Feeds in the cache folder read into headlines, and hostile subscription
// files loaded and saved, on the real MSXML and the real file system.
#include <windows.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "tests/support/SamplePaths.h"
#include "tests/support/cache_files.h"

namespace {

using testfiles::CachePath;
using testfiles::EmptyCacheFolder;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Every file of a folder with its bytes: what "loses nothing" is checked against.
struct Snapshot
{
    std::vector<std::pair<std::wstring, std::string>> files;
    bool operator==(const Snapshot& o) const { return files == o.files; }
};

Snapshot TakeSnapshot(const std::wstring& folder)
{
    Snapshot s;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return s;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            s.files.emplace_back(fd.cFileName, ReadBytes(folder + L"\\" + fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return s;
}

std::wstring CacheFolder()
{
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

std::string FeedOf(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
           "<title>Big</title><link>http://big.example/</link>" +
           items + "</channel></rss>\n";
}

std::string FiftyMegabyteFeed()
{
    // 5,000 items of 10 KB of description each.
    std::string item = "<item><title>Heavy item</title><link>http://big.example/i</link><description>" +
                       std::string(10 * 1024, 'x') + "</description></item>\n";
    return FeedOf(Repeat(item, 5000));
}

std::string OneHugeDescription()
{
    return FeedOf("<item><title>Huge</title><description>" + Repeat("&lt;p&gt;words", 5 * 1024 * 1024 / 16) +
                  "</description></item>");
}

std::string BinaryBytes()
{
    std::string bytes(64 * 1024, '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

std::string Utf16Feed()
{
    std::wstring text = L"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss version=\"2.0\"><channel>"
                        L"<title>Wide</title><link>http://wide.example/</link><item><title>\x041F\x0440\x0438"
                        L"\x0432\x0435\x0442</title></item></channel></rss>";
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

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
    std::function<std::string()> bytes;
    Reads reads;
    size_t items;
};

const HostileFeed kHostileFeeds[] = {
    {"not well-formed", [] { return Fixture(L"not-well-formed.xml"); }, Reads::Nothing, 0},
    {"wrong root", [] { return Fixture(L"wrong-root.xml"); }, Reads::Nothing, 0},
    {"declared UTF-8, bytes Latin-1", [] { return Fixture(L"declared-utf8-is-latin1.xml"); }, Reads::Either, 0},
    {"declared Latin-1, bytes UTF-8", [] { return Fixture(L"declared-latin1-is-utf8.xml"); }, Reads::Headlines, 1},
    {"unknown encoding", [] { return Fixture(L"unknown-encoding.xml"); }, Reads::Either, 0},
    {"entity-expansion bomb", [] { return Fixture(L"entity-bomb.xml"); }, Reads::Nothing, 0},
    {"external entity naming a local file", [] { return Fixture(L"external-entity.xml"); }, Reads::Either, 0},
    {"external DTD naming a local file", [] { return Fixture(L"external-dtd.xml"); }, Reads::Either, 0},
    {"binary bytes", BinaryBytes, Reads::Nothing, 0},
    {"empty file", [] { return std::string(); }, Reads::Nothing, 0},
    {"cut in the middle", [] { return FeedOf("<item><title>One</title></item><item><title>Tw"); }, Reads::Nothing, 0},
    {"UTF-16 with byte-order mark", Utf16Feed, Reads::Headlines, 1},
    {"one 5 MB description", OneHugeDescription, Reads::Headlines, 1},
    {"50 MB feed", FiftyMegabyteFeed, Reads::Headlines, 5000},
};

class RobustnessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EmptyCacheFolder();
        // What the external entities point at.
        ASSERT_TRUE(WriteBytes(L"C:\\rillcaster-secret.txt", kSecret));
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
    if (!text)
        return false;
    std::wstring wide(kSecret, kSecret + sizeof(kSecret) - 1);
    return std::wstring(text).find(wide) != std::wstring::npos;
}

TEST_F(RobustnessTest, HostileCacheFilesReadSensiblyAndStayWhole)
{
    // A good neighbour in the same folder must not be touched either.
    std::string neighbour = ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml"));
    ASSERT_TRUE(WriteBytes(CachePath(L"HarbourtonDail.xml"), neighbour));
    for (const HostileFeed& c : kHostileFeeds) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes();
        ASSERT_TRUE(WriteBytes(CachePath(L"Hostile.xml"), bytes));
        Snapshot before = TakeSnapshot(CacheFolder());

        CChannel channel;
        channel.SetTitle(L"Hostile");
        channel.SetFileName(L"Hostile.xml");
        BOOL read = channel.LoadItems();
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
            if (!read) {
                EXPECT_TRUE(items.empty());
            }
            break;
        }
        for (CChannelItem* item : items) {
            ASSERT_NE(item, nullptr);
            EXPECT_NE(item->GetTitle(), nullptr);
            EXPECT_NE(item->GetDescription(), nullptr);
            EXPECT_FALSE(HoldsSecret(item->GetTitle()));
            EXPECT_FALSE(HoldsSecret(item->GetDescription()));
        }
        EXPECT_TRUE(TakeSnapshot(CacheFolder()) == before);
    }
}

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
    ASSERT_EQ(channels.size(), 11u);
    for (CChannel* channel : channels) {
        SCOPED_TRACE(testing::Message() << channel->GetTitle());
        const WCHAR* name = channel->GetFileName();
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(wcspbrk(name, L"\\/:"), nullptr);
        EXPECT_STRNE(name, L".");
        EXPECT_STRNE(name, L"..");
        WCHAR full[MAX_PATH + 1];
        ASSERT_TRUE(CLocalStore::BuildPath(full, name, MAX_PATH));
        WCHAR resolved[MAX_PATH + 1];
        ASSERT_NE(GetFullPathNameW(full, MAX_PATH, resolved, nullptr), 0u);
        WCHAR folder[MAX_PATH + 1];
        GetFullPathNameW(CacheFolder().c_str(), MAX_PATH, folder, nullptr);
        EXPECT_EQ(std::wstring(resolved).rfind(std::wstring(folder) + L"\\", 0), 0u) << resolved;
    }
    EXPECT_STREQ(channels.back()->GetFileName(), L"PlainAndGood.xml");
    EXPECT_EQ(ReadBytes(path), original);
}

TEST_F(RobustnessTest, TenThousandOutlinesLoadAndSurviveASave)
{
    std::string opml = "<?xml version=\"1.0\"?><opml><body>";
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
    CChannelList again;
    ASSERT_EQ(again.Load(path.c_str()), 1);
    again.GetChannels(channels);
    ASSERT_EQ(channels.size(), 10000u);
    EXPECT_STREQ(channels[4321]->GetXmlUrl(), L"http://s4321.example/feed.xml");
}

TEST_F(RobustnessTest, FourKilobyteTitleIsKeptWholeAndNamesAShortFile)
{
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
    EXPECT_STREQ(channels[0]->GetFileName(), L"LongtitleLongt.xml");
    ASSERT_EQ(list.Save(path.c_str()), 1);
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
        CChannelList list;
        EXPECT_EQ(list.Load(path.c_str()), 0);
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        EXPECT_TRUE(channels.empty());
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
    if (list.Load(path.c_str()) == 1) {
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        for (CChannel* channel : channels) {
            EXPECT_FALSE(HoldsSecret(channel->GetTitle()));
            EXPECT_FALSE(HoldsSecret(channel->GetDescription()));
        }
    }
}

} // namespace
