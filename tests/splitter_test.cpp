// The splitter bar in a real main window: a tap on its arrows posts, the
// parent lays out, then the state changes; a double tap toggles once; a drag
// gives the tree any height between the limits, and that height stays.
#include "main_window_fixture.h"

using namespace fixture;

namespace {

const int kOnArrows = 8;   // x of a tap on the arrows
const int kOffArrows = 120;

class SplitterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RemoveCacheFolder();
        WriteSubscriptions({{L"Only Site", L"OnlySite.xml", L"", L"", L""}});
        ASSERT_TRUE(host.Start());
        bar = host.window.m_hwndSplitter;
        ASSERT_TRUE(bar);
        ASSERT_EQ(State(), 0);
    }
    void TearDown() override
    {
        host.Destroy();
        RemoveCacheFolder();
    }

    int State() const { return host.window.m_splitter.GetState(); }
    int TreeHeight() { return ChildRect(host.Tree()).bottom; }
    bool TreeHidden() { return TreeHeight() == 0 && ChildRect(bar).top == 0; }
    // The tree as tall as asked, the bar below it, the viewer below the bar.
    bool TreeShownAt(int height)
    {
        return TreeHeight() == height && ChildRect(bar).top == height &&
               ChildRect(host.window.Pane().Window()).top == height + 10;
    }

    void Tap(UINT message = WM_LBUTTONDOWN, int x = kOnArrows)
    {
        SendMessageW(bar, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, 5));
    }

    // Presses the bar off its arrows and moves the pointer by dy in steps, as a
    // finger does; each step is in the bar's coordinates of that moment.
    void Drag(int dy)
    {
        Tap(WM_LBUTTONDOWN, kOffArrows);
        int moved = 0;
        const int step = dy > 0 ? 15 : -15;
        POINT screen = {kOffArrows, 5};
        ClientToScreen(bar, &screen);
        while (moved != dy) {
            moved = std::abs(dy - moved) < std::abs(step) ? dy : moved + step;
            POINT pt = {screen.x, screen.y + moved};
            ScreenToClient(bar, &pt);
            SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(pt.x, static_cast<short>(pt.y)));
        }
        POINT pt = {screen.x, screen.y + dy};
        ScreenToClient(bar, &pt);
        SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, static_cast<short>(pt.y)));
    }

    CMainWindowHost host;
    HWND bar = nullptr;
};

TEST_F(SplitterTest, TapOnTheArrowsHidesTheTreeAndASecondTapShowsIt)
{
    Tap();
    // The tap only posts: nothing has moved yet.
    EXPECT_EQ(State(), 0);
    EXPECT_TRUE(TreeShownAt(180));
    ASSERT_TRUE(WaitFor([&] { return State() == 1; }));
    EXPECT_TRUE(TreeHidden());
    EXPECT_EQ(ChildRect(host.window.Pane().Window()).top, 10);

    Tap(WM_LBUTTONUP);
    Tap();
    ASSERT_TRUE(WaitFor([&] { return State() == 0; }));
    EXPECT_TRUE(TreeShownAt(180));

    // Off the arrows a tap that does not move is no toggle.
    Tap(WM_LBUTTONDOWN, kOffArrows);
    Tap(WM_LBUTTONUP, kOffArrows);
    Drain();
    EXPECT_EQ(State(), 0);
    EXPECT_TRUE(TreeShownAt(180));
}

TEST_F(SplitterTest, DoubleTapTogglesOnce)
{
    // What the system delivers for a double tap on a CS_DBLCLKS class.
    Tap(WM_LBUTTONDOWN);
    Tap(WM_LBUTTONUP);
    Tap(WM_LBUTTONDBLCLK);
    Tap(WM_LBUTTONUP);
    ASSERT_TRUE(WaitFor([&] { return State() == 1; }));
    Drain();
    EXPECT_EQ(State(), 1);
    EXPECT_TRUE(TreeHidden());

    WNDCLASSW wc = {};
    ASSERT_TRUE(GetClassInfoW(g_hInstance, SPLITTERCLASS, &wc));
    EXPECT_TRUE(wc.style & CS_DBLCLKS);
}

