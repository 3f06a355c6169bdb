// Outside input that must not run a program: the links a feed puts on a page,
// what the shell is handed for them, and what actually starts.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <string>
#include <vector>
#include "tests/support/cache_files.h"
#include "ui/ReadingPane.h"

namespace {

// Started by the shell as the registered handler of a scheme, this program
// appends the address it was given to a file and ends: what a tap starts is
// then written down instead of a browser opening.
const wchar_t kRecordSwitch[] = L"--record-launch";

// The initialiser runs during static initialisation, before main, so a process started as the
// recorder ends at ExitProcess without running a single test. In an ordinary test run it returns
// false and start-up carries on.
const bool g_recorded = [] {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Four arguments are the program, the switch, the record file and the address. An address with
    // a space still counts as one, because the registered command puts quotes around %1.
    if (!argv || argc != 4 || wcscmp(argv[1], kRecordSwitch) != 0) {
        LocalFree(argv);
        return false;
    }
    // The line feed ends one record; Recorded() splits the file on it.
    std::wstring line = std::wstring(argv[3]) + L"\n";
    // Append access puts each write at the end of the file, so successive launches add up.
    // OPEN_ALWAYS creates the file on the first one.
    HANDLE file = CreateFileW(argv[2], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    // A length of -1 makes the count include the terminating null, so the string is made one
    // shorter: "ab\n" needs 4 bytes and gives a size of 3.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes > 0 ? bytes - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
    ExitProcess(0);
}();

// Each row goes through LaunchableLinkScheme and IsLaunchableLink, which must agree: a scheme name
// goes with TRUE, null with FALSE.
TEST(LaunchableLinks, OnlyWholeWebAndMailAddresses)
{
    const struct
    {
        const WCHAR* target;
        const WCHAR* scheme; // null: refused
    } cases[] = {
        {L"http://127.0.0.1/story?id=1&x=2", L"http"},
        {L"HTTP://ok.example/x", L"http"},
        {L"https://example.org/a b", L"https"},
        {L"HtTpS://example.org", L"https"},
        {L"http://user:pw@host.example:8080/p#f", L"http"},
        {L"http://[::1]:8080/", L"http"},
        {L"http://b\u00fccher.example/", L"http"},
        {L"http://host?q=1", L"http"},
        {L"mailto:editor@example.org", L"mailto"},
        {L"MAILTO:editor@example.org?subject=Hi%20there", L"mailto"},
        // Relative paths behind a scheme: Wine's shell resolved these to files.
        {L"http:..\\..\\windows\\notepad.exe", nullptr},
        {L"http:/../../windows/notepad.exe", nullptr},
        {L"http:../../windows/notepad.exe", nullptr},
        {L"https:..\\..\\windows\\system32\\cmd.exe", nullptr},
        {L"mailto:..\\..\\windows\\system32\\cmd.exe", nullptr},
        {L"mailto:../../windows/system32/cmd.exe", nullptr},
        {L"http:..\\..\\My Documents\\Channels\\run.bat", nullptr},
        // Parts of dots, which the shell folds like a path's when it looks for
        // a file of the address's name: these reached the handler as
        // "C:\windows\notepad.exe".
        {L"http://host/../../windows/notepad.exe", nullptr},
        {L"http://host/#/../../../windows/notepad.exe", nullptr},
        {L"http://host/x?a=/../../windows/notepad.exe", nullptr},
        {L"mailto:a@b?body=/../../windows/notepad.exe", nullptr},
        {L"http://host/./x", nullptr},
        {L"http://host/x/..", nullptr},
        {L"http://host/x/. ./y", nullptr},
        {L"http://host/.../y", nullptr},
        {L"http://host/a.b/..c/.d/", L"http"},
        // A backslash anywhere.
        {L"http://host/a\\b", nullptr},
        {L"http://host\\..\\x.exe", nullptr},
        {L"mailto:a@b\\c", nullptr},
        // No host, or not one.
        {L"http:///windows/notepad.exe", nullptr},
        {L"http://", nullptr},
        {L"http://:80/", nullptr},
        {L"http://../x", nullptr},
        {L"http://.host/", nullptr},
        {L"http://host:8o/", nullptr},
        {L"http://ho st/", nullptr},
        {L"http://[::1/", nullptr},
        {L"http://user@/", nullptr},
        // No mail address.
        {L"mailto:", nullptr},
        {L"mailto:nobody", nullptr},
        {L"mailto:@example.org", nullptr},
        {L"mailto:a@b/../../x.exe", nullptr},
        // Other schemes and programs.
        {L"file:///C:/windows/system32/calc.exe", nullptr},
        {L"javascript:alert(1)", nullptr},
        {L"notepad.exe", nullptr},
        {L"httpx://example.org/", nullptr},
        {L"http//example.org/", nullptr},
        {L" http://example.org/", nullptr},
        // Breaking out of the quoted address on the handler's command line.
        {L"http://example.org/\" --new-instance", nullptr},
        {L"http://example.org/\r\nx", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        const WCHAR* scheme = LaunchableLinkScheme(c.target);
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.target)));
        if (c.scheme) {
            // A null here leaves the whole test, so the rows after it are not tried.
            ASSERT_NE(scheme, nullptr);
            EXPECT_STREQ(scheme, c.scheme);
        } else {
            // The streamed text is evaluated only when the check fails, and then the pointer is
            // not null.
            EXPECT_EQ(scheme, nullptr) << scheme;
        }
        EXPECT_EQ(IsLaunchableLink(c.target), c.scheme ? TRUE : FALSE);
    }
    EXPECT_EQ(LaunchableLinkScheme(nullptr), nullptr);
}

