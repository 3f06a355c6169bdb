// The site tree (root, sites, headlines; every text by callback) and the pages
// the viewer shows for the selected item.
#include <cwchar>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "platform/HtmlView.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/MainWindow.h"

namespace {

const WCHAR kRootText[] = L"Rillcaster";
const WCHAR kUnknown[] = L"Unknown";
const WCHAR kPageStart[] = L"<html><body bgcolor=\"FFFFBB\">";

const int kSitePieceSize = 2049;     // 2,048 characters and the terminator
const int kHeadingSize = 257;        // 256 and the terminator

enum { kGlobeImage = 0, kPageImage = 1 };

// One formatted piece of a page in a fixed buffer: whatever does not fit is
// cut at the buffer's end.
template <int Size>
class CPiece
{
public:
    CPiece() { m_text[0] = L'\0'; }
    CPiece& operator<<(const WCHAR* text)
    {
        if (!text)
            return *this;
        size_t room = Size - 1 - m_length;
        size_t length = wcslen(text);
        if (length > room)
            length = room;
        wmemcpy(m_text + m_length, text, length);
        m_length += length;
        m_text[m_length] = L'\0';
        return *this;
    }
    const WCHAR* Text() const { return m_text; }

private:
    WCHAR m_text[Size];
    size_t m_length = 0;
};

template <int Size>
void FormatHeading(CPiece<Size>& piece, const WCHAR* link, const WCHAR* title)
{
    if (link)
        piece << L"<strong><a href=\"" << link << L"\">" << title << L"</a></strong><BR>";
    else
        piece << L"<strong>" << title << L"</strong><BR>";
}

// The tree gives a buffer only when it asks for the text.
void CopyItemText(TVITEMW& item, const WCHAR* text)
{
    if (!(item.mask & TVIF_TEXT) || !item.pszText || item.pszText == LPSTR_TEXTCALLBACKW || item.cchTextMax <= 0)
        return;
    size_t length = wcslen(text);
    if (length > static_cast<size_t>(item.cchTextMax - 1))
        length = static_cast<size_t>(item.cchTextMax - 1);
    wmemcpy(item.pszText, text, length);
    item.pszText[length] = L'\0';
}

} // namespace

int CMainWindow::FillTree(CChannelList* pList)
{
    if (!pList || !m_hwndTree || !m_hwndHtml)
        return 0;
    SendMessageW(m_hwndTree, WM_SETREDRAW, FALSE, 0);
    SendMessageW(m_hwndHtml, WM_SETREDRAW, FALSE, 0);

    ResetTree();
    std::vector<CChannel*> channels;
    pList->GetChannels(channels);
    for (CChannel* pChannel : channels)
        InsertChannel(pChannel);

    // The selection change writes the welcome page.
    SendMessageW(m_hwndTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(m_hRootItem));
    SendMessageW(m_hwndTree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(m_hRootItem));

    SendMessageW(m_hwndTree, WM_SETREDRAW, TRUE, 0);
    SendMessageW(m_hwndHtml, WM_SETREDRAW, TRUE, 0);
    return 1;
}

