/*
 * Keeps the tree of folders, sites and headlines in step with the channel list, and passes the
 * selected entry to the reading pane. FillTree builds folders and sites from the list's outline; a
 * site's headlines are read from its feed only when ExpandChannel first needs them. Items carry a
 * record pointer and no text, so the tree asks OnGetDispInfo for what it draws. The handle maps
 * tell what kind an item is, and that must be known before its pointer is cast. ResetTree or
 * Destroy has to empty the maps together with the tree, since both refer to the same records.
 */
#include "ui/SiteTree.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <unordered_set>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Folder.h"
#include "model/HeadlineOrder.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "platform/HtmlView.h"
#include "res/resource.h"
#include "ui/HeadlineReader.h"
#include "ui/DialogHelpers.h"
#include "model/Settings.h"
#include "ui/App.h"
#include "ui/ReadingPane.h"

namespace {

// A tree with lines ignores TVS_FULLROWSELECT, so a tap beside a title is
// taken by the program (TreeInput.cpp). The tooltip for cut titles is the
// program's too, so the tree's own is off.
const DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS |
                         TVS_NOTOOLTIPS;

// Indexes into the image strip that Create loads, whose pictures are 16 pixels wide, so these
// numbers must follow the strip's order.
enum { kGlobeImage = 0, kPageImage = 1, kFolderImage = 2 };

// The tree gives a buffer only when it asks for the text.
void CopyItemText(TVITEMW& item, const WCHAR* text)
{
    // A callback marker in pszText is not a buffer, and writing through it would crash. A room of
    // 0 or less would also break the length sum below.
    if (!(item.mask & TVIF_TEXT) || !item.pszText || item.pszText == LPSTR_TEXTCALLBACKW || item.cchTextMax <= 0)
        return;
    size_t length = wcslen(text);
    // Cuts a long text to leave room for the terminator: with cchTextMax 260, at most 259
    // characters are copied and the zero goes to index 259 at the latest.
    if (length > static_cast<size_t>(item.cchTextMax - 1))
        length = static_cast<size_t>(item.cchTextMax - 1);
    wmemcpy(item.pszText, text, length);
    item.pszText[length] = L'\0';
}

// The start of a site's or a headline's item: "unknown" for a missing record
// (0), nothing more for an item asked for nothing (1); else its image, and
// true for the rest.
bool StartRecordItem(TVITEMW& item, int image, int* pResult)
{
    // The record is checked before the mask, so the callers may cast lParam once this has returned
    // true. When it returns false they return *pResult as it is.
    if (!item.lParam) {
        CopyItemText(item, KeptAppString(IDS_UNKNOWN));
        *pResult = 0;
        return false;
    }
    *pResult = 1;
    if (item.mask == 0)
        return false;
    item.iImage = image;
    item.iSelectedImage = image;
    return true;
}

// After a site's title in the tree while its last download failed, so that
// the failure is still seen after the Download dialog has gone.
void AppendFailedMark(const CChannel* pChannel, std::wstring* text)
{
    // A null reason and an empty one both count as no failure, and the title then stays as it is.
    if (pChannel->GetFailReason() && pChannel->GetFailReason()[0])
        *text += KeptAppString(IDS_FAILEDMARK);
}

} // namespace

// The host and the pane are held by reference, so both must outlive this object.
CSiteTree::CSiteTree(ISiteTreeHost& host, CReadingPane& pane) : m_host(host), m_pane(pane)
{
}

CSiteTree::~CSiteTree() = default;

// Makes the control as a child of the host's window, which therefore receives its notifications
// and has to hand them to OnNotify. The tree stays empty until FillTree.
HWND CSiteTree::Create(int width, int height, BOOL bClearType)
{
    m_hwndTree = CreateWindowExW(0, WC_TREEVIEWW, nullptr, kTreeStyle, 0, 0, width, height, m_host.HostWindow(),
                                 reinterpret_cast<HMENU>(IDC_SITETREE), g_hInstance, nullptr);

    // Pixels of the colour 255, 0, 255 become the transparent part of the pictures. Without a
    // valid list the tree still works, only with no images.
    m_hImageList.Reset(ImageList_LoadImageW(g_hInstance, MAKEINTRESOURCEW(IDB_TREEIMAGES), 16, 1,
                                            RGB(255, 0, 255), IMAGE_BITMAP, 0));
    if (m_hImageList.Valid())
        SendMessageW(m_hwndTree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImageList.Get()));

    CreateFont(bClearType);
    return m_hwndTree;
}

int CSiteTree::CreateFont(BOOL bClearType)
{
    LOGFONTW font = {};
    // A negative height asks for characters 11 units high, not counting the internal leading; a
    // positive one would measure the whole cell.
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    wcscpy(font.lfFaceName, L"Tahoma");
    if (bClearType) {
        font.lfQuality = CLEARTYPE_QUALITY;
        font.lfPitchAndFamily = FF_SWISS;
    } else {
        font.lfQuality = ANTIALIASED_QUALITY;
        font.lfPitchAndFamily = 0;
    }
    m_hTreeFont.Reset(CreateFontIndirectW(&font));
    // The same description serves again with the weight alone changed, so the bold font keeps the
    // face, size and smoothing of the normal one.
    font.lfWeight = FW_BOLD;
    m_hTreeBoldFont.Reset(CreateFontIndirectW(&font));
    if (m_hTreeFont.Valid())
        SendMessageW(m_hwndTree, WM_SETFONT, reinterpret_cast<WPARAM>(m_hTreeFont.Get()), FALSE);
    return 1;
}

