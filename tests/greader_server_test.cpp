// The Google Reader API against a real FreshRSS, started for these tests by
// scripts/freshrss_server.py (cmake/Tests.cmake): login, subscriptions in
// folders, headline state both ways, texts, and the memory that spares a sync
// the texts it has seen. Replies no real server sends come from a scripted
// local server.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "base/FileBytes.h"
#include "base/Utf8Text.h"
#include "sync/GReaderServer.h"
#include "tests/support/FreshRssTestServer.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

namespace {

using freshrsstest::ApiPassword;

// Plain pointers to the literals in the tests, in UTF-8. The text may hold HTML, as it is written
// inside a CDATA section.
struct Item
{
    const char* title;
    const char* link;
    const char* text;
};

// Titles and links go in as they are, so they must not hold an ampersand or a <, and the text must
// not hold the end mark of a CDATA section.
std::string FeedXml(const std::string& title, const std::vector<Item>& items)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>" + title +
                      "</title><link>http://example.com/</link><description>d</description>";
    for (size_t i = 0; i < items.size(); ++i) {
        // The position, from 1, makes both the guid and the second of the date, so a feed written
        // again with one more item keeps the identity of the earlier ones. The date has room for
        // one digit, which allows nine items: the first is at 10:00:01.
        const std::string n = std::to_string(i + 1);
        xml += std::string("<item><title>") + items[i].title + "</title><link>" + items[i].link +
               "</link><guid isPermaLink=\"false\">" + title + "-" + n +
               "</guid><author>ann@example.com (Ann)</author><pubDate>Mon, 04 Jan 2027 10:00:0" + n +
               " +0000</pubDate><description><![CDATA[" + items[i].text + "]]></description></item>";
    }
    return xml + "</channel></rss>";
}

// Lets tests compare headlines without leaning on the order a server lists them in. If an id came
// twice, the later headline would stay.
std::map<ServerItemId, CServerHeadline> ById(const std::vector<CServerHeadline>& headlines)
{
    std::map<ServerItemId, CServerHeadline> byId;
    for (const CServerHeadline& h : headlines)
        byId[h.id] = h;
    return byId;
}

// Gives the first match or null. The pointer leads into the caller's vector, so it is good as long
// as that vector lives and is not changed.
const CServerHeadline* WithTitle(const std::vector<CServerHeadline>& headlines, const std::wstring& title)
{
    for (const CServerHeadline& h : headlines)
        if (h.title == title)
            return &h;
    return nullptr;
}

class GReaderServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A machine without FreshRSS skips these tests, but one where it is present and did not
        // get ready fails them, so the first question has to come before the second. After a skip
        // or a failure here gtest does not run the test's body.
        if (freshrsstest::Missing())
            GTEST_SKIP() << freshrsstest::Status();
        ASSERT_EQ("ready", freshrsstest::Status());
        m_folder = testfiles::CacheFolder();
        // A memory file left by an earlier test would spare requests that this one counts.
        testfiles::EmptyCacheFolder();
    }

    // A user of this name made afresh, and a server logged in as it.
    void NewUser(const std::string& name)
    {
        std::string why;
        ASSERT_TRUE(freshrsstest::NewUser(name, &why)) << why;
        // Set once the user exists, as LoggedIn derives name and password from it. The ASSERT
        // above leaves just this helper: the failure is recorded and the calling test goes on.
        m_user = name;
    }
    // An empty address means the running FreshRSS. The check is an EXPECT because an ASSERT
    // returns without a value, which a function with a result cannot do.
    std::unique_ptr<CGReaderServer> LoggedIn(const std::wstring& address = std::wstring())
    {
        auto server = std::make_unique<CGReaderServer>(address.empty() ? freshrsstest::ServerUrl() : address);
        server->SetMemoryFolder(m_folder);
        EXPECT_TRUE(server->Login(WideOfUtf8(m_user), ApiPassword(m_user)));
        return server;
    }
    // Writes the feed's file and gives the address FreshRSS fetches it from. The address depends
    // on the name alone, so a second call with the same name changes what a subscribed feed will
    // answer next.
    std::wstring Feed(const std::string& name, const std::vector<Item>& items)
    {
        EXPECT_TRUE(freshrsstest::WriteFeed(name + ".xml", FeedXml(name, items)));
        return WideOfUtf8(freshrsstest::FeedBase() + name + ".xml");
    }
    // A feed that was written again reaches the server's lists once FreshRSS has fetched it, so
    // tests call this between changing a feed and reading it.
    void Actualize()
    {
        std::string why;
        ASSERT_TRUE(freshrsstest::Actualize(m_user, &why)) << why;
    }
    // Every headline of every feed (wanted whole), or else what changed
    // since the memory's sync.
    CServerHeadlines Headlines(CGReaderServer* server, bool whole = true)
    {
        std::vector<CServerFeed> feeds;
        EXPECT_TRUE(server->GetFeeds(&feeds));
        CHeadlineWants wants;
        // When whole is false the wants stay empty, but the feeds are still handed over, so the
        // server object knows which ones are meant. Each call costs one request for the feed list
        // on top of those GetHeadlines makes.
        for (const CServerFeed& feed : feeds)
            if (whole)
                wants.whole.insert(feed.id);
        CServerHeadlines got;
        EXPECT_TRUE(server->GetHeadlines(feeds, wants, &got));
        return got;
    }
    std::wstring MemoryPath() const { return m_folder + L"\\" + CGReaderServer::kMemoryFile; }

    std::wstring m_folder;
    std::string m_user;
};

