// The sync with a real Tiny Tiny RSS server, started for these tests by
// scripts/ttrss_server.py (cmake/Tests.cmake): subscriptions and read marks
// and stars both ways, the agreed sets, and the failures that must change
// nothing here.
// The server's side is changed through its own API, as another reader would.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "base/FileBytes.h"
#include "base/ScopedHandles.h"
#include "sync/SyncEngine.h"
#include "sync/TtRssClient.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Favorites.h"
#include "model/Folder.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/Settings.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TtRssTestServer.h"
#include <nlohmann/json.hpp>
#include "tests/support/cache_files.h"

namespace {

using ttrsstest::HostPath;
using ttrsstest::ReadHostFile;

struct Headline
{
    const char* title;
    const char* link;
    const char* guid; // null: none
    const char* text = nullptr;
};

std::string FeedXml(const std::string& title, const std::vector<Headline>& items)
{
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
                      "</title><link>http://example.com/</link><description>d</description>";
    for (const Headline& h : items) {
        xml += std::string("<item><title>") + h.title + "</title><link>" + h.link + "</link>";
        if (h.guid)
            xml += std::string("<guid isPermaLink=\"false\">") + h.guid + "</guid>";
        if (h.text)
            xml += std::string("<description>") + h.text + "</description>";
        xml += "</item>";
    }
    return xml + "</channel></rss>";
}

class SyncEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ("ready", ttrsstest::Status());
        m_state = ttrsstest::StateFolder();
        m_url = ttrsstest::ServerUrl();
        m_feedBase = ttrsstest::FeedBase();
        m_there = CTtRssClient(m_url);
        CTtRssClient::SetReplyCap(0);
        testfiles::ResetCacheAndSettings();
        m_listPath = CachePath(kChannelFileName);
        // An empty list here and nothing subscribed there.
        CChannelList empty;
        ASSERT_TRUE(empty.Save(m_listPath.c_str()));
        ASSERT_TRUE(m_there.Login(L"admin", L"password"));
        // No stars there (before the feeds go: the server keeps starred headlines of a feed it drops).
        std::vector<int> starredIds;
        for (const CTtRssHeadline& h : HeadlinesThere(CTtRssClient::kStarredFeed))
            starredIds.push_back(h.id);
        ASSERT_TRUE(m_there.SetField(starredIds, CTtRssClient::kFieldStarred, false));
        std::vector<CTtRssFeed> feeds;
        ASSERT_TRUE(m_there.GetFeeds(&feeds));
        for (const CTtRssFeed& feed : feeds)
            ASSERT_TRUE(m_there.Unsubscribe(feed.id));
        m_account.server = m_url;
        m_account.user = L"admin";
        m_account.password = L"password";
    }
    void TearDown() override { CTtRssClient::SetReplyCap(0); }

    // A feed served to the server, cached here as the same file.
    std::wstring ServeFeed(const std::string& name, const std::vector<Headline>& items)
    {
        std::string xml = FeedXml(name, items);
        EXPECT_TRUE(testfiles::WriteBytes(HostPath(m_state + "/feeds/" + name + ".xml"), xml));
        m_feeds[name] = xml;
        return WideOfUtf8(m_feedBase + name + ".xml");
    }

    void ListHere(const std::vector<std::string>& names)
    {
        CChannelList list;
        for (const std::string& name : names) {
            auto* channel = new CChannel();
            channel->SetTitle(WideOfUtf8(name).c_str());
            channel->SetXmlUrl(WideOfUtf8(m_feedBase + name + ".xml").c_str());
            channel->MakeFileName();
            list.Add(channel);
            ASSERT_TRUE(testfiles::WriteBytes(CachePath(channel->GetFileName()), m_feeds[name]));
        }
        ASSERT_TRUE(list.Save(m_listPath.c_str()));
    }

    std::set<std::wstring> UrlsHere() { return ttrsstest::AddressesInList(m_listPath); }

    std::map<std::wstring, int> FeedsThere()
    {
        std::vector<CTtRssFeed> feeds;
        EXPECT_TRUE(m_there.GetFeeds(&feeds));
        std::map<std::wstring, int> ids;
        for (const CTtRssFeed& f : feeds)
            ids[f.url] = f.id;
        return ids;
    }

    std::set<std::wstring> UrlsThere()
    {
        std::set<std::wstring> urls;
        for (const auto& [url, id] : FeedsThere())
            urls.insert(url);
        return urls;
    }

    void SubscribeThere(const std::wstring& url, int category = 0)
    {
        ASSERT_TRUE(m_there.Subscribe(url, category));
        int id = FeedsThere()[url];
        ASSERT_NE(0, id);
        ASSERT_TRUE(m_there.UpdateFeed(id)); // the server fetches its headlines now
    }

    std::vector<CTtRssHeadline> HeadlinesThere(int feedId)
    {
        std::vector<CTtRssHeadline> headlines;
        EXPECT_TRUE(m_there.GetHeadlines(feedId, false, 0, &headlines));
        return headlines;
    }

    std::set<std::wstring> StarredThere() // titles
    {
        std::set<std::wstring> titles;
        for (const CTtRssHeadline& h : HeadlinesThere(CTtRssClient::kStarredFeed))
            titles.insert(h.title);
        return titles;
    }

    CFavorites FavoritesHere()
    {
        CFavorites favorites;
        EXPECT_TRUE(favorites.Load(CFavorites::DefaultPath().c_str()));
        return favorites;
    }

    // What the reader does when headlines are starred or unstarred with an account set.
    void StarLocally(const std::string& name, const std::vector<std::wstring>& keys, bool on)
    {
        CChannelList list;
        CChannel* site = SiteHere(list, name);
        ASSERT_NE(nullptr, site);
        ASSERT_TRUE(site->LoadItems());
        std::vector<CChannelItem*> items;
        site->GetItems(items);
        std::map<std::wstring, const CChannelItem*> byKey;
        for (const CChannelItem* item : items)
            if (ReadStateKey(*item))
                byKey[ReadStateKey(*item)] = item;
        CFavorites favorites = FavoritesHere();
        for (const std::wstring& key : keys) {
            if (on) {
                ASSERT_TRUE(byKey.count(key)) << Utf8Of(key);
                ASSERT_TRUE(favorites.Star(*byKey[key], site->GetTitle(), site->GetXmlUrl()));
            } else {
                ASSERT_TRUE(favorites.Unstar(key.c_str()));
            }
        }
        ASSERT_TRUE(favorites.Save(CFavorites::DefaultPath().c_str()));
        for (const std::wstring& key : keys)
            ASSERT_TRUE(CSyncState::QueueStar(site->GetXmlUrl(), key.c_str(), on));
    }

    std::vector<CQueuedStar> StarQueue()
    {
        std::vector<CQueuedStar> stars;
        EXPECT_TRUE(CSyncState::LoadStars(CachePath(kSyncStarsName).c_str(), &stars));
        return stars;
    }

    // A sync during which the n-th request that marks or stars stops the web
    // server; started again before this returns.
    CSyncOutcome SyncStoppedAtMarks(int n)
    {
        EXPECT_TRUE(ttrsstest::Request("stop-at-marks-" + std::to_string(n)));
        CSyncOutcome outcome = Sync();
        // Stopped for good before it starts again.
        const std::wstring stopRequest = HostPath(m_state + "/request/web-stop");
        for (int i = 0; i < 600 && GetFileAttributesW(stopRequest.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(50);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(stopRequest.c_str()));
        EXPECT_TRUE(ttrsstest::Request("web-start"));
        Reconnect();
        EXPECT_TRUE(m_there.Login(L"admin", L"password"));
        return outcome;
    }

    std::map<std::wstring, bool> UnreadThere() // by title
    {
        std::vector<CTtRssHeadline> headlines;
        EXPECT_TRUE(m_there.GetAllHeadlines(&headlines));
        std::map<std::wstring, bool> unread;
        for (const CTtRssHeadline& h : headlines)
            unread[h.title] = h.unread;
        return unread;
    }

    int IdThere(const std::wstring& title)
    {
        std::vector<CTtRssHeadline> headlines;
        EXPECT_TRUE(m_there.GetAllHeadlines(&headlines));
        for (const CTtRssHeadline& h : headlines)
            if (h.title == title)
                return h.id;
        return 0;
    }

    CChannel* SiteHere(CChannelList& list, const std::string& name)
    {
        EXPECT_TRUE(list.Load(m_listPath.c_str()));
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        for (CChannel* c : channels)
            if (c->GetXmlUrl() == WideOfUtf8(m_feedBase + name + ".xml"))
                return c;
        return nullptr;
    }

    bool ReadHere(const std::string& name, const WCHAR* key)
    {
        CChannelList list;
        CChannel* site = SiteHere(list, name);
        std::wstring path;
        if (!site || !CReadState::PathFor(site->GetFileName(), &path))
            return false;
        CReadState state;
        state.Load(path.c_str());
        return state.IsRead(key);
    }

    // What the reader does when a headline is opened with an account set.
    void ReadLocally(const std::string& name, const WCHAR* key)
    {
        CChannelList list;
        CChannel* site = SiteHere(list, name);
        ASSERT_NE(nullptr, site);
        std::wstring path;
        ASSERT_TRUE(CReadState::PathFor(site->GetFileName(), &path));
        CReadState state;
        state.Load(path.c_str());
        state.MarkRead(key);
        ASSERT_TRUE(state.Save(path.c_str()));
        ASSERT_TRUE(CSyncState::QueueReadMarks(site->GetXmlUrl(), {key}));
    }

    // A feed of `count` headlines here and there, every one read here and queued.
    std::wstring QueueMarksOfNewFeed(const std::string& name, int count)
    {
        std::vector<std::string> titles, links;
        for (int i = 0; i < count; ++i) {
            titles.push_back(name + " " + std::to_string(i));
            links.push_back("http://example.com/" + name + "/" + std::to_string(i));
        }
        std::vector<Headline> items;
        for (int i = 0; i < count; ++i)
            items.push_back({titles[i].c_str(), links[i].c_str(), nullptr});
        const std::wstring url = ServeFeed(name, items);
        ListHere({name});
        EXPECT_TRUE(Sync().Succeeded());
        EXPECT_TRUE(m_there.UpdateFeed(FeedsThere()[url]));
        std::vector<std::wstring> keys;
        for (const std::string& l : links)
            keys.push_back(WideOfUtf8(l));
        std::vector<const WCHAR*> raw;
        for (const auto& k : keys)
            raw.push_back(k.c_str());
        EXPECT_TRUE(CSyncState::QueueReadMarks(url.c_str(), raw));
        return url;
    }

    std::vector<CQueuedMark> Queue()
    {
        std::vector<CQueuedMark> marks;
        EXPECT_TRUE(CSyncState::LoadQueue(CachePath(kSyncQueueName).c_str(), &marks));
        return marks;
    }

    // A file of the sync's memory of the test's account.
    std::wstring AccountFile(const WCHAR* name) const
    {
        BOOL made = FALSE;
        return CSyncState::AccountFolder(m_account.Identity(), &made) + L"\\" + name;
    }

    CSyncOutcome Sync(ConfirmRemovals confirm = nullptr, void* context = nullptr)
    {
        return CSyncEngine::Run(m_account, m_listPath.c_str(), confirm, context);
    }

    std::string m_state;
    std::wstring m_url;
    std::string m_feedBase;
    std::wstring m_listPath;
    std::map<std::string, std::string> m_feeds;
    CTtRssClient m_there{L""}; // the other reader: the server's side
    CSyncAccount m_account;

    void Reconnect() { m_there = CTtRssClient(m_url); }
};
using SyncTest = SyncEngineTest;

