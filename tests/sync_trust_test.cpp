// What the sync must never lose, against each kind of real server: a site
// when the account changes, a read mark made before the server has the
// headline, the reads made before the account was set; and a feed the server
// refuses is named while the others go on. The server's side is spoken to as
// another reader would, each test with users of its own.
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "base/Utf8Text.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Favorites.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "sync/GReaderServer.h"
#include "sync/SyncEngine.h"
#include "sync/TtRssServer.h"
#include "tests/support/FreshRssTestServer.h"
#include "tests/support/TtRssTestServer.h"
#include "tests/support/cache_files.h"

namespace {

// Runs the same four tests against two kinds of real sync server, reached through one interface
// that makes users, serves feeds and has the server fetch them. Each test writes a channel list to
// disk, syncs it with the engine, and compares what is left here with what a separate login reads
// from the server. List, read state, queue and stored account live outside the objects, so the
// helpers load and save them anew at each call. Order matters: a feed is served, then listed, then
// cached or read, and the server has to fetch before its headlines can be expected.
struct Item
{
    std::string title;
    std::string link;
};

// Joins the text without escaping, so titles and links must hold no characters special to XML. The
// guid repeats the link, so one string names a headline both as the read key here and as the link
// in the server's answer.
std::string FeedXml(const std::string& title, const std::vector<Item>& items)
{
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
                      "</title><link>http://example.com/</link><description>d</description>";
    for (const Item& item : items)
        xml += "<item><title>" + item.title + "</title><link>" + item.link + "</link><guid isPermaLink=\"false\">" +
               item.link + "</guid><description>text</description></item>";
    return xml + "</channel></rss>";
}

// One kind of server, as the tests reach it.
class CServerSide
{
public:
    virtual ~CServerSide() = default;
    virtual std::string Missing() = 0; // why the server is not here; empty when it is
    // Makes the user on the server but does not store the account here; Sync() does that.
    // ReadHere() depends on the difference, since it queues a mark only once an account is stored.
    virtual CSyncAccount NewAccount(const std::string& user) = 0;
    // Serves a feed at the address returned.
    virtual std::wstring Serve(const std::string& name, const std::vector<Item>& items) = 0;
    // The server fetches the account's feeds now, as its updater would.
    virtual void Fetch(const CSyncAccount& account) = 0;
    // Needs some text after its last slash: ListHere() makes that the site's title, and the
    // refusal test looks for it in the outcome.
    virtual std::wstring DeadUrl() = 0;
};

class CTtRssSide : public CServerSide
{
public:
    std::string Missing() override
    {
        const std::string status = ttrsstest::Status();
        // SetUp() takes any text as a reason not to run, so "ready" has to become empty.
        return status == "ready" ? std::string() : status;
    }
    CSyncAccount NewAccount(const std::string& user) override
    {
        std::string output;
        EXPECT_TRUE(ttrsstest::Request("seed-0-0-" + user, std::string(), &output)) << output;
        CSyncAccount account;
        account.kind = SyncServerKind::TtRss;
        account.server = ttrsstest::ServerUrl();
        account.user = WideOfUtf8(user);
        account.password = L"password";
        return account;
    }
    // Serving the same name again overwrites the file under the same address. The waiting test
    // uses this to publish a new headline in a feed that is already subscribed.
    std::wstring Serve(const std::string& name, const std::vector<Item>& items) override
    {
        const std::wstring path = ttrsstest::HostPath(ttrsstest::StateFolder() + "/feeds/trust-" + name + ".xml");
        EXPECT_TRUE(testfiles::WriteBytes(path, FeedXml(name, items)));
        // The feed server answers "not modified" by the second: a file
        // written again within the second of the last fetch looks older.
        static LONGLONG ahead = 0;
        // File times count units of 100 ns, so this is two seconds. The sum is static and grows
        // with each call: the first file is stamped now + 2 s, the next now + 4 s, so two writes
        // within one second still get clearly rising times.
        ahead += 2 * 10000000LL;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        // The two halves are joined into 64 bits so that the addition carries from the low half
        // into the high one.
        ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
        t.QuadPart += ahead;
        FILETIME later{t.LowPart, t.HighPart};
        // The right to write attributes is enough for SetFileTime. The null arguments there leave
        // the creation and access times alone; only the last write time moves.
        HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_NE(INVALID_HANDLE_VALUE, file);
        SetFileTime(file, nullptr, nullptr, &later);
        CloseHandle(file);
        return WideOfUtf8(ttrsstest::FeedBase() + "trust-" + name + ".xml");
    }
    // Updates the feeds this user is subscribed to, so a feed not yet subscribed is not fetched;
    // the tests sync or subscribe first. A failed ASSERT leaves only this method, and the test
    // itself goes on.
    void Fetch(const CSyncAccount& account) override
    {
        std::string output;
        ASSERT_TRUE(ttrsstest::Request("forget-fetched", std::string(), &output)) << output;
        CTtRssClient client(account.server);
        ASSERT_TRUE(client.Login(account.user, account.password));
        std::vector<CTtRssFeed> feeds;
        ASSERT_TRUE(client.GetFeeds(&feeds));
        for (const CTtRssFeed& feed : feeds)
            EXPECT_TRUE(client.UpdateFeed(feed.id));
    }
    std::wstring DeadUrl() override { return L"http://127.0.0.1:9/nothing.xml"; }
};

class CFreshRssSide : public CServerSide
{
public:
    std::string Missing() override
    {
        if (freshrsstest::Missing())
            return freshrsstest::Status();
        const std::string status = freshrsstest::Status();
        return status == "ready" ? std::string() : status;
    }
    CSyncAccount NewAccount(const std::string& user) override
    {
        std::string why;
        EXPECT_TRUE(freshrsstest::NewUser(user, &why)) << why;
        CSyncAccount account;
        account.kind = SyncServerKind::GoogleReader;
        account.server = freshrsstest::ServerUrl();
        account.user = WideOfUtf8(user);
        account.password = freshrsstest::ApiPassword(user);
        return account;
    }
    std::wstring Serve(const std::string& name, const std::vector<Item>& items) override
    {
        EXPECT_TRUE(freshrsstest::WriteFeed("trust-" + name + ".xml", FeedXml(name, items)));
        return WideOfUtf8(freshrsstest::FeedBase() + "trust-" + name + ".xml");
    }
    // Needs only the user's name, not a login, unlike the other side.
    void Fetch(const CSyncAccount& account) override
    {
        std::string why;
        EXPECT_TRUE(freshrsstest::Actualize(Utf8Of(account.user), &why)) << why;
    }
    std::wstring DeadUrl() override { return WideOfUtf8(freshrsstest::DeadFeedUrl()); }
};

// Every kind other than TtRss gets the FreshRSS side, so a new kind needs a branch of its own
// here.
std::unique_ptr<CServerSide> SideOf(SyncServerKind kind)
{
    if (kind == SyncServerKind::TtRss)
        return std::make_unique<CTtRssSide>();
    return std::make_unique<CFreshRssSide>();
}

// Counts the questions asked; answers as told.
struct CAsked
{
    int times = 0;
    // Yes by default, so that a question the engine should not have asked is not hidden by a
    // refusal that keeps the sites.
    BOOL answer = TRUE;
    // Static, because the engine takes a plain function pointer; the counter comes back through
    // the context and must outlive the run. The number passed with the question is ignored.
    static BOOL Ask(void* context, int)
    {
        auto* asked = static_cast<CAsked*>(context);
        ++asked->times;
        return asked->answer;
    }
};

class SyncTrustTest : public testing::TestWithParam<SyncServerKind>
{
protected:
    // The server is checked before anything local is touched. The empty list is saved after the
    // reset, so that the helpers and the engine find a list to load.
    void SetUp() override
    {
        m_side = SideOf(GetParam());
        const std::string missing = m_side->Missing();
        // Only an absent Google Reader server skips the test. Any other reason, such as a server
        // that is there but not ready, fails it at the next assertion.
        if (freshrsstest::Missing() && GetParam() == SyncServerKind::GoogleReader)
            GTEST_SKIP() << missing;
        ASSERT_EQ("", missing);
        testfiles::ResetCacheAndSettings();
        m_listPath = CachePath(kChannelFileName);
        ASSERT_TRUE(CChannelList().Save(m_listPath.c_str()));
    }

