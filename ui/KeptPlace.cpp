/*
 * Turns the state of the site tree into plain strings and finds the same items again in a tree
 * that has been refilled. Keep captures the place from the live tree and LoadFromLastRun takes it
 * from the registry; both leave it in m_place and m_scrollRow. IsClosed reads m_place while it is
 * still there, Restore takes it away, and RestoreScroll uses up the row. Rows are counted over
 * what is expanded, so RestoreScroll belongs after Restore.
 */
#include "ui/KeptPlace.h"

#include <algorithm>
#include <cwchar>
#include "model/Channel.h"
#include "model/Folder.h"
#include "model/ReadState.h"
#include "model/Settings.h"

namespace {

// A site is its cache file and its feed address; neither changes while it is
// subscribed.
std::wstring SiteIdentity(const CChannel* pChannel)
{
    // A null name or address counts as empty, and the line break between the parts is there
    // regardless, so an identity is never an empty string and cannot match an empty selectedSite.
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
    // Built from the inside out: for News inside a top folder Tech, the first pass gives "News\n"
    // and the second "Tech\nNews\n".
    std::wstring identity;
    for (; pFolder; pFolder = pFolder->GetParent())
        identity = std::wstring(pFolder->GetTitle() ? pFolder->GetTitle() : L"") + L'\n' + identity;
    return identity;
}

// Null matches nothing, not even another null: a headline without a key is never taken for the
// kept one.
bool SameKey(const WCHAR* a, const WCHAR* b)
{
    return a && b && wcscmp(a, b) == 0;
}

// Returns 0 when the item cannot be read, which callers see as a null record; *pState is then left
// as it was, so callers set it beforehand.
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

// Counts from the root as row 0 through the items whose parents are expanded, whether or not they
// are scrolled into view. Gives -1 when hRow is null or not among them.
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

void CKeptPlace::KeepBeforeLoad()
{
    if (!m_lastRunLoaded) {
        m_lastRunLoaded = true;
        LoadFromLastRun();
    } else {
        Keep();
    }
}

// Reads the tree through Keep, so it has to run while the tree and its records still exist.
void CKeptPlace::SaveForNextStart()
{
    Keep();
    std::vector<std::wstring> lines;
    for (const std::wstring& site : m_place.expandedSites)
        lines.push_back(L"E" + site);
    for (const std::wstring& folder : m_place.collapsedFolders)
        lines.push_back(L"C" + folder);
    if (!m_place.selectedSite.empty()) {
        lines.push_back(L"S" + m_place.selectedSite);
        if (!m_place.selectedHeadline.empty()) {
            lines.push_back(L"H" + m_place.selectedHeadline);
            lines.push_back(L"O" + std::to_wstring(m_place.headlineOccurrence));
        }
    }
    // Row 0 is the root, where an unscrolled tree stands anyway, and -1 means no row is known;
    // neither is written.
    if (m_scrollRow > 0)
        lines.push_back(L"R" + std::to_wstring(m_scrollRow));
    CSettings::WriteTextList(kPlaceValue, lines);
}

void CKeptPlace::LoadFromLastRun()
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
        case L'R': m_scrollRow = _wtoi(rest.c_str()); break;
        default: break;   // written by a later version
        }
    }
    // A headline is looked up only within its site, so without one it means nothing.
    if (place.selectedSite.empty())
        place.selectedHeadline.clear();
    m_place = place;
}

void CKeptPlace::RestoreScroll()
{
    const int row = m_scrollRow;
    // Used once: a second call without a new Keep or load leaves the scrolling alone.
    m_scrollRow = -1;
    const HWND hTree = m_host.HostTree();
    HTREEITEM hItem = m_host.RootItem();
    if (row <= 0 || !hItem)
        return;
    // With row 2 this takes two steps down from the root. A tree that has become shorter stops at
    // its last visible row.
    for (int i = 0; i < row; ++i) {
        HTREEITEM hNext = TreeView_GetNextVisible(hTree, hItem);
        if (!hNext)
            break;
        hItem = hNext;
    }
    TreeView_Select(hTree, hItem, TVGN_FIRSTVISIBLE);
}

