// New headlines in the site tree: a headline is new until its page was shown;
// a new one is drawn bold, a site shows the count of its new ones after its
// title and the root the total; Next Unread walks to the next new one. The
// state of each site lives in its read-state file (model/ReadState).
#include <cwchar>
#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "res/resource.h"
#include "ui/AsideRead.h"
#include "ui/DialogHelpers.h"
#include "ui/HeadlineReader.h"
#include "ui/MainWindow.h"
#include "ui/UiTask.h"

namespace {

std::vector<const WCHAR*> KeysOf(const std::vector<CChannelItem*>& items)
{
    std::vector<const WCHAR*> keys;
    keys.reserve(items.size());
    for (const CChannelItem* pItem : items) {
        if (pItem)
            keys.push_back(ReadStateKey(*pItem));
    }
    return keys;
}

// Headlines read here wait in the queue for the next sync, when there is an account.
void QueueForSync(const CChannel* pChannel, const std::vector<const WCHAR*>& keys)
{
    if (CSyncAccount::IsStored())
        CSyncState::QueueReadMarks(pChannel->GetXmlUrl(), keys);
}

int CountNew(const CReadState& state, const std::vector<CChannelItem*>& items)
{
    int count = 0;
    for (const CChannelItem* pItem : items)
        count += pItem && state.IsNew(*pItem);
    return count;
}

std::wstring ReadStatePath(const CChannel* pChannel)
{
    std::wstring path;
    CReadState::PathFor(pChannel->GetFileName(), &path);
    return path;
}

BOOL FeedStampOf(const CChannel* pChannel, CFeedStamp* stamp)
{
    std::wstring path = CachePath(pChannel->GetFileName() ? pChannel->GetFileName() : L"");
    return pChannel->GetFileName() && !path.empty() && CFeedStamp::Of(path.c_str(), stamp);
}

// The headlines of a site whose feed is not in the tree, read into a channel of
// their own so that the tree's records stay as they are.
bool ReadSiteAside(const CChannel* pChannel, CChannel* pAside, std::vector<CChannelItem*>* items)
{
    if (!pChannel->GetFileName() || !pAside->SetFileName(pChannel->GetFileName()))
        return false;
    CWaitCursor wait;
    if (!ReadHeadlines(pAside))   // a large feed on a thread, the window painting meanwhile
        return false;
    pAside->GetItems(*items);
    return true;
}

} // namespace

// What the counting thread and the window share. A site is known by its record,
// which the window may free at a reload: the generation says which tree a
// count was taken for, and the thread never touches the record.
struct CCountBook
{
    struct CCounted
    {
        const CChannel* site = nullptr;
        bool downloaded = false;   // else nothing is new
        bool kept = false;         // the count kept in the read-state file holds
        int newCount = 0;
        bool feedRead = false;     // keys hold the feed's headlines
        std::vector<std::wstring> keys;
        CFeedStamp stamp;
    };

    std::mutex lock;
    uitask::CToken window;              // what the counts are handed to, as a UI task
    std::function<void()> onCounted;    // runs on the UI thread while window lives
    unsigned generation = 0;
    std::unordered_set<const CChannel*> taken;   // counted in this generation, or under way
    std::vector<CCounted> done;                  // waiting for the window
    bool posted = false;

    // On the counting thread: only file names, never the window's records.
    static CCounted Count(const CChannel* site, const std::wstring& fileName)
    {
        CCounted counted;
        counted.site = site;
        const std::wstring cachePath = CachePath(fileName.c_str());
        if (cachePath.empty() || !CFeedStamp::Of(cachePath.c_str(), &counted.stamp))
            return counted;
        counted.downloaded = true;
        std::wstring statePath;
        CReadState::PathFor(fileName.c_str(), &statePath);
        CReadState state;
        state.Load(statePath.c_str());
        if (state.GetNewCount(counted.stamp, &counted.newCount)) {
            counted.kept = true;
            return counted;
        }
        CChannel aside;
        if (!ReadFeedAside(fileName.c_str(), &aside))
            return counted;
        std::vector<CChannelItem*> items;
        aside.GetItems(items);
        counted.keys.reserve(items.size());
        for (const CChannelItem* pItem : items) {
            const WCHAR* key = pItem ? ReadStateKey(*pItem) : nullptr;
            if (key)
                counted.keys.emplace_back(key);
        }
        counted.feedRead = true;
        return counted;
    }

