// What the site tree and the viewer do with the keyboard and the pointer
// beyond their own handling: Tab and Shift+Tab move the focus between them,
// Enter opens a headline's page or a site, Escape goes from the viewer back
// to the tree, Space at the end of a page opens the next new headline,
// Alt and F10 open the menus,
// a tap anywhere on a tree row selects the row, the root cannot be closed,
// a title cut at the tree's edge shows whole in a tooltip, and the selected
// row stays marked while the viewer has the focus. In the viewer Tab goes
// through the page's links before it goes on to the tree, and its context
// menu copies the selection or a link's address.
#include <windowsx.h>
#include <cwchar>
#include <cwctype>
#include "model/Channel.h"
#include "platform/PocketShell.h"
#include "ui/DialogHelpers.h"
#include "res/resource.h"
#include "ui/MainWindow.h"
#include "ui/DialogHelpers.h"
#include "platform/HtmlView.h"

namespace {

const int kTipTextSize = 1024;
// The selected row while the tree has no focus: the splitter bar's grey.
const COLORREF kInactiveSelection = RGB(200, 200, 200);

bool Contains(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.right <= outer.right;
}

} // namespace

void CMainWindow::AttachPaneInput()
{
    m_hwndFocusPane = nullptr;
    m_hHoverItem = nullptr;
    // Classic subclassing, not SetWindowSubclass: Wine keeps that one's data in
    // a window property, and reading it costs a trip to the server with every
    // message, 0.2 ms each here, which made filling the tree 20 times slower.
    // The panes find this object through their parent, the main window.
    m_pfnTreeProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_hwndTree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaneProc)));
    m_pfnHtmlProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_pane.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaneProc)));

    // A tracking tooltip: it shows where and when the tree's pointer handling
    // says, not on the tooltip's own timing over a whole window.
    m_hwndTreeTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                                    g_hInstance, nullptr);
    if (!m_hwndTreeTip)
        return;
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = m_hwndTree;
    tool.lpszText = const_cast<WCHAR*>(L"");
    SendMessageW(m_hwndTreeTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CALLBACK CMainWindow::PaneProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<CMainWindow*>(
        reinterpret_cast<CWindowBase*>(GetWindowLongPtrW(GetParent(hWnd), GWLP_USERDATA)));
    if (!self || (hWnd != self->m_hwndTree && hWnd != self->m_pane.Window()))
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    const bool isTree = hWnd == self->m_hwndTree;
    const WNDPROC pfnNext = isTree ? self->m_pfnTreeProc : self->m_pfnHtmlProc;
    switch (uMsg) {
    case WM_KEYDOWN:
        self->m_menuKeyDown = 0;
        if (isTree)
            self->HideTreeTip();
        if (self->OnPaneKey(hWnd, static_cast<UINT>(wParam)))
            return 0;
        break;
    case WM_CHAR:
        if (wParam == L'\t')
            return 0;   // the key itself moved the focus; the tree would search for a tab
        if (isTree && (wParam == L'\r' || wParam == 0x1B))
            return 0;   // handled as keys; the tree would beep
        break;
    case WM_SETFOCUS:
        self->m_hwndFocusPane = hWnd;
        break;
    case WM_CONTEXTMENU:
        if (!isTree) {
            self->ShowViewerMenu(lParam);
            return 0;
        }
        break;
    case WM_SYSKEYDOWN:
        // Alt pressed and let go alone, or F10, opens the first menu. Kept
        // here, not left to the default handling, which sends it to the
        // top-level window only on some systems.
        if (!(lParam & 0x40000000))   // a key held down repeats: still alone
            self->m_menuKeyDown = wParam == VK_MENU || wParam == VK_F10 ? wParam : 0;
        break;
    case WM_SYSKEYUP:
    case WM_KEYUP:
        if (self->m_menuKeyDown && wParam == self->m_menuKeyDown) {
            self->m_menuKeyDown = 0;
            self->OnMenuKey(0);
            return 0;
        }
        self->m_menuKeyDown = 0;
        break;
    case WM_SYSCOMMAND:
        // Alt and a letter reach the focused pane as the menu key; the menus
        // are the main window's, whose menu bar is no system menu bar.
        if ((wParam & 0xFFF0) == SC_KEYMENU) {
            self->OnMenuKey(static_cast<WCHAR>(lParam));
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (isTree && self->OnTreeButton(uMsg, lParam))
            return 0;
        break;
    case WM_MOUSEMOVE:
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
    case WM_MOUSEWHEEL:
    case WM_VSCROLL:
    case WM_HSCROLL:
        if (isTree)
            self->OnTreeMouse(uMsg, lParam);
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnNext));
        if (isTree) {
            // The tooltip, owned by the main window, went before its children.
            self->m_hwndTreeTip = nullptr;
            self->m_hHoverItem = nullptr;
            if (self->m_hwndFocusPane == hWnd)
                self->m_hwndFocusPane = nullptr;
        }
        break;
    }
    return CallWindowProcW(pfnNext, hWnd, uMsg, wParam, lParam);
}

