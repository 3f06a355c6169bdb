// Which headlines of a site the user has opened, kept in a small file beside
// the site's cache file ("<cache stem>.read"), so that the tree can show the
// site's new headlines and their count without reading every cached feed.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class CChannelItem;

// What a headline is known by across downloads: its guid when the feed gives
// one, else its link, else its title; null when it has none of them.
const WCHAR* ReadStateKey(const CChannelItem& item);

// Size and last write time of a cache file: the count kept with the read state
// holds only for the file it was counted from.
struct CFeedStamp
{
    ULONGLONG size = 0;
    ULONGLONG writeTime = 0;

    // FALSE when the file does not exist.
    static BOOL Of(const WCHAR* path, CFeedStamp* stamp);
    bool operator==(const CFeedStamp& other) const { return size == other.size && writeTime == other.writeTime; }
    bool operator!=(const CFeedStamp& other) const { return !(*this == other); }
};

class CReadState
{
public:
    virtual ~CReadState() = default;

    // The read-state file of a cache file name: its stem and ".read", in the
    // cache folder; FALSE when no path can be made.
    static BOOL PathFor(const WCHAR* cacheFileName, std::wstring* path);

    // Reads a file written by Save. A missing, empty, truncated or foreign file
    // gives FALSE and an empty state whose count is unknown.
    BOOL Load(const WCHAR* path);
    // Writes the whole state through a scratch file and a rename.
    BOOL Save(const WCHAR* path) const;
    // The file's state as it is now, changed and saved with no other Change
    // between (the sync's thread and the window both mark headlines read):
    // `change` returns false to leave the file. FALSE when it could not be saved.
    static BOOL Change(const WCHAR* path, const std::function<bool(CReadState&)>& change);

    bool IsRead(const WCHAR* key) const;
    // A headline without a key cannot be remembered, so it is never new.
    bool IsNew(const CChannelItem& item) const;
    // TRUE when the key was not read before.
    BOOL MarkRead(const WCHAR* key);
    // TRUE when the key was read before.
    BOOL MarkUnread(const WCHAR* key);

    // The feed as it is now: keys of headlines no longer in it are dropped,
    // the new ones counted, and the count stamped with the cache file's stamp.
    // TRUE when anything the file keeps has changed.
    BOOL Reconcile(const std::vector<const WCHAR*>& feedKeys, const CFeedStamp& stamp);
    // Every headline of the feed read.
    void MarkAllRead(const std::vector<const WCHAR*>& feedKeys, const CFeedStamp& stamp);

    // The count of new headlines as last counted, when it still holds for the
    // cache file with this stamp; FALSE when it has to be counted anew.
    BOOL GetNewCount(const CFeedStamp& stamp, int* count) const;
    // After one headline of the counted feed was read.
    void SetNewCount(int count) { m_newCount = count; }
    size_t ReadKeyCount() const { return m_read.size(); }

    // Two sites that became one: the read marks of the read-state file of
    // goneCacheName join those of keptCacheName's (its count is then counted
    // anew), and the gone one's file is deleted.
    static BOOL MergeFiles(const WCHAR* keptCacheName, const WCHAR* goneCacheName);

private:
    static ULONGLONG Hash(const WCHAR* key);

    std::unordered_set<ULONGLONG> m_read;   // fingerprints of the keys read
    CFeedStamp m_stamp;
    int m_newCount = -1;                    // -1: not counted
};