int CMainWindow::ResetTree()
{
    SendToViewer(DTM_CLEAR, 0);
    if (m_hRootItem) {
        SendMessageW(m_hwndTree, TVM_SELECTITEM, TVGN_CARET, 0);
        SendMessageW(m_hwndTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        m_hRootItem = nullptr;
    }
    m_siteItems.clear();
    m_hRootItem = InsertChannel(nullptr);
    return 1;
}

HTREEITEM CMainWindow::InsertChannel(CChannel* pChannel)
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
        if (!CLocalStore::BuildPath(path, pChannel->GetFileName(), MAX_PATH))
            return nullptr;
        insert.item.lParam = reinterpret_cast<LPARAM>(pChannel);
        // Only a site with a cached feed has anything to expand.
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
            insert.item.mask |= TVIF_CHILDREN;
            insert.item.cChildren = 1;
        }
        insert.hParent = m_hRootItem;
    }
    auto hItem = reinterpret_cast<HTREEITEM>(
        SendMessageW(m_hwndTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (hItem && pChannel && m_hRootItem)
        m_siteItems.insert(hItem);
    return hItem;
}

int CMainWindow::OnGetDispInfo(NMTVDISPINFOW* pInfo)
{
    if (!pInfo)
        return 0;
    TVITEMW& item = pInfo->item;
    if (m_hRootItem && item.hItem == m_hRootItem) {
        item.iImage = kGlobeImage;
        item.iSelectedImage = kGlobeImage;
        item.mask |= TVIF_STATE;
        item.state = TVIS_BOLD;
        item.stateMask = TVIS_BOLD;
        if (item.mask & TVIF_TEXT)
            item.pszText = const_cast<WCHAR*>(kRootText);
        return 1;
    }

    if (IsSiteItem(item.hItem)) {
        auto* pChannel = reinterpret_cast<CChannel*>(item.lParam);
        if (!pChannel) {
            CopyItemText(item, kUnknown);
            return 0;
        }
        if (item.mask == 0)
            return 1;
        item.iImage = kGlobeImage;
        item.iSelectedImage = kGlobeImage;
        CopyItemText(item, pChannel->GetTitle() ? pChannel->GetTitle() : kUnknown);
        return 1;
    }

    auto* pHeadline = reinterpret_cast<CChannelItem*>(item.lParam);
    if (!pHeadline) {
        CopyItemText(item, kUnknown);
        return 0;
    }
    if (item.mask == 0)
        return 1;
    item.iImage = kPageImage;
    item.iSelectedImage = kPageImage;
    CopyItemText(item, pHeadline->GetTitle() ? pHeadline->GetTitle() : kUnknown);
    return 1;
}

int CMainWindow::OnSelChanged(NMTREEVIEWW* pInfo)
{
    if (!pInfo)
        return 0;
    m_selectionInCollapse = false;   // the tree has told of the change itself
    HTREEITEM hItem = pInfo->itemNew.hItem;
    if (!hItem)
        return 1;   // the viewer keeps its page
    if (hItem == m_hRootItem) {
        ShowWelcomePage();
        return 1;
    }
    if (IsSiteItem(hItem)) {
        auto* pChannel = reinterpret_cast<CChannel*>(pInfo->itemNew.lParam);
        if (!pChannel)
            return 0;
        return ShowChannelPage(pChannel);
    }
    return ShowItemPage(reinterpret_cast<CChannelItem*>(pInfo->itemNew.lParam));
}

int CMainWindow::ShowWelcomePage()
{
    SendToViewer(DTM_CLEAR, 0);
    WCHAR text[kSitePieceSize] = L"";
    LoadStringW(g_hInstance, IDS_WELCOMEPAGE, text, kSitePieceSize);
    AppendToViewer(text);
    SendToViewer(DTM_ENDOFSOURCE, 0);
    return 1;
}

int CMainWindow::ShowChannelPage(CChannel* pChannel)
{
    if (!pChannel)
        return 0;
    SendToViewer(DTM_CLEAR, 0);
    // A site page always shows fitted to the screen.
    m_bFitToScreen = 1;
    SendToViewer(DTM_ENABLESHRINK, 1);

    AppendToViewer(kPageStart);
    {
        CPiece<kSitePieceSize> heading;
        FormatHeading(heading, pChannel->GetHtmlUrl(), pChannel->GetTitle());
        AppendToViewer(heading.Text());
    }
    {
        CPiece<kSitePieceSize> date;
        date << L"<font size=\"-2\">Last Updated: "
             << (pChannel->GetDateDownloaded() ? pChannel->GetDateDownloaded() : L"None") << L"</font>";
        AppendToViewer(date.Text());
    }
    AppendToViewer(L"<BR><BR>");
    {
        CPiece<kSitePieceSize> description;
        description << L"<small>"
                    << (pChannel->GetDescription() ? pChannel->GetDescription() : L"No Description")
                    << L"</small></body></html>";
        AppendToViewer(description.Text());
    }
    SendToViewer(DTM_ENDOFSOURCE, 0);
    return 1;
}

int CMainWindow::ShowItemPage(CChannelItem* pItem)
{
    if (!pItem)
        return 0;
    SendToViewer(DTM_CLEAR, 0);
    SendMessageW(m_hwndHtml, WM_SETREDRAW, FALSE, 0);

    AppendToViewer(kPageStart);
    // A title made from the description would only repeat its start.
    if (!pItem->IsTitleFromDescription()) {
        CPiece<kHeadingSize> heading;
        FormatHeading(heading, pItem->GetLink(), pItem->GetTitle());
        AppendToViewer(heading.Text());
    }
    AppendToViewer(L"<small>");
    AppendToViewer(pItem->GetDescription() ? pItem->GetDescription() : L"");
    AppendToViewer(L"</small></body></html>");

    SendToViewer(DTM_ENDOFSOURCE, 0);
    SendMessageW(m_hwndHtml, WM_SETREDRAW, TRUE, 0);
    return 1;
}

int CMainWindow::OnItemExpanding(NMTREEVIEWW* pInfo)
{
    if (!pInfo || !pInfo->itemNew.hItem)
        return 0;
    HTREEITEM hItem = pInfo->itemNew.hItem;
    if (hItem == m_hRootItem)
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
        MessageBoxW(m_hWnd, L"There was a problem expanding the site. Is the XML a valid feed?", L"Rillcaster",
                    MB_ICONERROR);
    // The site expands all the same, then with no headlines.
    return 1;
}

void CMainWindow::OnItemCollapsing(NMTREEVIEWW* pInfo)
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

void CMainWindow::OnItemCollapsed()
{
    // The tree may still move its selection once this notification returns.
    if (m_selectionInCollapse)
        PostMessageW(m_hWnd, UM_COLLAPSEDONE, 0, 0);
}

LRESULT CMainWindow::OnCollapseDone()
{
    // Cleared when the tree has told of the new selection itself.
    if (!m_selectionInCollapse)
        return 0;
    m_selectionInCollapse = false;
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

int CMainWindow::ExpandChannel(HTREEITEM hItem, CChannel* pChannel)
{
    if (!hItem || !pChannel)
        return 0;
    SendMessageW(m_hwndTree, WM_SETREDRAW, FALSE, 0);
    int loaded;
    {
        CWaitCursor wait;
        loaded = pChannel->LoadItems() ? 1 : 0;
    }
    std::vector<CChannelItem*> items;
    pChannel->GetItems(items);
    for (CChannelItem* pItem : items)
        InsertChannelItem(hItem, pItem);
    // Read once per reload, whether or not the feed could be read.
    pChannel->m_itemsLoaded = 1;
    SendMessageW(m_hwndTree, WM_SETREDRAW, TRUE, 0);
    return loaded;
}

HTREEITEM CMainWindow::InsertChannelItem(HTREEITEM hSiteItem, CChannelItem* pItem)
{
    if (!pItem)
        return nullptr;
    TVINSERTSTRUCTW insert = {};
    insert.hParent = hSiteItem;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = I_IMAGECALLBACK;
    insert.item.iSelectedImage = I_IMAGECALLBACK;
    insert.item.lParam = reinterpret_cast<LPARAM>(pItem);
    return reinterpret_cast<HTREEITEM>(SendMessageW(m_hwndTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}
