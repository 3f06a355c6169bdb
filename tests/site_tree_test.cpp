// The site tree and its pages, with the real tree control and the real viewer:
// order, expand buttons, texts by callback, the page of each kind of item, fit
// to screen, the expand error, and texts cut to the tree's buffer.
#include "main_window_fixture.h"
#include "feeds/FeedDate.h"
#include "model/Channel.h"
#include "model/ReadState.h"
#include "base/ScopedHandles.h"
#include "ui/AsideRead.h"

using namespace fixture;

namespace {

// Drives a whole main window through its host and checks what the user would see. A test first
// puts a subscription list and feed files into an emptied cache folder, then starts the window,
// then acts through selection, keys, mouse messages or menu commands. Results are read back from
// three places: the tree's items, the viewer (both the page text written and what is rendered of
// it) and the list of message boxes. Counts and reloads arrive after the call that causes them, so
// such checks poll with WaitFor or come after Drain. A file changed while the window runs is
// expected to show after IDM_RELOADCHANNELS or a new start.
const std::wstring kPageStart = L"<html><body bgcolor=\"FFFFBB\">";
const std::wstring kExpandError = L"There was a problem expanding the site. Is the XML a valid feed?";

// GoogleTest builds a new fixture object for each test, so the host and its records of pages and
// boxes start fresh. The cache folder on disk is shared between tests and has to be cleared by
// hand, which is done on both sides so that a run broken off midway leaves nothing behind for the
// next.
class SiteTreeTest : public testing::Test
{
protected:
    void SetUp() override { RemoveCacheFolder(); }
    void TearDown() override
    {
        // The window goes before its folder. In the other order a running window would lose its
        // files under it, and anything it wrote afterwards could survive into the next test.
        host.Destroy();
        RemoveCacheFolder();
    }

    // Three sites in an order no sort would give; the first and the last have a
    // cached feed.
    void WriteThreeSites()
    {
        WriteSubscriptions({
            {L"Zeta News", L"ZetaNews.xml", L"http://127.0.0.1/zeta/", L"All about <b>zeta</b>",
             L"2026-12-01 08:30:00"},
            {L"Alpha Daily", L"AlphaDaily.xml", L"", L"", L""},
            {L"Mid Times", L"MidTimes.xml", L"", L"Middle", L""},
        });
        // Three kinds of headline: with a link, without a link, and without a title, whose tree
        // text has to be made from its description. Several tests count on the numbers here: 3
        // headlines in this feed and 1 in MidTimes.xml, hence 4 at the root. Alpha Daily gets no
        // file on purpose.
        WriteFeed(L"ZetaNews.xml", {
                                       {L"Zulu story", L"http://127.0.0.1/zulu", L"Zulu <i>text</i>"},
                                       {L"Able story", L"", L"Able text"},
                                       {L"", L"http://127.0.0.1/summary", L"<p>Breaking: big news today</p>"},
                                   });
        WriteFeed(L"MidTimes.xml", {{L"Only one", L"", L"One text"}});
    }

    // Looks the item up anew at each call, so a test can use it after a reload without holding on
    // to an old handle. The index counts the items directly under the root, which may be folders
    // as well as sites. An index out of range throws from at() and fails the test.
    HTREEITEM Site(size_t index) { return host.Sites().at(index); }

    // Expands a site as the user does and waits for the headlines.
    std::vector<HTREEITEM> ExpandByKey(HTREEITEM site)
    {
        // The site must be collapsed when this is called: the right arrow on an open item moves
        // the selection to its first child instead of expanding it. Selecting the site also writes
        // its page, so a test that counts pages resets the viewer after this call. The result is
        // empty when the site yields no headlines.
        Select(host.Tree(), site);
        PressKey(host.Tree(), VK_RIGHT);
        Drain();
        return Children(host.Tree(), site);
    }

    CMainWindowHost host;
};

TEST_F(SiteTreeTest, SitesInFileOrderWithExpandButtonsOnlyWhenCached)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(Children(host.Tree(), nullptr).size(), 1u);   // the root alone at the top
    // The root with the total of every site once all are counted.
    EXPECT_TRUE(WaitFor([&] { return ItemText(host.Tree(), host.Root()) == L"Rillcaster (4)"; }));
    // Each site with its count of new headlines; none for a site without any.
    EXPECT_TRUE(WaitFor([&] {
        return ChildTexts(host.Tree(), host.Root()) ==
               std::vector<std::wstring>{L"Zeta News (3)", L"Alpha Daily", L"Mid Times (1)"};
    }));
    // The button depends on whether a cached feed exists, not on its content: cChildren is set for
    // the first and third site before either has been expanded, and is 0 for Alpha Daily.
    EXPECT_EQ(GetItem(host.Tree(), Site(0), TVIF_CHILDREN).cChildren, 1);
    EXPECT_EQ(GetItem(host.Tree(), Site(1), TVIF_CHILDREN).cChildren, 0);
    EXPECT_EQ(GetItem(host.Tree(), Site(2), TVIF_CHILDREN).cChildren, 1);
    EXPECT_TRUE(GetItem(host.Tree(), host.Root(), TVIF_STATE).state & TVIS_EXPANDED);
    EXPECT_EQ(Selected(host.Tree()), host.Root());
    for (HTREEITEM item : {host.Root(), Site(0), Site(1)})
        EXPECT_EQ(GetItem(host.Tree(), item, TVIF_IMAGE).iImage, 0);

    // A cache file that appears later shows up at the next reload.
    WriteFeed(L"AlphaDaily.xml", {{L"Late", L"", L"Late text"}});
    // Writing the file alone changes nothing, since the item keeps the button state it was given
    // at load. This check has to come before the reload command, or it would no longer show that
    // the reload makes the difference.
    EXPECT_EQ(GetItem(host.Tree(), Site(1), TVIF_CHILDREN).cChildren, 0);
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return GetItem(host.Tree(), Site(1), TVIF_CHILDREN).cChildren == 1; }));
}

TEST_F(SiteTreeTest, EmptyListGivesTheRootAloneAndTheWelcomePage)
{
    WriteCacheFile(L"myChannels.opml", L"<?xml version=\"1.0\"?><opml><body></body></opml>");
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(host.boxes.seen.empty());
    EXPECT_TRUE(host.Sites().empty());
    EXPECT_EQ(Selected(host.Tree()), host.Root());
    EXPECT_EQ(host.viewer.page, WelcomePage(0));
    EXPECT_NE(ViewerText(host.window.Pane().Window()).find(L"0 Subscribed news feed(s)."), std::wstring::npos);
}

