#include "ui/App.h"

#include <commctrl.h>
#include <objbase.h>
#include "platform/MessageBoxFit.h"
#include "res/resource.h"
#include "ui/WindowBase.h"

const wchar_t kMainWindowClass[] = L"RILLCASTERCLASS";

void RegisterMainWindowClass(CWindowBase*, HINSTANCE hInstance, LPCWSTR pszClassName, HINSTANCE)
{
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowBaseProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(IDI_RILLCASTER));
    // The device has no mouse pointer; on a desktop a class without a cursor
    // leaves whatever shape the pointer last had.
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = pszClassName;
    RegisterClassW(&wc);
}

BOOL InitInstance(CWindowBase* pMainWindow, HINSTANCE hInstance, HINSTANCE hPrevInstance, int nCmdShow)
{
    g_hInstance = hInstance;

    HWND hwndRunning = FindWindowW(kMainWindowClass, nullptr);
    if (hwndRunning) {
        // The device brings forward a dialog the window owns when given the handle
        // with its low bit set; here the last active popup is that dialog.
        if (IsIconic(hwndRunning))
            ShowWindow(hwndRunning, SW_RESTORE);
        SetForegroundWindow(GetLastActivePopup(hwndRunning));
        return FALSE;
    }

    RegisterMainWindowClass(pMainWindow, hInstance, kMainWindowClass, hPrevInstance);

    InitCommonControls();
    // The bar, tree, progress and cool classes the program names, and the list
    // views of its dialogs, which a desktop comctl32 keeps in a class of their own.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                                 ICC_COOL_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    InstallMessageBoxFitting();

    // On the device the main window fills the screen above the menu bar; a
    // desktop's default placement would give it a caption and part of the screen.
    RECT rcWork;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    HWND hwnd = CreateWindowExW(0, kMainWindowClass, L"Rillcaster", WS_POPUP | WS_VISIBLE, rcWork.left, rcWork.top,
                                rcWork.right - rcWork.left, rcWork.bottom - rcWork.top, nullptr, nullptr, hInstance,
                                pMainWindow);
    if (!hwnd)
        return FALSE;
    SetForegroundWindow(hwnd);
    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);
    return TRUE;
}

HWND AcceleratorTarget(HWND hwndMain, HWND hwndKey)
{
    if (hwndMain && (hwndKey == hwndMain || IsChild(hwndMain, hwndKey)))
        return hwndMain;
    return hwndKey;
}

int RunMessageLoop(HWND hwndMain, HACCEL hAccel)
{
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(msg.wParam);
        if (got == -1)
            return -1;
        // A key that goes to the tree or the viewer is still the main window's
        // shortcut: translated for the focused child, Ctrl+Q would send Exit to
        // the child and do nothing.
        if (!TranslateAcceleratorW(AcceleratorTarget(hwndMain, msg.hwnd), hAccel, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}
