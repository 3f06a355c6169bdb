#include "sync/SyncEngine.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include "base/Sha1.h"
#include "base/Utf8Text.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Favorites.h"
#include "model/Folder.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SubscriptionStore.h"
#include "model/SyncState.h"
#include "sync/ServerChecks.h"
#include "sync/SyncPlan.h"

namespace {

// Marks and stars sent between two saves of their queue: a sync cut after a
// batch does not send that batch again.
const size_t kMarksPerBatch = 250;

// The kept form of a headline's date, from the server's seconds.
std::wstring DateOf(LONGLONG seconds)
{
    if (seconds <= 0)
        return {};
    const ULONGLONG ticks = (static_cast<ULONGLONG>(seconds) + 11644473600ULL) * 10000000ULL;
    FILETIME ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st))
        return {};
    WCHAR text[32];
    wsprintfW(text, L"%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
              st.wSecond);
    return text;
}

// What tells that the cached feed here changed: its size and time.
std::wstring CacheStampOf(const CChannel& channel)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!channel.GetFileName() ||
        !GetFileAttributesExW(CachePath(channel.GetFileName()).c_str(), GetFileExInfoStandard, &data))
        return {};
    WCHAR text[64];
    wsprintfW(text, L"%lx.%lx.%lx.%lx", data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime.dwHighDateTime,
              data.ftLastWriteTime.dwLowDateTime);
    return text;
}

void FailWith(CSyncOutcome* outcome, const ISyncServer& server)
{
    const CServerError& error = server.LastError();
    outcome->failure = error.failure;
    outcome->transfer = error.transfer;
    outcome->httpStatus = error.status;
    outcome->serverError = error.serverError;
    outcome->requests = server.Requests();
}

// A failure that concerns the one site asked about (the server answered,
// refusing it or failing on it), after which the others may go on.
bool IsSiteFailure(const CServerError& error)
{
    return error.failure == ServerFailure::Refused || error.failure == ServerFailure::NotJson ||
           (error.failure == ServerFailure::Transfer && error.status >= 400 && error.status != 401 &&
            error.status != 403 && error.status != 407);
}

// The files of the sync's memory of one account.
struct CAccountFiles
{
    std::wstring folder;
    std::wstring agreed, addresses, starred;

    bool Open(const CSyncAccount& account)
    {
        BOOL made = FALSE;
        folder = CSyncState::AccountFolder(account.Identity(), &made);
        if (folder.empty())
            return false;
        agreed = folder + L"\\" + kSyncedAddressesName;
        addresses = folder + L"\\" + kSyncAddressesName;
        starred = folder + L"\\" + kSyncStarredName;
        if (made)
            TakeOverFilesOfOneAccount(account);
        return true;
    }