const Headline kAlpha[] = {{"Alpha one", "http://example.com/a1", "alpha-1"},
                           {"Alpha two", "http://example.com/a2", nullptr}};
const Headline kBeta[] = {{"Beta one", "http://example.com/b1", "beta-1"}};

TEST_F(SyncTest, FirstSyncJoinsBothLists)
{
    const std::wstring alpha = ServeFeed("alpha", {std::begin(kAlpha), std::end(kAlpha)});
    const std::wstring beta = ServeFeed("beta", {std::begin(kBeta), std::end(kBeta)});
    const std::wstring gamma = ServeFeed("gamma", {{"Gamma one", "http://example.com/g1", "g-1"}});
    ListHere({"alpha", "beta"});
    SubscribeThere(beta);
    SubscribeThere(gamma);

    CSyncOutcome outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded()) << static_cast<int>(outcome.failure);
    EXPECT_EQ(1, outcome.addedHere);
    EXPECT_EQ(1, outcome.subscribedThere);
    const std::set<std::wstring> all = {alpha, beta, gamma};
    EXPECT_EQ(all, UrlsHere());
    EXPECT_EQ(all, UrlsThere());
    std::set<std::wstring> agreed;
    BOOL existed = FALSE;
    ASSERT_TRUE(CSyncState::LoadAgreed(AccountFile(kSyncedAddressesName).c_str(), &agreed, &existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(all, agreed);

    // Nothing to do: nothing changes on either side.
    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(0, outcome.addedHere + outcome.subscribedThere + outcome.removedHere + outcome.unsubscribedThere);
    EXPECT_EQ(all, UrlsHere());
}

// Categories there are folders here, and the other way round.
TEST_F(SyncTest, CategoriesAreFolders)
{
    std::map<int, std::wstring> categories;
    ASSERT_TRUE(m_there.GetCategories(&categories));
    int news = 0;
    for (const auto& [id, title] : categories)
        if (title == L"News")
            news = id;
    ASSERT_GT(news, 0);
    const std::wstring there = ServeFeed("cat-there", {{"T", "http://example.com/t", "cat-t"}});
    const std::wstring here = ServeFeed("cat-here", {{"H", "http://example.com/h", "cat-h"}});
    SubscribeThere(there, news);
    {
        CChannelList list;
        auto* channel = new CChannel();
        channel->SetTitle(L"cat-here");
        channel->SetXmlUrl(here.c_str());
        channel->MakeFileName();
        list.Add(channel, list.AddFolder(L"news"));
        ASSERT_TRUE(list.Save(m_listPath.c_str()));
    }
    ASSERT_TRUE(Sync().Succeeded());

    std::vector<CTtRssFeed> feeds;
    ASSERT_TRUE(m_there.GetFeeds(&feeds));
    for (const CTtRssFeed& feed : feeds)
        EXPECT_EQ(news, feed.categoryId) << Utf8Of(feed.url);
    CChannelList list;
    ASSERT_TRUE(list.Load(m_listPath.c_str()));
    CChannel* added = list.FindByAddress(there.c_str());
    ASSERT_NE(nullptr, added);
    ASSERT_NE(nullptr, list.FolderOf(added));
    EXPECT_EQ(list.FolderOf(list.FindByAddress(here.c_str())), list.FolderOf(added)); // one folder, "news"
}

TEST_F(SyncTest, RemovalsTravelBothWays)
{
    const std::wstring alpha = ServeFeed("alpha", {std::begin(kAlpha), std::end(kAlpha)});
    const std::wstring beta = ServeFeed("beta", {std::begin(kBeta), std::end(kBeta)});
    ListHere({"alpha", "beta"});
    ASSERT_TRUE(Sync().Succeeded());
    ASSERT_EQ((std::set<std::wstring>{alpha, beta}), UrlsThere());

    // alpha removed here, beta removed there.
    ListHere({"beta"});
    ASSERT_TRUE(m_there.Unsubscribe(FeedsThere()[beta]));
    CSyncOutcome outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.removedHere);
    EXPECT_EQ(1, outcome.unsubscribedThere);
    EXPECT_TRUE(UrlsHere().empty());
    EXPECT_TRUE(UrlsThere().empty());
}

