// Start-up of the program: the single-instance check, the main window class,
// the main window itself and the message loop.
#pragma once
#include <windows.h>

class CWindowBase;

// Returns FALSE when another instance runs (it is brought forward) or the main
// window could not be created; the program then ends with exit code 0.
BOOL InitInstance(CWindowBase* pMainWindow, HINSTANCE hInstance, HINSTANCE hPrevInstance, int nCmdShow);

void RegisterMainWindowClass(CWindowBase* pMainWindow, HINSTANCE hInstance, LPCWSTR pszClassName,
                             HINSTANCE hPrevInstance);

// The window an accelerator's command goes to: the main window for keys that go
// to it or to any window inside it, otherwise the key's own window.
HWND AcceleratorTarget(HWND hwndMain, HWND hwndKey);

// Runs until WM_QUIT and returns its code, or -1 when GetMessageW fails.
int RunMessageLoop(HWND hwndMain, HACCEL hAccel);

extern const wchar_t kMainWindowClass[];

// The main window's style and place: on a screen no larger than a device's
// the device's full-screen popup over the work area; on a larger one a normal
// window with a title bar and a sizing border, where the last run left it
// when that is still on a screen (keptOnScreen), else a default size in the
// middle of the work area.
struct MainWindowFrame
{
    DWORD style;
    RECT rect;
};
MainWindowFrame ChooseMainWindowFrame(const RECT& work, const RECT* pKept, bool keptOnScreen);
bool IsDeviceSizedScreen(const RECT& work);
// Kept for the next start when the window is a desktop one.
void SaveMainWindowPlace(HWND hwnd);
