// New headlines in the site tree: a headline is new until its page was shown;
// a new one is drawn bold, a site shows the count of its new ones after its
// title and the root the total. The state of each site lives in its
// read-state file (model/ReadState); this object keeps what the tree knows
// of it until the next reload, and counts the sites never expanded on a
// thread of its own.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "model/ReadState.h"
#include "ui/UiTask.h"
#include "ui/WorkerThread.h"

struct CCountBook;
class CChannel;
class CChannelItem;

// What the counts ask of the tree that shows them.
class INewHeadlinesHost
{
public:
    // Asks for the sites in view to be counted (UM_COUNTNEW); false without a window.
    virtual bool PostCountNew() = 0;
    virtual uitask::CToken CountTasks() const = 0;
    // The sites the tree shows now, a folder's at any depth; and all of them, in tree order.
    virtual std::vector<CChannel*> SitesInView() = 0;
    virtual const std::vector<CChannel*>& SitesInTreeOrder() const = 0;
    // Drawn again: a site's line and its folders', the root's total, a
    // headline's line, the whole tree.
    virtual void RedrawSite(const CChannel* pChannel) = 0;
    virtual void RedrawRoot() = 0;
    virtual void RedrawHeadline(const CChannelItem* pItem) = 0;
    virtual void RedrawTree() = 0;

protected:
    ~INewHeadlinesHost() = default;
};

class CNewHeadlines
{
public:
    explicit CNewHeadlines(INewHeadlinesHost& host);
    ~CNewHeadlines();

    int GetNewCount(const CChannel* pChannel) const;   // -1 while not counted
    // The new headlines of every counted site; -1 while a site is not counted.
    int GetTotalNew() const;
    // The count after a site's title, once counted; asks for a count when not.
    void AppendNewCount(const CChannel* pChannel, std::wstring* text);
    // A site's count, counted now from its files when it was not.
    int CountNow(CChannel* pChannel);

    // Whether a headline is drawn bold: new, not yet opened.
    bool IsShownNew(const CChannelItem* pItem) const { return m_newItems.count(pItem) != 0; }
    void ShowNew(const CChannelItem* pItem) { m_newItems.insert(pItem); }

    // UM_COUNTNEW: the sites in view to the counting thread first, then every
    // other one for the root's total.
    LRESULT OnCountNew();
    // The records counted are gone: what is under way is dropped.
    void Forget();
    // The window is going: a count still reading a large feed is left to end on its own.
    void Stop(DWORD waitMs) { m_countThread.Stop(waitMs); }

    // A site's headlines entering the tree: its state read and reconciled
    // with them, kept while they are there. Null when there is no memory.
    CReadState* PrepareReadState(CChannel* pChannel, const std::vector<CChannelItem*>& items);

    // A headline opened, a site marked read, a headline made new again.
    void MarkHeadlineRead(CChannel* pChannel, CChannelItem* pItem);
    void MarkSiteRead(CChannel* pChannel);
    void MarkHeadlineUnread(CChannel* pChannel, CChannelItem* pItem);

private:
    // What the tree knows of a site's new headlines until the next reload. The
    // count of a site that was never expanded comes from its read-state file,
    // read only once the site is in view (see OnCountNew).
    struct CSiteReadInfo
    {
        bool counted = false;
        bool queued = false;   // handed to the counting thread
        int newCount = 0;
        std::unique_ptr<CReadState> state;   // while the site's headlines are in the tree
    };
    INewHeadlinesHost& m_host;
    std::unordered_map<const CChannel*, CSiteReadInfo> m_readInfo;
    bool m_countPosted = false;
    CSiteReadInfo& ReadInfo(const CChannel* pChannel);
    void CountNewHeadlines(CChannel* pChannel, CSiteReadInfo& info);
    void StoreSiteMarks(CChannel* pChannel, CSiteReadInfo& info);
    // Counting reads read-state files and, for a feed downloaded since, the
    // feed: on the counting thread, the sites in view first, then every other
    // one for the root's total.
    void QueueCount(CChannel* pChannel, CSiteReadInfo& info, bool first);
    LRESULT OnCounted();
    std::shared_ptr<CCountBook> m_countBook;
    CWorkerThread m_countThread;
    bool m_allQueued = false;
    // The headlines shown bold: asked of the tree, each costs Wine a search of all its items.
    std::unordered_set<const CChannelItem*> m_newItems;
};
