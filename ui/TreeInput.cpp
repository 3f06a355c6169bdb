// What the site tree does with the keyboard and the pointer beyond its own
// handling: Enter opens a headline's page or a site, a tap anywhere on a row
// selects the row, the root cannot be closed, a title cut at the tree's edge
// shows whole in a tooltip, and the selected row stays marked while the
// viewer has the focus.
#include "ui/SiteTree.h"

#include <windowsx.h>
#include "model/Channel.h"
#include "ui/ReadingPane.h"
#include "ui/WindowBase.h"

namespace {

const int kTipTextSize = 1024;
// The selected row while the tree has no focus: the splitter bar's grey.
const COLORREF kInactiveSelection = RGB(200, 200, 200);

bool Contains(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.right <= outer.right;
}

} // namespace

void CSiteTree::AttachInput()
{
    m_hHoverItem = nullptr;
    // A tracking tooltip: it shows where and when the tree's pointer handling
    // says, not on the tooltip's own timing over a whole window.
    m_hwndTreeTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_host.HostWindow(),
                                    nullptr, g_hInstance, nullptr);
    if (!m_hwndTreeTip)
        return;
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = m_hwndTree;
    tool.lpszText = const_cast<WCHAR*>(L"");
    SendMessageW(m_hwndTreeTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CSiteTree::OnWindowGone()
{
    // The tooltip, owned by the main window, went before its children.
    m_hwndTreeTip = nullptr;
    m_hHoverItem = nullptr;
}

bool CSiteTree::OnKey(UINT key)
{
    if (key == VK_RETURN) {
        HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
        if (hSelected && (hSelected == m_hRootItem || IsSiteItem(hSelected) || IsFolderItem(hSelected) ||
                          m_favorites.IsEntry(hSelected)))
            TreeView_Expand(m_hwndTree, hSelected, hSelected == m_hRootItem ? TVE_EXPAND : TVE_TOGGLE);
        else if (hSelected)
            OpenSelectedHeadlineLink();
        return true;
    }
    // Closing the root by key: the tree would close it whatever its parent says.
    if ((key == VK_LEFT || key == VK_SUBTRACT) && m_hRootItem &&
        TreeView_GetSelection(m_hwndTree) == m_hRootItem)
        return true;
    return false;
}

HTREEITEM CSiteTree::TreeItemAt(LPARAM lParam, UINT flags) const
{
    TVHITTESTINFO hit = {};
    hit.pt.x = GET_X_LPARAM(lParam);
    hit.pt.y = GET_Y_LPARAM(lParam);
    HTREEITEM hItem = TreeView_HitTest(m_hwndTree, &hit);
    return hItem && (hit.flags & flags) ? hItem : nullptr;
}

void CSiteTree::OpenSelectedHeadlineLink()
{
    const CChannelItem* pItem = HeadlineAt(TreeView_GetSelection(m_hwndTree));
    if (!pItem)
        return;
    const WCHAR* link = pItem->GetLink();
    if (link && link[0])
        m_pane.OnHotspot(link);
}

bool CSiteTree::OnButton(UINT uMsg, LPARAM lParam)
{
    HideTip();
    if (uMsg == WM_LBUTTONDBLCLK) {
        // A double tap on a headline opens its page in the browser.
        HTREEITEM hItem = TreeItemAt(lParam, TVHT_ONITEM | TVHT_ONITEMRIGHT);
        if (hItem && hItem != m_hRootItem && !IsSiteItem(hItem)) {
            TreeView_SelectItem(m_hwndTree, hItem);
            OpenSelectedHeadlineLink();
            return true;
        }
        // A double tap opens or closes the item; the root stays open.
        return m_hRootItem && TreeItemAt(lParam, TVHT_ONITEM | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT) == m_hRootItem;
    }
    // The whole row is the item: beside its text and in its indent too. The
    // tree then goes on with the tap as usual (focus, nothing else there).
    if (HTREEITEM hItem = TreeItemAt(lParam, TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT))
        TreeView_SelectItem(m_hwndTree, hItem);
    return false;
}

void CSiteTree::OnMouse(UINT uMsg, LPARAM lParam)
{
    switch (uMsg) {
    case WM_MOUSEMOVE: {
        HTREEITEM hItem = TreeItemAt(lParam, TVHT_ONITEM);
        if (hItem == m_hHoverItem)
            return;
        HideTip();
        m_hHoverItem = hItem;
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE | (hItem ? static_cast<DWORD>(TME_HOVER) : 0u),
                                 m_hwndTree, HOVER_DEFAULT};
        TrackMouseEvent(&track);
        return;
    }
    case WM_MOUSEHOVER:
        if (HTREEITEM hItem = TreeItemAt(lParam, TVHT_ONITEM))
            ShowTreeTip(hItem);
        return;
    case WM_MOUSELEAVE:
        m_hHoverItem = nullptr;
        HideTip();
        return;
    default:   // the rows move under the pointer
        HideTip();
        return;
    }
}

