// The one owner of the subscription file ("myChannels.opml") for the whole
// program. No writer puts a list of its own over the file: a change is
// applied to the list as the file holds it at that moment, under one lock,
// and a list edited at length (the Site Manager's, a run's, the sync's) is
// saved as it is only when the file is still the version it was read from;
// otherwise what that writer changed goes onto the file as it is now, and
// what the others changed meanwhile stays.
#pragma once
#include <windows.h>
#include <functional>
#include <mutex>
#include <string>

class CChannelList;

// Which version of the file a list was read from: its bytes (none when there
// was no file).
struct CListVersion
{
    bool exists = false;
    std::string bytes;
};

class CSubscriptionStore
{
public:
    // The program's, at the cache folder's subscription file.
    static CSubscriptionStore& Program();
    explicit CSubscriptionStore(std::wstring path);
    CSubscriptionStore(const CSubscriptionStore&) = delete;
    CSubscriptionStore& operator=(const CSubscriptionStore&) = delete;

    std::wstring Path() const;

    // The list as the file holds it now; *pVersion (may be null) says which
    // version. No file reads as an empty list (pVersion->exists false).
    // FALSE when the file does not read.
    BOOL Read(CChannelList* pList, CListVersion* pVersion = nullptr);

    enum class Outcome
    {
        Saved,
        Merged,       // the file had changed: this writer's changes went onto it
        Unchanged,    // the change changed nothing
        Unreadable,   // the file is there but does not read: left as it is
        NotSaved,     // the disk refused
    };
    // `change` applied to the list as the file holds it now, then saved; no
    // other writer comes between. `change` returns false to leave the file.
    Outcome Change(const std::function<bool(CChannelList&)>& change);
    // A list read at `version` and edited since (sites added, removed,
    // changed, moved between folders). When the file is still that version
    // it is written as it is; else the edits are taken onto the file's list
    // as it is now, field by field (Merged), and *pEdited is left as it was:
    // a writer that goes on with the list reads it again.
    Outcome SaveEdited(const CListVersion& version, CChannelList* pEdited);
    // The user's own choice to replace the whole list (an import that replaces).
    Outcome Replace(CChannelList* pList);

    // What SaveEdited does when the file has changed: what `edited` changed
    // since `original`, taken onto `now`. Sites are known by their cache file
    // name, and a site added on both sides by its feed address.
    static void TakeEdits(const CChannelList& original, const CChannelList& edited, CChannelList* pNow);

private:
    BOOL ReadLocked(CChannelList* pList, CListVersion* pVersion);
    Outcome SaveLocked(CChannelList* pList);

    std::wstring m_path;   // empty: the cache folder's subscription file
    std::mutex m_lock;
};