// Holds copies of the strings, because the pointers in SHELLEXECUTEINFOW need not outlive the
// launcher's call.
struct Launch
{
    DWORD mask;
    std::wstring cls, file;
};
std::vector<Launch> g_launches;

// Starts nothing and reports success. It has no parameter for a test's own data, so the calls
// collect in g_launches.
BOOL SpyLauncher(SHELLEXECUTEINFOW* pInfo)
{
    // A null class or file becomes an empty string, since a std::wstring cannot be built from a
    // null pointer.
    g_launches.push_back({pInfo->fMask, pInfo->lpClass ? pInfo->lpClass : L"", pInfo->lpFile ? pInfo->lpFile : L""});
    return TRUE;
}

TEST(LaunchableLinks, TheShellIsNamedTheSchemesHandler)
{
    CReadingPane pane;
    HotspotLauncher previous = SetHotspotLauncher(SpyLauncher);
    g_launches.clear();
    EXPECT_EQ(pane.OnHotspot(L"HTTP://ok.example/x"), 1);
    EXPECT_EQ(pane.OnHotspot(L"https://ok.example/"), 1);
    EXPECT_EQ(pane.OnHotspot(L"mailto:a@ok.example"), 1);
    EXPECT_EQ(pane.OnHotspot(L"http:..\\..\\windows\\notepad.exe"), 0);
    // Put back before the ASSERT below, which could leave the test early with the spy still
    // installed.
    SetHotspotLauncher(previous);
    // The refused fourth link must not have reached the launcher. The exact count also keeps the
    // indexing below within bounds.
    ASSERT_EQ(g_launches.size(), 3u);
    const WCHAR* classes[] = {L"http", L"https", L"mailto"};
    for (size_t i = 0; i < 3; ++i) {
        // Without this flag the shell ignores lpClass and works out the handler from the file text
        // itself.
        EXPECT_TRUE(g_launches[i].mask & SEE_MASK_CLASSNAME);
        EXPECT_EQ(g_launches[i].cls, classes[i]);
    }
    // Only the class is in lower case; the address is passed on as it was written.
    EXPECT_EQ(g_launches[0].file, L"HTTP://ok.example/x");
}

