#include "sync/TtRssServer.h"

#include <climits>
#include "sync/ServerJson.h"

namespace {

const LONGLONG kFullReadEvery = 24LL * 3600 * 10000000; // FILETIME units: a day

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

// The server's feed id of ours; 0 for one that is not a number in range.
int FeedIdOf(const std::string& id)
{
    ServerItemId n = 0;
    return DecimalIdOf(id, &n) && n <= static_cast<ServerItemId>(INT_MAX) ? static_cast<int>(n) : 0;
}

CServerHeadline HeadlineOf(CTtRssHeadline&& h)
{
    CServerHeadline headline;
    headline.id = static_cast<ServerItemId>(h.id);
    headline.feedId = std::to_string(h.feedId);
    headline.unread = h.unread;
    headline.starred = h.starred;
    headline.guidHash = std::move(h.guidHash);
    headline.link = std::move(h.link);
    headline.title = std::move(h.title);
    return headline;
}

// The ids the API takes. Every id came from this server, which numbers its
// headlines with ints (CTtRssClient drops any other).
std::vector<int> ToIds(const std::vector<ServerItemId>& ids)
{
    std::vector<int> out;
    out.reserve(ids.size());
    for (ServerItemId id : ids)
        out.push_back(id <= static_cast<ServerItemId>(INT_MAX) ? static_cast<int>(id) : 0);
    return out;
}

} // namespace

const CServerError& CTtRssServer::LastError() const
{
    m_error.failure = m_client.Failure();
    m_error.transfer = m_client.PostFailure();
    m_error.status = m_client.HttpStatus();
    m_error.serverError = m_client.ServerError();
    return m_error;
}

BOOL CTtRssServer::Login(const std::wstring& user, const std::wstring& password)
{
    m_account = m_server + L"\n" + user;
    return m_client.Login(user, password);
}

BOOL CTtRssServer::GetFeeds(std::vector<CServerFeed>* feeds)
{
    feeds->clear();
    std::vector<CTtRssFeed> raw;
    if (!m_client.GetFeeds(&raw))
        return FALSE;
    // The categories' titles are the folders; a server whose feeds have none
    // is not asked for them.
    m_categories.clear();
    m_categoriesRead = false;
    for (const CTtRssFeed& f : raw)
        if (f.categoryId > 0 && !ReadCategories())
            return FALSE;
    for (CTtRssFeed& f : raw) {
        CServerFeed feed;
        feed.id = std::to_string(f.id);
        feed.url = std::move(f.url);
        feed.title = f.title != L"[Unknown]" ? std::move(f.title) : std::wstring();
        // "Uncategorized" (0) and the special ones (below 0) are the top level.
        auto category = f.categoryId > 0 ? m_categories.find(f.categoryId) : m_categories.end();
        if (category != m_categories.end())
            feed.folder = category->second;
        feed.unread = f.unread;
        feeds->push_back(std::move(feed));
    }
    return TRUE;
}

BOOL CTtRssServer::ReadCategories()
{
    if (m_categoriesRead)
        return TRUE;
    m_categoriesRead = m_client.GetCategories(&m_categories) != FALSE;
    return m_categoriesRead;
}

BOOL CTtRssServer::Subscribe(const std::wstring& url, const std::wstring&, const std::wstring& folder,
                             std::string* feedId)
{
    feedId->clear();
    if (!folder.empty() && !ReadCategories())
        return FALSE;
    // The category named as the folder, or none: the API cannot make one.
    int categoryId = 0;
    if (!folder.empty())
        for (const auto& [id, title] : m_categories)
            if (id > 0 && _wcsicmp(title.c_str(), folder.c_str()) == 0) {
                categoryId = id;
                break;
            }
    if (!m_client.Subscribe(url, categoryId))
        return FALSE;
    static const WCHAR* const kWhy[] = {L"", L"", L"not a feed address", L"no feed on that page",
                                        L"several feeds on that page", L"could not download it",
                                        L"not a feed it can read"};
    const int code = m_client.SubscribedCode();
    if (code >= 2 && code <= 6) {
        m_client.Refuse(kWhy[code]);
        return FALSE;
    }
    if (m_client.SubscribedFeedId() > 0)
        *feedId = std::to_string(m_client.SubscribedFeedId());
    return TRUE;
}