BOOL Decline(void* asked, int count)
{
    *static_cast<int*>(asked) = count;
    return FALSE;
}

TEST_F(SyncTest, ManyRemovalsThereAreConfirmedFirst)
{
    std::vector<std::string> names = {"n1", "n2", "n3", "n4", "n5"};
    for (const std::string& n : names)
        ServeFeed(n, {{"x", "http://example.com/x", nullptr}});
    ListHere(names);
    ASSERT_TRUE(Sync().Succeeded());
    for (const auto& [url, id] : FeedsThere())
        ASSERT_TRUE(m_there.Unsubscribe(id));

    int asked = 0;
    CSyncOutcome outcome = Sync(Decline, &asked);
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(5, asked);
    EXPECT_TRUE(outcome.declined);
    EXPECT_EQ(0, outcome.removedHere);
    EXPECT_EQ(5u, UrlsHere().size());
    EXPECT_TRUE(UrlsThere().empty()); // kept here, not sent back there either
}

TEST_F(SyncTest, ReadMarksTravelBothWaysAndReadWins)
{
    const std::wstring alpha = ServeFeed("alpha", {std::begin(kAlpha), std::end(kAlpha)});
    ListHere({"alpha"});
    ASSERT_TRUE(Sync().Succeeded());
    ASSERT_TRUE(m_there.UpdateFeed(FeedsThere()[alpha]));
    ASSERT_EQ(2u, UnreadThere().size());

    // "Alpha one" (guid) read here, "Alpha two" (link only) read there.
    ReadLocally("alpha", L"alpha-1");
    ASSERT_TRUE(m_there.SetField({IdThere(L"Alpha two")}, CTtRssClient::kFieldUnread, false));

    CSyncOutcome outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.marksSent);
    EXPECT_GE(outcome.marksApplied, 1);
    EXPECT_FALSE(UnreadThere()[L"Alpha one"]);
    EXPECT_FALSE(UnreadThere()[L"Alpha two"]);
    EXPECT_TRUE(ReadHere("alpha", L"http://example.com/a2"));
    EXPECT_TRUE(Queue().empty());

    // Marked unread there after being read here: read wins, it stays read here.
    ASSERT_TRUE(m_there.SetField({IdThere(L"Alpha one")}, CTtRssClient::kFieldUnread, true));
    ASSERT_TRUE(Sync().Succeeded());
    EXPECT_TRUE(ReadHere("alpha", L"alpha-1"));
}

// A sync reads there only what changed since the last one, and still finds
// every mark: made there, on a headline cached here only later, and after
// the record of what was seen is lost.
TEST_F(SyncTest, LaterSyncsReadOnlyWhatChanged)
{
    const std::wstring early = ServeFeed("seen-early", {{"Early one", "http://example.com/e1", "early-1"},
                                                         {"Early two", "http://example.com/e2", "early-2"}});
    const std::wstring late = ServeFeed("seen-late", {{"Late one", "http://example.com/l1", "late-1"},
                                                       {"Late two", "http://example.com/l2", "late-2"}});
    ListHere({"seen-early", "seen-late"});
    // Here the late feed is cached before its second headline came.
    {
        CChannelList list;
        CChannel* site = SiteHere(list, "seen-late");
        ASSERT_NE(nullptr, site);
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(site->GetFileName()),
                                          FeedXml("seen-late", {{"Late one", "http://example.com/l1", "late-1"}})));
    }
    ASSERT_TRUE(Sync().Succeeded());
    for (const auto& [url, id] : FeedsThere())
        ASSERT_TRUE(m_there.UpdateFeed(id));
    ASSERT_TRUE(Sync().Succeeded()); // reads the new headlines

    CSyncOutcome idle = Sync();
    ASSERT_TRUE(idle.Succeeded());
    // login, feeds, the starred ones, headlines since the last, logout: no feed is read whole
    EXPECT_LE(idle.requests, 5u);
    EXPECT_EQ(0, idle.marksApplied);

    ASSERT_TRUE(m_there.SetField({IdThere(L"Early two"), IdThere(L"Late two")}, CTtRssClient::kFieldUnread, false));
    CSyncOutcome outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_TRUE(ReadHere("seen-early", L"early-2"));
    EXPECT_FALSE(ReadHere("seen-late", L"late-2")); // not here yet

    // The late feed is downloaded here: its mark from there now applies.
    {
        CChannelList list;
        CChannel* site = SiteHere(list, "seen-late");
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(site->GetFileName()), m_feeds["seen-late"]));
    }
    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.marksApplied);
    EXPECT_TRUE(ReadHere("seen-late", L"late-2"));

    // Without the record the sync reads everything, and is as right.
    ASSERT_TRUE(m_there.SetField({IdThere(L"Early one")}, CTtRssClient::kFieldUnread, false));
    ASSERT_TRUE(DeleteFileW(AccountFile(kSyncSeenName).c_str()));
    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.marksApplied);
    EXPECT_TRUE(ReadHere("seen-early", L"early-1"));
    EXPECT_TRUE(ReadHere("seen-early", L"early-2"));
    EXPECT_LE(Sync().requests, 5u);
}

