// Favorites in the real main window: Star and Unstar, the entry atop the tree
// and the star after a title, the kept page once the feed has dropped the
// headline and after Clear Cache, the reading commands beside it, a damaged
// file at start, View > Newest First, and the stars a sync waits for and
// writes.
#include "main_window_fixture.h"
#include "model/Channel.h"
#include "model/Favorites.h"
#include "model/Settings.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"

using namespace fixture;

namespace {

// Before the title: a long one is cut at the tree's edge.
const std::wstring kStar = L"\x2605 ";

class FavoritesTreeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        RemoveCacheFolder();
        ForgetKeptPlace();
    }
    void TearDown() override
    {
        host.Destroy();
        ForgetKeptPlace();
        RemoveCacheFolder();
    }

    void WriteTwoSites()
    {
        WriteSubscriptions({{L"Alder", L"Alder.xml", L"", L"", L""}, {L"Birch", L"Birch.xml", L"", L"", L""}});
        WriteFeed(L"Alder.xml", {{L"a1", L"http://127.0.0.1/a1", L"first text"},
                                 {L"a2", L"http://127.0.0.1/a2", L"second text"}});
        WriteFeed(L"Birch.xml", {{L"b1", L"http://127.0.0.1/b1", L"birch text"}});
    }

    HTREEITEM FindChild(HTREEITEM parent, const std::wstring& text)
    {
        for (HTREEITEM child : Children(host.Tree(), parent)) {
            if (ItemText(host.Tree(), child) == text)
                return child;
        }
        return nullptr;
    }
    // A site by its title, whatever its count shows.
    HTREEITEM Site(const std::wstring& title)
    {
        for (HTREEITEM child : Children(host.Tree(), host.Root())) {
            if (ItemText(host.Tree(), child).compare(0, title.size(), title) == 0 && child != host.window.Tree().FavoritesItem())
                return child;
        }
        return nullptr;
    }
    HTREEITEM OpenHeadline(const std::wstring& site, const std::wstring& title)
    {
        HTREEITEM hSite = Site(site);
        TreeView_Expand(host.Tree(), hSite, TVE_EXPAND);
        HTREEITEM hItem = FindChild(hSite, title);
        if (hItem)
            Select(host.Tree(), hItem);
        return hItem;
    }
    void Reload()
    {
        host.Command(IDM_RELOADCHANNELS);
        Drain();
    }
    UINT ToolsMenuState(UINT command)
    {
        HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(IDR_MAINMENU));
        HMENU tools = GetSubMenu(menu, 2);
        SendMessageW(host.hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(tools), MAKELPARAM(IDM_TOOLSMENU, 0));
        UINT state = GetMenuState(tools, command, MF_BYCOMMAND);
        DestroyMenu(menu);
        return state;
    }

    CMainWindowHost host;
};

TEST_F(FavoritesTreeTest, StarKeepsTheHeadlineWithItsPageThroughAFeedThatDropsItAndClearCache)
{
    WriteTwoSites();
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(host.window.Tree().FavoritesItem(), nullptr);   // nothing starred: no entry
    EXPECT_EQ(ToolsMenuState(IDM_STAR) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));   // on the root

    ASSERT_TRUE(OpenHeadline(L"Alder", L"a2"));
    EXPECT_EQ(ToolsMenuState(IDM_STAR) & (MF_GRAYED | MF_CHECKED), 0u);
    host.Command(IDM_STAR);
    EXPECT_TRUE(host.boxes.seen.empty());
    EXPECT_EQ(ItemText(host.Tree(), Selected(host.Tree())), kStar + L"a2");
    EXPECT_EQ(ToolsMenuState(IDM_STAR) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    HTREEITEM hFavorites = host.window.Tree().FavoritesItem();
    ASSERT_NE(hFavorites, nullptr);
    EXPECT_EQ(host.Sites().front(), hFavorites);   // at the top
    EXPECT_EQ(ItemText(host.Tree(), hFavorites), L"Favorites (1)");
    EXPECT_EQ(ChildTexts(host.Tree(), hFavorites), std::vector<std::wstring>{kStar + L"a2"});
    EXPECT_TRUE(FileExists(CachePath(kFavoritesFileName)));

    // The feed drops it, and then the cache goes: the favorite stays, page and all.
    WriteFeed(L"Alder.xml", {{L"a3", L"http://127.0.0.1/a3", L"third"}});
    Reload();
    for (int round = 0; round < 2; ++round) {
        hFavorites = host.window.Tree().FavoritesItem();
        ASSERT_NE(hFavorites, nullptr) << round;
        std::vector<HTREEITEM> kept = Children(host.Tree(), hFavorites);
        ASSERT_EQ(kept.size(), 1u) << round;
        Select(host.Tree(), hFavorites);
        EXPECT_NE(host.viewer.page.find(L"Starred headlines: 1"), std::wstring::npos) << round;
        Select(host.Tree(), kept[0]);
        EXPECT_NE(host.viewer.page.find(L"second text"), std::wstring::npos) << round;
        EXPECT_NE(host.viewer.page.find(L"http://127.0.0.1/a2"), std::wstring::npos) << round;
        EXPECT_NE(host.viewer.page.find(L">a2<"), std::wstring::npos) << round;
        if (round == 0) {
            std::vector<std::wstring> sites = {L"Alder.xml", L"Birch.xml"};
            ASSERT_EQ(CLocalStore::ClearCache(sites, FALSE), 1);
            EXPECT_FALSE(FileExists(CachePath(L"Alder.xml")));
            Reload();
        }
    }

    // A new window reads them back.
    host.Destroy();
    ASSERT_TRUE(host.Start());
    ASSERT_NE(host.window.Tree().FavoritesItem(), nullptr);
    EXPECT_EQ(host.window.Tree().Favorites().Items().size(), 1u);
    EXPECT_EQ(host.window.Tree().Favorites().Items()[0].site, L"Alder");
}

