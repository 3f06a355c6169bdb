// The reader's place kept across a reload of the subscription list and from
// one run to the next: the sites that were expanded are expanded again, the
// folders that were closed stay closed, the selected site or headline is
// selected again, when they are still there, and the tree scrolls back to the
// row it showed at the top. The records are destroyed by the reload, so the
// place is kept by what the files call the items.
#include <algorithm>
#include <cwchar>
#include "model/Channel.h"
#include "model/Folder.h"
#include "model/ReadState.h"
#include "model/Settings.h"
#include "ui/MainWindow.h"

namespace {

// A site is its cache file and its feed address; neither changes while it is
// subscribed.
std::wstring SiteIdentity(const CChannel* pChannel)
{
    std::wstring identity = pChannel->GetFileName() ? pChannel->GetFileName() : L"";
    identity += L'\n';
    if (pChannel->GetXmlUrl())
        identity += pChannel->GetXmlUrl();
    return identity;
}

// A folder is its titles from the top of the list; two folders of one title
// side by side are closed and opened together.
std::wstring FolderIdentity(const CFolder* pFolder)
{
    std::wstring identity;
    for (; pFolder; pFolder = pFolder->GetParent())
        identity = std::wstring(pFolder->GetTitle() ? pFolder->GetTitle() : L"") + L'\n' + identity;
    return identity;
}

bool SameKey(const WCHAR* a, const WCHAR* b)
{
    return a && b && wcscmp(a, b) == 0;
}

LPARAM ItemParam(HWND hwndTree, HTREEITEM hItem, UINT* pState)
{
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    item.hItem = hItem;
    item.stateMask = TVIS_EXPANDED;
    if (!TreeView_GetItem(hwndTree, &item))
        return 0;
    if (pState)
        *pState = item.state;
    return item.lParam;
}

// The registry value of the place, a line per part, each behind its letter.
const WCHAR kPlaceValue[] = L"Place";

int VisibleRowOf(HWND hwndTree, HTREEITEM hRoot, HTREEITEM hRow)
{
    int row = 0;
    for (HTREEITEM hItem = hRoot; hItem; hItem = TreeView_GetNextVisible(hwndTree, hItem), ++row) {
        if (hItem == hRow)
            return row;
    }
    return -1;
}

} // namespace

void CMainWindow::SavePlaceForNextStart()
{
    KeepPlace();
    std::vector<std::wstring> lines;
    for (const std::wstring& site : m_keptPlace.expandedSites)
        lines.push_back(L"E" + site);
    for (const std::wstring& folder : m_keptPlace.collapsedFolders)
        lines.push_back(L"C" + folder);
    if (!m_keptPlace.selectedSite.empty()) {
        lines.push_back(L"S" + m_keptPlace.selectedSite);
        if (!m_keptPlace.selectedHeadline.empty()) {
            lines.push_back(L"H" + m_keptPlace.selectedHeadline);
            lines.push_back(L"O" + std::to_wstring(m_keptPlace.headlineOccurrence));
        }
    }
    if (m_keptScrollRow > 0)
        lines.push_back(L"R" + std::to_wstring(m_keptScrollRow));
    CSettings::WriteTextList(kPlaceValue, lines);
    CSettings::SetTreeHeight(m_nTreeHeight);
}

void CMainWindow::LoadPlaceFromLastRun()
{
    std::vector<std::wstring> lines;
    if (!CSettings::ReadTextList(kPlaceValue, &lines))
        return;
    CTreePlace place;
    place.kept = true;
    for (const std::wstring& line : lines) {
        const std::wstring rest = line.substr(1);
        switch (line[0]) {
        case L'E': place.expandedSites.push_back(rest); break;
        case L'C': place.collapsedFolders.push_back(rest); break;
        case L'S': place.selectedSite = rest; break;
        case L'H': place.selectedHeadline = rest; break;
        case L'O': place.headlineOccurrence = _wtoi(rest.c_str()); break;
        case L'R': m_keptScrollRow = _wtoi(rest.c_str()); break;
        default: break;   // written by a later version
        }
    }
    if (place.selectedSite.empty())
        place.selectedHeadline.clear();
    m_keptPlace = place;
}

void CMainWindow::RestoreScroll()
{
    const int row = m_keptScrollRow;
    m_keptScrollRow = -1;
    if (row <= 0 || !m_hRootItem)
        return;
    HTREEITEM hItem = m_hRootItem;
    for (int i = 0; i < row; ++i) {
        HTREEITEM hNext = TreeView_GetNextVisible(m_hwndTree, hItem);
        if (!hNext)
            break;
        hItem = hNext;
    }
    TreeView_Select(m_hwndTree, hItem, TVGN_FIRSTVISIBLE);
}