    void Run(const CChannel* site, const std::wstring& fileName, unsigned forGeneration)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (forGeneration != generation || !taken.insert(site).second)
                return;   // a tree gone, or counted already (in view first, then for the total)
        }
        CCounted counted = Count(site, fileName);
        std::lock_guard<std::mutex> hold(lock);
        if (forGeneration != generation)
            return;
        done.push_back(std::move(counted));
        // One task on its way at a time: the window takes every count at once.
        if (!posted && onCounted)
            posted = uitask::Post(window, onCounted);
    }
};

CMainWindow::CSiteReadInfo& CMainWindow::ReadInfo(const CChannel* pChannel)
{
    return m_readInfo[pChannel];
}

CChannel* CMainWindow::SiteOf(HTREEITEM hItem, HTREEITEM* phSite)
{
    HTREEITEM hSite = IsSiteItem(hItem) ? hItem : (hItem ? TreeView_GetParent(m_hwndTree, hItem) : nullptr);
    if (!IsSiteItem(hSite))
        return nullptr;
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_PARAM;
    item.hItem = hSite;
    if (!TreeView_GetItem(m_hwndTree, &item))
        return nullptr;
    if (phSite)
        *phSite = hSite;
    return reinterpret_cast<CChannel*>(item.lParam);
}

int CMainWindow::GetNewCount(CChannel* pChannel)
{
    auto found = m_readInfo.find(pChannel);
    return found != m_readInfo.end() && found->second.counted ? found->second.newCount : -1;
}

void CMainWindow::AppendNewCount(CChannel* pChannel, std::wstring* text)
{
    CSiteReadInfo& info = ReadInfo(pChannel);
    if (!info.counted) {
        // The tree asks for every site's text when it fills, not only for those
        // it shows: count later, for the sites in view.
        if (!m_countPosted && m_hWnd) {
            m_countPosted = true;
            PostMessageW(m_hWnd, UM_COUNTNEW, 0, 0);
        }
        return;
    }
    if (info.newCount > 0)
        *text += L" (" + std::to_wstring(info.newCount) + L")";
}

LRESULT CMainWindow::OnCountNew()
{
    m_countPosted = false;
    UINT room = TreeView_GetVisibleCount(m_hwndTree) + 1;   // a part-shown last line too
    for (HTREEITEM hItem = TreeView_GetFirstVisible(m_hwndTree); hItem && room > 0;
         hItem = TreeView_GetNextVisible(m_hwndTree, hItem), --room) {
        auto folder = m_folderItems.find(hItem);
        if (folder != m_folderItems.end()) {
            // A folder's count is its sites', shown or not.
            for (CChannel* pSite : folder->second.sites)
                QueueCount(pSite, ReadInfo(pSite), true);
            continue;
        }
        if (!IsSiteItem(hItem))
            continue;
        if (CChannel* pChannel = SiteOf(hItem, nullptr))
            QueueCount(pChannel, ReadInfo(pChannel), true);
    }
    // Then every other site once, for the root's total.
    if (!m_allQueued) {
        m_allQueued = true;
        for (CChannel* pChannel : SitesInTreeOrder())
            QueueCount(pChannel, ReadInfo(pChannel), false);
    }
    return 0;
}

void CMainWindow::QueueCount(CChannel* pChannel, CSiteReadInfo& info, bool first)
{
    if (info.counted || (info.queued && !first) || !pChannel)
        return;
    if (!pChannel->GetFileName()) {
        info.counted = true;   // never downloaded: nothing is new
        info.newCount = 0;
        return;
    }
    if (!m_countBook)
        m_countBook = std::make_shared<CCountBook>();
    unsigned generation;
    {
        std::lock_guard<std::mutex> hold(m_countBook->lock);
        // First, or a window made anew for the same records' owner: a task on
        // its way to the old one was dropped with it.
        if (m_countBook->window.expired()) {
            m_countBook->posted = false;
            m_countBook->window = TaskToken();
            m_countBook->onCounted = [this] { OnCounted(); };
        }
        generation = m_countBook->generation;
    }
    std::shared_ptr<CCountBook> book = m_countBook;
    std::wstring fileName = pChannel->GetFileName();
    const CChannel* site = pChannel;
    // In view: ahead of those queued for the total; a site queued twice is counted once.
    if (m_countThread.Post([book, site, fileName, generation] { book->Run(site, fileName, generation); }, first))
        info.queued = true;
}

