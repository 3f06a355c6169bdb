#include "sync/SyncEngine.h"

#include <wincrypt.h>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include "base/ScopedHandles.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Favorites.h"
#include "model/Folder.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"

namespace {

struct CCryptProvTraits
{
    using Handle = HCRYPTPROV;
    static Handle Empty() { return 0; }
    static bool Valid(Handle h) { return h != 0; }
    static void Close(Handle h) { CryptReleaseContext(h, 0); }
};
struct CCryptHashTraits
{
    using Handle = HCRYPTHASH;
    static Handle Empty() { return 0; }
    static bool Valid(Handle h) { return h != 0; }
    static void Close(Handle h) { CryptDestroyHash(h); }
};

// The local side of one feed the server also has: its site and the keys of
// its cached headlines, by what the server knows them by.
struct CLocalFeed
{
    CChannel* channel = nullptr;
    bool itemsRead = false;
    std::unordered_map<std::string, std::wstring> byHash;
    std::unordered_map<std::wstring, std::wstring> byLink;
    std::unordered_map<std::wstring, std::wstring> byTitle;
    std::unordered_map<std::wstring, const CChannelItem*> items; // by key
};

void ReadLocalKeys(CLocalFeed* feed)
{
    if (feed->itemsRead)
        return;
    feed->itemsRead = true;
    if (!feed->channel->GetFileName() || !feed->channel->LoadItems())
        return;
    std::vector<CChannelItem*> items;
    feed->channel->GetItems(items);
    for (CChannelItem* item : items) {
        const WCHAR* key = ReadStateKey(*item);
        if (!key)
            continue;
        feed->byHash.emplace(CSyncEngine::KeyHash(key), key);
        feed->items.emplace(key, item);
        if (item->GetLink() && *item->GetLink())
            feed->byLink.emplace(item->GetLink(), key);
        if (item->GetTitle() && *item->GetTitle())
            feed->byTitle.emplace(item->GetTitle(), key);
    }
}

// The local key of a server headline: by guid (or link) hash, else link, else title.
const std::wstring* LocalKeyOf(CLocalFeed* feed, const CServerHeadline& headline)
{
    ReadLocalKeys(feed);
    auto h = feed->byHash.find(headline.guidHash);
    if (h != feed->byHash.end())
        return &h->second;
    auto l = feed->byLink.find(headline.link);
    if (!headline.link.empty() && l != feed->byLink.end())
        return &l->second;
    auto t = feed->byTitle.find(headline.title);
    if (!headline.title.empty() && t != feed->byTitle.end())
        return &t->second;
    return nullptr;
}

bool Matches(const CServerHeadline& headline, const std::wstring& key, const std::string& keyHash)
{
    return headline.guidHash == keyHash || (!headline.link.empty() && headline.link == key) ||
           (!headline.title.empty() && headline.title == key);
}

// Keys (as the read state knows headlines) and what a server headline is
// found by among them: the hash of its guid, its link, its title.
template <class Value>
class CKeyIndex
{
public:
    void Add(const std::wstring& key, Value value)
    {
        m_byHash.emplace(CSyncEngine::KeyHash(key), value);
        m_byText.emplace(key, value);
    }
    const Value* Find(const CServerHeadline& headline) const
    {
        auto h = m_byHash.find(headline.guidHash);
        if (h != m_byHash.end())
            return &h->second;
        for (const std::wstring* text : {&headline.link, &headline.title}) {
            auto t = text->empty() ? m_byText.end() : m_byText.find(*text);
            if (t != m_byText.end())
                return &t->second;
        }
        return nullptr;
    }

private:
    std::unordered_map<std::string, Value> m_byHash;
    std::unordered_map<std::wstring, Value> m_byText;
};

// What the stars of both sides call for. The keys starred on both sides at
// the last sync tell a star given on one side from one taken on the other;
// the stars queued here tell which side changed when both did: a starred
// headline stays starred.
struct CStarPlan
{
    std::set<std::wstring> agreed;                 // starred on both sides already
    std::vector<std::pair<size_t, const CServerHeadline*>> both; // a favorite and its headline there
    std::vector<size_t> starThere;                 // favorites, by index
    std::vector<const CServerHeadline*> unstarThere;
    std::vector<std::wstring> unstarHere;          // keys
    std::vector<const CServerHeadline*> addHere;
};

CStarPlan PlanStars(const CFavorites& favorites, const std::vector<CServerHeadline>& starredThere,
                    const std::vector<CQueuedStar>& queue, const std::set<std::wstring>& agreedBefore)
{
    CStarPlan plan;
    const std::vector<CFavorite>& items = favorites.Items();
    CKeyIndex<size_t> favoriteOf;
    for (size_t i = 0; i < items.size(); ++i)
        favoriteOf.Add(items[i].key, i);
    CKeyIndex<bool> agreedIndex, queuedIndex;
    for (const std::wstring& key : agreedBefore)
        agreedIndex.Add(key, true);
    std::map<std::wstring, bool> queued; // by key: starred here last
    for (const CQueuedStar& star : queue) {
        queuedIndex.Add(star.key, star.starred);
        queued[star.key] = star.starred;
    }
    std::vector<bool> matched(items.size());
    for (const CServerHeadline& headline : starredThere) {
        if (const size_t* i = favoriteOf.Find(headline)) {
            matched[*i] = true;
            plan.agreed.insert(items[*i].key);
            plan.both.emplace_back(*i, &headline);
            continue;
        }
        // Unstarred here since the last sync, or else starred there.
        const bool* starredHere = queuedIndex.Find(headline);
        if (agreedIndex.Find(headline) && starredHere && !*starredHere)
            plan.unstarThere.push_back(&headline);
        else
            plan.addHere.push_back(&headline);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (matched[i])
            continue;
        // Unstarred there since the last sync, unless starred again here.
        auto starredHere = queued.find(items[i].key);
        if (agreedBefore.count(items[i].key) && (starredHere == queued.end() || !starredHere->second))
            plan.unstarHere.push_back(items[i].key);
        else
            plan.starThere.push_back(i);
    }
    return plan;
}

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

// Server categories and the list's folders, matched by title without case. A
// site subscribed there goes into the category named as its own folder (the
// innermost), or none when the server has no such category: the API cannot
// make one. A feed added here goes into a top-level folder named as its
// category; "Uncategorized" (0) and special ones (below 0) are the top level.
class CCategoryFolders
{
public:
    explicit CCategoryFolders(const std::map<int, std::wstring>& categories) : m_categories(categories) {}

