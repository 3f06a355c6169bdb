// The sync's rules, row by row: what is here, what is there, what was agreed
// and what is queued, and the actions they call for. No server, no files.
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include "base/Utf8Text.h"
#include "sync/SyncEngine.h"
#include "sync/SyncPlan.h"

namespace {

std::wstring U(const char* name)
{
    return L"http://example.com/" + WideOfUtf8(name);
}

std::set<std::wstring> Urls(std::initializer_list<const char*> names)
{
    std::set<std::wstring> urls;
    for (const char* n : names)
        urls.insert(U(n));
    return urls;
}

// The id is the name behind "id-", the same form There() and Both() use; that shared form ties a
// headline to its feed and a feed to its site in the tests below.
CServerFeed FeedThere(const char* name, const char* folder = "")
{
    CServerFeed feed;
    feed.id = std::string("id-") + name;
    feed.url = U(name);
    feed.title = WideOfUtf8(name);
    feed.folder = WideOfUtf8(folder);
    return feed;
}

// One case of the subscription table: the three lists and the user's answer go into a
// CSubscriptionState, the rest is compared with the plan. Names are short, as U() takes them.
struct SubscriptionRow
{
    const char* what;
    std::vector<const char*> here, there, agreed;
    bool declined;
    // Expected, by name.
    std::vector<const char*> subscribeThere, unsubscribeThere, addHere, removeHere;
    // Compared with askBeforeRemoving: 0 when the user need not be asked, otherwise how many sites
    // would go.
    int ask;
};

// The plan answers with positions, not addresses. The urls given must be the list those positions
// count in, in the same order, or the names come out wrong or the read runs past the end. With
// urls of "a" and "both", the index 1 gives "both". The result is sorted, so the order in which
// the plan lists its actions does not matter.
std::vector<std::string> Names(const std::vector<size_t>& indices, const std::vector<std::wstring>& urls)
{
    std::vector<std::string> names;
    for (size_t i : indices)
        names.push_back(Utf8Of(urls[i].substr(U("").size())));
    std::sort(names.begin(), names.end());
    return names;
}

// Turns the literals into std::string, so that the comparison with Names() is by text and not by
// pointer, and sorts them in the same way.
std::vector<std::string> Sorted(std::vector<const char*> names)
{
    std::vector<std::string> out(names.begin(), names.end());
    std::sort(out.begin(), out.end());
    return out;
}

// A site on one side only is new if it was never agreed, and removed on the other side if it was.
// In the second row "a" is agreed and missing there, so it is removed here; "b" is agreed and
// missing here, so it is unsubscribed there; "c" is on both sides and calls for nothing. With
// nothing agreed no removal can follow, which is why a new account or a lost file only adds.
TEST(SyncPlanTest, SubscriptionsFollowTheAgreedSet)
{
    // Enough sites to go past the three removals that need no question. When asking is called for,
    // the plan still lists all five in removeHere; only a declined removal empties that list.
    const std::vector<const char*> five = {"a", "b", "c", "d", "e"};
    const SubscriptionRow rows[] = {
        {"first sync joins both lists", {"a", "both"}, {"b", "both"}, {}, false, {"a"}, {}, {"b"}, {}, 0},
        {"removals travel both ways", {"a", "c"}, {"b", "c"}, {"a", "b", "c"}, false, {}, {"b"}, {}, {"a"}, 0},
        {"a new account (nothing agreed) only adds", five, {"x"}, {}, false, five, {}, {"x"}, {}, 0},
        {"a lost agreed file only adds", {"a"}, {"b"}, {}, false, {"a"}, {}, {"b"}, {}, 0},
        {"three removals are not asked about", {"a", "b", "c"}, {}, {"a", "b", "c"}, false, {}, {}, {},
         {"a", "b", "c"}, 0},
        {"more than three are asked about first", five, {}, five, false, {}, {}, {}, five, 5},
        {"a removal the user declines keeps them, not sent back", five, {}, five, true, {}, {}, {}, {}, 0},
        {"agreed and on both sides: nothing", {"a"}, {"a"}, {"a"}, false, {}, {}, {}, {}, 0},
        {"new here, gone there since: sent, not removed", {"n"}, {}, {"old"}, false, {"n"}, {}, {}, {}, 0},
    };
    for (const SubscriptionRow& row : rows) {
        // The expectations below do not stop the loop, so each failure has to name its row.
        SCOPED_TRACE(row.what);
        CSubscriptionState state;
        std::vector<std::wstring> hereUrls, thereUrls;
        for (const char* n : row.here) {
            state.here.push_back({U(n), L""});
            // Filled in step with state.here, since the plan's positions are looked up in this
            // copy of the addresses.
            hereUrls.push_back(U(n));
        }
        for (const char* n : row.there) {
            state.there.push_back(FeedThere(n));
            thereUrls.push_back(U(n));
        }
        for (const char* n : row.agreed)
            state.agreed.insert(U(n));
        state.removalsDeclined = row.declined;
        const CSubscriptionPlan plan = PlanSubscriptions(state);
        // subscribeThere and removeHere count in the list here, unsubscribeThere and addHere in
        // the list there. Each must be read with its own address list.
        EXPECT_EQ(Sorted(row.subscribeThere), Names(plan.subscribeThere, hereUrls));
        EXPECT_EQ(Sorted(row.unsubscribeThere), Names(plan.unsubscribeThere, thereUrls));
        EXPECT_EQ(Sorted(row.addHere), Names(plan.addHere, thereUrls));
        EXPECT_EQ(Sorted(row.removeHere), Names(plan.removeHere, hereUrls));
        EXPECT_EQ(row.ask, plan.askBeforeRemoving);
    }
}

// All five sites are agreed and gone from the server, as state.there stays empty. If declining
// took them out of the agreed set, the next sync would see sites that were never agreed and send
// them back to the server, instead of asking again.
TEST(SyncPlanTest, DeclinedRemovalsStayAgreedAndAreAskedAgain)
{
    CSubscriptionState state;
    for (const char* n : {"a", "b", "c", "d", "e"}) {
        state.here.push_back({U(n), L""});
        state.agreed.insert(U(n));
    }
    state.removalsDeclined = true;
    std::vector<std::wstring> urls;
    for (const CSiteHere& site : state.here)
        urls.push_back(site.url);
    EXPECT_EQ(state.agreed, AgreedAfter(state, urls, {}));
    // Allowed, nothing of them stays agreed.
    state.removalsDeclined = false;
    EXPECT_TRUE(AgreedAfter(state, {}, {}).empty());
}

TEST(SyncPlanTest, ASiteTheServerKeepsUnderAnotherAddressIsThatFeed)
{
    CSubscriptionState state;
    // Kept under another address (as the last sync found out), and written
    // otherwise by another reader (host case, a trailing slash).
    state.here = {{L"http://user:pw@example.com:8080/a", L""}, {L"http://EXAMPLE.com/b/", L""}};
    // Without this entry the site would look new here, and the agreed feed "a" would look removed
    // here, so the plan would subscribe one and unsubscribe the other. The second site has no
    // entry and is not agreed: it has to match by its address alone, in spite of the capitals and
    // the slash.
    state.serverAddresses[L"http://user:pw@example.com:8080/a"] = L"http://example.com/a";
    state.there = {FeedThere("a"), FeedThere("b")};
    state.agreed = Urls({"a"});
    const CSubscriptionPlan plan = PlanSubscriptions(state);
    EXPECT_TRUE(plan.subscribeThere.empty());
    EXPECT_TRUE(plan.addHere.empty());
    EXPECT_TRUE(plan.removeHere.empty());
    EXPECT_TRUE(plan.unsubscribeThere.empty());
    ASSERT_EQ(2u, plan.matched.size());
    // Read by the site's place in state.here: place 0 was matched through serverAddresses, place 1
    // by comparing addresses.
    EXPECT_EQ(U("a"), plan.serverUrlOf[0]);
    EXPECT_EQ(U("b"), plan.serverUrlOf[1]);
}

// ---- Marks and stars

CServerHeadline There(ServerItemId id, const char* feed, const char* key, bool unread, bool starred = false)
{
    CServerHeadline h;
    h.id = id;
    h.feedId = std::string("id-") + feed;
    // Both() builds the same link and title from the same key, so a headline there meets its
    // cached one by these. No guidHash is set here; a test that needs one sets it itself.
    h.link = WideOfUtf8(key);
    h.title = L"title of " + WideOfUtf8(key);
    h.unread = unread;
    h.starred = starred;
    return h;
}

// A site on both sides with these cached headlines (read here when marked so).
CFeedBoth Both(const char* name, std::vector<std::pair<const char*, bool>> cached)
{
    CFeedBoth feed;
    feed.url = U(name);
    feed.serverUrl = U(name);
    feed.serverId = std::string("id-") + name;
    feed.siteTitle = WideOfUtf8(name);
    feed.cacheRead = true;
    for (const auto& [key, read] : cached)
        feed.cached.push_back({WideOfUtf8(key), WideOfUtf8(key), L"title of " + WideOfUtf8(key), read});
    return feed;
}

// The common start: feed f at place 0 with k3 already read, feed g at place 1, and nothing queued,
// starred or agreed. Tests change only what their case needs.
CMarkState TwoFeeds()
{
    CMarkState state;
    state.feeds = {Both("f", {{"k1", false}, {"k2", false}, {"k3", true}}), Both("g", {{"g1", false}})};
    // "waiting" is here but not on the server, so its marks are kept. "removed", used in the mark
    // table, is in neither list, so its marks are dropped.
    state.sitesHere = {U("f"), U("g"), U("waiting")};
    state.notThere = {U("waiting")};
    // Both feeds count as read completely, so a headline missing from the server's list is really
    // not there. AMarkWaitsWhileTheFeedWasNotReadWhole clears this to show the difference.
    state.headlines.whole = {"id-f", "id-g"};
    return state;
}

// One case of the mark table, always starting from TwoFeeds(). The lists are compared in order, so
// sent has to be in rising order of id.
struct MarkRow
{
    const char* what;
    std::vector<CServerHeadline> there;
    std::vector<CQueuedMark> queued;
    bool first;
    std::vector<ServerItemId> sent;
    std::vector<std::wstring> kept;     // keys still queued after everything was sent
    std::vector<std::wstring> readHere; // keys marked read here (feed f)
};

TEST(SyncPlanTest, ReadMarksWaitUntilTheServerHasTheHeadline)
{
    // With feed f read whole, a queued mark whose headline is missing there depends on the cache:
    // k1 is still cached here and waits, "gone" is not and is dropped. k3 is read here without
    // being queued, so it is sent as 13 only when first is true; in the last row it comes from the
    // queue twice and from the cache once, and 13 still appears once.
    const MarkRow rows[] = {
        {"queued, unread there: sent, and leaves the queue once taken",
         {There(11, "f", "k1", true)}, {{U("f"), L"k1"}}, false, {11}, {}, {}},
        {"queued, read there already: done, nothing sent",
         {There(11, "f", "k1", false)}, {{U("f"), L"k1"}}, false, {}, {}, {L"k1"}},
        {"queued, the server has not got the headline yet: it waits",
         {There(12, "f", "k2", true)}, {{U("f"), L"k1"}}, false, {}, {L"k1"}, {}},
        {"queued, gone from the feed here and not there: it goes",
         {}, {{U("f"), L"gone"}}, false, {}, {}, {}},
        {"queued for a site the server does not have yet: it waits",
         {}, {{U("waiting"), L"w1"}}, false, {}, {L"w1"}, {}},
        {"queued for a site no longer here: it goes",
         {}, {{U("removed"), L"r1"}}, false, {}, {}, {}},
        {"read there, unread here: read here (read wins)",
         {There(11, "f", "k1", false), There(13, "f", "k3", true)}, {}, false, {}, {}, {L"k1"}},
        {"read here before the account was set: a first sync sends it",
         {There(13, "f", "k3", true)}, {}, true, {13}, {}, {}},
        {"read here before the account was set, not there yet: it waits in the queue",
         {}, {}, true, {}, {L"k3"}, {}},
        {"read here, unread there later on: no first sync, read wins here only",
         {There(13, "f", "k3", true)}, {}, false, {}, {}, {}},
        {"the same headline queued twice and read before: sent once",
         {There(13, "f", "k3", true)}, {{U("f"), L"k3"}, {U("f"), L"k3"}}, true, {13}, {}, {}},
    };
    for (const MarkRow& row : rows) {
        SCOPED_TRACE(row.what);
        CMarkState state = TwoFeeds();
        state.headlines.headlines = row.there;
        state.marks = row.queued;
        state.firstWithAccount = row.first;
        const CMarkPlan plan = PlanMarks(state);
        EXPECT_EQ(row.sent, plan.readThere);
        std::vector<std::wstring> kept;
        for (const CQueuedMark& mark : plan.marksKept)
            kept.push_back(mark.key);
        EXPECT_EQ(row.kept, kept);
        // Each pending mark must belong to an id that is being sent, since it leaves the queue
        // when the server takes that id. The binary search also relies on readThere being sorted.
        for (const auto& [id, mark] : plan.marksPending)
            EXPECT_TRUE(std::binary_search(plan.readThere.begin(), plan.readThere.end(), id));
        // readHere is keyed by the feed's place in state.feeds, and 0 is feed f. No entry means
        // nothing to mark, the same as an empty list.
        auto here = plan.readHere.find(0);
        EXPECT_EQ(row.readHere, here != plan.readHere.end() ? here->second : std::vector<std::wstring>());
    }
}

// The Google Reader API tells no guid: a mark, a star given and a star taken
// here, all keyed by guid, are found by the link of the headline cached here.
TEST(SyncPlanTest, AServerThatTellsNoGuidIsMatchedThroughTheCache)
{
    CMarkState state = TwoFeeds();
    // Keys and links differ here, so a queued guid can reach the server's headline only by way of
    // the cached link: guid-1 leads to /p1 and so to id 1.
    state.feeds[0].cached = {{L"guid-1", L"http://example.com/p1", L"One", true},
                             {L"guid-2", L"http://example.com/p2", L"Two", false},
                             {L"guid-3", L"http://example.com/p3", L"Three", false}};
    auto there = [](ServerItemId id, const wchar_t* link, bool starred) {
        CServerHeadline h;
        h.id = id;
        h.feedId = "id-f";
        h.link = link;
        h.unread = true;
        h.starred = starred;
        return h;
    };
    state.headlines.headlines = {there(1, L"http://example.com/p1", false), there(2, L"http://example.com/p2", false),
                                 there(3, L"http://example.com/p3", true)};
    state.starredThere = {there(3, L"http://example.com/p3", true)};
    state.marks = {{U("f"), L"guid-1"}};
    state.favorites = {{L"guid-2", U("f"), L"f"}};
    // The last member tells a star given (guid-2) from a star taken (guid-3). guid-3 is agreed and
    // still starred there, so only the queued entry shows that it was taken here.
    state.stars = {{U("f"), L"guid-2", true}, {U("f"), L"guid-3", false}};
    state.agreedStars = {L"guid-3"};
    state.starsAgreedBefore = true;
    const CMarkPlan plan = PlanMarks(state);
    EXPECT_EQ(std::vector<ServerItemId>{1}, plan.readThere);
    EXPECT_TRUE(plan.marksKept.empty());
    ASSERT_EQ(1u, plan.starThere.size());
    EXPECT_EQ(2u, plan.starThere[0].first);
    ASSERT_EQ(1u, plan.unstarThere.size());
    EXPECT_EQ(3u, plan.unstarThere[0].first);
    EXPECT_TRUE(plan.starFromCache.empty()); // the star there is the one taken here, not a new one
}

// The same mark for "gone" is dropped in the table above, where the feed was read whole. Here it
// has to stay queued, and the feed is asked for whole so that the question can be settled.
TEST(SyncPlanTest, AMarkWaitsWhileTheFeedWasNotReadWhole)
{
    CMarkState state = TwoFeeds();
    state.headlines.whole.clear(); // only what changed was read: an absence proves nothing
    state.marks = {{U("f"), L"gone"}};
    EXPECT_EQ(1u, PlanMarks(state).marksKept.size());
    EXPECT_TRUE(FeedsWantedWhole(state).count(U("f")));
}

// One case of the star table. Stars to set or take there are given by server id, changes here by
// key; fromServer holds ids because those headlines have no cached key.
struct StarRow
{
    const char* what;
    std::vector<const char*> favorites; // keys of feed f
    std::vector<CServerHeadline> starredThere;
    std::vector<CQueuedStar> queued;
    std::vector<const char*> agreed;
    std::vector<ServerItemId> star, unstar;
    std::vector<std::wstring> unstarHere;
    std::vector<std::wstring> fromCache;
    std::vector<ServerItemId> fromServer;
};

TEST(SyncPlanTest, StarsFollowTheAgreedStarsAndStarredWins)
{
    // The agreed stars tell a new star from a taken one. k1 starred here, agreed and not starred
    // there was unstarred there, so it is unstarred here; with a star queued as well, it is sent
    // again as 11 and stays. A star there that was never agreed is new: k2 is found in the cache,
    // 99 is not and is made from what the server tells.
    const StarRow rows[] = {
        {"starred here: starred there", {"k1"}, {}, {{U("f"), L"k1", true}}, {}, {11}, {}, {}, {}, {}},
        {"unstarred there since the last sync: unstarred here", {"k1"}, {}, {}, {"k1"}, {}, {}, {L"k1"}, {}, {}},
        {"unstarred here since: unstarred there", {}, {There(11, "f", "k1", true, true)},
         {{U("f"), L"k1", false}}, {"k1"}, {}, {11}, {}, {}, {}},
        {"unstarred there, starred again here: it stays starred", {"k1"}, {}, {{U("f"), L"k1", true}}, {"k1"},
         {11}, {}, {}, {}, {}},
        {"starred there, cached here: from the cache", {}, {There(11, "f", "k1", true, true)}, {}, {}, {}, {}, {},
         {L"k1"}, {}},
        {"starred there, not cached here: from the server's text", {}, {There(99, "f", "nowhere", true, true)}, {},
         {}, {}, {}, {}, {}, {99}},
        {"a new account: stars go both ways, none is taken", {"k1"}, {There(12, "f", "k2", true, true)}, {}, {},
         {11}, {}, {}, {L"k2"}, {}},
        {"starred on both: agreed, nothing to do", {"k1"}, {There(11, "f", "k1", true, true)}, {}, {}, {}, {}, {},
         {}, {}},
    };
    for (const StarRow& row : rows) {
        SCOPED_TRACE(row.what);
        CMarkState state = TwoFeeds();
        // These give the plan the ids for k1 and k2 even when nothing is starred there. They are
        // listed without a star; which stars the server has comes from starredThere.
        state.headlines.headlines = {There(11, "f", "k1", true), There(12, "f", "k2", true)};
        for (const char* key : row.favorites)
            state.favorites.push_back({WideOfUtf8(key), U("f"), L"f"});
        state.starredThere = row.starredThere;
        state.stars = row.queued;
        for (const char* key : row.agreed)
            state.agreedStars.insert(WideOfUtf8(key));
        // A row with no agreed stars stands for an account without an earlier star sync, so a star
        // missing on one side is not taken for a removal.
        state.starsAgreedBefore = !row.agreed.empty();
        const CMarkPlan plan = PlanMarks(state);
        std::vector<ServerItemId> star, unstar;
        for (const auto& [id, key] : plan.starThere)
            star.push_back(id);
        for (const auto& [id, key] : plan.unstarThere)
            unstar.push_back(id);
        EXPECT_EQ(row.star, star);
        EXPECT_EQ(row.unstar, unstar);
        EXPECT_EQ(row.unstarHere, plan.unstarHere);
        std::vector<std::wstring> fromCache;
        for (const auto& [feed, key] : plan.starFromCache)
            fromCache.push_back(key);
        EXPECT_EQ(row.fromCache, fromCache);
        EXPECT_EQ(row.fromServer, plan.starFromServer);
    }
}

TEST(SyncPlanTest, AStarWaitsWhileItsFeedHasNoHeadlinesThere)
{
    CMarkState state = TwoFeeds();
    // The server has this feed, but it is not among the whole ones and has no headline there, so
    // there is no id to send for e1. The star must stay queued and not be lost.
    state.feeds.push_back(Both("empty", {{"e1", false}}));
    state.favorites = {{L"e1", U("empty"), L"empty"}};
    state.stars = {{U("empty"), L"e1", true}};
    const CMarkPlan plan = PlanMarks(state);
    EXPECT_TRUE(plan.starThere.empty());
    ASSERT_EQ(1u, plan.starsKept.size());
    EXPECT_EQ(L"e1", plan.starsKept[0].key);
}

TEST(SyncPlanTest, AFavoriteFromTheServerTakesTheKeyItsSiteShows)
{
    CMarkState state = TwoFeeds();
    // Starred there before the feed was cached here, kept by its link; the
    // cache now has it under its guid.
    state.feeds[0].cached.push_back({L"guid-9", L"http://example.com/post9", L"Nine", false});
    state.favorites = {{L"http://example.com/post9", U("f"), L"f"}};
    // There() sets the link to the bare "post9", so the next lines put in the real address and the
    // hash of the guid. The title differs from the cached "Nine" and cannot make the match.
    CServerHeadline h = There(19, "f", "post9", true, true);
    h.link = L"http://example.com/post9";
    h.guidHash = CSyncEngine::KeyHash(L"guid-9");
    state.starredThere = {h};
    state.starsAgreedBefore = true;
    state.agreedStars = {L"http://example.com/post9"};
    const CMarkPlan plan = PlanMarks(state);
    ASSERT_EQ(1u, plan.rekey.size());
    EXPECT_EQ(L"guid-9", plan.rekey[0].second);
    // The agreed star has to move along with the favorite. Left under the link, it would no longer
    // belong to any favorite, and the favorite under guid-9 would look newly starred.
    EXPECT_TRUE(plan.agreedStars.count(L"guid-9"));
    EXPECT_FALSE(plan.agreedStars.count(L"http://example.com/post9"));
}

} // namespace