TEST_F(GReaderServerTest, LoginTakesTheApiPasswordAtTheApiOrAtFreshRssItself)
{
    NewUser("login");
    const std::wstring api = freshrsstest::ServerUrl();
    // Takes off the 15 characters of the API's path and keeps the slash before them. This leaves
    // the address a user sees in a browser, from which Login has to find the API by itself.
    const std::wstring root = api.substr(0, api.size() - wcslen(L"api/greader.php"));
    struct Case {
        const char* name;
        std::wstring address;
        std::wstring user;
        std::wstring password;
        BOOL ok;
        ServerFailure failure;
    };
    const Case cases[] = {
        {"the API's address", api, L"login", ApiPassword("login"), TRUE, ServerFailure::None},
        {"with a closing slash", api + L"/", L"login", ApiPassword("login"), TRUE, ServerFailure::None},
        {"FreshRSS's own address", root, L"login", ApiPassword("login"), TRUE, ServerFailure::None},
        {"the web password", api, L"login", L"login-web-password", FALSE, ServerFailure::Login},
        {"a wrong password", api, L"login", L"nope", FALSE, ServerFailure::Login},
        {"no such user", api, L"nobody", ApiPassword("login"), FALSE, ServerFailure::Login},
        {"not a user's name", api, L"a b/c", ApiPassword("login"), FALSE, ServerFailure::Login},
        {"wrong password at FreshRSS's address", root, L"login", L"nope", FALSE, ServerFailure::Login},
        {"not an address", L"ftp://127.0.0.1/", L"login", ApiPassword("login"), FALSE, ServerFailure::Address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so a login that worked cannot carry over into one that must
        // fail.
        CGReaderServer server(c.address);
        EXPECT_EQ(c.ok, server.Login(c.user, c.password));
        // The enums are cast to int so that a mismatch is printed as two plain numbers.
        EXPECT_EQ(static_cast<int>(c.failure), static_cast<int>(server.LastError().failure));
        if (c.ok) {
            // Logged in for real: a call that needs the login answers.
            std::vector<CServerFeed> feeds;
            EXPECT_TRUE(server.GetFeeds(&feeds));
        }
    }
}

TEST_F(GReaderServerTest, SubscribesIntoAFolderListsAndUnsubscribes)
{
    NewUser("subs");
    auto server = LoggedIn();
    const std::wstring url = Feed("town", {{"Fair", "http://example.com/fair", "Rides"}});
    // Filled with a word first, so that an id set to empty by the call can be told from one it did
    // not touch. A fresh subscription gives no id; the repeated one further down does.
    std::string feedId = "left";
    ASSERT_TRUE(server->Subscribe(url, L"Town News", L"Local Life", &feedId));
    EXPECT_EQ("", feedId);

    std::vector<CServerFeed> feeds;
    ASSERT_TRUE(server->GetFeeds(&feeds));
    ASSERT_EQ(1u, feeds.size());
    EXPECT_EQ(url, feeds[0].url);
    EXPECT_EQ(L"Town News", feeds[0].title);
    EXPECT_EQ(L"Local Life", feeds[0].folder);
    EXPECT_EQ(-1, feeds[0].unread);
    // A login of its own, through the client beneath CGReaderServer: the folder must be on the
    // server, not just in the object that asked for it.
    CGReaderClient client(freshrsstest::ServerUrl());
    ASSERT_TRUE(client.Login(L"subs", ApiPassword("subs")));
    std::vector<std::wstring> folders;
    ASSERT_TRUE(client.ListFolders(&folders));
    EXPECT_NE(folders.end(), std::find(folders.begin(), folders.end(), L"Local Life"));

    // Subscribed already (a sync cut short after the call): done, and the
    // feed is named.
    ASSERT_TRUE(server->Subscribe(url, L"Town News", L"Local Life", &feedId));
    EXPECT_EQ(feeds[0].id, feedId);

    // Copied, because the next GetFeeds refills the vector, and the entry is needed once more to
    // unsubscribe a feed that is gone.
    const CServerFeed town = feeds[0];
    ASSERT_TRUE(server->Unsubscribe(town));
    ASSERT_TRUE(server->GetFeeds(&feeds));
    EXPECT_TRUE(feeds.empty());
    // Gone already counts as done.
    EXPECT_TRUE(server->Unsubscribe(town));
}

// A 400 to a subscription is the server's own answer about the feed, so it counts as Refused, and
// its status and words are kept for the user. A 500, in the scripted tests below, counts as a
// failed transfer instead. Nothing may stay subscribed.
TEST_F(GReaderServerTest, AFeedThatDoesNotAnswerIsRefused)
{
    NewUser("dead");
    auto server = LoggedIn();
    std::string feedId;
    EXPECT_FALSE(server->Subscribe(WideOfUtf8(freshrsstest::DeadFeedUrl()), L"Dead", L"", &feedId));
    EXPECT_EQ(static_cast<int>(ServerFailure::Refused), static_cast<int>(server->LastError().failure));
    EXPECT_EQ(400u, server->LastError().status);
    EXPECT_EQ(L"Bad Request!", server->LastError().serverError);
    std::vector<CServerFeed> feeds;
    ASSERT_TRUE(server->GetFeeds(&feeds));
    EXPECT_TRUE(feeds.empty());
}

TEST_F(GReaderServerTest, HeadlinesCarryTheirStateBothWaysAndTheirTexts)
{
    NewUser("heads");
    auto server = LoggedIn();
    std::vector<Item> items = {{"Caf\xC3\xA9 opens", "http://example.com/cafe", "<p>Coffee <b>now</b></p>"},
                               {"Bridge shut", "http://example.com/bridge", "Detour"}};
    const std::wstring url = Feed("daily", items);
    std::string feedId;
    ASSERT_TRUE(server->Subscribe(url, L"", L"", &feedId));
    // Added after the subscription, so this item arrives by a later fetch and not with the first
    // one.
    items.push_back({"Rain due", "http://example.com/rain", "Umbrellas"});
    Feed("daily", items);
    Actualize();

    std::vector<CServerFeed> feeds;
    ASSERT_TRUE(server->GetFeeds(&feeds));
    ASSERT_EQ(1u, feeds.size());
    CServerHeadlines got;
    ASSERT_TRUE(server->GetHeadlines(feeds, CHeadlineWants(), &got));
    // No feed was wanted whole, yet this one is reported as whole: the server object has no memory
    // of it, so all its headlines are sent back.
    EXPECT_EQ(std::set<std::string>{feeds[0].id}, got.whole);
    ASSERT_EQ(3u, got.headlines.size());
    for (const Item& item : items) {
        SCOPED_TRACE(item.title);
        const CServerHeadline* h = WithTitle(got.headlines, WideOfUtf8(item.title));
        // An ASSERT, because h is used right below, and because the lookups after the loop use
        // their result without asking again.
        ASSERT_TRUE(h);
        EXPECT_EQ(WideOfUtf8(item.link), h->link);
        EXPECT_EQ(feeds[0].id, h->feedId);
        EXPECT_TRUE(h->unread);
        EXPECT_FALSE(h->starred);
    }
    const ServerItemId cafe = WithTitle(got.headlines, L"Caf\u00E9 opens")->id;
    const ServerItemId bridge = WithTitle(got.headlines, L"Bridge shut")->id;
    const ServerItemId rain = WithTitle(got.headlines, L"Rain due")->id;

    size_t done = 0;
    // The calls leave three different states: the café item read and not starred, the bridge item
    // read and starred, the rain item starred and then cleared, so back to unread and plain. Read
    // and starred must not pull each other along.
    ASSERT_TRUE(server->SetRead({cafe, bridge}, &done));
    EXPECT_EQ(2u, done);
    ASSERT_TRUE(server->SetStarred({bridge, rain}, true, &done));
    EXPECT_EQ(2u, done);
    ASSERT_TRUE(server->SetStarred({rain}, false, &done));
    EXPECT_EQ(1u, done);

    // Another reader sees the change.
    CGReaderServer other(freshrsstest::ServerUrl());
    // This object gets no memory folder, so what it reports comes from the server and not from
    // what the first one wrote down.
    ASSERT_TRUE(other.Login(L"heads", ApiPassword("heads")));
    std::map<ServerItemId, CServerHeadline> byId = ById(Headlines(&other).headlines);
    EXPECT_FALSE(byId[cafe].unread);
    EXPECT_FALSE(byId[cafe].starred);
    EXPECT_FALSE(byId[bridge].unread);
    EXPECT_TRUE(byId[bridge].starred);
    EXPECT_TRUE(byId[rain].unread);
    EXPECT_FALSE(byId[rain].starred);

    std::vector<CServerHeadline> starred;
    ASSERT_TRUE(other.GetStarred(&starred));
    ASSERT_EQ(1u, starred.size());
    EXPECT_EQ(bridge, starred[0].id);
    EXPECT_EQ(L"Bridge shut", starred[0].title);
    EXPECT_EQ(feeds[0].id, starred[0].feedId);
    EXPECT_FALSE(starred[0].unread);

    // The texts come with the long form of the ids, which must be the same items.
    std::vector<CServerArticle> articles;
    ASSERT_TRUE(other.GetArticles({cafe, rain}, &articles));
    ASSERT_EQ(2u, articles.size());
    // Sorted by title because the order of the reply is not part of what is tested; the café item
    // then comes first and the rain item second.
    std::sort(articles.begin(), articles.end(),
              [](const CServerArticle& a, const CServerArticle& b) { return a.title < b.title; });
    EXPECT_EQ(cafe, articles[0].id);
    EXPECT_EQ(L"Caf\u00E9 opens", articles[0].title);
    EXPECT_EQ(L"http://example.com/cafe", articles[0].link);
    EXPECT_EQ(L"<p>Coffee <b>now</b></p>", articles[0].content);
    EXPECT_NE(std::wstring::npos, articles[0].author.find(L"Ann"));
    EXPECT_EQ(L"daily", articles[0].feedTitle);
    EXPECT_EQ(feeds[0].id, articles[0].feedId);
    EXPECT_EQ(1799056801, articles[0].updated); // Mon, 04 Jan 2027 10:00:01 +0000
    EXPECT_EQ(rain, articles[1].id);
    EXPECT_EQ(L"Umbrellas", articles[1].content);
}

// The short form is a decimal number, the long one the tag followed by exactly 16 hex digits of
// either case. So 1799117491784148 and 00066449af01c9d4 are one id, and 18446744073709551615, all
// 64 bits set, is the largest.
TEST(GReaderItemId, BothFormsAreReadExactlyAndAnythingElseIsRefused)
{
    const std::string tag = "tag:google.com,2005:reader/item/";
    struct Case {
        std::string text;
        bool ok;
        ServerItemId id;
    };
    const Case cases[] = {
        {"1799117491784148", true, 1799117491784148ull},
        {tag + "00066449af01c9d4", true, 1799117491784148ull},
        {tag + "00066449AF01C9D4", true, 1799117491784148ull},
        {"18446744073709551615", true, 18446744073709551615ull},
        {tag + "ffffffffffffffff", true, 18446744073709551615ull},
        {tag + "0000000000000000", true, 0},
        {"18446744073709551616", false, 0}, // past 64 bits
        {"000000000000000000001", false, 0}, // too long
        {tag + "00066449af01c9d", false, 0},  // 15 digits
        {tag + "00066449af01c9d40", false, 0}, // 17 digits
        {tag + "00066449af01c9dg", false, 0},
        {tag + "-0066449af01c9d4", false, 0},
        {tag, false, 0},
        {"tag:google.com,2005:reader/feed/00066449af01c9d4", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case has 99 as its id, so a refusal that left the variable alone would show: refused
        // text must set it to 0.
        ServerItemId id = 99;
        EXPECT_EQ(c.ok, GReaderItemIdOf(c.text, &id));
        EXPECT_EQ(c.id, id);
        if (c.ok) {
            ServerItemId back = 0;
            // The way back: an id written in its long form must be read as the same number, its
            // leading zeros included.
            EXPECT_TRUE(GReaderItemIdOf(GReaderLongItemId(c.id), &back));
            EXPECT_EQ(c.id, back);
        }
    }
}

TEST_F(GReaderServerTest, TheMemorySparesTheTextsItHasSeenAndADamagedOneCostsAFullRead)
{
    NewUser("memory");
    // The memory file parts its fields with tabs and escapes with a backslash, so one title holds
    // each of the two. Written out as they are, they would shift the fields or read as a bad
    // escape.
    std::vector<Item> items = {{"One\ttab", "http://example.com/1", "a"},
                               {"Two \\ back", "http://example.com/2", "b"}};
    const std::wstring url = Feed("memo", items);
    std::vector<CServerHeadline> first;
    {
        // The block destroys this object before the next one is made, so what the second knows it
        // can have only from the saved file.
        auto server = LoggedIn();
        std::string feedId;
        ASSERT_TRUE(server->Subscribe(url, L"", L"", &feedId));
        first = Headlines(server.get()).headlines;
        ASSERT_EQ(2u, first.size());
        server->SaveMemory();
    }
    // The feed list and the ids of the three lists, and no text.
    const unsigned kListsOnly = 1 + 3;
    auto again = LoggedIn();
    // Noted after the login, so that the requests the login took stay out of the counts below.
    const unsigned loggedIn = again->Requests();
    CServerHeadlines got = Headlines(again.get());
    EXPECT_EQ(kListsOnly, again->Requests() - loggedIn);
    std::map<ServerItemId, CServerHeadline> before = ById(first), after = ById(got.headlines);
    // Compared before the loop, which looks ids up with [] and would add an empty headline for one
    // that is missing.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [id, h] : before) {
        EXPECT_EQ(h.title, after[id].title);
        EXPECT_EQ(h.link, after[id].link);
        EXPECT_EQ(h.feedId, after[id].feedId);
    }

    // Nothing changed: no headline goes back unless wanted whole. A new
    // item: only its text is read, and only it goes back.
    EXPECT_TRUE(Headlines(again.get(), false).headlines.empty());
    items.push_back({"Three", "http://example.com/3", "c"});
    Feed("memo", items);
    Actualize();
    const unsigned before3 = again->Requests();
    got = Headlines(again.get(), false);
    // The lists again, and one request for the text of the new item: 4 + 1 = 5.
    EXPECT_EQ(kListsOnly + 1, again->Requests() - before3);
    ASSERT_EQ(1u, got.headlines.size());
    EXPECT_EQ(L"Three", got.headlines[0].title);
    // Wanted whole, the feed gives back the two old headlines as well, out of the memory.
    EXPECT_EQ(3u, Headlines(again.get()).headlines.size());
    again->SaveMemory();

    std::string whole;
    ASSERT_TRUE(ReadWholeFile(MemoryPath().c_str(), 1 << 20, &whole));
    // The file is two lines of heading, the second naming its owner, then a line for each item,
    // then a line with their count. This finds the second newline and steps past it, so head holds
    // both heading lines.
    const size_t ownerEnd = whole.find('\n', whole.find('\n') + 1) + 1;
    const std::string head = whole.substr(0, ownerEnd);
    const std::string lines = whole.substr(ownerEnd, whole.rfind("end ") - ownerEnd);
    // Checks the layout the cuts above rely on, so a change of the format fails here and not in
    // the damaged cases, where the cause would be hard to see.
    ASSERT_EQ("end 3\n", whole.substr(head.size() + lines.size()));
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring address;
        // Whether the memory has to be thrown away, which costs one request for the texts on top
        // of the lists.
        bool fullRead;
    };
    // The added line makes 3 + 1 = 4 items, so the count says 4. As the first row is accepted, the
    // bad escape and the missing field alone can be why the next two are not. Dropping a line
    // while the count still says 3 must be noticed too. The last row is a whole file, but its
    // server is addressed with a closing slash, and the owner line has the address without it.
    const Case cases[] = {
        // The control: a whole memory with an item the server no longer has.
        {"an extra item", head + "1\tfeed/1\tl\tx\tu\n" + lines + "end 4\n", L"", false},
        {"a bad escape", head + "1\tfeed/1\t\\q\tx\tu\n" + lines + "end 4\n", L"", true},
        {"a field short", head + "1\tfeed/1\tx\tu\n" + lines + "end 4\n", L"", true},
        {"cut short", whole.substr(0, whole.size() - 4), L"", true},
        {"an item line lost", head + lines.substr(lines.find('\n') + 1) + "end 3\n", L"", true},
        {"not the format", "something else\n" + whole.substr(whole.find('\n') + 1), L"", true},
        {"bytes of nothing", std::string("\0\xFF\n\n", 4), L"", true},
        {"another server's", whole, freshrsstest::ServerUrl() + L"/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(MemoryPath().c_str(), c.bytes));
        auto server = LoggedIn(c.address);
        const unsigned start = server->Requests();
        got = Headlines(server.get());
        // 4 requests with a usable memory and 5 without one. The headlines checked next are the
        // same either way: damage costs time, not content.
        EXPECT_EQ(kListsOnly + (c.fullRead ? 1 : 0), server->Requests() - start);
        EXPECT_EQ(3u, got.headlines.size());
        EXPECT_TRUE(WithTitle(got.headlines, L"One\ttab"));
    }

    // Items gone from the server leave the memory.
    {
        auto server = LoggedIn();
        std::vector<CServerFeed> feeds;
        ASSERT_TRUE(server->GetFeeds(&feeds));
        ASSERT_EQ(1u, feeds.size());
        ASSERT_TRUE(server->Unsubscribe(feeds[0]));
        EXPECT_TRUE(Headlines(server.get()).headlines.empty());
        server->SaveMemory();
    }
    ASSERT_TRUE(ReadWholeFile(MemoryPath().c_str(), 1 << 20, &whole));
    // The last line counts the items, so an end 0 means that the three of the unsubscribed feed
    // are no longer kept.
    EXPECT_EQ("end 0\n", whole.substr(whole.size() - 6));
}

// Replies no real server can be made to send, from a scripted one.
class GReaderHostileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start());
        m_server.SetRoute("/api/greader.php/accounts/ClientLogin",
                          HttpTestResponse::Ok("SID=u/abc\nLSID=null\nAuth=u/abc\n"));
        // The tokens are numbered, so a test can tell from a form which token it was sent with,
        // and from the counter how many were asked for.
        m_server.SetHandler("/api/greader.php/reader/api/0/token", [this](const HttpTestRequest&) {
            return HttpTestResponse::Ok("token" + std::to_string(++m_tokens) + "\n");
        });
    }
    // The cap belongs to the class and not to one client, so one set in a test would go on holding
    // for the tests after it.
    void TearDown() override { CGReaderClient::SetReplyCap(0); }
    std::wstring Api() const { return m_server.Url(L"/api/greader.php"); }

    CHttpTestServer m_server;
    // Atomic because the server's handler raises it while the test reads it.
    std::atomic<int> m_tokens{0};
};