TEST_F(SplitterTest, ShowTreeWhileShownLaysOutAgainAndKeepsTheState)
{
    RECT client;
    GetClientRect(host.hwnd, &client);
    MoveWindow(host.Tree(), 0, 0, client.right, 50, FALSE);
    MoveWindow(bar, 0, 50, client.right, 10, FALSE);
    SendMessageW(bar, UM_SHOWTREE, 0, 0);
    EXPECT_EQ(State(), 0);
    EXPECT_TRUE(TreeShownAt(180));

    // Any window may send the bar its messages; the state follows the layout.
    SendMessageW(bar, UM_HIDETREE, 0, 0);
    EXPECT_EQ(State(), 1);
    EXPECT_TRUE(TreeHidden());
}

TEST_F(SplitterTest, DragSetsTheTreeHeightWithinTheLimitsAndTheHeightStays)
{
    RECT client, menuBar;
    GetClientRect(host.hwnd, &client);
    GetClientRect(host.window.m_hwndMenuBar, &menuBar);
    const int usable = client.bottom - menuBar.bottom;

    Drag(-80);
    EXPECT_TRUE(TreeShownAt(100));
    EXPECT_EQ(ChildRect(host.window.Pane().Window()).bottom, usable);

    // Hidden and shown again with the arrows: the dragged height comes back,
    // and a reload of the list leaves it too.
    Tap();
    ASSERT_TRUE(WaitFor([&] { return State() == 1; }));
    Tap(WM_LBUTTONUP);
    Tap();
    ASSERT_TRUE(WaitFor([&] { return State() == 0; }));
    EXPECT_TRUE(TreeShownAt(100));
    host.Command(IDM_RELOADCHANNELS);
    Drain();
    EXPECT_TRUE(TreeShownAt(100));

    // Far beyond either end: a minimum of tree, a minimum of viewer.
    Drag(-300);
    EXPECT_TRUE(TreeShownAt(40));
    Drag(400);
    EXPECT_TRUE(TreeShownAt(usable - 10 - 40));
    EXPECT_EQ(ChildRect(host.window.Pane().Window()).bottom, usable);

    // Dragging the bar down from the top shows the tree again.
    SendMessageW(bar, UM_HIDETREE, 0, 0);
    ASSERT_TRUE(TreeHidden());
    Drag(120);
    EXPECT_EQ(State(), 0);
    EXPECT_TRUE(TreeShownAt(120));
}

TEST_F(SplitterTest, SecondRegistrationKeepsTheFirstInstance)
{
    HINSTANCE first = GetSplitterInstance();
    EXPECT_EQ(first, g_hInstance);
    EXPECT_EQ(RegisterSplitterClass(GetModuleHandleW(L"user32.dll")), 1);
    EXPECT_EQ(RegisterSplitterClass(g_hInstance), 1);
    EXPECT_EQ(GetSplitterInstance(), first);
}

TEST_F(SplitterTest, EachBarHasItsOwnStateAndANewOneStartsWithTheTreeShown)
{
    Tap();
    ASSERT_TRUE(WaitFor([&] { return State() == 1; }));
    CMainWindowHost second;
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.window.m_splitter.GetState(), 0);
    EXPECT_EQ(State(), 1);
    HWND secondBar = second.window.m_hwndSplitter;
    EXPECT_EQ(ChildRect(secondBar).top, 180);
    // A tap now hides, as the layout says, in that window alone.
    SendMessageW(secondBar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    ASSERT_TRUE(WaitFor([&] { return second.window.m_splitter.GetState() == 1; }));
    EXPECT_EQ(ChildRect(second.Tree()).bottom, 0);
    EXPECT_TRUE(TreeHidden());
    SendMessageW(bar, UM_SHOWTREE, 0, 0);
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(second.window.m_splitter.GetState(), 1);
}

} // namespace
