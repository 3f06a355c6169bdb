// The reading loop with the real tree and viewer: Next Unread through the new
// headlines in tree order, the keys of the panes and the menus, the shortcuts,
// and the place kept from one run to the next.
#include "main_window_fixture.h"
#include <algorithm>
#include <cwctype>
#include <functional>
#include "model/Channel.h"
#include "model/ReadState.h"
#include "base/ScopedHandles.h"
#include "platform/PocketShell.h"
#include "ui/AsideRead.h"

using namespace fixture;

namespace {

std::vector<std::wstring> g_launched;
BOOL g_launchResult = TRUE;

BOOL RecordLaunch(SHELLEXECUTEINFOW* pInfo)
{
    g_launched.push_back(pInfo->lpFile ? pInfo->lpFile : L"(null)");
    return g_launchResult;
}

class ReadingLoopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RemoveCacheFolder();
        ForgetKeptPlace();
        m_previousLauncher = SetHotspotLauncher(RecordLaunch);
        g_launched.clear();
        g_launchResult = TRUE;
    }
    void TearDown() override
    {
        host.Destroy();
        SetHotspotLauncher(m_previousLauncher);
        ForgetKeptPlace();
        RemoveCacheFolder();
    }

    // Four sites: two new, a site never downloaded, one new of two, none new.
    void WriteFourSites()
    {
        WriteSubscriptions({
            {L"Alder", L"Alder.xml", L"", L"", L""},
            {L"Birch", L"Birch.xml", L"", L"", L""},
            {L"Cedar", L"Cedar.xml", L"", L"", L""},
            {L"Dogwood", L"Dogwood.xml", L"", L"", L""},
        });
        WriteFeed(L"Alder.xml", {{L"a1", L"http://127.0.0.1/a1", L"x"}, {L"a2", L"http://127.0.0.1/a2", L"x"}});
        WriteFeed(L"Cedar.xml", {{L"c1", L"", L"x"}, {L"c2", L"", L"x"}});
        WriteFeed(L"Dogwood.xml", {{L"d1", L"", L"x"}});
        MarkReadInFile(L"Cedar.xml", {L"c1"});
        MarkReadInFile(L"Dogwood.xml", {L"d1"});
    }

    static void MarkReadInFile(const std::wstring& cacheName, const std::vector<const WCHAR*>& keys)
    {
        std::wstring path;
        ASSERT_TRUE(CReadState::PathFor(cacheName.c_str(), &path));
        CReadState state;
        for (const WCHAR* key : keys)
            state.MarkRead(key);
        ASSERT_TRUE(state.Save(path.c_str()));
    }

    std::wstring SelectedTitle()
    {
        HTREEITEM item = Selected(host.Tree());
        return item ? ItemText(host.Tree(), item) : L"";
    }

    HTREEITEM FindChild(HTREEITEM parent, const std::wstring& text)
    {
        for (HTREEITEM child : Children(host.Tree(), parent)) {
            if (ItemText(host.Tree(), child) == text)
                return child;
        }
        return nullptr;
    }

    bool IsExpanded(HTREEITEM item) { return (GetItem(host.Tree(), item, TVIF_STATE).state & TVIS_EXPANDED) != 0; }

    CMainWindowHost host;

private:
    HotspotLauncher m_previousLauncher = nullptr;
};