// Empties the tree for good: unlike ResetTree it makes no new root and also drops the list
// pointer. The tree's window itself is not destroyed here.
void CSiteTree::Destroy()
{
    m_hImageList.Reset();
    m_hTreeFont.Reset();
    m_hTreeBoldFont.Reset();
    SendMessageW(m_hwndTree, WM_SETREDRAW, FALSE, 0);
    m_pane.Send(DTM_CLEAR, 0);
    if (m_hRootItem) {
        SendMessageW(m_hwndTree, TVM_SELECTITEM, TVGN_CARET, 0);
        SendMessageW(m_hwndTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        m_hRootItem = nullptr;
    }
    m_siteItems.clear();
    m_siteHandles.clear();
    m_headlineItems.clear();
    m_siteItemsInOrder.clear();
    m_folderItems.clear();
    m_sitesInOrder.clear();
    m_news.Forget();
    m_place.ForgetLastRun();
    SendMessageW(m_hwndTree, WM_SETREDRAW, TRUE, 0);
    m_pList = nullptr;   // the window frees it next
}

void CSiteTree::LoadViewSettings()
{
    m_bNewestFirst = CSettings::GetNewestFirst();
}

// Saves the new order but moves no rows. HeadlinesInTreeOrder follows it at once, so the tree must
// be filled again afterwards, or OpenNextNew would walk loaded sites in another order than they
// are shown.
void CSiteTree::ToggleNewestFirst()
{
    m_bNewestFirst = m_bNewestFirst ? FALSE : TRUE;
    CSettings::SetNewestFirst(m_bNewestFirst);
}

// The result goes back to the tree as its answer: for an expanding notification 1 refuses and 0
// allows, the reverse of what OnItemExpanding returns.
LRESULT CSiteTree::OnNotify(NMHDR* pHeader)
{
    switch (pHeader->code) {
    case TVN_ITEMEXPANDINGW: {
        auto* pInfo = reinterpret_cast<NMTREEVIEWW*>(pHeader);
        // The low two bits hold the verb: 0x8001, a collapse with the reset flag, becomes 1, which
        // is TVE_COLLAPSE.
        const UINT action = pInfo->action & 0x0003;   // without its modifier bits
        // The root has no box to open it again: it stays open.
        if (action == TVE_COLLAPSE && pInfo->itemNew.hItem && pInfo->itemNew.hItem == m_hRootItem)
            return 1;
        if (action == TVE_COLLAPSE)
            OnItemCollapsing(pInfo);
        if (action != TVE_EXPAND)
            return 0;
        return OnItemExpanding(pInfo) ? 0 : 1;   // 1 refuses the expansion
    }
    case TVN_ITEMEXPANDEDW:
        if ((reinterpret_cast<NMTREEVIEWW*>(pHeader)->action & 0x0003) == TVE_COLLAPSE)
            OnItemCollapsed();
        return 0;
    case TVN_GETDISPINFOW:
        OnGetDispInfo(reinterpret_cast<NMTVDISPINFOW*>(pHeader));
        return 0;
    case TVN_SELCHANGEDW:
        OnSelChanged(reinterpret_cast<NMTREEVIEWW*>(pHeader));
        return 0;
    case NM_CUSTOMDRAW:
        return OnTreeCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW*>(pHeader));
    }
    return 0;
}

// Writes the selected item's page again by handing OnSelChanged a notification made up here. A
// selected headline is thereby marked read, as it would be by a tap.
void CSiteTree::ShowSelectedAgain()
{
    auto hSelected = reinterpret_cast<HTREEITEM>(SendMessageW(m_hwndTree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!hSelected)
        return;
    // The zeroed action equals TVC_UNKNOWN, so OnSelChanged leaves the host's run line showing.
    NMTREEVIEWW change = {};
    change.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
    change.itemNew.hItem = hSelected;
    SendMessageW(m_hwndTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&change.itemNew));
    OnSelChanged(&change);
}

// Gives the site itself or the site of a selected headline; null for the root, a folder, the
// Favorites entry and the headlines under it.
const CChannel* CSiteTree::SiteOfSelection()
{
    return m_hwndTree ? SiteOf(TreeView_GetSelection(m_hwndTree), nullptr) : nullptr;
}

// The index counts in the order GetItems gives, not in the tree's, which may be newest first.
// Returns false without moving the selection when the site has no item, its feed cannot be read or
// the index is out of range.
bool CSiteTree::SelectHeadline(const CChannel* pSite, size_t index)
{
    CChannel* pChannel = const_cast<CChannel*>(pSite);
    auto handle = m_siteHandles.find(pChannel);
    // The site has to be loaded before the lookup below, because its headlines enter
    // m_headlineItems only through ExpandChannel.
    if (handle == m_siteHandles.end() || !ExpandChannel(handle->second, pChannel))
        return false;
    std::vector<CChannelItem*> items;
    pChannel->GetItems(items);
    auto found = index < items.size() ? m_headlineItems.find(items[index]) : m_headlineItems.end();
    if (found == m_headlineItems.end())
        return false;
    TreeView_Expand(m_hwndTree, handle->second, TVE_EXPAND);
    TreeView_SelectItem(m_hwndTree, found->second);
    return true;
}