TEST_F(GReaderHostileTest, RepliesThatAreNotWhatTheCallAnswersAreRefused)
{
    const std::string ids = "/api/greader.php/reader/api/0/stream/items/ids";
    const std::string contents = "/api/greader.php/reader/api/0/stream/items/contents";
    struct Case {
        const char* name;
        std::string route;
        HttpTestResponse reply;
        ServerFailure failure;
        // Says more just where failure is Transfer. It stays None when the reply arrived whole and
        // its content was what had to be refused.
        FetchError transfer;
    };
    // The id past 64 bits is the largest one plus 1. The reply past the cap is valid JSON with
    // 5,000 blanks in it against a cap of 4,096, so its size is the one thing wrong with it.
    const Case cases[] = {
        {"nested too deep", ids, HttpTestResponse::Ok(std::string(100, '[') + std::string(100, ']')),
         ServerFailure::NotJson, FetchError::None},
        {"an id past 64 bits", ids, HttpTestResponse::Ok("{\"itemRefs\":[{\"id\":\"18446744073709551616\"}]}"),
         ServerFailure::NotJson, FetchError::None},
        {"a negative id", ids, HttpTestResponse::Ok("{\"itemRefs\":[{\"id\":-5}]}"), ServerFailure::NotJson,
         FetchError::None},
        {"a long id cut short", contents,
         HttpTestResponse::Ok("{\"items\":[{\"id\":\"tag:google.com,2005:reader/item/00ff\"}]}"),
         ServerFailure::NotJson, FetchError::None},
        {"not JSON", ids, HttpTestResponse::Ok("<html>"), ServerFailure::NotJson, FetchError::None},
        {"past the reply cap", ids, HttpTestResponse::Ok("{\"itemRefs\":[" + std::string(5000, ' ') + "]}"),
         ServerFailure::Transfer, FetchError::TooLarge},
        {"a server error", ids, HttpTestResponse::Status(500, "oops"), ServerFailure::Transfer,
         FetchError::HttpStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.SetRoute(c.route, c.reply);
        CGReaderClient::SetReplyCap(4096);
        CGReaderServer server(Api());
        ASSERT_TRUE(server.Login(L"u", L"p"));
        std::vector<CServerArticle> articles;
        CServerHeadlines got;
        // GetHeadlines asks for the lists of ids even when it is given no feeds, so an empty list
        // is enough to reach the scripted reply.
        EXPECT_FALSE(c.route == contents ? server.GetArticles({1}, &articles)
                                         : server.GetHeadlines({}, CHeadlineWants(), &got));
        EXPECT_EQ(static_cast<int>(c.failure), static_cast<int>(server.LastError().failure));
        EXPECT_EQ(static_cast<int>(c.transfer), static_cast<int>(server.LastError().transfer));
        // Taken away again so that the next case meets its own reply alone.
        m_server.RemoveRoute(c.route);
    }
}

TEST_F(GReaderHostileTest, ALoginReplyWithoutAUsableAuthIsRefused)
{
    // Each comes with status 200, so Login has to judge the content: no Auth line, an empty one,
    // one with a blank in it, and a web page. The last is what an address that is not the API may
    // well answer.
    const char* replies[] = {"SID=u/abc\nLSID=null\n", "Auth=\n", "Auth=a b\n", "<html>Welcome</html>"};
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        m_server.SetRoute("/api/greader.php/accounts/ClientLogin", HttpTestResponse::Ok(reply));
        CGReaderServer server(Api());
        EXPECT_FALSE(server.Login(L"u", L"p"));
        EXPECT_EQ(static_cast<int>(ServerFailure::NotJson), static_cast<int>(server.LastError().failure));
    }
}

