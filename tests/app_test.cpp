// Start-up: one instance only, the main window's class and placement, and the
// accelerator rule of the message loop.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "res/resource.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/cache_files.h"
#include "ui/App.h"
#include "ui/WindowBase.h"

namespace {

// Takes the base class as it is, so InitInstance can be run inside the test process on a window
// with no behaviour of its own.
class CQuietWindow : public CWindowBase
{
};

// EnumWindows walks the desktop's top-level windows, whichever process made them and whether or
// not they are visible. That is how the tests can count the windows of the programs they start.
// Child windows are not found, and the class name is compared with its case.
std::vector<HWND> WindowsOfClass(const wchar_t* cls)
{
    struct Search { const wchar_t* cls; std::vector<HWND> found; } search{cls, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            // A longer name is cut at 63 characters, so the class asked for must not be longer
            // than that.
            wchar_t name[64] = L"";
            GetClassNameW(hwnd, name, 64);
            if (wcscmp(name, s->cls) == 0)
                s->found.push_back(hwnd);
            // Going on after a match collects every window of the class, which the checks for
            // exactly one need.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(InitInstance, MainWindowFillsTheWorkAreaAndASecondStartIsRefused)
{
    testfiles::DeleteSettings();   // no window place kept
    // A main window already on the desktop would make the first start below the refused one.
    ASSERT_TRUE(WindowsOfClass(kMainWindowClass).empty());
    // A partial download a killed run left goes at the start; the feeds stay.
    testfiles::EmptyCacheFolder();
    ASSERT_TRUE(testfiles::WriteCacheFile(L"rc3F.tmp", std::string(4096, 'x')));
    ASSERT_TRUE(testfiles::WriteCacheFile(L"Site.xml", "<rss/>"));
    CQuietWindow first;
    ASSERT_TRUE(InitInstance(&first, g_hInstance, nullptr, SW_SHOWNORMAL));
    EXPECT_FALSE(testfiles::CacheFileExists(L"rc3F.tmp"));
    EXPECT_TRUE(testfiles::CacheFileExists(L"Site.xml"));
    HWND hwnd = first.m_hWnd;
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(first.m_bDialog);

    // The device's full-screen window on a device-sized screen, a desktop
    // window in the middle of a larger one (nothing kept from a last run).
    RECT rc, work;
    GetWindowRect(hwnd, &rc);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The work area differs from machine to machine, so the expected place is computed here; the
    // next test holds the same function to fixed numbers.
    const MainWindowFrame expected = ChooseMainWindowFrame(work, nullptr, false);
    EXPECT_TRUE(EqualRect(&rc, &expected.rect));
    if (IsDeviceSizedScreen(work)) {
        EXPECT_TRUE(EqualRect(&rc, &work));
    }
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a border
    // alone must not count as a caption.
    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, !IsDeviceSizedScreen(work));
    EXPECT_TRUE(style & WS_VISIBLE);
    wchar_t title[32] = L"";
    GetWindowTextW(hwnd, title, 32);
    EXPECT_STREQ(title, L"Rillcaster");

    WNDCLASSW wc;
    ASSERT_TRUE(GetClassInfoW(g_hInstance, kMainWindowClass, &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(wc.lpfnWndProc, WindowBaseProc);
    EXPECT_TRUE(wc.hIcon);
    EXPECT_EQ(wc.hbrBackground, GetStockObject(WHITE_BRUSH));

    CQuietWindow second;
    // Set to null beforehand, so that the check after the refused start shows that no handle was
    // stored.
    second.m_hWnd = nullptr;
    EXPECT_FALSE(InitInstance(&second, g_hInstance, nullptr, SW_SHOWNORMAL));
    EXPECT_EQ(second.m_hWnd, nullptr);
    EXPECT_EQ(WindowsOfClass(kMainWindowClass).size(), 1u);
    // The tests that start the program require a desktop without a window of this class.
    DestroyWindow(hwnd);
}

TEST(InitInstance, DeviceScreensGetTheFullScreenWindowDesktopsAWindowOfTheirOwn)
{
    const RECT kept = {100, 50, 700, 850};
    const struct
    {
        const char* what;
        RECT work;
        const RECT* kept;
        // A kept place counts only on a desktop and only when this is true. The first row passes
        // one with true and still expects the device's whole work area.
        bool keptOnScreen;
        bool caption;
        // Without a usable kept place a desktop window is 480x640 in the middle: on 1280x1000,
        // left is (1280-480)/2 = 400 and top (1000-640)/2 = 180. On 1600x600 the height is cut to
        // the 600 available, so top is 0 and left (1600-480)/2 = 560.
        RECT expected;
    } cases[] = {
        {"the device's 240x320", {0, 0, 240, 294}, &kept, true, false, {0, 0, 240, 294}},
        {"a VGA device", {0, 26, 480, 640}, nullptr, false, false, {0, 26, 480, 640}},
        {"a VGA device on its side", {0, 0, 640, 454}, nullptr, false, false, {0, 0, 640, 454}},
        {"a desktop, first start", {0, 0, 1280, 1000}, nullptr, false, true, {400, 180, 880, 820}},
        {"a desktop, the place kept", {0, 0, 1280, 1000}, &kept, true, true, {100, 50, 700, 850}},
        {"a desktop, the place off every screen", {0, 0, 1280, 1000}, &kept, false, true, {400, 180, 880, 820}},
        {"a low wide desktop", {0, 0, 1600, 600}, nullptr, false, true, {560, 0, 1040, 600}},
    };
    for (const auto& c : cases) {
        MainWindowFrame frame = ChooseMainWindowFrame(c.work, c.kept, c.keptOnScreen);
        EXPECT_EQ((frame.style & WS_CAPTION) == WS_CAPTION, c.caption) << c.what;
        EXPECT_EQ((frame.style & WS_THICKFRAME) != 0, c.caption) << c.what;
        EXPECT_EQ((frame.style & WS_POPUP) != 0, !c.caption) << c.what;
        EXPECT_TRUE(frame.style & WS_VISIBLE) << c.what;
        EXPECT_TRUE(EqualRect(&frame.rect, &c.expected))
            << c.what << ": " << frame.rect.left << "," << frame.rect.top << "," << frame.rect.right << ","
            << frame.rect.bottom;
    }
}

// Who received Exit, and from which window the key came.
struct ExitHeard
{
    HWND window = nullptr;
};
ExitHeard g_exit;
const UINT_PTR kGiveUpTimer = 1;

// Serves all the windows of the accelerator test, so the recorded handle tells which one got the
// command. The exit codes tell how the loop ended: 7 by Exit, 99 by the timer.
LRESULT CALLBACK CommandTargetProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_COMMAND && LOWORD(wParam) == IDM_EXIT) {
        g_exit.window = hwnd;
        PostQuitMessage(7);
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kGiveUpTimer) {
        PostQuitMessage(99);
        return 0;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

// A posted WM_KEYDOWN does not change the thread's key state, which accelerator translation
// consults for Ctrl, so the state is set by hand. It stays set until it is cleared with false.
void SetControlKey(bool down)
{
    BYTE keys[256];
    // SetKeyboardState replaces all 256 entries, so the others are read first and written back
    // unchanged.
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    keys[VK_LCONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

TEST(MessageLoop, CtrlQReachesTheMainWindowFromAnyWindowInsideIt)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CommandTargetProc;
    wc.hInstance = g_hInstance;
    wc.lpszClassName = L"AcceleratorTestWindow";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 240, 300, nullptr, nullptr, g_hInstance,
                                nullptr);
    HWND tree = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 240, 180, main, nullptr, g_hInstance,
                                nullptr);
    HWND inner = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 50, 50, tree, nullptr, g_hInstance,
                                 nullptr);
    // Without a parent or owner this window is its own root, so its keys must not be turned into
    // commands for main.
    HWND other = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, g_hInstance,
                                 nullptr);
    ASSERT_TRUE(main && tree && inner && other);
    HACCEL accel = LoadAcceleratorsW(g_hInstance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    ASSERT_TRUE(accel);

    struct Case { const char* name; HWND key; HWND expected; };
    const Case cases[] = {
        {"main window", main, main},
        {"child", tree, main},
        {"child of a child", inner, main},
        {"window outside the main window", other, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AcceleratorTarget(main, c.key), c.expected);
        // Clears the last round's result, which could otherwise pass for this one's.
        g_exit = {};
        SetControlKey(true);
        PostMessageW(c.key, WM_KEYDOWN, 'Q', 1);
        // If the key is not translated, nothing else ends the loop; after ten seconds the round
        // fails with 99 instead of hanging.
        SetTimer(main, kGiveUpTimer, 10000, nullptr);
        int code = RunMessageLoop(main, accel);
        KillTimer(main, kGiveUpTimer);
        SetControlKey(false);
        EXPECT_EQ(code, 7);
        EXPECT_EQ(g_exit.window, c.expected);
    }

    // Q without Ctrl is only a key.
    g_exit = {};
    PostMessageW(tree, WM_KEYDOWN, 'Q', 1);
    // Posted behind the key, so the loop handles Q first and then ends with 99.
    PostMessageW(main, WM_TIMER, kGiveUpTimer, 0);
    EXPECT_EQ(RunMessageLoop(main, accel), 99);
    EXPECT_EQ(g_exit.window, nullptr);

    DestroyWindow(other);
    // Takes tree and inner with it, as they are its descendants.
    DestroyWindow(main);
}

// Swaps the file name of the running test for the program's: C:\out\tests.exe gives
// C:\out\rillcaster.exe. The +1 keeps the separator.
std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s = path;
    return s.substr(0, s.find_last_of(L"\\/") + 1) + L"rillcaster.exe";
}

// Owns a started program. The destructor ends it if it still runs, so that a failed assertion
// leaves no main window behind for the next test. Pass it by reference, since a copy would close
// the same handles again.
struct Process
{
    PROCESS_INFORMATION pi = {};
    ~Process()
    {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    bool Start(const std::wstring& exe)
    {
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        // CreateProcessW may write into the command line, so it gets a buffer of its own; the
        // quotes keep a path with spaces together.
        std::wstring cmd = L"\"" + exe + L"\"";
        // Under a loaded machine Wine now and then fails a process creation
        // that succeeds when asked again; what these tests check is the
        // program's own start, not that.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
                return true;
            Sleep(100);
        }
        return false;
    }
    // Gives the exit code, or STILL_ACTIVE if the process has not ended within the limit. A limit
    // of 0 only asks whether it still runs.
    DWORD WaitExit(DWORD limitMs)
    {
        if (WaitForSingleObject(pi.hProcess, limitMs) != WAIT_OBJECT_0)
            return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
};

// Input idle does not prove that the main window exists, so the desktop is then searched until it
// does. The limit is given to both waits in turn; null means no window came.
HWND WaitForMainWindowOf(const Process& process, DWORD limitMs)
{
    WaitForInputIdle(process.pi.hProcess, limitMs);
    HWND found = nullptr;
    gui::WaitUntil(
        [&] {
            for (HWND hwnd : WindowsOfClass(kMainWindowClass)) {
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                // With two instances starting, the class alone does not tell whose window it is.
                if (owner == process.pi.dwProcessId)
                    found = hwnd;
            }
            return found != nullptr;
        },
        limitMs);
    return found;
}

TEST(Program, SecondStartExitsWithZeroAndCreatesNoWindow)
{
    const std::wstring exe = ProgramPath();
    if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the program is not built beside the tests";
    ASSERT_TRUE(WindowsOfClass(kMainWindowClass).empty());

    Process first;
    ASSERT_TRUE(first.Start(exe));
    // Waiting for the window fixes the order: the second start surely meets a finished first one.
    HWND hwndFirst = WaitForMainWindowOf(first, 30000);
    ASSERT_TRUE(hwndFirst) << "the first instance shows no main window";

    Process second;
    ASSERT_TRUE(second.Start(exe));
    EXPECT_EQ(second.WaitExit(30000), 0u);
    std::vector<HWND> windows = WindowsOfClass(kMainWindowClass);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], hwndFirst);

