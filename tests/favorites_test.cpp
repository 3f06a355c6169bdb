// The favorites store: what a star keeps and under which key, the file's round
// trip, what a missing, cut or foreign file gives, and the newest-first order.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/Favorites.h"
#include "model/HeadlineOrder.h"
#include "model/LocalStore.h"
#include "tests/support/cache_files.h"

namespace {

// A headline record: the feed's fields that a star keeps.
struct Headline
{
    // Held by value, so the record lives exactly as long as its Headline.
    CChannelItem item;
    // A null argument leaves its field unset, which is not the same as setting it to an empty
    // text. The page goes in as the item's description.
    Headline(const WCHAR* title, const WCHAR* link, const WCHAR* guid, const WCHAR* date = nullptr,
             const WCHAR* page = nullptr)
    {
        if (title)
            item.SetTitle(title);
        if (link)
            item.SetLink(link);
        if (guid)
            item.SetGuid(guid);
        if (date)
            item.SetDate(date);
        if (page)
            item.SetDescription(page);
    }
    // Lets a temporary Headline be passed straight to Star. That temporary is gone at the end of
    // the statement, so the tests that save or read the store later count on Star having copied
    // the texts.
    operator const CChannelItem&() const { return item; }
};

// Used by the tests that touch the disk. Those that work only in memory use plain TEST and skip
// the folder work.
class FavoritesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Emptied before as well as after each test, so files left by a run that broke off cannot
        // change a result.
        testfiles::EmptyCacheFolder();
        // The result is not checked, because the call also fails when the folder is already there.
        CreateDirectoryW(testfiles::CacheFolder().c_str(), nullptr);
        m_path = CFavorites::DefaultPath();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty path.
        ASSERT_FALSE(m_path.empty());
    }
    void TearDown() override { testfiles::EmptyCacheFolder(); }

    std::wstring m_path;
};

TEST(FavoritesPath, BesideTheListAndNoSiteFileName)
{
    // The name is spelled out here rather than taken from the constant, so a changed file name
    // fails this test.
    EXPECT_EQ(CFavorites::DefaultPath(), testfiles::CachePath(L"myFavorites.dat"));
    // No site's cache file can take its name, and Clear Cache leaves it.
    EXPECT_FALSE(CLocalStore::IsSiteFileName(kFavoritesFileName));
    EXPECT_FALSE(CLocalStore::IsScratchFileName(kFavoritesFileName));
}

TEST(Favorites, StarKeepsThePageUnderTheReadStateKey)
{
    const struct
    {
        const WCHAR* title;
        const WCHAR* link;
        const WCHAR* guid;
        // The guid is taken first, then the link, then the title. The first row has all three and
        // gets "g-1"; the last has none, so Star must refuse it.
        const WCHAR* key;   // null: cannot be starred
    } cases[] = {
        {L"T", L"http://h/l", L"g-1", L"g-1"},
        {L"T", L"http://h/l", nullptr, L"http://h/l"},
        {L"T", nullptr, nullptr, L"T"},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CFavorites favorites;
        Headline item(c.title, c.link, c.guid, L"2026-12-24T18:51:00Z", L"<p>Body</p>");
        // Star's result is turned into a bool first, since a nonzero BOOL need not equal true.
        EXPECT_EQ(favorites.Star(item, L"Site") != FALSE, c.key != nullptr);
        if (!c.key) {
            EXPECT_TRUE(favorites.Items().empty());
            continue;
        }
        ASSERT_EQ(favorites.Items().size(), 1u);
        EXPECT_TRUE(favorites.IsStarred(c.key));
        const CFavorite* kept = favorites.Find(c.key);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->site, L"Site");
        // A field the headline lacked is kept as an empty text.
        EXPECT_EQ(kept->title, c.title ? c.title : L"");
        EXPECT_EQ(kept->link, c.link ? c.link : L"");
        EXPECT_EQ(kept->date, L"2026-12-24T18:51:00Z");
        EXPECT_EQ(kept->page, L"<p>Body</p>");
        // Starred once: a second star changes nothing; unstar takes it away.
        EXPECT_FALSE(favorites.Star(item, L"Site"));
        EXPECT_EQ(favorites.Items().size(), 1u);
        EXPECT_TRUE(favorites.Unstar(c.key));
        EXPECT_FALSE(favorites.IsStarred(c.key));
        EXPECT_FALSE(favorites.Unstar(c.key));
        EXPECT_TRUE(favorites.Items().empty());
    }
    CFavorites favorites;
    EXPECT_FALSE(favorites.IsStarred(nullptr));
    EXPECT_FALSE(favorites.Unstar(nullptr));
    EXPECT_FALSE(favorites.Add(CFavorite()));   // no key
}

TEST_F(FavoritesTest, MissingFileIsNoFavorites)
{
    CFavorites favorites;
    // No file at all counts as a successful load, unlike a file of zero bytes, which the tests
    // below expect to fail and to be set aside.
    EXPECT_TRUE(favorites.Load(m_path.c_str()));
    EXPECT_TRUE(favorites.Items().empty());
    EXPECT_FALSE(testfiles::FileExists(m_path + L".damaged"));
}