TEST_F(GReaderHostileTest, RequestsCarryTheAuthAndAStaleTokenIsFetchedAgainOnce)
{
    // How many of the next edits are turned away. The handler takes one off each time, so at 1 the
    // first edit gets the 401 and the second is accepted.
    std::atomic<int> stale{1};
    std::vector<std::string> forms;
    std::mutex lock;
    m_server.SetHandler("/api/greader.php/reader/api/0/edit-tag", [&](const HttpTestRequest& r) {
        {
            std::lock_guard<std::mutex> held(lock);
            forms.push_back(r.body);
        }
        if (stale-- > 0)
            return HttpTestResponse::Status(401, "Unauthorized!").WithHeader("Google-Bad-Token", "true");
        return HttpTestResponse::Ok("OK");
    });
    CGReaderServer server(Api());
    ASSERT_TRUE(server.Login(L"u@example.com", L"p&q"));
    // Still the last request after Login, so no token is fetched until a change needs one. The
    // ampersand in the password must go as %26, or the rest of it would be read as another field.
    EXPECT_EQ("Email=u%40example.com&Passwd=p%26q", m_server.LastRequest().body);
    size_t done = 0;
    ASSERT_TRUE(server.SetRead({1799117491784148ull, 7}, &done));
    EXPECT_EQ(2u, done);
    // The first was fetched for the edit, the second after the reply that called it stale. The
    // forms below show the same ids sent again with the new token.
    EXPECT_EQ(2, m_tokens);
    ASSERT_EQ(2u, forms.size());
    EXPECT_EQ("T=token1&a=user%2F-%2Fstate%2Fcom.google%2Fread&i=1799117491784148&i=7", forms[0]);
    EXPECT_EQ("T=token2&a=user%2F-%2Fstate%2Fcom.google%2Fread&i=1799117491784148&i=7", forms[1]);
    EXPECT_EQ("GoogleLogin auth=u/abc", m_server.LastRequest().Header("Authorization"));

    // Stale again and again: one more token, then the login is what failed.
    stale = 100;
    forms.clear();
    EXPECT_FALSE(server.SetStarred({7}, true, &done));
    EXPECT_EQ(0u, done);
    EXPECT_EQ(static_cast<int>(ServerFailure::Login), static_cast<int>(server.LastError().failure));
    // The second token was still held from the call before and is tried first; once refused it is
    // replaced by the third. That one is refused too, and there it ends: two forms sent, three
    // tokens in all.
    EXPECT_EQ(3, m_tokens);
    EXPECT_EQ(2u, forms.size());
}