// The server keeps some addresses under others: it drops a password from an
// address, and takes the feed a page names for the page; another reader may
// have written the scheme and host in capitals. The site here stays as it is,
// with its cache and read state, and is matched to the server's feed: not
// added here a second time, not sent there again, its marks going both ways,
// and removed with it.
TEST_F(SyncTest, SiteTheServerKeepsUnderAnotherAddress)
{
    const struct
    {
        const char* what;
        std::string name;
        std::string address; // of the site here; empty: the page of the name
        bool thereFirst;     // the server has the feed, in capitals, before the first sync
    } cases[] = {
        {"a password in the address", "moved-auth", "http://reader:secret@" + m_feedBase.substr(7) + "moved-auth.xml",
         false},
        {"a page that names its feed", "moved-page", "", false},
        {"capitals there", "moved-case", m_feedBase + "moved-case.xml", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key1 = c.name + "-1", key2 = c.name + "-2";
        std::wstring feed = ServeFeed(c.name, {{(c.name + " one").c_str(), "http://example.com/m1", key1.c_str()},
                                               {(c.name + " two").c_str(), "http://example.com/m2", key2.c_str()}});
        if (c.thereFirst) {
            feed = L"HTTP://127.0.0.1" + feed.substr(16); // http://127.0.0.1
            SubscribeThere(feed);
        }
        std::string address = c.address;
        if (address.empty()) {
            address = m_feedBase + c.name + ".html";
            ASSERT_TRUE(testfiles::WriteBytes(HostPath(m_state + "/feeds/" + c.name + ".html"),
                                              "<!DOCTYPE html><html><head><title>Page</title><link rel=\"alternate\" "
                                              "type=\"application/rss+xml\" href=\"" + Utf8Of(feed) +
                                                  "\"></head><body>A page</body></html>"));
        }
        const std::wstring site = WideOfUtf8(address);
        CChannelList list;
        auto* channel = new CChannel();
        channel->SetTitle(WideOfUtf8(c.name).c_str());
        channel->SetXmlUrl(site.c_str());
        channel->MakeFileName();
        const std::wstring cacheName = channel->GetFileName();
        list.Add(channel);
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(cacheName.c_str()), m_feeds[c.name]));
        ASSERT_TRUE(list.Save(m_listPath.c_str()));

        CSyncOutcome outcome = Sync();
        ASSERT_TRUE(outcome.Succeeded());
        EXPECT_EQ(c.thereFirst ? 0 : 1, outcome.subscribedThere);
        EXPECT_EQ(0, outcome.addedHere);
        ASSERT_EQ(std::set<std::wstring>{feed}, UrlsThere());
        EXPECT_EQ(std::set<std::wstring>{site}, UrlsHere());

        // One headline read on each side; the next sync only trades them.
        ASSERT_TRUE(m_there.UpdateFeed(FeedsThere()[feed]));
        {
            std::wstring path;
            ASSERT_TRUE(CReadState::PathFor(cacheName.c_str(), &path));
            CReadState state;
            state.Load(path.c_str());
            state.MarkRead(WideOfUtf8(key1).c_str());
            ASSERT_TRUE(state.Save(path.c_str()));
            ASSERT_TRUE(CSyncState::QueueReadMarks(site.c_str(), {WideOfUtf8(key1).c_str()}));
        }
        ASSERT_TRUE(m_there.SetField({IdThere(WideOfUtf8(c.name + " two"))}, CTtRssClient::kFieldUnread, false));
        outcome = Sync();
        ASSERT_TRUE(outcome.Succeeded());
        EXPECT_EQ(0, outcome.subscribedThere + outcome.addedHere + outcome.removedHere + outcome.unsubscribedThere);
        EXPECT_EQ(1, outcome.marksSent);
        EXPECT_EQ(1, outcome.marksApplied);
        EXPECT_FALSE(UnreadThere()[WideOfUtf8(c.name + " one")]);
        {
            CChannelList now;
            ASSERT_TRUE(now.Load(m_listPath.c_str()));
            CChannel* kept = now.FindByAddress(site.c_str());
            ASSERT_NE(nullptr, kept);
            EXPECT_EQ(cacheName, kept->GetFileName());
            std::wstring path;
            ASSERT_TRUE(CReadState::PathFor(cacheName.c_str(), &path));
            CReadState state;
            state.Load(path.c_str());
            EXPECT_TRUE(state.IsRead(WideOfUtf8(key2).c_str()));
        }
        EXPECT_LE(Sync().requests, 5u); // nothing to do: login, feeds, the starred ones, headlines since, logout

        // Without the record of the server's address, the site is sent again:
        // the feed the server names is the agreed one, not one removed here.
        ASSERT_TRUE(DeleteFileW(AccountFile(kSyncAddressesName).c_str()));
        outcome = Sync();
        ASSERT_TRUE(outcome.Succeeded());
        EXPECT_EQ(0, outcome.unsubscribedThere + outcome.addedHere + outcome.removedHere);
        EXPECT_EQ(std::set<std::wstring>{feed}, UrlsThere());
        EXPECT_EQ(std::set<std::wstring>{site}, UrlsHere());
        EXPECT_FALSE(UnreadThere()[WideOfUtf8(c.name + " one")]);
        EXPECT_LE(Sync().requests, 5u);

        // Removed there: removed here.
        ASSERT_TRUE(m_there.Unsubscribe(FeedsThere()[feed]));
        outcome = Sync();
        ASSERT_TRUE(outcome.Succeeded());
        EXPECT_EQ(1, outcome.removedHere);
        EXPECT_TRUE(UrlsHere().empty());
        EXPECT_TRUE(UrlsThere().empty());
    }
}

TEST_F(SyncTest, MarksAreBatched)
{
    const std::wstring big = QueueMarksOfNewFeed("big", 600);
    CSyncOutcome outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(600, outcome.marksSent);
    // login, feeds, the starred headlines, 3 full pages of headlines and an
    // empty one (with up to 7 more asked for past it, as pages are read
    // several at once), 3 batches of marks, logout
    EXPECT_LE(outcome.requests, 18u);
    for (const auto& [title, unread] : UnreadThere())
        EXPECT_FALSE(unread) << Utf8Of(title);
}

// A read of several pages gives what one page after another gives, in the
// same order, and fails when a page after the first fails.
TEST_F(SyncTest, LongReadsKeepThePageOrderAndFailWithAnyPage)
{
    // Three full pages and an empty one; the middle page's titles are long,
    // whichever way the server orders them.
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>paged</title>"
                      "<link>http://example.com/</link><description>d</description>";
    for (int i = 0; i < 3 * CTtRssClient::kHeadlinesPerPage; ++i) {
        const bool middle = i / CTtRssClient::kHeadlinesPerPage == 1;
        char date[64];
        std::snprintf(date, sizeof(date), "Mon, 01 Jan 2024 %02d:%02d:%02d GMT", i / 3600, i / 60 % 60, i % 60);
        xml += "<item><title>Paged " + std::to_string(i) + (middle ? std::string(300, 'x') : std::string()) +
               "</title><link>http://example.com/paged/" + std::to_string(i) + "</link><pubDate>" + date +
               "</pubDate></item>";
    }
    xml += "</channel></rss>";
    ASSERT_TRUE(testfiles::WriteBytes(HostPath(m_state + "/feeds/paged.xml"), xml));
    const std::wstring url = WideOfUtf8(m_feedBase + "paged.xml");
    SubscribeThere(url);
    const int feedId = FeedsThere()[url];

    // The pages one after another, by hand, with a session of their own.
    const std::wstring api = m_url + (m_url.back() == L'/' ? L"" : L"/") + L"api/";
    auto post = [&api](const nlohmann::json& request, nlohmann::json* content) {
        std::string body;
        CFetchRequest fetch;
        fetch.url = api.c_str();
        fetch.method = "POST";
        fetch.postBody = request.dump();
        fetch.contentType = "application/json";
        fetch.memoryBody = &body;
        if (!CHttpFetcher::Fetch(fetch, nullptr))
            return size_t(0);
        *content = nlohmann::json::parse(body, nullptr, false)["content"];
        return body.size();
    };
    nlohmann::json login;
    ASSERT_NE(0u, post({{"op", "login"}, {"user", "admin"}, {"password", "password"}}, &login));
    const std::string sid = login["session_id"].get<std::string>();
    std::vector<int> expected;
    std::vector<size_t> pageBytes;
    for (int skip = 0;; skip += CTtRssClient::kHeadlinesPerPage) {
        nlohmann::json page;
        pageBytes.push_back(post({{"op", "getHeadlines"}, {"sid", sid}, {"feed_id", feedId},
                                  {"view_mode", "all_articles"}, {"limit", CTtRssClient::kHeadlinesPerPage},
                                  {"skip", skip}, {"order_by", "date_reverse"}, {"show_content", false},
                                  {"show_excerpt", false}},
                                 &page));
        ASSERT_NE(0u, pageBytes.back());
        ASSERT_TRUE(page.is_array());
        for (const auto& h : page)
            expected.push_back(h["id"].get<int>());
        if (page.size() < static_cast<size_t>(CTtRssClient::kHeadlinesPerPage))
            break;
    }
    ASSERT_EQ(static_cast<size_t>(3 * CTtRssClient::kHeadlinesPerPage), expected.size());

    std::vector<CTtRssHeadline> got;
    ASSERT_TRUE(m_there.GetHeadlines(feedId, false, 0, &got));
    std::vector<int> ids;
    for (const CTtRssHeadline& h : got)
        ids.push_back(h.id);
    EXPECT_EQ(expected, ids);

    // A cap the first page fits and the second does not.
    ASSERT_GT(pageBytes[1], pageBytes[0]);
    CTtRssClient::SetReplyCap(pageBytes[0]);
    got.clear();
    EXPECT_FALSE(m_there.GetHeadlines(feedId, false, 0, &got));
    EXPECT_EQ(ServerFailure::Transfer, m_there.Failure());
    EXPECT_EQ(FetchError::TooLarge, m_there.PostFailure());
    CTtRssClient::SetReplyCap(0);
}

