#include "platform/MessageBoxFit.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The text control of a message box, on Windows as under Wine.
const int kTextId = 0xFFFF;

const UINT_PTR kSubclassId = 1;

thread_local HHOOK t_hook = nullptr;
// Set by ShowFittedMessageBox until its box is created: only that box is
// fitted. Dialogs of the program have a 0xFFFF static too, and a dialog made
// while a box is open (by a timer in its loop) is not the box.
thread_local bool t_boxAwaited = false;
thread_local bool t_hasArea = false;
thread_local RECT t_area = {};

bool IsMessageBox(HWND hwnd)
{
    WCHAR className[16] = {};
    if (!GetClassNameW(hwnd, className, 16) || wcscmp(className, L"#32770") != 0)
        return false;
    HWND text = GetDlgItem(hwnd, kTextId);
    if (!text)
        return false;
    WCHAR textClass[16] = {};
    return GetClassNameW(text, textClass, 16) && _wcsicmp(textClass, L"Static") == 0;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

RECT ChildRect(HWND parent, HWND child)
{
    RECT rc;
    GetWindowRect(child, &rc);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

struct CBoxParts
{
    HWND text = nullptr;
    HWND icon = nullptr;
    std::vector<HWND> buttons;   // visible ones, left to right
};

CBoxParts FindParts(HWND hBox)
{
    CBoxParts parts;
    parts.text = GetDlgItem(hBox, kTextId);
    for (HWND child = GetWindow(hBox, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // The style bit, not IsWindowVisible: the box itself is not shown yet
        // when it is activated.
        if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) || child == parts.text)
            continue;
        WCHAR className[16] = {};
        GetClassNameW(child, className, 16);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (_wcsicmp(className, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
            parts.icon = child;
        else if (_wcsicmp(className, L"Button") == 0)
            parts.buttons.push_back(child);
    }
    std::sort(parts.buttons.begin(), parts.buttons.end(),
              [hBox](HWND a, HWND b) { return ChildRect(hBox, a).left < ChildRect(hBox, b).left; });
    return parts;
}

// The size the text needs at this width, in the text control's own font.
SIZE MeasureText(HWND text, int width)
{
    const int length = GetWindowTextLengthW(text);
    std::wstring value(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(text, &value[0], length + 1);
    value.resize(static_cast<size_t>(length));

    RECT rc = {0, 0, width, 0};
    HDC dc = GetDC(text);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(text, WM_GETFONT, 0, 0)));
    const LONG style = GetWindowLongW(text, GWL_STYLE);
    UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_LEFT;
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    DrawTextW(dc, value.c_str(), length, &rc, format);
    SelectObject(dc, oldFont);
    ReleaseDC(text, dc);
    // A single word wider than the line is cut by the control; it gets no more room.
    return SIZE{std::min<LONG>(rc.right, width), rc.bottom};
}

// The box is fitted once its own WM_INITDIALOG has laid it out. Not earlier,
// at its activation: Wine gives the default button the focus in the middle of
// placing the buttons, and that activates the box before the rest are placed.
LRESULT CALLBACK FitAfterInit(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
{
    if (uMsg != WM_INITDIALOG)
        return DefSubclassProc(hwnd, uMsg, wParam, lParam);
    const LRESULT result = DefSubclassProc(hwnd, uMsg, wParam, lParam);
    RemoveWindowSubclass(hwnd, FitAfterInit, id);
    if (!IsMessageBox(hwnd))
        return result;
    if (t_hasArea) {
        FitMessageBoxToArea(hwnd, t_area);
    } else {
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof(monitor);
        if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
            FitMessageBoxToArea(hwnd, monitor.rcWork);
    }
    return result;
}

LRESULT CALLBACK WatchDialogs(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && t_boxAwaited) {
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        WCHAR className[16] = {};
        if (GetClassNameW(hwnd, className, 16) && wcscmp(className, L"#32770") == 0) {
            t_boxAwaited = false;
            SetWindowSubclass(hwnd, FitAfterInit, kSubclassId, 0);
        }
    }
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

}  // namespace

BOOL InstallMessageBoxFitting(const RECT* area)
{
    t_hasArea = area != nullptr;
    if (area)
        t_area = *area;
    if (t_hook)
        return TRUE;
    t_hook = SetWindowsHookExW(WH_CBT, WatchDialogs, nullptr, GetCurrentThreadId());
    return t_hook != nullptr;
}

void RemoveMessageBoxFitting()
{
    if (t_hook)
        UnhookWindowsHookEx(t_hook);
    t_hook = nullptr;
    t_hasArea = false;
}

int ShowFittedMessageBox(HWND hwndOwner, const WCHAR* text, const WCHAR* caption, UINT type)
{
    t_boxAwaited = t_hook != nullptr;
    const int result = MessageBoxW(hwndOwner, text, caption, type);
    t_boxAwaited = false;   // when the box could not be made
    return result;
}

BOOL FitMessageBoxToArea(HWND hBox, const RECT& area)
{
    if (!hBox || !IsMessageBox(hBox))
        return FALSE;
    RECT window;
    GetWindowRect(hBox, &window);
    if (Inside(window, area))
        return FALSE;

    const CBoxParts parts = FindParts(hBox);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hBox, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(hBox, GWL_EXSTYLE));
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;

    // Spacing in the box's own dialog units, as its template has it.
    RECT spacing = {0, 0, 6, 4};
    MapDialogRect(hBox, &spacing);
    const int margin = spacing.right;
    const int gap = spacing.bottom;

    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    const int maxClientWidth = std::max(areaWidth - frameWidth, 1);
    const int maxClientHeight = std::max(areaHeight - frameHeight, 1);

    SIZE iconSize = {0, 0};
    if (parts.icon) {
        RECT rc = ChildRect(hBox, parts.icon);
        iconSize = SIZE{rc.right - rc.left, rc.bottom - rc.top};
    }
    const int textLeft = margin + (parts.icon ? iconSize.cx + margin : 0);
    const int textRoom = std::max(maxClientWidth - textLeft - margin, 16);
    const SIZE textSize = MeasureText(parts.text, textRoom);

    int buttonHeight = 0;
    int rowWidth = 0;
    std::vector<SIZE> buttonSizes;
    for (HWND button : parts.buttons) {
        RECT rc = ChildRect(hBox, button);
        buttonSizes.push_back(SIZE{rc.right - rc.left, rc.bottom - rc.top});
        buttonHeight = std::max<int>(buttonHeight, rc.bottom - rc.top);
        rowWidth += rc.right - rc.left;
    }
    if (!parts.buttons.empty())
        rowWidth += gap * static_cast<int>(parts.buttons.size() - 1);
    // Buttons that cannot stand side by side share the width there is.
    const int rowRoom = maxClientWidth - 2 * margin;
    if (rowWidth > rowRoom && !parts.buttons.empty()) {
        const int count = static_cast<int>(parts.buttons.size());
        const int each = std::max((rowRoom - gap * (count - 1)) / count, 1);
        for (SIZE& size : buttonSizes)
            size.cx = each;
        rowWidth = each * count + gap * (count - 1);
    }

    const int clientWidth = std::min(std::max<int>(textLeft + textSize.cx + margin, rowWidth + 2 * margin), maxClientWidth);
    // A text taller than the screen keeps what fits; the buttons always show.
    const int buttonsSpace = parts.buttons.empty() ? 0 : buttonHeight + margin;
    const int textHeight = std::min<int>(textSize.cy, std::max(maxClientHeight - 2 * margin - buttonsSpace, 1));
    const int topHeight = std::max<int>(textHeight, iconSize.cy);

    if (parts.icon)
        SetWindowPos(parts.icon, nullptr, margin, margin, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int textTop = margin + (topHeight - textHeight) / 2;
    SetWindowPos(parts.text, nullptr, textLeft, textTop, clientWidth - textLeft - margin, textHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    const int buttonsTop = margin + topHeight + margin;
    int x = (clientWidth - rowWidth) / 2;
    for (size_t i = 0; i < parts.buttons.size(); ++i) {
        SetWindowPos(parts.buttons[i], nullptr, x, buttonsTop, buttonSizes[i].cx, buttonSizes[i].cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        x += buttonSizes[i].cx + gap;
    }

    const int clientHeight = std::min(buttonsTop + buttonsSpace, maxClientHeight);
    const int width = clientWidth + frameWidth;
    const int height = clientHeight + frameHeight;
    SetWindowPos(hBox, nullptr, area.left + (areaWidth - width) / 2, area.top + (areaHeight - height) / 2, width,
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hBox, nullptr, TRUE);
    return TRUE;
}