void CKeptPlace::Keep()
{
    // Starts from an empty place, so without a root nothing of an earlier place remains and kept
    // stays false.
    m_place = CTreePlace();
    const HWND hTree = m_host.HostTree();
    const HTREEITEM hRoot = m_host.RootItem();
    if (!hRoot)
        return;
    m_place.kept = true;
    m_scrollRow = VisibleRowOf(hTree, hRoot, TreeView_GetFirstVisible(hTree));
    for (HTREEITEM hSite : m_host.SiteItemsInOrder()) {
        UINT state = 0;
        auto* pChannel = reinterpret_cast<CChannel*>(ItemParam(hTree, hSite, &state));
        if (pChannel && (state & TVIS_EXPANDED))
            m_place.expandedSites.push_back(SiteIdentity(pChannel));
    }

    for (const CFolder* pFolder : m_host.ClosedFolders())
        m_place.collapsedFolders.push_back(FolderIdentity(pFolder));

    HTREEITEM hSelected = TreeView_GetSelection(hTree);
    HTREEITEM hSite = nullptr;
    CChannel* pChannel = m_host.SiteOf(hSelected, &hSite);
    if (!pChannel)
        return;   // the root, or nothing
    m_place.selectedSite = SiteIdentity(pChannel);
    // selectedHeadline stays empty, which Restore reads as the site itself.
    if (hSelected == hSite)
        return;
    auto* pSelected = reinterpret_cast<CChannelItem*>(ItemParam(hTree, hSelected, nullptr));
    const WCHAR* key = pSelected ? ReadStateKey(*pSelected) : nullptr;
    if (!key) {
        m_place.selectedSite.clear();   // a headline that cannot be found again
        return;
    }
    m_place.selectedHeadline = key;
    // Headlines of one site may share a key, so the equal ones ahead of the selected one are
    // counted: for the second of three, headlineOccurrence becomes 1.
    std::vector<CChannelItem*> items;
    pChannel->GetItems(items);
    for (CChannelItem* pItem : items) {
        if (pItem == pSelected)
            break;
        if (pItem && SameKey(ReadStateKey(*pItem), key))
            ++m_place.headlineOccurrence;
    }
}

// Answers from m_place, which Restore empties: asked after that, it says false for every folder
// until a place is kept again.
bool CKeptPlace::IsClosed(const CFolder* pFolder) const
{
    if (!m_place.kept || m_place.collapsedFolders.empty())
        return false;
    const std::wstring identity = FolderIdentity(pFolder);
    return std::find(m_place.collapsedFolders.begin(), m_place.collapsedFolders.end(), identity) !=
           m_place.collapsedFolders.end();
}

// Also returns false when sites were expanded but the selected one was not found, so false does
// not mean that the tree is unchanged.
bool CKeptPlace::Restore()
{
    CTreePlace place;
    // Taken out of the member at once, so that each kept place is restored at most one time, even
    // when this returns early.
    std::swap(place, m_place);
    if (!place.kept || (place.expandedSites.empty() && place.selectedSite.empty()))
        return false;
    const HWND hTree = m_host.HostTree();
    TreeView_Expand(hTree, m_host.RootItem(), TVE_EXPAND);

    HTREEITEM hSelectedSite = nullptr;
    CChannel* pSelectedChannel = nullptr;
    for (HTREEITEM hSite : m_host.SiteItemsInOrder()) {
        auto* pChannel = reinterpret_cast<CChannel*>(ItemParam(hTree, hSite, nullptr));
        if (!pChannel)
            continue;
        std::wstring identity = SiteIdentity(pChannel);
        auto expanded = std::find(place.expandedSites.begin(), place.expandedSites.end(), identity);
        if (expanded != place.expandedSites.end()) {
            place.expandedSites.erase(expanded);   // a site listed twice was expanded once
            ExpandKeptSite(hSite, pChannel);
        }
        // Of several entries with the same identity, the first in tree order is selected.
        if (!hSelectedSite && identity == place.selectedSite) {
            hSelectedSite = hSite;
            pSelectedChannel = pChannel;
        }
    }
    if (!hSelectedSite)
        return false;
    if (place.selectedHeadline.empty()) {
        TreeView_SelectItem(hTree, hSelectedSite);
        return true;
    }
    return SelectKeptHeadline(hSelectedSite, pSelectedChannel, place);
}

bool CKeptPlace::ExpandKeptSite(HTREEITEM hSite, CChannel* pChannel)
{
    // ExpandChannel is asked only when the headlines are not loaded yet; calling it returns 0 on
    // failure.
    if (!pChannel->m_itemsLoaded && !m_host.ExpandChannel(hSite, pChannel)) {
        // The feed can no longer be read: left closed, so that the user who
        // opens it is told why it is empty.
        pChannel->m_itemsLoaded = 0;
        return false;
    }
    TreeView_Expand(m_host.HostTree(), hSite, TVE_EXPAND);
    return true;
}

bool CKeptPlace::SelectKeptHeadline(HTREEITEM hSite, CChannel* pChannel, const CTreePlace& place)
{
    // The site may have been closed when the place was kept, or have failed to open in Restore;
    // its headlines are needed before one can be selected.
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
        // The count goes up only on an equal key. With headlineOccurrence 1, the first match
        // compares 0 and is passed over, the second compares 1 and is taken.
        if (SameKey(ReadStateKey(*pItem), place.selectedHeadline.c_str()) && occurrence++ == place.headlineOccurrence) {
            found = true;
            break;
        }
        ++index;
    }
    if (!found)
        return false;
    const HWND hTree = m_host.HostTree();
    // index counted the entries that have a tree item, so that many steps from the first child
    // reach the headline; running out of siblings ends in a null item and no selection.
    HTREEITEM hItem = TreeView_GetChild(hTree, hSite);
    for (size_t i = 0; i < index && hItem; ++i)
        hItem = TreeView_GetNextSibling(hTree, hItem);
    if (!hItem)
        return false;
    TreeView_SelectItem(hTree, hItem);
    return true;
}
