// The main window: start-up and reload, the View menu's marks, the view
// commands as the viewer receives them, the two layouts, the commands that
// save or reload, and which tapped links reach the launcher.
#include "main_window_fixture.h"
#include "model/ChannelList.h"

using namespace fixture;

namespace {

// The file that did not load is named, with what to do about it.
std::wstring LoadError()
{
    // The path comes from the same helper the tests write the file with, so it fits whatever cache
    // folder is in use. The tests compare the whole text, so a change of wording in the program
    // has to be made here as well.
    return L"Your subscription file " + testfiles::CachePath(L"myChannels.opml") +
           L" could not be read. Check that the disk is there and the file is whole; the Site Manager can write a new one.";
}

// The fixture prepares the files but does not start the window. Each test calls Start or Create
// itself, which lets it replace or remove the subscription file before the program reads it.
class MainWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RemoveCacheFolder();
        // The first site has an address and the second has none. The link test depends on this:
        // the first site's page has exactly one link, the heading, and it leads to this address.
        WriteSubscriptions({{L"First Site", L"FirstSite.xml", L"http://127.0.0.1/first/", L"One", L""},
                            {L"Second Site", L"SecondSite.xml", L"", L"Two", L""}});
    }
    void TearDown() override
    {
        // The window goes before the folder, so that it is not left running on files that have
        // been deleted.
        host.Destroy();
        RemoveCacheFolder();
    }
    CMainWindowHost host;
};

// A snapshot of the View menu's marks, taken by OpenViewMenu. It holds plain values, so two
// snapshots can be compared after the menu itself has changed.
struct MenuMarks
{
    bool fitToScreen;
    bool clearType;
    // It is -2 when more than one item is checked, which no expected position equals, so a mark
    // left behind by an earlier choice fails the test.
    int radioPosition;   // the one checked item of "Font Size", -1 for none
    bool radioStyle;     // the checked item is drawn as a radio item
};

// Gets the marks without showing a menu: it sends the message Windows sends just before a popup
// opens, lets the window's handler set the marks on the given handle, and then reads them back
// from that handle.
MenuMarks OpenViewMenu(HWND hwnd, HMENU viewMenu)
{
    // The low word says which menu is opening, and the handler goes by it. The zero in the high
    // word says that this is not the window's system menu.
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(viewMenu), MAKELPARAM(IDM_VIEWMENU, 0));
    MenuMarks marks = {};
    marks.fitToScreen = (GetMenuState(viewMenu, IDM_FITTOSCREEN, MF_BYCOMMAND) & MF_CHECKED) != 0;
    marks.clearType = (GetMenuState(viewMenu, IDM_CLEARTYPE, MF_BYCOMMAND) & MF_CHECKED) != 0;
    marks.radioPosition = -1;
    // The submenu is found by its position, the third entry of the View menu. If there is none,
    // the loop below does not run and the position stays -1.
    HMENU fontSize = GetSubMenu(viewMenu, 2);
    int checked = 0;
    for (int i = 0; fontSize && i < GetMenuItemCount(fontSize); ++i) {
        MENUITEMINFOW info = {};
        // GetMenuItemInfoW needs the size filled in, and the structure is made afresh on each pass
        // so that nothing carries over from the item before.
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE;
        GetMenuItemInfoW(fontSize, i, TRUE, &info);
        if (info.fState & MFS_CHECKED) {
            marks.radioPosition = i;
            marks.radioStyle = (info.fType & MFT_RADIOCHECK) != 0;
            ++checked;
        }
    }
    // The loop keeps the last checked position, so a count is needed to notice a second mark. With
    // items 0 and 2 both checked, the loop ends with position 2 and a count of 2, and the result
    // is -2.
    if (checked > 1)
        marks.radioPosition = -2;
    return marks;
}

