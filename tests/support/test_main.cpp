// Entry point of every test program: the same start-up the program itself makes
// (instance handle, common controls, COM), then GoogleTest.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <gtest/gtest.h>
#include "ui/WindowBase.h"

int main(int argc, char** argv)
{
    // "\My Documents\Channels" is relative to the current drive: make that the
    // prefix's C: drive, not the Unix root that Wine maps to Z:.
    SetCurrentDirectoryW(L"C:\\");
    g_hInstance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                                 ICC_COOL_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