TEST_F(SiteTreeTest, HeadlinesInFeedOrderReadOncePerReload)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 3u);
    // The third record has no title. Its text comes from the description without the tags,
    // followed by three dots: "<p>Breaking: big news today</p>" becomes "Breaking: big news
    // today...".
    EXPECT_EQ(ChildTexts(host.Tree(), Site(0)),
              (std::vector<std::wstring>{L"Zulu story", L"Able story", L"Breaking: big news today..."}));
    for (HTREEITEM item : headlines) {
        EXPECT_EQ(GetItem(host.Tree(), item, TVIF_IMAGE).iImage, 1);
        EXPECT_EQ(GetItem(host.Tree(), item, TVIF_CHILDREN).cChildren, 0);
    }

    // Collapsed and expanded again: the file is not read again.
    WriteFeed(L"ZetaNews.xml", {{L"Changed", L"", L"c"}});
    // ExpandByKey left the site selected, so the left arrow collapses that site and the right
    // arrow opens it again.
    PressKey(host.Tree(), VK_LEFT);
    PressKey(host.Tree(), VK_RIGHT);
    Drain();
    // Handles are compared, not texts. Deleting the headlines and inserting them again would give
    // new items and fail here even if the titles were the same.
    EXPECT_EQ(Children(host.Tree(), Site(0)), headlines);

    // A reload reads it anew, and the site stays open.
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return ChildTexts(host.Tree(), Site(0)) == std::vector<std::wstring>{L"Changed"}; }));
    EXPECT_TRUE(GetItem(host.Tree(), Site(0), TVIF_STATE).state & TVIS_EXPANDED);
}

TEST_F(SiteTreeTest, PageOfEachKindOfItem)
{
    // Every site of the fixture has the same feed address; the page tells it.
    const std::wstring kAddressLine = L"<BR><font size=\"-2\">Address: http://127.0.0.1/feed.xml</font>";
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 3u);

    struct Case
    {
        const char* what;
        HTREEITEM item;
        std::wstring page;      // what the main window wrote
        std::wstring shown;     // what the viewer shows of it
    };
    const Case cases[] = {
        {"root", host.Root(), WelcomePage(3),
         L"Rillcaster v0.6 alpha Written by the Moorhaven Rillcaster team http://www.moorhaven.example/rillcaster/ "
         L"3 Subscribed news feed(s). Select \"Download All\" to get your latest news."},
        {"site with link, date and description", Site(0),
         kPageStart + L"<strong><a href=\"http://127.0.0.1/zeta/\">Zeta News</a></strong><BR>" +
             L"<font size=\"-2\">Last Updated: 2026-12-01 08:30:00</font>" + kAddressLine + L"<BR><BR>" +
             L"<small>All about <b>zeta</b></small></body></html>",
         L"Zeta News Last Updated: 2026-12-01 08:30:00 Address: http://127.0.0.1/feed.xml All about zeta"},
        {"site without link, date or description", Site(1),
         kPageStart + L"<strong>Alpha Daily</strong><BR><font size=\"-2\">Last Updated: None</font>" + kAddressLine +
             L"<BR><BR>" +
             L"<small>No description</small></body></html>",
         L"Alpha Daily Last Updated: None Address: http://127.0.0.1/feed.xml No description"},
        {"headline with link", headlines[0],
         kPageStart + L"<strong><a href=\"http://127.0.0.1/zulu\">Zulu story</a></strong><BR>" +
             L"<small><p>Zulu <i>text</i></p></small></body></html>",
         L"Zulu story Zulu text"},
        {"headline without link", headlines[1],
         kPageStart + L"<strong>Able story</strong><BR><small><p>Able text</p></small></body></html>",
         L"Able story Able text"},
        {"headline titled from its description", headlines[2],
         kPageStart + L"<small><p><p>Breaking: big news today</p></p></small></body></html>",
         L"Breaking: big news today"},
    };
    for (const Case& c : cases) {
        Select(host.Tree(), c.item == host.Root() ? Site(2) : host.Root());
        host.viewer.Reset();
        Select(host.Tree(), c.item);
        EXPECT_EQ(host.viewer.pagesWritten, 1) << c.what;
        EXPECT_EQ(host.viewer.page, c.page) << c.what;
        EXPECT_EQ(ViewerText(host.window.Pane().Window()), c.shown) << c.what;
    }

    // Headings are bold, linked where the record has an address; markup from
    // the feed is rendered.
    struct RunCase
    {
        HTREEITEM item;
        const wchar_t* text;
        bool bold, italic;
        const wchar_t* href;
    };
    const RunCase runs[] = {
        {Site(0), L"Zeta News", true, false, L"http://127.0.0.1/zeta/"},
        {Site(0), L"zeta", true, false, L""},
        {Site(1), L"Alpha Daily", true, false, L""},
        {headlines[0], L"Zulu story", true, false, L"http://127.0.0.1/zulu"},
        {headlines[0], L"text", false, true, L""},
        {headlines[2], L"Breaking", false, false, L""},
    };
    for (const RunCase& r : runs) {
        Select(host.Tree(), r.item);
        HtmlViewRunInfo run;
        ASSERT_TRUE(FindRun(host.window.Pane().Window(), r.text, &run)) << testing::PrintToString(std::wstring(r.text));
        EXPECT_EQ(run.bold, r.bold) << testing::PrintToString(std::wstring(r.text));
        EXPECT_EQ(run.italic, r.italic) << testing::PrintToString(std::wstring(r.text));
        EXPECT_EQ(run.href, r.href) << testing::PrintToString(std::wstring(r.text));
    }

    // A record without a description, as a dialog's site may be.
    CChannel bare;
    bare.SetTitle(L"Bare");
    host.viewer.Reset();
    EXPECT_EQ(host.window.Pane().ShowChannelPage(&bare), 1);
    EXPECT_EQ(host.viewer.page, kPageStart + L"<strong>Bare</strong><BR>" +
                                    L"<font size=\"-2\">Last Updated: None</font><BR><BR>" +
                                    L"<small>No Description</small></body></html>");
    EXPECT_EQ(host.window.Pane().ShowChannelPage(nullptr), 0);
    EXPECT_EQ(host.window.Pane().ShowItemPage(nullptr), 0);
}

TEST_F(SiteTreeTest, LongPiecesAreCutAtTheirBuffers)
{
    // Each length lies well over its limit, 3,000 against 2,048 for the description and 400
    // against 256 for the heading, so that both are certain to be cut.
    std::wstring longDescription(3000, L'd');
    std::wstring longTitle(400, L't');
    WriteSubscriptions({{L"Long", L"Long.xml", L"", longDescription, L""}});
    WriteFeed(L"Long.xml", {{longTitle, L"", L"short"}});
    ASSERT_TRUE(host.Start());
    host.viewer.Reset();
    Select(host.Tree(), Site(0));
    // The description piece keeps 2,048 characters, its end tags among them.
    const std::wstring closing = L"</small></body></html>";
    // The tags are paid for out of the same 2,048 characters: 7 for "<small>" and 22 for the
    // closing tags leave 2,019 letters of the description. If the end tags were not reserved
    // beforehand, a long description would push them out and leave the page open.
    std::wstring piece = L"<small>" + longDescription.substr(0, 2048 - 7 - closing.size()) + closing;
    EXPECT_EQ(host.viewer.page.substr(host.viewer.page.size() - piece.size()), piece);

    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 1u);
    host.viewer.Reset();
    Select(host.Tree(), headlines[0]);
    // The heading keeps 256 characters and stays a heading.
    std::wstring heading = L"<strong>" + longTitle.substr(0, 256 - 21) + L"</strong><BR>";
    EXPECT_EQ(host.viewer.page, kPageStart + heading + L"<small><p>short</p></small></body></html>");
}