TEST_F(ReadingLoopTest, NextUnreadOpensTheNewHeadlinesInTreeOrderThenSaysThereAreNoMore)
{
    WriteFourSites();
    ASSERT_TRUE(host.Start());
    // Each step from where the last one left the selection; a site never
    // downloaded and sites without a new headline are passed over, and the
    // sites are expanded as the walk reaches them.
    const std::vector<std::wstring> walk = {L"a1", L"a2", L"c2"};
    for (const std::wstring& expected : walk) {
        host.Command(IDM_NEXTUNREAD);
        EXPECT_EQ(SelectedTitle(), expected);
        EXPECT_NE(host.viewer.page.find(L">" + expected + L"<"), std::wstring::npos) << Utf8(expected);
    }
    EXPECT_TRUE(host.boxes.seen.empty());
    EXPECT_TRUE(IsExpanded(host.Sites().at(0)));
    EXPECT_TRUE(IsExpanded(host.Sites().at(2)));
    EXPECT_FALSE(IsExpanded(host.Sites().at(3)));   // nothing new there
    EXPECT_TRUE(WaitFor([&] { return ItemText(host.Tree(), host.Root()) == L"Rillcaster"; }));

    // At the end of the list: nothing left, said so, the selection stays.
    host.Command(IDM_NEXTUNREAD);
    ASSERT_EQ(host.boxes.seen.size(), 1u);
    EXPECT_EQ(host.boxes.seen[0].text, L"There are no more new headlines.");
    EXPECT_EQ(SelectedTitle(), L"c2");

    // One made new again before the selection: the walk goes round to it.
    Select(host.Tree(), FindChild(host.Sites().at(0), L"a1"));
    host.Command(IDM_MARKUNREAD);
    EXPECT_EQ(ItemText(host.Tree(), host.Sites().at(0)), L"Alder (1)");
    Select(host.Tree(), FindChild(host.Sites().at(2), L"c2"));
    host.Command(IDM_NEXTUNREAD);
    EXPECT_EQ(SelectedTitle(), L"a1");
}

TEST_F(ReadingLoopTest, NextUnreadStartsFromTheSelection)
{
    const struct
    {
        const char* what;
        int site;                 // -1: the root
        const WCHAR* headline;    // null: the site itself
        const WCHAR* expected;
    } cases[] = {
        {"the root", -1, nullptr, L"a1"},
        {"a site without a feed", 1, nullptr, L"c2"},
        {"a site with new ones: its first", 0, nullptr, L"a1"},
        {"a read headline of a site: the next new one after it", 2, L"c1", L"c2"},
        {"the last site: round to the top", 3, nullptr, L"a1"},
    };
    for (const auto& c : cases) {
        RemoveCacheFolder();
        WriteFourSites();
        ASSERT_TRUE(host.Start());
        HTREEITEM start = c.site < 0 ? host.Root() : host.Sites().at(c.site);
        if (c.headline) {
            Select(host.Tree(), start);
            PressKey(host.Tree(), VK_RIGHT);
            start = FindChild(start, c.headline);
            ASSERT_NE(start, nullptr) << c.what;
        }
        Select(host.Tree(), start);
        host.Command(IDM_NEXTUNREAD);
        EXPECT_EQ(SelectedTitle(), c.expected) << c.what;
        host.Destroy();
        ForgetKeptPlace();
    }
}

// Through folders at any depth, closed or open, in the order the tree shows
// them; the root's total counts every site.
TEST_F(ReadingLoopTest, NextUnreadWalksThroughFolders)
{
    WriteCacheFile(L"myChannels.opml",
                   L"<?xml version=\"1.0\"?><opml><body>"
                   L"<outline title=\"Alder\" filename=\"Alder.xml\" xmlurl=\"http://127.0.0.1/a\"/>"
                   L"<outline text=\"Trees\">"
                   L"<outline title=\"Birch\" filename=\"Birch.xml\" xmlurl=\"http://127.0.0.1/b\"/>"
                   L"<outline text=\"Deep\"><outline title=\"Cedar\" filename=\"Cedar.xml\" xmlurl=\"http://127.0.0.1/c\"/></outline>"
                   L"</outline>"
                   L"<outline text=\"Empty\" type=\"folder\"/>"
                   L"<outline title=\"Dogwood\" filename=\"Dogwood.xml\" xmlurl=\"http://127.0.0.1/d\"/>"
                   L"</body></opml>");
    WriteFeed(L"Alder.xml", {{L"a1", L"", L"x"}});
    WriteFeed(L"Cedar.xml", {{L"c1", L"", L"x"}, {L"c2", L"", L"x"}});
    WriteFeed(L"Dogwood.xml", {{L"d1", L"", L"x"}});
    MarkReadInFile(L"Cedar.xml", {L"c1"});
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(WaitFor([&] { return ItemText(host.Tree(), host.Root()) == L"Rillcaster (3)"; }));
    // The folders closed: the walk opens what it needs.
    for (HTREEITEM folder : host.Sites())
        TreeView_Expand(host.Tree(), folder, TVE_COLLAPSE);
    Select(host.Tree(), host.Root());
    for (const WCHAR* expected : {L"a1", L"c2", L"d1"}) {
        host.Command(IDM_NEXTUNREAD);
        EXPECT_EQ(SelectedTitle(), expected);
    }
    EXPECT_TRUE(IsExpanded(host.Sites().at(1)));   // Trees, opened on the way to Cedar
    host.Command(IDM_NEXTUNREAD);
    ASSERT_EQ(host.boxes.seen.size(), 1u);
    EXPECT_EQ(ItemText(host.Tree(), host.Root()), L"Rillcaster");

    // Enter on a folder opens and closes it, as on a site; it is no headline
    // with a link to open.
    HTREEITEM trees = host.Sites().at(1);
    Select(host.Tree(), trees);
    const bool open = IsExpanded(trees);
    PressKey(host.Tree(), VK_RETURN);
    EXPECT_NE(IsExpanded(trees), open);
    PressKey(host.Tree(), VK_RETURN);
    EXPECT_EQ(IsExpanded(trees), open);
    EXPECT_TRUE(g_launched.empty());
    EXPECT_EQ(host.boxes.seen.size(), 1u);
}

