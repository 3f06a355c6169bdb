// The read-state file of a site: its name, what it keeps, the keys it drops,
// and what a missing, cut or foreign file gives.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/ReadState.h"
#include "tests/support/cache_files.h"

namespace {

// Each test starts and ends with an empty cache folder, and m_path names the read-state file that
// belongs to Site.xml, which by the table below is Site.read. SetUp only works out the path, so a
// test has to save or write the file before it loads it.
class ReadStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::EmptyCacheFolder();
        // A fatal failure here makes gtest skip the test body, so the tests can rely on m_path
        // being filled.
        ASSERT_TRUE(CReadState::PathFor(L"Site.xml", &m_path));
    }
    void TearDown() override { testfiles::EmptyCacheFolder(); }

    std::wstring m_path;
};

TEST(ReadStatePath, StemOfTheCacheFileAndRead)
{
    // The extension is matched without regard to case and only the last one is replaced: a.b.xml
    // gives a.b.read. A name without .xml keeps all it has and gets .read added, so feed.read
    // becomes feed.read.read.
    const struct
    {
        const WCHAR* cacheName;
        const WCHAR* readName;   // null: no path
    } cases[] = {
        {L"ZetaNews.xml", L"ZetaNews.read"},
        {L"Upper.XML", L"Upper.read"},
        {L".xml", L".read"},
        {L"plain", L"plain.read"},
        {L"a.b.xml", L"a.b.read"},
        {L"feed.read", L"feed.read.read"},   // never the cache file itself
        {L"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The preset text shows that a refused name leaves the output string as it was.
        std::wstring path = L"untouched";
        BOOL made = CReadState::PathFor(c.cacheName, &path);
        if (!c.readName) {
            EXPECT_FALSE(made);
            EXPECT_EQ(path, L"untouched");
        } else {
            EXPECT_TRUE(made);
            EXPECT_EQ(path, testfiles::CachePath(c.readName));
        }
    }
    // A name the path would cut could name the cache file itself.
    std::wstring path;
    // With .read added the name is already 245 characters long before the folder goes in front,
    // and PathFor has to refuse it rather than shorten it.
    EXPECT_FALSE(CReadState::PathFor(std::wstring(240, L'n').c_str(), &path));
}

TEST(ReadStateKey, GuidElseLinkElseTitle)
{
    // The items have fewer and fewer fields: all three, then link and title, then the title alone,
    // then none, so each check shows the next fallback.
    CChannelItem all, both, titleOnly, none;
    all.SetGuid(L"tag:127.0.0.1,2026:1");
    all.SetLink(L"http://127.0.0.1/b");
    all.SetTitle(L"Title");
    both.SetTitle(L"Title");
    both.SetLink(L"http://127.0.0.1/a");
    titleOnly.SetTitle(L"Only a title");
    EXPECT_STREQ(ReadStateKey(all), L"tag:127.0.0.1,2026:1");
    EXPECT_STREQ(ReadStateKey(both), L"http://127.0.0.1/a");
    EXPECT_STREQ(ReadStateKey(titleOnly), L"Only a title");
    EXPECT_EQ(ReadStateKey(none), nullptr);

    // Without a key a headline cannot be remembered, and is never new.
    CReadState state;
    EXPECT_FALSE(state.IsNew(none));
    // An empty state makes every headline with a key new, so the false for the item without one
    // comes from its missing key.
    EXPECT_TRUE(state.IsNew(titleOnly));
    EXPECT_FALSE(state.MarkRead(nullptr));
}

TEST_F(ReadStateTest, SavedStateLoadsBackWithItsCountForTheSameFeedOnly)
{
    // The write time needs more than 32 bits, so a save or load that cut it short would make the
    // stamps differ below.
    const CFeedStamp stamp = {1234, 0x01D9ABCDEF012345ULL};
    CReadState state;
    EXPECT_TRUE(state.MarkRead(L"http://127.0.0.1/1"));
    EXPECT_FALSE(state.MarkRead(L"http://127.0.0.1/1"));   // once
    // The file is read line by line, so this key shows that a line break or markup inside a key
    // cannot upset its layout.
    EXPECT_TRUE(state.MarkRead(L"Title with\nline break & <markup>"));
    // Four keys are in the feed and two of them are marked read, which leaves the count of 2
    // expected after loading.
    state.Reconcile({L"http://127.0.0.1/1", L"Title with\nline break & <markup>", L"new one", L"new two"}, stamp);
    ASSERT_TRUE(state.Save(m_path.c_str()));
    EXPECT_FALSE(testfiles::FileExists(m_path + L"~"));   // the scratch file is gone

    CReadState loaded;
    ASSERT_TRUE(loaded.Load(m_path.c_str()));
    EXPECT_EQ(loaded.ReadKeyCount(), 2u);
    EXPECT_TRUE(loaded.IsRead(L"http://127.0.0.1/1"));
    EXPECT_TRUE(loaded.IsRead(L"Title with\nline break & <markup>"));
    EXPECT_FALSE(loaded.IsRead(L"new one"));
    int count = -1;
    EXPECT_TRUE(loaded.GetNewCount(stamp, &count));
    EXPECT_EQ(count, 2);
    // The feed downloaded since: the count is to be made anew.
    for (CFeedStamp other : {CFeedStamp{1235, stamp.writeTime}, CFeedStamp{1234, stamp.writeTime + 1}})
        EXPECT_FALSE(loaded.GetNewCount(other, &count));
}

TEST_F(ReadStateTest, KeysOfHeadlinesThatLeftTheFeedAreDropped)
{
    const CFeedStamp first = {10, 1}, second = {20, 2};
    CReadState state;
    for (const WCHAR* key : {L"a", L"b", L"c"})
        state.MarkRead(key);
    // The result tells whether anything changed: the first call sets the stamp and a count of 1
    // for d, and the second finds all of it in place already.
    EXPECT_TRUE(state.Reconcile({L"a", L"b", L"c", L"d"}, first));
    EXPECT_FALSE(state.Reconcile({L"a", L"b", L"c", L"d"}, first));   // nothing to save
    // a and c are no longer in the feed, so their marks go and only b stays read.
    EXPECT_TRUE(state.Reconcile({L"b", L"d", L"e", nullptr}, second));
    EXPECT_EQ(state.ReadKeyCount(), 1u);
    EXPECT_TRUE(state.IsRead(L"b"));
    EXPECT_FALSE(state.IsRead(L"a"));
    int count = 0;
    EXPECT_TRUE(state.GetNewCount(second, &count));
    EXPECT_EQ(count, 2);   // d and e; a headline without a key is not counted

    // Adds d and e to the b already held, which makes three keys, and sets the count for this
    // stamp to 0.
    state.MarkAllRead({L"b", L"d", L"e"}, second);
    EXPECT_TRUE(state.GetNewCount(second, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(state.ReadKeyCount(), 3u);
}

TEST_F(ReadStateTest, FileStaysSmallForABigFeed)
{
    CReadState state;
    std::vector<std::wstring> keys;
    for (int i = 0; i < 3000; ++i)
        keys.push_back(L"http://127.0.0.1/articles/a-rather-long-address-for-story-" + std::to_wstring(i) + L".html");
    // The pointers are collected in a second loop, once keys has stopped growing, because growth
    // may move the strings they point into.
    std::vector<const WCHAR*> pointers;
    for (const std::wstring& key : keys) {
        state.MarkRead(key.c_str());
        pointers.push_back(key.c_str());
    }
    state.Reconcile(pointers, CFeedStamp{1, 1});
    // A fingerprint line is 16 hex digits and a line feed, 17 bytes, so the limit is 3000 * 17 +
    // 64 = 51,064 bytes. The 64 leave room for the header, stamp, count and end lines.
    ASSERT_TRUE(state.Save(m_path.c_str()));
    // A fingerprint a line, whatever the keys' length.
    EXPECT_LE(testfiles::ReadBytes(m_path).size(), 3000u * 17 + 64);
}

// A file that is missing, empty, cut or not ours gives an empty state whose
// count is unknown, or keeps what it held, never more.
TEST_F(ReadStateTest, MissingCutOrForeignFilesGiveNoCount)
{
    // The layout is a header, the stamp as size and time, the count, one fingerprint a line and a
    // closing end. It is 71 bytes long: dropping the last 4 takes away just the end line, and
    // keeping 45 stops 12 digits into the first fingerprint.
    const std::string good = "RillcasterRead 1\nstamp 1 2\nnew 3\n0000000000000001\n0000000000000002\nend\n";
    const struct
    {
        const char* what;
        // The binary case passes its length, since a plain literal would stop at its first null
        // byte.
        std::string bytes;
        bool loads;
        // Keys can survive a failed load: without the end line both fingerprints are kept, though
        // the count is unknown. Malformed fingerprints are skipped one by one and do not fail the
        // load.
        size_t keys;
    } cases[] = {
        {"whole", good, true, 2},
        {"with carriage returns", "RillcasterRead 1\r\nstamp 1 2\r\nnew 3\r\n0000000000000001\r\nend\r\n", true, 1},
        {"an unknown line from a later version", "RillcasterRead 1\nstamp 1 2\nnew 3\nfuture x\nend\n", true, 0},
        {"empty", "", false, 0},
        {"header alone", "RillcasterRead 1\n", false, 0},
        {"cut before the end", good.substr(0, good.size() - 4), false, 2},
        {"cut in a line", good.substr(0, 45), false, 0},
        {"another version", "RillcasterRead 2\nstamp 1 2\nnew 3\nend\n", false, 0},
        {"a feed", "<?xml version=\"1.0\"?><rss><channel/></rss>\n", false, 0},
        {"binary", std::string("\0\xff\n\0\0\n", 6), false, 0},
        {"bad fingerprints", "RillcasterRead 1\nstamp 1 2\nnew 3\n00000000000000001\nXYZ0000000000000\n-1\nend\n", true, 0},
        {"lines without line feeds", std::string(100000, 'a'), false, 0},
        {"too big", "RillcasterRead 1\n" + std::string(5 * 1024 * 1024, '\n'), false, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testfiles::WriteBytes(m_path, c.bytes)) << c.what;
        CReadState state;
        // Load has to replace what the object held, even when it fails, so this key must be gone
        // in every case.
        state.MarkRead(L"left from before");
        EXPECT_EQ(state.Load(m_path.c_str()) != FALSE, c.loads) << c.what;
        EXPECT_EQ(state.ReadKeyCount(), c.keys) << c.what;
        EXPECT_FALSE(state.IsRead(L"left from before")) << c.what;
        int count = -1;
        // The stamp matches the one in the files, so the count is known exactly when the load
        // succeeded.
        EXPECT_EQ(state.GetNewCount(CFeedStamp{1, 2}, &count) != FALSE, c.loads) << c.what;
        if (c.loads) {
            EXPECT_EQ(count, 3) << c.what;
        }
    }

    const struct
    {
        const char* what;
        // The huge value does not fit a 32-bit int, whose largest is 2,147,483,647. The last case
        // leaves an empty line where the count would be.
        std::string countLine;
    } counts[] = {{"negative", "new -1"}, {"huge", "new 99999999999"}, {"not a number", "new three"}, {"none", ""}};
    for (const auto& c : counts) {
        ASSERT_TRUE(testfiles::WriteBytes(m_path, "RillcasterRead 1\nstamp 1 2\n" + c.countLine + "\nend\n"));
        CReadState state;
        // The result of Load is not checked, as only the count matters here: a bad one must be
        // unknown, not 0 or a cut number.
        state.Load(m_path.c_str());
        int count = -1;
        EXPECT_FALSE(state.GetNewCount(CFeedStamp{1, 2}, &count)) << c.what;
    }

    DeleteFileW(m_path.c_str());
    CReadState missing;
    EXPECT_FALSE(missing.Load(m_path.c_str()));
    EXPECT_FALSE(missing.Load(nullptr));
    EXPECT_EQ(missing.ReadKeyCount(), 0u);
}

TEST_F(ReadStateTest, FailedSaveKeepsThePreviousFile)
{
    CReadState state;
    state.MarkRead(L"kept");
    ASSERT_TRUE(state.Save(m_path.c_str()));
    const std::string before = testfiles::ReadBytes(m_path);
    // The scratch name taken by a folder: the save fails, the file stays.
    ASSERT_TRUE(CreateDirectoryW((m_path + L"~").c_str(), nullptr));
    // The state in memory now differs from the file, so a save that got through in part would show
    // in the bytes compared below.
    state.MarkRead(L"lost");
    EXPECT_FALSE(state.Save(m_path.c_str()));
    EXPECT_EQ(testfiles::ReadBytes(m_path), before);
    RemoveDirectoryW((m_path + L"~").c_str());
    EXPECT_FALSE(state.Save(nullptr));
    EXPECT_FALSE(state.Save(L""));
}

TEST_F(ReadStateTest, StampIsTheCacheFilesSizeAndTime)
{
    std::wstring feed = testfiles::CachePath(L"Site.xml");
    CFeedStamp stamp;
    // SetUp emptied the folder, so the feed does not exist yet and there is nothing to take a
    // stamp from.
    EXPECT_FALSE(CFeedStamp::Of(feed.c_str(), &stamp));
    ASSERT_TRUE(testfiles::WriteBytes(feed, "12345"));
    ASSERT_TRUE(CFeedStamp::Of(feed.c_str(), &stamp));
    EXPECT_EQ(stamp.size, 5u);
    EXPECT_NE(stamp.writeTime, 0u);
    CFeedStamp again;
    ASSERT_TRUE(CFeedStamp::Of(feed.c_str(), &again));
    EXPECT_EQ(stamp, again);
    // One byte more changes the size from 5 to 6, so the stamps differ even if both writes get the
    // same file time.
    ASSERT_TRUE(testfiles::WriteBytes(feed, "123456"));
    ASSERT_TRUE(CFeedStamp::Of(feed.c_str(), &again));
    EXPECT_NE(stamp, again);
    EXPECT_FALSE(CFeedStamp::Of(nullptr, &again));
}

} // namespace