    std::string User(const char* name) const
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The suffix is the address of the test's own record, cut to at most five digits:
        // 1234567890 gives 67890. It stays the same throughout a test, so one name asked for twice
        // there gives one user.
        std::string user = std::string("trust") + name + std::to_string(reinterpret_cast<uintptr_t>(test) % 100000);
        return user;
    }

    // Replaces the whole saved list, keeping the order of the addresses given.
    void ListHere(const std::vector<std::wstring>& urls)
    {
        CChannelList list;
        for (const std::wstring& url : urls) {
            auto* channel = new CChannel();
            channel->SetXmlUrl(url.c_str());
            // The title is what follows the last slash, so an address ending in "/trust-a.xml" is
            // titled "trust-a.xml". Without a slash, rfind gives npos, adding one wraps to 0, and
            // the whole address is used.
            const std::wstring title = url.substr(url.rfind(L'/') + 1);
            channel->SetTitle(title.c_str());
            ASSERT_TRUE(channel->MakeFileName());
            list.Add(channel);
        }
        ASSERT_TRUE(list.Save(m_listPath.c_str()));
    }

    // Read from the saved file, so it shows what the engine wrote, not what an object still holds.
    std::set<std::wstring> UrlsHere() { return ttrsstest::AddressesInList(m_listPath); }

