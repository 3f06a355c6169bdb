// The menu bar (docking, menu buttons and their drop-downs, command buttons and
// tooltips), full-screen dialogs with their Done button, and the SIPPREF class.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "tests/support/GuiTestUtil.h"
#include "ui/WindowBase.h"

namespace {

// What the owner of a menu bar hears, in order.
struct Heard
{
    UINT msg;
    // For WM_INITMENUPOPUP this is the handle of the drop-down menu; for WM_COMMAND the low word
    // is the command.
    WPARAM wParam;
    // For WM_INITMENUPOPUP the low word is expected to be the command of the button that was
    // tapped.
    LPARAM lParam;
};
// Global because a window procedure has no access to the test object. SetUp empties it, and the
// drop-down test does so again before each tap so that its indexes start from 0.
std::vector<Heard> g_heard;
bool g_chooseFirstItem = false;   // answer a drop-down with Down, Enter

// Records the two messages the tests care about and leaves the rest to DefWindowProcW. It does
// nothing about the bar on WM_SIZE, so a bar that follows the owner's size does so by its own
// means.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITMENUPOPUP || uMsg == WM_COMMAND) {
        g_heard.push_back({uMsg, wParam, lParam});
        // The drop-down's menu loop reads the keyboard messages of the thread's
        // queue, whichever window they are posted to.
        if (uMsg == WM_INITMENUPOPUP && g_chooseFirstItem) {
            // The menu is not yet reading input at this point, so the keys wait in the queue: Down
            // selects the first item and Enter chooses it. Without them the menu would stay open
            // and the test would wait for a command that does not come.
            PostMessageW(hwnd, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

class MenuBarTest : public testing::Test
{
protected:
    HWND m_owner = nullptr;

    void SetUp() override
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = g_hInstance;
        wc.lpszClassName = L"MenuBarTestOwner";
        // Runs for each test. From the second one on the class already exists and the call fails,
        // which does no harm: the window is created from the class registered first.
        RegisterClassW(&wc);
        // A bare popup has no border or caption, so its client area is the full 240 by 300. It is
        // not made visible, which is why tests look at the WS_VISIBLE bit of a bar:
        // IsWindowVisible would also ask about the owner.
        m_owner = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_POPUP, 0, 0, 240, 300, nullptr,
                                  nullptr, g_hInstance, nullptr);
        ASSERT_TRUE(m_owner);
        g_heard.clear();
        g_chooseFirstItem = false;
    }
    void TearDown() override
    {
        // Destroying the owner destroys its child windows too, so a test need not destroy the bar
        // it made.
        DestroyWindow(m_owner);
    }

    // Builds a bar on the owner and returns its window, or null when SHCreateMenuBar fails. The
    // tests for bad resources rely on the null.
    HWND CreateMainMenuBar(DWORD flags = SHCMBF_HIDESIPBUTTON, UINT toolBarId = IDR_MAINMENU)
    {
        SHMENUBARINFO mbi = {};
        mbi.cbSize = sizeof(mbi);
        mbi.hwndParent = m_owner;
        mbi.dwFlags = flags;
        mbi.nToolBarId = toolBarId;
        mbi.hInstRes = g_hInstance;
        if (!SHCreateMenuBar(&mbi))
            return nullptr;
        return mbi.hwndMB;
    }

    // The buttons live in a toolbar inside the bar. Toolbar messages can be sent to the bar, but
    // mouse input and tooltip lookups need the inner window.
    static HWND Toolbar(HWND hwndBar)
    {
        return FindWindowExW(hwndBar, nullptr, TOOLBARCLASSNAMEW, nullptr);
    }

    // A tap on a button, as the toolbar receives it.
    static void Tap(HWND hwndBar, int command)
    {
        HWND toolbar = Toolbar(hwndBar);
        RECT rc;
        // Here the button is named by its command, not by its position. A failed ASSERT leaves
        // this helper but not the calling test, which then runs into its own wait.
        ASSERT_TRUE(SendMessageW(hwndBar, TB_GETRECT, command, reinterpret_cast<LPARAM>(&rc)));
        LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        // Both messages are posted, because a drop-down button runs a menu loop while it handles
        // the press and a sent message would not return until the menu closed. The caller has to
        // wait for the effect, as the tests do with gui::WaitUntil.
        PostMessageW(toolbar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(toolbar, WM_LBUTTONUP, 0, at);
    }

    // Gives a window's rectangle in the owner's client coordinates, where the docked position can
    // be compared with the client area directly.
    RECT RectInOwner(HWND hwnd) const
    {
        RECT rc;
        GetWindowRect(hwnd, &rc);
        MapWindowPoints(nullptr, m_owner, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }

    void ExpectDockedAtBottom(HWND hwndBar) const
    {
        RECT client, bar, barClient;
        GetClientRect(m_owner, &client);
        bar = RectInOwner(hwndBar);
        GetClientRect(hwndBar, &barClient);
        EXPECT_EQ(bar.left, 0);
        EXPECT_EQ(bar.right, client.right);
        EXPECT_EQ(bar.bottom, client.bottom);
        EXPECT_GT(barClient.bottom, 16);   // the owner takes this height off its panes
        // Equal heights mean that the bar has no border of its own, so an owner that subtracts the
        // client height leaves neither a gap nor an overlap.
        EXPECT_EQ(bar.bottom - bar.top, barClient.bottom);
    }
};

// TB_GETBUTTONTEXTW is not told how large the buffer is, so a label has to fit into 63 characters
// and a terminator.
std::wstring ButtonText(HWND hwndBar, int command)
{
    wchar_t text[64] = L"";
    SendMessageW(hwndBar, TB_GETBUTTONTEXTW, command, reinterpret_cast<LPARAM>(text));
    return text;
}

TEST_F(MenuBarTest, DocksAtTheBottomAtFullWidthAndStaysThere)
{
    HWND bar = CreateMainMenuBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(GetParent(bar), m_owner);
    // Tests the style bit because the owner itself is not shown.
    EXPECT_TRUE(GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE);
    ExpectDockedAtBottom(bar);

    // Shrinks the owner from 240 by 300 to 200 by 250. The bar has to take the new width and
    // bottom edge without a call from the test.
    SetWindowPos(m_owner, nullptr, 0, 0, 200, 250, SWP_NOZORDER | SWP_NOMOVE);
    ExpectDockedAtBottom(bar);
}

TEST_F(MenuBarTest, BuildsTheMenuButtonsFromTheResource)
{
    HWND bar = CreateMainMenuBar();
    ASSERT_TRUE(bar);
    ASSERT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 3);
    struct Expected { int command; const wchar_t* label; };
    const Expected expected[] = {{IDM_FILEMENU, L"File"}, {IDM_VIEWMENU, L"View"}, {IDM_TOOLSMENU, L"Tools"}};
    for (int i = 0; i < 3; ++i) {
        TBBUTTON button = {};
        ASSERT_TRUE(SendMessageW(bar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button)));
        // Buttons are read by position, so this also fixes their order: File, View, Tools.
        EXPECT_EQ(button.idCommand, expected[i].command);
        EXPECT_TRUE(button.fsStyle & BTNS_DROPDOWN);
        EXPECT_TRUE(button.fsState & TBSTATE_ENABLED);
        EXPECT_EQ(ButtonText(bar, expected[i].command), expected[i].label);
    }
    // Left to right, inside the bar.
    RECT first, last, client;
    SendMessageW(bar, TB_GETRECT, IDM_FILEMENU, reinterpret_cast<LPARAM>(&first));
    SendMessageW(bar, TB_GETRECT, IDM_TOOLSMENU, reinterpret_cast<LPARAM>(&last));
    GetClientRect(bar, &client);
    EXPECT_LT(first.right, last.left);
    EXPECT_LE(last.right, client.right);
}

TEST_F(MenuBarTest, DropDownAnnouncesItsButtonThenSendsTheChosenCommand)
{
    HWND bar = CreateMainMenuBar();
    ASSERT_TRUE(bar);
    g_chooseFirstItem = true;
    struct Case { int button; int firstItem; int items; };
    // Each row gives the button, the item that Down and Enter will choose, and the number of
    // entries in the menu. Adding an entry to one of these menus, or putting another one first,
    // means changing its row.
    const Case cases[] = {
        {IDM_FILEMENU, IDM_EXIT, 1},
        {IDM_VIEWMENU, IDM_CLEARTYPE, 4},   // Newest First among them
        {IDM_TOOLSMENU, IDM_OPTIONS, 14},   // Sync..., Export Subscriptions... and Star among them
    };
    for (const Case& c : cases) {
        g_heard.clear();
        Tap(bar, c.button);
        // Waits for both messages, the announcement and the command, because the tap has merely
        // been posted.
        ASSERT_TRUE(gui::WaitUntil([] { return g_heard.size() >= 2; })) << c.button;
        ASSERT_EQ(g_heard[0].msg, static_cast<UINT>(WM_INITMENUPOPUP)) << c.button;
        EXPECT_EQ(LOWORD(g_heard[0].lParam), c.button);
        auto popup = reinterpret_cast<HMENU>(g_heard[0].wParam);
        // Looked at after the command has arrived and the menu has closed, so the bar has to keep
        // its menus alive between taps.
        ASSERT_TRUE(IsMenu(popup));
        EXPECT_EQ(GetMenuItemCount(popup), c.items);
        EXPECT_EQ(static_cast<int>(GetMenuItemID(popup, 0)), c.firstItem);
        ASSERT_EQ(g_heard[1].msg, static_cast<UINT>(WM_COMMAND)) << c.button;
        EXPECT_EQ(LOWORD(g_heard[1].wParam), c.firstItem);
        // A third message would mean that something was announced or sent twice.
        EXPECT_EQ(g_heard.size(), 2u);
    }
}

TEST_F(MenuBarTest, CommandButtonsWithImagesAndTooltips)
{
    HWND bar = CreateMainMenuBar();
    ASSERT_TRUE(bar);
    // Returns the index of the first image added, which is 0 because the bar had none. The index
    // is what iBitmap refers to below.
    EXPECT_EQ(CommandBar_AddBitmap(bar, g_hInstance, IDB_COMMANDBUTTONS, 3, 0, 0), 0);
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(bar, TB_GETIMAGELIST, 0, 0));
    ASSERT_TRUE(images);
    EXPECT_EQ(ImageList_GetImageCount(images), 3);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(images, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);

