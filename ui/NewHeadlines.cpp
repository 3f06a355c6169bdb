// New headlines in the site tree: a headline is new until its page was shown;
// a new one is bold, and a site shows the count of its new ones after its
// title. The state of each site lives in its read-state file (model/ReadState).
#include <cwchar>
#include <new>
#include <vector>
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/MainWindow.h"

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
bool ReadFeedAside(const CChannel* pChannel, CChannel* pAside, std::vector<CChannelItem*>* items)
{
    if (!pChannel->GetFileName() || !pAside->SetFileName(pChannel->GetFileName()))
        return false;
    CWaitCursor wait;
    if (!pAside->LoadItems())
        return false;
    pAside->GetItems(*items);
    return true;
}

} // namespace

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
            for (CChannel* pSite : folder->second.sites) {
                CSiteReadInfo& info = ReadInfo(pSite);
                if (!info.counted)
                    CountNewHeadlines(pSite, info);
            }
            RefreshItem(hItem);
            continue;
        }
        if (!IsSiteItem(hItem))
            continue;
        CChannel* pChannel = SiteOf(hItem, nullptr);
        if (!pChannel)
            continue;
        CSiteReadInfo& info = ReadInfo(pChannel);
        if (info.counted)
            continue;
        CountNewHeadlines(pChannel, info);
        RefreshItem(hItem);
    }
    return 0;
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
    if (!ReadFeedAside(pChannel, &aside, &items))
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

void CMainWindow::MarkHeadlineRead(HTREEITEM hItem, CChannelItem* pItem)
{
    if (!hItem || !pItem)
        return;
    HTREEITEM hSite = nullptr;
    CChannel* pChannel = SiteOf(hItem, &hSite);
    if (!pChannel || hSite == hItem)
        return;
    SetItemBold(hItem, FALSE);
    auto found = m_readInfo.find(pChannel);
    if (found == m_readInfo.end() || !found->second.state)
        return;
    CSiteReadInfo& info = found->second;
    if (!info.state->MarkRead(ReadStateKey(*pItem)))
        return;   // read before
    std::vector<CChannelItem*> items;
    pChannel->GetItems(items);
    info.newCount = CountNew(*info.state, items);
    info.state->SetNewCount(info.newCount);
    info.state->Save(ReadStatePath(pChannel).c_str());
    RefreshItem(hSite);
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
    else if (!ReadFeedAside(pChannel, &aside, &items))
        return;   // no feed to read: nothing is new
    CReadState scratch;
    CReadState* pState = info.state ? info.state.get() : &scratch;
    CFeedStamp stamp;
    FeedStampOf(pChannel, &stamp);
    pState->MarkAllRead(KeysOf(items), stamp);
    pState->Save(ReadStatePath(pChannel).c_str());
    info.counted = true;
    info.newCount = 0;

    if (pChannel->m_itemsLoaded) {
        for (HTREEITEM hChild = TreeView_GetChild(m_hwndTree, hSite); hChild;
             hChild = TreeView_GetNextSibling(m_hwndTree, hChild))
            SetItemBold(hChild, FALSE);
    }
    RefreshItem(hSite);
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

void CMainWindow::SetItemBold(HTREEITEM hItem, BOOL bBold)
{
    // A change of state costs Wine's tree a pass over all the site's
    // headlines; asking costs nothing.
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_STATE;
    item.hItem = hItem;
    item.stateMask = TVIS_BOLD;
    if (!TreeView_GetItem(m_hwndTree, &item) || ((item.state & TVIS_BOLD) != 0) == (bBold != FALSE))
        return;
    item.mask = TVIF_HANDLE | TVIF_STATE;
    item.state = bBold ? TVIS_BOLD : 0;
    item.stateMask = TVIS_BOLD;
    TreeView_SetItem(m_hwndTree, &item);
}

void CMainWindow::EnableReadCommands(HMENU hMenu)
{
    EnableMenuItem(hMenu, IDM_MARKSITEREAD, MF_BYCOMMAND | (!SitesOfSelection().empty() ? MF_ENABLED : MF_GRAYED));
}
