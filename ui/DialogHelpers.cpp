/*
 * Gives dialogs their common services: status texts, string-table texts, message boxes, keyboard
 * behaviour and the full-screen set-up. Texts start in LoadAppString, which copies from the
 * resource; FormatAppString fills in a copy, while KeptAppString stores one so that its pointer
 * stays valid. SetUpScreenDialog makes the menu bar first and then adds the Ctrl+A subclass to the
 * edit fields that exist by then.
 */
#include "ui/DialogHelpers.h"
#include <commctrl.h>
#include <cstdarg>
#include <cwchar>
#include <map>
#include <vector>
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "platform/MessageBoxFit.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/WindowBase.h"

void PaintNow(HWND hWnd)
{
    UpdateWindow(hWnd);
    // Wine draws into an off-screen surface that reaches the display when the
    // thread next looks at its queue; the work that follows a status text does
    // not. A peek for a message that is never posted hands the picture over and
    // leaves the queue alone.
    MSG msg;
    PeekMessageW(&msg, hWnd, WM_NULL, WM_NULL, PM_NOREMOVE | PM_NOYIELD);
}

void SetStatusText(HWND hDlg, int controlId, const WCHAR* text)
{
    HWND hControl = GetDlgItem(hDlg, controlId);
    SetWindowTextW(hControl, text);
    PaintNow(hControl);
}

void SetStatusFromString(HWND hDlg, int controlId, UINT stringId, int capacity)
{
    std::wstring text = LoadAppString(stringId);
    // The capacity counts the terminator, so 64 keeps at most 63 characters; zero or a negative
    // value means no cut.
    if (capacity > 0 && text.size() > static_cast<size_t>(capacity - 1))
        text.resize(static_cast<size_t>(capacity - 1));
    SetDlgItemTextW(hDlg, controlId, text.c_str());
}

std::wstring GetControlText(HWND hDlg, int controlId, int maxChars)
{
    // WM_GETTEXT counts the terminator in maxChars, so 10 yields at most 9 characters. The zero
    // fill makes the result empty when the control doesn't exist.
    std::vector<WCHAR> buffer(static_cast<size_t>(maxChars) + 1, L'\0');
    SendDlgItemMessageW(hDlg, controlId, WM_GETTEXT, static_cast<WPARAM>(maxChars),
                        reinterpret_cast<LPARAM>(buffer.data()));
    return buffer.data();
}

void FocusControlAtStart(HWND hDlg, int controlId)
{
    // TRUE says that wParam is a control handle, not a direction. Unlike SetFocus, this message
    // also keeps the dialog's default button in step.
    SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, controlId)), TRUE);
}

void WaitPumpingMessages(HANDLE handle, HWND hwndDropped, UINT dropped)
{
    bool quit = false;
    WPARAM quitCode = 0;
    // The result one above WAIT_OBJECT_0 means messages are waiting; a signalled handle or a
    // failed wait ends the loop.
    while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        // The queue is emptied each time, because the wait wakes only for input that is new since
        // the last look.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Held back until the wait is over: posted again here, it would be found by the very
            // next peek and the loop would spin.
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            // Both number and window must match, so the same message number still reaches other
            // windows.
            if (msg.message == dropped && msg.hwnd == hwndDropped)
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
}

int ShowAppMessage(HWND hwndOwner, const WCHAR* text, UINT type)
{
    return ShowFittedMessageBox(hwndOwner, text, AppName(), type);
}

int ShowAppMessage(HWND hwndOwner, UINT stringId, UINT type)
{
    return ShowAppMessage(hwndOwner, LoadAppString(stringId).c_str(), type);
}

const WCHAR* KeptAppString(UINT stringId)
{
    // Node-based: a text keeps its place when others are added.
    static std::map<UINT, std::wstring> s_kept;
    // A missing string is kept as an empty text, so it isn't looked up again.
    auto found = s_kept.find(stringId);
    if (found == s_kept.end())
        found = s_kept.emplace(stringId, LoadAppString(stringId)).first;
    return found->second.c_str();
}

const WCHAR* AppName()
{
    return KeptAppString(IDS_APPNAME);
}