TEST_F(MainWindowTest, ViewMenuShowsTheViewOptions)
{
    ASSERT_TRUE(host.Start());
    // This is a separate copy of the menu, loaded from the resources. The window has never seen
    // it, so the marks found on it later come from the handler or from the resource itself.
    HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(IDR_MAINMENU));
    ASSERT_TRUE(menu);
    HMENU view = GetSubMenu(menu, 1);
    ASSERT_TRUE(view);

    MenuMarks start = OpenViewMenu(host.hwnd, view);
    EXPECT_TRUE(start.fitToScreen);
    EXPECT_TRUE(start.clearType);
    EXPECT_EQ(start.radioPosition, 2);   // "Normal"
    EXPECT_TRUE(start.radioStyle);

    // The commands change the window's settings; the marks are read after the next opening.
    // Positions run against the zoom levels: "Largest" is position 0 and level 4, "Normal" is 2 in
    // both, "Smallest" is position 4 and level 0.
    host.Command(IDM_ZOOM_LARGEST);
    host.Command(IDM_FITTOSCREEN);
    host.Command(IDM_CLEARTYPE);
    MenuMarks changed = OpenViewMenu(host.hwnd, view);
    EXPECT_FALSE(changed.fitToScreen);
    EXPECT_FALSE(changed.clearType);
    EXPECT_EQ(changed.radioPosition, 0);   // "Largest", and only it

    // Another menu's popup is left alone.
    host.Command(IDM_ZOOM_SMALLEST);
    // The setting is now "Smallest", but the message names the Tools menu, so the mark has to stay
    // at position 0, where the last opening put it. The real opening below then moves it to 4,
    // which shows that the command itself had worked.
    SendMessageW(host.hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view), MAKELPARAM(IDM_TOOLSMENU, 0));
    HMENU fontSize = GetSubMenu(view, 2);
    EXPECT_TRUE(GetMenuState(fontSize, 0, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_EQ(OpenViewMenu(host.hwnd, view).radioPosition, 4);
    // A menu that belongs to no window is not freed with one. Destroying it frees its submenus
    // too, so view and fontSize are not to be used after this.
    DestroyMenu(menu);
}

TEST_F(MainWindowTest, ViewerGetsTheStartOptionsBeforeAnyPage)
{
    ASSERT_TRUE(host.Start());
    // Both ends are checked: the layout shows that the viewer took the options, and the message
    // log shows that they were the first three things it was sent.
    HtmlViewLayoutInfo viewer = ViewerLayout(host.window.Pane().Window());
    EXPECT_EQ(viewer.zoomLevel, 2);
    EXPECT_TRUE(viewer.fitToScreen);
    EXPECT_TRUE(viewer.clearType);
    const auto& sent = host.viewer.messages;
    // This has to be an ASSERT, since the lines below index the first three entries.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].message, static_cast<UINT>(DTM_ZOOMLEVEL));
    EXPECT_EQ(sent[0].lParam, 2);
    EXPECT_EQ(sent[1].message, static_cast<UINT>(DTM_ENABLESHRINK));
    EXPECT_EQ(sent[1].lParam, 1);
    EXPECT_EQ(sent[2].message, static_cast<UINT>(DTM_ENABLECLEARTYPE));
    EXPECT_EQ(sent[2].lParam, 1);
}

// The view settings a run leaves are those the next starts with, sent to the
// viewer before any page; the site page's own switch to fit to screen is not
// the user's choice and is not kept.
TEST_F(MainWindowTest, ViewSettingsAreKeptBetweenRuns)
{
    // The commands of a case run from the defaults: level 2, both switches on. The two switches
    // toggle, so ClearType sent twice ends on again, and fit to screen sent three times ends off.
    const struct
    {
        std::vector<UINT> commands;
        int zoomLevel;
        BOOL fitToScreen, clearType;
    } cases[] = {
        {{}, 2, 1, 1},
        {{IDM_ZOOM_LARGEST, IDM_FITTOSCREEN, IDM_CLEARTYPE}, 4, 0, 0},
        {{IDM_ZOOM_SMALLEST, IDM_CLEARTYPE, IDM_CLEARTYPE}, 0, 1, 1},
        {{IDM_FITTOSCREEN, IDM_FITTOSCREEN, IDM_FITTOSCREEN, IDM_ZOOM_SMALL}, 1, 0, 1},
    };
    for (const auto& c : cases) {
        // Without this a case would start from what the case before it left behind, and the
        // toggles would end the wrong way round.
        ResetViewSettings();
        {
            CMainWindowHost first(true);
            ASSERT_TRUE(first.Start());
            for (UINT command : c.commands)
                first.Command(command);
            // In the two cases that expect fit to screen to be 0, keeping the page's own switch
            // would show up as 1 in the next run.
            Select(first.Tree(), first.Sites().at(0));   // fit to screen on for the page alone
            // The first window has to be gone before the second is made, so that they count as two
            // runs, one after the other.
            first.Destroy();
            ForgetKeptPlace();   // the site selected again would show its page
            CMainWindowHost next(true);
            ASSERT_TRUE(next.Start());
            EXPECT_EQ(next.window.Pane().ZoomLevel(), c.zoomLevel);
            EXPECT_EQ(next.window.Pane().FitToScreen(), c.fitToScreen);
            EXPECT_EQ(next.window.Pane().ClearType(), c.clearType);
            // The values are taken by index: zoom level, fit to screen, ClearType, the order that
            // ViewerGetsTheStartOptionsBeforeAnyPage checks by message.
            const auto& sent = next.viewer.messages;
            ASSERT_GE(sent.size(), 3u);
            EXPECT_EQ(sent[0].lParam, c.zoomLevel);
            EXPECT_EQ(sent[1].lParam, c.fitToScreen);
            EXPECT_EQ(sent[2].lParam, c.clearType);
            next.Destroy();
        }
    }
}

TEST_F(MainWindowTest, ZoomAndFitToScreenReachTheViewerWithoutRewritingThePage)
{
    ASSERT_TRUE(host.Start());
    struct Case
    {
        UINT command;
        UINT message;
        LPARAM value;
    };
    // The order of the rows matters, because the state carries over from one to the next. Fit to
    // screen starts on, so its first command sends 0 and its second sends 1.
    const Case cases[] = {
        {IDM_ZOOM_LARGEST, DTM_ZOOMLEVEL, 4}, {IDM_ZOOM_LARGE, DTM_ZOOMLEVEL, 3},
        {IDM_ZOOM_SMALL, DTM_ZOOMLEVEL, 1},   {IDM_ZOOM_SMALLEST, DTM_ZOOMLEVEL, 0},
        {IDM_ZOOM_NORMAL, DTM_ZOOMLEVEL, 2},  {IDM_FITTOSCREEN, DTM_ENABLESHRINK, 0},
        {IDM_FITTOSCREEN, DTM_ENABLESHRINK, 1},
    };
    for (const Case& c : cases) {
        // Emptying the log first makes the count below exact: one message means that the option
        // was sent and that no page text followed it.
        host.viewer.Reset();
        host.Command(c.command);
        ASSERT_EQ(host.viewer.messages.size(), 1u) << c.command;
        EXPECT_EQ(host.viewer.messages[0].message, c.message) << c.command;
        EXPECT_EQ(host.viewer.messages[0].lParam, c.value) << c.command;
        // The new value must agree in three places: the message sent, the pane's own record and
        // the viewer's layout.
        HtmlViewLayoutInfo viewer = ViewerLayout(host.window.Pane().Window());
        if (c.message == DTM_ZOOMLEVEL) {
            EXPECT_EQ(host.window.Pane().ZoomLevel(), c.value);
            EXPECT_EQ(viewer.zoomLevel, c.value);
        } else {
            EXPECT_EQ(host.window.Pane().FitToScreen(), c.value);
            EXPECT_EQ(viewer.fitToScreen, c.value != 0);
        }
    }
    // Commands with nothing behind them send nothing.
    host.viewer.Reset();
    host.Command(IDM_DOWNLOADCURRENT);
    host.Command(40038);   // the id of the menu item that was never built
    EXPECT_TRUE(host.viewer.messages.empty());
}

// Reads a copy of the font's description; the handle stays the tree's and is not deleted here. If
// the control reports no font, the result is all zeros, which fails the comparisons instead of
// giving chance values.
LOGFONTW TreeFont(HWND tree)
{
    LOGFONTW font = {};
    auto hFont = reinterpret_cast<HFONT>(SendMessageW(tree, WM_GETFONT, 0, 0));
    if (hFont)
        GetObjectW(hFont, sizeof(font), &font);
    return font;
}

TEST_F(MainWindowTest, ClearTypeSwitchesFontAndViewerAndRewritesTheSelectedPage)
{
    ASSERT_TRUE(host.Start());
    LOGFONTW font = TreeFont(host.Tree());
    EXPECT_EQ(font.lfQuality, CLEARTYPE_QUALITY);
    // A negative height asks Windows to match the height of the characters rather than that of the
    // whole cell.
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    // The page is kept so that the rewrite can be compared with it: switching ClearType has to
    // write the selected item's page once more, with the same text.
    std::wstring welcome = host.viewer.page;
    EXPECT_EQ(welcome, WelcomePage(host.window));

    host.viewer.Reset();
    host.Command(IDM_CLEARTYPE);
    EXPECT_EQ(host.window.Pane().ClearType(), 0);
    EXPECT_EQ(host.viewer.Values(DTM_ENABLECLEARTYPE), std::vector<LPARAM>{0});
    EXPECT_FALSE(ViewerLayout(host.window.Pane().Window()).clearType);
    EXPECT_EQ(host.viewer.pagesWritten, 1);
    EXPECT_EQ(host.viewer.page, welcome);
    font = TreeFont(host.Tree());
    EXPECT_EQ(font.lfQuality, ANTIALIASED_QUALITY);
    // The upper four bits hold the font family. Zero is FF_DONTCARE, which leaves the choice to
    // the face name.
    EXPECT_EQ(font.lfPitchAndFamily & 0xF0, 0);

    // With no item selected the page is not written.
    Select(host.Tree(), nullptr);
    // The log is emptied after the selection is cleared, so that anything sent by that change is
    // not counted against the command.
    host.viewer.Reset();
    host.Command(IDM_CLEARTYPE);
    EXPECT_EQ(host.window.Pane().ClearType(), 1);
    EXPECT_EQ(host.viewer.Values(DTM_ENABLECLEARTYPE), std::vector<LPARAM>{1});
    // The option still reaches the viewer and the tree's font still changes; what must be absent
    // is page text.
    EXPECT_EQ(host.viewer.Count(DTM_ADDTEXTW), 0);
    EXPECT_EQ(TreeFont(host.Tree()).lfQuality, CLEARTYPE_QUALITY);
}

TEST_F(MainWindowTest, FirstStartWritesTheDefaultFileAndShowsItsSite)
{
    // SetUp has already written a subscription file. Taking the folder away again is what makes
    // this a first start.
    RemoveCacheFolder();
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(FileExists(CachePath(L"myChannels.opml")));
    EXPECT_EQ(ChildTexts(host.Tree(), host.Root()), std::vector<std::wstring>{L"Rillcaster Updates"});
    EXPECT_EQ(Selected(host.Tree()), host.Root());
    EXPECT_EQ(host.viewer.page, WelcomePage(1));
    // A find result of 0 means that the viewer's text begins with this line. If the line were
    // missing, the result would be npos and the test would fail.
    EXPECT_EQ(ViewerText(host.window.Pane().Window()).find(L"Rillcaster v0.6 alpha"), 0u);
}

TEST_F(MainWindowTest, UnloadableSubscriptionFileIsReportedAndKept)
{
    WriteCacheFile(L"myChannels.opml", L"this is not a subscription list");
    auto& boxes = host.boxes;
    ASSERT_TRUE(host.Create());
    // The report is waited for, as it need not be there when Create returns.
    ASSERT_TRUE(WaitFor([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0].caption, L"Rillcaster");
    EXPECT_EQ(boxes.seen[0].text, LoadError());
    // The remaining messages are handled before the count, so that a second report still in the
    // queue would be seen.
    Drain();
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(host.window.Tree().Root(), nullptr);   // the tree was never filled
    // The file is not replaced by the default one.
    HANDLE hFile = CreateFileW(CachePath(L"myChannels.opml").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    char buffer[64] = {};
    DWORD read = 0;
    // One byte is held back so that the zeroed buffer stays terminated. The text has 31 characters
    // and the buffer takes 63, so anything added to the end of the file would show up in the
    // comparison too, up to that limit.
    ReadFile(hFile, buffer, sizeof(buffer) - 1, &read, nullptr);
    CloseHandle(hFile);
    EXPECT_STREQ(buffer, "this is not a subscription list");
}

TEST_F(MainWindowTest, FailedReloadLeavesNoSiteWhoseRecordIsGone)
{
    ASSERT_TRUE(host.Start());
    ASSERT_EQ(host.Sites().size(), 2u);
    // The file breaks off inside a quoted attribute, so it is not well-formed XML. In contrast to
    // the test above, the load fails while the tree already holds two sites from a good one.
    WriteCacheFile(L"myChannels.opml", L"<opml><body><outline title=\"cut off");
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return !host.boxes.seen.empty(); }));
    EXPECT_EQ(host.boxes.seen[0].text, LoadError());
    // The list lost its sites to the failed load; the tree must not keep items
    // that point at them (painting or selecting one would read freed records).
    std::vector<CChannel*> channels;
    // The tree is compared with the list as it now stands and not with a fixed number: what
    // matters is that the two agree.
    host.window.m_pChannelList->GetChannels(channels);
    EXPECT_EQ(host.Sites().size(), channels.size());
    // Selecting every site that is left makes the window use the record behind it, and the Drain
    // after the loop lets pending painting do the same.
    for (HTREEITEM site : host.Sites())
        Select(host.Tree(), site);
    Drain();
}