TEST_F(SiteTreeTest, SitePageSwitchesFitToScreenOnAndHeadlinePageLeavesIt)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_FALSE(headlines.empty());

    host.Command(IDM_FITTOSCREEN);
    ASSERT_EQ(host.window.Pane().FitToScreen(), 0);
    host.viewer.Reset();
    Select(host.Tree(), headlines[0]);
    EXPECT_EQ(host.window.Pane().FitToScreen(), 0);
    EXPECT_EQ(host.viewer.Count(DTM_ENABLESHRINK), 0);

    host.viewer.Reset();
    Select(host.Tree(), Site(2));
    EXPECT_EQ(host.window.Pane().FitToScreen(), 1);
    EXPECT_EQ(host.viewer.Values(DTM_ENABLESHRINK), std::vector<LPARAM>{1});
}

// A tap on the site's button collapses it; the selected headline goes with it
// and the site becomes the selection, which the page must follow.
TEST_F(SiteTreeTest, CollapsingTheSiteOfTheSelectedHeadlineShowsTheSitePage)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 3u);
    // ExpandByKey has just selected the site, so the viewer holds its page. It is kept to compare
    // with the page that follows the collapse.
    const std::wstring sitePage = host.viewer.page;
    ASSERT_NE(sitePage.find(L"Zeta News"), std::wstring::npos);
    Select(host.Tree(), headlines[1]);
    ASSERT_NE(host.viewer.page.find(L"Able text"), std::wstring::npos);

    RECT text = {};
    ASSERT_TRUE(TreeView_GetItemRect(host.Tree(), Site(0), &text, TRUE));
    const int indent = static_cast<int>(SendMessageW(host.Tree(), TVM_GETINDENT, 0, 0));
    // The rectangle covers the text alone, because of the TRUE above. One indent to the left steps
    // over the icon, and half an indent more reaches the middle of the button's column. With an
    // indent of 19 and text starting at 60, the point is 60 - 19 - 9 = 32. Client coordinates are
    // what the mouse messages expect.
    const LPARAM button = MAKELPARAM(text.left - indent - indent / 2, (text.top + text.bottom) / 2);
    SendMessageW(host.Tree(), WM_LBUTTONDOWN, MK_LBUTTON, button);
    SendMessageW(host.Tree(), WM_LBUTTONUP, 0, button);
    Drain();

    // Stops here if the click missed the button; the checks below would otherwise speak about a
    // site that was never collapsed.
    ASSERT_FALSE(GetItem(host.Tree(), Site(0), TVIF_STATE).state & TVIS_EXPANDED);
    EXPECT_EQ(Selected(host.Tree()), Site(0));
    EXPECT_EQ(host.viewer.page, sitePage);

    // Collapsing a site while another item is selected leaves the page alone.
    ExpandByKey(Site(0));
    Select(host.Tree(), Site(2));
    const std::wstring otherPage = host.viewer.page;
    host.viewer.Reset();
    // The same point serves again, because the rows that came and went with the headlines lie
    // below the site's own row.
    SendMessageW(host.Tree(), WM_LBUTTONDOWN, MK_LBUTTON, button);
    SendMessageW(host.Tree(), WM_LBUTTONUP, 0, button);
    Drain();
    ASSERT_FALSE(GetItem(host.Tree(), Site(0), TVIF_STATE).state & TVIS_EXPANDED);
    EXPECT_EQ(host.viewer.pagesWritten, 0);
    EXPECT_EQ(Selected(host.Tree()), Site(2));
}

TEST_F(SiteTreeTest, ClearTypeRewritesTheSelectedSitePage)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    // A site and not the root is selected, so that a command which merely fell back to the welcome
    // page would be noticed.
    Select(host.Tree(), Site(2));
    std::wstring page = host.viewer.page;
    ASSERT_NE(page.find(L"Mid Times"), std::wstring::npos);
    host.viewer.Reset();
    host.Command(IDM_CLEARTYPE);
    // One page, with the same source as before: the setting changes how text is drawn, not what is
    // written, but the viewer has to be given the page again.
    EXPECT_EQ(host.viewer.pagesWritten, 1);
    EXPECT_EQ(host.viewer.page, page);
}

TEST_F(SiteTreeTest, UnreadableFeedIsReportedOnceAndTheSiteStillExpands)
{
    WriteSubscriptions({{L"Broken", L"Broken.xml", L"", L"", L""}, {L"Fine", L"Fine.xml", L"", L"", L""}});
    // Well-formed XML with no feed in it. The cached file exists, so the site gets its button, and
    // the trouble comes to light when it is expanded.
    WriteCacheFile(L"Broken.xml", L"<html>not a feed</html>");
    WriteFeed(L"Fine.xml", {{L"Good", L"", L"g"}});
    ASSERT_TRUE(host.Start());
    auto& boxes = host.boxes;
    // Loading and starting stay silent about the broken file. The box is tied to the user's wish
    // to open the site.
    ASSERT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(ExpandByKey(Site(0)).empty());
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, kExpandError);
    EXPECT_EQ(boxes.seen[0].caption, L"Rillcaster");

    // Collapse and expand again, by key and by message: no second box.
    PressKey(host.Tree(), VK_LEFT);
    PressKey(host.Tree(), VK_RIGHT);
    // Both ways are tried because the tree treats them differently: a key press notifies the
    // window each time, whereas TVM_EXPAND sends no expand notifications for an item that has been
    // expanded once before.
    SendMessageW(host.Tree(), TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(Site(0)));
    SendMessageW(host.Tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Site(0)));
    Drain();
    EXPECT_EQ(boxes.seen.size(), 1u);

    // The other site is not affected.
    EXPECT_EQ(ExpandByKey(Site(1)).size(), 1u);
    EXPECT_EQ(boxes.seen.size(), 1u);
}

// A feed the parser refuses is read through its repair, and its site's page says so.
TEST_F(SiteTreeTest, RepairedFeedGivesHeadlinesAndItsPageSaysSo)
{
    WriteSubscriptions({{L"Loose", L"Loose.xml", L"", L"", L""}, {L"Fine", L"Fine.xml", L"", L"", L""}});
    WriteCacheFile(L"Loose.xml", L"<rss><channel><title>Loose</title><item><title>Caf&eacute; &amp; more</title>"
                                 L"<description>A&nbsp;B & C</item></channel></rss>");
    WriteFeed(L"Fine.xml", {{L"Good", L"", L"g"}});
    ASSERT_TRUE(host.Start());
    EXPECT_EQ(ExpandByKey(Site(0)).size(), 1u);
    EXPECT_TRUE(host.boxes.seen.empty());
    EXPECT_EQ(ChildTexts(host.Tree(), Site(0)), (std::vector<std::wstring>{L"Caf\u00e9 & more"}));
    const std::wstring repaired = L"Its feed is not well-formed XML: what is shown was read from a repair.";
    ASSERT_EQ(host.window.Pane().ShowChannelPage(reinterpret_cast<CChannel*>(GetItem(host.Tree(), Site(0), TVIF_PARAM).lParam)), 1);
    EXPECT_NE(ViewerText(host.window.Pane().Window()).find(repaired), std::wstring::npos);
    EXPECT_EQ(ExpandByKey(Site(1)).size(), 1u);
    ASSERT_EQ(host.window.Pane().ShowChannelPage(reinterpret_cast<CChannel*>(GetItem(host.Tree(), Site(1), TVIF_PARAM).lParam)), 1);
    EXPECT_EQ(ViewerText(host.window.Pane().Window()).find(repaired), std::wstring::npos);
}