TEST_F(FavoritesTreeTest, UnstarFromTheSiteOrFromFavorites)
{
    WriteTwoSites();
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(OpenHeadline(L"Alder", L"a1"));
    host.Command(IDM_STAR);
    ASSERT_TRUE(OpenHeadline(L"Birch", L"b1"));
    host.Command(IDM_STAR);
    HTREEITEM hFavorites = host.window.Tree().FavoritesItem();
    ASSERT_NE(hFavorites, nullptr);
    TreeView_Expand(host.Tree(), hFavorites, TVE_EXPAND);
    // The last starred first.
    EXPECT_EQ(ChildTexts(host.Tree(), hFavorites), (std::vector<std::wstring>{kStar + L"b1", kStar + L"a1"}));

    // From Favorites: the favorite goes, the entry's page takes its place and
    // the headline in its site loses its star.
    Select(host.Tree(), Children(host.Tree(), hFavorites).at(1));
    host.Command(IDM_STAR);
    EXPECT_EQ(Selected(host.Tree()), hFavorites);
    EXPECT_EQ(ChildTexts(host.Tree(), hFavorites), std::vector<std::wstring>{kStar + L"b1"});
    EXPECT_NE(FindChild(Site(L"Alder"), L"a1"), nullptr);
    EXPECT_TRUE(IsWindowVisible(host.Tree()));

    // From its site (Ctrl+D): the last one goes, and the entry with it.
    ASSERT_TRUE(OpenHeadline(L"Birch", kStar + L"b1"));
    SendMessageW(host.hwnd, WM_COMMAND, MAKEWPARAM(IDM_STAR, 1), 0);
    EXPECT_EQ(host.window.Tree().FavoritesItem(), nullptr);
    EXPECT_EQ(ItemText(host.Tree(), Selected(host.Tree())), L"b1");
    CFavorites file;
    ASSERT_TRUE(file.Load(CachePath(kFavoritesFileName).c_str()));
    EXPECT_TRUE(file.Items().empty());
    EXPECT_TRUE(host.boxes.seen.empty());
}

