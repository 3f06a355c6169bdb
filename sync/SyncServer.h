// What the sync needs of a feed server, whatever protocol it speaks: its
// feeds, subscribing and unsubscribing, the state of its headlines, and marks
// and stars sent in batches. Each protocol (Tiny Tiny RSS's JSON API, the
// Google Reader API) is one implementation; the sync engine speaks only this.
// Secrets (session ids, tokens) stay inside the implementation: never logged
// nor shown.
#pragma once
#include "net/HttpFetcher.h"
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct CSyncAccount;

// Why a call to the server failed.
enum class ServerFailure : unsigned char
{
    None = 0,
    Transfer,    // no answer: CServerError::transfer says why
    Login,       // wrong user or password
    ApiDisabled, // the user may not use the API
    NotJson,     // a body that is not what the call answers with
    Refused,     // another error the server named (CServerError::serverError)
    Address,     // the server's address is not an http or https address
};

struct CServerError
{
    ServerFailure failure = ServerFailure::None;
    FetchError transfer = FetchError::None; // for ServerFailure::Transfer
    DWORD status = 0;                       // the HTTP status, when one came
    std::wstring serverError;               // for ServerFailure::Refused: the server's word
};

// A headline's id there. Tiny Tiny RSS numbers them; the Google Reader API
// gives the same 64-bit number in decimal or as "tag:google.com,2005:reader/
// item/" and 16 hex digits.
typedef unsigned long long ServerItemId;

struct CServerFeed
{
    std::string id;      // the server's own key of the feed (a number, or "feed/...")
    std::wstring url;    // the feed's address as the server keeps it
    std::wstring title;
    std::wstring folder; // the category or label it is in; empty: none
    int unread = -1;     // headlines unread there; -1: not told
};

struct CServerHeadline
{
    ServerItemId id = 0;
    std::string feedId;   // CServerFeed::id
    bool unread = true;
    bool starred = false;
    std::string guidHash; // "SHA1:<hex>" of the guid (else link), where the server tells it
    std::wstring link;
    std::wstring title;
};

// A headline whole, its text too.
struct CServerArticle
{
    ServerItemId id = 0;
    std::string feedId;
    std::wstring title;
    std::wstring link;
    std::wstring author;
    std::wstring content; // HTML
    std::wstring feedTitle;
    LONGLONG updated = 0; // seconds since 1970, UTC
};

// What the sync needs to know of the headlines there.
struct CHeadlineWants
{
    // The feeds both sides have, by server id, with a stamp of the cached feed
    // here (its size and time): when it changed, headlines read there may be
    // here now that were not before.
    std::map<std::string, std::wstring> feedsHere;
    // Feeds whose every headline there is needed: marks or stars made here
    // wait for their ids there.
    std::set<std::string> whole;
};

struct CServerHeadlines
{
    std::vector<CServerHeadline> headlines; // each id once
    std::set<std::string> whole;            // feeds of which every headline there is in `headlines`
};

class ISyncServer
{
public:
    virtual ~ISyncServer() = default;

    virtual BOOL Login(const std::wstring& user, const std::wstring& password) = 0;
    virtual void Logout() = 0;
    virtual BOOL GetFeeds(std::vector<CServerFeed>* feeds) = 0;
    // Subscribes the feed at `url` in `folder` (empty: none), titled `title`
    // where the protocol takes one. *feedId: the feed the server named for
    // it, or empty when it named none (the sync lists the feeds again after).
    virtual BOOL Subscribe(const std::wstring& url, const std::wstring& title, const std::wstring& folder,
                           std::string* feedId) = 0;
    // A feed already gone counts as unsubscribed.
    virtual BOOL Unsubscribe(const CServerFeed& feed) = 0;
    // The starred headlines there, of every feed.
    virtual BOOL GetStarred(std::vector<CServerHeadline>* headlines) = 0;
    // At least the headlines of every feed in wants.whole and every headline
    // of wants.feedsHere that changed state since the last sync (all of them
    // the first time); what was seen is kept in the folder given to
    // SetMemoryFolder, so that a sync with nothing to do reads little.
    virtual BOOL GetHeadlines(const std::vector<CServerFeed>& feeds, const CHeadlineWants& wants,
                              CServerHeadlines* got) = 0;
    // Marks read there, or stars given or taken, in batches; a batch that
    // failed fails the call, and *done counts the ids of those that passed.
    virtual BOOL SetRead(const std::vector<ServerItemId>& ids, size_t* done) = 0;
    virtual BOOL SetStarred(const std::vector<ServerItemId>& ids, bool starred, size_t* done) = 0;
    // The headlines with these ids, with their texts.
    virtual BOOL GetArticles(const std::vector<ServerItemId>& ids, std::vector<CServerArticle>* articles) = 0;

    // The account's own folder, where the server keeps what it saw; set
    // before GetHeadlines.
    virtual void SetMemoryFolder(const std::wstring& folder) = 0;
    // Writes what this sync saw (after the marks were sent); a failure only
    // costs the next sync a full read.
    virtual void SaveMemory() = 0;

    virtual const CServerError& LastError() const = 0;
    // Requests sent so far, for the figures.
    virtual unsigned Requests() const = 0;
};

// The server of the account's kind.
std::unique_ptr<ISyncServer> MakeSyncServer(const CSyncAccount& account);