LRESULT CMainWindow::OnCounted()
{
    if (!m_countBook)
        return 0;
    std::vector<CCountBook::CCounted> done;
    {
        std::lock_guard<std::mutex> hold(m_countBook->lock);
        done.swap(m_countBook->done);
        m_countBook->posted = false;
    }
    for (CCountBook::CCounted& counted : done) {
        auto found = m_readInfo.find(counted.site);
        if (found == m_readInfo.end() || found->second.counted)
            continue;   // counted here meanwhile (its site expanded, marked read)
        CSiteReadInfo& info = found->second;
        info.counted = true;
        info.newCount = counted.downloaded && counted.kept ? counted.newCount : 0;
        if (counted.feedRead) {
            // The marks are taken from the file now, not from when the thread
            // read it: a sync or a mark may have written it since.
            std::vector<const WCHAR*> keys;
            keys.reserve(counted.keys.size());
            for (const std::wstring& key : counted.keys)
                keys.push_back(key.c_str());
            CReadState::Change(ReadStatePath(counted.site).c_str(), [&](CReadState& state) {
                state.Reconcile(keys, counted.stamp);
                state.GetNewCount(counted.stamp, &info.newCount);
                return true;
            });
        }
        auto handle = m_siteHandles.find(counted.site);
        if (handle != m_siteHandles.end())
            RefreshItem(handle->second);
    }
    if (!done.empty())
        RefreshRoot();
    return 0;
}

void CMainWindow::ForgetCounts()
{
    m_readInfo.clear();
    m_allQueued = false;
    m_countThread.DropPending();
    if (m_countBook) {
        std::lock_guard<std::mutex> hold(m_countBook->lock);
        ++m_countBook->generation;
        m_countBook->taken.clear();
        m_countBook->done.clear();
    }
}

void CMainWindow::CountNewHeadlines(CChannel* pChannel, CSiteReadInfo& info)
{
    info.counted = true;
    info.newCount = 0;
    CFeedStamp stamp;
    if (!FeedStampOf(pChannel, &stamp))
        return;   // nothing downloaded, nothing new
    std::wstring path = ReadStatePath(pChannel);
    CReadState state;
    state.Load(path.c_str());
    int count = 0;
    if (state.GetNewCount(stamp, &count)) {
        info.newCount = count;
        return;
    }
    // Downloaded since it was counted (or never counted): count from the feed
    // once, and keep the count for the next start.
    CChannel aside;
    std::vector<CChannelItem*> items;
    if (!ReadSiteAside(pChannel, &aside, &items))
        return;
    state.Reconcile(KeysOf(items), stamp);
    state.GetNewCount(stamp, &info.newCount);
    state.Save(path.c_str());
}

CReadState* CMainWindow::PrepareReadState(CChannel* pChannel, const std::vector<CChannelItem*>& items)
{
    CSiteReadInfo& info = ReadInfo(pChannel);
    std::wstring path = ReadStatePath(pChannel);
    if (!info.state) {
        info.state.reset(new (std::nothrow) CReadState);
        if (!info.state)
            return nullptr;
        info.state->Load(path.c_str());
    }
    CFeedStamp stamp;
    FeedStampOf(pChannel, &stamp);
    // Headlines that have left the feed are forgotten, so the file stays small.
    if (info.state->Reconcile(KeysOf(items), stamp))
        info.state->Save(path.c_str());
    info.counted = true;
    info.state->GetNewCount(stamp, &info.newCount);
    return info.state.get();
}

// After one headline's mark changed: the site's count, its file and the
// totals that show it.
void CMainWindow::StoreSiteMarks(CChannel* pChannel, CSiteReadInfo& info, HTREEITEM hSite)
{
    std::vector<CChannelItem*> items;
    pChannel->GetItems(items);
    info.newCount = CountNew(*info.state, items);
    info.state->SetNewCount(info.newCount);
    info.state->Save(ReadStatePath(pChannel).c_str());
    RefreshItem(hSite);
    RefreshRoot();
}