TEST_F(MainWindowTest, PanesHaveTheirClassesIdsAndStyles)
{
    ASSERT_TRUE(host.Start());
    struct Case
    {
        HWND hwnd;
        const wchar_t* className;
        int id;
    };
    const Case cases[] = {
        {host.window.Tree().Window(), L"SysTreeView32", IDC_SITETREE},
        {host.window.m_hwndSplitter, L"SPLITTERCLASS", IDC_SPLITTER},
        {host.window.Pane().Window(), L"DISPLAYCLASS", IDC_HTMLVIEW},
    };
    for (const Case& c : cases) {
        WCHAR name[64] = L"";
        GetClassNameW(c.hwnd, name, 64);
        EXPECT_STREQ(name, c.className);
        EXPECT_EQ(GetDlgCtrlID(c.hwnd), c.id) << c.id;
        EXPECT_EQ(GetParent(c.hwnd), host.hwnd) << c.id;
        EXPECT_TRUE(IsWindowVisible(c.hwnd)) << c.id;
    }
    LONG_PTR style = GetWindowLongPtrW(host.Tree(), GWL_STYLE);
    // Each bit of the mask has to be set, while other style bits are free to vary. Comparing the
    // whole style would fail on any addition.
    EXPECT_EQ(style & 0x50010023, 0x50010023);
    EXPECT_FALSE(style & TVS_LINESATROOT);
    // Cut titles get the program's tooltip, not the tree's.
    EXPECT_TRUE(style & TVS_NOTOOLTIPS);
    EXPECT_EQ(SendMessageW(host.Tree(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0),
              reinterpret_cast<LRESULT>(host.window.Tree().ImageList()));
    EXPECT_EQ(ImageList_GetImageCount(host.window.Tree().ImageList()), 3);   // globe, page, folder
    // The three command buttons follow the three menu buttons.
    HWND bar = host.window.m_hwndMenuBar;
    ASSERT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 6);
    // The rows are in button order. Command i is button 3 + i, after menu buttons 0 to 2, and uses
    // image i, so IDM_OPTIONS is button 5 with image 2.
    const int commands[3] = {IDM_DOWNLOADALL, IDM_SITEMANAGER, IDM_OPTIONS};
    for (int i = 0; i < 3; ++i) {
        TBBUTTON button = {};
        ASSERT_TRUE(SendMessageW(bar, TB_GETBUTTON, 3 + i, reinterpret_cast<LPARAM>(&button)));
        EXPECT_EQ(button.idCommand, commands[i]);
        EXPECT_EQ(button.iBitmap, i);
        EXPECT_TRUE(button.fsState & TBSTATE_ENABLED);
    }
}