TEST_F(ReadingLoopTest, KeysOfTheTreeAndTheViewer)
{
    WriteFourSites();
    ASSERT_TRUE(host.Start());
    const HWND tree = host.Tree();
    const HWND viewer = host.window.Pane().Window();
    SetFocus(host.hwnd);
    ASSERT_EQ(GetFocus(), tree);

    // Enter on a site opens and closes it.
    HTREEITEM alder = host.Sites().at(0);
    Select(tree, alder);
    PressKey(tree, VK_RETURN);
    EXPECT_TRUE(IsExpanded(alder));
    PressKey(tree, VK_RETURN);
    EXPECT_FALSE(IsExpanded(alder));

    // Enter on a headline opens its page in the browser; where nothing opens
    // it, the reader is told so.
    PressKey(tree, VK_RETURN);
    HTREEITEM a1 = FindChild(alder, L"a1");
    ASSERT_NE(a1, nullptr);
    Select(tree, a1);
    PressKey(tree, VK_RETURN);
    EXPECT_EQ(g_launched, std::vector<std::wstring>{L"http://127.0.0.1/a1"});
    EXPECT_TRUE(host.boxes.seen.empty());
    g_launchResult = FALSE;
    PressKey(tree, VK_RETURN);
    ASSERT_EQ(host.boxes.seen.size(), 1u);
    EXPECT_EQ(host.boxes.seen[0].text, L"No program is set up to open this link:\nhttp://127.0.0.1/a1");

    // Space in the viewer at the end of a short page goes on to the next new
    // headline; Escape takes the focus back to the tree.
    SetFocus(viewer);
    PressKey(viewer, VK_SPACE);
    EXPECT_EQ(SelectedTitle(), L"a2");
    EXPECT_EQ(GetFocus(), viewer);
    PressKey(viewer, VK_ESCAPE);
    EXPECT_EQ(GetFocus(), tree);
}

TEST_F(ReadingLoopTest, SpaceScrollsALongPageBeforeItMovesOn)
{
    std::wstring longText;
    for (int i = 0; i < 200; ++i)
        longText += L"A line of a long story that needs the viewer to scroll. ";
    WriteSubscriptions({{L"Alder", L"Alder.xml", L"", L"", L""}});
    WriteFeed(L"Alder.xml", {{L"long", L"", longText}, {L"short", L"", L"x"}});
    ASSERT_TRUE(host.Start());
    host.Command(IDM_NEXTUNREAD);
    ASSERT_EQ(SelectedTitle(), L"long");
    const HWND viewer = host.window.Pane().Window();
    PressKey(viewer, VK_SPACE);
    EXPECT_EQ(SelectedTitle(), L"long");   // paged down instead
    EXPECT_GT(ViewerLayout(viewer).scrollY, 0);
    for (int i = 0; i < 200 && SelectedTitle() == L"long"; ++i)
        PressKey(viewer, VK_SPACE);
    EXPECT_EQ(SelectedTitle(), L"short");
}

