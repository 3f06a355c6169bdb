#include "sync/TtRssClient.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <nlohmann/json.hpp>
#include "base/ScopedHandles.h"
#include "base/ScopedLock.h"
#include "base/ThreadEntry.h"
#include "sync/ServerJson.h"

using nlohmann::json;

namespace {

const size_t kDefaultReplyCap = 32u * 1024 * 1024;
std::atomic<size_t> g_replyCap{kDefaultReplyCap};

// Pages of headlines read at once after the first. The server builds a cache
// for every headline on the first read of its page, about half a second per
// page of 200, while it answers several requests at once. Against PHP's own
// server with 4 workers, the sync that reads 10,000 new headlines took 9.3 s
// with 4 in flight and 6.8 s with 8 (medians of 5, interleaved): a request
// waiting at the server hides the time of the one before on the wire. At most
// 7 pages are asked for past the end.
const int kPagesInFlight = 8;

// All feeds, for getFeeds and getHeadlines.
const int kAllFeedsCategory = -3;

// A number the server sends as a number or a string; 0 for anything else
// and for one out of range (never cut short: an id of 2^32 + 3 is not 3).
int IntOf(const json& value)
{
    if (value.is_number_integer()) {
        const long long n = value.get<long long>();
        return n >= INT_MIN && n <= INT_MAX ? static_cast<int>(n) : 0;
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        const bool negative = !text.empty() && text[0] == '-';
        ServerItemId n = 0;
        if (!DecimalIdOf(text.substr(negative ? 1 : 0), &n) || n > static_cast<ServerItemId>(INT_MAX))
            return 0;
        return negative ? -static_cast<int>(n) : static_cast<int>(n);
    }
    return 0;
}

std::wstring TextOf(const json& value)
{
    return value.is_string() ? WideOfUtf8(value.get<std::string>()) : std::wstring();
}

} // namespace

struct CTtRssClient::CReply
{
    json content;
};

void CTtRssClient::SetReplyCap(size_t bytes)
{
    g_replyCap = bytes ? bytes : kDefaultReplyCap;
}

CTtRssClient::CTtRssClient(const std::wstring& server) : m_apiUrl(server)
{
    if (m_apiUrl.empty() || m_apiUrl.back() != L'/')
        m_apiUrl += L'/';
    const std::wstring api = L"api/";
    if (m_apiUrl.size() < api.size() || m_apiUrl.compare(m_apiUrl.size() - api.size(), api.size(), api) != 0)
        m_apiUrl += api;
}

BOOL CTtRssClient::Exchange(const std::string& requestJson, CReply* reply, CCallState* state,
                            unsigned* sent) const
{
    *state = CCallState();
    WCHAR host[261];
    const WCHAR* object = nullptr;
    if (!CHttpFetcher::SplitUrl(m_apiUrl.c_str(), host, &object, nullptr)) {
        state->failure = ServerFailure::Address;
        return FALSE;
    }
    std::string body;
    CFetchRequest request;
    request.url = m_apiUrl.c_str();
    request.method = "POST";
    request.postBody = requestJson;
    request.contentType = "application/json";
    request.memoryBody = &body;
    request.maxBodyBytes = g_replyCap;
    CFetchResult result;
    ++*sent;
    if (!CHttpFetcher::Fetch(request, &result)) {
        state->failure = ServerFailure::Transfer;
        state->transfer = result.error;
        state->status = result.status;
        return FALSE;
    }
    // Its size is bounded by the reply cap above, its depth by the parser.
    json doc;
    const bool parsed = ParseServerJson(body, &doc);
    body.clear();
    if (!parsed || !doc.is_object() || !doc.contains("status") || !doc.contains("content")) {
        state->failure = ServerFailure::NotJson;
        return FALSE;
    }
    if (IntOf(doc["status"]) != 0) {
        const json& content = doc["content"];
        std::string error = content.is_object() && content.contains("error") && content["error"].is_string()
                                ? content["error"].get<std::string>()
                                : std::string("UNKNOWN");
        if (error == "LOGIN_ERROR")
            state->failure = ServerFailure::Login;
        else if (error == "API_DISABLED")
            state->failure = ServerFailure::ApiDisabled;
        else
            state->failure = ServerFailure::Refused;
        state->serverError = WideOfUtf8(error);
        return FALSE;
    }
    reply->content = std::move(doc["content"]);
    return TRUE;
}