void CMainWindow::KeepPlace()
{
    m_keptPlace = CTreePlace();
    if (!m_hRootItem)
        return;
    m_keptPlace.kept = true;
    m_keptScrollRow = VisibleRowOf(m_hwndTree, m_hRootItem, TreeView_GetFirstVisible(m_hwndTree));
    for (HTREEITEM hSite : m_siteItemsInOrder) {
        UINT state = 0;
        auto* pChannel = reinterpret_cast<CChannel*>(ItemParam(m_hwndTree, hSite, &state));
        if (pChannel && (state & TVIS_EXPANDED))
            m_keptPlace.expandedSites.push_back(SiteIdentity(pChannel));
    }

    for (const auto& folder : m_folderItems) {
        UINT state = 0;
        ItemParam(m_hwndTree, folder.first, &state);
        if (!folder.second.sites.empty() && !(state & TVIS_EXPANDED))
            m_keptPlace.collapsedFolders.push_back(FolderIdentity(folder.second.pFolder));
    }

    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    HTREEITEM hSite = nullptr;
    CChannel* pChannel = SiteOf(hSelected, &hSite);
    if (!pChannel)
        return;   // the root, or nothing
    m_keptPlace.selectedSite = SiteIdentity(pChannel);
    if (hSelected == hSite)
        return;
    auto* pSelected = reinterpret_cast<CChannelItem*>(ItemParam(m_hwndTree, hSelected, nullptr));
    const WCHAR* key = pSelected ? ReadStateKey(*pSelected) : nullptr;
    if (!key) {
        m_keptPlace.selectedSite.clear();   // a headline that cannot be found again
        return;
    }
    m_keptPlace.selectedHeadline = key;
    std::vector<CChannelItem*> items;
    pChannel->GetItems(items);
    for (CChannelItem* pItem : items) {
        if (pItem == pSelected)
            break;
        if (pItem && SameKey(ReadStateKey(*pItem), key))
            ++m_keptPlace.headlineOccurrence;
    }
}

bool CMainWindow::IsKeptClosed(const CFolder* pFolder) const
{
    if (!m_keptPlace.kept || m_keptPlace.collapsedFolders.empty())
        return false;
    const std::wstring identity = FolderIdentity(pFolder);
    return std::find(m_keptPlace.collapsedFolders.begin(), m_keptPlace.collapsedFolders.end(), identity) !=
           m_keptPlace.collapsedFolders.end();
}

bool CMainWindow::RestorePlace()
{
    CTreePlace place;
    std::swap(place, m_keptPlace);
    if (!place.kept || (place.expandedSites.empty() && place.selectedSite.empty()))
        return false;
    TreeView_Expand(m_hwndTree, m_hRootItem, TVE_EXPAND);

    HTREEITEM hSelectedSite = nullptr;
    CChannel* pSelectedChannel = nullptr;
    for (HTREEITEM hSite : m_siteItemsInOrder) {
        auto* pChannel = reinterpret_cast<CChannel*>(ItemParam(m_hwndTree, hSite, nullptr));
        if (!pChannel)
            continue;
        std::wstring identity = SiteIdentity(pChannel);
        auto expanded = std::find(place.expandedSites.begin(), place.expandedSites.end(), identity);
        if (expanded != place.expandedSites.end()) {
            place.expandedSites.erase(expanded);   // a site listed twice was expanded once
            ExpandKeptSite(hSite, pChannel);
        }
        if (!hSelectedSite && identity == place.selectedSite) {
            hSelectedSite = hSite;
            pSelectedChannel = pChannel;
        }
    }
    if (!hSelectedSite)
        return false;
    if (place.selectedHeadline.empty()) {
        TreeView_SelectItem(m_hwndTree, hSelectedSite);
        return true;
    }
    return SelectKeptHeadline(hSelectedSite, pSelectedChannel, place);
}

bool CMainWindow::ExpandKeptSite(HTREEITEM hSite, CChannel* pChannel)
{
    if (!pChannel->m_itemsLoaded && !ExpandChannel(hSite, pChannel)) {
        // The feed can no longer be read: left closed, so that the user who
        // opens it is told why it is empty.
        pChannel->m_itemsLoaded = 0;
        return false;
    }
    TreeView_Expand(m_hwndTree, hSite, TVE_EXPAND);
    return true;
}

bool CMainWindow::SelectKeptHeadline(HTREEITEM hSite, CChannel* pChannel, const CTreePlace& place)
{
    if (!pChannel->m_itemsLoaded && !ExpandKeptSite(hSite, pChannel))
        return false;
    // The headlines stand in the tree in the order of the channel's list.
    std::vector<CChannelItem*> items;
    pChannel->GetItems(items);
    int occurrence = 0;
    size_t index = 0;
    bool found = false;
    for (CChannelItem* pItem : items) {
        if (!pItem)
            continue;   // an empty entry has no tree item
        if (SameKey(ReadStateKey(*pItem), place.selectedHeadline.c_str()) && occurrence++ == place.headlineOccurrence) {
            found = true;
            break;
        }
        ++index;
    }
    if (!found)
        return false;
    HTREEITEM hItem = TreeView_GetChild(m_hwndTree, hSite);
    for (size_t i = 0; i < index && hItem; ++i)
        hItem = TreeView_GetNextSibling(m_hwndTree, hItem);
    if (!hItem)
        return false;
    TreeView_SelectItem(m_hwndTree, hItem);
    return true;
}
