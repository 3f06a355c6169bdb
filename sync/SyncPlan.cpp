#include "sync/SyncPlan.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include "model/Channel.h"
#include "sync/SyncEngine.h"

namespace {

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
        auto h = headline.guidHash.empty() ? m_byHash.end() : m_byHash.find(headline.guidHash);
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

// Texts and what they stand for, sorted once, looked up by halves: a feed's
// few headlines need no hash table each (a sync plans for thousands of
// feeds, and tables of a few entries cost more to make than to search).
// The texts are views into the state planned for, which outlives it.
template <class Text, class Value>
class CSortedIndex
{
public:
    void Add(Text text, Value value) { m_entries.push_back({std::hash<Text>()(text), text, value}); }
    void Seal()
    {
        // By hash alone: integers sort fast, and the texts of one feed share
        // long beginnings. Stable, so that the first added of a text is found.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const CEntry& a, const CEntry& b) { return a.hash < b.hash; });
    }
    const Value* Find(Text text) const
    {
        const size_t hash = std::hash<Text>()(text);
        auto found = std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                                      [](const CEntry& entry, size_t h) { return entry.hash < h; });
        for (; found != m_entries.end() && found->hash == hash; ++found)
            if (found->text == text)
                return &found->value;
        return nullptr;
    }
    bool Empty() const { return m_entries.empty(); }

private:
    struct CEntry
    {
        size_t hash;
        Text text;
        Value value;
    };
    std::vector<CEntry> m_entries;
};

// The cached headlines of one site, by what the server knows them by: the
// hash of the key (a guid, else the link), the link, the title.
class CCachedIndex
{
public:
    explicit CCachedIndex(const CFeedBoth& feed) : m_feed(feed) {}
    // The cached headline the server's is, or null.
    const size_t* Find(const CServerHeadline& headline)
    {
        if (!m_texts) {
            m_texts = true;
            for (size_t i = 0; i < m_feed.cached.size(); ++i) {
                const CHeadlineHere& h = m_feed.cached[i];
                if (!h.link.empty())
                    m_byLink.Add(h.link, i);
                if (!h.title.empty())
                    m_byTitle.Add(h.title, i);
            }
            m_byLink.Seal();
            m_byTitle.Seal();
        }
        if (!headline.guidHash.empty()) {
            // Hashed only for a server that tells guids' hashes.
            if (!m_hashed) {
                m_hashed = true;
                m_hashes.reserve(m_feed.cached.size());
                for (const CHeadlineHere& h : m_feed.cached)
                    m_hashes.push_back(CSyncEngine::KeyHash(h.key));
                for (size_t i = 0; i < m_hashes.size(); ++i)
                    m_byHash.Add(m_hashes[i], i);
                m_byHash.Seal();
            }
            if (const size_t* h = m_byHash.Find(headline.guidHash))
                return h;
        }
        const size_t* l = headline.link.empty() ? nullptr : m_byLink.Find(headline.link);
        if (l)
            return l;
        return headline.title.empty() ? nullptr : m_byTitle.Find(headline.title);
    }
    bool Holds(const std::wstring& key)
    {
        if (!m_keys) {
            m_keys = true;
            for (size_t i = 0; i < m_feed.cached.size(); ++i)
                m_byKey.Add(m_feed.cached[i].key, i);
            m_byKey.Seal();
        }
        return m_byKey.Find(key) != nullptr;
    }

private:
    const CFeedBoth& m_feed;
    bool m_texts = false, m_keys = false;
    bool m_hashed = false;
    std::vector<std::string> m_hashes;
    CSortedIndex<std::string_view, size_t> m_byHash;
    CSortedIndex<std::wstring_view, size_t> m_byKey, m_byLink, m_byTitle;
};

// The headlines of one feed there, in the server's order.
struct CHeadlineSpan
{
    const CServerHeadline* const* first = nullptr;
    size_t count = 0;
    const CServerHeadline* const* begin() const { return first; }
    const CServerHeadline* const* end() const { return first + count; }
    bool empty() const { return count == 0; }
};

