// The entry point: the one main window object, start-up and the message loop.
#include <windows.h>
#include "res/resource.h"
#include "ui/App.h"
#include "ui/MainWindow.h"

static CMainWindow g_MainWindow;

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR, int nCmdShow)
{
    if (!InitInstance(&g_MainWindow, hInstance, hPrevInstance, nCmdShow))
        return 0;
    HACCEL hAccel = LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    return RunMessageLoop(g_MainWindow.m_hWnd, hAccel);
}