struct Layout
{
    RECT tree, splitter, viewer;
};

// The values are given in the order of Layout's members, so reordering the members would swap the
// panes without a compile error.
Layout CurrentLayout(const CMainWindow& window)
{
    return {ChildRect(window.Tree().Window()), ChildRect(window.m_hwndSplitter), ChildRect(window.Pane().Window())};
}

// The edges are checked one by one, so a failure names the value that is off, with the given label
// to tell which pane and state it belongs to.
void ExpectRect(const RECT& rc, int left, int top, int right, int bottom, const char* what)
{
    EXPECT_EQ(rc.left, left) << what;
    EXPECT_EQ(rc.top, top) << what;
    EXPECT_EQ(rc.right, right) << what;
    EXPECT_EQ(rc.bottom, bottom) << what;
}

TEST_F(MainWindowTest, BothLayoutsLeaveTheMenuBarStripFree)
{
    ASSERT_TRUE(host.Start());
    RECT client;
    GetClientRect(host.hwnd, &client);
    ASSERT_TRUE(host.window.m_hwndMenuBar);
    RECT bar;
    GetClientRect(host.window.m_hwndMenuBar, &bar);
    // W and H are the client size and B is the height of the menu bar. The panes share the height
    // H - B: with H at 320 and B at 26, for example, the viewer would run from 190 to 294.
    const int W = client.right, H = client.bottom, B = bar.bottom - bar.top;
    EXPECT_GT(B, 0);
    // The strip left free is where the menu bar sits.
    EXPECT_EQ(ChildRect(host.window.m_hwndMenuBar).bottom, H);

    Layout start = CurrentLayout(host.window);
    ExpectRect(start.tree, 0, 0, W, 180, "tree at start");
    ExpectRect(start.splitter, 0, 180, W, 190, "splitter at start");
    ExpectRect(start.viewer, 0, 190, W, H - B, "viewer at start");

    // Hiding the tree leaves it a height of 0 and moves the splitter, still 10 high, to the top
    // edge. The viewer takes over the 180 set free.
    SendMessageW(host.hwnd, UM_HIDETREE, 0, 0);
    Layout hidden = CurrentLayout(host.window);
    ExpectRect(hidden.tree, 0, 0, W, 0, "tree hidden");
    ExpectRect(hidden.splitter, 0, 0, W, 10, "splitter with tree hidden");
    ExpectRect(hidden.viewer, 0, 10, W, H - B, "viewer with tree hidden");

    SendMessageW(host.hwnd, UM_SHOWTREE, 0, 0);
    Layout shown = CurrentLayout(host.window);
    ExpectRect(shown.tree, 0, 0, W, 180, "tree shown again");
    ExpectRect(shown.splitter, 0, 180, W, 190, "splitter shown again");
    ExpectRect(shown.viewer, 0, 190, W, H - B, "viewer shown again");
}