// With an account, each star and unstar waits in the queue for the next sync,
// with its feed's address (from Favorites too); a sync's stars are read back
// rather than saved over.
TEST_F(FavoritesTreeTest, WithAnAccountStarsWaitForTheSyncAndASyncsStarsAreKept)
{
    WriteTwoSites();
    const std::wstring queuePath = CachePath(kSyncStarsName);
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(OpenHeadline(L"Birch", L"b1"));
    host.Command(IDM_STAR);   // no account: nothing queued
    EXPECT_FALSE(FileExists(queuePath));

    CSyncAccount account;
    account.server = L"http://127.0.0.1:9/";
    account.user = L"reader";
    ASSERT_TRUE(account.Save());
    ASSERT_TRUE(OpenHeadline(L"Alder", L"a1"));
    host.Command(IDM_STAR);
    HTREEITEM hFavorites = host.window.Tree().FavoritesItem();
    ASSERT_NE(hFavorites, nullptr);
    TreeView_Expand(host.Tree(), hFavorites, TVE_EXPAND);
    Select(host.Tree(), Children(host.Tree(), hFavorites).at(1));   // b1, the older one
    host.Command(IDM_STAR);
    std::vector<CQueuedStar> queued;
    ASSERT_TRUE(CSyncState::LoadStars(queuePath.c_str(), &queued));
    const std::vector<CQueuedStar> expected = {{L"http://127.0.0.1/feed.xml", L"http://127.0.0.1/a1", true},
                                               {L"http://127.0.0.1/feed.xml", L"http://127.0.0.1/b1", false}};
    EXPECT_EQ(queued, expected);

    // A sync (here: its file written while the dialog is up) adds a favorite.
    CFavorites synced;
    ASSERT_TRUE(synced.Load(CachePath(kFavoritesFileName).c_str()));
    CFavorite fromThere;
    fromThere.key = L"http://example.com/there";
    fromThere.title = L"From there";
    fromThere.page = L"its text";
    ASSERT_TRUE(synced.Add(fromThere));
    ASSERT_TRUE(synced.Save(CachePath(kFavoritesFileName).c_str()));
    host.boxes.closeWith = IDCANCEL;
    host.Command(IDM_SYNC);
    ASSERT_TRUE(WaitFor([&] {
        return host.window.Tree().FavoritesItem() && ItemText(host.Tree(), host.window.Tree().FavoritesItem()) == L"Favorites (2)";
    }));
    // The next star keeps it.
    ASSERT_TRUE(OpenHeadline(L"Alder", L"a2"));
    host.Command(IDM_STAR);
    CFavorites file;
    ASSERT_TRUE(file.Load(CachePath(kFavoritesFileName).c_str()));
    EXPECT_TRUE(file.IsStarred(L"http://example.com/there"));
    EXPECT_EQ(file.Items().size(), 3u);

    // One written while the window has not read the file again (a sync on its
    // thread) stays as well: a star changes the file as it is now.
    CFavorite behind;
    behind.key = L"http://example.com/behind";
    behind.title = L"Behind";
    ASSERT_TRUE(file.Add(behind));
    ASSERT_TRUE(file.Save(CachePath(kFavoritesFileName).c_str()));
    ASSERT_TRUE(OpenHeadline(L"Birch", L"b1"));
    host.Command(IDM_STAR);
    CFavorites after;
    ASSERT_TRUE(after.Load(CachePath(kFavoritesFileName).c_str()));
    EXPECT_TRUE(after.IsStarred(L"http://example.com/behind"));
    EXPECT_TRUE(after.IsStarred(L"http://127.0.0.1/b1"));
    EXPECT_EQ(after.Items().size(), 5u);

    CSyncAccount none;
    ASSERT_TRUE(none.Save());
}