BOOL CTtRssClient::Login(const std::wstring& user, const std::wstring& password)
{
    m_session.clear();
    json request = {{"op", "login"}, {"user", Utf8Of(user)}, {"password", Utf8Of(password)}};
    CReply reply;
    if (!Call(request.dump(), &reply))
        return FALSE;
    if (!reply.content.is_object() || !reply.content.contains("session_id") ||
        !reply.content["session_id"].is_string()) {
        m_last.failure = ServerFailure::NotJson;
        return FALSE;
    }
    m_session = reply.content["session_id"].get<std::string>();
    return TRUE;
}

void CTtRssClient::Logout()
{
    if (m_session.empty())
        return;
    CReply reply;
    Call(json{{"op", "logout"}, {"sid", m_session}}.dump(), &reply);
    m_session.clear();
}

BOOL CTtRssClient::GetCategories(std::map<int, std::wstring>* categories)
{
    categories->clear();
    CReply reply;
    if (!Call(json{{"op", "getCategories"}, {"sid", m_session}, {"include_empty", true}}.dump(), &reply))
        return FALSE;
    if (!reply.content.is_array()) {
        m_last.failure = ServerFailure::NotJson;
        return FALSE;
    }
    for (const json& c : reply.content)
        if (c.is_object() && c.contains("id") && c.contains("title"))
            (*categories)[IntOf(c["id"])] = TextOf(c["title"]);
    return TRUE;
}

BOOL CTtRssClient::GetFeeds(std::vector<CTtRssFeed>* feeds)
{
    feeds->clear();
    CReply reply;
    if (!Call(json{{"op", "getFeeds"}, {"sid", m_session}, {"cat_id", kAllFeedsCategory}}.dump(), &reply))
        return FALSE;
    if (!reply.content.is_array()) {
        m_last.failure = ServerFailure::NotJson;
        return FALSE;
    }
    for (const json& f : reply.content) {
        if (!f.is_object() || !f.contains("feed_url") || !f.contains("id"))
            continue;
        CTtRssFeed feed;
        feed.id = IntOf(f["id"]);
        feed.url = TextOf(f["feed_url"]);
        if (f.contains("title"))
            feed.title = TextOf(f["title"]);
        if (f.contains("cat_id"))
            feed.categoryId = IntOf(f["cat_id"]);
        if (f.contains("unread"))
            feed.unread = IntOf(f["unread"]);
        if (feed.id > 0 && !feed.url.empty())
            feeds->push_back(std::move(feed));
    }
    return TRUE;
}

BOOL CTtRssClient::Subscribe(const std::wstring& url, int categoryId)
{
    m_subscribedId = 0;
    m_subscribedCode = -1;
    CReply reply;
    json request = {{"op", "subscribeToFeed"}, {"sid", m_session}, {"feed_url", Utf8Of(url)}};
    if (categoryId > 0)
        request["category_id"] = categoryId;
    // The server answers with a code of its own: 0 already subscribed, 1 added
    // (both with the feed's id), others a feed it could not subscribe; the
    // sync finds out by listing.
    if (!Call(request.dump(), &reply))
        return FALSE;
    const json* status = reply.content.is_object() && reply.content.contains("status") ? &reply.content["status"] : nullptr;
    if (status && status->is_object() && status->contains("feed_id"))
        m_subscribedId = IntOf((*status)["feed_id"]);
    if (status && status->is_object() && status->contains("code"))
        m_subscribedCode = IntOf((*status)["code"]);
    return TRUE;
}

