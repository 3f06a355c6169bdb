// What a hostile or broken server sends is checked as a feed is. No real
// server can be made to send these replies, so a scripted one speaks Tiny
// Tiny RSS's API here: titles an XML file cannot hold, addresses the import
// would refuse, ids past 32 bits or given twice, a reply nested without end.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>
#include "base/Utf8Text.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/SyncAccount.h"
#include "sync/ServerChecks.h"
#include "sync/ServerJson.h"
#include "sync/SyncEngine.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

using nlohmann::json;

namespace {

// A Tiny Tiny RSS that lists `feeds` (a JSON array, as the text given) and
// has no headlines.
class CScriptedServer
{
public:
    // The feeds text is stored unparsed, so a test can pass one that is malformed or far too deep.
    explicit CScriptedServer(std::string feeds) : m_feeds(std::move(feeds))
    {
        EXPECT_TRUE(m_server.Start());
        // The handler captures this and reads m_feeds on each call, so the object must stay where
        // it was built while the server can still answer.
        m_server.SetHandler("/api/", [this](const HttpTestRequest& request) {
            // With exceptions off, a body that is not JSON gives a discarded value. That is no
            // object, so op stays empty and the reply is an empty array.
            const json call = json::parse(request.body, nullptr, false);
            const std::string op = call.is_object() && call.contains("op") ? call["op"].get<std::string>() : "";
            std::string content = "[]";
            if (op == "login")
                content = R"({"session_id":"s"})";
            else if (op == "getFeeds")
                content = m_feeds;
            else if (op == "logout" || op == "updateArticle")
                content = R"({"status":"OK"})";
            // The content is spliced in as text. Building it through json would parse the nested
            // reply here, before the code under test sees it.
            return HttpTestResponse::Ok(R"({"seq":0,"status":0,"content":)" + content + "}");
        });
    }
    // The user and password can be anything, since the handler answers every login with the same
    // session. The address stops at the root, so the client has to add the api/ part itself.
    CSyncAccount Account() const
    {
        CSyncAccount account;
        account.server = m_server.Url(L"/");
        account.user = L"u";
        account.password = L"p";
        return account;
    }

private:
    std::string m_feeds;
    // Declared after m_feeds, so it is destroyed first, while the text its handler reads still
    // exists.
    CHttpTestServer m_server;
};

std::string Feed(const std::string& id, const std::string& url, const std::string& title)
{
    // Parsing the id makes it a JSON number rather than a string, even at 4294967299. dump()
    // escapes control characters such as \x07, so they reach the client inside valid JSON.
    return json{{"id", json::parse(id)}, {"feed_url", url}, {"title", title}, {"cat_id", 0}, {"unread", 0}}.dump();
}

TEST(SyncHostileServerTest, FeedsTheListCannotKeepOrShouldNotOpenAreRefused)
{
    testfiles::ResetCacheAndSettings();
    const std::wstring listPath = CachePath(kChannelFileName);
    ASSERT_TRUE(CChannelList().Save(listPath.c_str()));
    const std::string longUrl = "http://example.com/" + std::string(10000, 'a');
    // Of these eleven entries only ids 1 and the first 9 are kept. Id 4294967299 is 2^32 + 3, so
    // cut to 32 bits it would pass for feed 3.
    const std::string feeds = "[" + Feed("1", "http://example.com/bell", "Bell\x07 Esc\x1b End\xef\xbf\xbe") + "," +
                              Feed("2", "file:///C:/feeds/f.xml", "file") + "," +
                              Feed("3", "javascript:alert(1)", "script") + "," +
                              Feed("4", "data:text/xml,<rss/>", "data") + "," +
                              Feed("5", "\\\\host\\share\\f.xml", "unc") + "," +
                              Feed("6", "C:\\feeds\\f.xml", "drive") + "," +
                              Feed("7", "http://example.com/\x01x", "control") + "," + Feed("8", longUrl, "long") +
                              "," + Feed("4294967299", "http://example.com/wide", "wide id") + "," +
                              Feed("9", "http://example.com/first", "first of id 9") + "," +
                              Feed("9", "http://example.com/second", "second of id 9") + "]";
    CScriptedServer server(feeds);
    // The second round starts from the list the first one saved, so it must add nothing: neither
    // the two kept feeds again nor a refused one.
    for (int sync = 0; sync < 2; ++sync) {
        SCOPED_TRACE(sync);
        const CSyncOutcome outcome = CSyncEngine::Run(server.Account(), listPath.c_str(), nullptr, nullptr);
        ASSERT_TRUE(outcome.Succeeded());
        EXPECT_EQ(sync == 0 ? 2 : 0, outcome.addedHere); // no site of an empty address at every sync
        CChannelList list;
        ASSERT_TRUE(list.Load(listPath.c_str()));
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        // Keyed by address, so a channel saved without one shows up under an empty key and breaks
        // the comparison.
        std::map<std::wstring, std::wstring> titleOf;
        for (const CChannel* channel : channels)
            titleOf[channel->GetXmlUrl() ? channel->GetXmlUrl() : L""] = channel->GetTitle() ? channel->GetTitle() : L"";
        const std::map<std::wstring, std::wstring> expected = {{L"http://example.com/bell", L"Bell Esc End"},
                                                               {L"http://example.com/first", L"first of id 9"}};
        // The control characters and U+FFFE are dropped, not replaced: the single spaces in "Bell
        // Esc End" were already in the title.
        EXPECT_EQ(expected, titleOf);
    }
}

TEST(SyncHostileServerTest, AReplyNestedWithoutEndIsRefusedCheaply)
{
    testfiles::ResetCacheAndSettings();
    const std::wstring listPath = CachePath(kChannelFileName);
    ASSERT_TRUE(CChannelList().Save(listPath.c_str()));
    // 30 MB of nested arrays, under the reply cap: parsed, it would cost
    // gigabytes.
    const size_t depth = 15u << 20;
    CScriptedServer server(std::string(depth, '[') + std::string(depth, ']'));
    const CSyncOutcome outcome = CSyncEngine::Run(server.Account(), listPath.c_str(), nullptr, nullptr);
    // The brackets balance, so it is the depth alone that makes this count as not JSON.
    EXPECT_EQ(ServerFailure::NotJson, outcome.failure);
}

TEST(SyncHostileServerTest, RepliesAreReadStrictly)
{
    json doc;
    // The limit is inclusive: kMaxServerJsonDepth levels pass and one more fails. Brackets within
    // a string do not count, and an escaped quote does not end the string. The last body fails for
    // being cut short, not for its depth.
    const struct
    {
        std::string body;
        bool parsed;
    } bodies[] = {
        {"[[[[1]]]]", true},
        {std::string(kMaxServerJsonDepth, '[') + std::string(kMaxServerJsonDepth, ']'), true},
        {std::string(kMaxServerJsonDepth + 1, '[') + std::string(kMaxServerJsonDepth + 1, ']'), false},
        {R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])", true}, // in a string
        {R"(["\"[[["])", true},
        {"{\"a\":", false},
    };
    for (const auto& b : bodies)
        EXPECT_EQ(b.parsed, ParseServerJson(b.body, &doc)) << b.body.substr(0, 40);

    // Ids may come as numbers or as decimal strings, up to 2^64 - 1. One more than that must fail
    // rather than wrap to 0, and 3.5 must not be rounded to 3.
    const struct
    {
        json value;
        bool read;
        ServerItemId id;
    } ids[] = {
        {json(3), true, 3},
        {json("4294967299"), true, 4294967299ULL},
        {json("18446744073709551615"), true, 18446744073709551615ULL},
        {json("18446744073709551616"), false, 0},
        {json(-3), false, 0},
        {json("3x"), false, 0},
        {json(""), false, 0},
        {json(3.5), false, 0},
    };
    for (const auto& i : ids) {
        // Starting from 7 shows that a failed read sets the id to 0 instead of leaving the old
        // value.
        ServerItemId id = 7;
        EXPECT_EQ(i.read, ItemIdOf(i.value, &id)) << i.value.dump();
        EXPECT_EQ(i.id, id) << i.value.dump();
    }

    std::vector<CServerHeadline> headlines(3);
    headlines[0].id = 5;
    headlines[1].id = 5;
    headlines[2].id = 0;
    // One of the two headlines with id 5 goes as a duplicate and the one with id 0 goes too, which
    // leaves one.
    CheckServerHeadlines(&headlines);
    EXPECT_EQ(1u, headlines.size());
    // A tab becomes a space, so the words on either side stay apart.
    EXPECT_EQ(L"a b", CleanServerText(L"a\tb"));
    // The lone halves D800 and DC00 are dropped and the full pair D83D DE00 stays. The literal is
    // split because the b would otherwise be read as another hex digit of \xD800.
    EXPECT_EQ(L"ab\xD83D\xDE00", CleanServerText(L"a\xD800" L"b\xD83D\xDE00\xDC00"));
}

} // namespace