BOOL CTtRssServer::Unsubscribe(const CServerFeed& feed)
{
    const int id = FeedIdOf(feed.id);
    return id > 0 ? m_client.Unsubscribe(id) : TRUE;
}

BOOL CTtRssServer::GetStarred(std::vector<CServerHeadline>* headlines)
{
    headlines->clear();
    std::vector<CTtRssHeadline> raw;
    if (!m_client.GetHeadlines(CTtRssClient::kStarredFeed, false, 0, &raw))
        return FALSE;
    for (CTtRssHeadline& h : raw)
        headlines->push_back(HeadlineOf(std::move(h)));
    return TRUE;
}

void CTtRssServer::SetMemoryFolder(const std::wstring& folder)
{
    m_seenPath = folder.empty() ? std::wstring() : folder + L"\\" + kSyncSeenName;
}

// What the last sync saw of each feed tells which changed: the headlines
// above the highest id it read are new; a feed whose unread count is not the
// one seen plus its new unread ones had marks made there; a feed whose cached
// file here changed may have headlines read there that were not here yet; a
// feed wanted whole needs every id. Those are read whole, the others not at
// all. Without that record (or once a day, for what counts alone cannot
// tell) every headline is read.
BOOL CTtRssServer::GetHeadlines(const std::vector<CServerFeed>& feeds, const CHeadlineWants& wants,
                                CServerHeadlines* got)
{
    got->headlines.clear();
    got->whole.clear();
    m_feedOf.clear();
    const LONGLONG now = Now();
    CSyncSeen seen;
    if (!m_seenPath.empty())
        CSyncState::LoadSeen(m_seenPath.c_str(), &seen);
    if (seen.account != m_account || now - seen.fullReadTime > kFullReadEvery || now < seen.fullReadTime)
        seen = CSyncSeen();
    const bool readAll = seen.highestId == 0;

    std::vector<CTtRssHeadline> headlines;
    if ((!wants.feedsHere.empty() || !wants.whole.empty()) &&
        !m_client.GetHeadlines(CTtRssClient::kAllArticlesFeed, false, seen.highestId, &headlines))
        return FALSE;
    std::set<int> readWhole; // feeds whose every headline there is in `headlines`
    if (readAll) {
        for (const CServerFeed& feed : feeds)
            readWhole.insert(FeedIdOf(feed.id));
    } else {
        std::map<int, int> newUnread, newCount; // by feed id
        for (const CTtRssHeadline& headline : headlines) {
            ++newCount[headline.feedId];
            newUnread[headline.feedId] += headline.unread ? 1 : 0;
        }
        std::vector<int> toRead;
        int feedPages = 0, allHeadlines = 0;
        for (const CServerFeed& feed : feeds) {
            const int id = FeedIdOf(feed.id);
            auto was = seen.feeds.find(feed.url);
            const int count = (was != seen.feeds.end() ? was->second.headlines : 0) + newCount[id];
            allHeadlines += count;
            auto here = wants.feedsHere.find(feed.id);
            if (here == wants.feedsHere.end() && !wants.whole.count(feed.id))
                continue;
            const bool changed = was == seen.feeds.end() || was->second.serverId != id ||
                                 was->second.unread + newUnread[id] != feed.unread ||
                                 (here != wants.feedsHere.end() && was->second.cacheStamp != here->second);
            if (changed || wants.whole.count(feed.id)) {
                toRead.push_back(id);
                feedPages += PagesOf(count);
            }
        }
        if (feedPages > PagesOf(allHeadlines)) {
            // Cheaper to read them all.
            if (!m_client.GetAllHeadlines(&headlines))
                return FALSE;
            for (const CServerFeed& feed : feeds)
                readWhole.insert(FeedIdOf(feed.id));
        } else {
            std::set<int> fresh;
            for (const CTtRssHeadline& headline : headlines)
                fresh.insert(headline.id);
            for (int id : toRead) {
                std::vector<CTtRssHeadline> ofFeed;
                if (!m_client.GetHeadlines(id, false, 0, &ofFeed))
                    return FALSE;
                for (CTtRssHeadline& headline : ofFeed)
                    if (fresh.insert(headline.id).second)
                        headlines.push_back(std::move(headline));
                readWhole.insert(id);
            }
        }
    }

    // What this sync saw, for the next one to read only what changes.
    std::map<int, std::wstring> urlOf;
    for (const CServerFeed& feed : feeds)
        urlOf[FeedIdOf(feed.id)] = feed.url;
    std::map<int, int> countOf;
    m_seen = CSyncSeen();
    m_seen.account = m_account;
    m_seen.highestId = seen.highestId;
    for (const CTtRssHeadline& headline : headlines) {
        ++countOf[headline.feedId];
        m_seen.highestId = std::max(m_seen.highestId, headline.id);
        auto url = urlOf.find(headline.feedId);
        if (url != urlOf.end())
            m_feedOf[static_cast<ServerItemId>(headline.id)] = url->second;
    }
    m_seen.fullReadTime = readWhole.size() >= feeds.size() ? now : seen.fullReadTime;
    for (const CServerFeed& feed : feeds) {
        const int id = FeedIdOf(feed.id);
        CSeenFeed& f = m_seen.feeds[feed.url];
        f.serverId = id;
        f.unread = feed.unread;
        auto was = seen.feeds.find(feed.url);
        f.headlines = readWhole.count(id) || was == seen.feeds.end() ? countOf[id] : was->second.headlines + countOf[id];
        auto here = wants.feedsHere.find(feed.id);
        if (here != wants.feedsHere.end())
            f.cacheStamp = here->second;
        if (readWhole.count(id))
            got->whole.insert(feed.id);
    }
    m_seenRead = true;
    for (CTtRssHeadline& headline : headlines)
        got->headlines.push_back(HeadlineOf(std::move(headline)));
    return TRUE;
}