TEST_F(ReadingLoopTest, ShortcutsAndMenuLetters)
{
    // The shortcut table: each key and the command it gives.
    HACCEL hAccel = LoadAcceleratorsW(g_hInstance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    ASSERT_NE(hAccel, nullptr);
    std::vector<ACCEL> table(CopyAcceleratorTableW(hAccel, nullptr, 0));
    CopyAcceleratorTableW(hAccel, table.data(), static_cast<int>(table.size()));
    DestroyAcceleratorTable(hAccel);
    const struct
    {
        WORD key;
        BYTE modifiers;
        WORD command;
    } keys[] = {
        {'Q', FCONTROL, IDM_EXIT},           {VK_F5, 0, IDM_DOWNLOADALL},
        {VK_F5, FSHIFT, IDM_DOWNLOADCURRENT}, {'N', FCONTROL, IDM_NEXTUNREAD},
        {'M', FCONTROL, IDM_MARKSITEREAD},    {'U', FCONTROL, IDM_MARKUNREAD},
        {'F', FCONTROL, IDM_FIND},            {'O', FCONTROL, IDM_OPTIONS},
        {'L', FCONTROL, IDM_SITEMANAGER},     {'D', FCONTROL, IDM_STAR},
    };
    for (const auto& k : keys) {
        bool found = false;
        for (const ACCEL& a : table)
            found |= a.key == k.key && (a.fVirt & (FCONTROL | FSHIFT | FALT)) == k.modifiers && a.cmd == k.command;
        EXPECT_TRUE(found) << k.command;
    }

    // Every item of every menu has a letter of its own within its menu.
    HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(IDR_MAINMENU));
    std::function<void(HMENU)> check = [&](HMENU hMenu) {
        std::vector<WCHAR> letters;
        for (int i = 0; i < GetMenuItemCount(hMenu); ++i) {
            WCHAR text[128] = L"";
            if (!GetMenuStringW(hMenu, static_cast<UINT>(i), text, 128, MF_BYPOSITION) || !text[0])
                continue;   // a separator
            const WCHAR* amp = wcschr(text, L'&');
            ASSERT_TRUE(amp && amp[1]) << Utf8(text);
            WCHAR letter = static_cast<WCHAR>(towupper(amp[1]));
            EXPECT_EQ(std::count(letters.begin(), letters.end(), letter), 0) << Utf8(text);
            letters.push_back(letter);
            if (HMENU sub = GetSubMenu(hMenu, i))
                check(sub);
        }
    };
    check(menu);
    DestroyMenu(menu);
}

// Alt, F10 and Alt with a menu's letter drop that menu down from the menu bar.
TEST_F(ReadingLoopTest, AltAndF10OpenTheMenus)
{
    WriteFourSites();
    ASSERT_TRUE(host.Start());
    const HWND tree = host.Tree();
    const LPARAM kAltDown = 0x20000000;   // the context bit: Alt is held
    const struct
    {
        const char* what;
        std::function<void()> press;
        UINT pressed;   // the menu button down while its menu shows
    } cases[] = {
        {"F10", [&] { SendMessageW(tree, WM_SYSKEYDOWN, VK_F10, 0); SendMessageW(tree, WM_SYSKEYUP, VK_F10, 0xC0000000); },
         IDM_FILEMENU},
        {"Alt alone",
         [&] {
             SendMessageW(tree, WM_SYSKEYDOWN, VK_MENU, kAltDown);
             SendMessageW(tree, WM_SYSKEYUP, VK_MENU, 0xC0000000 | kAltDown);
         },
         IDM_FILEMENU},
        {"Alt+V", [&] { SendMessageW(tree, WM_SYSCHAR, L'v', kAltDown); }, IDM_VIEWMENU},
        {"Alt+T in the viewer", [&] { SendMessageW(host.window.Pane().Window(), WM_SYSCHAR, L'T', kAltDown); },
         IDM_TOOLSMENU},
    };
    static UINT s_pressed;
    static HWND s_bar;
    s_bar = host.window.m_hwndMenuBar;
    for (const auto& c : cases) {
        s_pressed = 0;
        // The menu runs its own loop: a timer in it looks and closes it.
        UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
            for (UINT command : {IDM_FILEMENU, IDM_VIEWMENU, IDM_TOOLSMENU}) {
                if (SendMessageW(s_bar, TB_ISBUTTONPRESSED, command, 0))
                    s_pressed = command;
            }
            EndMenu();
        });
        c.press();
        KillTimer(nullptr, timer);
        EXPECT_EQ(s_pressed, c.pressed) << c.what;
    }
    // A letter no menu has opens nothing (and returns at once).
    s_pressed = 0;
    SendMessageW(host.hwnd, WM_SYSCOMMAND, SC_KEYMENU, L'z');
    EXPECT_EQ(s_pressed, 0u);
}

