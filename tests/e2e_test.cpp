// The whole program as a user meets it: build/rillcaster.exe started as its
// own process, driven through its windows as a user's taps would drive it,
// checked by what it shows, what it writes and what it sends.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "res/resource.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/SamplePaths.h"
#include "tests/support/cache_files.h"

namespace {

// rillcaster.exe keeps its files in its own folder and key: this program looks at those.
const bool kSharesFiles = testfiles::ShareProgramFolderAndKey();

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

    // From currentDirectory, or by default from this test's own: under ctest a
    // Linux folder (Z:), as `wine build/rillcaster.exe` starts it there.
    bool Start(const wchar_t* currentDirectory = nullptr)
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring exe = self;
        exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"rillcaster.exe";
        std::wstring commandLine = L"\"" + exe + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, currentDirectory, &si,
                            &m_pi))
            return false;
        return gui::WaitUntil([this] { return (m_main = FindWindowW(L"RILLCASTERCLASS", nullptr)) != nullptr; });
    }

    HWND Main() const { return m_main; }

    // Started, with its tree and viewer made.
    bool StartShown(const wchar_t* currentDirectory = nullptr)
    {
        return Start(currentDirectory) && gui::WaitUntil([this] {
                   m_viewer = Child(L"DISPLAYCLASS");
                   m_tree = Child(WC_TREEVIEWW);
                   return m_viewer && m_tree;
               });
    }
    HWND Viewer() const { return m_viewer; }
    HWND Tree() const { return m_tree; }
    std::wstring Page() const { return TextOf(m_viewer); }
    bool PageShows(const wchar_t* text, DWORD limitMs = 20000) const
    {
        return gui::WaitUntil([&] { return Page().find(text) != std::wstring::npos; }, limitMs);
    }

    // Tree item handles are plain values: another process may ask for them and pass them back.
    HTREEITEM Next(HTREEITEM item, WPARAM how) const
    {
        return reinterpret_cast<HTREEITEM>(SendMessageW(m_tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM Site(int index) const
    {
        HTREEITEM item = Next(Next(nullptr, TVGN_ROOT), TVGN_CHILD);
        for (int i = 0; i < index && item; ++i)
            item = Next(item, TVGN_NEXT);
        return item;
    }
    LRESULT TreeCount() const { return SendMessageW(m_tree, TVM_GETCOUNT, 0, 0); }
    // The items right under the root: the sites and folders, whatever is expanded.
    int TopLevelCount() const
    {
        HTREEITEM root = TreeView_GetRoot(m_tree);
        int count = 0;
        for (HTREEITEM item = root ? TreeView_GetChild(m_tree, root) : nullptr; item;
             item = TreeView_GetNextSibling(m_tree, item))
            ++count;
        return count;
    }
    // Posted, as a tap: a message box the program shows then does not block the test.
    void Select(HTREEITEM item) const { PostMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)); }
    void Expand(HTREEITEM item) const { PostMessageW(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)); }

    // The process's visible dialog (or message box) with this caption.
    HWND FindDialog(const wchar_t* caption) const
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
                if (pid == s->pid && IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770" &&
                    TextOf(hwnd) == s->caption) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND WaitForDialog(const wchar_t* caption, DWORD limitMs = 20000) const
    {
        HWND found = nullptr;
        gui::WaitUntil([&] { return (found = FindDialog(caption)) != nullptr; }, limitMs);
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

    bool BringToFront() const
    {
        SetForegroundWindow(m_main);
        return gui::WaitUntil([this] { return GetForegroundWindow() == m_main; }, 5000);
    }

    // The program's window with the keyboard focus.
    HWND Focus() const
    {
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        return GetGUIThreadInfo(m_pi.dwThreadId, &info) ? info.hwndFocus : nullptr;
    }

    // The focus given to a pane as a tap on it gives it: in its lower right
    // corner, away from items and links.
    bool FocusOn(HWND pane) const
    {
        if (!BringToFront())
            return false;
        RECT rc;
        GetClientRect(pane, &rc);
        LPARAM at = MAKELPARAM(rc.right - 4, rc.bottom - 4);
        PostMessageW(pane, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(pane, WM_LBUTTONUP, 0, at);
        return gui::WaitUntil([&] { return Focus() == pane; }, 5000);
    }

    // Ctrl+Q typed on the keyboard, into whatever has the focus.
    void TypeCtrlQ() const
    {
        if (GetForegroundWindow() != m_main)
            BringToFront();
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
    HWND m_viewer = nullptr;
    HWND m_tree = nullptr;
};

class EndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::EmptyCacheFolder();
        testfiles::DeleteSettings();
    }
    void TearDown() override
    {
        testfiles::EmptyCacheFolder();
        testfiles::DeleteSettings();
    }
};

