// The shell subset for the desktop. The menu bar is a child window of its owner,
// docked along the bottom of the owner's client area at full width; inside it a
// toolbar carries the drop-down menu buttons and any command buttons, and for
// dialogs a Done button sits at its right end.
//
// The bar is a window of its own rather than the toolbar itself because a
// toolbar's notifications and commands go to its parent: the bar receives them,
// opens the drop-down menus itself and passes commands on to the owner, which
// then sees what it would see on the device (WM_INITMENUPOPUP, WM_COMMAND).
#include "platform/PocketShell.h"

#include <memory>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const wchar_t kMenuBarClass[] = L"PocketMenuBar";
const wchar_t kSipPrefClass[] = L"SIPPREF";
const int kBarHeight = 26;                 // the device's menu bar height
const int kDoneWidth = 44;
const int kMenuButtonMargin = 7;
const int kDefaultImageSize = 16;
const COLORREF kImageMask = RGB(0xC0, 0xC0, 0xC0);

struct MenuDeleter { void operator()(HMENU h) const { DestroyMenu(h); } };
struct ImageListDeleter { void operator()(HIMAGELIST h) const { ImageList_Destroy(h); } };
struct BitmapDeleter { void operator()(HBITMAP h) const { DeleteObject(h); } };
using MenuPtr = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;
using ImageListPtr = std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, ImageListDeleter>;
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

struct MenuBar
{
    HWND hwndToolbar = nullptr;
    HWND hwndDone = nullptr;
    MenuPtr menu;                      // its submenus drop down from the first buttons
    int menuButtons = 0;
    ImageListPtr images;
    std::vector<std::wstring> tooltips;   // one per button, in button order
    HMENU trackedPopup = nullptr;      // the drop-down being shown, if any
};

MenuBar* BarData(HWND hwndBar)
{
    return reinterpret_cast<MenuBar*>(GetWindowLongPtrW(hwndBar, GWLP_USERDATA));
}

HINSTANCE ShellModule()
{
    return GetModuleHandleW(nullptr);
}

// Fits the bar to the bottom of its owner's client area and keeps it above its
// siblings, so that a dialog's controls never draw over it.
void DockMenuBar(HWND hwndBar)
{
    RECT rc;
    GetClientRect(GetParent(hwndBar), &rc);
    SetWindowPos(hwndBar, HWND_TOP, 0, rc.bottom - kBarHeight, rc.right - rc.left, kBarHeight, SWP_NOACTIVATE);
}

void LayOutBar(HWND hwndBar, const MenuBar& bar)
{
    RECT rc;
    GetClientRect(hwndBar, &rc);
    int toolbarWidth = rc.right;
    if (bar.hwndDone) {
        toolbarWidth -= kDoneWidth + 2;
        MoveWindow(bar.hwndDone, rc.right - kDoneWidth - 1, 3, kDoneWidth, rc.bottom - 5, TRUE);
    }
    MoveWindow(bar.hwndToolbar, 0, 1, toolbarWidth > 0 ? toolbarWidth : 0, rc.bottom - 1, TRUE);
}

// The owner's window procedure is replaced directly to hear its WM_SIZE, and
// the previous one kept in a table of our own: comctl32's SetWindowSubclass
// looks its data up in a window property on every message, which under Wine is
// a server round trip (tens of microseconds) on the main window's busiest path,
// the tree's text callbacks. Owners and bars live on the UI thread only.
struct DockedOwner
{
    WNDPROC previous;
    HWND hwndBar;
};
std::unordered_map<HWND, DockedOwner>& DockedOwners()
{
    static std::unordered_map<HWND, DockedOwner> owners;
    return owners;
}

LRESULT CALLBACK DockOwnerProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto& owners = DockedOwners();
    auto it = owners.find(hwnd);
    if (it == owners.end())
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    WNDPROC previous = it->second.previous;
    if (uMsg == WM_SIZE && it->second.hwndBar)
        DockMenuBar(it->second.hwndBar);
    else if (uMsg == WM_NCDESTROY)
        owners.erase(it);
    return CallWindowProcW(previous, hwnd, uMsg, wParam, lParam);
}

void DockToOwner(HWND hwndOwner, HWND hwndBar)
{
    auto& owners = DockedOwners();
    auto it = owners.find(hwndOwner);
    if (it != owners.end()) {
        it->second.hwndBar = hwndBar;   // a new bar for the same owner
        return;
    }
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwndOwner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DockOwnerProc)));
    if (previous)
        owners[hwndOwner] = DockedOwner{previous, hwndBar};
}