    int CategoryOf(const CFolder* pFolder) const
    {
        if (!pFolder || !pFolder->GetTitle())
            return 0;
        for (const auto& [id, title] : m_categories)
            if (id > 0 && _wcsicmp(title.c_str(), pFolder->GetTitle()) == 0)
                return id;
        return 0;
    }

    CFolder* FolderFor(CChannelList& list, int categoryId) const
    {
        auto found = m_categories.find(categoryId);
        if (categoryId <= 0 || found == m_categories.end() || found->second.empty())
            return nullptr;
        return list.FindOrAddFolder(found->second.c_str());
    }

private:
    std::map<int, std::wstring> m_categories;
};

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

LONGLONG Now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

int PagesOf(int headlines)
{
    return headlines / CTtRssClient::kHeadlinesPerPage + 1;
}

CSyncOutcome& FailedWith(CSyncOutcome& outcome, const CTtRssClient& client)
{
    outcome.failure = client.Failure();
    outcome.transfer = client.PostFailure();
    outcome.httpStatus = client.HttpStatus();
    outcome.serverError = client.ServerError();
    outcome.requests = client.Requests();
    return outcome;
}

} // namespace

std::string CSyncEngine::KeyHash(const std::wstring& key)
{
    std::string bytes = Utf8Of(key);
    // One provider for the process: acquiring one costs about 5 ms under Wine,
    // and a sync hashes every headline key.
    static const CScoped<CCryptProvTraits> prov([] {
        HCRYPTPROV h = 0;
        return CryptAcquireContextW(&h, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) ? h : 0;
    }());
    if (!prov.Valid())
        return {};
    CScoped<CCryptHashTraits> hash;
    BYTE digest[20];
    DWORD size = sizeof(digest);
    if (!CryptCreateHash(prov, CALG_SHA1, 0, 0, hash.Receive()) ||
        !CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) ||
        !CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0))
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text = "SHA1:";
    for (BYTE b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

CSyncOutcome CSyncEngine::Run(const CSyncAccount& account, const WCHAR* listPath, ConfirmRemovals confirm,
                              void* context)
{
    CSyncOutcome outcome;
    const std::wstring agreedPath = CachePath(kSyncedAddressesName);
    const std::wstring queuePath = CachePath(kSyncQueueName);
    const std::wstring seenPath = CachePath(kSyncSeenName);
    const std::wstring addressesPath = CachePath(kSyncAddressesName);
    const std::wstring starsPath = CachePath(kSyncStarsName);
    const std::wstring starredPath = CachePath(kSyncStarredName);
    const std::wstring favoritesPath = CFavorites::DefaultPath();
    CChannelList list;
    std::set<std::wstring> agreed;
    BOOL agreedExisted = FALSE; // no file: the first sync, nothing removed on either side
    std::vector<CQueuedMark> queue;
    std::map<std::wstring, std::wstring> serverAddresses; // by the site's own, where the server's differs
    std::vector<CQueuedStar> starQueue;
    std::set<std::wstring> agreedStars;
    BOOL starsAgreedExisted = FALSE; // no file: no star has been synced yet
    CFavorites favorites;
    if (agreedPath.empty() || queuePath.empty() || addressesPath.empty() || starsPath.empty() ||
        starredPath.empty() || !list.Load(listPath) ||
        !CSyncState::LoadAgreed(agreedPath.c_str(), &agreed, &agreedExisted) ||
        !CSyncState::LoadQueue(queuePath.c_str(), &queue) ||
        !CSyncState::LoadServerAddresses(addressesPath.c_str(), &serverAddresses) ||
        !CSyncState::LoadStars(starsPath.c_str(), &starQueue) ||
        !CSyncState::LoadAgreedStars(starredPath.c_str(), &agreedStars, &starsAgreedExisted)) {
        outcome.localFailed = true;
        return outcome;
    }
    const std::map<std::wstring, std::wstring> loadedServerAddresses = serverAddresses;
    // A damaged file gives what could be read of it (and is kept aside): the
    // server's stars bring back those it lost that were agreed on.
    favorites.Load(favoritesPath.c_str());

    CTtRssClient client(account.server);
    std::vector<CServerFeed> serverFeeds;
    std::map<int, std::wstring> categories;
    if (!client.Login(account.user, account.password) || !client.GetFeeds(&serverFeeds))
        return FailedWith(outcome, client);

    // The sites here by the address the server knows them by. A site whose
    // own address the server also has goes before one it keeps under it.
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    std::map<std::wstring, CChannel*> here;
    for (CChannel* channel : channels)
        if (channel->GetXmlUrl() && *channel->GetXmlUrl() && !serverAddresses.count(channel->GetXmlUrl()))
            here.emplace(channel->GetXmlUrl(), channel);
    for (CChannel* channel : channels)
        if (channel->GetXmlUrl() && serverAddresses.count(channel->GetXmlUrl()))
            here.emplace(serverAddresses[channel->GetXmlUrl()], channel);
    auto serverAddressOf = [&serverAddresses](const std::wstring& local) {
        auto found = serverAddresses.find(local);
        return found != serverAddresses.end() ? found->second : local;
    };
    // The site known here by `key` is the server's feed at `serverUrl` from now on.
    auto knowAs = [&here, &serverAddresses](const std::wstring& key, const std::wstring& serverUrl) {
        CChannel* channel = here[key];
        here.erase(key);
        serverAddresses[channel->GetXmlUrl()] = serverUrl;
        here.emplace(serverUrl, channel);
    };
    std::map<std::wstring, const CServerFeed*> there;
    for (const CServerFeed& feed : serverFeeds)
        there.emplace(feed.url, &feed);
    // A feed there that the list takes for the same subscription as a site
    // here (scheme or host in another case, a trailing slash: another reader
    // wrote it so) is that site's: neither added here nor the site sent there.
    {
        std::map<std::wstring, std::wstring> unmatchedThere; // by ComparableAddress
        for (const auto& [url, feed] : there)
            if (!here.count(url))
                unmatchedThere.emplace(ComparableAddress(url.c_str()), url);
        std::vector<std::pair<std::wstring, std::wstring>> matched;
        for (const auto& [url, channel] : here) {
            auto found = there.count(url) ? unmatchedThere.end() : unmatchedThere.find(ComparableAddress(url.c_str()));
            if (found != unmatchedThere.end()) {
                matched.emplace_back(url, found->second);
                unmatchedThere.erase(found);
            }
        }
        for (const auto& [key, serverUrl] : matched)
            knowAs(key, serverUrl);
    }

    // Which side changed, told by the agreed set.
    std::vector<std::wstring> subscribeThere, unsubscribeThere, addHere, removeHere;
    for (const auto& [url, channel] : here)
        if (!there.count(url))
            (agreed.count(url) ? removeHere : subscribeThere).push_back(url);
    for (const auto& [url, feed] : there)
        if (!here.count(url))
            (agreed.count(url) ? unsubscribeThere : addHere).push_back(url);
    if (static_cast<int>(removeHere.size()) > kConfirmRemovalsAbove && confirm &&
        !confirm(context, static_cast<int>(removeHere.size()))) {
        outcome.declined = true;
        removeHere.clear();
    }

    // The categories only matter to feeds that go from one side to the other.
    if ((!subscribeThere.empty() || !addHere.empty()) && !client.GetCategories(&categories))
        return FailedWith(outcome, client);
    const CCategoryFolders folders(categories);

    // The server first: nothing here changes until it has answered every call.
    std::map<std::wstring, int> subscribedAs; // the feed each reply named, by the address sent
    std::set<int> named;
    for (const std::wstring& url : subscribeThere) {
        if (!client.Subscribe(url, folders.CategoryOf(list.FolderOf(here[url]))))
            return FailedWith(outcome, client);
        ++outcome.subscribedThere;
        if (client.SubscribedFeedId() > 0) {
            subscribedAs[url] = client.SubscribedFeedId();
            named.insert(client.SubscribedFeedId());
        }
    }
    for (const std::wstring& url : unsubscribeThere) {
        // A feed the server named for a site sent there is that site's.
        if (named.count(there[url]->id))
            continue;
        if (!client.Unsubscribe(there[url]->id))
            return FailedWith(outcome, client);
        ++outcome.unsubscribedThere;
    }
    // What the server holds now: a feed it could not subscribe stays new here
    // (tried again next time) instead of being agreed on, and then taken for
    // one removed there.
    if (!subscribeThere.empty() || !unsubscribeThere.empty()) {
        if (!client.GetFeeds(&serverFeeds))
            return FailedWith(outcome, client);
        there.clear();
        for (const CServerFeed& feed : serverFeeds)
            there.emplace(feed.url, &feed);
    }
    // A site the server keeps under another address is known by that one
    // from now on: it is not sent again at every sync, nor added here twice.
    // Its own address stays, the one it is fetched from here (the server's
    // may lack a port or a password it needs).
    std::map<int, const CServerFeed*> byId;
    for (const CServerFeed& feed : serverFeeds)
        byId[feed.id] = &feed;
    for (const auto& [url, id] : subscribedAs) {
        auto feed = byId.find(id);
        if (feed != byId.end() && feed->second->url != url)
            knowAs(url, feed->second->url);
    }

    // The stars there: one read of the server's Starred feed.
    std::vector<CServerHeadline> starredThere;
    if (!client.GetHeadlines(CTtRssClient::kStarredFeed, false, 0, &starredThere))
        return FailedWith(outcome, client);
    const CStarPlan stars = PlanStars(favorites, starredThere, starQueue, agreedStars);
    // A favorite is known there by its feed's address (as the server knows
    // it); one kept by an older version has only its site's title.
    std::map<std::wstring, std::wstring> urlOfSite;
    for (const auto& [url, channel] : here)
        if (channel->GetTitle())
            urlOfSite.emplace(channel->GetTitle(), url);
    auto feedOf = [&](const CFavorite& favorite) {
        if (!favorite.feedUrl.empty())
            return serverAddressOf(favorite.feedUrl);
        auto site = urlOfSite.find(favorite.site);
        return site != urlOfSite.end() ? site->second : std::wstring();
    };
    std::map<std::wstring, bool> starQueued; // by key: starred here last
    for (const CQueuedStar& star : starQueue)
        starQueued[star.key] = star.starred;
    // The feeds of stars given here are read whole for their ids there (all
    // of them until the stars were first synced).
    std::set<std::wstring> starFeeds;
    for (size_t index : stars.starThere) {
        const CFavorite& favorite = favorites.Items()[index];
        auto queued = starQueued.find(favorite.key);
        if (!starsAgreedExisted || (queued != starQueued.end() && queued->second))
            starFeeds.insert(feedOf(favorite));
    }

    // The headlines to read there. What the last sync saw of each feed tells
    // which changed: the headlines above the highest id it read are new; a
    // feed whose unread count is not the one seen plus its new unread ones had
    // marks made there; a feed whose cached file here changed may have
    // headlines read there that were not here yet; a feed with marks queued
    // here needs their ids. Those are read whole, the others not at all.
    // Without that record (or once a day, for what counts alone cannot tell)
    // every headline is read.
    const std::wstring accountKey = account.server + L"\n" + account.user;
    const LONGLONG now = Now();
    const LONGLONG kFullReadEvery = 24LL * 3600 * 10000000;
    CSyncSeen seen;
    if (agreedExisted && !seenPath.empty())
        CSyncState::LoadSeen(seenPath.c_str(), &seen);
    if (seen.account != accountKey || now - seen.fullReadTime > kFullReadEvery || now < seen.fullReadTime)
        seen = CSyncSeen();
    const bool readAll = seen.highestId == 0;
    std::map<std::wstring, std::wstring> stamps; // by address, taken before any headline here is read
    for (const auto& [url, channel] : here)
        if (there.count(url))
            stamps[url] = CacheStampOf(*channel);

    std::vector<CServerHeadline> headlines;
    if (!queue.empty() || !here.empty() || !stars.starThere.empty())
        if (!client.GetHeadlines(CTtRssClient::kAllArticlesFeed, false, seen.highestId, &headlines))
            return FailedWith(outcome, client);
    std::set<std::wstring> readWhole; // feeds whose every headline there is in `headlines`
    if (readAll) {
        for (const auto& [url, feed] : there)
            readWhole.insert(url);
    } else {
        std::map<int, int> newUnread, newCount; // by server feed id
        for (const CServerHeadline& headline : headlines) {
            ++newCount[headline.feedId];
            newUnread[headline.feedId] += headline.unread ? 1 : 0;
        }
        std::set<std::wstring> queuedFeeds = starFeeds;
        for (const CQueuedMark& mark : queue)
            queuedFeeds.insert(serverAddressOf(mark.feedUrl));
        std::vector<const CServerFeed*> toRead;
        int feedPages = 0, allHeadlines = 0;
        for (const auto& [url, feed] : there) {
            auto was = seen.feeds.find(url);
            const int count = (was != seen.feeds.end() ? was->second.headlines : 0) + newCount[feed->id];
            allHeadlines += count;
            if (!here.count(url))
                continue;
            const bool changed = was == seen.feeds.end() || was->second.serverId != feed->id ||
                                 was->second.unread + newUnread[feed->id] != feed->unread ||
                                 was->second.cacheStamp != stamps[url];
            if (changed || queuedFeeds.count(url)) {
                toRead.push_back(feed);
                feedPages += PagesOf(count);
            }
        }
        if (feedPages > PagesOf(allHeadlines)) {
            // Cheaper to read them all.
            if (!client.GetAllHeadlines(&headlines))
                return FailedWith(outcome, client);
            for (const auto& [url, feed] : there)
                readWhole.insert(url);
        } else {
            std::set<int> fresh;
            for (const CServerHeadline& headline : headlines)
                fresh.insert(headline.id);
            for (const CServerFeed* feed : toRead) {
                std::vector<CServerHeadline> ofFeed;
                if (!client.GetHeadlines(feed->id, false, 0, &ofFeed))
                    return FailedWith(outcome, client);
                for (CServerHeadline& headline : ofFeed)
                    if (fresh.insert(headline.id).second)
                        headlines.push_back(std::move(headline));
                readWhole.insert(feed->url);
            }
        }
    }
    std::map<int, CLocalFeed> localFeeds; // by server feed id
    for (const auto& [url, feed] : there) {
        auto local = here.find(url);
        if (local != here.end())
            localFeeds[feed->id].channel = local->second;
    }
    std::map<std::wstring, std::vector<const CServerHeadline*>> headlinesOf; // by feed address
    std::map<int, std::wstring> urlOfId;
    for (const auto& [url, feed] : there)
        urlOfId[feed->id] = url;
    for (const CServerHeadline& headline : headlines) {
        auto url = urlOfId.find(headline.feedId);
        if (url != urlOfId.end())
            headlinesOf[url->second].push_back(&headline);
    }

    // Marks made here: each queued mark is sent when its headline is unread
    // there, dropped when it is read there already or its feed's headlines
    // there do not have it, and kept while the server has none of its feed.
    std::vector<CQueuedMark> kept;
    std::vector<std::pair<int, size_t>> toSend; // server id, index in the queue
    for (size_t i = 0; i < queue.size(); ++i) {
        const CQueuedMark& mark = queue[i];
        auto found = headlinesOf.find(serverAddressOf(mark.feedUrl));
        if (found == headlinesOf.end() || found->second.empty()) {
            if (here.count(serverAddressOf(mark.feedUrl)))
                kept.push_back(mark);
            continue;
        }
        const std::string hash = KeyHash(mark.key);
        for (const CServerHeadline* headline : found->second) {
            if (Matches(*headline, mark.key, hash)) {
                if (headline->unread)
                    toSend.emplace_back(headline->id, i);
                break;
            }
        }
    }
    std::sort(toSend.begin(), toSend.end());
    toSend.erase(std::unique(toSend.begin(), toSend.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 toSend.end());
    std::set<size_t> unsent;
    for (const auto& [id, index] : toSend)
        unsent.insert(index);
    for (size_t first = 0; first < toSend.size(); first += CTtRssClient::kIdsPerRequest) {
        std::vector<int> ids;
        for (size_t i = first; i < toSend.size() && i < first + CTtRssClient::kIdsPerRequest; ++i)
            ids.push_back(toSend[i].first);
        if (!client.SetField(ids, CTtRssClient::kFieldUnread, false))
            break;
        for (size_t i = first; i < first + ids.size(); ++i)
            unsent.erase(toSend[i].second);
        outcome.marksSent += static_cast<int>(ids.size());
        // What the server has taken leaves the queue now: a sync cut after
        // this batch does not send it again.
        std::vector<CQueuedMark> rest = kept;
        for (size_t index : unsent)
            rest.push_back(queue[index]);
        if (!CSyncState::SaveQueue(queuePath.c_str(), rest)) {
            outcome.localFailed = true;
            return outcome;
        }
    }
    if (!unsent.empty())
        return FailedWith(outcome, client);

    // Stars given here are sent to the headlines they are there; one whose
    // feed has no headlines there yet waits in the queue, as read marks do.
    std::vector<CQueuedStar> keptStars;
    std::vector<std::pair<int, std::wstring>> starIds, unstarIds; // server id, key
    for (size_t index : stars.starThere) {
        const CFavorite& favorite = favorites.Items()[index];
        const std::wstring url = feedOf(favorite);
        auto found = headlinesOf.find(url);
        const std::string hash = KeyHash(favorite.key);
        const CServerHeadline* match = nullptr;
        if (found != headlinesOf.end()) {
            for (const CServerHeadline* headline : found->second)
                if (!match && Matches(*headline, favorite.key, hash))
                    match = headline;
        } else if (url.empty()) {
            for (const CServerHeadline& headline : headlines)
                if (!match && Matches(headline, favorite.key, hash))
                    match = &headline;
        }
        auto queued = starQueued.find(favorite.key);
        if (match)
            starIds.emplace_back(match->id, favorite.key);
        else if (queued != starQueued.end() && queued->second && here.count(url) &&
                 (found == headlinesOf.end() || found->second.empty()))
            keptStars.push_back({here[url]->GetXmlUrl(), favorite.key, true});
    }
    CKeyIndex<std::wstring> unstarredHere;
    for (const CQueuedStar& star : starQueue)
        if (!star.starred)
            unstarredHere.Add(star.key, star.key);
    for (const CServerHeadline* headline : stars.unstarThere)
        if (const std::wstring* key = unstarredHere.Find(*headline))
            unstarIds.emplace_back(headline->id, *key);
    std::set<std::wstring> starsSent; // keys, for what stays queued
    for (bool on : {true, false}) {
        std::vector<std::pair<int, std::wstring>>& toSet = on ? starIds : unstarIds;
        std::sort(toSet.begin(), toSet.end());
        toSet.erase(std::unique(toSet.begin(), toSet.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    toSet.end());
        for (size_t first = 0; first < toSet.size(); first += CTtRssClient::kIdsPerRequest) {
            std::vector<int> ids;
            for (size_t i = first; i < toSet.size() && i < first + CTtRssClient::kIdsPerRequest; ++i)
                ids.push_back(toSet[i].first);
            if (!client.SetField(ids, CTtRssClient::kFieldStarred, on))
                return FailedWith(outcome, client);
            for (size_t i = first; i < first + ids.size(); ++i)
                starsSent.insert(toSet[i].second);
            outcome.starsSent += static_cast<int>(ids.size());
            // As the read marks: what the server took leaves the queue now.
            std::vector<CQueuedStar> rest;
            for (const CQueuedStar& star : starQueue)
                if (!starsSent.count(star.key))
                    rest.push_back(star);
            if (!CSyncState::SaveStars(starsPath.c_str(), rest)) {
                outcome.localFailed = true;
                return outcome;
            }
        }
    }

    // Stars given there become favorites with the page of the headline
    // cached here, or else with the server's text of it.
    std::vector<CFavorite> newFavorites;
    std::vector<int> textsToRead;
    for (const CServerHeadline* headline : stars.addHere) {
        const CChannelItem* item = nullptr;
        auto local = localFeeds.find(headline->feedId);
        if (local != localFeeds.end())
            if (const std::wstring* key = LocalKeyOf(&local->second, *headline))
                item = local->second.items[*key];
        if (!item) {
            textsToRead.push_back(headline->id);
            continue;
        }
        CFavorites one;
        const CChannel* channel = local->second.channel;
        if (one.Star(*item, channel->GetTitle(), channel->GetXmlUrl()))
            newFavorites.push_back(one.Items().front());
    }
    std::vector<CServerArticle> articles;
    if (!client.GetArticles(textsToRead, &articles))
        return FailedWith(outcome, client);
    for (CServerArticle& article : articles) {
        CFavorite favorite;
        // Keyed as the read state would key it without a guid: the server
        // keeps only the guid's hash.
        favorite.key = !article.link.empty() ? article.link : article.title;
        auto url = urlOfId.find(article.feedId);
        if (url != urlOfId.end()) {
            auto local = here.find(url->second);
            favorite.feedUrl = local != here.end() ? local->second->GetXmlUrl() : url->second;
        }
        favorite.site = std::move(article.feedTitle);
        favorite.title = std::move(article.title);
        favorite.link = std::move(article.link);
        favorite.date = DateOf(article.updated);
        favorite.author = std::move(article.author);
        favorite.page = std::move(article.content);
        if (!favorite.key.empty())
            newFavorites.push_back(std::move(favorite));
    }

    // Marks made there (read wins: a headline read on either side stays read).
    std::map<CChannel*, std::vector<std::wstring>> readThere;
    for (const CServerHeadline& headline : headlines) {
        if (headline.unread)
            continue;
        auto local = localFeeds.find(headline.feedId);
        if (local == localFeeds.end())
            continue;
        if (const std::wstring* key = LocalKeyOf(&local->second, headline))
            readThere[local->second.channel].push_back(*key);
    }
    client.Logout();
    outcome.requests = client.Requests();

    // Now the local side.
    for (auto& [channel, keys] : readThere) {
        std::wstring path;
        if (!CReadState::PathFor(channel->GetFileName(), &path))
            continue;
        CReadState state;
        state.Load(path.c_str());
        int applied = 0;
        for (const std::wstring& key : keys)
            applied += state.MarkRead(key.c_str()) ? 1 : 0;
        if (!applied)
            continue;
        state.SetNewCount(-1); // counted again from the feed
        if (!state.Save(path.c_str())) {
            outcome.localFailed = true;
            return outcome;
        }
        outcome.marksApplied += applied;
    }
    // A favorite that came from the server before its feed was cached here is
    // known by its link; once the cache has the headline it takes the key the
    // headline is shown by (its guid), so that the star shows in its site.
    std::vector<std::pair<std::wstring, std::wstring>> rekeyed; // from, to
    for (const auto& [index, headline] : stars.both) {
        auto local = localFeeds.find(headline->feedId);
        const std::wstring* key = local != localFeeds.end() ? LocalKeyOf(&local->second, *headline) : nullptr;
        const std::wstring& was = favorites.Items()[index].key;
        if (key && *key != was && !favorites.IsStarred(key->c_str()))
            rekeyed.emplace_back(was, *key);
    }

    std::set<std::wstring> nowAgreedStars = stars.agreed;
    for (const auto& [id, key] : starIds)
        nowAgreedStars.insert(key);
    if (!stars.unstarHere.empty() || !newFavorites.empty() || !rekeyed.empty()) {
        for (const auto& [was, key] : rekeyed)
            if (favorites.Rekey(was.c_str(), key.c_str())) {
                nowAgreedStars.erase(was);
                nowAgreedStars.insert(key);
            }
        for (const std::wstring& key : stars.unstarHere)
            outcome.starsApplied += favorites.Unstar(key.c_str()) ? 1 : 0;
        for (CFavorite& favorite : newFavorites) {
            const std::wstring key = favorite.key;
            if (favorites.Add(std::move(favorite)))
                ++outcome.starsApplied;
            nowAgreedStars.insert(key);
        }
        if (!favorites.Save(favoritesPath.c_str())) {
            outcome.localFailed = true;
            return outcome;
        }
    }
    for (const std::wstring& url : removeHere) {
        list.Remove(here[url]);
        here.erase(url);
        ++outcome.removedHere;
    }
    for (const std::wstring& url : addHere) {
        auto found = there.find(url);
        if (found == there.end() || here.count(url))
            continue; // gone there meanwhile, or a site here under another address
        const CServerFeed* feed = found->second;
        auto channel = std::make_unique<CChannel>();
        channel->SetXmlUrl(url.c_str());
        channel->SetTitle(!feed->title.empty() && feed->title != L"[Unknown]" ? feed->title.c_str() : url.c_str());
        channel->LimitTexts();
        if (!channel->MakeFileName())
            continue;
        here[url] = channel.get();
        list.Add(channel.release(), folders.FolderFor(list, feed->categoryId));
        ++outcome.addedHere;
    }
    if ((outcome.removedHere || outcome.addedHere) && !list.Save(listPath)) {
        outcome.localFailed = true;
        return outcome;
    }
    std::set<std::wstring> nowAgreed;
    for (const auto& [url, channel] : here)
        if (there.count(url))
            nowAgreed.insert(url);
    // Sites the user chose to keep stay agreed-on: asked about again next time.
    if (outcome.declined)
        for (const std::wstring& url : agreed)
            if (here.count(url))
                nowAgreed.insert(url);
    // The server's addresses of the sites still here.
    std::map<std::wstring, std::wstring> nowServerAddresses;
    channels.clear();
    list.GetChannels(channels);
    for (CChannel* channel : channels) {
        auto found = channel->GetXmlUrl() ? serverAddresses.find(channel->GetXmlUrl()) : serverAddresses.end();
        if (found != serverAddresses.end())
            nowServerAddresses.insert(*found);
    }
    if (!CSyncState::SaveAgreed(agreedPath.c_str(), nowAgreed) || !CSyncState::SaveQueue(queuePath.c_str(), kept) ||
        (nowServerAddresses != loadedServerAddresses &&
         !CSyncState::SaveServerAddresses(addressesPath.c_str(), nowServerAddresses)) ||
        !CSyncState::SaveAgreedStars(starredPath.c_str(), nowAgreedStars) ||
        !CSyncState::SaveStars(starsPath.c_str(), keptStars)) {
        outcome.localFailed = true;
        return outcome;
    }

    // What this sync saw, for the next one to read only what changes. The
    // server's unread counts lose the marks just sent.
    std::map<std::wstring, int> sentTo;
    for (const auto& [id, index] : toSend)
        ++sentTo[serverAddressOf(queue[index].feedUrl)];
    std::map<int, int> countOf;
    CSyncSeen nowSeen;
    nowSeen.account = accountKey;
    nowSeen.highestId = seen.highestId;
    for (const CServerHeadline& headline : headlines) {
        ++countOf[headline.feedId];
        nowSeen.highestId = std::max(nowSeen.highestId, headline.id);
    }
    nowSeen.fullReadTime = readWhole.size() == there.size() ? now : seen.fullReadTime;
    for (const auto& [url, feed] : there) {
        CSeenFeed& f = nowSeen.feeds[url];
        f.serverId = feed->id;
        f.unread = feed->unread - sentTo[url];
        auto was = seen.feeds.find(url);
        f.headlines = readWhole.count(url) || was == seen.feeds.end() ? countOf[feed->id]
                                                                       : was->second.headlines + countOf[feed->id];
        auto stamp = stamps.find(url);
        if (stamp != stamps.end())
            f.cacheStamp = stamp->second;
    }
    // Without it the next sync reads everything, which is always right.
    if (!CSyncState::SaveSeen(seenPath.c_str(), nowSeen))
        DeleteFileW(seenPath.c_str());
    return outcome;
}