TEST_F(EndToEnd, FirstStartThenCtrlQEndsWithExitCodeZero)
{
    CProgram program;
    ASSERT_TRUE(program.StartShown());
    // The default subscription file is written and its one site listed under the root.
    EXPECT_TRUE(gui::WaitUntil([] { return testfiles::FileExists(testfiles::CachePath(L"myChannels.opml")); }));
    EXPECT_TRUE(program.PageShows(L"Rillcaster v0.6 alpha"));
    EXPECT_NE(program.Page().find(L"1 Subscribed news feed(s)."), std::wstring::npos) << "welcome page";
    EXPECT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 2; })) << "the root and one site";
    program.TypeCtrlQ();
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST_F(EndToEnd, CtrlQEndsTheProgramWhereverTheFocusIs)
{
    enum Pane { kAfterStart, kTree, kViewer };
    struct Case { const char* name; Pane pane; };
    const Case cases[] = {{"after start", kAfterStart}, {"tree", kTree}, {"viewer", kViewer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CProgram program;
        ASSERT_TRUE(program.StartShown());
        ASSERT_TRUE(program.PageShows(L"Rillcaster v0.6 alpha"));
        HWND pane = c.pane == kViewer ? program.Viewer() : program.Tree();
        if (c.pane == kAfterStart) {
            // The main window hands its focus to the tree.
            ASSERT_TRUE(program.BringToFront());
            ASSERT_TRUE(gui::WaitUntil([&] { return program.Focus() == pane; }, 5000));
        } else {
            ASSERT_TRUE(program.FocusOn(pane));
        }
        program.TypeCtrlQ();
        EXPECT_EQ(program.WaitForExit(), 0);
    }
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Wherever the program is started from (a Linux folder under Wine, the root of
// the system drive, the Windows folder), it keeps its files in one place:
// "\My Documents\Channels" on the drive of the Windows folder.
TEST_F(EndToEnd, EveryCurrentDirectoryFindsTheSameSubscriptions)
{
    const std::string subscriptions =
        "<?xml version=\"1.0\"?><opml><body>"
        "<outline title=\"One\" filename=\"One.xml\" xmlurl=\"http://127.0.0.1:1/one.xml\"/>"
        "<outline title=\"Two\" filename=\"Two.xml\" xmlurl=\"http://127.0.0.1:1/two.xml\"/></body></opml>";
    const std::wstring path = testfiles::CachePath(L"myChannels.opml");
    ASSERT_TRUE(testfiles::WriteBytes(path, subscriptions));
    EXPECT_EQ(testfiles::CacheFolder(), testfiles::ProgramCacheFolder());

    wchar_t windows[MAX_PATH + 1] = L"", here[MAX_PATH + 1] = L"";
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH + 1), 2u);
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, here), 2u);
    const std::wstring folders[] = {here, std::wstring(windows, 3), windows};
    for (const std::wstring& folder : folders) {
        SCOPED_TRACE(Narrow(folder));
        CProgram program;
        ASSERT_TRUE(program.StartShown(folder.c_str()));
        EXPECT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 3; })) << "the root and the two sites";
        program.Command(IDM_EXIT);
        EXPECT_EQ(program.WaitForExit(), 0);
        EXPECT_EQ(testfiles::ReadBytes(path), subscriptions);
        // Nothing made on the drive it was started from, when that is another one.
        if (towupper(folder[0]) != towupper(windows[0])) {
            EXPECT_FALSE(testfiles::FileExists(folder.substr(0, 2) + L"\\My Documents\\Channels\\myChannels.opml"));
        }
    }
}