void UndockFromOwner(HWND hwndOwner, HWND hwndBar)
{
    auto& owners = DockedOwners();
    auto it = owners.find(hwndOwner);
    if (it == owners.end() || it->second.hwndBar != hwndBar)
        return;
    // Put the owner's procedure back when nobody has replaced ours since;
    // otherwise stay in the chain and just stop docking.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwndOwner, GWLP_WNDPROC)) == DockOwnerProc) {
        SetWindowLongPtrW(hwndOwner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.previous));
        owners.erase(it);
    } else {
        it->second.hwndBar = nullptr;
    }
}

void ApplyTooltips(const MenuBar& bar)
{
    auto hwndTips = reinterpret_cast<HWND>(SendMessageW(bar.hwndToolbar, TB_GETTOOLTIPS, 0, 0));
    if (!hwndTips)
        return;
    int count = static_cast<int>(SendMessageW(bar.hwndToolbar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count && i < static_cast<int>(bar.tooltips.size()); ++i) {
        TBBUTTON button = {};
        if (!SendMessageW(bar.hwndToolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button)) ||
            (button.fsStyle & BTNS_SEP))
            continue;
        TOOLINFOW ti = {};
        ti.cbSize = sizeof(ti);
        ti.hwnd = bar.hwndToolbar;
        ti.uId = static_cast<UINT_PTR>(button.idCommand);
        ti.lpszText = const_cast<LPWSTR>(bar.tooltips[i].c_str());
        SendMessageW(hwndTips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

// The texts are copied: the caller's array may be a local one.
LRESULT OnSetTooltips(MenuBar& bar, WPARAM count, LPARAM lParam)
{
    auto* texts = reinterpret_cast<const LPCWSTR*>(lParam);
    if (count && !texts)
        return FALSE;
    bar.tooltips.clear();
    for (WPARAM i = 0; i < count; ++i)
        bar.tooltips.emplace_back(texts[i] ? texts[i] : L"");
    ApplyTooltips(bar);
    return TRUE;
}

// Drops down the submenu of a menu button above it. The owner hears of it first,
// with the button's command in the low word of lParam, as the device's menu bar
// tells it; the chosen command is posted afterwards, as a menu posts it, so that
// a command that closes the owner does not pull the toolbar out from under us.
void DropDownMenu(HWND hwndBar, MenuBar& bar, int command)
{
    int index = static_cast<int>(SendMessageW(bar.hwndToolbar, TB_COMMANDTOINDEX, command, 0));
    if (index < 0 || index >= bar.menuButtons || !bar.menu)
        return;
    HMENU popup = GetSubMenu(bar.menu.get(), index);
    if (!popup)
        return;
    HWND hwndOwner = GetParent(hwndBar);
    RECT rcButton;
    SendMessageW(bar.hwndToolbar, TB_GETRECT, command, reinterpret_cast<LPARAM>(&rcButton));
    MapWindowPoints(bar.hwndToolbar, nullptr, reinterpret_cast<POINT*>(&rcButton), 2);

    SendMessageW(hwndOwner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(command, FALSE));
    SendMessageW(bar.hwndToolbar, TB_PRESSBUTTON, command, MAKELPARAM(TRUE, 0));
    TPMPARAMS tpm = {sizeof(tpm), rcButton};
    bar.trackedPopup = popup;
    UINT chosen = TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_VERTICAL | TPM_RETURNCMD,
                                   rcButton.left, rcButton.top, hwndBar, &tpm);
    bar.trackedPopup = nullptr;
    SendMessageW(bar.hwndToolbar, TB_PRESSBUTTON, command, MAKELPARAM(FALSE, 0));
    if (chosen)
        PostMessageW(hwndOwner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

// A desktop toolbar in list style keeps room for an image on every button, so
// the menu buttons draw themselves: their label alone, inverted while their menu
// is down, as on the device.
LRESULT DrawMenuButton(const MenuBar& bar, NMTBCUSTOMDRAW* pDraw)
{
    if (pDraw->nmcd.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (pDraw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT)
        return CDRF_DODEFAULT;
    int command = static_cast<int>(pDraw->nmcd.dwItemSpec);
    int index = static_cast<int>(SendMessageW(bar.hwndToolbar, TB_COMMANDTOINDEX, command, 0));
    if (index < 0 || index >= bar.menuButtons)
        return CDRF_DODEFAULT;

    wchar_t label[64] = L"";
    SendMessageW(bar.hwndToolbar, TB_GETBUTTONTEXTW, command, reinterpret_cast<LPARAM>(label));
    LRESULT state = SendMessageW(bar.hwndToolbar, TB_GETSTATE, command, 0);
    const bool down = (state & TBSTATE_PRESSED) || (pDraw->nmcd.uItemState & CDIS_SELECTED);
    HDC hdc = pDraw->nmcd.hdc;
    RECT rc = pDraw->nmcd.rc;
    FillRect(hdc, &rc, GetSysColorBrush(down ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    SetBkMode(hdc, TRANSPARENT);
    COLORREF text = GetSysColor(down ? COLOR_HIGHLIGHTTEXT : (state & TBSTATE_ENABLED) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    SetTextColor(hdc, text);
    DrawTextW(hdc, label, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    return CDRF_SKIPDEFAULT;
}

LRESULT OnNotify(HWND hwndBar, MenuBar& bar, NMHDR* pHdr)
{
    if (pHdr->hwndFrom == bar.hwndToolbar && pHdr->code == NM_CUSTOMDRAW)
        return DrawMenuButton(bar, reinterpret_cast<NMTBCUSTOMDRAW*>(pHdr));
    if (pHdr->hwndFrom == bar.hwndToolbar && pHdr->code == TBN_DROPDOWN) {
        DropDownMenu(hwndBar, bar, reinterpret_cast<NMTOOLBARW*>(pHdr)->iItem);
        return TBDDRET_DEFAULT;
    }
    if (pHdr->code == TTN_GETDISPINFOW) {
        // Buttons added after the texts were set ask for theirs here.
        auto* pInfo = reinterpret_cast<NMTTDISPINFOW*>(pHdr);
        int index = static_cast<int>(SendMessageW(bar.hwndToolbar, TB_COMMANDTOINDEX, pHdr->idFrom, 0));
        if (index >= 0 && index < static_cast<int>(bar.tooltips.size()))
            pInfo->lpszText = const_cast<LPWSTR>(bar.tooltips[index].c_str());
        return 0;
    }
    return 0;
}

void PaintBar(HWND hwndBar)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwndBar, &ps);
    RECT rc;
    GetClientRect(hwndBar, &rc);
    rc.bottom = rc.top + 1;
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
    EndPaint(hwndBar, &ps);
}

LRESULT CALLBACK MenuBarProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    MenuBar* pBar = BarData(hwnd);
    if (!pBar)
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);

    switch (uMsg) {
    case WM_SIZE:
        LayOutBar(hwnd, *pBar);
        return 0;
    case WM_PAINT:
        PaintBar(hwnd);
        return 0;
    case WM_NOTIFY:
        return OnNotify(hwnd, *pBar, reinterpret_cast<NMHDR*>(lParam));
    case WM_COMMAND:
        // Command buttons and the Done button speak to the owner.
        return SendMessageW(GetParent(hwnd), WM_COMMAND, wParam, lParam);
    case WM_INITMENUPOPUP:
        // The drop-down itself was announced with its button's command; nested
        // popups (Font Size) pass on as they come.
        if (reinterpret_cast<HMENU>(wParam) != pBar->trackedPopup)
            SendMessageW(GetParent(hwnd), WM_INITMENUPOPUP, wParam, lParam);
        return 0;
    case CB_SETTOOLTIPS:
        return OnSetTooltips(*pBar, wParam, lParam);
    case SHCMBM_DROPDOWN: {
        TBBUTTON button = {};
        if (static_cast<int>(wParam) >= pBar->menuButtons ||
            !SendMessageW(pBar->hwndToolbar, TB_GETBUTTON, wParam, reinterpret_cast<LPARAM>(&button)))
            return FALSE;
        DropDownMenu(hwnd, *pBar, button.idCommand);
        return TRUE;
    }
    case WM_DESTROY:
        UndockFromOwner(GetParent(hwnd), hwnd);
        return 0;
    case WM_NCDESTROY:
        // The toolbar is gone by now; the image list and menu go with the bar.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete pBar;
        return 0;
    }
    // The toolbar messages (TB_ADDBUTTONSW, TB_BUTTONCOUNT, ...) are the inner toolbar's.
    if (uMsg >= WM_USER && uMsg < WM_APP)
        return SendMessageW(pBar->hwndToolbar, uMsg, wParam, lParam);
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

bool RegisterMenuBarClass()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MenuBarProc;
    wc.hInstance = ShellModule();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMenuBarClass;
    return RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The layout of our menu-bar resource: 16-bit words, the menu id and the button
// count, then command, label string id and style for each button.
bool AddMenuButtons(MenuBar& bar, HINSTANCE hInst, UINT resourceId)
{
    HRSRC hrsrc = FindResourceW(hInst, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL hglobal = hrsrc ? LoadResource(hInst, hrsrc) : nullptr;
    auto* words = hglobal ? static_cast<const WORD*>(LockResource(hglobal)) : nullptr;
    DWORD wordCount = hrsrc ? SizeofResource(hInst, hrsrc) / sizeof(WORD) : 0;
    if (!words || wordCount < 2)
        return false;
    WORD menuId = words[0];
    WORD buttons = words[1];
    if (wordCount < 2u + 3u * buttons)
        return false;
    bar.menu.reset(LoadMenuW(hInst, MAKEINTRESOURCEW(menuId)));
    if (!bar.menu || GetMenuItemCount(bar.menu.get()) < buttons)
        return false;

    std::vector<std::wstring> labels(buttons);
    std::vector<TBBUTTON> tb(buttons);
    for (WORD i = 0; i < buttons; ++i) {
        const WORD* entry = words + 2 + 3 * i;
        wchar_t text[64] = L"";
        LoadStringW(hInst, entry[1], text, 64);
        labels[i] = text;
        tb[i] = {};
        tb[i].iBitmap = I_IMAGENONE;
        tb[i].idCommand = entry[0];
        tb[i].fsState = TBSTATE_ENABLED;
        tb[i].fsStyle = static_cast<BYTE>(entry[2]);
        tb[i].iString = reinterpret_cast<INT_PTR>(labels[i].c_str());   // the toolbar copies it
    }
    if (buttons && !SendMessageW(bar.hwndToolbar, TB_ADDBUTTONSW, buttons, reinterpret_cast<LPARAM>(tb.data())))
        return false;
    bar.menuButtons = buttons;

    // Each menu button as wide as its label and a margin, with no room for an image.
    HDC hdc = GetDC(bar.hwndToolbar);
    HGDIOBJ oldFont = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(SendMessageW(bar.hwndToolbar, WM_GETFONT, 0, 0)));
    for (WORD i = 0; i < buttons; ++i) {
        SIZE extent = {};
        GetTextExtentPoint32W(hdc, labels[i].c_str(), static_cast<int>(labels[i].size()), &extent);
        TBBUTTONINFOW info = {};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_SIZE;
        info.cx = static_cast<WORD>(extent.cx + 2 * kMenuButtonMargin);
        SendMessageW(bar.hwndToolbar, TB_SETBUTTONINFOW, tb[i].idCommand, reinterpret_cast<LPARAM>(&info));
    }
    SelectObject(hdc, oldFont);
    ReleaseDC(bar.hwndToolbar, hdc);
    return true;
}

LRESULT CALLBACK SipPrefProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

// There is no input panel here, so the control only has to exist: dialog
// templates name it, and a template whose control class is unknown fails to load.
bool RegisterSipPrefClass()
{
    WNDCLASSW wc = {};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = SipPrefProc;
    wc.hInstance = ShellModule();
    wc.lpszClassName = kSipPrefClass;
    return RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// On the device the shell registers its controls when it loads, before any
// dialog names them; the dialogs call SHInitExtraControls only once their
// controls already exist. So the class is registered at start-up too.
const bool g_sipPrefRegistered = RegisterSipPrefClass();

HWND FindMenuBar(HWND hwndOwner)
{
    return FindWindowExW(hwndOwner, nullptr, kMenuBarClass, nullptr);
}

void AddDoneButton(HWND hwndBar)
{
    MenuBar* pBar = BarData(hwndBar);
    if (!pBar || pBar->hwndDone)
        return;
    pBar->hwndDone = CreateWindowExW(0, L"BUTTON", L"Done", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                     hwndBar, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), ShellModule(),
                                     nullptr);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(pBar->hwndToolbar, WM_GETFONT, 0, 0));
    if (!font)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(pBar->hwndDone, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    LayOutBar(hwndBar, *pBar);
}

}  // namespace

BOOL SHCreateMenuBar(SHMENUBARINFO* pInfo)
{
    if (!pInfo || !IsWindow(pInfo->hwndParent) || !RegisterMenuBarClass())
        return FALSE;
    pInfo->hwndMB = nullptr;
    const bool empty = (pInfo->dwFlags & SHCMBF_EMPTYBAR) || pInfo->nToolBarId == 0;
    HINSTANCE hInst = pInfo->hInstRes ? pInfo->hInstRes : ShellModule();

    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (!(pInfo->dwFlags & SHCMBF_HIDDEN))
        style |= WS_VISIBLE;
    RECT rc;
    GetClientRect(pInfo->hwndParent, &rc);
    // A control parent, so that the dialog manager tabs into it to the Done button.
    HWND hwndBar = CreateWindowExW(WS_EX_CONTROLPARENT, kMenuBarClass, nullptr, style, 0, rc.bottom - kBarHeight, rc.right,
                                   kBarHeight, pInfo->hwndParent, nullptr, ShellModule(), nullptr);
    if (!hwndBar)
        return FALSE;
    auto* pBar = new MenuBar;
    SetWindowLongPtrW(hwndBar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pBar));

    pBar->hwndToolbar = CreateWindowExW(
        0, TOOLBARCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE |
            CCS_NOPARENTALIGN,
        0, 1, rc.right, kBarHeight - 1, hwndBar, nullptr, ShellModule(), nullptr);
    bool ok = pBar->hwndToolbar != nullptr;
    if (ok) {
        SendMessageW(pBar->hwndToolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        SendMessageW(pBar->hwndToolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(kDefaultImageSize, kDefaultImageSize));
        if (!empty)
            ok = AddMenuButtons(*pBar, hInst, pInfo->nToolBarId);
    }
    if (!ok) {
        DestroyWindow(hwndBar);
        return FALSE;
    }
    DockToOwner(pInfo->hwndParent, hwndBar);
    DockMenuBar(hwndBar);
    LayOutBar(hwndBar, *pBar);
    pInfo->hwndMB = hwndBar;
    return TRUE;
}

int CommandBar_AddBitmap(HWND hwndCB, HINSTANCE hInst, int idBitmap, int iNumImages, int iImageWidth,
                         int iImageHeight)
{
    MenuBar* pBar = IsWindow(hwndCB) ? BarData(hwndCB) : nullptr;
    if (!pBar || iNumImages <= 0)
        return -1;
    int cx = iImageWidth > 0 ? iImageWidth : kDefaultImageSize;
    int cy = iImageHeight > 0 ? iImageHeight : kDefaultImageSize;
    BitmapPtr bitmap(static_cast<HBITMAP>(
        LoadImageW(hInst, MAKEINTRESOURCEW(idBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!bitmap)
        return -1;
    if (!pBar->images) {
        pBar->images.reset(ImageList_Create(cx, cy, ILC_COLOR24 | ILC_MASK, iNumImages, 4));
        if (!pBar->images)
            return -1;
        SendMessageW(pBar->hwndToolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(cx, cy));
        SendMessageW(pBar->hwndToolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(pBar->images.get()));
    } else {
        int haveCx = 0, haveCy = 0;
        ImageList_GetIconSize(pBar->images.get(), &haveCx, &haveCy);
        if (haveCx != cx || haveCy != cy)
            return -1;
    }
    return ImageList_AddMasked(pBar->images.get(), bitmap.get(), kImageMask);
}

BOOL SHInitDialog(SHINITDLGINFO* pInfo)
{
    if (!pInfo || !IsWindow(pInfo->hDlg))
        return FALSE;
    if (!(pInfo->dwMask & SHIDIM_FLAGS))
        return TRUE;
    const DWORD flags = pInfo->dwFlags;
    HWND hDlg = pInfo->hDlg;

    // The menu bar lives inside the dialog here, so "room for the menu bar" is
    // left by the bar itself: a sized dialog takes the work area, a full-screen one
    // the whole screen.
    RECT rc = {};
    bool size = true;
    if (flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR))
        SetRect(&rc, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    else if (flags & SHIDIF_SIZEDLG)
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    else
        size = false;
    if (size)
        SetWindowPos(hDlg, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);

    if (flags & SHIDIF_DONEBUTTON) {
        HWND hwndBar = FindMenuBar(hDlg);
        if (!hwndBar) {
            SHMENUBARINFO mbi = {};
            mbi.cbSize = sizeof(mbi);
            mbi.hwndParent = hDlg;
            mbi.dwFlags = SHCMBF_EMPTYBAR;
            if (SHCreateMenuBar(&mbi))
                hwndBar = mbi.hwndMB;
        }
        if (!hwndBar)
            return FALSE;
        AddDoneButton(hwndBar);
    }
    // SHIDIF_SIPDOWN: there is no input panel to lower.
    return TRUE;
}

BOOL SHInitExtraControls()
{
    return RegisterSipPrefClass() ? TRUE : FALSE;
}