// A desktop window's panes follow its size, in either layout.
TEST_F(MainWindowTest, PanesFollowTheWindowsSize)
{
    ASSERT_TRUE(host.Start());
    // The last size is the tight one. With 200 for the whole window, a tree of 180 and a splitter
    // of 10 would leave the viewer at most 10, less than the 40 demanded below, so the tree has to
    // give way.
    const struct
    {
        int width, height;
        bool hidden;
    } sizes[] = {{480, 640, false}, {300, 700, true}, {240, 320, false}, {240, 200, false}};
    for (const auto& size : sizes) {
        // The layout is chosen before the resize, so the resize has to respect it. The third size
        // also brings the tree back after the second one hid it.
        SendMessageW(host.hwnd, size.hidden ? UM_HIDETREE : UM_SHOWTREE, 0, 0);
        SetWindowPos(host.hwnd, nullptr, 0, 0, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        RECT client, bar;
        GetClientRect(host.hwnd, &client);
        GetClientRect(host.window.m_hwndMenuBar, &bar);
        const int W = client.right, H = client.bottom, B = bar.bottom - bar.top;
        Layout now = CurrentLayout(host.window);
        const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height);
        EXPECT_EQ(ChildRect(host.window.m_hwndMenuBar).bottom, H) << what;
        EXPECT_EQ(ChildRect(host.window.m_hwndMenuBar).right, W) << what;
        // The window is asked for the tree's height, because it is not the same at every size.
        const int treeHeight = size.hidden ? 0 : host.window.GetTreeHeight();
        ExpectRect(now.tree, 0, 0, W, treeHeight, (what + " tree").c_str());
        ExpectRect(now.viewer, 0, treeHeight + 10, W, H - B, (what + " viewer").c_str());
        // The viewer keeps room of its own however small the window.
        if (!size.hidden) {
            EXPECT_GE(now.viewer.bottom - now.viewer.top, 40) << what;
        }
    }
}

// A global, because the launcher is a plain function that is handed nothing but the launch
// details. Tests clear it before each tap they check.
std::vector<std::wstring> g_launched;

// Takes the place of the real launcher: it notes the target and reports success, and nothing is
// started.
BOOL RecordLaunch(SHELLEXECUTEINFOW* pInfo)
{
    // A string cannot be made from a null pointer, so a missing target is recorded as a visible
    // word.
    g_launched.push_back(pInfo->lpFile ? pInfo->lpFile : L"(null)");
    EXPECT_EQ(pInfo->cbSize, sizeof(SHELLEXECUTEINFOW));
    // A null verb asks the shell for the default action.
    EXPECT_EQ(pInfo->lpVerb, nullptr);
    return TRUE;
}

// Sends the notification the viewer gives for a tapped link. The call returns after the window has
// dealt with it, so the target need live no longer than that. The result is the window's answer to
// the viewer.
LRESULT TapLink(HWND hwnd, const WCHAR* target)
{
    NM_HTMLVIEW notify = {};
    notify.hdr.hwndFrom = nullptr;
    notify.hdr.idFrom = IDC_HTMLVIEW;
    notify.hdr.code = NM_HOTSPOT;
    notify.szTarget = target;
    return SendMessageW(hwnd, WM_NOTIFY, IDC_HTMLVIEW, reinterpret_cast<LPARAM>(&notify));
}

TEST_F(MainWindowTest, OnlyWebAndMailLinksReachTheLauncher)
{
    ASSERT_TRUE(host.Start());
    struct Case
    {
        const WCHAR* target;
        bool launched;
    };
    // The rows mark the edges of the rule. The scheme counts in any mix of case but has to be
    // whole and come first, so "httpx" and a leading blank fail. A blank inside the address is
    // passed on unchanged, while a quotation mark or a line break stops the launch.
    const Case cases[] = {
        {L"http://127.0.0.1/story?id=1&x=2", true},
        {L"https://example.org/a b", true},
        {L"HTTP://EXAMPLE.ORG/", true},
        {L"HtTpS://example.org/", true},
        {L"mailto:editor@example.org", true},
        {L"MAILTO:editor@example.org", true},
        {L"file:///C:/windows/system32/calc.exe", false},
        {L"javascript:alert(1)", false},
        {L"notepad.exe", false},
        {L"C:\\windows\\system32\\cmd.exe", false},
        {L"\\\\server\\share\\run.exe", false},
        {L"/relative/page.html", false},
        {L"httpx://example.org/", false},
        {L" http://example.org/", false},
        {L"http://example.org/\" --new-instance", false},
        {L"http://example.org/\r\nx", false},
        {L"", false},
    };
    // The launcher is shared by the whole program, so the earlier one is kept and put back at the
    // end.
    HotspotLauncher previous = SetHotspotLauncher(RecordLaunch);
    for (const Case& c : cases) {
        // The checks compare the whole record, so an entry from the row before would spoil them.
        g_launched.clear();
        // The viewer never follows the link itself, whatever happened to it.
        EXPECT_EQ(TapLink(host.hwnd, c.target), 1);
        if (c.launched)
            EXPECT_EQ(g_launched, std::vector<std::wstring>{c.target});
        else
            EXPECT_TRUE(g_launched.empty()) << testing::PrintToString(std::wstring(c.target));
    }
    g_launched.clear();
    EXPECT_EQ(TapLink(host.hwnd, nullptr), 1);
    EXPECT_TRUE(g_launched.empty());

    // End to end: a tap on the site page's heading, as the viewer reports it.
    Select(host.Tree(), host.Sites().at(0));
    HtmlViewLayoutInfo page = ViewerLayout(host.window.Pane().Window());
    ASSERT_EQ(page.linkRects.size(), 1u);
    EXPECT_EQ(page.linkRects[0].href, L"http://127.0.0.1/first/");
    const RECT& link = page.linkRects[0].rect;
    // The link's rectangle is in page coordinates, and mouse messages need client ones, so the
    // scroll offset is taken off the middle. A link from 10 to 110 with scrollX at 20 is tapped at
    // 60 - 20 = 40.
    LPARAM at = MAKELPARAM((link.left + link.right) / 2 - page.scrollX, (link.top + link.bottom) / 2 - page.scrollY);
    g_launched.clear();
    // The press and the release fall on the same point, which makes them one tap on the link.
    SendMessageW(host.window.Pane().Window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(host.window.Pane().Window(), WM_LBUTTONUP, 0, at);
    Drain();
    EXPECT_EQ(g_launched, std::vector<std::wstring>{L"http://127.0.0.1/first/"});
    SetHotspotLauncher(previous);
}

TEST_F(MainWindowTest, ReloadAndSaveCommands)
{
    ASSERT_TRUE(host.Start());
    ASSERT_EQ(host.Sites().size(), 2u);

    // 40042 reloads from the file, which now holds one more site.
    WriteSubscriptions({{L"First Site", L"FirstSite.xml", L"", L"One", L""},
                        {L"Second Site", L"SecondSite.xml", L"", L"Two", L""},
                        {L"Third Site", L"ThirdSite.xml", L"", L"Three", L""}});
    host.Command(IDM_RELOADCHANNELS);
    // The reload is waited for, as the new tree need not be there when the command returns.
    ASSERT_TRUE(WaitFor([&] { return host.Sites().size() == 3; }));

    // 40044 writes the main list back.
    DeleteFileW(CachePath(L"myChannels.opml").c_str());
    // The file was deleted just before, so finding it afterwards proves that this command wrote
    // it. The reload that follows then shows that the three sites can be read back in order.
    host.Command(IDM_SAVECHANNELS);
    ASSERT_TRUE(FileExists(CachePath(L"myChannels.opml")));
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return host.Sites().size() == 3 && Selected(host.Tree()) == host.Root(); }));
    EXPECT_EQ(ChildTexts(host.Tree(), host.Root()),
              (std::vector<std::wstring>{L"First Site", L"Second Site", L"Third Site"}));

    // A save that cannot write is reported.
    DeleteFileW(CachePath(L"myChannels.opml").c_str());
    // A folder with the file's name is in the way, so the file cannot be opened for writing.
    ASSERT_TRUE(CreateDirectoryW(CachePath(L"myChannels.opml").c_str(), nullptr));
    host.boxes.seen.clear();
    host.Command(IDM_SAVECHANNELS);
    ASSERT_EQ(host.boxes.seen.size(), 1u);
    EXPECT_EQ(host.boxes.seen[0].text, L"Failed to Save Channel List");
    EXPECT_EQ(host.boxes.seen[0].caption, L"Rillcaster");
    // RemoveDirectoryW takes away an empty folder only, which this one is as long as the save
    // wrote nothing.
    RemoveDirectoryW(CachePath(L"myChannels.opml").c_str());
}