TEST_F(SyncTest, FailuresChangeNothingHere)
{
    ServeFeed("alpha", {std::begin(kAlpha), std::end(kAlpha)});
    const std::wstring beta = ServeFeed("beta", {std::begin(kBeta), std::end(kBeta)});
    // A headline of its own: the server gives a guid it has seen to no other feed.
    const std::wstring starred = ServeFeed("failstar", {{"Failstar one", "http://example.com/fs1", nullptr}});
    ListHere({"alpha", "failstar"});
    SubscribeThere(beta);
    ReadLocally("alpha", L"alpha-1");
    StarLocally("failstar", {L"http://example.com/fs1"}, true);
    std::string listBefore, favoritesBefore;
    ASSERT_TRUE(ReadWholeFile(m_listPath.c_str(), 1 << 20, &listBefore));
    ASSERT_TRUE(ReadWholeFile(CFavorites::DefaultPath().c_str(), 1 << 20, &favoritesBefore));

    CHttpTestServer notJson;
    ASSERT_TRUE(notJson.Start());
    notJson.SetRoute("/api/", HttpTestResponse::Ok("<html>not json</html>"));
    const struct
    {
        const char* what;
        std::wstring server, user, password;
        size_t cap;
        ServerFailure failure;
    } cases[] = {
        {"wrong password", m_url, L"admin", L"wrong", 0, ServerFailure::Login},
        {"API disabled", m_url, L"noapi", L"password", 0, ServerFailure::ApiDisabled},
        {"reply over its cap", m_url, L"admin", L"password", 40, ServerFailure::Transfer},
        {"not JSON", L"http://127.0.0.1:" + std::to_wstring(notJson.Port()) + L"/", L"admin", L"password", 0, ServerFailure::NotJson},
        {"nobody listening", L"http://127.0.0.1:9/", L"admin", L"password", 0, ServerFailure::Transfer},
        {"not an http address", L"ftp://127.0.0.1/", L"admin", L"password", 0, ServerFailure::Address},
        {"untrusted certificate", L"https://127.0.0.1:" + WideOfUtf8(ReadHostFile(m_state + "/tls_port")) + L"/",
         L"admin", L"password", 0, ServerFailure::Transfer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTtRssClient::SetReplyCap(c.cap);
        CSyncAccount account = m_account;
        account.server = c.server;
        account.user = c.user;
        account.password = c.password;
        CSyncOutcome outcome = CSyncEngine::Run(account, m_listPath.c_str(), nullptr, nullptr);
        CTtRssClient::SetReplyCap(0);
        EXPECT_FALSE(outcome.Succeeded());
        EXPECT_EQ(c.failure, outcome.failure);
        if (c.server.compare(0, 6, L"https:") == 0) {
            EXPECT_EQ(FetchError::Certificate, outcome.transfer) << static_cast<int>(outcome.transfer);
        }
        std::string listAfter;
        ASSERT_TRUE(ReadWholeFile(m_listPath.c_str(), 1 << 20, &listAfter));
        EXPECT_EQ(listBefore, listAfter);
        EXPECT_EQ(1u, Queue().size());
        EXPECT_EQ(1u, StarQueue().size());
        std::string favoritesAfter;
        ASSERT_TRUE(ReadWholeFile(CFavorites::DefaultPath().c_str(), 1 << 20, &favoritesAfter));
        EXPECT_EQ(favoritesBefore, favoritesAfter);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(AccountFile(kSyncedAddressesName).c_str()));
    }
    // Then a sync that works sends what was queued: the star once the server
    // has the headlines of the feed it subscribed.
    CSyncOutcome outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.addedHere);
    EXPECT_EQ(0, outcome.starsSent);
    EXPECT_EQ(1u, StarQueue().size());
    ASSERT_TRUE(m_there.UpdateFeed(FeedsThere()[starred]));
    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.starsSent);
    EXPECT_TRUE(StarQueue().empty());
    EXPECT_EQ(std::set<std::wstring>{L"Failstar one"}, StarredThere());
}

TEST_F(SyncTest, ServerStoppedMidSyncThenResumed)
{
    // Headlines of their own: the server keeps a guid it has seen for the feed
    // it first came in, and gives it to no other.
    const std::wstring alpha = ServeFeed("resume", {{"Resume one", "http://example.com/r1", "resume-1"},
                                                    {"Resume two", "http://example.com/r2", nullptr}});
    ListHere({"resume"});
    ASSERT_TRUE(Sync().Succeeded());
    ASSERT_TRUE(m_there.UpdateFeed(FeedsThere()[alpha]));
    ASSERT_EQ(2u, UnreadThere().size());
    ReadLocally("resume", L"resume-1");
    std::string listBefore;
    ASSERT_TRUE(ReadWholeFile(m_listPath.c_str(), 1 << 20, &listBefore));

    ASSERT_TRUE(ttrsstest::Request("web-stop"));
    CSyncOutcome outcome = Sync();
    ASSERT_TRUE(ttrsstest::Request("web-start"));
    EXPECT_EQ(ServerFailure::Transfer, outcome.failure);
    std::string listAfter;
    ASSERT_TRUE(ReadWholeFile(m_listPath.c_str(), 1 << 20, &listAfter));
    EXPECT_EQ(listBefore, listAfter);
    ASSERT_EQ(1u, Queue().size());

    Reconnect();
    ASSERT_TRUE(m_there.Login(L"admin", L"password"));
    ASSERT_EQ(2u, UnreadThere().size());
    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(1, outcome.marksSent);
    EXPECT_TRUE(Queue().empty());
    EXPECT_FALSE(UnreadThere()[L"Resume one"]);
    // Sent once: the next sync has nothing to send.
    EXPECT_EQ(0, Sync().marksSent);
}

// The server stops while the sync sends its marks: what it took before
// leaves the queue, the rest waits, and the next sync sends each mark once.
TEST_F(SyncTest, ServerStoppedBetweenBatchesThenResumed)
{
    QueueMarksOfNewFeed("cut", 600);
    std::string listBefore;
    ASSERT_TRUE(ReadWholeFile(m_listPath.c_str(), 1 << 20, &listBefore));

    CSyncOutcome outcome = SyncStoppedAtMarks(2); // the second batch stops the web server
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_NE(ServerFailure::None, outcome.failure);
    EXPECT_EQ(static_cast<int>(CTtRssClient::kIdsPerRequest), outcome.marksSent);
    EXPECT_EQ(600 - CTtRssClient::kIdsPerRequest, Queue().size());
    std::string listAfter;
    ASSERT_TRUE(ReadWholeFile(m_listPath.c_str(), 1 << 20, &listAfter));
    EXPECT_EQ(listBefore, listAfter);

    int readThere = 0;
    for (const auto& [title, unread] : UnreadThere())
        readThere += unread ? 0 : 1;
    EXPECT_EQ(static_cast<int>(CTtRssClient::kIdsPerRequest), readThere);

    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(600 - static_cast<int>(CTtRssClient::kIdsPerRequest), outcome.marksSent);
    EXPECT_TRUE(Queue().empty());
    for (const auto& [title, unread] : UnreadThere())
        EXPECT_FALSE(unread) << Utf8Of(title);
    EXPECT_EQ(0, Sync().marksSent);
}