// The headlines of one feed there, by what a key here may match: the hash of
// the guid, the link, the title.
class CServerIndex
{
public:
    explicit CServerIndex(CHeadlineSpan headlines)
    {
        for (const CServerHeadline* h : headlines) {
            if (!h->guidHash.empty())
                m_byHash.Add(h->guidHash, h);
            if (!h->link.empty())
                m_byText.Add(h->link, h);
        }
        for (const CServerHeadline* h : headlines)
            if (!h->title.empty())
                m_byText.Add(h->title, h);
        m_byHash.Seal();
        m_byText.Seal();
    }
    const CServerHeadline* Find(const std::wstring& key) const
    {
        if (!m_byHash.Empty()) {
            const std::string hash = CSyncEngine::KeyHash(key);
            if (const CServerHeadline* const* h = m_byHash.Find(hash))
                return *h;
        }
        const CServerHeadline* const* t = m_byText.Find(key);
        return t ? *t : nullptr;
    }

private:
    CSortedIndex<std::string_view, const CServerHeadline*> m_byHash;
    CSortedIndex<std::wstring_view, const CServerHeadline*> m_byText; // links first, then titles
};

bool Matches(const CServerHeadline& headline, const std::wstring& key, const std::string& keyHash)
{
    return (!headline.guidHash.empty() && headline.guidHash == keyHash) ||
           (!headline.link.empty() && headline.link == key) || (!headline.title.empty() && headline.title == key);
}