namespace findread {
HANDLE release = nullptr;
void Hold(const WCHAR*)
{
    WaitForSingleObject(release, 10000);
}
} // namespace findread

TEST_F(ReadingLoopTest, FindListsTheHeadlinesOfEveryCachedFeedAndOpensTheOneChosen)
{
    WriteFourSites();
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(WaitFor([&] { return host.window.Tree().GetTotalNew() >= 0; }));
    // Find reads the feeds not in the tree on a thread of its own: held here
    // until the dialog has said it is reading.
    CScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    findread::release = release;
    SetAsideReadHook(findread::Hold);
    host.boxes.onShown = [](HWND) {};   // the script drives the dialog
    HWND dlg = nullptr;
    auto rows = [&] { return SendDlgItemMessageW(dlg, IDC_FIND_LIST, LVM_GETITEMCOUNT, 0, 0); };
    auto cell = [&](int row, int column) {
        WCHAR text[64] = L"";
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 64;
        SendDlgItemMessageW(dlg, IDC_FIND_LIST, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return std::wstring(text);
    };
    gui::CUiScript script;
    script.Step("the dialog", [&] { return (dlg = gui::FindDialog(L"Find")) != nullptr; })
        .Step("a text no headline holds", [&] {
            gui::SetItemText(dlg, IDC_FIND_TEXT, L"zzz");
            gui::Press(dlg, IDC_FIND_GO);
            return true;
        })
        .Step("asked while the feeds are read: said so, then searched", [&] {
            if (gui::ItemText(dlg, IDC_FIND_STATUS) != L"Reading the downloaded headlines...")
                return false;
            SetEvent(release);
            return true;
        })
        .Step("nothing found, said so", [&] {
            return rows() == 0 && gui::ItemText(dlg, IDC_FIND_STATUS) == L"No headline holds this text.";
        })
        .Step("every site's texts, read or not, expanded or not", [&] {
            gui::SetItemText(dlg, IDC_FIND_TEXT, L"X");
            gui::Press(dlg, IDC_FIND_GO);
            return true;
        })
        .Step("five hits in tree order", [&] {
            return rows() == 5 && gui::ItemText(dlg, IDC_FIND_STATUS) == L"5 found" && cell(0, 0) == L"a1" &&
                   cell(0, 1) == L"Alder" && cell(3, 0) == L"c2" && cell(3, 1) == L"Cedar" && cell(4, 0) == L"d1";
        })
        .Step("choose the fourth", [&] {
            LVITEMW item = {};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendDlgItemMessageW(dlg, IDC_FIND_LIST, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&item));
            gui::PostCommand(dlg, IDOK);
            return true;
        });
    script.Start();
    host.Command(IDM_FIND);
    EXPECT_TRUE(script.Finish()) << script.Failure();
    SetAsideReadHook(nullptr);
    EXPECT_EQ(SelectedTitle(), L"c2");
    EXPECT_TRUE(IsExpanded(host.Sites().at(2)));
    EXPECT_EQ(ItemText(host.Tree(), host.Sites().at(2)), L"Cedar");   // opened: read
}

