// Small helpers the subscribing dialogs share: status lines, edit text,
// string-table texts and the program's message box.
#pragma once
#include <windows.h>
#include <string>
#include "model/LocalStore.h"

class CChannel;

// Repaints a window at once, also on the display, for a thread that goes on
// working without looking at its messages.
void PaintNow(HWND hWnd);

// Sets a status line and repaints it at once: the work that follows blocks the
// UI thread, so the text would otherwise appear only when it is over.
void SetStatusText(HWND hDlg, int controlId, const WCHAR* text);

// Puts string-table text (at most capacity - 1 characters) into a control,
// without a repaint.
void SetStatusFromString(HWND hDlg, int controlId, UINT stringId, int capacity);

// The text of a dialog control, asking for at most maxChars characters
// (terminator included).
std::wstring GetControlText(HWND hDlg, int controlId, int maxChars);

// Puts the keyboard focus on a dialog control at WM_INITDIALOG. The shell's menu
// bar, with its Done button, stands first in the tab order, so the default focus
// would land there; the caller answers WM_INITDIALOG with FALSE.
void FocusControlAtStart(HWND hDlg, int controlId);

// Enter in an address field presses the button beside it (Add, Import Now):
// while the field has the focus that button is the dialog's default, so that
// Enter no longer ends the dialog with the typed address left unused. Call
// with every WM_COMMAND the dialog receives.
void DefaultButtonWhileFocused(HWND hDlg, WPARAM wParam, int fieldId, int buttonId);

// Gives a dialog the device's full-screen form: an empty menu bar, a Done
// button that sends IDOK, the dialog sized to the screen, the input-panel
// control working. FALSE when the menu bar cannot be made (nothing else done).
bool SetUpScreenDialog(HWND hDlg);

// Waits until the handle is signalled, dispatching this thread's messages
// meanwhile, so that windows keep painting and a thread that sends to them is
// answered. The message `dropped` posted to hwndDropped is discarded: it is
// the end report of the very work waited for, to a window that is going. A
// WM_QUIT met on the way is posted again afterwards.
void WaitPumpingMessages(HANDLE handle, HWND hwndDropped, UINT dropped);

// A message box captioned with the program's name, fitted to the screen: every
// message box of the program is one of these.
int ShowAppMessage(HWND hwndOwner, const WCHAR* text, UINT type);
// The same with a text of the string table.
int ShowAppMessage(HWND hwndOwner, UINT stringId, UINT type);

// A text of the string table; empty when there is none. Every text the
// program shows comes from there through this.
std::wstring LoadAppString(UINT stringId);
// A text of the string table with its printf fields ("%ls", "%d") filled in.
std::wstring FormatAppString(UINT stringId, ...);

// A text of the string table loaded once and kept while the program runs,
// for texts that controls keep or ask for at every paint. UI thread only.
const WCHAR* KeptAppString(UINT stringId);
// The program's name (IDS_APPNAME), kept likewise.
const WCHAR* AppName();

// Ctrl+A selects the whole text of every edit field of the dialog (Wine's edit
// control has no such key). SetUpScreenDialog does it for every full-screen dialog.
void SelectAllOnCtrlA(HWND hDlg);

// The wait cursor for the length of a block of work; removed on every path.
class CWaitCursor
{
public:
    CWaitCursor() { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    ~CWaitCursor() { SetCursor(nullptr); }
};

// Writes the default subscription file, whose text is in the string table.
int WriteDefaultChannelFile(const WCHAR* path);