// A feed that names no encoding and is not UTF-8 is read in the one its bytes
// point to, and its site's page says which.
TEST_F(SiteTreeTest, GuessedEncodingIsNamedOnTheSitesPage)
{
    WriteSubscriptions({{L"Cyrillic", L"Cyrillic.xml", L"", L"", L""}});
    // "Новости дня" and a headline, in Windows-1251, with no declaration.
    const std::string title = "\xCD\xEE\xE2\xEE\xF1\xF2\xE8 \xE4\xED\xFF";
    std::string feed = "<rss><channel><title>" + title + "</title>";
    for (int i = 0; i < 5; ++i)
        feed += "<item><title>" + title + "</title><description>\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0</description></item>";
    feed += "</channel></rss>";
    ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"Cyrillic.xml"), feed));
    ASSERT_TRUE(host.Start());
    ASSERT_EQ(ExpandByKey(Site(0)).size(), 5u);
    EXPECT_EQ(ChildTexts(host.Tree(), Site(0)).at(0), L"\u041d\u043e\u0432\u043e\u0441\u0442\u0438 \u0434\u043d\u044f");
    ASSERT_EQ(host.window.Pane().ShowChannelPage(reinterpret_cast<CChannel*>(GetItem(host.Tree(), Site(0), TVIF_PARAM).lParam)), 1);
    EXPECT_NE(ViewerText(host.window.Pane().Window()).find(L"it was read as Windows-1251"), std::wstring::npos);
}

// A feed too large to read while the window stands still is read on a thread
// of its own, with the same headlines, repaired or not.
TEST_F(SiteTreeTest, LargeFeedsGiveTheSameHeadlinesReadOffTheWindowsThread)
{
    WriteSubscriptions({{L"Large", L"Large.xml", L"", L"", L""}, {L"Loose", L"Loose.xml", L"", L"", L""}});
    std::wstring items;
    // Each item takes 261 characters plus the digits of its number, which makes about 794,000 for
    // the 3,000 items.
    for (int i = 0; i < 3000; ++i)
        items += L"<item><title>Story " + std::to_wstring(i) + L"</title><description>" + std::wstring(200, L'x') +
                 L"</description></item>";
    WriteCacheFile(L"Large.xml", L"<rss><channel><title>Large</title>" + items + L"</channel></rss>");
    // The &nbsp; in the channel title is the sole difference in form between the two files. It
    // forces the second one through the repair, which is why the flag below is expected for site 1
    // and not for site 0.
    WriteCacheFile(L"Loose.xml", L"<rss><channel><title>Loose &nbsp;</title>" + items + L"</channel></rss>");
    ASSERT_TRUE(host.Start());
    for (int site = 0; site < 2; ++site) {
        SCOPED_TRACE(site);
        const std::vector<HTREEITEM> headlines = ExpandByKey(Site(site));
        ASSERT_EQ(headlines.size(), 3000u);
        // The last headline is checked by name, so that a list cut short or out of order on its
        // way from the thread would be noticed.
        EXPECT_EQ(ItemText(host.Tree(), headlines[2999]), L"Story 2999");
        auto* pChannel = reinterpret_cast<CChannel*>(GetItem(host.Tree(), Site(site), TVIF_PARAM).lParam);
        ASSERT_NE(pChannel, nullptr);
        EXPECT_EQ(pChannel->IsFeedRepaired() != FALSE, site == 1);
    }
    EXPECT_TRUE(host.boxes.seen.empty());
}

