// The JSON API of a Tiny Tiny RSS server (POSTed to "<server>/api/"), the few
// calls the sync needs. The session id stays inside the client: it is never
// logged nor shown.
#pragma once
#include "sync/SyncServer.h"
#include <map>
#include <string>
#include <vector>
#include "base/Utf8Text.h"

struct CTtRssFeed
{
    int id = 0;
    int categoryId = 0;
    std::wstring url;
    std::wstring title;
    int unread = 0; // headlines unread there
};

struct CTtRssHeadline
{
    int id = 0;
    int feedId = 0;
    bool unread = true;
    bool starred = false;
    std::string guidHash; // "SHA1:<hex>" of the feed's guid (else link) as the server hashed it
    std::wstring link;
    std::wstring title;
};

// A headline whole, its text too.
struct CTtRssArticle
{
    int id = 0;
    int feedId = 0;
    std::wstring title;
    std::wstring link;
    std::wstring author;
    std::wstring content;   // HTML
    std::wstring feedTitle;
    LONGLONG updated = 0;   // seconds since 1970, UTC
};

class CTtRssClient
{
public:
    // server: the address the user gave, with or without "api/" at its end.
    explicit CTtRssClient(const std::wstring& server);

    BOOL Login(const std::wstring& user, const std::wstring& password);
    void Logout();
    BOOL GetCategories(std::map<int, std::wstring>* categories);
    BOOL GetFeeds(std::vector<CTtRssFeed>* feeds);
    BOOL Subscribe(const std::wstring& url, int categoryId);
    // The feed the last Subscribe's reply named (0: none): the server may
    // keep the address it was given under another one.
    int SubscribedFeedId() const { return m_subscribedId; }
    // The code of its reply: 0 already subscribed, 1 added, others a feed the
    // server could not subscribe (2 a bad address, 3 a page without a feed,
    // 4 several feeds, 5 could not download, 6 not a feed it can read).
    int SubscribedCode() const { return m_subscribedCode; }
    // The last call counts as refused by the server, for the reason given.
    void Refuse(const std::wstring& why)
    {
        m_last = CCallState();
        m_last.failure = ServerFailure::Refused;
        m_last.serverError = why;
    }
    BOOL Unsubscribe(int feedId);
    BOOL UpdateFeed(int feedId);
    // Every headline of every feed, a page of 200 at a time.
    BOOL GetAllHeadlines(std::vector<CTtRssHeadline>* headlines);
    // Adds the headlines of one feed (kAllArticlesFeed: of all) whose ids are
    // above sinceId, all of them or the unread ones only, in the server's
    // order. After a full first page the rest are read several at once.
    BOOL GetHeadlines(int feedId, bool unreadOnly, int sinceId, std::vector<CTtRssHeadline>* headlines);
    // Marks the headlines read (or starred), one request per batch of ids.
    BOOL SetField(const std::vector<int>& ids, int field, bool on);
    // Adds the headlines with these ids, with their texts (a few at a time:
    // texts can be long).
    BOOL GetArticles(const std::vector<int>& ids, std::vector<CTtRssArticle>* articles);

    ServerFailure Failure() const { return m_last.failure; }
    // Why no answer came, for ServerFailure::Transfer.
    FetchError PostFailure() const { return m_last.transfer; }
    DWORD HttpStatus() const { return m_last.status; }
    const std::wstring& ServerError() const { return m_last.serverError; }
    // Requests sent so far, for the figures.
    unsigned Requests() const { return m_requests; }

    // The most one reply may hold; 0 restores the default (32 MB). For tests.
    static void SetReplyCap(size_t bytes);
    static const int kFieldStarred = 0;
    static const int kFieldUnread = 2;
    static const size_t kIdsPerRequest = 250;
    static const int kHeadlinesPerPage = 200; // the server's largest page
    static const int kAllArticlesFeed = -4;
    static const int kStarredFeed = -1;
    static const size_t kArticlesPerRequest = 50;

private:
    struct CReply;
    // How one call ended; each thread of a read has its own.
    struct CCallState
    {
        ServerFailure failure = ServerFailure::None;
        FetchError transfer = FetchError::None;
        DWORD status = 0;
        std::wstring serverError;
    };
    struct CPageRun;
    BOOL Call(const std::string& requestJson, CReply* reply)
    {
        return Exchange(requestJson, reply, &m_last, &m_requests);
    }
    // Safe on several threads at once: it writes only *state and *sent.
    BOOL Exchange(const std::string& requestJson, CReply* reply, CCallState* state, unsigned* sent) const;
    BOOL ReadPage(int feedId, bool unreadOnly, int sinceId, int page, std::vector<CTtRssHeadline>* headlines,
                  bool* full, CCallState* state, unsigned* sent) const;
    static DWORD WINAPI PageThread(LPVOID run);

    std::wstring m_apiUrl;
    std::string m_session;
    CCallState m_last;
    unsigned m_requests = 0;
    int m_subscribedId = 0;
    int m_subscribedCode = -1;
};