void CMainWindow::MarkHeadlineRead(HTREEITEM hItem, CChannelItem* pItem)
{
    if (!hItem || !pItem)
        return;
    HTREEITEM hSite = nullptr;
    CChannel* pChannel = SiteOf(hItem, &hSite);
    if (!pChannel || hSite == hItem)
        return;
    if (m_newItems.erase(pItem))
        InvalidateHeadline(pItem);
    auto found = m_readInfo.find(pChannel);
    if (found == m_readInfo.end() || !found->second.state)
        return;
    CSiteReadInfo& info = found->second;
    if (!info.state->MarkRead(ReadStateKey(*pItem)))
        return;   // read before
    QueueForSync(pChannel, {ReadStateKey(*pItem)});
    StoreSiteMarks(pChannel, info, hSite);
}

void CMainWindow::MarkSiteRead(HTREEITEM hItem)
{
    if (IsFolderItem(hItem)) {
        for (HTREEITEM hChild = TreeView_GetChild(m_hwndTree, hItem); hChild;
             hChild = TreeView_GetNextSibling(m_hwndTree, hChild))
            MarkSiteRead(hChild);
        RefreshItem(hItem);
        return;
    }
    HTREEITEM hSite = nullptr;
    CChannel* pChannel = SiteOf(hItem, &hSite);
    if (!pChannel)
        return;
    CSiteReadInfo& info = ReadInfo(pChannel);
    CChannel aside;
    std::vector<CChannelItem*> items;
    if (pChannel->m_itemsLoaded)
        pChannel->GetItems(items);
    else if (!ReadSiteAside(pChannel, &aside, &items))
        return;   // no feed to read: nothing is new
    CReadState scratch;
    CReadState* pState = info.state ? info.state.get() : &scratch;
    CFeedStamp stamp;
    FeedStampOf(pChannel, &stamp);
    pState->MarkAllRead(KeysOf(items), stamp);
    QueueForSync(pChannel, KeysOf(items));
    pState->Save(ReadStatePath(pChannel).c_str());
    info.counted = true;
    info.newCount = 0;

    // No tree item changes: the tree draws them plain from now on.
    bool drawn = false;
    if (pChannel->m_itemsLoaded) {
        for (const CChannelItem* pItem : items)
            drawn |= m_newItems.erase(pItem) != 0;
    }
    if (drawn)
        InvalidateRect(m_hwndTree, nullptr, FALSE);
    RefreshItem(hSite);
    RefreshRoot();
}

void CMainWindow::MarkSelectionRead()
{
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    if (hSelected && hSelected == m_hRootItem) {
        CWaitCursor wait;
        for (CChannel* pChannel : SitesInTreeOrder()) {
            auto found = m_siteHandles.find(pChannel);
            if (found != m_siteHandles.end() && GetNewCount(pChannel) != 0)
                MarkSiteRead(found->second);
        }
        return;
    }
    MarkSiteRead(hSelected);
}

void CMainWindow::MarkHeadlineUnread(HTREEITEM hItem)
{
    HTREEITEM hSite = nullptr;
    CChannel* pChannel = SiteOf(hItem, &hSite);
    if (!pChannel || hSite == hItem)
        return;
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_PARAM;
    item.hItem = hItem;
    if (!TreeView_GetItem(m_hwndTree, &item) || !item.lParam)
        return;
    auto* pItem = reinterpret_cast<CChannelItem*>(item.lParam);
    auto found = m_readInfo.find(pChannel);
    if (found == m_readInfo.end() || !found->second.state || !found->second.state->MarkUnread(ReadStateKey(*pItem)))
        return;   // new already, or without a key to remember it by
    CSiteReadInfo& info = found->second;
    m_newItems.insert(pItem);
    InvalidateHeadline(pItem);
    StoreSiteMarks(pChannel, info, hSite);
}


int CMainWindow::GetTotalNew() const
{
    int total = 0;
    for (CChannel* pChannel : SitesInTreeOrder()) {
        auto found = m_readInfo.find(pChannel);
        if (found == m_readInfo.end() || !found->second.counted)
            return -1;
        total += found->second.newCount;
    }
    return total;
}

void CMainWindow::RefreshRoot()
{
    if (m_hRootItem)
        RefreshItem(m_hRootItem);
}

void CMainWindow::InvalidateHeadline(const CChannelItem* pItem)
{
    auto found = m_headlineItems.find(pItem);
    RECT line;
    if (found != m_headlineItems.end() && TreeView_GetItemRect(m_hwndTree, found->second, &line, FALSE))
        InvalidateRect(m_hwndTree, &line, FALSE);
}

