// What the reader keeps for the sync with a feed server, beside the
// subscription list: the feed addresses the list and the server agreed on at
// the last sync (a new feed on either side is one not among them, a removed
// one is), and the read marks made here that the server has not been told of.
#pragma once
#include <windows.h>
#include <set>
#include <string>
#include <vector>

inline constexpr WCHAR kSyncedAddressesName[] = L"myChannels.synced";
inline constexpr WCHAR kSyncQueueName[] = L"myChannels.marks";

struct CQueuedMark
{
    std::wstring feedUrl;
    std::wstring key; // ReadStateKey of the headline
    bool operator==(const CQueuedMark& o) const { return feedUrl == o.feedUrl && key == o.key; }
};

class CSyncState
{
public:
    // A missing file is an empty set and *existed FALSE (no sync yet); a file
    // that is not ours gives FALSE.
    static BOOL LoadAgreed(const WCHAR* path, std::set<std::wstring>* urls, BOOL* existed);
    static BOOL SaveAgreed(const WCHAR* path, const std::set<std::wstring>& urls);

    // A missing file is an empty queue.
    static BOOL LoadQueue(const WCHAR* path, std::vector<CQueuedMark>* marks);
    static BOOL SaveQueue(const WCHAR* path, const std::vector<CQueuedMark>& marks);
    // Adds marks to the queue in the cache folder, each once.
    static BOOL QueueReadMarks(const WCHAR* feedUrl, const std::vector<const WCHAR*>& keys);
};