    // The first one still runs, and Exit ends it with 0.
    EXPECT_EQ(first.WaitExit(0), STILL_ACTIVE);
    PostMessageW(hwndFirst, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(first.WaitExit(30000), 0u);
}

// Both processes search for a window before either has made one unless the
// start is decided under one lock: then one stays and the other exits with 0.
TEST(Program, TwoStartsAtTheSameMomentLeaveOne)
{
    const std::wstring exe = ProgramPath();
    if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the program is not built beside the tests";
    // Which process gets ahead depends on timing, so the race is run several times.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(WindowsOfClass(kMainWindowClass).empty());
        Process a, b;
        ASSERT_TRUE(a.Start(exe)) << GetLastError();
        ASSERT_TRUE(b.Start(exe)) << GetLastError();
        HANDLE both[] = {a.pi.hProcess, b.pi.hProcess};
        // Returns as soon as either process ends, and the index tells which. A timeout means both
        // kept running. Had both ended, the lower index is given and the checks on the stayer
        // fail.
        DWORD ended = WaitForMultipleObjects(2, both, FALSE, 30000);
        ASSERT_TRUE(ended == WAIT_OBJECT_0 || ended == WAIT_OBJECT_0 + 1) << "neither start gave way";
        Process& quitter = ended == WAIT_OBJECT_0 ? a : b;
        Process& stayer = ended == WAIT_OBJECT_0 ? b : a;
        EXPECT_EQ(quitter.WaitExit(0), 0u);
        HWND hwnd = WaitForMainWindowOf(stayer, 30000);
        ASSERT_TRUE(hwnd) << "the instance that stayed shows no main window";
        EXPECT_EQ(stayer.WaitExit(0), STILL_ACTIVE);
        EXPECT_EQ(WindowsOfClass(kMainWindowClass).size(), 1u);
        PostMessageW(hwnd, WM_COMMAND, IDM_EXIT, 0);
        // Waiting for the end here also clears the desktop for the next round's first check.
        EXPECT_EQ(stayer.WaitExit(30000), 0u);
    }
}

}  // namespace
