// What a sync does, decided from both sides' state alone: no file, no server,
// no window. The engine reads both sides, asks these for the actions, carries
// them out and saves what was agreed on.
//
// Subscriptions: the addresses agreed at this account's last sync tell a new
// feed from a removed one. A feed on one side only is new there when it is
// not among them (and is copied over), and removed from the other side when
// it is. Nothing agreed (a first sync, another account, a lost file) removes
// nothing on either side.
// Read marks: a headline read on either side ends up read on both (read
// wins). A mark made here waits in the queue until the server took it, or the
// headline is read there already, or it is gone from the feed here.
// Stars: the keys starred on both sides at the last sync tell a star given on
// one side from one taken on the other; when both sides changed, a starred
// headline stays starred.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>
#include "model/SyncState.h"
#include "sync/SyncServer.h"

// ---- Subscriptions ----

struct CSiteHere
{
    std::wstring url;    // the site's own address
    std::wstring folder; // the title of its innermost folder; empty: none
};

struct CSubscriptionState
{
    std::vector<CSiteHere> here;
    std::vector<CServerFeed> there;
    // The server's address of a site, by the site's own, where they differ.
    std::map<std::wstring, std::wstring> serverAddresses;
    std::set<std::wstring> agreed; // server addresses agreed at the last sync
    bool removalsDeclined = false; // the user kept the sites the server no longer has
};

struct CSubscriptionPlan
{
    // here index -> there index: the same feed on both sides.
    std::map<size_t, size_t> matched;
    // The server's address of each site here (its own where the server has
    // no other), including those just found under another writing.
    std::vector<std::wstring> serverUrlOf;
    std::vector<size_t> subscribeThere;   // here indices
    std::vector<size_t> unsubscribeThere; // there indices
    std::vector<size_t> addHere;          // there indices
    std::vector<size_t> removeHere;       // here indices
    // Removals here the user must allow first (they are in removeHere until
    // the plan is made again with removalsDeclined).
    int askBeforeRemoving = 0;
};

// Asked before more than this many sites the server no longer has go.
inline constexpr int kConfirmRemovalsAbove = 3;

CSubscriptionPlan PlanSubscriptions(const CSubscriptionState& state);

// What is agreed on after the subscriptions were carried out: the server
// addresses of the sites both sides have now, and those the user chose to
// keep (asked about again at the next sync).
std::set<std::wstring> AgreedAfter(const CSubscriptionState& state, const std::vector<std::wstring>& serverUrlsHere,
                                   const std::vector<CServerFeed>& thereNow);

// ---- Read marks and stars ----

// A cached headline here, as the server may know it.
struct CHeadlineHere
{
    std::wstring key; // ReadStateKey
    std::wstring link;
    std::wstring title;
    bool read = false;
};

// One site both sides have.
struct CFeedBoth
{
    std::wstring url;      // the site's own address (the queues' and favorites' feedUrl)
    std::wstring serverUrl;
    std::string serverId;
    std::wstring siteTitle;
    bool cacheRead = false; // the headlines below could be read from the cache
    std::vector<CHeadlineHere> cached;
};

// The favorites as the planner needs them.
struct CStarHere
{
    std::wstring key;
    std::wstring feedUrl; // the site's own address; empty: only its site's title is known
    std::wstring site;
};

struct CMarkState
{
    std::vector<CFeedBoth> feeds;
    std::vector<std::wstring> sitesHere; // own addresses of every site here
    // Server addresses of sites here that the server does not have (yet).
    std::set<std::wstring> notThere;
    CServerHeadlines headlines;           // of the feeds there
    std::vector<CQueuedMark> marks;       // the queue
    bool firstWithAccount = false;        // nothing agreed with this account yet: every read here is sent
    std::vector<CStarHere> favorites;
    std::vector<CServerHeadline> starredThere;
    std::vector<CQueuedStar> stars;       // the queue
    std::set<std::wstring> agreedStars;
    bool starsAgreedBefore = false;
};

struct CMarkPlan
{
    std::vector<ServerItemId> readThere; // sorted, each once
    std::vector<CQueuedMark> marksKept;  // what stays queued once every mark was sent
    // Queued marks that leave the queue once the server took their id: in
    // the state's queue, or in readBefore (so the plan lives no longer than
    // the state it was made of).
    std::vector<std::pair<ServerItemId, const CQueuedMark*>> marksPending;
    // On a first sync with the account: the headlines read here that were
    // not queued, taken as queued.
    std::vector<CQueuedMark> readBefore;
    // Keys to mark read here, by index into CMarkState::feeds.
    std::map<size_t, std::vector<std::wstring>> readHere;

    // Stars given and taken there: the id and the favorite's key, by id, each once.
    std::vector<std::pair<ServerItemId, std::wstring>> starThere, unstarThere;
    std::vector<CQueuedStar> starsKept; // the queue once every star was sent
    std::vector<std::wstring> unstarHere;             // favorites' keys
    // Stars given there: from a headline cached here (feed index, key) or
    // else from the server's text of it.
    std::vector<std::pair<size_t, std::wstring>> starFromCache;
    std::vector<ServerItemId> starFromServer;
    std::vector<std::pair<std::wstring, std::wstring>> rekey; // favorite from, to: the key shown in its site
    std::set<std::wstring> agreedStars;                       // once all of the above is done
};

CMarkPlan PlanMarks(const CMarkState& state);

// The feeds whose every headline there the marks and stars need: those with
// marks or stars waiting (every feed with a favorite until stars were first
// synced).
std::set<std::wstring> FeedsWantedWhole(const CMarkState& state);