// A dialog's button pressed, as a tap on it sends it.
void Press(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void SetText(HWND dialog, int id, const std::wstring& text)
{
    SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring RegistryText(const wchar_t* name)
{
    wchar_t value[512] = L"";
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, testfiles::SettingsKey(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::wstring();
    return value;
}

// A new user's first session, from a first start to Ctrl+Q, against a server
// that serves the sample feeds with ETags.
TEST_F(EndToEnd, FirstSessionFromStartToQuit)
{
    CHttpTestServer server;
    ASSERT_TRUE(server.Start());
    server.ServeFolder(SourceTreePath(L"samples/feeds"));
    std::string demo = testfiles::ReadBytes(SourceTreePath(L"samples/demo.opml"));
    for (size_t at; (at = demo.find("http://127.0.0.1:8642")) != std::string::npos;)
        demo.replace(at, 21, Narrow(server.Url(L"")));
    server.SetRoute("/demo.opml", HttpTestResponse::Ok(demo));
    const wchar_t* const added[] = {L"/harbourton-news.xml", L"/fernhill-rdf.xml"};

    // First start: the default file, its one site and the welcome page.
    CProgram program;
    ASSERT_TRUE(program.StartShown());
    ASSERT_TRUE(program.PageShows(L"1 Subscribed news feed(s)."));
    ASSERT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 2; }));

    // Site Manager: add two sample feeds (each verified on the way), remove the default site, OK.
    program.Command(IDM_SITEMANAGER);
    HWND manager = program.WaitForDialog(L"Site Manager");
    ASSERT_TRUE(manager);
    HWND list = GetDlgItem(manager, IDC_SITEMGR_LIST);
    ASSERT_TRUE(gui::WaitUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 1; }));
    for (const wchar_t* feed : added) {
        LRESULT rows = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        SetText(manager, IDC_SITEMGR_URL, server.Url(feed));
        Press(manager, IDC_SITEMGR_ADD);
        ASSERT_TRUE(gui::WaitUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == rows + 1; }))
            << Narrow(feed) << " was not added";
        ASSERT_TRUE(gui::WaitUntil([&] { return !program.FindDialog(L"Verifying News Feed"); }));
    }
    // The keyboard ticks the first row: its check box toggles with the space bar.
    PostMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    PostMessageW(list, WM_KEYDOWN, VK_SPACE, 0);
    PostMessageW(list, WM_KEYUP, VK_SPACE, 0);
    ASSERT_TRUE(gui::WaitUntil([&] {
        return (SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK) >> 12) == 2;
    }));
    Press(manager, IDC_SITEMGR_REMOVE);
    HWND confirm = program.WaitForDialog(L"Rillcaster");
    ASSERT_TRUE(confirm);
    PostMessageW(confirm, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(gui::WaitUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2; }));
    Press(manager, IDOK);
    ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindow(manager); }));
    ASSERT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 3; })) << "the root and the two new sites";
    std::string subscriptions = testfiles::ReadBytes(testfiles::CachePath(L"myChannels.opml"));
    EXPECT_EQ(subscriptions.find("moorhaven.example/rillcaster/news.xml"), std::string::npos);
    for (const wchar_t* feed : added)
        EXPECT_NE(subscriptions.find(Narrow(server.Url(feed))), std::string::npos);

    // Download All: every site fetched in full and Done (its ETag and time kept).
    server.ClearRequests();
    program.Command(IDM_DOWNLOADALL);
    // Two small feeds fetched at once: the dialog may come and go faster than a look for it.
    ASSERT_TRUE(server.WaitForRequests(2, 60000));
    // The run may end before its dialog is first shown: the results are in
    // once the file has the sites' validators.
    ASSERT_TRUE(gui::WaitUntil(
        [&] {
            subscriptions = testfiles::ReadBytes(testfiles::CachePath(L"myChannels.opml"));
            return subscriptions.find("etag=\"\"") == std::string::npos && !program.FindDialog(L"Download");
        },
        60000))
        << subscriptions;
    std::vector<HttpTestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const HttpTestRequest& r : requests) {
        EXPECT_EQ(r.Header("User-Agent"), "Rillcaster/1.0");
        EXPECT_FALSE(r.Has("If-None-Match"));
        EXPECT_FALSE(r.Has("Referer"));
    }
    EXPECT_EQ(testfiles::ReadBytes(testfiles::CachePath(L"HarbourtonDail.xml")),
              testfiles::ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml")));
    EXPECT_EQ(testfiles::ReadBytes(testfiles::CachePath(L"FernhillObserv.xml")),
              testfiles::ReadBytes(SourceTreePath(L"samples/feeds/fernhill-rdf.xml")));
    EXPECT_EQ(subscriptions.find("date_downloaded=\"\""), std::string::npos) << subscriptions;

    // Expand a site, select a headline, read it.
    ASSERT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 3; }));
    HTREEITEM site = program.Site(0);
    program.Expand(site);
    ASSERT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 3 + 8; }));
    program.Select(program.Next(site, TVGN_CHILD));
    ASSERT_TRUE(program.PageShows(L"The Kittiwake left the north quay"));

    // Options: a Referer, seen on the next run, which is conditional for every site and gets 304s.
    program.Command(IDM_OPTIONS);
    HWND options = program.WaitForDialog(L"Options");
    ASSERT_TRUE(options);
    SetText(options, IDC_OPTIONS_REFERER, L"http://reader.example/e2e");
    Press(options, IDOK);
    ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindow(options); }));
    EXPECT_EQ(RegistryText(L"HTTPReferAddr"), L"http://reader.example/e2e");
    server.ClearRequests();
    program.Command(IDM_DOWNLOADALL);
    // Two 304s: the dialog may come and go faster than a look for it.
    ASSERT_TRUE(server.WaitForRequests(2, 60000));
    ASSERT_TRUE(gui::WaitUntil([&] { return !program.FindDialog(L"Download"); }, 60000));
    requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const HttpTestRequest& r : requests) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(r.Header("Referer"), "http://reader.example/e2e");
        EXPECT_EQ(r.Header("If-None-Match"),
                  CHttpTestServer::FileETag(SourceTreePath(L"samples/feeds") + L"\\" +
                                            std::wstring(r.target.begin() + 1, r.target.end())));
    }
    EXPECT_EQ(testfiles::ReadBytes(testfiles::CachePath(L"HarbourtonDail.xml")),
              testfiles::ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml")));

    // Import a subscription file from the server: the three sites of demo.opml join the two.
    program.Command(IDM_OPTIONS);
    options = program.WaitForDialog(L"Options");
    ASSERT_TRUE(options);
    Press(options, IDC_OPTIONS_IMPORT);
    HWND import = program.WaitForDialog(L"Import OPML");
    ASSERT_TRUE(import);
    SetText(import, IDC_IMPORT_URL, server.Url(L"/demo.opml"));
    Press(import, IDC_IMPORT_NOW);
    HWND imported = program.WaitForDialog(L"Rillcaster");
    ASSERT_TRUE(imported);
    PostMessageW(imported, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindow(import); }));
    Press(options, IDOK);
    ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindow(options); }));
    // Merged: the two sites stay, with what they downloaded, and the three are added.
    {
        CChannelList merged;
        ASSERT_EQ(merged.Load(testfiles::CachePath(L"myChannels.opml").c_str()), 1);
        std::vector<CChannel*> sites;
        merged.GetChannels(sites);
        ASSERT_EQ(sites.size(), 5u);
        EXPECT_NE(sites[0]->GetEtag(), nullptr) << "the first site keeps its download";
        EXPECT_NE(merged.FindByAddress(server.Url(L"/feeds/polyglot-utf8.xml").c_str()), nullptr);
    }
    EXPECT_TRUE(gui::WaitUntil([&] { return program.TopLevelCount() == 5; })) << "the two sites and the three imported";
    EXPECT_EQ(RegistryText(L"OPMLImportUrl"), server.Url(L"/demo.opml"));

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
    ASSERT_TRUE(program.StartShown());
    ASSERT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 2; }));
    HTREEITEM site = program.Site(0);
    ASSERT_TRUE(site);
    program.Select(site);
    EXPECT_TRUE(program.PageShows(L"Harbourton Daily Chronicle")) << "site page";
    program.Expand(site);
    ASSERT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 2 + 8; })) << "eight headlines";

    HTREEITEM headline = program.Next(site, TVGN_CHILD);
    ASSERT_TRUE(headline);
    program.Select(headline);
    ASSERT_TRUE(program.PageShows(L"Ferry service to Skerry Island")) << "headline page";
    std::wstring page = program.Page();
    // The escaped markup of the description is laid out, not shown as tags.
    EXPECT_NE(page.find(L"The Kittiwake left the north quay"), std::wstring::npos);
    EXPECT_EQ(page.find(L"<b>"), std::wstring::npos);

    program.TypeCtrlQ();
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(testfiles::ReadBytes(testfiles::CachePath(L"HarbourtonDail.xml")),
              testfiles::ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml")));
}

