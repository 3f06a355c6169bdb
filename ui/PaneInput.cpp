// What the two panes do with the keyboard beyond their own handling: Tab and
// Shift+Tab move the focus between them, Escape goes from the viewer back to
// the tree, Space at the end of a page opens the next new headline, Alt and
// F10 open the menus. In the viewer Tab goes through the page's links before
// it goes on to the tree, and its context menu copies the selection or a
// link's address. The tree's own (taps, Enter, the tooltip) is TreeInput.cpp.
#include <windowsx.h>
#include <cwchar>
#include <cwctype>
#include "platform/PocketShell.h"
#include "ui/DialogHelpers.h"
#include "res/resource.h"
#include "ui/MainWindow.h"
#include "ui/DialogHelpers.h"
#include "platform/HtmlView.h"

void CMainWindow::AttachPaneInput()
{
    m_hwndFocusPane = nullptr;
    // Classic subclassing, not SetWindowSubclass: Wine keeps that one's data in
    // a window property, and reading it costs a trip to the server with every
    // message, 0.2 ms each here, which made filling the tree 20 times slower.
    // The panes find this object through their parent, the main window.
    m_pfnTreeProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_tree.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaneProc)));
    m_pfnHtmlProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_pane.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaneProc)));

    m_tree.AttachInput();
}

LRESULT CALLBACK CMainWindow::PaneProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<CMainWindow*>(
        reinterpret_cast<CWindowBase*>(GetWindowLongPtrW(GetParent(hWnd), GWLP_USERDATA)));
    if (!self || (hWnd != self->m_tree.Window() && hWnd != self->m_pane.Window()))
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    const bool isTree = hWnd == self->m_tree.Window();
    const WNDPROC pfnNext = isTree ? self->m_pfnTreeProc : self->m_pfnHtmlProc;
    switch (uMsg) {
    case WM_KEYDOWN:
        self->m_menuKeyDown = 0;
        if (isTree)
            self->m_tree.HideTip();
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
        if (isTree && self->m_tree.OnButton(uMsg, lParam))
            return 0;
        break;
    case WM_MOUSEMOVE:
    case WM_MOUSEHOVER:
    case WM_MOUSELEAVE:
    case WM_MOUSEWHEEL:
    case WM_VSCROLL:
    case WM_HSCROLL:
        if (isTree)
            self->m_tree.OnMouse(uMsg, lParam);
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnNext));
        if (isTree) {
            self->m_tree.OnWindowGone();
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
    HWND hPane = m_hwndFocusPane && IsWindow(m_hwndFocusPane) ? m_hwndFocusPane : m_tree.Window();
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
        HWND hOther = hPane == m_tree.Window() ? m_pane.Window() : m_tree.Window();
        RECT rc;
        if (hOther && GetClientRect(hOther, &rc) && rc.bottom > rc.top) {
            SetFocus(hOther);
            if (hOther == m_pane.Window())
                SendMessageW(m_pane.Window(), DTM_NEXTLINK, forward, 0);
        }
        return true;
    }
    if (hPane == m_pane.Window() && key == VK_ESCAPE) {
        SetFocus(m_tree.Window());
        return true;
    }
    // Space pages down the viewer; at the end of the page it goes on to the
    // next new headline.
    if (hPane == m_pane.Window() && key == VK_SPACE && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 &&
        IsViewerAtEnd()) {
        if (!m_tree.OpenNextNew())
            ShowAppMessage(m_hWnd, IDS_NOMORENEW, MB_ICONINFORMATION);
        return true;
    }
    return hPane == m_tree.Window() && m_tree.OnKey(key);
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

bool CMainWindow::IsViewerAtEnd() const
{
    SCROLLINFO info = {sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    const HWND hViewer = m_pane.Window();
    if (!(GetWindowLongPtrW(hViewer, GWL_STYLE) & WS_VSCROLL) || !GetScrollInfo(hViewer, SB_VERT, &info))
        return true;   // all of it shows
    return info.nPage == 0 || info.nPos + static_cast<int>(info.nPage) > info.nMax;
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

