// What the reader keeps for the sync with a feed server, beside the
// subscription list: the feed addresses the list and the server agreed on at
// the last sync (a new feed on either side is one not among them, a removed
// one is), the read marks and the stars made here that the server has not
// been told of, and the keys of the headlines starred on both sides at the
// last sync (a star on one side only is new when it is not among them).
// The queues are appended to, a line per mark, so that queueing costs the
// same however long they have grown.
#pragma once
#include <windows.h>
#include <map>
#include <set>
#include <string>
#include <vector>

inline constexpr WCHAR kSyncedAddressesName[] = L"myChannels.synced";
inline constexpr WCHAR kSyncQueueName[] = L"myChannels.marks";
inline constexpr WCHAR kSyncSeenName[] = L"myChannels.seen";
inline constexpr WCHAR kSyncStarsName[] = L"myChannels.stars";
inline constexpr WCHAR kSyncStarredName[] = L"myChannels.starred";
inline constexpr WCHAR kSyncAddressesName[] = L"myChannels.addresses";

struct CQueuedMark
{
    std::wstring feedUrl;
    std::wstring key; // ReadStateKey of the headline
    bool operator==(const CQueuedMark& o) const { return feedUrl == o.feedUrl && key == o.key; }
};

// A star given or taken here; the last one queued for a key is what counts.
struct CQueuedStar
{
    std::wstring feedUrl; // may be empty: a favorite kept by an older version
    std::wstring key;     // ReadStateKey of the headline
    bool starred = true;
    bool operator==(const CQueuedStar& o) const
    {
        return feedUrl == o.feedUrl && key == o.key && starred == o.starred;
    }
};

// One feed as the last sync left it.
struct CSeenFeed
{
    int serverId = 0;
    int unread = 0;       // headlines unread there
    int headlines = 0;    // headlines there
    std::wstring cacheStamp; // size and time of the cached feed here
    bool operator==(const CSeenFeed& o) const
    {
        return serverId == o.serverId && unread == o.unread && headlines == o.headlines && cacheStamp == o.cacheStamp;
    }
};

struct CSyncSeen
{
    std::wstring account;       // server and user it was seen with
    int highestId = 0;          // the highest headline id read there
    LONGLONG fullReadTime = 0;  // when every headline there was last read (FILETIME units)
    std::map<std::wstring, CSeenFeed> feeds; // by address
};

// The sync's memory of one account (what was agreed, what was seen, the
// server's addresses) lives in a folder of its own, so that another server
// or user starts from nothing agreed; the queues of marks and stars made
// here stay beside the list: they are the reader's, whatever the account.
inline constexpr WCHAR kSyncAccountsFolderName[] = L"myChannels.accounts";

class CSyncState
{
public:
    // The folder of the account with this identity (CSyncAccount::Identity)
    // in the cache folder, made when missing; empty when it cannot be.
    // *made tells that it was not there before.
    static std::wstring AccountFolder(const std::wstring& identity, BOOL* made);

    // A missing file is an empty set and *existed FALSE (no sync yet); a file
    // that is not ours gives FALSE.
    static BOOL LoadAgreed(const WCHAR* path, std::set<std::wstring>* urls, BOOL* existed);
    static BOOL SaveAgreed(const WCHAR* path, const std::set<std::wstring>& urls);

    // The keys starred on both sides at the last sync, in the same way.
    static BOOL LoadAgreedStars(const WCHAR* path, std::set<std::wstring>* keys, BOOL* existed);
    static BOOL SaveAgreedStars(const WCHAR* path, const std::set<std::wstring>& keys);

    // A missing file is an empty queue; a mark queued twice is read once, and
    // a last line a crash cut short is left out.
    static BOOL LoadQueue(const WCHAR* path, std::vector<CQueuedMark>* marks);
    static BOOL SaveQueue(const WCHAR* path, const std::vector<CQueuedMark>& marks);
    // A missing file, or one that is not ours, is an empty CSyncSeen: the
    // next sync reads everything, as the first one does.
    static void LoadSeen(const WCHAR* path, CSyncSeen* seen);
    static BOOL SaveSeen(const WCHAR* path, const CSyncSeen& seen);
    // The sites the server keeps under another address than theirs (it drops
    // what it does not store of an address, takes a page's feed for the page):
    // the server's address by the site's. A missing file is an empty map; a
    // file that is not ours gives FALSE.
    static BOOL LoadServerAddresses(const WCHAR* path, std::map<std::wstring, std::wstring>* byLocal);
    static BOOL SaveServerAddresses(const WCHAR* path, const std::map<std::wstring, std::wstring>& byLocal);
    // Appends marks to the queue in the cache folder. FALSE, and the file
    // left alone, when it is not a queue.
    static BOOL QueueReadMarks(const WCHAR* feedUrl, const std::vector<const WCHAR*>& keys);

    // As the read marks; of the stars queued for one key only the last is read.
    static BOOL LoadStars(const WCHAR* path, std::vector<CQueuedStar>* stars);
    static BOOL SaveStars(const WCHAR* path, const std::vector<CQueuedStar>& stars);
    static BOOL QueueStar(const WCHAR* feedUrl, const WCHAR* key, bool starred);
};
