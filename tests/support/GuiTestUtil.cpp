/*
 * Drives real windows and dialogs from the thread that owns them. CUiScript runs its steps from a
 * timer that any message loop of the thread dispatches, a modal dialog's own loop included, and
 * the steps use the free functions to find dialogs, post input and read text. CTextLog listens
 * through a hook meanwhile. Timer and hook callbacks carry no object, so each reaches its own
 * through a file-level pointer, and the script started last or the log created last is the one
 * served.
 */
#include "GuiTestUtil.h"
#include <algorithm>
#include "ui/App.h"
#include "ui/WindowBase.h"

#include <string>

namespace gui {

namespace {

const UINT kTickMs = 15;
// Not owned. Start sets it and Finish clears it, but only if it still points to the script being
// finished.
CUiScript* g_pScript = nullptr;
CTextLog* g_pTextLog = nullptr;

bool IsDialog(HWND hWnd)
{
    WCHAR className[16] = {};
    GetClassNameW(hWnd, className, 16);
    return wcscmp(className, L"#32770") == 0;
}

BOOL CALLBACK CollectDialog(HWND hWnd, LPARAM lParam)
{
    if (IsDialog(hWnd))
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hWnd);
    return TRUE;
}

}  // namespace

// The condition is looked at before the clock, so even a timeout of 0 gives one pump and one look.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        if (condition())
            return true;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        // Never waits past the limit: with 100 ms allowed and 95 gone, the wait is at most 5 ms.
        // The check above keeps the difference from reaching zero or wrapping.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(kTickMs, timeoutMs - elapsed), QS_ALLINPUT);
    }
}

void PumpMessages()
{
    MSG msg;
    // Runs until the queue is empty, so messages posted by the handlers themselves are taken in
    // the same call.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HWND FocusIn(HWND hDlg)
{
    if (GetActiveWindow() != hDlg)
        SetActiveWindow(hDlg);
    return GetFocus();
}

void RegisterMainWindowClassAs(const wchar_t* className)
{
    RegisterMainWindowClass(nullptr, g_hInstance, className, nullptr);
}

std::vector<HWND> ThreadDialogs()
{
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

HWND FindDialog(const wchar_t* caption)
{
    // EnumThreadWindows gives the top of the z-order first: a dialog opened from
    // another comes before it.
    for (HWND hWnd : ThreadDialogs()) {
        // A modal dialog disables its owner, so of two with the same caption the one that can take
        // input is found.
        if (WindowText(hWnd) == caption && IsWindowVisible(hWnd) && IsWindowEnabled(hWnd))
            return hWnd;
    }
    return nullptr;
}

std::wstring WindowText(HWND hWnd)
{
    int length = GetWindowTextLengthW(hWnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(hWnd, &text[0], length + 1);
    // The reported length may exceed the real one, so the string is cut at the terminator.
    text.resize(wcslen(text.c_str()));
    return text;
}

std::wstring ItemText(HWND hDlg, int controlId)
{
    return WindowText(GetDlgItem(hDlg, controlId));
}

void SetItemText(HWND hDlg, int controlId, const wchar_t* text)
{
    SetDlgItemTextW(hDlg, controlId, text);
}

void Press(HWND hDlg, int controlId)
{
    PostMessageW(GetDlgItem(hDlg, controlId), BM_CLICK, 0, 0);
}

void PostCommand(HWND hDlg, int id)
{
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void PressEnterIn(HWND hDlg, int controlId)
{
    HWND hControl = GetDlgItem(hDlg, controlId);
    // The focus is placed by a posted message too, right before the key: a test
    // program beside this one that takes the foreground in between would take
    // this thread's focus with it, and Enter would go to the default button.
    PostMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hControl), TRUE);
    PostMessageW(hControl, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(hControl, WM_KEYUP, VK_RETURN, 0xC01C0001);
}

void PressCtrlAIn(HWND hDlg, int controlId, DWORD* selStart, DWORD* selEnd)
{
    HWND hControl = GetDlgItem(hDlg, controlId);
    SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hControl), TRUE);
    // Going to the field selects its text: start from a caret at the end.
    SendMessageW(hControl, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    BYTE saved = keys[VK_CONTROL];
    // The messages are sent, not posted, so they are handled while this key state holds. The old
    // value goes back afterwards, or later keys would still see Ctrl down.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(hControl, WM_KEYDOWN, 'A', 0x001E0001);
    // Sent messages never pass through TranslateMessage, so the character message has to be given
    // explicitly.
    SendMessageW(hControl, WM_CHAR, 0x01, 0x001E0001);
    SendMessageW(hControl, WM_KEYUP, 'A', 0xC01E0001);
    keys[VK_CONTROL] = saved;
    SetKeyboardState(keys);
    SendMessageW(hControl, EM_GETSEL, reinterpret_cast<WPARAM>(selStart), reinterpret_cast<LPARAM>(selEnd));
}

std::wstring MessageBoxText(HWND hBox)
{
    return ItemText(hBox, 0xFFFF);
}

bool AnswerMessageBox(const wchar_t* caption, int buttonId, std::wstring* text)
{
    HWND hBox = FindDialog(caption);
    // A dialog with the right caption but no control 0xFFFF is not taken for a message box.
    if (!hBox || !GetDlgItem(hBox, 0xFFFF))
        return false;
    if (text)
        *text = MessageBoxText(hBox);
    // Posted messages come before the next timer tick, so the box is gone by then.
    PostCommand(hBox, buttonId);
    return true;
}

CUiScript::CUiScript() = default;

// Stops the timer and clears the global pointer, so no later tick reaches a destroyed script.
CUiScript::~CUiScript()
{
    Finish();
}

CUiScript& CUiScript::Step(const char* what, StepFn step, DWORD timeoutMs)
{
    m_steps.push_back(Entry{what, std::move(step), timeoutMs, false});
    return *this;
}

CUiScript& CUiScript::MayEndBefore()
{
    // Steps added after this call stay required.
    for (Entry& entry : m_steps)
        entry.optional = true;
    return *this;
}

void CUiScript::Start()
{
    // An earlier failure or abort is not cleared here, so a used script needs Reset before it
    // starts again.
    g_pScript = this;
    m_next = 0;
    m_stepStart = GetTickCount();
    m_timer = SetTimer(nullptr, 0, kTickMs, OnTimer);
}

bool CUiScript::Finish()
{
    if (m_timer) {
        KillTimer(nullptr, m_timer);
        m_timer = 0;
    }
    if (g_pScript == this)
        g_pScript = nullptr;
    // m_next is the first step not done. If the dialog closes after two of three steps it is 2,
    // and the third is named, unless that step is optional. A second call changes nothing.
    if (m_failure.empty() && m_next < m_steps.size() && !m_steps[m_next].optional)
        m_failure = "dialog closed before step: " + m_steps[m_next].what;
    return m_failure.empty();
}

void CUiScript::Reset()
{
    // Finish may record a failure for the steps left over, so the clearing comes after it.
    Finish();
    m_steps.clear();
    m_next = 0;
    m_aborting = false;
    m_failure.clear();
}

void CALLBACK CUiScript::OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pScript)
        g_pScript->Tick();
}