    // The feed's headlines cached here, as a download leaves them.
    void CacheHere(const std::wstring& url, const std::string& name, const std::vector<Item>& items)
    {
        CChannelList list;
        ASSERT_TRUE(list.Load(m_listPath.c_str()));
        // The cache file's name comes from the listed site, so ListHere() has to come first. The
        // pointer belongs to the list and is good only while the list lives.
        CChannel* site = list.FindByAddress(url.c_str());
        ASSERT_NE(nullptr, site);
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(site->GetFileName()), FeedXml(name, items)));
    }

    // Read here, and queued when an account is stored, as the reader does.
    void ReadHere(const std::wstring& url, const std::string& key)
    {
        CChannelList list;
        ASSERT_TRUE(list.Load(m_listPath.c_str()));
        CChannel* site = list.FindByAddress(url.c_str());
        ASSERT_NE(nullptr, site);
        std::wstring path;
        ASSERT_TRUE(CReadState::PathFor(site->GetFileName(), &path));
        CReadState state;
        // The result is not checked: before the first read of a feed there may be no state to
        // load.
        state.Load(path.c_str());
        const std::wstring wide = WideOfUtf8(key);
        state.MarkRead(wide.c_str());
        ASSERT_TRUE(state.Save(path.c_str()));
        // True once Sync() has run in this test. Before that the read is kept only in the feed's
        // read state.
        if (CSyncAccount::IsStored()) {
            ASSERT_TRUE(CSyncState::QueueReadMarks(site->GetXmlUrl(), {wide.c_str()}));
        }
    }

    // Loading has to succeed even when nothing was queued, since one test asks for the queue
    // before any account exists.
    std::vector<CQueuedMark> Queue()
    {
        std::vector<CQueuedMark> marks;
        EXPECT_TRUE(CSyncState::LoadQueue(CachePath(kSyncQueueName).c_str(), &marks));
        return marks;
    }

    // What the account's server says, read as another reader would.
    std::set<std::wstring> UrlsThere(const CSyncAccount& account)
    {
        std::unique_ptr<ISyncServer> server = MakeSyncServer(account);
        std::vector<CServerFeed> feeds;
        // Login comes first, and the && keeps the feeds from being asked for when it fails.
        EXPECT_TRUE(server->Login(account.user, account.password) && server->GetFeeds(&feeds));
        std::set<std::wstring> urls;
        for (const CServerFeed& feed : feeds)
            urls.insert(feed.url);
        return urls;
    }
    // Maps each headline's link to whether it is unread. Should a link occur twice, the later
    // headline decides.
    std::map<std::wstring, bool> UnreadThere(const CSyncAccount& account)
    {
        std::unique_ptr<ISyncServer> server = MakeSyncServer(account);
        std::vector<CServerFeed> feeds;
        CServerHeadlines got;
        CHeadlineWants wants;
        EXPECT_TRUE(server->Login(account.user, account.password) && server->GetFeeds(&feeds));
        // Each feed is wanted whole, because the tests look for headlines already read as well as
        // for unread ones.
        for (const CServerFeed& feed : feeds)
            wants.whole.insert(feed.id);
        EXPECT_TRUE(server->GetHeadlines(feeds, wants, &got));
        std::map<std::wstring, bool> unread;
        for (const CServerHeadline& h : got.headlines)
            unread[h.link] = h.unread;
        return unread;
    }

    // Storing the account before the run is also how a test switches accounts. With no counter
    // given, the engine gets no function to ask with.
    CSyncOutcome Sync(const CSyncAccount& account, CAsked* asked = nullptr)
    {
        EXPECT_TRUE(account.Save());
        return CSyncEngine::Run(account, m_listPath.c_str(), asked ? CAsked::Ask : nullptr, asked);
    }

    std::unique_ptr<CServerSide> m_side;
    std::wstring m_listPath;
};