BOOL CTtRssClient::Unsubscribe(int feedId)
{
    CReply reply;
    if (Call(json{{"op", "unsubscribeFeed"}, {"sid", m_session}, {"feed_id", feedId}}.dump(), &reply))
        return TRUE;
    // Gone already (a sync that was cut after this call): as good as done.
    return m_last.failure == ServerFailure::Refused && m_last.serverError == L"FEED_NOT_FOUND";
}

BOOL CTtRssClient::UpdateFeed(int feedId)
{
    CReply reply;
    return Call(json{{"op", "updateFeed"}, {"sid", m_session}, {"feed_id", feedId}}.dump(), &reply);
}

BOOL CTtRssClient::GetAllHeadlines(std::vector<CTtRssHeadline>* headlines)
{
    headlines->clear();
    return GetHeadlines(kAllArticlesFeed, false, 0, headlines);
}

BOOL CTtRssClient::ReadPage(int feedId, bool unreadOnly, int sinceId, int page,
                            std::vector<CTtRssHeadline>* headlines, bool* full, CCallState* state,
                            unsigned* sent) const
{
    json request = {{"op", "getHeadlines"},
                    {"sid", m_session},
                    {"feed_id", feedId},
                    {"view_mode", unreadOnly ? "unread" : "all_articles"},
                    {"limit", kHeadlinesPerPage},
                    {"skip", page * kHeadlinesPerPage},
                    {"order_by", "date_reverse"},
                    {"show_content", false},
                    {"show_excerpt", false}};
    if (sinceId > 0)
        request["since_id"] = sinceId;
    CReply reply;
    if (!Exchange(request.dump(), &reply, state, sent))
        return FALSE;
    if (!reply.content.is_array()) {
        state->failure = ServerFailure::NotJson;
        return FALSE;
    }
    for (const json& h : reply.content) {
        if (!h.is_object() || !h.contains("id"))
            continue;
        CTtRssHeadline headline;
        headline.id = IntOf(h["id"]);
        if (h.contains("feed_id"))
            headline.feedId = IntOf(h["feed_id"]);
        headline.unread = h.contains("unread") && h["unread"].is_boolean() ? h["unread"].get<bool>() : true;
        headline.starred = h.contains("marked") && h["marked"].is_boolean() && h["marked"].get<bool>();
        if (h.contains("link"))
            headline.link = TextOf(h["link"]);
        if (h.contains("title"))
            headline.title = TextOf(h["title"]);
        // The guid comes as {"ver":2,"uid":N,"hash":"SHA1:..."}.
        if (h.contains("guid") && h["guid"].is_string()) {
            json guid;
            if (ParseServerJson(h["guid"].get<std::string>(), &guid) && guid.is_object() && guid.contains("hash") &&
                guid["hash"].is_string())
                headline.guidHash = guid["hash"].get<std::string>();
        }
        if (headline.id > 0) // one whose id is out of range is no headline of ours
            headlines->push_back(std::move(headline));
    }
    *full = reply.content.size() >= static_cast<size_t>(kHeadlinesPerPage);
    return TRUE;
}

// The pages after the first, shared by the threads that read them: each takes
// the next page until one comes back short or fails, which ends the read there.
struct CTtRssClient::CPageRun
{
    struct CPage
    {
        BOOL read = FALSE;
        std::vector<CTtRssHeadline> headlines;
        CCallState state;
    };

    const CTtRssClient* client = nullptr;
    int feedId = 0;
    bool unreadOnly = false;
    int sinceId = 0;
    CCriticalSection lock;
    int next = 1;      // the page the next free thread reads
    int end = INT_MAX; // past the last page wanted, once one came back short or failed
    std::map<int, CPage> pages;
    unsigned sent = 0;

    void Work()
    {
        for (;;) {
            int page = 0;
            {
                CScopedLock held(lock);
                if (next >= end)
                    return;
                page = next++;
            }
            CPage done;
            bool full = false;
            unsigned requests = 0;
            try {
                done.read = client->ReadPage(feedId, unreadOnly, sinceId, page, &done.headlines, &full,
                                             &done.state, &requests);
            } catch (...) {
                // Out of memory in a huge page: the page is there, failed, so the read fails.
                ReportEscaped(L"a page of headlines", nullptr);
                done = CPage();
            }
            CScopedLock held(lock);
            sent += requests;
            if (!done.read || !full)
                end = std::min(end, page + 1);
            pages[page] = std::move(done);
        }
    }
};