// Two readers (two cache folders, as two machines have) and the server agree
// after every step of a table of changes and syncs.
// Each headline of one feed goes through one case; a single sync settles them all.
TEST_F(SyncTest, StarsTravelBothWaysAndStarredWins)
{
    struct StarCase
    {
        const char* what;
        bool starredBefore; // on both sides, by an earlier sync
        const char* here;   // what is done here, in order: '+' star, '-' unstar
        int there;          // +1 starred there, -1 unstarred there, 0 nothing
        bool cached;        // the cached feed here has the headline
        bool starredAfter;  // on both sides after the sync
    };
    const StarCase cases[] = {
        {"starred here", false, "+", 0, true, true},
        {"starred there", false, "", +1, true, true},
        {"starred there, not cached here", false, "", +1, false, true},
        {"unstarred here", true, "-", 0, true, false},
        {"unstarred there", true, "", -1, true, false},
        {"starred on both sides", false, "+", +1, true, true},
        {"unstarred on both sides", true, "-", -1, true, false},
        {"unstarred there, unstarred and starred again here", true, "-+", -1, true, true},
        {"starred there, starred and unstarred here", false, "+-", +1, true, true},
        {"left alone", false, "", 0, true, false},
    };
    const size_t n = std::size(cases);
    // Guids on every other headline: matched by guid, or else by link.
    std::vector<std::string> titles(n), links(n), guids(n), texts(n);
    std::vector<Headline> served, cached;
    std::vector<std::wstring> keys(n);
    for (size_t i = 0; i < n; ++i) {
        titles[i] = "Star " + std::to_string(i);
        links[i] = "http://example.com/star/" + std::to_string(i);
        guids[i] = "star-" + std::to_string(i);
        texts[i] = "Text of star " + std::to_string(i);
        const bool guid = i % 2 == 0;
        // One that comes from the server is known by its link: the server keeps only a guid's hash.
        keys[i] = WideOfUtf8(guid && cases[i].cached ? guids[i] : links[i]);
        served.push_back({titles[i].c_str(), links[i].c_str(), guid ? guids[i].c_str() : nullptr, texts[i].c_str()});
        if (cases[i].cached)
            cached.push_back(served.back());
    }
    ServeFeed("stars", cached);
    ListHere({"stars"});
    const std::wstring url = ServeFeed("stars", served);
    ASSERT_TRUE(Sync().Succeeded());
    ASSERT_TRUE(m_there.UpdateFeed(FeedsThere()[url]));
    ASSERT_EQ(n, UnreadThere().size());

    std::vector<std::wstring> before;
    for (size_t i = 0; i < n; ++i)
        if (cases[i].starredBefore)
            before.push_back(keys[i]);
    StarLocally("stars", before, true);
    CSyncOutcome outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(static_cast<int>(before.size()), outcome.starsSent);
    EXPECT_EQ(before.size(), StarredThere().size());

    for (size_t i = 0; i < n; ++i) {
        for (const char* step = cases[i].here; *step; ++step)
            StarLocally("stars", {keys[i]}, *step == '+');
        if (cases[i].there) {
            ASSERT_TRUE(m_there.SetField({IdThere(WideOfUtf8(titles[i]))}, CTtRssClient::kFieldStarred,
                                         cases[i].there > 0));
        }
    }
    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    auto check = [&](const char* when) {
        const CFavorites favorites = FavoritesHere();
        const std::set<std::wstring> there = StarredThere();
        for (size_t i = 0; i < n; ++i) {
            const std::string what = std::string(cases[i].what) + " (" + when + ")";
            EXPECT_EQ(cases[i].starredAfter, favorites.IsStarred(keys[i].c_str())) << what;
            EXPECT_EQ(cases[i].starredAfter, there.count(WideOfUtf8(titles[i])) == 1) << what;
            const CFavorite* favorite = favorites.Find(keys[i].c_str());
            if (!favorite)
                continue;
            // With its page: from the cache here, or from the server.
            EXPECT_EQ(WideOfUtf8(titles[i]), favorite->title) << what;
            EXPECT_EQ(WideOfUtf8(links[i]), favorite->link) << what;
            EXPECT_NE(std::wstring::npos, favorite->page.find(WideOfUtf8(texts[i]))) << what;
            EXPECT_EQ(url, favorite->feedUrl) << what;
        }
        EXPECT_EQ(static_cast<size_t>(std::count_if(std::begin(cases), std::end(cases),
                                                    [](const StarCase& c) { return c.starredAfter; })),
                  favorites.Items().size())
            << when;
    };
    check("after the sync");
    EXPECT_TRUE(StarQueue().empty());

    // Settled: the next sync has nothing to do, here or there.
    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(0, outcome.starsSent);
    EXPECT_EQ(0, outcome.starsApplied);
    check("after the next sync");

    // Cached here later: a favorite that came from the server takes the key
    // its headline is shown by, its guid.
    {
        CChannelList list;
        CChannel* site = SiteHere(list, "stars");
        ASSERT_NE(nullptr, site);
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(site->GetFileName()), m_feeds["stars"]));
    }
    ASSERT_TRUE(Sync().Succeeded());
    const CFavorites favorites = FavoritesHere();
    for (size_t i = 0; i < n; ++i) {
        if (cases[i].cached)
            continue;
        ASSERT_EQ(0u, i % 2) << "a headline with a guid";
        EXPECT_TRUE(favorites.IsStarred(WideOfUtf8(guids[i]).c_str())) << cases[i].what;
        EXPECT_FALSE(favorites.IsStarred(keys[i].c_str())) << cases[i].what;
        keys[i] = WideOfUtf8(guids[i]);
    }
    check("once cached here");
}

// The server stops while the sync sends its stars: what it took leaves the
// queue, nothing changes here, and the next sync sends each star once.
TEST_F(SyncTest, ServerStoppedWhileSendingStarsThenResumed)
{
    const int count = 600;
    const size_t batch = CTtRssClient::kIdsPerRequest;
    std::vector<std::string> titles, links;
    for (int i = 0; i < count; ++i) {
        titles.push_back("Starcut " + std::to_string(i));
        links.push_back("http://example.com/starcut/" + std::to_string(i));
    }
    std::vector<Headline> items;
    std::vector<std::wstring> keys;
    for (int i = 0; i < count; ++i) {
        items.push_back({titles[i].c_str(), links[i].c_str(), nullptr});
        keys.push_back(WideOfUtf8(links[i]));
    }
    const std::wstring url = ServeFeed("starcut", items);
    ListHere({"starcut"});
    ASSERT_TRUE(Sync().Succeeded());
    ASSERT_TRUE(m_there.UpdateFeed(FeedsThere()[url]));
    StarLocally("starcut", keys, true);
    std::string favoritesBefore;
    ASSERT_TRUE(ReadWholeFile(CFavorites::DefaultPath().c_str(), 1 << 24, &favoritesBefore));

    CSyncOutcome outcome = SyncStoppedAtMarks(2);
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(static_cast<int>(batch), outcome.starsSent);
    EXPECT_EQ(count - batch, StarQueue().size());
    EXPECT_EQ(batch, StarredThere().size());
    std::string favoritesAfter;
    ASSERT_TRUE(ReadWholeFile(CFavorites::DefaultPath().c_str(), 1 << 24, &favoritesAfter));
    EXPECT_EQ(favoritesBefore, favoritesAfter);

    outcome = Sync();
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(count - static_cast<int>(batch), outcome.starsSent);
    EXPECT_EQ(0, outcome.starsApplied);
    EXPECT_TRUE(StarQueue().empty());
    EXPECT_EQ(static_cast<size_t>(count), StarredThere().size());
    EXPECT_EQ(0, Sync().starsSent);
}

