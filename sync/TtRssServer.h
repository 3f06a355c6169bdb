// The sync's server on a Tiny Tiny RSS: its JSON API (CTtRssClient), with
// the record of what the last sync saw there ("myChannels.seen" in the
// account's folder), so that a later sync reads only the feeds that changed.
#pragma once
#include "sync/TtRssClient.h"
#include "model/SyncState.h"

class CTtRssServer : public ISyncServer
{
public:
    explicit CTtRssServer(const std::wstring& server) : m_client(server), m_server(server) {}

    BOOL Login(const std::wstring& user, const std::wstring& password) override;
    void Logout() override { m_client.Logout(); }
    BOOL GetFeeds(std::vector<CServerFeed>* feeds) override;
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
    const CServerError& LastError() const override;
    unsigned Requests() const override { return m_client.Requests(); }

private:
    BOOL ReadCategories();
    BOOL SetField(const std::vector<ServerItemId>& ids, int field, bool on, size_t* done);

    CTtRssClient m_client;
    std::wstring m_server;
    std::wstring m_account; // the server and user, as the record of what was seen names them
    std::map<int, std::wstring> m_categories;
    bool m_categoriesRead = false;
    std::wstring m_seenPath;
    bool m_seenRead = false; // GetHeadlines ran: m_seen is this sync's
    CSyncSeen m_seen;
    std::map<ServerItemId, std::wstring> m_feedOf; // the feed address of each headline read, for the unread counts
    mutable CServerError m_error;
};
