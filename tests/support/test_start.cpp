/*
 * Redirects the cache folder and settings key before any other start-up step, then readies COM and
 * the UI tasks on the calling thread, which therefore has to be the one that runs the dialogs.
 */
#include "tests/support/test_start.h"
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include "tests/support/cache_files.h"
#include "ui/UiTask.h"
#include "ui/WindowBase.h"

void StartTestProgram()
{
    testfiles::UseOwnCacheFolderAndKey();
    g_hInstance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                                 ICC_COOL_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    uitask::Initialize();   // this thread is the tests' UI thread
}