TEST_F(FavoritesTest, RoundTripKeepsEveryTextAndTheOrder)
{
    // Texts that would break a line- or markup-based file.
    const std::wstring page = L"line one\nend\nfavorite\ncomplete 9\r\n<b>\x65E5\x672C</b> \xD83D\xDE00 &amp; \"q\"";
    CFavorites favorites;
    ASSERT_TRUE(favorites.Star(Headline(L"First", L"http://h/1", nullptr, nullptr, page.c_str()), L"Site \x2603",
                               L"http://h/feed.xml"));
    // An empty title, no link and a null site: the guid alone is enough for a key. The feed
    // address is left out and must read back empty.
    ASSERT_TRUE(favorites.Star(Headline(L"", nullptr, L"urn:2", L"2026-12-01"), nullptr));
    std::wstring big(300000, L'x');
    ASSERT_TRUE(favorites.Star(Headline(L"Big", nullptr, nullptr, nullptr, big.c_str()), L"S"));
    ASSERT_TRUE(favorites.Save(m_path.c_str()));
    EXPECT_FALSE(testfiles::FileExists(m_path + L"~"));   // the scratch copy went

    CFavorites read;
    ASSERT_TRUE(read.Load(m_path.c_str()));
    ASSERT_EQ(read.Items().size(), 3u);
    EXPECT_EQ(read.Items()[0].key, L"http://h/1");
    // The page holds lines that read "end", "favorite" and "complete 9", so it survives only if
    // the reader takes each text by its stored length and does not look for the next keyword.
    EXPECT_EQ(read.Items()[0].page, page);
    EXPECT_EQ(read.Items()[0].site, L"Site \x2603");
    EXPECT_EQ(read.Items()[0].feedUrl, L"http://h/feed.xml");
    EXPECT_EQ(read.Items()[1].key, L"urn:2");
    EXPECT_TRUE(read.Items()[1].feedUrl.empty());
    EXPECT_EQ(read.Items()[1].date, L"2026-12-01");
    EXPECT_EQ(read.Items()[2].page, big);
    EXPECT_TRUE(read.IsStarred(L"Big"));

    // Unstarred and saved again: gone from the file too.
    ASSERT_TRUE(read.Unstar(L"urn:2"));
    ASSERT_TRUE(read.Save(m_path.c_str()));
    // A fresh store, so what it holds can only have come from the file.
    CFavorites again;
    ASSERT_TRUE(again.Load(m_path.c_str()));
    EXPECT_EQ(again.Items().size(), 2u);
    EXPECT_FALSE(again.IsStarred(L"urn:2"));
}

TEST_F(FavoritesTest, ACutFileGivesTheWholeFavoritesBeforeTheCutAndIsKeptAside)
{
    CFavorites favorites;
    ASSERT_TRUE(favorites.Star(Headline(L"One", nullptr, L"k1", nullptr, L"page one"), L"S"));
    ASSERT_TRUE(favorites.Star(Headline(L"Two", nullptr, L"k2", nullptr, L"page two"), L"S"));
    ASSERT_TRUE(favorites.Save(m_path.c_str()));
    const std::string whole = testfiles::ReadBytes(m_path);
    // The search starts at the first "end" line, which steps over the first favorite and lands on
    // the line that opens the second.
    const size_t secondStart = whole.find("favorite\n", whole.find("end\n"));
    const size_t secondEnd = whole.rfind("complete");
    ASSERT_NE(secondStart, std::string::npos);

    // Every length short of the whole file: never more than was whole, never a
    // favorite half read, and the file as it was kept for the user.
    for (size_t length = 0; length < whole.size(); ++length) {
        ASSERT_TRUE(testfiles::WriteBytes(m_path, whole.substr(0, length)));
        // Removes the copy from the pass before, so the check at the end of the loop sees only
        // what this Load set aside.
        DeleteFileW((m_path + L".damaged").c_str());
        CFavorites read;
        EXPECT_FALSE(read.Load(m_path.c_str())) << length;
        // A favorite counts once its "end" line is in with its newline. A cut at secondStart gives
        // 1, one byte less gives 0, and from secondEnd on both are there. Load still fails then,
        // because the closing line is not whole.
        const size_t expected = (length >= secondStart ? 1 : 0) + (length >= secondEnd ? 1 : 0);
        EXPECT_EQ(read.Items().size(), expected) << length;
        for (const CFavorite& favorite : read.Items())
            EXPECT_EQ(favorite.page, favorite.key == L"k1" ? L"page one" : L"page two") << length;
        EXPECT_EQ(testfiles::ReadBytes(m_path + L".damaged"), whole.substr(0, length)) << length;
    }
}

