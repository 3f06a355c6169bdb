// The splitter bar in a real main window: a tap posts, the parent lays out,
// then the state changes; a double tap toggles once.
#include "main_window_fixture.h"

using namespace fixture;

namespace {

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
        ASSERT_EQ(GetSplitterState(), 0);
    }
    void TearDown() override
    {
        host.Destroy();
        RemoveCacheFolder();
    }

    bool TreeHidden() { return ChildRect(host.Tree()).bottom == 0 && ChildRect(bar).top == 0; }
    bool TreeShown() { return ChildRect(host.Tree()).bottom == 180 && ChildRect(bar).top == 180; }

    void Tap(UINT message = WM_LBUTTONDOWN)
    {
        SendMessageW(bar, message, MK_LBUTTON, MAKELPARAM(30, 5));
    }

    CMainWindowHost host;
    HWND bar = nullptr;
};

TEST_F(SplitterTest, TapHidesTheTreeAndASecondTapShowsIt)
{
    Tap();
    // The tap only posts: nothing has moved yet.
    EXPECT_EQ(GetSplitterState(), 0);
    EXPECT_TRUE(TreeShown());
    ASSERT_TRUE(WaitFor([&] { return GetSplitterState() == 1; }));
    EXPECT_TRUE(TreeHidden());
    EXPECT_EQ(ChildRect(host.window.m_hwndHtml).top, 10);

    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(30, 5));
    Tap();
    ASSERT_TRUE(WaitFor([&] { return GetSplitterState() == 0; }));
    EXPECT_TRUE(TreeShown());
    EXPECT_EQ(ChildRect(host.window.m_hwndHtml).top, 190);
}

TEST_F(SplitterTest, DoubleTapTogglesOnce)
{
    // What the system delivers for a double tap on a CS_DBLCLKS class.
    Tap(WM_LBUTTONDOWN);
    Tap(WM_LBUTTONUP);
    Tap(WM_LBUTTONDBLCLK);
    Tap(WM_LBUTTONUP);
    ASSERT_TRUE(WaitFor([&] { return GetSplitterState() == 1; }));
    Drain();
    EXPECT_EQ(GetSplitterState(), 1);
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
    EXPECT_EQ(GetSplitterState(), 0);
    EXPECT_TRUE(TreeShown());

    // Any window may send the bar its messages; the state follows the layout.
    SendMessageW(bar, UM_HIDETREE, 0, 0);
    EXPECT_EQ(GetSplitterState(), 1);
    EXPECT_TRUE(TreeHidden());
}

TEST_F(SplitterTest, SecondRegistrationKeepsTheFirstInstance)
{
    HINSTANCE first = GetSplitterInstance();
    EXPECT_EQ(first, g_hInstance);
    EXPECT_EQ(RegisterSplitterClass(GetModuleHandleW(L"user32.dll")), 1);
    EXPECT_EQ(RegisterSplitterClass(g_hInstance), 1);
    EXPECT_EQ(GetSplitterInstance(), first);
}

TEST_F(SplitterTest, ANewBarStartsWithTheTreeShown)
{
    Tap();
    ASSERT_TRUE(WaitFor([&] { return GetSplitterState() == 1; }));
    host.Destroy();
    CMainWindowHost second;
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(GetSplitterState(), 0);
    bar = second.window.m_hwndSplitter;
    EXPECT_EQ(ChildRect(bar).top, 180);
    // A tap now hides, as the layout says.
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    ASSERT_TRUE(WaitFor([&] { return GetSplitterState() == 1; }));
    EXPECT_EQ(ChildRect(second.Tree()).bottom, 0);
}

} // namespace