// Folders open by default; those the reader closed stay closed over a reload
// of the list and over a restart, whatever their depth.
TEST_F(ReadingLoopTest, ClosedFoldersStayClosedOverAReloadAndARestart)
{
    WriteCacheFile(L"myChannels.opml",
                   L"<?xml version=\"1.0\"?><opml><body>"
                   L"<outline text=\"Trees\">"
                   L"<outline title=\"Birch\" filename=\"Birch.xml\" xmlurl=\"http://127.0.0.1/b\"/>"
                   L"<outline text=\"Deep\"><outline title=\"Cedar\" filename=\"Cedar.xml\" xmlurl=\"http://127.0.0.1/c\"/></outline>"
                   L"</outline>"
                   L"<outline text=\"Shrubs\"><outline title=\"Dogwood\" filename=\"Dogwood.xml\" xmlurl=\"http://127.0.0.1/d\"/></outline>"
                   L"</body></opml>");
    auto folders = [&] {
        HTREEITEM trees = FindChild(host.Root(), L"Trees"), shrubs = FindChild(host.Root(), L"Shrubs");
        HTREEITEM deep = trees ? FindChild(trees, L"Deep") : nullptr;
        return std::vector<HTREEITEM>{trees, deep, shrubs};
    };
    ASSERT_TRUE(host.Start());
    for (HTREEITEM folder : folders()) {
        ASSERT_NE(folder, nullptr);
        EXPECT_TRUE(IsExpanded(folder));
    }
    TreeView_Expand(host.Tree(), folders()[1], TVE_COLLAPSE);
    TreeView_Expand(host.Tree(), folders()[2], TVE_COLLAPSE);
    const std::vector<bool> expected = {true, false, false};
    auto openness = [&] {
        std::vector<bool> open;
        for (HTREEITEM folder : folders())
            open.push_back(folder && IsExpanded(folder));
        return open;
    };
    ASSERT_TRUE(host.window.LoadChannels(testfiles::CachePath(L"myChannels.opml").c_str()));
    EXPECT_EQ(openness(), expected) << "after a reload";
    host.Destroy();
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(openness(), expected) << "after a restart";
}

TEST_F(ReadingLoopTest, ThePlaceIsKeptOverARestart)
{
    std::vector<Site> sites;
    for (int i = 0; i < 30; ++i)
        sites.push_back({L"Site " + std::to_wstring(i), L"Site" + std::to_wstring(i) + L".xml", L"", L"", L""});
    WriteSubscriptions(sites);
    WriteFeed(L"Site3.xml", {{L"s3a", L"", L"x"}, {L"s3b", L"", L"x"}});
    WriteFeed(L"Site20.xml", {{L"s20a", L"", L"x"}, {L"s20b", L"", L"x"}, {L"s20c", L"", L"x"}});
    ASSERT_TRUE(host.Start());
    const HWND tree = host.Tree();
    Select(tree, host.Sites().at(3));
    PressKey(tree, VK_RIGHT);
    Select(tree, host.Sites().at(20));
    PressKey(tree, VK_RIGHT);
    HTREEITEM s20b = FindChild(host.Sites().at(20), L"s20b");
    ASSERT_NE(s20b, nullptr);
    Select(tree, s20b);
    SendMessageW(host.hwnd, UM_SIZETREE, 120, 0);
    TreeView_Select(tree, host.Sites().at(10), TVGN_FIRSTVISIBLE);
    ASSERT_EQ(TreeView_GetFirstVisible(tree), host.Sites().at(10));
    host.Destroy();

    ASSERT_TRUE(host.Start());
    const HWND again = host.Tree();
    EXPECT_TRUE(IsExpanded(host.Sites().at(3)));
    EXPECT_TRUE(IsExpanded(host.Sites().at(20)));
    EXPECT_FALSE(IsExpanded(host.Sites().at(4)));
    EXPECT_EQ(SelectedTitle(), L"s20b");
    EXPECT_EQ(host.window.GetTreeHeight(), 120);
    EXPECT_EQ(ChildRect(again).bottom - ChildRect(again).top, 120);
    EXPECT_EQ(TreeView_GetFirstVisible(again), host.Sites().at(10));
    host.Destroy();

    // A site gone since: the rest of the place still holds.
    sites.erase(sites.begin() + 20);
    WriteSubscriptions(sites);
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(IsExpanded(host.Sites().at(3)));
    EXPECT_EQ(Selected(host.Tree()), host.Root());
}

} // namespace