TEST_F(MainWindowTest, ExitDestroysTheWindowAndQuitsWithZero)
{
    ASSERT_TRUE(host.Start());
    // The handle is fetched while the window still exists, so that the child can be looked up
    // after the exit.
    HWND tree = host.Tree();
    host.Command(IDM_EXIT);
    EXPECT_FALSE(IsWindow(host.hwnd));
    EXPECT_FALSE(IsWindow(tree));
    EXPECT_EQ(host.window.m_pChannelList, nullptr);
    EXPECT_EQ(host.window.Tree().Root(), nullptr);
    MSG msg;
    // Taking WM_QUIT out of the queue does two things: it proves that the exit asked the message
    // loop to end, and it keeps the message from ending the loop of a later test on this thread.
    // Its wParam is the exit code.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    // The window is already destroyed, so the host must not keep the dead handle for TearDown.
    host.hwnd = nullptr;
}

// A reload rebuilds the tree, which selects its root and so writes the welcome
// page; nothing else in these runs writes a page. (The root's handle cannot
// tell: the tree may give the new root the old one's.)
bool Reloaded(CMainWindowHost& host)
{
    // The reload may still be waiting in the queue, so it is let through before the page is
    // judged. The caller has to reset the viewer's record first; otherwise the page written at
    // start-up would count as a reload.
    Drain();
    return host.viewer.pagesWritten > 0 && host.viewer.page == WelcomePage(host.window);
}

TEST_F(MainWindowTest, SiteManagerReloadsOnlyAfterOkAndAlwaysShowsTheMenuBarAgain)
{
    ASSERT_TRUE(host.Start());
    struct Case
    {
        UINT command;
        UINT closeWith;
        bool reload;
    };
    const Case cases[] = {
        {IDM_SITEMANAGER, IDCANCEL, false},
        {IDM_SITEMANAGER, IDOK, true},
        {IDM_SITEMANAGERNORELOAD, IDOK, false},
    };
    for (const Case& c : cases) {
        host.viewer.Reset();
        // The bar is hidden by hand, so that finding it visible afterwards can be put down to the
        // command.
        ShowWindow(host.window.m_hwndMenuBar, SW_HIDE);
        host.boxes.seen.clear();
        // This is the button that the next dialog is closed with. It is set before the command,
        // because the dialog has come and gone by the time Command returns.
        host.boxes.closeWith = c.closeWith;
        host.Command(c.command);
        EXPECT_EQ(host.boxes.seen.size(), 1u) << c.command << "/" << c.closeWith;
        EXPECT_EQ(Reloaded(host), c.reload) << c.command << "/" << c.closeWith;
        if (c.command == IDM_SITEMANAGER) {
            EXPECT_TRUE(IsWindowVisible(host.window.m_hwndMenuBar)) << c.closeWith;
        }
    }
}

TEST_F(MainWindowTest, OptionsAlwaysReload)
{
    ASSERT_TRUE(host.Start());
    host.viewer.Reset();
    // Cancel is the telling answer here: it is the one that keeps the Site Manager from reloading.
    host.boxes.closeWith = IDCANCEL;
    host.Command(IDM_OPTIONS);
    EXPECT_EQ(host.boxes.seen.size(), 1u);
    EXPECT_TRUE(Reloaded(host));
}

