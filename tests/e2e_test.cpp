// The whole program as a user meets it: build/rillcaster.exe started as its
// own process, driven through its windows as a user's taps would drive it,
// checked by what it shows, what it writes and what it sends.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "res/resource.h"
#include "tests/support/SamplePaths.h"
#include "tests/support/cache_files.h"

namespace {

const wchar_t kRegistryKey[] = L"Software\\Moorhaven\\Rillcaster";

// Waits for a condition, polling; false when the time limit passed first.
bool WaitFor(const std::function<bool()>& condition, DWORD limitMs = 20000)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start > limitMs)
            return false;
        Sleep(20);
    }
}

std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[128] = L"";
    GetClassNameW(hwnd, name, 128);
    return name;
}

std::wstring TextOf(HWND hwnd)
{
    // WM_GETTEXT carries its buffer across processes; GetWindowText would not ask another process's control.
    LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT got = SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(got));
    return text;
}

// The program under test, one process.
class CProgram
{
public:
    ~CProgram() { Kill(); }

    bool Start()
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring exe = self;
        exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"rillcaster.exe";
        std::wstring commandLine = L"\"" + exe + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        // Started on C:, as a user starts it: the cache folder is on the current drive.
        if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &si, &m_pi))
            return false;
        return WaitFor([this] { return (m_main = FindWindowW(L"RILLCASTERCLASS", nullptr)) != nullptr; });
    }

    HWND Main() const { return m_main; }

    // The process's top-level window with this caption (a dialog or a message box).
    HWND FindTopLevel(const wchar_t* caption) const
    {
        struct Search
        {
            DWORD pid;
            const wchar_t* caption;
            HWND found;
        } search{m_pi.dwProcessId, caption, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM lParam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lParam);
                DWORD pid = 0;
                GetWindowThreadProcessId(hwnd, &pid);
                if (pid == s->pid && IsWindowVisible(hwnd) && TextOf(hwnd) == s->caption) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND WaitForTopLevel(const wchar_t* caption, DWORD limitMs = 20000) const
    {
        HWND found = nullptr;
        WaitFor([&] { return (found = FindTopLevel(caption)) != nullptr; }, limitMs);
        return found;
    }

    HWND Child(const wchar_t* className) const
    {
        struct Search
        {
            const wchar_t* cls;
            HWND found;
        } search{className, nullptr};
        EnumChildWindows(
            m_main,
            [](HWND hwnd, LPARAM lParam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lParam);
                if (ClassOf(hwnd) == s->cls) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // A menu or button command, posted as a tap would make it.
    void Command(WORD id) const { PostMessageW(m_main, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    // Ctrl+Q typed on the keyboard, into whatever has the focus.
    void TypeCtrlQ() const
    {
        SetForegroundWindow(m_main);
        WaitFor([this] { return GetForegroundWindow() == m_main; }, 5000);
        INPUT keys[4] = {};
        WORD codes[4] = {VK_CONTROL, 'Q', 'Q', VK_CONTROL};
        for (int i = 0; i < 4; ++i) {
            keys[i].type = INPUT_KEYBOARD;
            keys[i].ki.wVk = codes[i];
            keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
        }
        SendInput(4, keys, sizeof(INPUT));
    }

    // The exit code once the process has ended within the limit, or -1.
    long WaitForExit(DWORD limitMs = 20000)
    {
        if (!m_pi.hProcess || WaitForSingleObject(m_pi.hProcess, limitMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_pi.hProcess, &code);
        Close();
        return static_cast<long>(code);
    }

private:
    void Kill()
    {
        if (m_pi.hProcess) {
            TerminateProcess(m_pi.hProcess, 1);
            WaitForSingleObject(m_pi.hProcess, 5000);
        }
        Close();
    }
    void Close()
    {
        if (m_pi.hProcess)
            CloseHandle(m_pi.hProcess);
        if (m_pi.hThread)
            CloseHandle(m_pi.hThread);
        m_pi = PROCESS_INFORMATION{};
    }

    PROCESS_INFORMATION m_pi = {};
    HWND m_main = nullptr;
};

class EndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::EmptyCacheFolder();
        RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryKey);
    }
    void TearDown() override
    {
        testfiles::EmptyCacheFolder();
        RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryKey);
    }
};

TEST_F(EndToEnd, FirstStartThenCtrlQEndsWithExitCodeZero)
{
    CProgram program;
    ASSERT_TRUE(program.Start());
    HWND viewer = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (viewer = program.Child(L"DISPLAYCLASS")) != nullptr; }));
    // The default subscription file is written and its one site listed under the root.
    EXPECT_TRUE(WaitFor([] { return testfiles::FileExists(testfiles::CachePath(L"myChannels.opml")); }));
    EXPECT_TRUE(WaitFor([&] { return TextOf(viewer).find(L"Rillcaster v0.6 alpha") != std::wstring::npos; }));
    EXPECT_NE(TextOf(viewer).find(L"x Subscribed news feed(s)."), std::wstring::npos) << "welcome page";
    HWND tree = program.Child(WC_TREEVIEWW);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(WaitFor([&] { return SendMessageW(tree, TVM_GETCOUNT, 0, 0) == 2; })) << "the root and one site";
    program.TypeCtrlQ();
    EXPECT_EQ(program.WaitForExit(), 0);
}