TEST_F(SiteTreeTest, ItemsWithoutRecordsAreUnknownAndInert)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    // A site and a headline that carry nothing.
    TVINSERTSTRUCTW insert = {};
    insert.hParent = host.Root();
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.cChildren = 1;
    auto site = reinterpret_cast<HTREEITEM>(
        SendMessageW(host.Tree(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    insert.hParent = site;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    auto headline = reinterpret_cast<HTREEITEM>(
        SendMessageW(host.Tree(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    ASSERT_TRUE(site && headline);
    EXPECT_EQ(ItemText(host.Tree(), site), L"Unknown");
    EXPECT_EQ(ItemText(host.Tree(), headline), L"Unknown");

    host.viewer.Reset();
    Select(host.Tree(), site);
    EXPECT_EQ(host.viewer.pagesWritten, 0);
    // Its expansion is refused.
    SendMessageW(host.Tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(site));
    EXPECT_FALSE(GetItem(host.Tree(), site, TVIF_STATE).state & TVIS_EXPANDED);
    // A headline is never read as a site, even when asked to expand.
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_FALSE(headlines.empty());
    NMTREEVIEWW expanding = {};
    expanding.action = TVE_EXPAND;
    expanding.itemNew.hItem = headlines[0];
    expanding.itemNew.lParam = GetItem(host.Tree(), headlines[0], TVIF_PARAM).lParam;
    EXPECT_EQ(host.window.Tree().OnItemExpanding(&expanding), 0);
}

TEST_F(SiteTreeTest, TextsAreCutToTheTreesBuffer)
{
    std::wstring longTitle(1000, L'x');
    longTitle[0] = L'A';
    WriteSubscriptions({{longTitle, L"Cut.xml", L"", L"", L""}});
    WriteFeed(L"Cut.xml", {{longTitle, L"", L"d"}});
    ASSERT_TRUE(host.Start());
    std::wstring shown = ItemText(host.Tree(), Site(0));
    EXPECT_GT(shown.size(), 0u);
    EXPECT_LT(shown.size(), longTitle.size());
    EXPECT_EQ(longTitle.compare(0, shown.size(), shown), 0);

    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 1u);

    // The tree's own buffer as it asks: at most cchTextMax - 1 characters and a
    // terminator, nothing written beyond.
    for (HTREEITEM item : {Site(0), headlines[0]}) {
        WCHAR buffer[32];
        wmemset(buffer, L'#', 32);
        NMTVDISPINFOW info = {};
        info.hdr.code = TVN_GETDISPINFOW;
        info.item.mask = TVIF_TEXT | TVIF_IMAGE;
        info.item.hItem = item;
        info.item.lParam = GetItem(host.Tree(), item, TVIF_PARAM).lParam;
        info.item.pszText = buffer;
        info.item.cchTextMax = 16;
        EXPECT_EQ(host.window.Tree().OnGetDispInfo(&info), 1);
        EXPECT_EQ(std::wstring(buffer), longTitle.substr(0, 15));
        EXPECT_EQ(buffer[16], L'#');
        EXPECT_EQ(info.item.iImage, item == headlines[0] ? 1 : 0);
    }
    // The root's text is a constant, not a copy.
    NMTVDISPINFOW root = {};
    root.item.mask = TVIF_TEXT;
    root.item.hItem = host.Root();
    EXPECT_EQ(host.window.Tree().OnGetDispInfo(&root), 1);
    EXPECT_STREQ(root.item.pszText, L"Rillcaster");
    EXPECT_TRUE(root.item.state & TVIS_BOLD);
    EXPECT_TRUE(root.item.mask & TVIF_STATE);
    EXPECT_EQ(host.window.Tree().OnGetDispInfo(nullptr), 0);
}

// New headlines ---------------------------------------------------------------

// What the tree's custom draw draws bold.
std::vector<bool> BoldHeadlines(const CMainWindow& window, HWND tree, HTREEITEM site)
{
    std::vector<bool> bold;
    for (HTREEITEM item : Children(tree, site))
        bold.push_back(window.Tree().IsShownNew(reinterpret_cast<const CChannelItem*>(GetItem(tree, item, TVIF_PARAM).lParam)));
    return bold;
}

// Reads the file from disk instead of asking the window, which shows that a change was saved and
// not merely displayed. EXPECT is used because ASSERT works only in functions that return void;
// after a failure the caller goes on with whatever the state holds.
CReadState SavedReadState(const std::wstring& cacheName)
{
    std::wstring path;
    EXPECT_TRUE(CReadState::PathFor(cacheName.c_str(), &path));
    CReadState state;
    EXPECT_TRUE(state.Load(path.c_str())) << Utf8(path);
    return state;
}

// Overwrites a file with as many bytes of junk and gives it back its time.
void SpoilKeepingStamp(const std::wstring& name)
{
    WIN32_FILE_ATTRIBUTE_DATA before;
    ASSERT_TRUE(GetFileAttributesExW(CachePath(name).c_str(), GetFileExInfoStandard, &before));
    // Gives the old size back if WriteCacheFile stores each x as one byte and adds nothing of its
    // own. The low half of the size is enough for a file under 4 GB.
    WriteCacheFile(name, std::wstring(before.nFileSizeLow, L'x'));
    HANDLE file = CreateFileW(CachePath(name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // This has to follow the write, which sets a new time itself. The two null pointers leave the
    // creation and access times as they are.
    SetFileTime(file, nullptr, nullptr, &before.ftLastWriteTime);
    CloseHandle(file);
}

TEST_F(SiteTreeTest, HeadlinesAreNewUntilOpenedAndTheCountFollows)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(WaitFor([&] { return ItemText(host.Tree(), Site(0)) == L"Zeta News (3)"; }));
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 3u);
    EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), Site(0)), (std::vector<bool>{true, true, true}));

    // Opening a headline marks it read at once and the site's count follows.
    Select(host.Tree(), headlines[1]);
    EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), Site(0)), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News (2)");
    EXPECT_EQ(host.window.Tree().GetNewCount(reinterpret_cast<CChannel*>(GetItem(host.Tree(), Site(0), TVIF_PARAM).lParam)),
              2);
    // Opened again: nothing changes. The site's own page marks nothing.
    Select(host.Tree(), headlines[0]);
    Select(host.Tree(), headlines[1]);
    Select(host.Tree(), Site(0));
    EXPECT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News (1)");
    EXPECT_EQ(ItemText(host.Tree(), Site(2)), L"Mid Times (1)");

    // The next start knows it without reading the feed; the file says so.
    CReadState saved = SavedReadState(L"ZetaNews.xml");
    EXPECT_EQ(saved.ReadKeyCount(), 2u);
    EXPECT_TRUE(saved.IsRead(L"http://127.0.0.1/zulu"));
    EXPECT_TRUE(saved.IsRead(L"Able story"));   // no link: keyed by its title
    EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), Site(0)), (std::vector<bool>{false, false, true}));
    host.Destroy();

    // The next start takes the count from the file: the feed, made unreadable
    // without a change of size or time, is not read for it. A feed downloaded
    // since its count was kept is counted anew.
    SpoilKeepingStamp(L"ZetaNews.xml");
    WriteFeed(L"MidTimes.xml", {{L"One", L"", L"1"}, {L"Two", L"", L"2"}});
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(WaitFor([&] {
        return ChildTexts(host.Tree(), host.Root()) ==
               std::vector<std::wstring>{L"Zeta News (1)", L"Alpha Daily", L"Mid Times (2)"};
    }));
    EXPECT_TRUE(host.boxes.seen.empty());
}

// A feed downloaded since its count was kept is read again to count it: on a
// thread of its own, so that the window goes on while a big feed is read.
namespace held {
HANDLE entered = nullptr;
HANDLE release = nullptr;
void Read(const WCHAR*)
{
    SetEvent(entered);
    WaitForSingleObject(release, 10000);
}
} // namespace held

TEST_F(SiteTreeTest, CountsAreReadOffTheWindowsThreadWhileItGoesOn)
{
    WriteThreeSites();   // no read-state file yet: each count comes from its feed
    CScopedHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    held::entered = entered;
    held::release = release;
    SetAsideReadHook(held::Read);
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(WaitFor([&] { return WaitForSingleObject(entered, 0) == WAIT_OBJECT_0; }));

    // The read is held: the window shows pages and the tree, without counts.
    Select(host.Tree(), Site(1));
    Drain();
    EXPECT_EQ(Selected(host.Tree()), Site(1));
    EXPECT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News");
    EXPECT_EQ(host.window.Tree().GetTotalNew(), -1);

    SetEvent(release);
    EXPECT_TRUE(WaitFor([&] {
        return ChildTexts(host.Tree(), host.Root()) ==
               std::vector<std::wstring>{L"Zeta News (3)", L"Alpha Daily", L"Mid Times (1)"};
    }));
    EXPECT_EQ(host.window.Tree().GetTotalNew(), 4);
    SetAsideReadHook(nullptr);
    // Counted once: the next start takes the counts from the files.
    EXPECT_EQ(SavedReadState(L"ZetaNews.xml").ReadKeyCount(), 0u);
    int count = -1;
    CFeedStamp stamp;
    ASSERT_TRUE(CFeedStamp::Of(CachePath(L"MidTimes.xml").c_str(), &stamp));
    EXPECT_TRUE(SavedReadState(L"MidTimes.xml").GetNewCount(stamp, &count));
    EXPECT_EQ(count, 1);
}

TEST_F(SiteTreeTest, DownloadedHeadlinesAreNewAndThoseGoneAreForgotten)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 3u);
    Select(host.Tree(), headlines[1]);
    Select(host.Tree(), headlines[2]);
    ASSERT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News (1)");
    ASSERT_EQ(SavedReadState(L"ZetaNews.xml").ReadKeyCount(), 2u);

    // A download replaces the feed: one read headline stays, one leaves, one arrives.
    Select(host.Tree(), Site(1));
    WriteFeed(L"ZetaNews.xml", {{L"Able story", L"", L"Able text"}, {L"Fresh story", L"", L"Fresh"}});
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return ChildTexts(host.Tree(), Site(0)).size() == 2; }));
    // The number is the same as before but stands for another headline: earlier it was "Zulu
    // story", now it is "Fresh story". The bold flags below tell the two apart.
    EXPECT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News (1)");
    EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), Site(0)), (std::vector<bool>{false, true}));
    CReadState saved = SavedReadState(L"ZetaNews.xml");
    // "Able story" keeps its key, while the key of the headline that left the feed is dropped.
    // Otherwise the file would grow with each download.
    EXPECT_EQ(saved.ReadKeyCount(), 1u);
    EXPECT_TRUE(saved.IsRead(L"Able story"));
}

