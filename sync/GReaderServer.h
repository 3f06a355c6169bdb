// A feed server that speaks the Google Reader API (FreshRSS and others).
//
// The API tells the state of every item cheaply, as lists of ids (FreshRSS:
// 8-12 ms for 12,000), but a headline's feed, link and title only with its
// whole text. So each sync reads the ids of the reading list, of the unread
// and of the starred items, and the texts only of items it has not seen yet;
// what it saw is kept in the account's folder ("greader.items"), and every
// headline there is returned.
//
// Once a sync has been remembered, only what may matter is returned: the
// headlines whose state there changed, new ones, and every headline of the
// feeds wanted whole or whose cache here changed.
//
//   CGReaderServer server(L"https://host/freshrss/api/greader.php");
//   server.SetMemoryFolder(accountFolder);
//   if (server.Login(user, password) && server.GetHeadlines(feeds, wants, &got)) ... server.SaveMemory();
#pragma once
#include "sync/GReaderClient.h"
#include <string>
#include <unordered_map>
#include <vector>

class CGReaderServer : public ISyncServer
{
public:
    // server: the address the user gave (see CGReaderClient).
    explicit CGReaderServer(const std::wstring& server);

    BOOL Login(const std::wstring& user, const std::wstring& password) override;
    void Logout() override;
    BOOL GetFeeds(std::vector<CServerFeed>* feeds) override;
    // The API names no feed for a new subscription: *feedId comes back empty.
    BOOL Subscribe(const std::wstring& url, const std::wstring& title, const std::wstring& folder,
                   std::string* feedId) override;
    BOOL Unsubscribe(const CServerFeed& feed) override;
    BOOL GetStarred(std::vector<CServerHeadline>* headlines) override;
    BOOL GetHeadlines(const std::vector<CServerFeed>& feeds, const CHeadlineWants& wants,
                      CServerHeadlines* got) override;
    BOOL SetRead(const std::vector<ServerItemId>& ids, size_t* done) override;
    BOOL SetStarred(const std::vector<ServerItemId>& ids, bool starred, size_t* done) override;
    BOOL GetArticles(const std::vector<ServerItemId>& ids, std::vector<CServerArticle>* articles) override;

    void SetMemoryFolder(const std::wstring& folder) override;
    void SaveMemory() override;

    const CServerError& LastError() const override { return m_client.LastError(); }
    unsigned Requests() const override { return m_client.Requests(); }

    static const WCHAR kMemoryFile[];

private:
    struct CKnownItem
    {
        std::string feedId;
        std::wstring link;
        std::wstring title;
        bool stated = false; // its state below is the one the last sync left
        bool unread = true;
        bool starred = false;
    };

    // Reads the texts of the ids not known yet.
    BOOL LearnItems(const std::vector<ServerItemId>& ids);
    BOOL FeedListed(const std::string& id, const std::wstring& url, std::string* feedId);
    void LoadMemory();
    std::wstring MemoryPath() const;
    // The first line of the memory: whose it is, so that another server's or
    // user's is never taken for this one's.
    std::string MemoryOwner() const;
    CServerHeadline HeadlineOf(ServerItemId id, const CKnownItem& item) const;

    CGReaderClient m_client;
    std::wstring m_server;
    std::wstring m_user;
    std::wstring m_memoryFolder;
    bool m_memoryLoaded = false;
    bool m_memoryChanged = false;
    std::unordered_map<ServerItemId, CKnownItem> m_known;
    // The stamp of each feed's cache here at the last sync (CHeadlineWants).
    std::unordered_map<std::string, std::wstring> m_stamps;
};