TEST_P(SyncTrustTest, AnotherAccountNeverRemovesASiteOrAStarHere)
{
    std::vector<std::wstring> urls;
    // Five sites with one headline each; for "a" the title is "a one" and the link ends in "a/1",
    // which is the key starred below.
    for (const char* name : {"a", "b", "c", "d", "e"})
        urls.push_back(m_side->Serve(name, {{std::string(name) + " one", std::string("http://example.com/") + name + "/1"}}));
    ListHere(urls);
    CFavorite favorite;
    favorite.key = L"http://example.com/a/1";
    favorite.title = L"a one";
    favorite.feedUrl = urls[0];
    CFavorites favorites;
    ASSERT_TRUE(favorites.Add(favorite));
    ASSERT_TRUE(favorites.Save(CFavorites::DefaultPath().c_str()));

    const CSyncAccount first = m_side->NewAccount(User("first"));
    CAsked asked;
    ASSERT_TRUE(Sync(first, &asked).Succeeded());
    ASSERT_EQ(std::set<std::wstring>(urls.begin(), urls.end()), UrlsThere(first));

    // Another user on the same server, then the first again: nothing agreed
    // with the second, so nothing here is taken for removed there.
    const CSyncAccount second = m_side->NewAccount(User("second"));
    // The second account starts with no feeds while five sites are listed here. Measured against
    // what the first account had agreed, all five would look removed; the run back to the first
    // checks the same in the other direction.
    for (const CSyncAccount* account : {&second, &first}) {
        const CSyncOutcome outcome = Sync(*account, &asked);
        ASSERT_TRUE(outcome.Succeeded());
        EXPECT_EQ(0, outcome.removedHere);
        EXPECT_EQ(std::set<std::wstring>(urls.begin(), urls.end()), UrlsHere());
        CFavorites after;
        ASSERT_TRUE(after.Load(CFavorites::DefaultPath().c_str()));
        EXPECT_TRUE(after.IsStarred(L"http://example.com/a/1"));
    }
    // Counted over all three syncs so far, the first one included.
    EXPECT_EQ(0, asked.times);
    EXPECT_EQ(std::set<std::wstring>(urls.begin(), urls.end()), UrlsThere(second)); // a new account only adds

    // What was agreed with the second account is its own: a site removed
    // there is removed here at its next sync.
    {
        // A login of its own, as another reader would have, and closed before the next sync.
        std::unique_ptr<ISyncServer> there = MakeSyncServer(second);
        std::vector<CServerFeed> feeds;
        ASSERT_TRUE(there->Login(second.user, second.password) && there->GetFeeds(&feeds));
        for (const CServerFeed& feed : feeds)
            if (feed.url == urls[4]) {
                ASSERT_TRUE(there->Unsubscribe(feed));
            }
    }
    // The first account was synced in between, so this works only if the second's agreement was
    // kept apart. Five were agreed and four are left there, so one is removed here.
    const CSyncOutcome outcome = Sync(second, &asked);
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.removedHere);
    EXPECT_EQ(4u, UrlsHere().size());
}