TEST_F(SiteTreeTest, MarkSiteReadClearsItsHeadlinesExpandedOrNot)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(WaitFor([&] { return ItemText(host.Tree(), Site(2)) == L"Mid Times (1)"; }));

    // Offered only when a site or a headline is selected.
    HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(IDR_MAINMENU));
    HMENU tools = GetSubMenu(menu, 2);
    auto offered = [&] {
        SendMessageW(host.hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(tools), MAKELPARAM(IDM_TOOLSMENU, 0));
        // For a missing command GetMenuState returns -1, in which the grey bit is set too, so a
        // missing command also counts as not offered.
        return !(GetMenuState(tools, IDM_MARKSITEREAD, MF_BYCOMMAND) & MF_GRAYED);
    };

    // A site never expanded: its feed is read aside.
    Select(host.Tree(), Site(2));
    EXPECT_TRUE(offered());
    host.Command(IDM_MARKSITEREAD);
    EXPECT_EQ(ItemText(host.Tree(), Site(2)), L"Mid Times");
    // Marking works on the record of what was read and puts no headlines into the tree. The
    // expansion that follows finds the headline already read.
    EXPECT_TRUE(Children(host.Tree(), Site(2)).empty());
    ExpandByKey(Site(2));
    EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), Site(2)), std::vector<bool>{false});

    // An expanded site, from one of its headlines.
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 3u);
    Select(host.Tree(), headlines[0]);
    // Selecting the headline has marked it, so the count is 2 and not 3 before the command runs.
    // The command then has to clear the two others as well.
    ASSERT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News (2)");
    EXPECT_TRUE(offered());
    host.Command(IDM_MARKSITEREAD);
    EXPECT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News");
    EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), Site(0)), (std::vector<bool>{false, false, false}));

    // A headline read can be made new again, and only then.
    auto unreadOffered = [&] {
        SendMessageW(host.hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(tools), MAKELPARAM(IDM_TOOLSMENU, 0));
        return !(GetMenuState(tools, IDM_MARKUNREAD, MF_BYCOMMAND) & MF_GRAYED);
    };
    EXPECT_TRUE(unreadOffered());
    host.Command(IDM_MARKUNREAD);
    // The headline is still selected and its page still shown, yet it stays new: it is the act of
    // opening that marks it, not being the selected one. Its key must leave the file too, or the
    // next start would count it as read.
    EXPECT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News (1)");
    EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), Site(0)), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(unreadOffered());
    EXPECT_FALSE(SavedReadState(L"ZetaNews.xml").IsRead(L"http://127.0.0.1/zulu"));

    // The root: every site.
    Select(host.Tree(), host.Root());
    EXPECT_TRUE(offered());
    EXPECT_FALSE(unreadOffered());
    host.Command(IDM_MARKSITEREAD);
    EXPECT_EQ(ItemText(host.Tree(), Site(0)), L"Zeta News");
    EXPECT_EQ(ItemText(host.Tree(), host.Root()), L"Rillcaster");
    DestroyMenu(menu);

    // Kept for the next start.
    host.Destroy();
    ASSERT_TRUE(host.Start());
    // Plain titles are also what the tree could show before any count has come in, so waiting for
    // them would prove little. Draining first gives a wrong count the chance to appear.
    Drain();
    EXPECT_EQ(ChildTexts(host.Tree(), host.Root()),
              (std::vector<std::wstring>{L"Zeta News", L"Alpha Daily", L"Mid Times"}));
}

// Whatever the read-state files hold, the subscriptions load whole and each
// site is counted from its feed.
TEST_F(SiteTreeTest, BadReadStateFilesNeverCostASubscription)
{
    std::string huge(5 * 1024 * 1024, 'a');
    // A whole file has a header, a stamp of the feed it belongs to, the number of new headlines,
    // the keys and a closing line. The cases break one part or another. The numbers 7 and 99 are
    // false counts that would be seen at once in the tree, where each site must show 2.
    const struct
    {
        const char* what;
        // A std::string because one case contains zero bytes. That case gives its length, 6
        // control bytes and 17 characters of header line making 23; without it the text would end
        // at its first byte.
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"header only", "RillcasterRead 1\n"},
        {"cut in a line", "RillcasterRead 1\nstamp 1 2\nnew 7\n0123456789ab"},
        {"a count for another file", "RillcasterRead 1\nstamp 0 0\nnew 99\nend\n"},
        {"absurd numbers", "RillcasterRead 1\nstamp zz 99999999999999999999\nnew 99999999999\nend\n"},
        {"a feed", "<?xml version=\"1.0\"?><rss><channel><item><title>x</title></item></channel></rss>"},
        {"binary", std::string("\0\xff\xfe\n\r\0RillcasterRead 1\n", 23)},
        {"huge", huge},
    };
    // The qualifier is needed: inside the test, plain Site names the fixture's method, which hides
    // the type.
    std::vector<fixture::Site> sites;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::wstring name = L"Site" + std::to_wstring(i);
        sites.push_back({name, name + L".xml", L"", L"", L""});
        WriteFeed(name + L".xml", {{L"One", L"", L"1"}, {L"Two", L"", L"2"}});
        // Written directly so that the bytes reach the disk exactly as given, with no conversion
        // of text.
        HANDLE file = CreateFileW(CachePath(name + L".read").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, cases[i].content.data(), static_cast<DWORD>(cases[i].content.size()), &written, nullptr);
        CloseHandle(file);
    }
    WriteSubscriptions(sites);
    ASSERT_TRUE(host.Start());
    ASSERT_EQ(host.Sites().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::wstring expected = L"Site" + std::to_wstring(i) + L" (2)";
        EXPECT_TRUE(WaitFor([&] { return ItemText(host.Tree(), Site(i)) == expected; }, 3000))
            << cases[i].what << ": " << Utf8(ItemText(host.Tree(), Site(i)));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ExpandByKey(Site(i)).size(), 2u) << cases[i].what;
        // Both headlines bold: no key was taken over from the damaged files either.
        EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), Site(i)), (std::vector<bool>{true, true})) << cases[i].what;
    }
    EXPECT_TRUE(host.boxes.seen.empty());
}

// The place kept across a reload ---------------------------------------------