void CUiScript::Tick()
{
    // A step that pumps messages can dispatch this timer again; without the guard the same step
    // would run inside itself.
    if (m_inTick)
        return;
    m_inTick = true;
    if (m_aborting) {
        // Repeated on each tick while aborting, so a dialog that opens later is ended too.
        for (HWND hWnd : ThreadDialogs())
            EndDialog(hWnd, 0);
    } else if (m_next < m_steps.size()) {
        Entry& entry = m_steps[m_next];
        // At most one step completes per tick, and each time limit counts from the end of the step
        // before.
        if (entry.step()) {
            ++m_next;
            m_stepStart = GetTickCount();
        } else if (GetTickCount() - m_stepStart >= entry.timeoutMs) {
            Abort("timed out at step: " + entry.what);
        }
    } else if (GetTickCount() - m_stepStart >= kDefaultTimeoutMs) {
        Abort("a dialog was still open after the last step");
    }
    m_inTick = false;
}

// Keeps the first reason and only sets the flag; the dialogs are ended from the next tick on.
void CUiScript::Abort(const std::string& why)
{
    if (m_failure.empty())
        m_failure = why;
    m_aborting = true;
}

CTextLog::CTextLog(int controlId) : m_controlId(controlId), m_hook(nullptr)
{
    g_pTextLog = this;
    // This hook sees messages sent to the thread's windows before their window procedures do, so a
    // text is logged even if it is soon replaced.
    m_hook = SetWindowsHookExW(WH_CALLWNDPROC, HookProc, nullptr, GetCurrentThreadId());
}

CTextLog::~CTextLog()
{
    if (m_hook)
        UnhookWindowsHookEx(m_hook);
    if (g_pTextLog == this)
        g_pTextLog = nullptr;
}

LRESULT CALLBACK CTextLog::HookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && g_pTextLog) {
        auto* pCall = reinterpret_cast<CWPSTRUCT*>(lParam);
        // The id alone is not enough: GetDlgCtrlID has no meaningful value for a top-level window,
        // hence the WS_CHILD test.
        if (pCall->message == WM_SETTEXT && GetDlgCtrlID(pCall->hwnd) == g_pTextLog->m_controlId &&
            (GetWindowLongW(pCall->hwnd, GWL_STYLE) & WS_CHILD))
            g_pTextLog->m_texts.push_back(pCall->lParam ? reinterpret_cast<const WCHAR*>(pCall->lParam) : L"");
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void SaveWindowBitmap(HWND hwnd, const std::wstring& path)
{
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    HDC window = GetWindowDC(hwnd);
    HDC memory = CreateCompatibleDC(window);
    BITMAPINFO info = {};
    // A positive height makes the rows run bottom-up, the usual order in a .bmp, so the bits can
    // be written unchanged.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
    // Drawing calls may be batched; the flush completes them before the bits are read directly.
    GdiFlush();
    // Rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes and takes 304.
    const DWORD rowBytes = (DWORD(width) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + rowBytes * height;
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE) {
        if (bits) {
            WriteFile(out, &file, sizeof(file), &written, nullptr);
            WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr);
            WriteFile(out, bits, rowBytes * height, &written, nullptr);
        }
        CloseHandle(out);
    }
    // A bitmap must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hwnd, window);
}

void SaveShot(HWND hwnd, const char* name)
{
    wchar_t folder[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(L"RILL_SHOTS", folder, MAX_PATH))
        return;
    std::wstring path = std::wstring(folder) + L"\\";
    // Widens byte by byte, which is right for ASCII names only.
    for (const char* c = name; *c; ++c)
        path += wchar_t(static_cast<unsigned char>(*c));
    SaveWindowBitmap(hwnd, path + L".bmp");
}

}  // namespace gui