void CSiteTree::RedrawSites(const std::vector<std::wstring>& fileKeys)
{
    // Built once per call, so that many keys cost one lookup each rather than a pass over the
    // sites. Of two sites with the same key only the first one met is kept and redrawn.
    std::unordered_map<std::wstring, HTREEITEM> sites;
    for (const auto& handle : m_siteHandles)
        if (handle.first && handle.first->GetFileName())
            sites.emplace(FileNameKey(handle.first->GetFileName()), handle.second);
    for (const std::wstring& key : fileKeys) {
        auto site = sites.find(key);
        if (site != sites.end())
            RefreshItem(site->second);
    }
}

void CSiteTree::EnableTreeCommands(HMENU hMenu)
{
    EnableReadCommands(hMenu);
    const CChannelItem* pHeadline = HeadlineAt(TreeView_GetSelection(m_hwndTree));
    // A star needs a headline with a read-state key; one without a key keeps the command greyed.
    EnableMenuItem(hMenu, IDM_STAR, MF_BYCOMMAND | (pHeadline && ReadStateKey(*pHeadline) ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(hMenu, IDM_STAR, MF_BYCOMMAND | (m_favorites.IsStarred(pHeadline) ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(hMenu, IDM_DOWNLOADCURRENT, MF_BYCOMMAND | (!SitesOfSelection().empty() ? MF_ENABLED : MF_GRAYED));
}

// Rebuilds the whole tree from pList, whose records the items then point at: the list must stay
// alive until the next fill or Destroy. Returns 0 and touches nothing when the list, the tree or
// the pane's window is missing.
int CSiteTree::FillTree(CChannelList* pList)
{
    if (!pList || !m_hwndTree || !m_pane.Window())
        return 0;
    m_pList = pList;
    SendMessageW(m_hwndTree, WM_SETREDRAW, FALSE, 0);
    SendMessageW(m_pane.Window(), WM_SETREDRAW, FALSE, 0);

    // Must come before the insertions: it makes the root they hang under and clears the maps they
    // fill.
    ResetTree();
    m_favorites.Fill();
    // Which sites have a cached feed: one search of the folder, not a question
    // to the file system per site (100,000 of them took seconds).
    std::vector<std::wstring> names;
    CLocalStore::GetCacheFolderNames(&names);
    std::unordered_set<std::wstring> cached;
    cached.reserve(names.size());
    for (const std::wstring& name : names)
        cached.insert(FileNameKey(name.c_str()));
    // Swapping with an empty vector gives the memory back now; clear() would keep it reserved
    // while the tree is built.
    std::vector<std::wstring>().swap(names);

    std::vector<COutlineEntry> entries;
    pList->GetOutline(&entries);
    // The item each depth inserts under: the root, then the open folders.
    std::vector<HTREEITEM> parents(1, m_hRootItem);
    // Kept one shorter than parents, which also holds the root: parents {root, F} goes with
    // openFolders {F}.
    std::vector<HTREEITEM> openFolders;
    for (const COutlineEntry& entry : entries) {
        const size_t depth = static_cast<size_t>(entry.depth);
        // Skips what lies inside a folder that could not be inserted. A failed folder at depth 0
        // leaves parents with one entry, so its sites at depth 1 find no parent and are left out
        // rather than put under the root.
        if (depth >= parents.size())
            continue;
        // Closes the folders deeper than this entry. After folder F at depth 0 the parents are
        // {root, F}; a site at depth 1 goes under F, and a following site at depth 0 cuts them
        // back to {root} and goes there.
        parents.resize(depth + 1);
        openFolders.resize(depth);
        if (entry.pFolder) {
            HTREEITEM hFolder = InsertFolder(entry.pFolder, parents[depth]);
            if (!hFolder)
                continue;
            parents.push_back(hFolder);
            openFolders.push_back(hFolder);
            continue;
        }
        HTREEITEM hSite = InsertChannel(entry.pChannel, &cached, parents[depth]);
        if (!hSite)
            continue;
        // The site is noted in each folder around it, not just the nearest, so an outer folder's
        // count, page and commands cover its subfolders too.
        for (HTREEITEM hFolder : openFolders)
            m_folderItems[hFolder].sites.push_back(entry.pChannel);
    }
    // Open, as the root is: every site shows as it did before folders; a
    // folder the reader closed stays closed.
    for (auto& folder : m_folderItems)
        if (!folder.second.sites.empty() && !m_place.IsClosed(folder.second.pFolder))
            TreeView_Expand(m_hwndTree, folder.first, TVE_EXPAND);

    // The selection change writes the page of the item kept from before the
    // reload, or else the welcome page.
    if (!m_place.Restore())
        SendMessageW(m_hwndTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(m_hRootItem));
    // Comes after the insertions, since an item without children cannot expand. The scroll
    // position is restored last because it depends on which lines are open.
    SendMessageW(m_hwndTree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(m_hRootItem));
    m_place.RestoreScroll();

    SendMessageW(m_hwndTree, WM_SETREDRAW, TRUE, 0);
    SendMessageW(m_pane.Window(), WM_SETREDRAW, TRUE, 0);
    return 1;
}

// Leaves an empty tree with a fresh root, and forgets whatever refers to the old items or records.
int CSiteTree::ResetTree()
{
    m_pane.Send(DTM_CLEAR, 0);
    if (m_hRootItem) {
        // Deleting the selected item would make the tree select another, and OnSelChanged would
        // then read that item's record. With the selection cleared first, it is told of no item
        // and does nothing with records.
        SendMessageW(m_hwndTree, TVM_SELECTITEM, TVGN_CARET, 0);
        SendMessageW(m_hwndTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        m_hRootItem = nullptr;
    }
    m_favorites.Forget();   // went with the root
    m_siteItems.clear();
    m_siteHandles.clear();
    m_headlineItems.clear();
    m_siteItemsInOrder.clear();
    m_folderItems.clear();
    m_sitesInOrder.clear();
    m_news.Forget();   // the records it was about are gone
    // A null channel asks for the root. m_hRootItem is still null at this point, which also keeps
    // the root out of the site maps.
    m_hRootItem = InsertChannel(nullptr);
    return 1;
}

// A tree item whose text and image the tree asks for when it draws it.
HTREEITEM CSiteTree::InsertCallbackItem(HTREEITEM hParent, HTREEITEM hInsertAfter, LPARAM lParam)
{
    TVINSERTSTRUCTW insert = {};
    insert.hParent = hParent;
    insert.hInsertAfter = hInsertAfter;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = I_IMAGECALLBACK;
    insert.item.iSelectedImage = I_IMAGECALLBACK;
    insert.item.lParam = lParam;
    return reinterpret_cast<HTREEITEM>(SendMessageW(m_hwndTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Puts the folder into m_folderItems straight away, as IsFolderItem is what tells its CFolder
// pointer from a site's or a headline's. On failure it returns null and notes nothing.
HTREEITEM CSiteTree::InsertFolder(CFolder* pFolder, HTREEITEM hParent)
{
    HTREEITEM hItem = InsertCallbackItem(hParent, TVI_LAST, reinterpret_cast<LPARAM>(pFolder));
    if (hItem)
        m_folderItems[hItem].pFolder = pFolder;
    return hItem;
}

// The sites a command on the selection applies to: a folder's sites with those of its subfolders,
// or the one site of a selected site or headline. Empty for the root and for Favorites.
std::vector<CChannel*> CSiteTree::SitesOfSelection()
{
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    auto folder = hSelected ? m_folderItems.find(hSelected) : m_folderItems.end();
    if (folder != m_folderItems.end())
        return folder->second.sites;
    CChannel* pChannel = SiteOf(hSelected, nullptr);
    return pChannel ? std::vector<CChannel*>(1, pChannel) : std::vector<CChannel*>();
}

// Inserts a site, or the root when pChannel is null. A null hParent puts the site straight under
// the root, and a null pCachedFiles gives it no expand button.
HTREEITEM CSiteTree::InsertChannel(CChannel* pChannel, const std::unordered_set<std::wstring>* pCachedFiles,
                                     HTREEITEM hParent)
{
    TVINSERTSTRUCTW insert = {};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = I_IMAGECALLBACK;
    insert.item.iSelectedImage = I_IMAGECALLBACK;

    if (pChannel) {
        WCHAR path[MAX_PATH + 1];
        // The path itself is not used; a site whose file name gives no valid path gets no item at
        // all.
        if (!CLocalStore::BuildPath(path, pChannel->GetFileName(), MAX_PATH))
            return nullptr;
        insert.item.lParam = reinterpret_cast<LPARAM>(pChannel);
        // Only a site with a cached feed has anything to expand.
        if (pCachedFiles && pCachedFiles->count(FileNameKey(pChannel->GetFileName()))) {
            // Shows the expand button although the item has no children yet; they are inserted
            // when OnItemExpanding loads the feed.
            insert.item.mask |= TVIF_CHILDREN;
            insert.item.cChildren = 1;
        }
        insert.hParent = hParent ? hParent : m_hRootItem;
    }
    auto hItem = reinterpret_cast<HTREEITEM>(
        SendMessageW(m_hwndTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (hItem && pChannel && m_hRootItem) {
        // The two ordered vectors grow together, so the same index in both names one site, in the
        // order of the tree from top to bottom.
        m_siteItems.insert(hItem);
        m_siteHandles[pChannel] = hItem;
        m_siteItemsInOrder.push_back(hItem);
        m_sitesInOrder.push_back(pChannel);
    }
    return hItem;
}

// Finds the kind from the handle alone and never reads lParam, whose type depends on the kind.
// Headline is what remains, so a new kind of item needs its own test before the last line.
CSiteTree::TreeItemKind CSiteTree::KindOf(HTREEITEM hItem) const
{
    if (m_hRootItem && hItem == m_hRootItem)
        return kRootItem;
    if (m_favorites.IsEntry(hItem))
        return kFavoritesItem;
    if (IsFolderItem(hItem))
        return kFolderItem;
    if (IsSiteItem(hItem))
        return kSiteItem;
    return kHeadlineItem;   // of a site or of the Favorites entry
}

int CSiteTree::OnGetDispInfo(NMTVDISPINFOW* pInfo)
{
    if (!pInfo)
        return 0;
    using Fill = int (CSiteTree::*)(TVITEMW&);
    // Indexed by TreeItemKind, so the functions must stand in the order of that enum.
    static const Fill kFill[kItemKinds] = {&CSiteTree::FillRootItem, &CSiteTree::FillFavoritesItem,
                                           &CSiteTree::FillFolderItem, &CSiteTree::FillSiteItem,
                                           &CSiteTree::FillHeadlineItem};
    return (this->*kFill[KindOf(pInfo->item.hItem)])(pInfo->item);
}

int CSiteTree::FillRootItem(TVITEMW& item)
{
    item.iImage = kGlobeImage;
    item.iSelectedImage = kGlobeImage;
    item.mask |= TVIF_STATE;
    item.state = TVIS_BOLD;
    item.stateMask = TVIS_BOLD;
    if (item.mask & TVIF_TEXT) {
        // The total once every site is counted.
        const int total = m_news.GetTotalNew();
        // With new headlines, say 12, the title and " (12)" are composed and copied into the
        // tree's buffer. Otherwise the pointer to the program's name is handed over without a
        // copy, so that string has to outlive the call.
        if (total > 0 && item.pszText && item.pszText != LPSTR_TEXTCALLBACKW && item.cchTextMax > 0)
            CopyItemText(item, (std::wstring(AppName()) + L" (" + std::to_wstring(total) + L")").c_str());
        else
            item.pszText = const_cast<WCHAR*>(AppName());
    }
    return 1;
}

int CSiteTree::FillFavoritesItem(TVITEMW& item)
{
    item.iImage = kGlobeImage;
    item.iSelectedImage = kGlobeImage;
    if (item.mask & TVIF_TEXT)
        CopyItemText(item, m_favorites.Title().c_str());
    return 1;
}

int CSiteTree::FillFolderItem(TVITEMW& item)
{
    auto found = m_folderItems.find(item.hItem);
    if (found == m_folderItems.end())
        return 0;
    const CFolderItem& folder = found->second;
    item.iImage = kFolderImage;
    item.iSelectedImage = kFolderImage;
    if (item.mask & TVIF_TEXT) {
        std::wstring text = folder.pFolder->GetTitle() ? folder.pFolder->GetTitle() : L"";
        // The sum of what its sites have counted; the others count as they come into view.
        int newCount = 0;
        // A negative count adds nothing, so that it cannot lower the sum: 3, -1 and 2 give 5 and
        // the text ends in " (5)".
        for (CChannel* pChannel : folder.sites)
            newCount += std::max(m_news.GetNewCount(pChannel), 0);
        if (newCount > 0)
            text += L" (" + std::to_wstring(newCount) + L")";
        CopyItemText(item, text.c_str());
    }
    return 1;
}

int CSiteTree::FillSiteItem(TVITEMW& item)
{
    int result = 0;
    if (!StartRecordItem(item, kGlobeImage, &result))
        return result;
    auto* pChannel = reinterpret_cast<CChannel*>(item.lParam);
    if (item.mask & TVIF_TEXT) {
        // The parts are joined in a fixed order: the fetching mark, the title, the new count and
        // last the failure mark. A long text is cut by CopyItemText, so the marks at the end go
        // first.
        std::wstring text = pChannel->GetTitle() ? pChannel->GetTitle() : KeptAppString(IDS_UNKNOWN);
        if (m_host.IsFetching(pChannel))
            text.insert(0, KeptAppString(IDS_FETCHINGMARK));
        m_news.AppendNewCount(pChannel, &text);
        AppendFailedMark(pChannel, &text);
        CopyItemText(item, text.c_str());
    }
    return 1;
}

int CSiteTree::FillHeadlineItem(TVITEMW& item)
{
    int result = 0;
    if (!StartRecordItem(item, kPageImage, &result))
        return result;
    auto* pHeadline = reinterpret_cast<CChannelItem*>(item.lParam);
    if (item.mask & TVIF_TEXT) {
        const WCHAR* title = pHeadline->GetTitle() ? pHeadline->GetTitle() : KeptAppString(IDS_UNKNOWN);
        if (m_favorites.IsStarred(pHeadline))
            CopyItemText(item, (KeptAppString(IDS_STARMARK) + std::wstring(title)).c_str());
        else
            CopyItemText(item, title);
    }
    return 1;
}

// Shows the page that fits the selected item. The kinds are told apart by handle first, because
// lParam is a folder, a site or a headline depending on the kind; whatever passes all the tests is
// a headline.
int CSiteTree::OnSelChanged(NMTREEVIEWW* pInfo)
{
    if (!pInfo)
        return 0;
    m_selectionInCollapse = false;   // the tree has told of the change itself
    // A selection made by code rather than by mouse or keyboard arrives as TVC_UNKNOWN and keeps
    // the line.
    if (pInfo->action != TVC_UNKNOWN)
        m_host.HideRunLine();   // the reader has moved on from the last run's summary
    HTREEITEM hItem = pInfo->itemNew.hItem;
    if (!hItem)
        return 1;   // the viewer keeps its page
    if (hItem == m_hRootItem) {
        ShowWelcomePage();
        return 1;
    }
    if (IsFolderItem(hItem))
        return ShowFolderPage(hItem);
    if (m_favorites.IsEntry(hItem))
        return m_pane.ShowFavoritesPage(m_favorites.Favorites().Items().size());
    if (IsSiteItem(hItem)) {
        auto* pChannel = reinterpret_cast<CChannel*>(pInfo->itemNew.lParam);
        if (!pChannel)
            return 0;
        return m_pane.ShowChannelPage(pChannel);
    }
    auto* pHeadline = reinterpret_cast<CChannelItem*>(pInfo->itemNew.lParam);
    // The headline is marked read only after its page could be shown; a failure leaves it new.
    if (!m_pane.ShowItemPage(pHeadline))
        return 0;
    MarkHeadlineRead(hItem, pHeadline);
    return 1;
}

int CSiteTree::ShowWelcomePage()
{
    std::vector<CChannel*> channels;
    if (m_pList)
        m_pList->GetChannels(channels);
    return m_pane.ShowWelcomePage(channels.size());
}

int CSiteTree::ShowFolderPage(HTREEITEM hItem)
{
    auto folder = m_folderItems.find(hItem);
    if (folder == m_folderItems.end())
        return 0;
    return m_pane.ShowFolderPage(folder->second.pFolder->GetTitle(), folder->second.sites.size());
}

// Returns 1 to let the item open and 0 to refuse. This is where a site's feed is read when the
// reader opens it; later openings find m_itemsLoaded set and read nothing.
int CSiteTree::OnItemExpanding(NMTREEVIEWW* pInfo)
{
    if (!pInfo || !pInfo->itemNew.hItem)
        return 0;
    HTREEITEM hItem = pInfo->itemNew.hItem;
    if (hItem == m_hRootItem || IsFolderItem(hItem) || m_favorites.IsEntry(hItem))
        return 1;
    // Only a site carries a channel; a headline's record is something else.
    if (!IsSiteItem(hItem))
        return 0;
    auto* pChannel = reinterpret_cast<CChannel*>(pInfo->itemNew.lParam);
    if (!pChannel)
        return 0;
    if (pChannel->m_itemsLoaded)
        return 1;
    if (!ExpandChannel(hItem, pChannel))
        ShowAppMessage(m_host.HostWindow(), IDS_EXPANDFAILED, MB_ICONERROR);
    // The site expands all the same, then with no headlines.
    return 1;
}

// Notes, before the collapse, whether the selection lies somewhere below the closing item, as the
// tree then has to move it. OnSelChanged clears the note if the tree reports the move; if not, the
// message posted by OnItemCollapsed lets OnCollapseDone do that work.
void CSiteTree::OnItemCollapsing(NMTREEVIEWW* pInfo)
{
    m_selectionInCollapse = false;
    HTREEITEM hItem = pInfo ? pInfo->itemNew.hItem : nullptr;
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    if (!hItem || !hSelected || hSelected == hItem)
        return;
    // Headlines hang straight under their site, and sites under the root.
    for (HTREEITEM hParent = TreeView_GetParent(m_hwndTree, hSelected); hParent;
         hParent = TreeView_GetParent(m_hwndTree, hParent)) {
        if (hParent == hItem) {
            m_selectionInCollapse = true;
            return;
        }
    }
}

void CSiteTree::OnItemCollapsed()
{
    // The tree may still move its selection once this notification returns.
    if (m_selectionInCollapse)
        PostMessageW(m_host.HostWindow(), UM_COLLAPSEDONE, 0, 0);
}

LRESULT CSiteTree::OnCollapseDone()
{
    // Cleared when the tree has told of the new selection itself.
    if (!m_selectionInCollapse)
        return 0;
    m_selectionInCollapse = false;
    // Stands in for the notification the tree did not send. TVC_UNKNOWN keeps the run line, and
    // the handle and lParam are asked of the tree because OnSelChanged relies on both.
    NMTREEVIEWW info = {};
    info.hdr.hwndFrom = m_hwndTree;
    info.hdr.idFrom = IDC_SITETREE;
    info.hdr.code = TVN_SELCHANGEDW;
    info.action = TVC_UNKNOWN;
    info.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
    info.itemNew.hItem = TreeView_GetSelection(m_hwndTree);
    if (info.itemNew.hItem && TreeView_GetItem(m_hwndTree, &info.itemNew))
        OnSelChanged(&info);
    return 0;
}

// Reads the site's feed and inserts its headlines, once per fill of the tree. Returns 0 when the
// reading fails; a later call returns 1 even then, since m_itemsLoaded tells that the reading was
// tried, not that it succeeded.
int CSiteTree::ExpandChannel(HTREEITEM hItem, CChannel* pChannel)
{
    if (!hItem || !pChannel)
        return 0;
    // Loading again would free the records the tree's headlines point at.
    if (pChannel->m_itemsLoaded)
        return 1;
    SendMessageW(m_hwndTree, WM_SETREDRAW, FALSE, 0);
    int loaded;
    {
        CWaitCursor wait;
        loaded = ReadHeadlines(pChannel) ? 1 : 0;
    }
    // Already in display order, so appending each headline at the end below keeps that order in
    // the tree.
    std::vector<CChannelItem*> items = HeadlinesInTreeOrder(pChannel);
    // A feed that cannot be read says nothing of which headlines have left it.
    const CReadState* pState = loaded ? m_news.PrepareReadState(pChannel, items) : nullptr;
    // With no read state, as after a failed read, no headline is shown as new.
    for (CChannelItem* pItem : items)
        InsertChannelItem(hItem, pItem, pItem && pState && pState->IsNew(*pItem));
    // Read once per reload, whether or not the feed could be read.
    pChannel->m_itemsLoaded = 1;
    RefreshItem(hItem);   // its count, counted anew from the feed
    SendMessageW(m_hwndTree, WM_SETREDRAW, TRUE, 0);
    // The site's page, shown before its feed was read, now tells of the repair
    // or of the encoding guessed.
    if (loaded && (pChannel->IsFeedRepaired() || pChannel->GetGuessedCodePage()) &&
        TreeView_GetSelection(m_hwndTree) == hItem)
        m_pane.ShowChannelPage(pChannel);
    return loaded;
}

// Notes the item under its record, which is how SelectHeadline, OpenNextNew and the redraw methods
// get from a headline to its line. A null record is skipped.
HTREEITEM CSiteTree::InsertChannelItem(HTREEITEM hSiteItem, CChannelItem* pItem, BOOL bNew)
{
    if (!pItem)
        return nullptr;
    // Drawn bold by the tree's custom draw: a change of an item's state costs
    // Wine's tree a pass over all the site's headlines.
    HTREEITEM hItem = InsertCallbackItem(hSiteItem, TVI_LAST, reinterpret_cast<LPARAM>(pItem));
    if (hItem) {
        m_headlineItems[pItem] = hItem;
        if (bNew)
            m_news.ShowNew(pItem);
    }
    return hItem;
}

// The one place that decides the order of headlines, used both to insert them and to walk them in
// OpenNextNew, so that "next" means the next line down.
std::vector<CChannelItem*> CSiteTree::HeadlinesInTreeOrder(const CChannel* pChannel) const
{
    std::vector<CChannelItem*> items;
    if (!pChannel)
        return items;
    pChannel->GetItems(items);
    if (m_bNewestFirst)
        OrderNewestFirst(&items);
    return items;
}

// Looks at the item and its direct parent only, so it finds the site of a headline but none for a
// folder, the root or a headline under Favorites. *phSite is written only on success; callers set
// it to null beforehand and compare it with the item to tell a headline from its site.
CChannel* CSiteTree::SiteOf(HTREEITEM hItem, HTREEITEM* phSite)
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

std::vector<CChannel*> CSiteTree::SitesInView()
{
    std::vector<CChannel*> sites;
    // The count bounds the walk, because the next visible item may well lie below the window's
    // edge: with 20 whole lines, at most 21 items are looked at.
    UINT room = TreeView_GetVisibleCount(m_hwndTree) + 1;   // a part-shown last line too
    for (HTREEITEM hItem = TreeView_GetFirstVisible(m_hwndTree); hItem && room > 0;
         hItem = TreeView_GetNextVisible(m_hwndTree, hItem), --room) {
        auto folder = m_folderItems.find(hItem);
        if (folder != m_folderItems.end()) {
            // A folder's count is its sites', shown or not.
            sites.insert(sites.end(), folder->second.sites.begin(), folder->second.sites.end());
            continue;
        }
        if (!IsSiteItem(hItem))
            continue;
        if (CChannel* pChannel = SiteOf(hItem, nullptr))
            sites.push_back(pChannel);
    }
    // A site shown under a folder that is itself in view is in the result twice, once through the
    // folder and once through its own line.
    return sites;
}

void CSiteTree::MarkHeadlineRead(HTREEITEM hItem, CChannelItem* pItem)
{
    if (!hItem || !pItem)
        return;
    HTREEITEM hSite = nullptr;
    CChannel* pChannel = SiteOf(hItem, &hSite);
    // Stops for an item that is a site itself and for a headline under Favorites, which has no
    // site above it.
    if (!pChannel || hSite == hItem)
        return;
    m_news.MarkHeadlineRead(pChannel, pItem);
}

// Works down through nested folders by calling itself for each child. For a headline it marks the
// whole site the headline belongs to.
void CSiteTree::MarkSiteRead(HTREEITEM hItem)
{
    if (IsFolderItem(hItem)) {
        for (HTREEITEM hChild = TreeView_GetChild(m_hwndTree, hItem); hChild;
             hChild = TreeView_GetNextSibling(m_hwndTree, hChild))
            MarkSiteRead(hChild);
        RefreshItem(hItem);
        return;
    }
    m_news.MarkSiteRead(SiteOf(hItem, nullptr));
}

void CSiteTree::MarkSelectionRead()
{
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    if (hSelected && hSelected == m_hRootItem) {
        CWaitCursor wait;
        for (CChannel* pChannel : SitesInTreeOrder()) {
            auto found = m_siteHandles.find(pChannel);
            // Passes over a site known to have nothing new. With counts of 4, 0 and -1, the first
            // and third sites are marked; a negative count is not taken for zero.
            if (found != m_siteHandles.end() && m_news.GetNewCount(pChannel) != 0)
                MarkSiteRead(found->second);
        }
        return;
    }
    MarkSiteRead(hSelected);
}

void CSiteTree::MarkHeadlineUnread(HTREEITEM hItem)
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
    m_news.MarkHeadlineUnread(pChannel, reinterpret_cast<CChannelItem*>(item.lParam));
}

void CSiteTree::RedrawRoot()
{
    if (m_hRootItem)
        RefreshItem(m_hRootItem);
}

void CSiteTree::RedrawHeadline(const CChannelItem* pItem)
{
    auto found = m_headlineItems.find(pItem);
    RECT line;
    // The tree gives no rectangle for a line hidden in a closed site, and nothing is repainted
    // then. The text is not measured again, which is enough for a change of look.
    if (found != m_headlineItems.end() && TreeView_GetItemRect(m_hwndTree, found->second, &line, FALSE))
        InvalidateRect(m_hwndTree, &line, FALSE);
}

// Selects the next new headline below the selection, going round to the top. The selection change
// shows its page and marks it read, so repeated calls move on. Returns false when no new headline
// is found.
bool CSiteTree::OpenNextNew()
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
        // A site missing from the ordered list starts the walk at the first site, with no headline
        // to begin after.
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
        // With sites A, B, C and a headline of B selected, first is 1 and steps 0 to 3 visit B, C,
        // A and B again; the last step is the wrapped one.
        CChannel* pChannel = sites[(first + step) % sites.size()];
        const bool wrapped = step == sites.size();
        auto handle = m_siteHandles.find(pChannel);
        if (handle == m_siteHandles.end())
            continue;
        if (!pChannel->m_itemsLoaded) {
            // A feed not loaded yet is counted first, and is read into the tree only if it has
            // something new.
            if (m_news.CountNow(pChannel) <= 0 || !ExpandChannel(handle->second, pChannel))
                continue;
        }
        std::vector<CChannelItem*> items = HeadlinesInTreeOrder(pChannel);
        // True means headlines count from the top. It starts false just for the first visit to the
        // current site, until the selected headline has been passed; on the wrapped visit the loop
        // stops at that headline instead.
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
            if (!pItem || !m_news.IsShownNew(pItem))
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

void CSiteTree::RedrawSite(const CChannel* pChannel)
{
    auto handle = m_siteHandles.find(pChannel);
    if (handle != m_siteHandles.end())
        RefreshItem(handle->second);
}

void CSiteTree::RedrawTree()
{
    InvalidateRect(m_hwndTree, nullptr, FALSE);
}

// Asks for the counting through the message queue, so it runs later and not inside the caller.
// False means there is no host window and nothing was posted.
bool CSiteTree::PostCountNew()
{
    if (!m_host.HostWindow())
        return false;
    PostMessageW(m_host.HostWindow(), UM_COUNTNEW, 0, 0);
    return true;
}

// Makes the tree ask for an item's text again and repaints its line; needed whenever a count or
// mark alters the text's width.
void CSiteTree::RefreshItem(HTREEITEM hItem)
{
    // A folder's count is the sum of its sites': it changes with theirs.
    if (!m_folderItems.empty() && IsSiteItem(hItem)) {
        // Climbs through the nested folders and ends at the root, which is not a folder item. The
        // calls made here do not climb again, as the outer test admits sites only.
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

void CSiteTree::EnableReadCommands(HMENU hMenu)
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
        // The shown state decides, not the saved one. A headline under Favorites has no site here
        // and so leaves the command greyed.
        unread = TreeView_GetItem(m_hwndTree, &item) && item.lParam &&
                 !m_news.IsShownNew(reinterpret_cast<CChannelItem*>(item.lParam));
    }
    EnableMenuItem(hMenu, IDM_MARKUNREAD, MF_BYCOMMAND | (unread ? MF_ENABLED : MF_GRAYED));
}

// Unlike SiteOf, this also serves headlines under Favorites. The other kinds must be ruled out
// first, since their lParam is no headline and the cast would misread it.
CChannelItem* CSiteTree::HeadlineAt(HTREEITEM hItem) const
{
    if (!hItem || hItem == m_hRootItem || hItem == m_favorites.Entry() || IsSiteItem(hItem) || IsFolderItem(hItem))
        return nullptr;
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_PARAM;
    item.hItem = hItem;
    if (!TreeView_GetItem(m_hwndTree, &item))
        return nullptr;
    return reinterpret_cast<CChannelItem*>(item.lParam);
}


bool CSiteTree::ToggleStar()
{
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    // For a headline selected under Favorites the site passed is null.
    return m_favorites.ToggleStar(HeadlineAt(hSelected), SiteOf(hSelected, nullptr));
}

void CSiteTree::RedrawHeadlinesOf(const std::wstring& key)
{
    // The map is ordered by record and not by key, so the loaded headlines are all compared; more
    // than one may carry the key, and each match is refreshed.
    for (const auto& headline : m_headlineItems) {
        const WCHAR* other = headline.first ? ReadStateKey(*headline.first) : nullptr;
        if (other && key == other)
            RefreshItem(headline.second);
    }
}

std::vector<const CFolder*> CSiteTree::ClosedFolders() const
{
    std::vector<const CFolder*> closed;
    for (const auto& folder : m_folderItems) {
        const UINT state = TreeView_GetItemState(m_hwndTree, folder.first, TVIS_EXPANDED);
        // A folder without sites is left out: FillTree does not open it, so its missing expanded
        // state says nothing of the reader's wish.
        if (!folder.second.sites.empty() && !(state & TVIS_EXPANDED))
            closed.push_back(folder.second.pFolder);
    }
    return closed;
}