TEST_F(SiteTreeTest, ReloadKeepsTheExpandedSitesAndTheSelectedItem)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    ExpandByKey(Site(2));
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 3u);
    // The selection goes to the middle headline on purpose, so that a reload which merely took the
    // first child would be caught.
    Select(host.Tree(), headlines[1]);
    const std::wstring page = host.viewer.page;
    ASSERT_NE(page.find(L"Able text"), std::wstring::npos);

    auto expanded = [&] {
        std::vector<bool> open;
        for (HTREEITEM site : host.Sites())
            open.push_back((GetItem(host.Tree(), site, TVIF_STATE).state & TVIS_EXPANDED) != 0);
        return open;
    };
    auto selectedText = [&] { return ItemText(host.Tree(), Selected(host.Tree())); };

    // Each reload of the same files: the reload command, and Options, which always reloads.
    for (UINT command : {static_cast<UINT>(IDM_RELOADCHANNELS), static_cast<UINT>(IDM_OPTIONS)}) {
        host.viewer.Reset();
        host.boxes.closeWith = IDCANCEL;
        host.Command(command);
        // Waits for a page to be written and not for the expected selection. The tree already
        // shows that selection before the reload, so waiting for it would succeed at once and
        // prove nothing.
        ASSERT_TRUE(WaitFor([&] { return host.viewer.pagesWritten > 0; })) << command;
        Drain();
        EXPECT_EQ(expanded(), (std::vector<bool>{true, false, true})) << command;
        EXPECT_EQ(selectedText(), L"Able story") << command;
        // The text alone could belong to some other item of the same name. This asks for the
        // second child of the site as it stands after the reload.
        EXPECT_EQ(Children(host.Tree(), Site(0)).at(1), Selected(host.Tree())) << command;
        EXPECT_EQ(host.viewer.page, page) << command;
        EXPECT_EQ(host.viewer.page.find(L"Subscribed news feed"), std::wstring::npos) << command;
    }

    // A selected site stays selected.
    Select(host.Tree(), Site(2));
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return Selected(host.Tree()) == Site(2); }));
    EXPECT_NE(host.viewer.page.find(L"Mid Times"), std::wstring::npos);

    // The headline gone from the feed: the welcome page; the site stays open.
    Select(host.Tree(), Children(host.Tree(), Site(0)).at(1));
    // The selected "Able story" is missing from the new feed, while the site itself remains. The
    // selection then has no item to return to and falls back to the root, but the list of open
    // sites is restored all the same.
    WriteFeed(L"ZetaNews.xml", {{L"Zulu story", L"http://127.0.0.1/zulu", L"Zulu <i>text</i>"}});
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return Selected(host.Tree()) == host.Root(); }));
    EXPECT_EQ(host.viewer.page, WelcomePage(3));
    EXPECT_EQ(expanded(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ChildTexts(host.Tree(), Site(0)), std::vector<std::wstring>{L"Zulu story"});

    // The site gone from the list: the welcome page, the others still open.
    Select(host.Tree(), Children(host.Tree(), Site(0)).at(0));
    WriteSubscriptions({{L"Mid Times", L"MidTimes.xml", L"", L"Middle", L""}});
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return host.Sites().size() == 1 && Selected(host.Tree()) == host.Root(); }));
    // The one site left is Mid Times, open since the start of the test. Its place moved from third
    // to first, so the open state must follow the site and not the position.
    EXPECT_EQ(expanded(), std::vector<bool>{true});
}

} // namespace

namespace {

// Texts from feeds and the subscription file are texts: whatever they hold,
// the page shows them as written and keeps its heading and its body.
TEST_F(SiteTreeTest, HostileTitlesAndLinksCannotHideOrGarbleThePage)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    const std::wstring longLink = L"http://x.example/" + std::wstring(249, L'p');   // 266 characters
    const std::wstring fittingLink = L"http://x.example/" + std::wstring(163, L'q'); // 180 characters
    const std::wstring ampersands = std::wstring(230, L'a') + L"&&&&&&&&&&&&";
    const struct
    {
        const char* what;
        std::wstring title, link;
        std::wstring shown;        // the page's text
        std::wstring linkedText;   // a run of the heading; its href is the link, or none
        bool linked;
    } cases[] = {
        {"a script", L"<script>alert(1)</script>Tide", L"http://x.example/1",
         L"<script>alert(1)</script>Tide Body text.", L"Tide", true},
        {"an open comment", L"<!-- hidden", L"", L"<!-- hidden Body text.", L"hidden", false},
        {"a title element", L"<title>Gone", L"", L"<title>Gone Body text.", L"Gone", false},
        {"plaintext", L"<plaintext>rest", L"http://x.example/2", L"<plaintext>rest Body text.", L"rest", true},
        {"a reference is not decoded twice", L"&lt;b&gt; &amp;", L"", L"&lt;b&gt; &amp; Body text.", L"&lt;b&gt;",
         false},
        {"a link that closes its attribute", L"Safe", L"http://x.example/a\"><b>evil</b><a href=\"",
         L"Safe Body text.", L"Safe", true},
        {"a link too long to keep whole", L"Long link", longLink, L"Long link Body text.", L"Long link", false},
        {"a long title beside a link that fits", std::wstring(100, L't'), fittingLink,
         std::wstring(40, L't') + L" Body text.", std::wstring(40, L't'), true},
        {"a cut among references", ampersands, L"", ampersands.substr(0, 230 + 1) + L" Body text.",
         L"aaaa", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CChannelItem item;
        item.SetTitle(c.title.c_str());
        item.SetLink(c.link.c_str());
        item.SetDescription(L"<p>Body <i>text</i>.</p>");
        host.viewer.Reset();
        ASSERT_EQ(host.window.Pane().ShowItemPage(&item), 1);
        EXPECT_EQ(ViewerText(host.window.Pane().Window()), c.shown);
        HtmlViewRunInfo run;
        ASSERT_TRUE(FindRun(host.window.Pane().Window(), c.linkedText, &run));
        EXPECT_TRUE(run.bold);
        EXPECT_EQ(run.href, c.linked ? c.link : L"");
        // The heading stays within its 256 characters.
        const size_t headingEnd = host.viewer.page.find(L"</strong><BR>");
        ASSERT_NE(headingEnd, std::wstring::npos);
        EXPECT_LE(headingEnd + 13 - kPageStart.size(), 256u);
    }

    // The site page: its title, web page, download time and what it is cut to.
    CChannel site;
    site.SetTitle(L"<script>x</script><!--");
    site.SetHtmlUrl(L"http://s.example/\"><plaintext>");
    site.SetDateDownloaded(L"<b>2026</b>");
    site.SetDescription((std::wstring(2010, L'd') + L"<a href=\"http://cut.example/\">link</a>").c_str());
    host.viewer.Reset();
    ASSERT_EQ(host.window.Pane().ShowChannelPage(&site), 1);
    EXPECT_EQ(ViewerText(host.window.Pane().Window()),
              L"<script>x</script><!-- Last Updated: <b>2026</b> " + std::wstring(2010, L'd'));
    HtmlViewRunInfo run;
    ASSERT_TRUE(FindRun(host.window.Pane().Window(), L"<script>", &run));
    EXPECT_EQ(run.href, L"http://s.example/\"><plaintext>");
    EXPECT_NE(host.viewer.page.find(L"</small></body></html>"), std::wstring::npos);
}

TEST_F(SiteTreeTest, HeadlinePageShowsDateAndAuthorUnderTheHeadline)
{
    WriteSubscriptions({{L"Dated", L"Dated.xml", L"", L"", L""}});
    WriteCacheFile(L"Dated.xml",
                   L"<rss xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>D</title><link>http://d/</link>"
                   L"<item><title>Later</title><pubDate>Thu, 24 Dec 2026 18:51:00 GMT</pubDate>"
                   L"<dc:creator>&lt;b&gt;Jo&lt;/b&gt; Writer</dc:creator><description>Plain</description></item>"
                   L"<item><title>Earlier</title><pubDate>Mon, 21 Dec 2026 08:00:00 GMT</pubDate>"
                   L"<description>Plain</description></item>"
                   L"<item><title>Undated</title><author>ed@d.example</author><description>Plain</description></item>"
                   L"<item><title>Unreadable</title><pubDate>31/12/2026</pubDate><description>Plain</description>"
                   L"</item></channel></rss>");
    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 4u);
    // The feed's order, not the dates'.
    EXPECT_EQ(ChildTexts(host.Tree(), Site(0)),
              (std::vector<std::wstring>{L"Later", L"Earlier", L"Undated", L"Unreadable"}));