TEST_P(SyncTrustTest, AMarkWaitsUntilTheServerHasTheHeadline)
{
    const std::vector<Item> early = {{"Early", "http://example.com/w/1"}};
    const std::wstring url = m_side->Serve("wait", early);
    ListHere({url});
    const CSyncAccount account = m_side->NewAccount(User("wait"));
    ASSERT_TRUE(Sync(account).Succeeded());
    // Gives the server the early headline only; the later file is not served yet.
    m_side->Fetch(account);

    // A headline new in the feed, downloaded and read here before the server
    // fetched the feed again.
    const std::vector<Item> later = {{"Early", "http://example.com/w/1"}, {"Late", "http://example.com/w/2"}};
    m_side->Serve("wait", later);
    CacheHere(url, "wait", later);
    // The sync above stored the account, so this read goes into the queue as well.
    ReadHere(url, "http://example.com/w/2");
    CSyncOutcome outcome = Sync(account);
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(0, outcome.marksSent);
    ASSERT_EQ(1u, Queue().size()); // kept, not thrown away

    // Once the server has fetched the new file it knows the headline, so the same mark goes out
    // and leaves the queue without being read again here.
    m_side->Fetch(account);
    outcome = Sync(account);
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.marksSent);
    EXPECT_TRUE(Queue().empty());
    std::map<std::wstring, bool> unread = UnreadThere(account);
    // Checked before the lookup below, because operator[] on a missing link would insert false and
    // look like a headline that was read.
    ASSERT_TRUE(unread.count(L"http://example.com/w/2"));
    EXPECT_FALSE(unread[L"http://example.com/w/2"]);
    // Never read here, so it has to stay unread: the mark must reach one headline, not the whole
    // feed.
    EXPECT_TRUE(unread[L"http://example.com/w/1"]);
}

TEST_P(SyncTrustTest, ReadsMadeBeforeTheAccountWasSetAreSentAtItsFirstSync)
{
    const std::vector<Item> items = {{"One", "http://example.com/r/1"}, {"Two", "http://example.com/r/2"}};
    const std::wstring url = m_side->Serve("before", items);
    ListHere({url});
    CacheHere(url, "before", items);
    ReadHere(url, "http://example.com/r/1"); // no account yet: nothing queued
    ASSERT_TRUE(Queue().empty());

    // The server has the feed already (another reader subscribed it).
    const CSyncAccount account = m_side->NewAccount(User("before"));
    {
        std::unique_ptr<ISyncServer> there = MakeSyncServer(account);
        std::string id;
        ASSERT_TRUE(there->Login(account.user, account.password) && there->Subscribe(url, L"before", L"", &id));
    }
    // Fetched before the first sync, so the server already has the headline that the mark is for.
    m_side->Fetch(account);
    const CSyncOutcome outcome = Sync(account);
    ASSERT_TRUE(outcome.Succeeded());
    // The queue was empty, so the mark can only have come from the read state saved here.
    EXPECT_EQ(1, outcome.marksSent);
    std::map<std::wstring, bool> unread = UnreadThere(account);
    EXPECT_FALSE(unread[L"http://example.com/r/1"]);
    // Shows that the feed's headlines did arrive and that only the one read here was marked.
    EXPECT_TRUE(unread[L"http://example.com/r/2"]);
}

TEST_P(SyncTrustTest, AFeedTheServerRefusesIsNamedAndTheOthersGoOn)
{
    const std::wstring good = m_side->Serve("good", {{"Good", "http://example.com/g/1"}});
    const std::wstring dead = m_side->DeadUrl();
    // The dead feed is listed first, so the good one is reached only if the engine goes on after a
    // failure.
    ListHere({dead, good});
    const CSyncAccount account = m_side->NewAccount(User("refused"));
    // In the first round the good feed is subscribed, giving 1; in the second it is already there,
    // giving 0. The dead one is tried and named in both.
    for (int sync = 0; sync < 2; ++sync) {
        SCOPED_TRACE(sync);
        const CSyncOutcome outcome = Sync(account);
        ASSERT_TRUE(outcome.Succeeded());
        EXPECT_EQ(sync == 0 ? 1 : 0, outcome.subscribedThere); // the refused one is never counted
        ASSERT_EQ(1u, outcome.siteFailures.size());
        EXPECT_EQ(dead.substr(dead.rfind(L'/') + 1), outcome.siteFailures[0].site);
        EXPECT_EQ(std::set<std::wstring>({good}), UrlsThere(account));
        EXPECT_EQ(std::set<std::wstring>({dead, good}), UrlsHere()); // kept here, tried again next time
    }
}

// Runs each test once per kind. The function names the runs, and gtest allows only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(BothKinds, SyncTrustTest,
                         testing::Values(SyncServerKind::TtRss, SyncServerKind::GoogleReader),
                         [](const testing::TestParamInfo<SyncServerKind>& info) {
                             return info.param == SyncServerKind::TtRss ? "TinyTinyRss" : "GoogleReaderApi";
                         });

} // namespace