// Hostile subscription files met at start: the program reports what it cannot
// read, shows what it can, exits cleanly, and never rewrites the file.
TEST_F(EndToEnd, HostileSubscriptionFilesAtStart)
{
    std::string many = "<?xml version=\"1.0\"?><opml><body>";
    for (int i = 0; i < 10000; ++i)
        many += "<outline title=\"Site " + std::to_string(i) + "\" xmlurl=\"http://s" + std::to_string(i) +
                ".example/\"/>";
    many += "</body></opml>";
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7919 % 251);
    struct Case
    {
        const char* name;
        std::string bytes;
        bool reported;   // "There was an error loading your site subscription list."
        LRESULT sites;   // under the root, when not reported
    };
    const Case cases[] = {
        {"not well-formed", "<?xml version=\"1.0\"?><opml><body><outline title=\"a\"></body>", true, 0},
        {"binary", binary, true, 0},
        {"no outline", "<?xml version=\"1.0\"?><opml><body></body></opml>", false, 0},
        {"crafted file names", testfiles::ReadBytes(SourceTreePath(L"samples/hostile/hostile-filenames.opml")), false,
         11},
        {"4 KB title", "<?xml version=\"1.0\"?><opml><body><outline title=\"" + std::string(4096, 'T') +
                           "\"/></body></opml>", false, 1},
        {"10,000 outlines", many, false, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::EmptyCacheFolder();
        const std::wstring path = testfiles::CachePath(L"myChannels.opml");
        ASSERT_TRUE(testfiles::WriteBytes(path, c.bytes));
        CProgram program;
        ASSERT_TRUE(program.StartShown());
        if (c.reported) {
            HWND box = program.WaitForDialog(L"Rillcaster");
            ASSERT_TRUE(box) << "no message";
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindow(box); }));
        } else {
            EXPECT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 1 + c.sites; }, 60000));
            EXPECT_FALSE(program.FindDialog(L"Rillcaster"));
        }
        program.TypeCtrlQ();
        EXPECT_EQ(program.WaitForExit(), 0);
        EXPECT_EQ(testfiles::ReadBytes(path), c.bytes);
    }
}

