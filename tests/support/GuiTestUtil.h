// Helpers for tests that drive real windows and modal dialogs under Xvfb the way
// a user would: wait for a window with a time limit, read and set control text,
// press buttons, answer message boxes.
//
// A modal dialog blocks the test thread inside DoModal, so the test hands a
// script of steps to CUiScript, which runs them from a thread timer inside the
// dialog's own message loop:
//
//   gui::CUiScript script;
//   HWND hDlg = nullptr;
//   script.Step("Site Manager open", [&] { return (hDlg = gui::FindDialog(L"Site Manager")) != nullptr; })
//         .Step("press Add", [&] { gui::Press(hDlg, IDC_SITEMGR_ADD); return true; });
//   script.Start();
//   INT_PTR result = dlg.DoModal(g_hInstance, nullptr);
//   EXPECT_TRUE(script.Finish()) << script.Failure();
//
// Each step is called on every tick until it returns true; a step that does not
// within the time limit fails the script, which then ends every dialog of the
// thread so that DoModal returns. Steps must not block: press buttons that open
// dialogs with Press (posted), never with a sent message.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

namespace gui {

const DWORD kDefaultTimeoutMs = 20000;

// Pumps this thread's messages until condition() holds; false after timeoutMs.
// What is queued is pumped before each look, so a condition that holds already
// still lets posted messages run. The wait between looks ends at the next
// message, so a condition another thread or process makes true is seen within
// a few milliseconds.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kDefaultTimeoutMs);

// Runs what is already queued for this thread (posted messages, pending paints);
// a WM_QUIT posted by a main window the test destroyed is dropped.
void PumpMessages();

// Registers a window class like the program's main window class (the program's
// own registration under another name), for tests and benchmarks that create a
// main window beside the one a running program may have.
void RegisterMainWindowClassAs(const wchar_t* className);

// A dialog (class "#32770") of this thread with exactly this caption; null when
// there is none. With several, the one created last that is enabled.
HWND FindDialog(const wchar_t* caption);
// Every dialog window of this thread, whatever its caption.
std::vector<HWND> ThreadDialogs();

std::wstring WindowText(HWND hWnd);
std::wstring ItemText(HWND hDlg, int controlId);
void SetItemText(HWND hDlg, int controlId, const wchar_t* text);

// Presses a push button as a click would: posted, so that a dialog the button
// opens runs its loop after the step has returned.
void Press(HWND hDlg, int controlId);
// Posts WM_COMMAND with the id, as the title bar's Done button (IDOK) or the
// close box (IDCANCEL) does.
void PostCommand(HWND hDlg, int id);

// Puts the focus in a control and presses Enter there, as the keyboard does
// (posted, so the dialog's own loop takes the key).
void PressEnterIn(HWND hDlg, int controlId);

// Puts the focus in an edit field and presses Ctrl+A there (Ctrl held in this
// thread's key state for the length of the key); gives the selection after it.
void PressCtrlAIn(HWND hDlg, int controlId, DWORD* selStart, DWORD* selEnd);

// The window that has the keyboard focus in this dialog of the thread. Another
// program (a test running beside this one) may have taken the foreground, and
// with it the thread's focus; the dialog keeps its own choice and takes it back
// when it is active again, so it is made the thread's active window first.
HWND FocusIn(HWND hDlg);

// The text of a message box (its static text control).
std::wstring MessageBoxText(HWND hBox);

// A message box captioned caption that is open now; answers it with the button
// id and gives its text. Returns false (and does nothing) while there is none.
bool AnswerMessageBox(const wchar_t* caption, int buttonId, std::wstring* text = nullptr);

class CUiScript
{
public:
    using StepFn = std::function<bool()>;

    CUiScript();
    ~CUiScript();
    CUiScript(const CUiScript&) = delete;
    CUiScript& operator=(const CUiScript&) = delete;

    CUiScript& Step(const char* what, StepFn step, DWORD timeoutMs = kDefaultTimeoutMs);
    // Marks the steps added so far as ones the dialog may end before (a dialog
    // that closes by itself, for instance).
    CUiScript& MayEndBefore();

    // Starts the timer; call just before DoModal.
    void Start();
    // Stops it; true when every step ran and no dialog had to be forced closed.
    bool Finish();
    const std::string& Failure() const { return m_failure; }
    // Drops every step and the failure, for the next case of a table.
    void Reset();

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Tick();
    void Abort(const std::string& why);

    struct Entry
    {
        std::string what;
        StepFn step;
        DWORD timeoutMs;
        bool optional;
    };
    std::vector<Entry> m_steps;
    size_t m_next = 0;
    DWORD m_stepStart = 0;
    UINT_PTR m_timer = 0;
    bool m_inTick = false;
    bool m_aborting = false;
    std::string m_failure;
};

// Records, in order, every text set with WM_SETTEXT on controls with this id
// in this thread, while it lives.
class CTextLog
{
public:
    explicit CTextLog(int controlId);
    ~CTextLog();
    CTextLog(const CTextLog&) = delete;
    CTextLog& operator=(const CTextLog&) = delete;
    const std::vector<std::wstring>& Texts() const { return m_texts; }

private:
    static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
    int m_controlId;
    HHOOK m_hook;
    std::vector<std::wstring> m_texts;
};

// The window as it is drawn, frame and children included, saved as a 24-bit
// .bmp at path (a Windows path), for looking at.
void SaveWindowBitmap(HWND hwnd, const std::wstring& path);
// With RILL_SHOTS set to a folder (a Windows path), the window saved there as
// name.bmp; nothing otherwise.
void SaveShot(HWND hwnd, const char* name);

}  // namespace gui
