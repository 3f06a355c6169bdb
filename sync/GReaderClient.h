// The Google Reader API as FreshRSS and others serve it: the few calls the
// sync needs, one request each (lists follow their continuations, long lists
// of ids go in batches). The password, the auth token and the write token stay
// inside the client: never logged nor shown.
#pragma once
#include "sync/SyncServer.h"
#include <string>
#include <vector>

// An item id in either form the API gives: decimal ("1729000000000000") or
// "tag:google.com,2005:reader/item/" and 16 hex digits. False for anything
// else, and for a number past 64 bits (never cut short).
bool GReaderItemIdOf(const std::string& text, ServerItemId* id);
// The long form of an id.
std::string GReaderLongItemId(ServerItemId id);

// Streams and states by their API names.
extern const char kGReaderReadingList[]; // every item of every feed
extern const char kGReaderStarred[];
extern const char kGReaderRead[];

class CGReaderClient
{
public:
    // server: the API's base ("https://host/freshrss/api/greader.php", with or
    // without a closing "/"). An address whose login is answered by something
    // other than the API (a web page, 404) is tried again with
    // "api/greader.php" after it, so FreshRSS's own address works too.
    explicit CGReaderClient(const std::wstring& server);

    BOOL Login(const std::wstring& user, const std::wstring& password);
    // Forgets the tokens: the API has no call that ends a session.
    void Logout();
    // The subscriptions; a feed's folder is its first label, its unread count
    // is not told (-1).
    BOOL ListSubscriptions(std::vector<CServerFeed>* feeds);
    // The names of the folders (labels that hold feeds).
    BOOL ListFolders(std::vector<std::wstring>* folders);
    // subscription/edit: action "subscribe", "unsubscribe" or "edit"; stream
    // "feed/<address>" or a feed's id; folder and title only when not empty.
    BOOL EditSubscription(const char* action, const std::string& stream, const std::wstring& folder,
                          const std::wstring& title);
    // The ids of a stream's items, newest first; exclude (may be null) names
    // a state they must not have, e.g. kGReaderRead for the unread ones.
    BOOL ItemIds(const char* stream, const char* exclude, std::vector<ServerItemId>* ids);
    // Adds the items with these ids, with their texts (a batch at a time; a
    // batch too large for one reply is asked for in halves). Ids the server
    // no longer has are left out.
    BOOL ItemContents(const std::vector<ServerItemId>& ids, std::vector<CServerArticle>* items);
    // Gives (add) or takes the state to the items, a batch at a time; *done
    // counts the ids of the batches that went through.
    BOOL EditTag(const std::vector<ServerItemId>& ids, const char* state, bool add, size_t* done);

    // The base the calls go to, once a login found it.
    const std::wstring& ApiUrl() const { return m_apiUrl; }
    const CServerError& LastError() const { return m_last; }
    // Puts back the failure of an earlier call, after a call that only
    // looked into it.
    void RestoreError(const CServerError& error) { m_last = error; }
    unsigned Requests() const { return m_requests; }

    // The most one reply may hold; 0 restores the default (32 MB). For tests.
    static void SetReplyCap(size_t bytes);
    static constexpr size_t kIdsPerPage = 10000; // the most stream/items/ids gives at once
    static constexpr size_t kItemsPerContents = 200;
    static constexpr size_t kIdsPerEdit = 500;

private:
    // One request to base + path ("/reader/api/0/..."), a GET when form is
    // null, else a POST of the form. A failure sets m_last.
    BOOL Call(const std::string& path, const std::string* form, std::string* body);
    // A POST that writes: it carries the write token, fetched once and again
    // when the server says it went stale.
    BOOL Write(const std::string& path, const std::string& form, std::string* body);
    BOOL FetchToken();
    BOOL TryLogin(const std::string& form);
    BOOL ReadContents(const std::vector<ServerItemId>& ids, size_t first, size_t count,
                      std::vector<CServerArticle>* items);
    BOOL Fail(ServerFailure failure);

    std::wstring m_given;  // the address as the user gave it, without its closing "/"
    std::wstring m_apiUrl; // where the calls go
    std::string m_auth;
    std::string m_token;
    bool m_badToken = false; // the last failed answer said the write token is stale
    CServerError m_last;
    unsigned m_requests = 0;
};