// The recorder stands in for the browser and the mail program of this prefix.
class RecordedLaunches : public testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder appends, so lines left by an earlier test would otherwise show up in
        // Recorded().
        testfiles::EmptyCacheFolder();
        WCHAR full[MAX_PATH] = L"";
        // The handler is a separate process and may have another current folder, so it gets a full
        // path.
        GetFullPathNameW(testfiles::CachePath(L"launches.txt").c_str(), MAX_PATH, full, nullptr);
        m_record = full;
        WCHAR exe[MAX_PATH] = L"";
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(exe) + L"\" " + kRecordSwitch + L" \"" + m_record + L"\" \"%1\"";
        for (const WCHAR* scheme : {L"http", L"https", L"mailto"}) {
            std::wstring key = std::wstring(scheme) + L"\\shell\\open\\command";
            Saved saved{key, false, {}};
            WCHAR value[1024];
            // RegGetValueW overwrites the size, counted in bytes, so it is set afresh for each
            // scheme.
            DWORD size = sizeof(value);
            if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) ==
                ERROR_SUCCESS) {
                saved.existed = true;
                saved.value = value;
            }
            // Stored before the registry is changed: if the ASSERT below fails, TearDown still
            // runs and can undo this scheme too.
            m_saved.push_back(saved);
            ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, command.c_str(),
                                      static_cast<DWORD>((command.size() + 1) * sizeof(WCHAR))),
                      ERROR_SUCCESS);
        }
    }
    void TearDown() override
    {
        for (const Saved& saved : m_saved) {
            if (saved.existed)
                RegSetKeyValueW(HKEY_CLASSES_ROOT, saved.key.c_str(), nullptr, REG_SZ, saved.value.c_str(),
                                static_cast<DWORD>((saved.value.size() + 1) * sizeof(WCHAR)));
            else
                RegDeleteKeyValueW(HKEY_CLASSES_ROOT, saved.key.c_str(), nullptr);
        }
    }
    // Gives the recorded addresses in launch order, as UTF-8. "a\nb\n" yields "a" and "b"; text
    // after the last line feed is left out.
    std::vector<std::string> Recorded() const
    {
        std::vector<std::string> lines;
        std::string bytes = testfiles::ReadBytes(m_record);
        size_t start = 0;
        for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(bytes.substr(start, end - start));
        return lines;
    }

    struct Saved
    {
        std::wstring key;
        // Tells a value that was absent, to be deleted again, from one that was there but empty.
        bool existed;
        std::wstring value;
    };
    std::vector<Saved> m_saved;
    std::wstring m_record;
};

// The launcher that WaitingShellLauncher calls; it must be set before the first tap.
HotspotLauncher g_shell = nullptr;

// The program's own launcher, waiting for what it started to end.
BOOL WaitingShellLauncher(SHELLEXECUTEINFOW* pInfo)
{
    // Asks the shell to hand back the process in hProcess, which the caller then has to close.
    pInfo->fMask |= SEE_MASK_NOCLOSEPROCESS;
    BOOL ok = g_shell(pInfo);
    // The shell can succeed without giving a process handle, and then there is nothing to wait
    // for.
    if (ok && pInfo->hProcess) {
        // The recorder has to finish before the next tap, so that its line is in the file when
        // Recorded() reads it and the lines keep the order of the taps.
        EXPECT_EQ(WaitForSingleObject(pInfo->hProcess, 30000), WAIT_OBJECT_0);
        CloseHandle(pInfo->hProcess);
    }
    return ok;
}

TEST_F(RecordedLaunches, TapsStartOnlyTheHandlerWithTheWholeAddress)
{
    g_shell = SetHotspotLauncher(WaitingShellLauncher);
    CReadingPane pane;
    const WCHAR* taps[] = {
        L"http:..\\..\\windows\\notepad.exe",
        L"HTTP://ok.example/x",
        L"http:/../../windows/notepad.exe",
        L"https://ok.example/a b?c=d&e",
        L"mailto:..\\..\\windows\\system32\\cmd.exe",
        L"mailto:editor@ok.example",
        L"http://host/a\\b",
        L"http://host/../../windows/notepad.exe",
        L"http://host/#/../../../windows/notepad.exe",
        L"mailto:a@b?body=/../../windows/notepad.exe",
    };
    for (const WCHAR* tap : taps)
        pane.OnHotspot(tap);
    // Of the ten taps three get through. The whole list is compared, so an extra launch, a changed
    // order or an address cut at its space would fail.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"HTTP://ok.example/x", "https://ok.example/a b?c=d&e",
                                                     "mailto:editor@ok.example"}));

    SetHotspotLauncher(g_shell);
}

} // namespace