LRESULT CMainWindow::OnSetFocus()
{
    // The main window itself takes no keys; the pane the user was in does.
    HWND hPane = m_hwndFocusPane && IsWindow(m_hwndFocusPane) ? m_hwndFocusPane : m_hwndTree;
    if (hPane)
        SetFocus(hPane);
    return 0;
}

bool CMainWindow::OnPaneKey(HWND hPane, UINT key)
{
    if (key == VK_TAB) {
        // The viewer's links come one by one, then the tree; from the tree the
        // first (Shift: the last) link. A hidden tree (height 0) cannot take the focus.
        const WPARAM forward = GetKeyState(VK_SHIFT) < 0 ? 0 : 1;
        if (hPane == m_pane.Window() && SendMessageW(m_pane.Window(), DTM_NEXTLINK, forward, 0))
            return true;
        HWND hOther = hPane == m_hwndTree ? m_pane.Window() : m_hwndTree;
        RECT rc;
        if (hOther && GetClientRect(hOther, &rc) && rc.bottom > rc.top) {
            SetFocus(hOther);
            if (hOther == m_pane.Window())
                SendMessageW(m_pane.Window(), DTM_NEXTLINK, forward, 0);
        }
        return true;
    }
    if (hPane == m_pane.Window() && key == VK_ESCAPE) {
        SetFocus(m_hwndTree);
        return true;
    }
    // Space pages down the viewer; at the end of the page it goes on to the
    // next new headline.
    if (hPane == m_pane.Window() && key == VK_SPACE && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 &&
        IsViewerAtEnd()) {
        if (!OpenNextNew())
            ShowAppMessage(m_hWnd, IDS_NOMORENEW, MB_ICONINFORMATION);
        return true;
    }
    if (hPane == m_hwndTree && key == VK_RETURN) {
        HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
        if (hSelected && (hSelected == m_hRootItem || IsSiteItem(hSelected) || IsFolderItem(hSelected) ||
                          m_favorites.IsEntry(hSelected)))
            TreeView_Expand(m_hwndTree, hSelected, hSelected == m_hRootItem ? TVE_EXPAND : TVE_TOGGLE);
        else if (hSelected)
            OpenSelectedHeadlineLink();
        return true;
    }
    // Closing the root by key: the tree would close it whatever its parent says.
    if (hPane == m_hwndTree && (key == VK_LEFT || key == VK_SUBTRACT) && m_hRootItem &&
        TreeView_GetSelection(m_hwndTree) == m_hRootItem)
        return true;
    return false;
}

// The viewer's menu, for a press held still, the right button or the menu key
// (lParam -1: at the link with the focus mark, or the viewer's corner).
void CMainWindow::ShowViewerMenu(LPARAM lParam)
{
    POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    LRESULT link = 0;
    if (lParam == -1) {
        link = SendMessageW(m_pane.Window(), DTM_LINKAT, 0, -1);
        at = {8, 8};
        ClientToScreen(m_pane.Window(), &at);
    } else {
        POINT client = at;
        ScreenToClient(m_pane.Window(), &client);
        link = SendMessageW(m_pane.Window(), DTM_LINKAT, 0, MAKELPARAM(client.x, client.y));
    }
    HMENU hMenu = CreatePopupMenu();
    if (!hMenu)
        return;
    const UINT copyFlags = SendMessageW(m_pane.Window(), DTM_ISSELECTION, 0, 0) ? MF_STRING : MF_STRING | MF_GRAYED;
    AppendMenuW(hMenu, copyFlags, IDM_VIEWER_COPY, LoadAppString(IDS_VIEWER_COPY).c_str());
    if (link)
        AppendMenuW(hMenu, MF_STRING, IDM_VIEWER_COPYLINK, LoadAppString(IDS_VIEWER_COPYLINK).c_str());
    AppendMenuW(hMenu, MF_STRING, IDM_VIEWER_SELECTALL, LoadAppString(IDS_VIEWER_SELECTALL).c_str());
    const UINT command = UINT(TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN,
                                             at.x, at.y, 0, m_hWnd, nullptr));
    DestroyMenu(hMenu);
    switch (command) {
    case IDM_VIEWER_COPY: SendMessageW(m_pane.Window(), WM_COPY, 0, 0); break;
    case IDM_VIEWER_COPYLINK: SendMessageW(m_pane.Window(), DTM_COPYLINK, WPARAM(link), 0); break;
    case IDM_VIEWER_SELECTALL: SendMessageW(m_pane.Window(), DTM_SELECTALL, 0, 0); break;
    default: break;
    }
}