// The two panes as the keyboard and the pointer reach them.
class PaneInputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RemoveCacheFolder();
        // Short is site 0 and the long title is site 1. Short alone gets a feed, and its headline
        // is the child that lets the site open and close.
        WriteSubscriptions({{L"Short", L"Short.xml", L"", L"", L""},
                            {kLongTitle, L"Long.xml", L"", L"", L""}});
        WriteFeed(L"Short.xml", {{L"A headline", L"", L"Text"}});
        ASSERT_TRUE(host.Start());
    }
    void TearDown() override
    {
        host.Destroy();
        RemoveCacheFolder();
    }

    // Gives the middle of the item's title in the tree's client coordinates, or the given x at the
    // height of that row. The item has to be in view, as the tree fills in no rectangle for one
    // that is not.
    POINT RowPoint(HTREEITEM item, int x = -1)
    {
        RECT text;
        TreeView_GetItemRect(host.Tree(), item, &text, TRUE);
        return {x >= 0 ? x : (text.left + text.right) / 2, (text.top + text.bottom) / 2};
    }
    // The message goes straight to the tree, so the real pointer neither moves nor matters.
    void Mouse(UINT message, POINT pt, WPARAM keys = 0)
    {
        SendMessageW(host.Tree(), message, keys, MAKELPARAM(pt.x, pt.y));
    }
    // A tap, or with dblclk the second tap of a double tap. The tree waits in
    // its own loop for the button to come up, so the release is queued first.
    void Tap(POINT pt, bool dblclk = false)
    {
        PostMessageW(host.Tree(), WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
        Mouse(dblclk ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, pt, MK_LBUTTON);
        Drain();
    }
    bool Expanded(HTREEITEM item)
    {
        return (TreeView_GetItemState(host.Tree(), item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    }
    // Asks the tooltip window for its current text. The tool is identified by the tree's handle
    // and an id of 0, so both have to match the way the tooltip was registered.
    std::wstring TipText()
    {
        WCHAR text[1024] = L"";
        TTTOOLINFOW tool = {};
        // The shorter size leaves out the structure's last member. Older common controls do not
        // know that member and turn down the full size.
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.hwnd = host.Tree();
        tool.lpszText = text;
        SendMessageW(host.window.Tree().TipWindow(), TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
        return text;
    }

    static constexpr const wchar_t* kLongTitle =
        L"A site whose title runs far past the right edge of a tree on a small screen";
    CMainWindowHost host;
};

TEST_F(PaneInputTest, TabAndShiftTabMoveTheFocusBetweenTreeAndViewer)
{
    // The main window passes its focus on to the tree.
    SetFocus(host.hwnd);
    // The steps below start from the tree, so there is no point in going on if the focus is
    // elsewhere.
    ASSERT_EQ(GetFocus(), host.Tree());
    const HWND viewer = host.window.Pane().Window();
    struct Step { bool shift; HWND from; HWND to; };
    const Step steps[] = {
        {false, host.Tree(), viewer}, {false, viewer, host.Tree()},
        {true, host.Tree(), viewer}, {true, viewer, host.Tree()},
    };
    BYTE keys[256];
    for (const Step& step : steps) {
        GetKeyboardState(keys);
        // The high bit marks a key as held down. The messages are sent and not typed, so the
        // thread's key table is the one place where the window can see Shift.
        keys[VK_SHIFT] = step.shift ? 0x80 : 0;
        SetKeyboardState(keys);
        ASSERT_EQ(GetFocus(), step.from);
        PressKey(step.from, VK_TAB);
        // A typed Tab would also produce this character, which sending the key alone does not. It
        // goes to the pane the key went to, although the focus has moved on by then.
        SendMessageW(step.from, WM_CHAR, L'\t', 0);
        EXPECT_EQ(GetFocus(), step.to) << (step.shift ? "Shift+Tab" : "Tab");
    }
    // The table outlasts the loop, and a Shift left down would change the key presses that follow.
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    // The tree did not take the tab for a search: the selection is where it was.
    EXPECT_EQ(Selected(host.Tree()), host.Root());

    // The viewer, refocused later, is where the main window sends the focus back.
    SetFocus(viewer);
    SetFocus(host.hwnd);
    EXPECT_EQ(GetFocus(), viewer);

    // With the tree hidden there is nothing to go to.
    SendMessageW(host.window.m_hwndSplitter, UM_HIDETREE, 0, 0);
    PressKey(viewer, VK_TAB);
    EXPECT_EQ(GetFocus(), viewer);
}

// Tab goes through the viewer's links between the tree and the tree again;
// its context menu offers what there is to copy at the point.
TEST_F(PaneInputTest, TabWalksTheViewersLinksAndItsMenuCopies)
{
    const HWND viewer = host.window.Pane().Window();
    SendMessageW(viewer, DTM_CLEAR, 0, 0);
    SendMessageW(viewer, DTM_ADDTEXTW, 0,
                 reinterpret_cast<LPARAM>(L"Read <a href=\"http://a.example/\">one</a> or <a href=\"http://b.example/\">two</a>"));
    SendMessageW(viewer, DTM_ENDOFSOURCE, 0, 0);
    SetFocus(host.Tree());
    struct Step { bool shift; HWND to; LRESULT marked; };
    // The last number is the marked link, counted from 1. Forward, Tab enters at link 1 and leaves
    // after 2; backward it enters at 2 and leaves after 1. The 0 in the tree's rows is not
    // compared.
    const Step steps[] = {
        {false, viewer, 1}, {false, viewer, 2}, {false, host.Tree(), 0},
        {true, viewer, 2}, {true, viewer, 1}, {true, host.Tree(), 0},
    };
    BYTE keys[256];
    for (const Step& step : steps) {
        GetKeyboardState(keys);
        keys[VK_SHIFT] = step.shift ? 0x80 : 0;
        SetKeyboardState(keys);
        // The key goes to whichever pane has the focus, so each step carries on from where the
        // last one ended.
        PressKey(GetFocus(), VK_TAB);
        EXPECT_EQ(GetFocus(), step.to) << (step.shift ? "Shift+Tab" : "Tab");
        if (step.to == viewer) {
            EXPECT_EQ(SendMessageW(viewer, DTM_LINKAT, 0, -1), step.marked);
        }
    }
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);

    // The menu, read while it is open and then closed with no command.
    static std::vector<std::pair<std::wstring, bool>> s_items;   // text, enabled
    auto openMenuAt = [&](POINT client) {
        s_items.clear();
        // The menu runs its own message loop, so the WM_CONTEXTMENU call below does not return
        // while it is open. That loop still serves timers, which is how the menu is read. The
        // timer repeats, so a tick that comes too early just returns and the next one tries again.
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
            // This thread's menu window: tests beside this one open menus on
            // the same desktop. The one before may linger hidden a moment.
            HWND popup = nullptr;
            EnumThreadWindows(GetCurrentThreadId(), [](HWND hwnd, LPARAM found) {
                wchar_t name[16] = L"";
                GetClassNameW(hwnd, name, 16);
                // "#32768" is the window class Windows gives its menus. TRUE goes on to the next
                // window; FALSE, further down, ends the search at the first match.
                if (wcscmp(name, L"#32768") != 0 || !IsWindowVisible(hwnd))
                    return TRUE;
                *reinterpret_cast<HWND*>(found) = hwnd;
                return FALSE;
            }, reinterpret_cast<LPARAM>(&popup));
            HMENU menu = popup && IsWindowVisible(popup)
                             ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0))
                             : nullptr;
            if (!menu || GetMenuItemCount(menu) <= 0)
                return;
            // The timer is stopped before the items are read, so a further tick cannot add them a
            // second time.
            KillTimer(nullptr, id);
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                wchar_t text[64] = L"";
                GetMenuStringW(menu, UINT(i), text, 64, MF_BYPOSITION);
                s_items.emplace_back(text, !(GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_GRAYED));
            }
            EndMenu();
        });
        // WM_CONTEXTMENU carries screen coordinates. The point is the lambda's own copy, so
        // converting it does not touch the caller's.
        ClientToScreen(viewer, &client);
        SendMessageW(viewer, WM_CONTEXTMENU, WPARAM(viewer), MAKELPARAM(client.x, client.y));
        // If the menu closed before a tick could read it, the timer is still running and would
        // fire into a later try.
        KillTimer(nullptr, timer);
    };
    HtmlViewLayoutInfo info;
    ASSERT_TRUE(HtmlView_GetLayout(viewer, &info));
    ASSERT_EQ(info.linkRects.size(), 2u);
    // The menu is opened over the second link, because the item that copies a link's address needs
    // one under the point.
    const RECT& link = info.linkRects[1].rect;
    // The selection is made before the menu opens, and it is what lets Copy be enabled.
    SendMessageW(viewer, DTM_SELECTALL, 0, 0);
    // A window of another test that takes the foreground closes the menu
    // before it is read: opened again, a few times.
    for (int tries = 0; tries < 3 && s_items.empty(); ++tries)
        openMenuAt({(link.left + link.right) / 2 - info.scrollX, (link.top + link.bottom) / 2 - info.scrollY});
    ASSERT_EQ(s_items.size(), 3u);
    EXPECT_EQ(s_items[0].first, L"&Copy\tCtrl+C");
    EXPECT_TRUE(s_items[0].second);   // something is selected
    EXPECT_EQ(s_items[1].first, L"Copy &Link Address");
    EXPECT_EQ(s_items[2].first, L"Select &All\tCtrl+A");
}