namespace {

// Keys are matched to the hashes Tiny Tiny RSS keeps of guids.
TEST(SyncPlanTest, KeyHashIsTheServersSha1)
{
    // SHA-1 adds at least 9 bytes, one marker and eight of length, and works in blocks of 64. 55
    // bytes make 64 and fill one block exactly; 56 make 65 and need a second. The accented key has
    // 3 characters but 5 bytes, so hashing anything but its UTF-8 form fails.
    const struct
    {
        std::wstring key;
        const char* hash;
    } vectors[] = {
        {L"", "SHA1:da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {L"abc", "SHA1:a9993e364706816aba3e25717850c26c9cd0d89d"},
        {L"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "SHA1:84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::wstring(1000000, L'a'), "SHA1:34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {L"\x00e9t\x00e9", "SHA1:64d0cbc5f02c3904ee4f439ca476480b67b5e3e1"}, // as UTF-8
        // Lengths about the block's end, where the padding spills into a second block.
        {std::wstring(55, L'x'), "SHA1:cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
        {std::wstring(56, L'x'), "SHA1:901305367c259952f4e7af8323f480d59f81335b"},
        {std::wstring(63, L'x'), "SHA1:0ddc4e0cccd9a12850deb5abb0853a4425559fec"},
        {std::wstring(64, L'x'), "SHA1:bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
        {std::wstring(65, L'x'), "SHA1:78c741ddc482e4cdf8c474a0876347a0905b6233"},
    };
    // Prints the key's length, as one key is a million characters long. Two lengths, 3 and 56,
    // occur twice; the expected hash in the message tells those apart.
    for (const auto& v : vectors)
        EXPECT_EQ(v.hash, CSyncEngine::KeyHash(v.key)) << v.key.size();
}

} // namespace