TEST_F(SyncTest, TwoReadersAndTheServerAgree)
{
    const std::wstring folderA = testfiles::CacheFolder();
    const std::wstring folderB = folderA + L"-second";
    CreateDirectoryW(folderB.c_str(), nullptr);
    auto useReader = [&](const std::wstring& folder) {
        ASSERT_TRUE(CLocalStore::SetCacheFolderForTests(folder.c_str()));
        m_listPath = CachePath(kChannelFileName);
    };
    struct Step
    {
        char reader;         // 'A' or 'B'
        const char* action;  // "add NAME", "remove NAME", "read NAME KEY", "sync"
    };
    const std::vector<std::string> names = {"two-1", "two-2", "two-3"};
    for (const std::string& n : names)
        ServeFeed(n, {{(n + " headline").c_str(), ("http://example.com/" + n).c_str(), (n + "-g").c_str()}});
    useReader(folderB);
    {
        CChannelList empty;
        ASSERT_TRUE(empty.Save(m_listPath.c_str()));
        DeleteFileW(AccountFile(kSyncedAddressesName).c_str());
        DeleteFileW(CachePath(kSyncQueueName).c_str());
    }
    useReader(folderA);
    const Step steps[] = {
        {'A', "add two-1"}, {'A', "add two-2"}, {'A', "sync"}, {'B', "sync"},
        {'B', "add two-3"}, {'B', "remove two-1"}, {'B', "read two-2 two-2-g"}, {'B', "sync"},
        {'A', "sync"},      {'A', "remove two-3"}, {'A', "sync"},           {'B', "sync"},
    };
    std::set<std::string> lists[2];
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.reader) + ": " + step.action);
        useReader(step.reader == 'A' ? folderA : folderB);
        std::string action = step.action;
        std::set<std::string>& mine = lists[step.reader - 'A'];
        if (action == "sync") {
            CSyncOutcome outcome = Sync();
            ASSERT_TRUE(outcome.Succeeded());
            // After a sync this reader and the server hold the same sites.
            EXPECT_EQ(UrlsThere(), UrlsHere());
            mine.clear();
            for (const std::wstring& url : UrlsHere())
                mine.insert(Utf8Of(url));
            // The server fetches its feeds, as its update daemon would.
            for (const auto& [url, id] : FeedsThere())
                ASSERT_TRUE(m_there.UpdateFeed(id));
            continue;
        }
        const std::string verb = action.substr(0, action.find(' '));
        std::string rest = action.substr(verb.size() + 1);
        if (verb == "read") {
            const std::string name = rest.substr(0, rest.find(' '));
            ReadLocally(name, WideOfUtf8(rest.substr(name.size() + 1)).c_str());
            continue;
        }
        std::set<std::string> sites;
        const std::set<std::wstring> here = UrlsHere();
        for (const std::string& n : names)
            if (here.count(WideOfUtf8(m_feedBase + n + ".xml")))
                sites.insert(n);
        if (verb == "add")
            sites.insert(rest);
        else
            sites.erase(rest);
        ListHere(std::vector<std::string>(sites.begin(), sites.end()));
    }
    // Both readers ended on the server's list: two-2 alone, read on both sides.
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_EQ((std::set<std::wstring>{WideOfUtf8(m_feedBase + "two-2.xml")}), UrlsThere());
    EXPECT_FALSE(UnreadThere()[L"two-2 headline"]);
    for (const std::wstring& folder : {folderA, folderB}) {
        useReader(folder);
        EXPECT_TRUE(ReadHere("two-2", L"two-2-g"));
    }
    useReader(folderA);
}

// An address that carries a password ("https://bob:secret@host/") reaches the
// server as it did; the password is kept protected like the account's own.
TEST_F(SyncTest, AddressWithUserInfoSyncsAfterLoad)
{
    ASSERT_EQ(0u, m_url.find(L"http://"));
    m_account.server = L"http://reader:web-secret@" + m_url.substr(7);
    ASSERT_TRUE(m_account.Save());
    CSyncAccount back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(m_account.server, back.server);
    const std::wstring alpha = ServeFeed("userinfo", {std::begin(kAlpha), std::end(kAlpha)});
    ListHere({"userinfo"});
    CSyncOutcome outcome = CSyncEngine::Run(back, m_listPath.c_str(), nullptr, nullptr);
    ASSERT_TRUE(outcome.Succeeded()) << static_cast<int>(outcome.failure);
    EXPECT_EQ((std::set<std::wstring>{alpha}), UrlsThere());
}

// Neither as UTF-16 nor as UTF-8 in any value of the settings key.
void ExpectNotInTheRegistry(const std::wstring& secret)
{
    CScopedRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, CSettings::GetKey(), 0, KEY_QUERY_VALUE, key.Receive()));
    const std::string asUtf16(reinterpret_cast<const char*>(secret.data()), secret.size() * sizeof(WCHAR));
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD nameLength = 256, size = 0, type = 0;
        BYTE data[4096];
        size = sizeof(data);
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        std::string bytes(reinterpret_cast<char*>(data), size);
        EXPECT_EQ(std::string::npos, bytes.find(asUtf16)) << Utf8Of(name);
        EXPECT_EQ(std::string::npos, bytes.find(Utf8Of(secret))) << Utf8Of(name);
    }
}

TEST(SyncAccountTest, PasswordIsStoredProtected)
{
    testfiles::ResetCacheAndSettings();
    CSyncAccount account;
    account.server = L"https://example.com/tt-rss/";
    account.user = L"reader";
    account.password = L"s3cret-pässword";
    account.afterDownload = TRUE;
    ASSERT_TRUE(account.Save());
    CSyncAccount back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(account.server, back.server);
    EXPECT_EQ(account.user, back.user);
    EXPECT_EQ(account.password, back.password);
    EXPECT_TRUE(back.afterDownload);
    ExpectNotInTheRegistry(account.password);
    testfiles::ResetCacheAndSettings();
}

