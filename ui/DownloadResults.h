// What a Download All run leaves in the subscription file, whether its
// dialog showed it or it ran under the tree: each site's validators, download
// time and failure, titles for untitled sites, and moved feeds merged.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CChannel;
class CChannelList;
struct CListVersion;

// Each site's feed address as ComparableAddress, "" for none: taken before a
// run, so that its saving can tell which sites moved.
std::vector<std::wstring> ComparableAddresses(const std::vector<CChannel*>& channels);

// Gives the run's list (read at `version`) to the subscription file's owner:
// written as it is, or its results taken onto the file when another writer
// changed it meanwhile. A list that holds no site says nothing worth writing
// and must not replace the user's subscriptions. False when the file could not
// be written.
bool SaveDownloadResults(CChannelList* pList, const CListVersion& version,
                         const std::vector<std::wstring>& addressesAtLoad);