BOOL CTtRssServer::SetField(const std::vector<ServerItemId>& ids, int field, bool on, size_t* done)
{
    *done = 0;
    const std::vector<int> all = ToIds(ids);
    for (size_t first = 0; first < all.size(); first += CTtRssClient::kIdsPerRequest) {
        const size_t end = std::min(all.size(), first + CTtRssClient::kIdsPerRequest);
        if (!m_client.SetField(std::vector<int>(all.begin() + first, all.begin() + end), field, on))
            return FALSE;
        *done = end;
        // The server's unread counts lose the marks just sent.
        if (field == CTtRssClient::kFieldUnread && !on)
            for (size_t i = first; i < end; ++i) {
                auto feed = m_feedOf.find(ids[i]);
                if (feed != m_feedOf.end())
                    --m_seen.feeds[feed->second].unread;
            }
    }
    return TRUE;
}

BOOL CTtRssServer::SetRead(const std::vector<ServerItemId>& ids, size_t* done)
{
    return SetField(ids, CTtRssClient::kFieldUnread, false, done);
}

BOOL CTtRssServer::SetStarred(const std::vector<ServerItemId>& ids, bool starred, size_t* done)
{
    return SetField(ids, CTtRssClient::kFieldStarred, starred, done);
}

BOOL CTtRssServer::GetArticles(const std::vector<ServerItemId>& ids, std::vector<CServerArticle>* articles)
{
    articles->clear();
    std::vector<CTtRssArticle> got;
    if (!m_client.GetArticles(ToIds(ids), &got))
        return FALSE;
    for (CTtRssArticle& a : got) {
        CServerArticle article;
        article.id = static_cast<ServerItemId>(a.id);
        article.feedId = std::to_string(a.feedId);
        article.title = std::move(a.title);
        article.link = std::move(a.link);
        article.author = std::move(a.author);
        article.content = std::move(a.content);
        article.feedTitle = std::move(a.feedTitle);
        article.updated = a.updated;
        articles->push_back(std::move(article));
    }
    return TRUE;
}

void CTtRssServer::SaveMemory()
{
    if (!m_seenRead || m_seenPath.empty())
        return;
    // Without it the next sync reads everything, which is always right.
    if (!CSyncState::SaveSeen(m_seenPath.c_str(), m_seen))
        DeleteFileW(m_seenPath.c_str());
}