template <class T>
void SortUniqueById(std::vector<std::pair<ServerItemId, T>>* list)
{
    std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list->erase(std::unique(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                list->end());
}

// What the stars of both sides call for, before any is matched to an id.
struct CStarSides
{
    std::set<std::wstring> agreed;                               // starred on both sides already
    std::vector<std::pair<size_t, const CServerHeadline*>> both; // a favorite and its headline there
    std::vector<size_t> starThere;                               // favorites, by index
    std::vector<const CServerHeadline*> unstarThere;
    std::vector<std::wstring> unstarHere; // keys
    std::vector<const CServerHeadline*> addHere;
};

CStarSides CompareStars(const CMarkState& state, const std::vector<CServerHeadline>& starredThere)
{
    CStarSides sides;
    const std::vector<CStarHere>& items = state.favorites;
    CKeyIndex<size_t> favoriteOf;
    for (size_t i = 0; i < items.size(); ++i)
        favoriteOf.Add(items[i].key, i);
    CKeyIndex<bool> agreedIndex, queuedIndex;
    for (const std::wstring& key : state.agreedStars)
        agreedIndex.Add(key, true);
    std::map<std::wstring, bool> queued; // by key: starred here last
    for (const CQueuedStar& star : state.stars) {
        queuedIndex.Add(star.key, star.starred);
        queued[star.key] = star.starred;
    }
    std::vector<bool> matched(items.size());
    for (const CServerHeadline& headline : starredThere) {
        if (const size_t* i = favoriteOf.Find(headline)) {
            if (!matched[*i]) {
                matched[*i] = true;
                sides.agreed.insert(items[*i].key);
                sides.both.emplace_back(*i, &headline);
            }
            continue;
        }
        // Unstarred here since the last sync, or else starred there.
        const bool* starredHere = queuedIndex.Find(headline);
        if (agreedIndex.Find(headline) && starredHere && !*starredHere)
            sides.unstarThere.push_back(&headline);
        else
            sides.addHere.push_back(&headline);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (matched[i])
            continue;
        // Unstarred there since the last sync, unless starred again here.
        auto starredHere = queued.find(items[i].key);
        if (state.agreedStars.count(items[i].key) && (starredHere == queued.end() || !starredHere->second))
            sides.unstarHere.push_back(items[i].key);
        else
            sides.starThere.push_back(i);
    }
    return sides;
}

// The feeds both sides have, by the addresses and ids they are known by.
class CFeedIndex
{
public:
    CFeedIndex(const CMarkState& state, const std::vector<CServerHeadline>& headlines) : m_feeds(state.feeds)
    {
        for (size_t i = 0; i < m_feeds.size(); ++i) {
            const CFeedBoth& feed = m_feeds[i];
            byUrl.emplace(feed.url, i);
            byServerUrl.emplace(feed.serverUrl, i);
            byServerId.emplace(feed.serverId, i);
            if (!feed.siteTitle.empty())
                m_serverUrlOfSite.emplace(feed.siteTitle, feed.serverUrl);
        }
        // The headlines grouped by feed in one array: a server sends a feed's
        // together, so its feed is looked up once for each run of them.
        std::vector<std::pair<size_t, const CServerHeadline*>> byFeed;
        byFeed.reserve(headlines.size());
        auto last = byServerId.end();
        for (const CServerHeadline& headline : headlines) {
            if (last == byServerId.end() || last->first != headline.feedId)
                last = byServerId.find(headline.feedId);
            if (last != byServerId.end())
                byFeed.emplace_back(last->second, &headline);
        }
        std::stable_sort(byFeed.begin(), byFeed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        m_grouped.reserve(byFeed.size());
        m_start.assign(m_feeds.size() + 1, 0);
        for (const auto& [feed, headline] : byFeed) {
            m_grouped.push_back(headline);
            ++m_start[feed + 1];
        }
        for (size_t i = 0; i < m_feeds.size(); ++i)
            m_start[i + 1] += m_start[i];
    }

    // The headlines there of the feed at this index of the state's.
    CHeadlineSpan OfFeed(size_t feed) const
    {
        return {m_grouped.data() + m_start[feed], m_start[feed + 1] - m_start[feed]};
    }

    // The server address of a favorite's feed; one kept by an older version
    // has only its site's title. Empty when unknown.
    std::wstring ServerUrlOf(const CStarHere& favorite) const
    {
        if (!favorite.feedUrl.empty()) {
            auto found = byUrl.find(favorite.feedUrl);
            return found != byUrl.end() ? m_feeds[found->second].serverUrl : favorite.feedUrl;
        }
        auto site = m_serverUrlOfSite.find(favorite.site);
        return site != m_serverUrlOfSite.end() ? site->second : std::wstring();
    }

    CHeadlineSpan HeadlinesOfServerUrl(const std::wstring& serverUrl) const
    {
        auto feed = byServerUrl.find(serverUrl);
        return feed != byServerUrl.end() ? OfFeed(feed->second) : CHeadlineSpan();
    }

    std::unordered_map<std::wstring, size_t> byUrl; // own address
    std::unordered_map<std::wstring, size_t> byServerUrl;
    std::unordered_map<std::string, size_t> byServerId;

private:
    const std::vector<CFeedBoth>& m_feeds;
    std::vector<const CServerHeadline*> m_grouped; // by feed
    std::vector<size_t> m_start;                   // of each feed's in m_grouped; one more at the end
    std::map<std::wstring, std::wstring> m_serverUrlOfSite;
};

} // namespace

CSubscriptionPlan PlanSubscriptions(const CSubscriptionState& state)
{
    CSubscriptionPlan plan;
    const size_t n = state.here.size();
    plan.serverUrlOf.resize(n);
    // The sites here by the address the server knows them by. A site whose
    // own address the server also has goes before one it keeps under it; a
    // second site of one address is left alone.
    std::map<std::wstring, size_t> here;
    for (size_t i = 0; i < n; ++i) {
        const std::wstring& url = state.here[i].url;
        auto mapped = state.serverAddresses.find(url);
        plan.serverUrlOf[i] = mapped != state.serverAddresses.end() ? mapped->second : url;
        if (!url.empty() && mapped == state.serverAddresses.end())
            here.emplace(url, i);
    }
    for (size_t i = 0; i < n; ++i)
        if (!state.here[i].url.empty() && state.serverAddresses.count(state.here[i].url))
            here.emplace(plan.serverUrlOf[i], i);
    std::map<std::wstring, size_t> there;
    for (size_t i = 0; i < state.there.size(); ++i)
        there.emplace(state.there[i].url, i);

    // A feed there that the list takes for the same subscription as a site
    // here (scheme or host in another case, a trailing slash: another reader
    // wrote it so) is that site's: neither added here nor the site sent there.
    std::map<std::wstring, std::wstring> unmatchedThere; // by ComparableAddress
    for (const auto& [url, index] : there)
        if (!here.count(url))
            unmatchedThere.emplace(ComparableAddress(url.c_str()), url);
    std::vector<std::pair<std::wstring, std::wstring>> rewritten;
    for (const auto& [url, index] : here) {
        if (there.count(url))
            continue;
        auto found = unmatchedThere.find(ComparableAddress(url.c_str()));
        if (found != unmatchedThere.end()) {
            rewritten.emplace_back(url, found->second);
            unmatchedThere.erase(found);
        }
    }
    for (const auto& [was, now] : rewritten) {
        const size_t index = here[was];
        here.erase(was);
        here.emplace(now, index);
        plan.serverUrlOf[index] = now;
    }

    for (const auto& [url, index] : here) {
        auto found = there.find(url);
        if (found != there.end())
            plan.matched[index] = found->second;
        else
            (state.agreed.count(url) ? plan.removeHere : plan.subscribeThere).push_back(index);
    }
    for (const auto& [url, index] : there)
        if (!here.count(url))
            (state.agreed.count(url) ? plan.unsubscribeThere : plan.addHere).push_back(index);
    if (state.removalsDeclined)
        plan.removeHere.clear();
    else if (static_cast<int>(plan.removeHere.size()) > kConfirmRemovalsAbove)
        plan.askBeforeRemoving = static_cast<int>(plan.removeHere.size());
    return plan;
}

std::set<std::wstring> AgreedAfter(const CSubscriptionState& state, const std::vector<std::wstring>& serverUrlsHere,
                                   const std::vector<CServerFeed>& thereNow)
{
    std::set<std::wstring> urlsThere;
    for (const CServerFeed& feed : thereNow)
        urlsThere.insert(feed.url);
    std::set<std::wstring> agreed;
    for (const std::wstring& url : serverUrlsHere)
        if (urlsThere.count(url) || (state.removalsDeclined && state.agreed.count(url)))
            agreed.insert(url);
    return agreed;
}

std::set<std::wstring> FeedsWantedWhole(const CMarkState& state)
{
    CFeedIndex feeds(state, state.headlines.headlines);
    std::set<std::wstring> wanted;
    for (const CQueuedMark& mark : state.marks) {
        auto feed = feeds.byUrl.find(mark.feedUrl);
        if (feed != feeds.byUrl.end())
            wanted.insert(state.feeds[feed->second].serverUrl);
    }
    // The feeds of stars given here are read whole for their ids there (all
    // of them until the stars were first synced).
    std::map<std::wstring, bool> queued;
    for (const CQueuedStar& star : state.stars)
        queued[star.key] = star.starred;
    for (size_t index : CompareStars(state, state.starredThere).starThere) {
        const CStarHere& favorite = state.favorites[index];
        auto last = queued.find(favorite.key);
        if (!state.starsAgreedBefore || (last != queued.end() && last->second)) {
            const std::wstring url = feeds.ServerUrlOf(favorite);
            if (!url.empty())
                wanted.insert(url);
        }
    }
    // A first sync with the account sends every read here.
    if (state.firstWithAccount)
        for (const CFeedBoth& feed : state.feeds)
            wanted.insert(feed.serverUrl);
    return wanted;
}

CMarkPlan PlanMarks(const CMarkState& state)
{
    CMarkPlan plan;
    std::vector<std::unique_ptr<CCachedIndex>> cached(state.feeds.size());
    auto cacheOf = [&](size_t i) -> CCachedIndex& {
        if (!cached[i])
            cached[i] = std::make_unique<CCachedIndex>(state.feeds[i]);
        return *cached[i];
    };
    // A server that tells no guid (the Google Reader API) is matched by link,
    // else title, while a key here is the guid where the feed has one. Such a
    // headline takes the hash of the key of the cached headline it is, so that
    // every rule below, which matches keys by that hash, finds it.
    std::vector<CServerHeadline> filledThere, filledStarred; // copies, only when any needs filling
    const std::vector<CServerHeadline>* thereOf[2] = {&state.headlines.headlines, &state.starredThere};
    std::vector<CServerHeadline>* filled[2] = {&filledThere, &filledStarred};
    {
        // Only feeds with a key that is neither its link nor its title.
        std::unordered_map<std::string, size_t> feedOf;
        for (size_t i = 0; i < state.feeds.size(); ++i)
            for (const CHeadlineHere& h : state.feeds[i].cached)
                if (h.key != h.link && h.key != h.title) {
                    feedOf.emplace(state.feeds[i].serverId, i);
                    break;
                }
        for (int list = 0; list < 2; ++list) {
            std::vector<std::pair<size_t, std::string>> hashes; // headline index, the hash it takes
            const std::vector<CServerHeadline>& headlines = *thereOf[list];
            for (size_t n = 0; n < headlines.size(); ++n) {
                const CServerHeadline& h = headlines[n];
                auto f = h.guidHash.empty() ? feedOf.find(h.feedId) : feedOf.end();
                if (f == feedOf.end() || !state.feeds[f->second].cacheRead)
                    continue;
                const size_t* local = cacheOf(f->second).Find(h);
                if (!local)
                    continue;
                const std::wstring& key = state.feeds[f->second].cached[*local].key;
                if (key != h.link && key != h.title)
                    hashes.emplace_back(n, CSyncEngine::KeyHash(key));
            }
            if (hashes.empty())
                continue;
            *filled[list] = headlines;
            for (auto& [n, hash] : hashes)
                (*filled[list])[n].guidHash = std::move(hash);
            thereOf[list] = filled[list];
        }
    }
    const std::vector<CServerHeadline>& there = *thereOf[0];
    const std::vector<CServerHeadline>& starredThere = *thereOf[1];
    CFeedIndex feeds(state, there);
    std::vector<std::unique_ptr<CServerIndex>> serverIndex(state.feeds.size());
    const std::unordered_set<std::wstring> sitesHere(state.sitesHere.begin(), state.sitesHere.end());

    // Marks made here: each is sent when its headline is unread there, and
    // leaves the queue once the server took it, or when the headline is read
    // there already or gone from the feed here. While the server does not
    // have the headline (its updater has not run yet) or the feed, it waits.
    // A first sync with an account takes every headline read here as queued:
    // those read before the account was set (or with another one) count too.
    std::vector<CQueuedMark>& readBefore = plan.readBefore;
    if (state.firstWithAccount) {
        std::set<std::pair<std::wstring, std::wstring>> known;
        for (const CQueuedMark& mark : state.marks)
            known.emplace(mark.feedUrl, mark.key);
        for (const CFeedBoth& feed : state.feeds)
            for (const CHeadlineHere& here : feed.cached)
                if (here.read && known.emplace(feed.url, here.key).second)
                    readBefore.push_back({feed.url, here.key});
    }
    std::vector<const CQueuedMark*> queued;
    queued.reserve(state.marks.size() + readBefore.size());
    for (const std::vector<CQueuedMark>* list : {&state.marks, static_cast<const std::vector<CQueuedMark>*>(&readBefore)})
        for (const CQueuedMark& mark : *list)
            queued.push_back(&mark);
    std::vector<std::pair<ServerItemId, const CQueuedMark*>> sending;
    // Marks are queued as headlines are read, a site's one after another:
    // the site of the mark before is tried first.
    auto lastFeed = feeds.byUrl.end();
    for (const CQueuedMark* queuedMark : queued) {
        const CQueuedMark& mark = *queuedMark;
        auto feed = lastFeed != feeds.byUrl.end() && lastFeed->first == mark.feedUrl ? lastFeed
                                                                                     : feeds.byUrl.find(mark.feedUrl);
        lastFeed = feed;
        if (feed == feeds.byUrl.end()) {
            if (sitesHere.count(mark.feedUrl))
                plan.marksKept.push_back(mark);
            continue;
        }
        const CFeedBoth& both = state.feeds[feed->second];
        auto& index = serverIndex[feed->second];
        if (!index)
            index = std::make_unique<CServerIndex>(feeds.OfFeed(feed->second));
        const CServerHeadline* found = index->Find(mark.key);
        if (found) {
            if (found->unread)
                sending.emplace_back(found->id, &mark);
            continue;
        }
        const bool gone = state.headlines.whole.count(both.serverId) && both.cacheRead &&
                          !cacheOf(feed->second).Holds(mark.key);
        if (!gone)
            plan.marksKept.push_back(mark);
    }
    std::vector<ServerItemId> toRead;
    for (const auto& [id, mark] : sending)
        toRead.push_back(id);

    // Marks made there.
    for (size_t i = 0; i < state.feeds.size(); ++i) {
        const CFeedBoth& feed = state.feeds[i];
        if (!feed.cacheRead)
            continue;
        for (const CServerHeadline* headline : feeds.OfFeed(i)) {
            if (headline->unread)
                continue;
            const size_t* local = cacheOf(i).Find(*headline);
            if (local && !feed.cached[*local].read)
                plan.readHere[i].push_back(feed.cached[*local].key);
        }
    }
    std::sort(toRead.begin(), toRead.end());
    toRead.erase(std::unique(toRead.begin(), toRead.end()), toRead.end());
    plan.readThere = std::move(toRead);
    plan.marksPending = std::move(sending);

    // Stars.
    const CStarSides sides = CompareStars(state, starredThere);
    std::map<std::wstring, bool> lastQueued;
    for (const CQueuedStar& star : state.stars)
        lastQueued[star.key] = star.starred;
    // Stars given here go to their headlines there; one whose feed has no
    // headlines there yet waits in the queue, as read marks do.
    for (size_t index : sides.starThere) {
        const CStarHere& favorite = state.favorites[index];
        const std::wstring url = feeds.ServerUrlOf(favorite);
        const std::string hash = CSyncEngine::KeyHash(favorite.key);
        const CServerHeadline* match = nullptr;
        const CHeadlineSpan ofFeed = url.empty() ? CHeadlineSpan() : feeds.HeadlinesOfServerUrl(url);
        if (!ofFeed.empty()) {
            for (const CServerHeadline* headline : ofFeed)
                if (!match && Matches(*headline, favorite.key, hash))
                    match = headline;
        } else if (url.empty()) {
            for (const CServerHeadline& headline : there)
                if (!match && Matches(headline, favorite.key, hash))
                    match = &headline;
        }
        auto queued = lastQueued.find(favorite.key);
        const bool siteHere = feeds.byServerUrl.count(url) || state.notThere.count(url);
        if (match)
            plan.starThere.emplace_back(match->id, favorite.key);
        else if (queued != lastQueued.end() && queued->second && siteHere && ofFeed.empty())
            plan.starsKept.push_back({favorite.feedUrl, favorite.key, true});
    }
    CKeyIndex<std::wstring> unstarredHere;
    for (const CQueuedStar& star : state.stars)
        if (!star.starred)
            unstarredHere.Add(star.key, star.key);
    for (const CServerHeadline* headline : sides.unstarThere)
        if (const std::wstring* key = unstarredHere.Find(*headline))
            plan.unstarThere.emplace_back(headline->id, *key);
    SortUniqueById(&plan.starThere);
    SortUniqueById(&plan.unstarThere);
    plan.unstarHere = sides.unstarHere;

    // Stars given there become favorites from the headline cached here, or
    // else from the server's text of it.
    std::set<std::wstring> favoriteKeys;
    for (const CStarHere& favorite : state.favorites)
        favoriteKeys.insert(favorite.key);
    plan.agreedStars = sides.agreed;
    for (const auto& [id, key] : plan.starThere)
        plan.agreedStars.insert(key);
    for (const CServerHeadline* headline : sides.addHere) {
        auto feed = feeds.byServerId.find(headline->feedId);
        const size_t* local = feed != feeds.byServerId.end() && state.feeds[feed->second].cacheRead
                                  ? cacheOf(feed->second).Find(*headline)
                                  : nullptr;
        if (local) {
            const std::wstring& key = state.feeds[feed->second].cached[*local].key;
            plan.starFromCache.emplace_back(feed->second, key);
            plan.agreedStars.insert(key);
        } else {
            plan.starFromServer.push_back(headline->id);
        }
    }
    // A favorite that came from the server before its feed was cached here is
    // known by its link; once the cache has the headline it takes the key the
    // headline is shown by (its guid), so that the star shows in its site.
    for (const auto& [index, headline] : sides.both) {
        auto feed = feeds.byServerId.find(headline->feedId);
        if (feed == feeds.byServerId.end() || !state.feeds[feed->second].cacheRead)
            continue;
        const size_t* local = cacheOf(feed->second).Find(*headline);
        if (!local)
            continue;
        const std::wstring& key = state.feeds[feed->second].cached[*local].key;
        const std::wstring& was = state.favorites[index].key;
        if (key != was && !favoriteKeys.count(key) && favoriteKeys.insert(key).second) {
            plan.rekey.emplace_back(was, key);
            plan.agreedStars.erase(was);
            plan.agreedStars.insert(key);
        }
    }
    return plan;
}