// A site with a cached feed, as after a download: expand it, tap a headline,
// read the article in the viewer.
TEST_F(EndToEnd, ExpandASiteAndReadAHeadline)
{
    ASSERT_TRUE(testfiles::WriteBytes(
        testfiles::CachePath(L"myChannels.opml"),
        "<?xml version=\"1.0\"?><opml><body><outline htmlurl=\"http://www.harbourton-chronicle.example/\" "
        "description=\"News\" title=\"Harbourton Daily Chronicle\" filename=\"HarbourtonDail.xml\" "
        "xmlurl=\"http://127.0.0.1:1/feeds/harbourton-news.xml\"/></body></opml>"));
    ASSERT_TRUE(testfiles::WriteBytes(testfiles::CachePath(L"HarbourtonDail.xml"),
                                      testfiles::ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml"))));
    CProgram program;
    ASSERT_TRUE(program.Start());
    HWND viewer = nullptr, tree = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (viewer = program.Child(L"DISPLAYCLASS")) != nullptr; }));
    ASSERT_TRUE(tree = program.Child(WC_TREEVIEWW));
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(tree, TVM_GETCOUNT, 0, 0) == 2; }));

    // Tree item handles are plain values: they can be asked for from another process.
    auto next = [&](HTREEITEM item, WPARAM how) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    };
    HTREEITEM site = next(next(nullptr, TVGN_ROOT), TVGN_CHILD);
    ASSERT_TRUE(site);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(site));
    EXPECT_TRUE(WaitFor([&] { return TextOf(viewer).find(L"Harbourton Daily Chronicle") != std::wstring::npos; }))
        << "site page";
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(site));
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(tree, TVM_GETCOUNT, 0, 0) == 2 + 8; })) << "eight headlines";

    HTREEITEM headline = next(site, TVGN_CHILD);
    ASSERT_TRUE(headline);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(headline));
    ASSERT_TRUE(WaitFor([&] { return TextOf(viewer).find(L"Ferry service to Skerry Island") != std::wstring::npos; }))
        << "headline page";
    std::wstring page = TextOf(viewer);
    // The escaped markup of the description is laid out, not shown as tags.
    EXPECT_NE(page.find(L"The Kittiwake left the north quay"), std::wstring::npos);
    EXPECT_EQ(page.find(L"<b>"), std::wstring::npos);

    program.TypeCtrlQ();
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(testfiles::ReadBytes(testfiles::CachePath(L"HarbourtonDail.xml")),
              testfiles::ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml")));
}

} // namespace
