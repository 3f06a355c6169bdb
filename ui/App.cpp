#include "ui/App.h"

#include <commctrl.h>
#include <objbase.h>
#include "model/LocalStore.h"
#include "model/Settings.h"
#include "base/ScopedHandles.h"
#include "platform/MessageBoxFit.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/UiTask.h"
#include "ui/WindowBase.h"

const wchar_t kMainWindowClass[] = L"RILLCASTERCLASS";

namespace {

// Held from the window search until the main window exists: two instances
// started at the same moment would otherwise both search before either has
// a window, and both stay up.
const wchar_t kStartMutexName[] = L"Local\\RillcasterStart";
// A start that has not made its window in this time is taken as hung; this one
// goes on rather than wait for ever.
const DWORD kStartWaitMs = 30000;

class CStartLock
{
public:
    CStartLock() : m_hMutex(CreateMutexW(nullptr, FALSE, kStartMutexName)), m_held(false)
    {
        if (m_hMutex) {
            DWORD wait = WaitForSingleObject(m_hMutex, kStartWaitMs);
            // Abandoned: the instance that held it ended; the window search decides.
            m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        }
    }
    CStartLock(const CStartLock&) = delete;
    CStartLock& operator=(const CStartLock&) = delete;
    ~CStartLock()
    {
        if (m_held)
            ReleaseMutex(m_hMutex);
    }

private:
    CScopedHandle m_hMutex;
    bool m_held;
};

// The largest screen taken for a device's: VGA, either way round.
const int kDeviceLongSide = 640;
const int kDeviceShortSide = 480;
// A desktop window's first size: a device's screen, twice over.
const int kDesktopWidth = 480;
const int kDesktopHeight = 640;

} // namespace

bool IsDeviceSizedScreen(const RECT& work)
{
    const int width = work.right - work.left, height = work.bottom - work.top;
    const int longSide = width > height ? width : height, shortSide = width > height ? height : width;
    return longSide <= kDeviceLongSide || shortSide <= kDeviceShortSide;
}

MainWindowFrame ChooseMainWindowFrame(const RECT& work, const RECT* pKept, bool keptOnScreen)
{
    MainWindowFrame frame = {WS_POPUP | WS_VISIBLE, work};
    if (IsDeviceSizedScreen(work))
        return frame;
    frame.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    if (pKept && keptOnScreen && pKept->right > pKept->left && pKept->bottom > pKept->top) {
        frame.rect = *pKept;
        return frame;
    }
    const int width = work.right - work.left, height = work.bottom - work.top;
    const int w = kDesktopWidth < width ? kDesktopWidth : width, h = kDesktopHeight < height ? kDesktopHeight : height;
    SetRect(&frame.rect, work.left + (width - w) / 2, work.top + (height - h) / 2, work.left + (width - w) / 2 + w,
            work.top + (height - h) / 2 + h);
    return frame;
}

void SaveMainWindowPlace(HWND hwnd)
{
    if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION))
        return;   // the device's full-screen window has no place of its own
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    if (GetWindowPlacement(hwnd, &placement))
        CSettings::SetWindowRect(placement.rcNormalPosition);
}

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

    CStartLock startLock;
    HWND hwndRunning = FindWindowW(kMainWindowClass, nullptr);
    if (hwndRunning) {
        // The device brings forward a dialog the window owns when given the handle
        // with its low bit set; here the last active popup is that dialog.
        if (IsIconic(hwndRunning))
            ShowWindow(hwndRunning, SW_RESTORE);
        SetForegroundWindow(GetLastActivePopup(hwndRunning));
        return FALSE;
    }

    // This is the one instance: nothing else writes the cache folder, so the
    // partial downloads a killed run left there can go.
    CLocalStore::CreateCacheFolder();   // with "\My Documents" when that is missing too
    CLocalStore::RemoveStaleScratchFiles();

    RegisterMainWindowClass(pMainWindow, hInstance, kMainWindowClass, hPrevInstance);

    InitCommonControls();
    // The bar, tree, progress and cool classes the program names, and the list
    // views of its dialogs, which a desktop comctl32 keeps in a class of their own.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                                 ICC_COOL_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // Apartment-threaded: the shell's launcher expects it, and every XML document
    // is made and used on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InstallMessageBoxFitting();
    if (!uitask::Initialize())
        return FALSE;   // no worker could ever report back

    // On the device the main window fills the screen above the menu bar; on a
    // desktop screen it is a window of its own size and place.
    RECT rcWork;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    RECT kept = {};
    const bool hasKept = CSettings::GetWindowRect(&kept) != 0;
    const bool keptOnScreen = hasKept && MonitorFromRect(&kept, MONITOR_DEFAULTTONULL) != nullptr;
    const MainWindowFrame frame = ChooseMainWindowFrame(rcWork, hasKept ? &kept : nullptr, keptOnScreen);
    HWND hwnd = CreateWindowExW(0, kMainWindowClass, AppName(), frame.style, frame.rect.left, frame.rect.top,
                                frame.rect.right - frame.rect.left, frame.rect.bottom - frame.rect.top, nullptr,
                                nullptr, hInstance, pMainWindow);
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