TEST_F(GReaderHostileTest, ListsFollowTheirContinuationUntilItEndsOrRepeats)
{
    m_server.SetHandler("/api/greader.php/reader/api/0/stream/items/ids", [](const HttpTestRequest& r) {
        // These other lists answer empty, so the pages below belong to the plain reading list
        // alone.
        if (r.target.find("xt=") != std::string::npos || r.target.find("starred") != std::string::npos)
            return HttpTestResponse::Ok("{\"itemRefs\":[]}");
        if (r.target.find("&c=2") != std::string::npos) // the server gives the same place again
            return HttpTestResponse::Ok("{\"itemRefs\":[{\"id\":\"1\"}],\"continuation\":\"2\"}");
        return HttpTestResponse::Ok("{\"itemRefs\":[{\"id\":\"3\"},{\"id\":\"2\"}],\"continuation\":\"2\"}");
    });
    m_server.SetRoute("/api/greader.php/reader/api/0/stream/items/contents",
                      HttpTestResponse::Ok("{\"items\":[]}"));
    CGReaderClient client(Api());
    ASSERT_TRUE(client.Login(L"u", L"p"));
    std::vector<ServerItemId> ids;
    ASSERT_TRUE(client.ItemIds(kGReaderReadingList, nullptr, &ids));
    // The first page gives 3 and 2 and points to place 2; that page gives 1 and points to place 2
    // again. Following it would fetch the same page without end, so the list stops there, with
    // each id once and in the order given.
    EXPECT_EQ((std::vector<ServerItemId>{3, 2, 1}), ids);
}