    // Before the memory was kept by account, it was one set of files beside
    // the list; the record of what was seen names the server and user they
    // came from. They are this account's when it names this one; files of
    // another account are left out: that account starts afresh, which only
    // ever adds.
    void TakeOverFilesOfOneAccount(const CSyncAccount& account)
    {
        const std::wstring seenPath = CachePath(kSyncSeenName);
        if (seenPath.empty())
            return;
        CSyncSeen seen;
        CSyncState::LoadSeen(seenPath.c_str(), &seen);
        const bool ours = !seen.account.empty() && seen.account == account.server + L"\n" + account.user &&
                          account.kind == SyncServerKind::TtRss;
        for (const WCHAR* name : {kSyncedAddressesName, kSyncAddressesName, kSyncStarredName, kSyncSeenName}) {
            const std::wstring old = CachePath(name);
            if (old.empty())
                continue;
            if (ours)
                MoveFileExW(old.c_str(), (folder + L"\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING);
            else
                DeleteFileW(old.c_str());
        }
    }
};

// The sites here, read for the planner.
struct CLocalSide
{
    CChannelList list;
    CListVersion version;            // of the file the list was read from
    std::vector<CChannel*> channels; // as in CSubscriptionState::here
};

bool Written(CSubscriptionStore::Outcome outcome)
{
    return outcome == CSubscriptionStore::Outcome::Saved || outcome == CSubscriptionStore::Outcome::Merged;
}

// Reads the cached headlines and read state of one site for the planner.
void ReadCache(CChannel* channel, CFeedBoth* feed)
{
    if (!channel->GetFileName() || !channel->LoadItems())
        return;
    std::wstring statePath;
    CReadState state;
    if (CReadState::PathFor(channel->GetFileName(), &statePath))
        state.Load(statePath.c_str());
    std::vector<CChannelItem*> items;
    channel->GetItems(items);
    feed->cached.reserve(items.size());
    for (CChannelItem* item : items) {
        const WCHAR* key = ReadStateKey(*item);
        if (!key)
            continue;
        CHeadlineHere h;
        h.key = key;
        if (item->GetLink())
            h.link = item->GetLink();
        if (item->GetTitle())
            h.title = item->GetTitle();
        h.read = state.IsRead(key);
        feed->cached.push_back(std::move(h));
    }
    feed->cacheRead = true;
}

const CChannelItem* CachedItem(CChannel* channel, const std::wstring& key)
{
    std::vector<CChannelItem*> items;
    channel->GetItems(items);
    for (const CChannelItem* item : items) {
        const WCHAR* itemKey = ReadStateKey(*item);
        if (itemKey && key == itemKey)
            return item;
    }
    return nullptr;
}

} // namespace

std::string CSyncEngine::KeyHash(const std::wstring& key)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text = "SHA1:";
    for (unsigned char b : Sha1Of(Utf8Of(key))) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

CSyncOutcome CSyncEngine::Run(const CSyncAccount& account, const WCHAR* listPath, ConfirmRemovals confirm,
                              void* context)
{
    std::unique_ptr<ISyncServer> server = MakeSyncServer(account);
    if (!server) {
        CSyncOutcome outcome;
        outcome.failure = ServerFailure::Address;
        return outcome;
    }
    return Run(*server, account, listPath, confirm, context);
}

CSyncOutcome CSyncEngine::Run(ISyncServer& server, const CSyncAccount& account, const WCHAR* listPath,
                              ConfirmRemovals confirm, void* context)
{
    CSyncOutcome outcome;

    // ---- Read: this side.
    const std::wstring queuePath = CachePath(kSyncQueueName);
    const std::wstring starsPath = CachePath(kSyncStarsName);
    const std::wstring favoritesPath = CFavorites::DefaultPath();
    CAccountFiles files;
    CLocalSide local;
    CSubscriptionState subs;
    BOOL agreedExisted = FALSE; // no file: nothing agreed with this account, nothing removed on either side
    std::vector<CQueuedMark> queue;
    std::vector<CQueuedStar> starQueue;
    std::set<std::wstring> agreedStars;
    BOOL starsAgreedExisted = FALSE;
    // The program's own list goes through its one owner; another file (a test's) has a store of its own.
    CSubscriptionStore ownStore(listPath ? listPath : L"");
    CSubscriptionStore& store =
        listPath && _wcsicmp(listPath, CSubscriptionStore::Program().Path().c_str()) == 0 ? CSubscriptionStore::Program()
                                                                                         : ownStore;
    if (queuePath.empty() || starsPath.empty() || !files.Open(account) || !listPath ||
        !store.Read(&local.list, &local.version) || !local.version.exists ||
        !CSyncState::LoadAgreed(files.agreed.c_str(), &subs.agreed, &agreedExisted) ||
        !CSyncState::LoadQueue(queuePath.c_str(), &queue) ||
        !CSyncState::LoadServerAddresses(files.addresses.c_str(), &subs.serverAddresses) ||
        !CSyncState::LoadStars(starsPath.c_str(), &starQueue) ||
        !CSyncState::LoadAgreedStars(files.starred.c_str(), &agreedStars, &starsAgreedExisted)) {
        outcome.localFailed = true;
        return outcome;
    }
    const std::map<std::wstring, std::wstring> loadedServerAddresses = subs.serverAddresses;
    // A damaged file gives what could be read of it (and is kept aside): the
    // server's stars bring back those it lost that were agreed on.
    CFavorites favorites;
    favorites.Load(favoritesPath.c_str());
    local.list.GetChannels(local.channels);
    for (CChannel* channel : local.channels) {
        CSiteHere site;
        if (channel->GetXmlUrl())
            site.url = channel->GetXmlUrl();
        const CFolder* folder = local.list.FolderOf(channel);
        if (folder && folder->GetTitle())
            site.folder = folder->GetTitle();
        subs.here.push_back(std::move(site));
    }

    // ---- Read: the server's feeds.
    server.SetMemoryFolder(files.folder);
    if (!server.Login(account.user, account.password) || !server.GetFeeds(&subs.there)) {
        FailWith(&outcome, server);
        return outcome;
    }
    CheckServerFeeds(&subs.there);

    // ---- Plan and act: the subscriptions, the server first.
    CSubscriptionPlan plan = PlanSubscriptions(subs);
    if (plan.askBeforeRemoving && confirm && !confirm(context, plan.askBeforeRemoving)) {
        outcome.declined = true;
        subs.removalsDeclined = true;
        plan = PlanSubscriptions(subs);
    }
    auto titleOf = [&](size_t i) {
        const CChannel* channel = local.channels[i];
        return channel->GetTitle() && *channel->GetTitle() ? std::wstring(channel->GetTitle()) : subs.here[i].url;
    };
    std::map<size_t, std::string> subscribedAs; // the feed each reply named, by site
    std::set<std::string> named;
    for (size_t i : plan.subscribeThere) {
        std::string feedId;
        if (!server.Subscribe(plan.serverUrlOf[i], titleOf(i), subs.here[i].folder, &feedId)) {
            if (!IsSiteFailure(server.LastError())) {
                FailWith(&outcome, server);
                return outcome;
            }
            outcome.siteFailures.push_back({titleOf(i), server.LastError()});
            continue;
        }
        if (!feedId.empty()) {
            subscribedAs[i] = feedId;
            named.insert(feedId);
        }
    }
    for (size_t j : plan.unsubscribeThere) {
        const CServerFeed& feed = subs.there[j];
        // A feed the server named for a site sent there is that site's.
        if (named.count(feed.id))
            continue;
        if (!server.Unsubscribe(feed)) {
            if (!IsSiteFailure(server.LastError())) {
                FailWith(&outcome, server);
                return outcome;
            }
            outcome.siteFailures.push_back({feed.title.empty() ? feed.url : feed.title, server.LastError()});
            continue;
        }
        ++outcome.unsubscribedThere;
    }
    // What the server holds now: a feed it could not subscribe stays new here
    // (tried again next time) instead of being agreed on, and then taken for
    // one removed there.
    std::vector<CServerFeed> there = subs.there;
    if (!plan.subscribeThere.empty() || !plan.unsubscribeThere.empty()) {
        if (!server.GetFeeds(&there)) {
            FailWith(&outcome, server);
            return outcome;
        }
        CheckServerFeeds(&there);
    }
    std::map<std::wstring, const CServerFeed*> thereByUrl;
    std::map<std::string, const CServerFeed*> thereById;
    for (const CServerFeed& feed : there) {
        thereByUrl.emplace(feed.url, &feed);
        thereById.emplace(feed.id, &feed);
    }
    // A site the server keeps under another address is known by that one
    // from now on: it is not sent again at every sync, nor added here twice.
    // Its own address stays, the one it is fetched from here (the server's
    // may lack a port or a password it needs).
    for (const auto& [i, id] : subscribedAs) {
        auto feed = thereById.find(id);
        if (feed != thereById.end() && feed->second->url != plan.serverUrlOf[i])
            plan.serverUrlOf[i] = feed->second->url;
    }
    for (size_t i : plan.subscribeThere)
        if (thereByUrl.count(plan.serverUrlOf[i]))
            ++outcome.subscribedThere;

    // ---- Read: the headlines of the feeds both sides have.
    const std::set<size_t> removing(plan.removeHere.begin(), plan.removeHere.end());
    CMarkState marks;
    std::vector<CChannel*> channelOfFeed; // by index into marks.feeds
    std::set<size_t> considered;
    for (const auto& [i, j] : plan.matched)
        considered.insert(i);
    considered.insert(plan.subscribeThere.begin(), plan.subscribeThere.end());
    for (size_t i = 0; i < subs.here.size(); ++i) {
        if (removing.count(i))
            continue;
        marks.sitesHere.push_back(subs.here[i].url);
        auto feed = considered.count(i) ? thereByUrl.find(plan.serverUrlOf[i]) : thereByUrl.end();
        if (feed == thereByUrl.end()) {
            marks.notThere.insert(plan.serverUrlOf[i]);
            continue;
        }
        CFeedBoth both;
        both.url = subs.here[i].url;
        both.serverUrl = feed->second->url;
        both.serverId = feed->second->id;
        if (local.channels[i]->GetTitle())
            both.siteTitle = local.channels[i]->GetTitle();
        marks.feeds.push_back(std::move(both));
        channelOfFeed.push_back(local.channels[i]);
    }
    marks.marks = queue;
    marks.firstWithAccount = !agreedExisted;
    for (const CFavorite& favorite : favorites.Items())
        marks.favorites.push_back({favorite.key, favorite.feedUrl, favorite.site});
    marks.stars = starQueue;
    marks.agreedStars = agreedStars;
    marks.starsAgreedBefore = starsAgreedExisted != FALSE;
    if (!server.GetStarred(&marks.starredThere)) {
        FailWith(&outcome, server);
        return outcome;
    }
    CheckServerHeadlines(&marks.starredThere);
    CHeadlineWants wants;
    for (size_t f = 0; f < marks.feeds.size(); ++f)
        wants.feedsHere[marks.feeds[f].serverId] = CacheStampOf(*channelOfFeed[f]);
    for (const std::wstring& url : FeedsWantedWhole(marks)) {
        auto feed = thereByUrl.find(url);
        if (feed != thereByUrl.end())
            wants.whole.insert(feed->second->id);
    }
    if (!server.GetHeadlines(there, wants, &marks.headlines)) {
        FailWith(&outcome, server);
        return outcome;
    }
    CheckServerHeadlines(&marks.headlines.headlines);
    // The cache of a site is read only where something there may match it.
    std::set<std::string> touched;
    for (const CServerHeadline& headline : marks.headlines.headlines)
        touched.insert(headline.feedId);
    for (const CServerHeadline& headline : marks.starredThere)
        touched.insert(headline.feedId);
    std::set<std::wstring> queuedSites;
    for (const CQueuedMark& mark : queue)
        queuedSites.insert(mark.feedUrl);
    for (size_t f = 0; f < marks.feeds.size(); ++f)
        if (marks.firstWithAccount || touched.count(marks.feeds[f].serverId) || queuedSites.count(marks.feeds[f].url))
            ReadCache(channelOfFeed[f], &marks.feeds[f]);

    // ---- Plan and act: marks and stars, the server first.
    const CMarkPlan markPlan = PlanMarks(marks);
    for (size_t first = 0; first < markPlan.readThere.size(); first += kMarksPerBatch) {
        const size_t end = std::min(markPlan.readThere.size(), first + kMarksPerBatch);
        size_t done = 0;
        const BOOL sent = server.SetRead(
            std::vector<ServerItemId>(markPlan.readThere.begin() + first, markPlan.readThere.begin() + end), &done);
        outcome.marksSent += static_cast<int>(done);
        // What the server has taken leaves the queue now.
        const ServerItemId* sentEnd = markPlan.readThere.data() + first + done;
        std::vector<CQueuedMark> rest = markPlan.marksKept;
        for (const auto& [id, mark] : markPlan.marksPending)
            if (!std::binary_search(markPlan.readThere.data(), sentEnd, id))
                rest.push_back(*mark);
        if (!CSyncState::SaveQueue(queuePath.c_str(), rest)) {
            outcome.localFailed = true;
            return outcome;
        }
        if (!sent) {
            FailWith(&outcome, server);
            return outcome;
        }
    }
    std::set<std::wstring> starsSent; // keys
    for (bool on : {true, false}) {
        const auto& toSet = on ? markPlan.starThere : markPlan.unstarThere;
        for (size_t first = 0; first < toSet.size(); first += kMarksPerBatch) {
            const size_t end = std::min(toSet.size(), first + kMarksPerBatch);
            std::vector<ServerItemId> ids;
            for (size_t i = first; i < end; ++i)
                ids.push_back(toSet[i].first);
            size_t done = 0;
            const BOOL sent = server.SetStarred(ids, on, &done);
            for (size_t i = first; i < first + done; ++i)
                starsSent.insert(toSet[i].second);
            outcome.starsSent += static_cast<int>(done);
            std::vector<CQueuedStar> rest;
            for (const CQueuedStar& star : starQueue)
                if (!starsSent.count(star.key))
                    rest.push_back(star);
            if (!CSyncState::SaveStars(starsPath.c_str(), rest)) {
                outcome.localFailed = true;
                return outcome;
            }
            if (!sent) {
                FailWith(&outcome, server);
                return outcome;
            }
        }
    }
    std::vector<CServerArticle> articles;
    if (!server.GetArticles(markPlan.starFromServer, &articles)) {
        FailWith(&outcome, server);
        return outcome;
    }
    CheckServerArticles(&articles);
    server.Logout();
    outcome.requests = server.Requests();

    // ---- Act here.
    for (const auto& [f, keys] : markPlan.readHere) {
        std::wstring path;
        if (!CReadState::PathFor(channelOfFeed[f]->GetFileName(), &path))
            continue;
        int applied = 0;
        const BOOL saved = CReadState::Change(path.c_str(), [&](CReadState& state) {
            for (const std::wstring& key : keys)
                applied += state.MarkRead(key.c_str()) ? 1 : 0;
            state.SetNewCount(-1); // counted again from the feed
            return applied > 0;
        });
        if (!saved) {
            outcome.localFailed = true;
            return outcome;
        }
        outcome.marksApplied += applied;
    }

    // Stars given there become favorites with the page of the headline cached
    // here, or else with the server's text of it.
    std::set<std::wstring> nowAgreedStars = markPlan.agreedStars;
    std::vector<CFavorite> newFavorites;
    for (const auto& [f, key] : markPlan.starFromCache) {
        const CChannelItem* item = CachedItem(channelOfFeed[f], key);
        CFavorites one;
        if (item && one.Star(*item, channelOfFeed[f]->GetTitle(), channelOfFeed[f]->GetXmlUrl()))
            newFavorites.push_back(one.Items().front());
    }
    std::map<std::string, size_t> feedOfId;
    for (size_t f = 0; f < marks.feeds.size(); ++f)
        feedOfId.emplace(marks.feeds[f].serverId, f);
    for (CServerArticle& article : articles) {
        CFavorite favorite;
        // Keyed as the read state would key it without a guid: the server
        // keeps only the guid's hash, if anything.
        favorite.key = !article.link.empty() ? article.link : article.title;
        auto f = feedOfId.find(article.feedId);
        auto feed = thereById.find(article.feedId);
        if (f != feedOfId.end())
            favorite.feedUrl = marks.feeds[f->second].url;
        else if (feed != thereById.end())
            favorite.feedUrl = feed->second->url;
        favorite.site = std::move(article.feedTitle);
        favorite.title = std::move(article.title);
        favorite.link = std::move(article.link);
        favorite.date = DateOf(article.updated);
        favorite.author = std::move(article.author);
        favorite.page = std::move(article.content);
        if (!favorite.key.empty()) {
            nowAgreedStars.insert(favorite.key);
            newFavorites.push_back(std::move(favorite));
        }
    }
    if (!markPlan.unstarHere.empty() || !newFavorites.empty() || !markPlan.rekey.empty()) {
        // Onto the file as it is now: a star given here meanwhile stays.
        const BOOL saved = CFavorites::Change(favoritesPath.c_str(), [&](CFavorites& now) {
            for (const auto& [was, key] : markPlan.rekey)
                if (!now.Rekey(was.c_str(), key.c_str())) {
                    nowAgreedStars.erase(key);
                    nowAgreedStars.insert(was);
                }
            for (const std::wstring& key : markPlan.unstarHere)
                outcome.starsApplied += now.Unstar(key.c_str()) ? 1 : 0;
            for (CFavorite& favorite : newFavorites)
                if (now.Add(std::move(favorite)))
                    ++outcome.starsApplied;
            return true;
        });
        if (!saved) {
            outcome.localFailed = true;
            return outcome;
        }
    }

    // The list: removals, then the feeds added there.
    std::vector<std::wstring> serverUrlsHere;
    std::map<std::wstring, std::wstring> nowServerAddresses;
    for (size_t i = 0; i < subs.here.size(); ++i) {
        if (removing.count(i))
            continue;
        serverUrlsHere.push_back(plan.serverUrlOf[i]);
        if (!subs.here[i].url.empty() && plan.serverUrlOf[i] != subs.here[i].url)
            nowServerAddresses[subs.here[i].url] = plan.serverUrlOf[i];
    }
    for (size_t i : plan.removeHere) {
        local.list.Remove(local.channels[i]);
        ++outcome.removedHere;
    }
    std::set<std::wstring> listed(serverUrlsHere.begin(), serverUrlsHere.end());
    std::vector<std::pair<CChannel*, CFolder*>> added;
    std::map<std::wstring, CFolder*> folderOf;
    for (size_t j : plan.addHere) {
        const CServerFeed& was = subs.there[j];
        auto found = thereByUrl.find(was.url);
        if (found == thereByUrl.end() || !listed.insert(was.url).second)
            continue; // gone there meanwhile, or a site here under another address
        const CServerFeed* feed = found->second;
        auto channel = std::make_unique<CChannel>();
        channel->SetXmlUrl(feed->url.c_str());
        channel->SetTitle(!feed->title.empty() ? feed->title.c_str() : feed->url.c_str());
        channel->LimitTexts();
        if (!channel->MakeFileName())
            continue;
        CFolder* folder = nullptr;
        if (!feed->folder.empty()) {
            auto known = folderOf.find(feed->folder);
            folder = known != folderOf.end() ? known->second
                                             : (folderOf[feed->folder] = local.list.FindOrAddFolder(feed->folder.c_str()));
        }
        serverUrlsHere.push_back(feed->url);
        added.emplace_back(channel.release(), folder);
    }
    local.list.AddAll(added);
    outcome.addedHere = static_cast<int>(added.size());
    // A site added or removed here meanwhile (an import, a run's results) stays.
    if ((outcome.removedHere || outcome.addedHere) && !Written(store.SaveEdited(local.version, &local.list))) {
        outcome.localFailed = true;
        return outcome;
    }

    // ---- Save what was agreed on.
    const std::set<std::wstring> nowAgreed = AgreedAfter(subs, serverUrlsHere, there);
    if (!CSyncState::SaveAgreed(files.agreed.c_str(), nowAgreed) ||
        !CSyncState::SaveQueue(queuePath.c_str(), markPlan.marksKept) ||
        (nowServerAddresses != loadedServerAddresses &&
         !CSyncState::SaveServerAddresses(files.addresses.c_str(), nowServerAddresses)) ||
        !CSyncState::SaveAgreedStars(files.starred.c_str(), nowAgreedStars) ||
        !CSyncState::SaveStars(starsPath.c_str(), markPlan.starsKept)) {
        outcome.localFailed = true;
        return outcome;
    }
    server.SaveMemory();
    return outcome;
}