TEST_F(FavoritesTreeTest, ReadingCommandsPassOverFavorites)
{
    WriteTwoSites();
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(OpenHeadline(L"Alder", L"a1"));   // read now
    host.Command(IDM_STAR);
    HTREEITEM hFavorites = host.window.Tree().FavoritesItem();
    ASSERT_NE(hFavorites, nullptr);
    TreeView_Expand(host.Tree(), hFavorites, TVE_EXPAND);

    // The entry and a favorite: no site to mark, nothing to mark unread.
    for (HTREEITEM hItem : {hFavorites, Children(host.Tree(), hFavorites).at(0)}) {
        Select(host.Tree(), hItem);
        EXPECT_EQ(ToolsMenuState(IDM_MARKSITEREAD) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
        EXPECT_EQ(ToolsMenuState(IDM_MARKUNREAD) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
        EXPECT_EQ(ToolsMenuState(IDM_DOWNLOADCURRENT) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
        host.Command(IDM_MARKSITEREAD);
        host.Command(IDM_MARKUNREAD);
        EXPECT_EQ(Selected(host.Tree()), hItem);
    }
    // Next Unread from a favorite starts at the first site.
    host.Command(IDM_NEXTUNREAD);
    EXPECT_EQ(ItemText(host.Tree(), Selected(host.Tree())), L"a2");
    host.Command(IDM_NEXTUNREAD);
    EXPECT_EQ(ItemText(host.Tree(), Selected(host.Tree())), L"b1");
    EXPECT_TRUE(host.boxes.seen.empty());
    EXPECT_TRUE(WaitFor([&] { return ItemText(host.Tree(), host.Root()) == L"Rillcaster"; }));

    // Enter on the entry opens and closes it, as on a site.
    Select(host.Tree(), hFavorites);
    const bool open = (TreeView_GetItemState(host.Tree(), hFavorites, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
    PressKey(host.Tree(), VK_RETURN);
    EXPECT_NE((TreeView_GetItemState(host.Tree(), hFavorites, TVIS_EXPANDED) & TVIS_EXPANDED) != 0, open);
}

TEST_F(FavoritesTreeTest, ADamagedFileAtStartIsSaidAndWhatCouldBeReadIsShown)
{
    WriteTwoSites();
    CFavorites favorites;
    CChannelItem one, two;
    one.SetTitle(L"kept one");
    one.SetGuid(L"g1");
    two.SetTitle(L"kept two");
    two.SetGuid(L"g2");
    ASSERT_TRUE(favorites.Star(one, L"Gone"));
    ASSERT_TRUE(favorites.Star(two, L"Gone"));
    const std::wstring path = CachePath(kFavoritesFileName);
    ASSERT_TRUE(favorites.Save(path.c_str()));
    std::string bytes = testfiles::ReadBytes(path);
    bytes.resize(bytes.rfind("favorite\n") + 12);   // the second cut
    ASSERT_TRUE(testfiles::WriteBytes(path, bytes));

    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(WaitFor([&] { return !host.boxes.seen.empty(); }));
    EXPECT_NE(host.boxes.seen[0].text.find(L"myFavorites.dat.damaged"), std::wstring::npos);
    ASSERT_NE(host.window.Tree().FavoritesItem(), nullptr);
    EXPECT_EQ(ChildTexts(host.Tree(), host.window.Tree().FavoritesItem()), std::vector<std::wstring>{kStar + L"kept one"});
    EXPECT_EQ(testfiles::ReadBytes(path + L".damaged"), bytes);
    EXPECT_TRUE(FileExists(CachePath(L"myChannels.opml")));
}

TEST_F(FavoritesTreeTest, NewestFirstSortsASitesHeadlinesByDateAndIsKept)
{
    WriteSubscriptions({{L"Dated", L"Dated.xml", L"", L"", L""}});
    // Feed order: undated, old, newest, undated, middle (a date without a time).
    WriteCacheFile(L"Dated.xml",
                   L"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>D</title>"
                   L"<item><title>u1</title><guid>u1</guid></item>"
                   L"<item><title>old</title><pubDate>Mon, 01 Dec 2026 10:00:00 GMT</pubDate></item>"
                   L"<item><title>newest</title><pubDate>Thu, 24 Dec 2026 18:00:00 GMT</pubDate></item>"
                   L"<item><title>u2</title><guid>u2</guid></item>"
                   L"<item><title>middle</title><pubDate>10 Dec 2026</pubDate></item>"
                   L"</channel></rss>");
    ASSERT_TRUE(host.Start());
    TreeView_Expand(host.Tree(), Site(L"Dated"), TVE_EXPAND);
    const std::vector<std::wstring> feedOrder = {L"u1", L"old", L"newest", L"u2", L"middle"};
    EXPECT_EQ(ChildTexts(host.Tree(), Site(L"Dated")), feedOrder);

    host.Command(IDM_NEWESTFIRST);
    Drain();
    const std::vector<std::wstring> newestFirst = {L"newest", L"middle", L"old", L"u1", L"u2"};
    EXPECT_EQ(ChildTexts(host.Tree(), Site(L"Dated")), newestFirst);   // open as it was, sorted
    EXPECT_TRUE(CSettings::GetNewestFirst());
    HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(IDR_MAINMENU));
    HMENU view = GetSubMenu(menu, 1);
    SendMessageW(host.hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view), MAKELPARAM(IDM_VIEWMENU, 0));
    EXPECT_EQ(GetMenuState(view, IDM_NEWESTFIRST, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    DestroyMenu(menu);

    // Next Unread walks them in the order shown.
    Select(host.Tree(), Site(L"Dated"));
    std::vector<std::wstring> walked;
    for (size_t i = 0; i < newestFirst.size(); ++i) {
        host.Command(IDM_NEXTUNREAD);
        walked.push_back(ItemText(host.Tree(), Selected(host.Tree())));
    }
    EXPECT_EQ(walked, newestFirst);

    // Kept for the next start; off again gives the feed's order.
    host.Destroy();
    CMainWindowHost again(true);
    ASSERT_TRUE(again.Start());
    TreeView_Expand(again.Tree(), Children(again.Tree(), again.Root()).at(0), TVE_EXPAND);
    EXPECT_EQ(ChildTexts(again.Tree(), Children(again.Tree(), again.Root()).at(0)), newestFirst);
    again.Command(IDM_NEWESTFIRST);
    Drain();
    EXPECT_EQ(ChildTexts(again.Tree(), Children(again.Tree(), again.Root()).at(0)), feedOrder);
    EXPECT_FALSE(CSettings::GetNewestFirst());
}

} // namespace
