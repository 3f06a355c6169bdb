// The entry point: the one main window object, start-up and the message loop.
#include <windows.h>
#include "res/resource.h"
#include "ui/App.h"

#if __has_include("ui/MainWindow.h")
#include "ui/MainWindow.h"
#else
// Until the main window is built, a stand-in with the menu bar and its buttons,
// so that the program starts, shows its bar and exits on command.
#include "platform/PocketShell.h"
#include "ui/WindowBase.h"
class CMainWindow : public CWindowBase
{
public:
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, BOOL* pbHandled) override
    {
        *pbHandled = TRUE;
        switch (uMsg) {
        case WM_CREATE: {
            SHMENUBARINFO mbi = {sizeof(mbi), hWnd, SHCMBF_HIDESIPBUTTON, IDR_MAINMENU, g_hInstance, 0, 0, nullptr, 0};
            if (!SHCreateMenuBar(&mbi))
                return 0;
            CommandBar_AddBitmap(mbi.hwndMB, g_hInstance, IDB_COMMANDBUTTONS, 3, 0, 0);
            TBBUTTON buttons[3] = {{0, IDM_DOWNLOADALL, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, {}, 0, 0},
                                   {1, IDM_SITEMANAGER, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, {}, 0, 0},
                                   {2, IDM_OPTIONS, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, {}, 0, 0}};
            SendMessageW(mbi.hwndMB, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons));
            const wchar_t* tips[6] = {L"", L"", L"", L"Download All Headlines", L"Site Manager", L"Options"};
            SendMessageW(mbi.hwndMB, CB_SETTOOLTIPS, 6, reinterpret_cast<LPARAM>(tips));
            return 0;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDM_EXIT)
                SendMessageW(hWnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        }
        *pbHandled = FALSE;
        return 0;
    }
};
#endif

static CMainWindow g_MainWindow;

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR, int nCmdShow)
{
    if (!InitInstance(&g_MainWindow, hInstance, hPrevInstance, nCmdShow))
        return 0;
    HACCEL hAccel = LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    return RunMessageLoop(g_MainWindow.m_hWnd, hAccel);
}