void CSiteTree::ShowTreeTip(HTREEITEM hItem)
{
    if (!m_hwndTreeTip)
        return;
    RECT client, text;
    GetClientRect(m_hwndTree, &client);
    if (!TreeView_GetItemRect(m_hwndTree, hItem, &text, TRUE) || Contains(client, text)) {
        HideTip();
        return;
    }

    WCHAR title[kTipTextSize] = L"";
    TVITEMW item = {};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = hItem;
    item.pszText = title;
    item.cchTextMax = kTipTextSize;
    if (!TreeView_GetItem(m_hwndTree, &item) || !title[0]) {
        HideTip();
        return;
    }

    // Wrapped to the screen, just below the row so that the pointer stays on
    // the tree, or above it when there is no room below.
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(m_hwndTree, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    SendMessageW(m_hwndTreeTip, TTM_SETMAXTIPWIDTH, 0, work.right - work.left - 8);

    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = m_hwndTree;
    tool.lpszText = title;
    SendMessageW(m_hwndTreeTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    const LRESULT size = SendMessageW(m_hwndTreeTip, TTM_GETBUBBLESIZE, 0, reinterpret_cast<LPARAM>(&tool));
    const int width = LOWORD(size), height = HIWORD(size);

    POINT below = {text.left, text.bottom + 1}, above = {text.left, text.top};
    ClientToScreen(m_hwndTree, &below);
    ClientToScreen(m_hwndTree, &above);
    POINT at = below;
    if (at.y + height > work.bottom)
        at.y = above.y - height - 1;
    if (at.x + width > work.right)
        at.x = work.right - width;
    if (at.x < work.left)
        at.x = work.left;
    SendMessageW(m_hwndTreeTip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(m_hwndTreeTip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void CSiteTree::HideTip()
{
    if (!m_hwndTreeTip)
        return;
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = m_hwndTree;
    SendMessageW(m_hwndTreeTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CSiteTree::OnTreeCustomDraw(NMTVCUSTOMDRAW* pDraw)
{
    switch (pDraw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        auto hItem = reinterpret_cast<HTREEITEM>(pDraw->nmcd.dwItemSpec);
        // Wine's tree draws the selection of a tree without the focus in the
        // window's own colour, invisible; the reader would lose which headline
        // the viewer shows.
        if (GetFocus() != m_hwndTree && hItem && hItem == TreeView_GetSelection(m_hwndTree)) {
            pDraw->clrText = GetSysColor(COLOR_WINDOWTEXT);
            pDraw->clrTextBk = kInactiveSelection;
        }
        // New headlines in bold: chosen here, so that marking thousands read
        // changes no tree item. The record is only looked up, never read.
        if (m_hTreeBoldFont.Valid() &&
            m_news.IsShownNew(reinterpret_cast<const CChannelItem*>(pDraw->nmcd.lItemlParam)) && !IsSiteItem(hItem)) {
            SelectObject(pDraw->nmcd.hdc, m_hTreeBoldFont.Get());
            return CDRF_NEWFONT;
        }
        return CDRF_DODEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}