    std::wstring later, earlier;
    ASSERT_TRUE(FormatFeedDate(L"2026-12-24T18:51:00Z", &later));
    ASSERT_TRUE(FormatFeedDate(L"2026-12-21T08:00:00Z", &earlier));
    const std::wstring shown[] = {
        L"Later " + later + L" \x00B7 <b>Jo</b> Writer Plain",
        L"Earlier " + earlier + L" Plain",
        L"Undated ed@d.example Plain",
        L"Unreadable Plain",
    };
    for (size_t i = 0; i < 4; ++i) {
        Select(host.Tree(), headlines[i]);
        EXPECT_EQ(ViewerText(host.window.Pane().Window()), shown[i]) << i;
    }
    // In small print on its own line between the heading and the description.
    Select(host.Tree(), headlines[0]);
    HtmlViewLayoutInfo layout = ViewerLayout(host.window.Pane().Window());
    ASSERT_GE(layout.lines.size(), 3u);
    EXPECT_EQ(layout.lines[1].Text(), later + L" \x00B7 <b>Jo</b> Writer");
    EXPECT_LT(layout.lines[1].runs[0].fontPx, layout.lines[0].runs[0].fontPx);
    EXPECT_FALSE(layout.lines[1].runs[0].bold);
}

TEST_F(SiteTreeTest, PlainAndHtmlDescriptionsStandAsFarBelowTheHeadline)
{
    WriteSubscriptions({{L"Gaps", L"Gaps.xml", L"", L"", L""}});
    WriteFeed(L"Gaps.xml", {{L"Plain one", L"http://g/1", L"Plain words"},
                            {L"Html one", L"http://g/2", L"<p>Para words</p>"},
                            {L"Html div", L"", L"<div>Div words</div>"}});
    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> headlines = ExpandByKey(Site(0));
    ASSERT_EQ(headlines.size(), 3u);
    std::vector<int> gaps;
    for (HTREEITEM headline : headlines) {
        Select(host.Tree(), headline);
        HtmlViewLayoutInfo layout = ViewerLayout(host.window.Pane().Window());
        ASSERT_GE(layout.lines.size(), 2u);
        gaps.push_back(layout.lines[1].rect.top - layout.lines[0].rect.bottom);
    }
    EXPECT_GT(gaps[0], 0);
    EXPECT_EQ(gaps[1], gaps[0]);
    EXPECT_EQ(gaps[2], gaps[0]);
}

TEST_F(SiteTreeTest, WelcomePageCountsTheSubscribedSites)
{
    WriteThreeSites();
    ASSERT_TRUE(host.Start());
    EXPECT_NE(ViewerText(host.window.Pane().Window()).find(L"3 Subscribed news feed(s)."), std::wstring::npos);
    WriteSubscriptions({{L"One", L"One.xml", L"", L"", L""}});
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] {
        return ViewerText(host.window.Pane().Window()).find(L"1 Subscribed news feed(s).") != std::wstring::npos;
    }));
    EXPECT_EQ(host.viewer.page, WelcomePage(1));
}

} // namespace

namespace {

// Folders stand between the root and their sites; a folder counts its sites'
// new headlines, shows a page of its own and is marked read as a whole.
TEST_F(SiteTreeTest, FoldersAreALevelWithTheSumOfTheirSitesCounts)
{
    WriteCacheFile(L"myChannels.opml",
                   L"<?xml version=\"1.0\"?><opml><body>"
                   L"<outline text=\"News\">"
                   L"<outline title=\"Zeta News\" filename=\"ZetaNews.xml\" xmlurl=\"http://127.0.0.1/z\"/>"
                   L"<outline text=\"Local\"><outline title=\"Mid Times\" filename=\"MidTimes.xml\" xmlurl=\"http://127.0.0.1/m\"/></outline>"
                   L"</outline>"
                   L"<outline title=\"Alpha Daily\" filename=\"AlphaDaily.xml\" xmlurl=\"http://127.0.0.1/a\"/>"
                   L"<outline text=\"Empty\" type=\"folder\"/>"
                   L"</body></opml>");
    WriteFeed(L"ZetaNews.xml", {{L"Zulu story", L"", L"z"}, {L"Able story", L"", L"a"}});
    WriteFeed(L"MidTimes.xml", {{L"Only one", L"", L"One text"}});
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(WaitFor([&] {
        return ChildTexts(host.Tree(), host.Root()) == std::vector<std::wstring>{L"News (3)", L"Alpha Daily", L"Empty"};
    }));
    HTREEITEM news = Site(0);
    EXPECT_TRUE(GetItem(host.Tree(), news, TVIF_STATE).state & TVIS_EXPANDED);
    ASSERT_TRUE(WaitFor([&] {
        return ChildTexts(host.Tree(), news) == std::vector<std::wstring>{L"Zeta News (2)", L"Local (1)"};
    }));
    HTREEITEM local = Children(host.Tree(), news).at(1);
    EXPECT_EQ(ChildTexts(host.Tree(), local), std::vector<std::wstring>{L"Mid Times (1)"});
    // Folders have the folder image, sites the globe.
    const std::pair<HTREEITEM, int> images[] = {{news, 2}, {local, 2}, {Site(2), 2}, {Site(1), 0},
                                                {Children(host.Tree(), news).at(0), 0}};
    for (const auto& image : images)
        EXPECT_EQ(GetItem(host.Tree(), image.first, TVIF_IMAGE).iImage, image.second) << ItemText(host.Tree(), image.first);

    Select(host.Tree(), news);
    EXPECT_NE(ViewerText(host.window.Pane().Window()).find(L"Sites in this folder: 2"), std::wstring::npos)
        << ViewerText(host.window.Pane().Window());

    // A headline opened in a folder's site lowers the folder's count too.
    HTREEITEM zeta = Children(host.Tree(), news).at(0);
    std::vector<HTREEITEM> headlines = ExpandByKey(zeta);
    ASSERT_EQ(headlines.size(), 2u);
    Select(host.Tree(), headlines[0]);
    EXPECT_TRUE(WaitFor([&] { return ItemText(host.Tree(), news) == L"News (2)"; })) << ItemText(host.Tree(), news);

    // Mark Read on a folder: all its sites, at every depth.
    Select(host.Tree(), news);
    host.Command(IDM_MARKSITEREAD);
    EXPECT_EQ(ItemText(host.Tree(), news), L"News");
    EXPECT_EQ(ItemText(host.Tree(), zeta), L"Zeta News");
    EXPECT_EQ(ItemText(host.Tree(), local), L"Local");
    EXPECT_EQ(BoldHeadlines(host.window, host.Tree(), zeta), (std::vector<bool>{false, false}));

    // The expanded site and the selection survive a reload inside their folder.
    Select(host.Tree(), headlines[1]);
    host.Command(IDM_RELOADCHANNELS);
    ASSERT_TRUE(WaitFor([&] { return ItemText(host.Tree(), Selected(host.Tree())) == L"Able story"; }));
}

} // namespace