std::wstring LoadAppString(UINT stringId)
{
    // A pointer to the resource itself (no copy, no length limit); not terminated.
    const WCHAR* text = nullptr;
    int length = LoadStringW(g_hInstance, stringId, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

std::wstring FormatAppString(UINT stringId, ...)
{
    const std::wstring format = LoadAppString(stringId);
    if (format.empty())
        return format;
    // Room for the fields beyond the format's own length; a 20-character format starts with 1044.
    std::wstring text(format.size() + 1024, L'\0');
    for (;;) {
        va_list arguments;
        // Each attempt uses up the argument list, so it is started afresh for every try.
        va_start(arguments, stringId);
        const int written = _vsnwprintf(&text[0], text.size(), format.c_str(), arguments);
        va_end(arguments);
        // A negative result means the text didn't fit, and a result equal to the size leaves no
        // terminator; both lead to a larger buffer.
        if (written >= 0 && static_cast<size_t>(written) < text.size()) {
            text.resize(static_cast<size_t>(written));
            return text;
        }
        // The limit is 1,048,576 characters. Starting from 1044 the buffer grows fourfold up to
        // 1,069,056, and if that fails too the unfilled format is returned.
        if (text.size() > 1 << 20)
            return format;
        text.resize(text.size() * 4);
    }
}

namespace {

LRESULT CALLBACK SelectAllEditProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    // A negative key state means the key is down. Alt must be up, so that AltGr, which arrives as
    // Ctrl+Alt, still types its character.
    if (uMsg == WM_KEYDOWN && wParam == 'A' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
        SendMessageW(hWnd, EM_SETSEL, 0, -1);
        return 0;
    }
    // The character Ctrl+A makes (0x01) would otherwise be typed or beeped at.
    if (uMsg == WM_CHAR && wParam == 0x01)
        return 0;
    // The subclass must be gone before the window is; the message is still passed on below.
    if (uMsg == WM_NCDESTROY)
        RemoveWindowSubclass(hWnd, SelectAllEditProc, 0);
    return DefSubclassProc(hWnd, uMsg, wParam, lParam);
}

BOOL CALLBACK SubclassIfEdit(HWND hChild, LPARAM)
{
    WCHAR className[16] = {};
    GetClassNameW(hChild, className, 16);
    // Setting the same procedure and id twice doesn't stack them, so a dialog may be processed
    // again.
    if (_wcsicmp(className, L"Edit") == 0)
        SetWindowSubclass(hChild, SelectAllEditProc, 0, 0);
    return TRUE;
}

}  // namespace

void SelectAllOnCtrlA(HWND hDlg)
{
    EnumChildWindows(hDlg, SubclassIfEdit, 0);
}

void DefaultButtonWhileFocused(HWND hDlg, WPARAM wParam, int fieldId, int buttonId)
{
    if (LOWORD(wParam) != fieldId)
        return;
    // Leaving the field makes IDOK the default again, whichever button was the default before.
    if (HIWORD(wParam) == EN_SETFOCUS)
        SendMessageW(hDlg, DM_SETDEFID, static_cast<WPARAM>(buttonId), 0);
    else if (HIWORD(wParam) == EN_KILLFOCUS)
        SendMessageW(hDlg, DM_SETDEFID, IDOK, 0);
}

bool SetUpScreenDialog(HWND hDlg)
{
    SHMENUBARINFO menuBar = {};
    menuBar.cbSize = sizeof(menuBar);
    menuBar.hwndParent = hDlg;
    menuBar.dwFlags = SHCMBF_EMPTYBAR;
    menuBar.hInstRes = g_hInstance;
    if (!SHCreateMenuBar(&menuBar))
        return false;

    SHINITDLGINFO init = {};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = hDlg;
    init.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_SIPDOWN;
    SHInitDialog(&init);
    SHInitExtraControls();
    SelectAllOnCtrlA(hDlg);
    return true;
}

int WriteDefaultChannelFile(const WCHAR* path)
{
    const std::wstring text = LoadAppString(IDS_DEFAULTCHANNELFILE);
    // With no text nothing is written, and the caller gets 0.
    if (text.empty())
        return 0;
    return CLocalStore::CreateDefaultChannelFile(path, text.c_str());
}