// The password of an address's user info is stored protected, apart from the
// account's own; the stored address keeps the rest, and Load puts it back.
// What only looks like user info (an "@" after the host, a port's colon) stays.
TEST(SyncAccountTest, AddressPasswordIsStoredProtected)
{
    const struct
    {
        const wchar_t* address;
        const wchar_t* password; // the account's own
        const wchar_t* stored;   // the address in the settings
        const wchar_t* secret;   // what the settings never hold in the clear
    } cases[] = {
        {L"https://bob:secret-1@example.org/tt-rss/", L"", L"https://bob@example.org/tt-rss/", L"secret-1"},
        {L"https://bob:secret-2@example.org/tt-rss/", L"account-pw", L"https://bob@example.org/tt-rss/", L"secret-2"},
        {L"http://bob:se@cr:et-3@example.org:8080/", L"", L"http://bob@example.org:8080/", L"se@cr:et-3"},
        {L"HTTPS://bob:s%40cret-4@example.org", L"", L"HTTPS://bob@example.org", L"s%40cret-4"},
        {L"https://bob@example.org/tt-rss/", L"account-pw", L"https://bob@example.org/tt-rss/", L"account-pw"},
        {L"https://example.org/a:b@c/?x=d:e@f", L"", L"https://example.org/a:b@c/?x=d:e@f", nullptr},
        {L"http://[::1]:8080/tt-rss/", L"", L"http://[::1]:8080/tt-rss/", nullptr},
        {L"https://bob:@example.org/", L"", L"https://bob:@example.org/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8Of(c.address));
        testfiles::ResetCacheAndSettings();
        CSyncAccount account;
        account.server = c.address;
        account.user = L"reader";
        account.password = c.password;
        ASSERT_TRUE(account.Save());
        WCHAR stored[256] = {};
        ASSERT_TRUE(CSettings::ReadString(L"SyncServer", stored));
        EXPECT_EQ(std::wstring(c.stored), stored);
        if (c.secret)
            ExpectNotInTheRegistry(c.secret);
        CSyncAccount back;
        ASSERT_TRUE(back.Load());
        EXPECT_EQ(account.server, back.server);
        EXPECT_EQ(account.password, back.password);
    }
    testfiles::ResetCacheAndSettings();

    // The sync's memory of an account is not lost when the address's password
    // changes, and does not hold it.
    CSyncAccount one, other;
    one.server = L"https://bob:secret-1@example.org/tt-rss/";
    other.server = L"https://bob:secret-2@example.org/tt-rss";
    one.user = other.user = L"reader";
    EXPECT_EQ(one.Identity(), other.Identity());
    EXPECT_EQ(std::wstring::npos, one.Identity().find(L"secret"));
}

TEST(SyncStateTest, FilesReadBackAndDamagedOnesAreRefused)
{
    testfiles::ResetCacheAndSettings();
    const std::wstring path = CachePath(kSyncQueueName);
    std::vector<CQueuedMark> marks = {{L"http://a/feed", L"key\twith tab"}, {L"http://b/", L"100% \x65E5\n"}};
    ASSERT_TRUE(CSyncState::SaveQueue(path.c_str(), marks));
    std::vector<CQueuedMark> back;
    ASSERT_TRUE(CSyncState::LoadQueue(path.c_str(), &back));
    EXPECT_EQ(marks, back);
    ASSERT_TRUE(testfiles::WriteBytes(path, "rillcaster seen 1\nhttp://a\tk\n"));
    EXPECT_FALSE(CSyncState::LoadQueue(path.c_str(), &back));
    EXPECT_FALSE(CSyncState::QueueReadMarks(L"http://a", {L"k"})); // a file not a queue is left alone
    std::string notQueue;
    ASSERT_TRUE(ReadWholeFile(path.c_str(), 1 << 20, &notQueue));
    EXPECT_EQ("rillcaster seen 1\nhttp://a\tk\n", notQueue);

    // What was seen: read back whole; cut short, it is nothing seen (the next sync reads everything).
    const std::wstring seenPath = CachePath(kSyncSeenName);
    CSyncSeen seen;
    seen.account = L"http://s/\nuser\t1";
    seen.highestId = 4321;
    seen.fullReadTime = 133000000000000000LL;
    seen.feeds[L"http://a/feed"] = {7, 3, 250, L"1.2.3.4"};
    seen.feeds[L"http://b/%"] = {8, 0, 0, L""};
    ASSERT_TRUE(CSyncState::SaveSeen(seenPath.c_str(), seen));
    CSyncSeen seenBack;
    CSyncState::LoadSeen(seenPath.c_str(), &seenBack);
    EXPECT_EQ(seen.account, seenBack.account);
    EXPECT_EQ(seen.highestId, seenBack.highestId);
    EXPECT_EQ(seen.fullReadTime, seenBack.fullReadTime);
    EXPECT_EQ(seen.feeds, seenBack.feeds);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(seenPath.c_str(), 1 << 20, &bytes));
    ASSERT_TRUE(testfiles::WriteBytes(seenPath, bytes.substr(0, bytes.size() - 5)));
    CSyncState::LoadSeen(seenPath.c_str(), &seenBack);
    EXPECT_EQ(0, seenBack.highestId);
    EXPECT_TRUE(seenBack.feeds.empty());
    testfiles::ResetCacheAndSettings();
}

// Queueing appends: the file stays what a whole rewrite writes (older
// versions read it), and a crash in the middle of an append loses only the
// mark it was writing.
TEST(SyncStateTest, QueuesAreAppendedAndATornLastLineLosesNothing)
{
    testfiles::ResetCacheAndSettings();
    const std::wstring path = CachePath(kSyncQueueName);
    ASSERT_TRUE(CSyncState::QueueReadMarks(L"http://a/", {L"one", L"two", L"one"}));
    ASSERT_TRUE(CSyncState::QueueReadMarks(L"http://b/", {L"two\tthree"}));
    ASSERT_TRUE(CSyncState::QueueReadMarks(L"http://a/", {L"two"}));
    const std::vector<CQueuedMark> queued = {{L"http://a/", L"one"}, {L"http://a/", L"two"},
                                             {L"http://b/", L"two\tthree"}};
    std::vector<CQueuedMark> back;
    ASSERT_TRUE(CSyncState::LoadQueue(path.c_str(), &back));
    EXPECT_EQ(queued, back);
    std::string appended, rewritten;
    ASSERT_TRUE(ReadWholeFile(path.c_str(), 1 << 20, &appended));
    std::vector<CQueuedMark> withRepeat = queued;
    withRepeat.push_back({L"http://a/", L"two"});
    ASSERT_TRUE(CSyncState::SaveQueue(path.c_str(), withRepeat));
    ASSERT_TRUE(ReadWholeFile(path.c_str(), 1 << 20, &rewritten));
    EXPECT_EQ(rewritten, appended);

    const std::string header = "rillcaster marks 1\n";
    struct Torn
    {
        const char* what;
        std::string bytes;
        std::vector<CQueuedMark> read;  // before the next append
    };
    const Torn torn[] = {
        {"the last line cut", header + "http://a/\tone\nhttp://a/\tfo", {{L"http://a/", L"one"}}},
        {"cut after its tab", header + "http://a/\tone\nhttp://a/\t", {{L"http://a/", L"one"}}},
        {"the header cut", "rillcaster ma", {}},
        {"empty", "", {}},
    };
    for (const Torn& t : torn) {
        ASSERT_TRUE(testfiles::WriteBytes(path, t.bytes));
        ASSERT_TRUE(CSyncState::LoadQueue(path.c_str(), &back)) << t.what;
        EXPECT_EQ(t.read, back) << t.what;
        ASSERT_TRUE(CSyncState::QueueReadMarks(L"http://c/", {L"five"})) << t.what;
        std::vector<CQueuedMark> after = t.read;
        after.push_back({L"http://c/", L"five"});
        ASSERT_TRUE(CSyncState::LoadQueue(path.c_str(), &back)) << t.what;
        EXPECT_EQ(after, back) << t.what;
    }

    // Stars: of those queued for one key the last counts, in its place; a
    // torn one is left out in the same way.
    const std::wstring starsPath = CachePath(kSyncStarsName);
    ASSERT_TRUE(CSyncState::QueueStar(L"http://a/", L"k1", true));
    ASSERT_TRUE(CSyncState::QueueStar(L"http://a/", L"k2", true));
    ASSERT_TRUE(CSyncState::QueueStar(L"", L"k1", false));
    std::vector<CQueuedStar> stars;
    ASSERT_TRUE(CSyncState::LoadStars(starsPath.c_str(), &stars));
    const std::vector<CQueuedStar> expected = {{L"http://a/", L"k2", true}, {L"", L"k1", false}};
    EXPECT_EQ(expected, stars);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(starsPath.c_str(), 1 << 20, &bytes));
    ASSERT_TRUE(testfiles::WriteBytes(starsPath, bytes + "http://a/\tk2\t"));
    ASSERT_TRUE(CSyncState::LoadStars(starsPath.c_str(), &stars));
    EXPECT_EQ(expected, stars);
    ASSERT_TRUE(CSyncState::SaveStars(starsPath.c_str(), expected));
    ASSERT_TRUE(CSyncState::LoadStars(starsPath.c_str(), &stars));
    EXPECT_EQ(expected, stars);
    testfiles::ResetCacheAndSettings();
}

} // namespace