HTREEITEM CMainWindow::TreeItemAt(LPARAM lParam, UINT flags) const
{
    TVHITTESTINFO hit = {};
    hit.pt.x = GET_X_LPARAM(lParam);
    hit.pt.y = GET_Y_LPARAM(lParam);
    HTREEITEM hItem = TreeView_HitTest(m_hwndTree, &hit);
    return hItem && (hit.flags & flags) ? hItem : nullptr;
}

bool CMainWindow::IsViewerAtEnd() const
{
    SCROLLINFO info = {sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    const HWND hViewer = m_pane.Window();
    if (!(GetWindowLongPtrW(hViewer, GWL_STYLE) & WS_VSCROLL) || !GetScrollInfo(hViewer, SB_VERT, &info))
        return true;   // all of it shows
    return info.nPage == 0 || info.nPos + static_cast<int>(info.nPage) > info.nMax;
}

void CMainWindow::OpenSelectedHeadlineLink()
{
    const CChannelItem* pItem = HeadlineAt(TreeView_GetSelection(m_hwndTree));
    if (!pItem)
        return;
    const WCHAR* link = pItem->GetLink();
    if (link && link[0])
        m_pane.OnHotspot(link);
}

void CMainWindow::OnMenuKey(WCHAR letter)
{
    // Alt alone or F10 (no letter) opens the first menu; a letter the menu
    // whose name underlines it.
    HMENU hMenu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(IDR_MAINMENU));
    if (!hMenu)
        return;
    int index = letter ? -1 : 0;
    const int count = GetMenuItemCount(hMenu);
    for (int i = 0; letter && i < count && index < 0; ++i) {
        WCHAR name[64] = L"";
        GetMenuStringW(hMenu, static_cast<UINT>(i), name, ARRAYSIZE(name), MF_BYPOSITION);
        const WCHAR* amp = wcschr(name, L'&');
        if (amp && amp[1] && towupper(amp[1]) == towupper(letter))
            index = i;
    }
    DestroyMenu(hMenu);
    if (index >= 0)
        SendMessageW(m_hwndMenuBar, SHCMBM_DROPDOWN, static_cast<WPARAM>(index), 0);
}

bool CMainWindow::OnTreeButton(UINT uMsg, LPARAM lParam)
{
    HideTreeTip();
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

void CMainWindow::OnTreeMouse(UINT uMsg, LPARAM lParam)
{
    switch (uMsg) {
    case WM_MOUSEMOVE: {
        HTREEITEM hItem = TreeItemAt(lParam, TVHT_ONITEM);
        if (hItem == m_hHoverItem)
            return;
        HideTreeTip();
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
        HideTreeTip();
        return;
    default:   // the rows move under the pointer
        HideTreeTip();
        return;
    }
}

void CMainWindow::ShowTreeTip(HTREEITEM hItem)
{
    if (!m_hwndTreeTip)
        return;
    RECT client, text;
    GetClientRect(m_hwndTree, &client);
    if (!TreeView_GetItemRect(m_hwndTree, hItem, &text, TRUE) || Contains(client, text)) {
        HideTreeTip();
        return;
    }

    WCHAR title[kTipTextSize] = L"";
    TVITEMW item = {};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = hItem;
    item.pszText = title;
    item.cchTextMax = kTipTextSize;
    if (!TreeView_GetItem(m_hwndTree, &item) || !title[0]) {
        HideTreeTip();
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

void CMainWindow::HideTreeTip()
{
    if (!m_hwndTreeTip)
        return;
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = m_hwndTree;
    SendMessageW(m_hwndTreeTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CMainWindow::OnTreeCustomDraw(NMTVCUSTOMDRAW* pDraw)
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