// Hostile cached feeds expanded in the tree: each either gives headlines or is
// reported in a message box, and afterwards the program still works, the
// files are untouched and the exit is clean.
TEST_F(EndToEnd, HostileCacheFilesInTheTreeLeaveTheProgramWorking)
{
    const wchar_t* const hostile[] = {L"not-well-formed.xml",        L"wrong-root.xml",
                                      L"declared-utf8-is-latin1.xml", L"declared-latin1-is-utf8.xml",
                                      L"unknown-encoding.xml",        L"entity-bomb.xml",
                                      L"external-entity.xml",         L"external-dtd.xml"};
    std::string opml = "<?xml version=\"1.0\"?><opml><body>";
    std::vector<std::pair<std::wstring, std::string>> files;
    int n = 0;
    for (const wchar_t* name : hostile) {
        std::string cacheName = "Hostile" + std::to_string(n++) + ".xml";
        opml += "<outline title=\"" + cacheName + "\" filename=\"" + cacheName + "\" xmlurl=\"http://127.0.0.1:1/\"/>";
        files.emplace_back(std::wstring(cacheName.begin(), cacheName.end()),
                           testfiles::ReadBytes(SourceTreePath(L"samples/hostile/") + name));
    }
    opml += "<outline title=\"Good\" filename=\"Good.xml\" xmlurl=\"http://127.0.0.1:1/\"/></body></opml>";
    files.emplace_back(L"Good.xml", testfiles::ReadBytes(SourceTreePath(L"samples/feeds/harbourton-news.xml")));
    files.emplace_back(L"myChannels.opml", opml);
    for (const auto& file : files)
        ASSERT_TRUE(testfiles::WriteBytes(testfiles::CachePath(file.first.c_str()), file.second));

    CProgram program;
    ASSERT_TRUE(program.StartShown());
    const LRESULT sites = static_cast<LRESULT>(std::size(hostile)) + 1;
    ASSERT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == 1 + sites; }));
    for (int i = 0; i < static_cast<int>(std::size(hostile)); ++i) {
        SCOPED_TRACE(testing::Message() << hostile[i]);
        HTREEITEM site = program.Site(i);
        ASSERT_TRUE(site);
        LRESULT before = program.TreeCount();
        program.Expand(site);
        HWND box = nullptr;
        ASSERT_TRUE(gui::WaitUntil([&] {
            return program.TreeCount() > before || (box = program.FindDialog(L"Rillcaster")) != nullptr;
        })) << "neither headlines nor a message";
        if (box) {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindow(box); }));
        }
    }
    HTREEITEM good = program.Site(static_cast<int>(std::size(hostile)));
    LRESULT before = program.TreeCount();
    program.Expand(good);
    EXPECT_TRUE(gui::WaitUntil([&] { return program.TreeCount() == before + 8; }));
    program.Select(program.Next(good, TVGN_CHILD));
    EXPECT_TRUE(program.PageShows(L"Ferry service to Skerry Island"));

    program.TypeCtrlQ();
    EXPECT_EQ(program.WaitForExit(), 0);
    for (const auto& file : files)
        EXPECT_EQ(testfiles::ReadBytes(testfiles::CachePath(file.first.c_str())), file.second);
}

} // namespace