    TBBUTTON buttons[3] = {};
    const int commands[3] = {IDM_DOWNLOADALL, IDM_SITEMANAGER, IDM_OPTIONS};
    for (int i = 0; i < 3; ++i) {
        buttons[i].iBitmap = i;
        buttons[i].idCommand = commands[i];
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = TBSTYLE_AUTOSIZE;
    }
    ASSERT_TRUE(SendMessageW(bar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons)));
    ASSERT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 6);
    TBBUTTON fourth = {};
    SendMessageW(bar, TB_GETBUTTON, 3, reinterpret_cast<LPARAM>(&fourth));
    // The new buttons follow the three menu buttons, so the first of them is at position 3.
    EXPECT_EQ(fourth.idCommand, IDM_DOWNLOADALL);

    // One tip per button from the left, the menu buttons included. Theirs are empty, but the
    // places must be there or the three texts would land on the wrong buttons.
    const wchar_t* tips[6] = {L"", L"", L"", L"Download All Headlines", L"Site Manager", L"Options"};
    EXPECT_TRUE(SendMessageW(bar, CB_SETTOOLTIPS, 6, reinterpret_cast<LPARAM>(tips)));
    auto hwndTips = reinterpret_cast<HWND>(SendMessageW(bar, TB_GETTOOLTIPS, 0, 0));
    ASSERT_TRUE(hwndTips);
    const int all[6] = {IDM_FILEMENU, IDM_VIEWMENU, IDM_TOOLSMENU, IDM_DOWNLOADALL, IDM_SITEMANAGER, IDM_OPTIONS};
    for (int i = 0; i < 6; ++i) {
        // Starts as "?" so that an empty tip has to be really written; an untouched buffer would
        // not match L"".
        wchar_t text[80] = L"?";
        TOOLINFOW ti = {};
        ti.cbSize = sizeof(ti);
        // A tool is identified by the inner toolbar and the button's command together. With the
        // bar's handle here the lookup would not find it.
        ti.hwnd = Toolbar(bar);
        ti.uId = static_cast<UINT_PTR>(all[i]);
        ti.lpszText = text;
        SendMessageW(hwndTips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
        EXPECT_STREQ(text, tips[i]) << all[i];
    }

    // A tap on a command button is a command to the owner.
    Tap(bar, IDM_SITEMANAGER);
    ASSERT_TRUE(gui::WaitUntil([] { return !g_heard.empty(); }));
    // The first thing heard is the command itself: no drop-down is announced for a plain button.
    EXPECT_EQ(g_heard[0].msg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(LOWORD(g_heard[0].wParam), IDM_SITEMANAGER);
}

TEST_F(MenuBarTest, EmptyBarAndBadResources)
{
    HWND empty = CreateMainMenuBar(SHCMBF_EMPTYBAR, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(SendMessageW(empty, TB_BUTTONCOUNT, 0, 0), 0);
    ExpectDockedAtBottom(empty);
    // This bar and the hidden one are destroyed at once, because the check further down expects
    // the owner to have no child windows at all.
    DestroyWindow(empty);

    HWND hidden = CreateMainMenuBar(SHCMBF_HIDDEN, IDR_MAINMENU);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(GetWindowLongW(hidden, GWL_STYLE) & WS_VISIBLE);
    DestroyWindow(hidden);

    // No such menu-bar resource, and a resource of another kind under the id.
    EXPECT_FALSE(CreateMainMenuBar(0, 999));
    EXPECT_FALSE(CreateMainMenuBar(0, IDB_COMMANDBUTTONS));
    // With no class or title given, this finds any child. None may be left over from the two
    // failed attempts.
    EXPECT_FALSE(FindWindowExW(m_owner, nullptr, nullptr, nullptr));

    SHMENUBARINFO noParent = {};
    noParent.cbSize = sizeof(noParent);
    EXPECT_FALSE(SHCreateMenuBar(&noParent));
    EXPECT_FALSE(SHCreateMenuBar(nullptr));
    // The owner is not a menu bar, so there is nothing to add the images to and the result is -1,
    // not an index.
    EXPECT_EQ(CommandBar_AddBitmap(m_owner, g_hInstance, IDB_COMMANDBUTTONS, 3, 0, 0), -1);
}

// A dialog template built in memory: a caption, an edit box and the input-panel control.
class CDialogTemplate
{
public:
    // Writes the parts in the order the dialog manager reads them: header, menu, class, caption,
    // font size and name, then the controls. The structure has no offsets, so a part left out or
    // moved would make it misread what follows.
    CDialogTemplate()
    {
        Align();
        DLGTEMPLATE dt = {};
        dt.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
        // Must equal the number of Item calls below.
        dt.cdit = 2;
        dt.cx = 100;
        dt.cy = 60;
        Append(&dt, sizeof(dt));
        Word(0);   // no menu
        Word(0);   // default class
        Text(L"Test dialog");
        // The point size. It and the font name are present because the style contains DS_SETFONT;
        // without that flag they would be read as part of the first control.
        Word(8);
        Text(L"MS Shell Dlg");
        Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 5, 5, 90, 12, 1002, L"EDIT");
        Item(0, -10, -10, 5, 5, static_cast<WORD>(-1), L"SIPPREF");
    }
    // Points into the vector, so it is valid while this object lives and nothing more is appended.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data()); }

private:
    std::vector<BYTE> m_bytes;
    void Append(const void* p, size_t n)
    {
        auto* b = static_cast<const BYTE*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    void Word(WORD w) { Append(&w, sizeof(w)); }
    // Copies the terminator as well, since that is how the reader finds the end of a string.
    void Text(const wchar_t* s) { Append(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
    // Each control must start on a 4-byte boundary. Here the header and its texts take 18 + 2 + 2
    // + 24 + 2 + 26 = 74 bytes, so two zero bytes bring the edit box to 76.
    void Align()
    {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, const wchar_t* cls)
    {
        Align();
        DLGITEMTEMPLATE it = {};
        it.style = style | WS_CHILD;
        it.x = x;
        it.y = y;
        it.cx = cx;
        it.cy = cy;
        it.id = id;
        Append(&it, sizeof(it));
        Text(cls);
        Word(0);   // no title
        Word(0);   // no creation data
    }
};

struct DialogCase
{
    bool menuBar;
    DWORD flags;
};
// Read by TestDialogProc during WM_INITDIALOG, that is while the dialog is being created, so it
// must be set before the creation call.
const DialogCase* g_dialogCase = nullptr;
std::vector<WPARAM> g_dialogCommands;

// Sets up the dialog as the current case asks and records the commands it receives. The bar is
// made before SHInitDialog, so the first case puts Done on an existing bar, while in the last one
// SHInitDialog has to supply the bar too.
INT_PTR CALLBACK TestDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG) {
        if (g_dialogCase->menuBar) {
            SHMENUBARINFO mbi = {};
            mbi.cbSize = sizeof(mbi);
            mbi.hwndParent = hDlg;
            mbi.dwFlags = SHCMBF_EMPTYBAR;
            mbi.hInstRes = g_hInstance;
            SHCreateMenuBar(&mbi);
        }
        SHINITDLGINFO shidi = {SHIDIM_FLAGS, hDlg, g_dialogCase->flags};
        SHInitDialog(&shidi);
        SHInitExtraControls();
        return TRUE;
    }
    // The edit box sends WM_COMMAND for its own notifications, with its handle in lParam.
    // Recording them would upset the count of exactly one command after the click on Done.
    if (uMsg == WM_COMMAND && lParam != 0 && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == 1002)
        return TRUE;   // the edit box's notifications
    if (uMsg == WM_COMMAND) {
        g_dialogCommands.push_back(wParam);
        return TRUE;
    }
    return FALSE;
}

RECT WorkArea()
{
    RECT rc;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    return rc;
}

// What a full-screen dialog is expected to cover. It can be larger than WorkArea, which leaves out
// the taskbar.
RECT Screen()
{
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

TEST(ShellDialog, SizesTheDialogAndGivesItADoneButton)
{
    struct Case { DialogCase dialog; RECT expected; bool done; };
    const Case cases[] = {
        {{true, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_SIPDOWN}, WorkArea(), true},
        {{false, SHIDIF_SIPDOWN | SHIDIF_FULLSCREENNOMENUBAR}, Screen(), false},
        {{false, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN}, Screen(), true},
    };
    CDialogTemplate dialogTemplate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog.flags);
        g_dialogCase = &c.dialog;
        g_dialogCommands.clear();
        // A modeless dialog returns here at once, after WM_INITDIALOG has been handled, so it can
        // be examined without a message loop.
        HWND hDlg = CreateDialogIndirectParamW(g_hInstance, dialogTemplate.Get(), nullptr, TestDialogProc, 0);
        ASSERT_TRUE(hDlg) << "the template names SIPPREF, which must exist before the dialog";
        RECT rc;
        GetWindowRect(hDlg, &rc);
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);

        HWND bar = FindWindowExW(hDlg, nullptr, L"PocketMenuBar", nullptr);
        // Done is a child of the bar, not of the dialog, so asking the dialog for IDOK would not
        // find it.
        HWND done = bar ? GetDlgItem(bar, IDOK) : nullptr;
        EXPECT_EQ(done != nullptr, c.done);
        // A bar exists if the dialog made one or if a Done button needed a place.
        EXPECT_EQ(bar != nullptr, c.dialog.menuBar || c.done);
        if (done) {
            wchar_t text[16] = L"";
            GetWindowTextW(done, text, 16);
            EXPECT_STREQ(text, L"Done");
            EXPECT_TRUE(GetWindowLongW(done, GWL_STYLE) & WS_VISIBLE);
            // Inside the dialog, at the right end of its bar.
            RECT rcDone, rcClient;
            GetWindowRect(done, &rcDone);
            MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rcDone), 2);
            GetClientRect(hDlg, &rcClient);
            EXPECT_GT(rcDone.left, rcClient.right / 2);
            EXPECT_LE(rcDone.right, rcClient.right);
            EXPECT_LE(rcDone.bottom, rcClient.bottom);
            // Reachable from the keyboard: Tab goes from the edit box to it.
            EXPECT_EQ(GetNextDlgTabItem(hDlg, GetDlgItem(hDlg, 1002), FALSE), done);
            // Sent, not posted, so the resulting command is already recorded when the call
            // returns.
            SendMessageW(done, BM_CLICK, 0, 0);
            ASSERT_EQ(g_dialogCommands.size(), 1u);
            EXPECT_EQ(LOWORD(g_dialogCommands[0]), IDOK);
        }
        DestroyWindow(hDlg);
    }
}

TEST(ShellDialog, InputPanelControlIsAnInertClass)
{
    EXPECT_TRUE(SHInitExtraControls());
    WNDCLASSW wc;
    // The class has to be registered under the program's instance, because a dialog template finds
    // its controls by class name.
    EXPECT_TRUE(GetClassInfoW(g_hInstance, L"SIPPREF", &wc));
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, g_hInstance, nullptr);
    HWND sip = CreateWindowExW(0, L"SIPPREF", L"", WS_CHILD, -10, -10, 5, 5, parent, nullptr, g_hInstance, nullptr);
    EXPECT_TRUE(sip);
    EXPECT_FALSE(IsWindowVisible(sip));
    // Takes the input-panel control with it as a child.
    DestroyWindow(parent);
}

}  // namespace