TEST_F(FavoritesTest, DamagedAndForeignFiles)
{
    const struct
    {
        const char* bytes;
        // Favorites read whole before the damage are kept. In the "key 5" row the five characters
        // are "k1", the newline and "en"; a "d" follows where the line should end, so nothing is
        // kept.
        size_t kept;
    } cases[] = {
        {"", 0},
        {"<?xml version=\"1.0\"?><opml/>", 0},
        {"RillcasterFavorites 1\nfavorite\nkey 99999999999\nx\nend\ncomplete 1\n", 0},
        {"RillcasterFavorites 1\nfavorite\nkey 2\nk1\nend\nfavorite\nkey x\n", 1},
        {"RillcasterFavorites 1\nfavorite\nkey 2\nk1\nend\ncomplete 5\n", 1},   // a count that does not hold
        {"RillcasterFavorites 1\nfavorite\ntitle 1\nT\nend\ncomplete 1\n", 0},   // no key
        {"RillcasterFavorites 1\nfavorite\nkey 5\nk1\nend\ncomplete 1\n", 0},   // a length past its line
        {"\xEF\xBB\xBF\x00\x01\xFF garbage\n\n\n", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testfiles::WriteBytes(m_path, c.bytes));
        CFavorites read;
        // A false result does not mean an empty store: two of the rows fail and still give one
        // favorite.
        EXPECT_FALSE(read.Load(m_path.c_str())) << c.bytes;
        EXPECT_EQ(read.Items().size(), c.kept) << c.bytes;
        EXPECT_TRUE(testfiles::FileExists(m_path + L".damaged")) << c.bytes;
    }
}

TEST_F(FavoritesTest, FieldsOfALaterVersionAreSkipped)
{
    ASSERT_TRUE(testfiles::WriteBytes(
        m_path, "RillcasterFavorites 1\nfavorite\nkey 2\nk1\nsynced 3\nyes\ntitle 3\nOne\nend\ncomplete 1\n"));
    // The unknown "synced" field carries its length like the others, so the reader can step over
    // "yes" and go on to the title. This is not damage: Load succeeds and nothing is set aside.
    CFavorites read;
    EXPECT_TRUE(read.Load(m_path.c_str()));
    ASSERT_EQ(read.Items().size(), 1u);
    EXPECT_EQ(read.Items()[0].title, L"One");
    EXPECT_FALSE(testfiles::FileExists(m_path + L".damaged"));
}

TEST_F(FavoritesTest, AFailedSaveLeavesTheFileAsItWas)
{
    CFavorites favorites;
    ASSERT_TRUE(favorites.Star(Headline(L"One", nullptr, L"k1"), L"S"));
    ASSERT_TRUE(favorites.Save(m_path.c_str()));
    const std::string before = testfiles::ReadBytes(m_path);
    // The scratch copy cannot be made: a folder holds its name.
    ASSERT_TRUE(CreateDirectoryW((m_path + L"~").c_str(), nullptr));
    // The store now differs from the file, so a save that wrote to the file directly would show in
    // the comparison below.
    ASSERT_TRUE(favorites.Star(Headline(L"Two", nullptr, L"k2"), L"S"));
    EXPECT_FALSE(favorites.Save(m_path.c_str()));
    RemoveDirectoryW((m_path + L"~").c_str());
    EXPECT_EQ(testfiles::ReadBytes(m_path), before);
    EXPECT_FALSE(favorites.Save(nullptr));
}

TEST(HeadlineOrder, NewestFirstAndTheUndatedAfterInFeedOrder)
{
    const struct
    {
        std::vector<const WCHAR*> dates;   // null: no date; feed order
        // With no date at 0 and 2, the 1st at 1 and the 2nd at 3, the dated come first as 3, 1 and
        // the undated follow as 0, 2.
        std::vector<int> expected;         // the feed positions, in the new order
    } cases[] = {
        {{}, {}},
        {{L"2026-12-01T10:00:00Z", L"2026-12-03T10:00:00Z", L"2026-12-02T10:00:00Z"}, {1, 2, 0}},
        {{nullptr, L"2026-12-01T10:00:00Z", nullptr, L"2026-12-02T10:00:00Z"}, {3, 1, 0, 2}},
        {{nullptr, nullptr}, {0, 1}},
        // One date twice: their feed order.
        {{L"2026-12-01T10:00:00Z", L"2026-12-02T00:00:00Z", L"2026-12-01T10:00:00Z"}, {1, 0, 2}},
        // A day without a time is its midnight.
        {{L"2026-12-02", L"2026-12-02T09:00:00Z", L"2026-12-01T23:00:00Z"}, {1, 0, 2}},
        {{L"2025-12-31T23:59:59Z", L"2026-01-01"}, {1, 0}},
    };
    for (const auto& c : cases) {
        // Sized once and never resized, so the pointers taken below stay valid.
        std::vector<CChannelItem> records(c.dates.size());
        std::vector<CChannelItem*> items;
        for (size_t i = 0; i < records.size(); ++i) {
            if (c.dates[i])
                records[i].SetDate(c.dates[i]);
            items.push_back(&records[i]);
        }
        OrderNewestFirst(&items);
        std::vector<int> order;
        // Only the pointers are reordered, the records stay in place, so a pointer's distance from
        // the first record is its feed position.
        for (CChannelItem* pItem : items)
            order.push_back(static_cast<int>(pItem - records.data()));
        EXPECT_EQ(order, c.expected);
    }
    // A null list must simply be accepted; there is no result to compare.
    OrderNewestFirst(nullptr);
}

} // namespace