bool CMainWindow::OpenNextNew()
{
    std::vector<CChannel*> sites = SitesInTreeOrder();
    if (sites.empty())
        return false;
    // Where the walk starts: after the selected headline, within the selected
    // site, or at the first site.
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    HTREEITEM hSite = nullptr;
    CChannel* pCurrent = SiteOf(hSelected, &hSite);
    size_t first = 0;
    const CChannelItem* pAfter = nullptr;
    if (pCurrent) {
        first = std::find(sites.begin(), sites.end(), pCurrent) - sites.begin();
        if (first == sites.size())
            first = 0;
        else if (hSelected != hSite) {
            TVITEMW item = {};
            item.mask = TVIF_HANDLE | TVIF_PARAM;
            item.hItem = hSelected;
            if (TreeView_GetItem(m_hwndTree, &item))
                pAfter = reinterpret_cast<const CChannelItem*>(item.lParam);
        }
    }
    // Every site once, the one of the selection at both ends: its headlines
    // after the selection first, those before it last.
    for (size_t step = 0; step <= sites.size(); ++step) {
        CChannel* pChannel = sites[(first + step) % sites.size()];
        const bool wrapped = step == sites.size();
        auto handle = m_siteHandles.find(pChannel);
        if (handle == m_siteHandles.end())
            continue;
        if (!pChannel->m_itemsLoaded) {
            CSiteReadInfo& info = ReadInfo(pChannel);
            if (!info.counted)
                CountNewHeadlines(pChannel, info);
            if (info.newCount <= 0 || !ExpandChannel(handle->second, pChannel))
                continue;
        }
        std::vector<CChannelItem*> items = HeadlinesInTreeOrder(pChannel);
        bool past = pAfter == nullptr || pChannel != pCurrent || wrapped;
        for (CChannelItem* pItem : items) {
            if (pChannel == pCurrent && pAfter) {
                if (pItem == pAfter) {
                    if (wrapped)
                        break;
                    past = true;
                    continue;
                }
                if (!past)
                    continue;
            }
            if (!pItem || !IsShownNew(pItem))
                continue;
            auto found = m_headlineItems.find(pItem);
            if (found == m_headlineItems.end())
                continue;
            // Selecting scrolls the headline into view; an expansion of a
            // site that is open already would cost the tree a pass too.
            if (!(TreeView_GetItemState(m_hwndTree, handle->second, TVIS_EXPANDED) & TVIS_EXPANDED))
                TreeView_Expand(m_hwndTree, handle->second, TVE_EXPAND);
            TreeView_SelectItem(m_hwndTree, found->second);
            return true;
        }
    }
    return false;
}


void CMainWindow::RefreshItem(HTREEITEM hItem)
{
    // A folder's count is the sum of its sites': it changes with theirs.
    if (!m_folderItems.empty() && IsSiteItem(hItem)) {
        for (HTREEITEM hParent = TreeView_GetParent(m_hwndTree, hItem); IsFolderItem(hParent);
             hParent = TreeView_GetParent(m_hwndTree, hParent))
            RefreshItem(hParent);
    }
    // Setting the text callback again makes the tree measure the item anew;
    // it repaints only what it thinks has changed, so invalidate the line too.
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = LPSTR_TEXTCALLBACKW;
    TreeView_SetItem(m_hwndTree, &item);
    RECT line;
    if (TreeView_GetItemRect(m_hwndTree, hItem, &line, FALSE))
        InvalidateRect(m_hwndTree, &line, TRUE);
}

void CMainWindow::EnableReadCommands(HMENU hMenu)
{
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    HTREEITEM hSite = nullptr;
    CChannel* pChannel = SiteOf(hSelected, &hSite);
    const bool onRoot = hSelected && hSelected == m_hRootItem;
    EnableMenuItem(hMenu, IDM_MARKSITEREAD,
                   MF_BYCOMMAND | (onRoot || !SitesOfSelection().empty() ? MF_ENABLED : MF_GRAYED));
    // A headline that is not new can be made new again.
    bool unread = false;
    if (pChannel && hSelected != hSite) {
        TVITEMW item = {};
        item.mask = TVIF_HANDLE | TVIF_PARAM;
        item.hItem = hSelected;
        unread = TreeView_GetItem(m_hwndTree, &item) && item.lParam &&
                 !IsShownNew(reinterpret_cast<CChannelItem*>(item.lParam));
    }
    EnableMenuItem(hMenu, IDM_MARKUNREAD, MF_BYCOMMAND | (unread ? MF_ENABLED : MF_GRAYED));
}