TEST_F(GReaderHostileTest, ABatchOfTextsTooLargeForOneReplyIsAskedForInHalves)
{
    std::atomic<int> asked{0};
    m_server.SetHandler("/api/greader.php/reader/api/0/stream/items/contents", [&](const HttpTestRequest& r) {
        ++asked;
        std::string items;
        size_t at = 0;
        // Reads the ids out of the posted form. For the last one there is no ampersand to find,
        // and substr then takes all that is left.
        while ((at = r.body.find("i=", at)) != std::string::npos) {
            at += 2;
            const std::string id = r.body.substr(at, r.body.find('&', at) - at);
            items += std::string(items.empty() ? "" : ",") + "{\"id\":\"" + id + "\",\"title\":\"t" + id +
                     "\",\"summary\":{\"content\":\"" + std::string(1000, 'x') + "\"}}";
        }
        return HttpTestResponse::Ok("{\"items\":[" + items + "]}");
    });
    // An item comes to 1,048 bytes with its markup, so four make 4,207 and pass the cap, while two
    // make 2,109 and fit.
    CGReaderClient::SetReplyCap(2500);
    CGReaderServer server(Api());
    ASSERT_TRUE(server.Login(L"u", L"p"));
    std::vector<CServerArticle> articles;
    ASSERT_TRUE(server.GetArticles({1, 2, 3, 4}, &articles));
    ASSERT_EQ(4u, articles.size());
    // Looked up by position: the halves must be joined in the order the ids were asked for.
    for (ServerItemId id = 1; id <= 4; ++id)
        EXPECT_EQ(L"t" + std::to_wstring(id), articles[id - 1].title);
    EXPECT_EQ(3, asked); // all four, then two and two
}

} // namespace