DWORD WINAPI CTtRssClient::PageThread(LPVOID run)
{
    auto* pages = static_cast<CPageRun*>(run);
    return RunGuarded(L"a page reader", [pages] { pages->Work(); });
}

BOOL CTtRssClient::GetHeadlines(int feedId, bool unreadOnly, int sinceId, std::vector<CTtRssHeadline>* headlines)
{
    // The first page alone: most feeds have no second, and it tells.
    bool full = false;
    if (!ReadPage(feedId, unreadOnly, sinceId, 0, headlines, &full, &m_last, &m_requests))
        return FALSE;
    if (!full)
        return TRUE;
    CPageRun run;
    run.client = this;
    run.feedId = feedId;
    run.unreadOnly = unreadOnly;
    run.sinceId = sinceId;
    // The calling thread reads too; without another thread it reads alone.
    std::vector<CScopedHandle> threads;
    for (int i = 1; i < kPagesInFlight; ++i) {
        CScopedHandle thread(CreateThread(nullptr, 0, PageThread, &run, 0, nullptr));
        if (thread.Valid())
            threads.push_back(std::move(thread));
    }
    run.Work();
    for (const CScopedHandle& thread : threads)
        WaitForSingleObject(thread, INFINITE);
    m_requests += run.sent;
    // Every page before the end was taken, so each is here; the first that
    // failed fails the read, as one after another would have.
    for (auto& [page, done] : run.pages) {
        if (page >= run.end)
            break;
        if (!done.read) {
            m_last = done.state;
            return FALSE;
        }
        for (CTtRssHeadline& headline : done.headlines)
            headlines->push_back(std::move(headline));
    }
    return TRUE;
}

BOOL CTtRssClient::SetField(const std::vector<int>& ids, int field, bool on)
{
    for (size_t first = 0; first < ids.size(); first += kIdsPerRequest) {
        std::string list;
        for (size_t i = first; i < ids.size() && i < first + kIdsPerRequest; ++i) {
            if (!list.empty())
                list += ',';
            list += std::to_string(ids[i]);
        }
        json request = {{"op", "updateArticle"}, {"sid", m_session}, {"article_ids", list},
                        {"mode", on ? 1 : 0},    {"field", field}};
        CReply reply;
        if (!Call(request.dump(), &reply))
            return FALSE;
    }
    return TRUE;
}

BOOL CTtRssClient::GetArticles(const std::vector<int>& ids, std::vector<CTtRssArticle>* articles)
{
    for (size_t first = 0; first < ids.size(); first += kArticlesPerRequest) {
        std::string list;
        for (size_t i = first; i < ids.size() && i < first + kArticlesPerRequest; ++i)
            list += (list.empty() ? "" : ",") + std::to_string(ids[i]);
        CReply reply;
        if (!Call(json{{"op", "getArticle"}, {"sid", m_session}, {"article_id", list}}.dump(), &reply))
            return FALSE;
        if (!reply.content.is_array()) {
            m_last.failure = ServerFailure::NotJson;
            return FALSE;
        }
        for (const json& a : reply.content) {
            if (!a.is_object() || !a.contains("id"))
                continue;
            CTtRssArticle article;
            article.id = IntOf(a["id"]);
            auto text = [&a](const char* name) { return a.contains(name) ? TextOf(a[name]) : std::wstring(); };
            article.feedId = a.contains("feed_id") ? IntOf(a["feed_id"]) : 0;
            article.title = text("title");
            article.link = text("link");
            article.author = text("author");
            article.content = text("content");
            article.feedTitle = text("feed_title");
            if (a.contains("updated") && a["updated"].is_number_integer())
                article.updated = a["updated"].get<LONGLONG>();
            articles->push_back(std::move(article));
        }
    }
    return TRUE;
}