TEST_F(PaneInputTest, TheRootStaysOpen)
{
    const HWND tree = host.Tree();
    ASSERT_TRUE(Expanded(host.Root()));
    Select(tree, host.Root());
    // Left and the numeric keypad's minus are the tree control's own keys for closing an item, so
    // both are tried on the root.
    PressKey(tree, VK_LEFT);
    PressKey(tree, VK_SUBTRACT);
    EXPECT_TRUE(Expanded(host.Root()));
    Tap(RowPoint(host.Root()));
    Tap(RowPoint(host.Root()), true);
    EXPECT_TRUE(Expanded(host.Root()));
    EXPECT_EQ(host.Sites().size(), 2u);

    // A site still opens and closes as before, by key and by double tap.
    HTREEITEM site = host.Sites().at(0);
    Select(tree, site);
    PressKey(tree, VK_RIGHT);
    ASSERT_TRUE(Expanded(site));
    PressKey(tree, VK_LEFT);
    EXPECT_FALSE(Expanded(site));
    // A double tap is two calls: a plain tap first, then the one that arrives as a double click.
    Tap(RowPoint(site));
    Tap(RowPoint(site), true);
    EXPECT_TRUE(Expanded(site));
}

TEST_F(PaneInputTest, ATapBesideAShortTitleSelectsItsRow)
{
    HTREEITEM site = host.Sites().at(0);
    RECT client;
    GetClientRect(host.Tree(), &client);
    // Five pixels in from the right edge is well past the end of "Short", while the height is
    // still that of its row.
    POINT beside = RowPoint(site, client.right - 5);
    Tap(beside);
    EXPECT_EQ(Selected(host.Tree()), site);
    EXPECT_NE(host.viewer.page.find(L"Short"), std::wstring::npos);
}

TEST_F(PaneInputTest, ACutTitleShowsWholeInATooltip)
{
    HTREEITEM shortSite = host.Sites().at(0), longSite = host.Sites().at(1);
    HWND tip = host.window.Tree().TipWindow();
    ASSERT_TRUE(tip);

    Mouse(WM_MOUSEMOVE, RowPoint(longSite));
    // The hover message is sent by hand after the move, which spares the test the wait for the
    // pointer to rest.
    Mouse(WM_MOUSEHOVER, RowPoint(longSite));
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(TipText(), kLongTitle);
    // On the screen and clear of the row, so that the pointer stays on the tree.
    RECT tipRect, row, work;
    GetWindowRect(tip, &tipRect);
    TreeView_GetItemRect(host.Tree(), longSite, &row, FALSE);
    // The row is in the tree's client coordinates and the tooltip in screen ones. The rectangle is
    // converted as two points so that they can be compared.
    MapWindowPoints(host.Tree(), nullptr, reinterpret_cast<POINT*>(&row), 2);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_GE(tipRect.left, work.left);
    EXPECT_LE(tipRect.right, work.right);
    // Either side of the row will do, since near an edge of the screen there may be room on one
    // side only.
    EXPECT_TRUE(tipRect.top >= row.bottom || tipRect.bottom <= row.top);

    // A tap hides it; so does a title that fits.
    Tap(RowPoint(longSite));
    EXPECT_FALSE(IsWindowVisible(tip));
    Mouse(WM_MOUSEMOVE, RowPoint(shortSite));
    Mouse(WM_MOUSEHOVER, RowPoint(shortSite));
    EXPECT_FALSE(IsWindowVisible(tip));
}

} // namespace
