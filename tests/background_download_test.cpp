// Download All in the background against the in-process HTTP server, with the
// real main window used meanwhile: the fetch marks, the reader's selection,
// expanded site and scroll kept through the run's reload, the summary line,
// and "Refresh every" starting a run on its timer message.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <vector>

#include "model/Settings.h"
#include "res/resource.h"
#include "tests/main_window_fixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"
#include "ui/MainWindow.h"

namespace {

struct Subscription
{
    std::wstring title;
    std::wstring fileName;
    std::wstring address;
};

void Subscribe(const std::vector<Subscription>& sites)
{
    std::wstring opml = L"<?xml version=\"1.0\"?><opml><body>";
    for (const Subscription& site : sites)
        opml += L"<outline title=\"" + site.title + L"\" filename=\"" + site.fileName + L"\" xmlurl=\"" +
                fixture::Escape(site.address) + L"\"/>";
    opml += L"</body></opml>";
    fixture::WriteCacheFile(L"myChannels.opml", opml);
}

std::string Rss(const std::string& name, int headlines)
{
    std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + name +
                      "</title><link>http://127.0.0.1/</link><description>d</description>";
    for (int i = 1; i <= headlines; ++i) {
        const std::string n = std::to_string(i);
        rss += "<item><title>" + name + " " + n + "</title><link>http://127.0.0.1/" + name + "/" + n +
               "</link><description>text</description></item>";
    }
    return rss + "</channel></rss>";
}

HTREEITEM FirstVisible(HWND tree)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
}

bool IsExpanded(HWND tree, HTREEITEM item)
{
    return (SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

class BackgroundDownloadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(m_server.Start());
        CSettings::SetShowDownloadWindow(FALSE);
    }
    void TearDown() override
    {
        m_release = true;   // a transfer still held would keep the run's thread
        host.Destroy();
        testfiles::ResetCacheAndSettings();
    }

    std::wstring RunLineText() const
    {
        WCHAR text[256] = L"";
        if (host.window.RunLine())
            GetWindowTextW(host.window.RunLine(), text, 256);
        return text;
    }
    bool RunLineShown() const { return host.window.RunLine() && IsWindowVisible(host.window.RunLine()); }

    CHttpTestServer m_server;
    std::atomic<bool> m_release{false};
    fixture::CMainWindowHost host;
};

// The reader goes on reading while a site is held by the server: the sites
// under way are marked, a headline chosen during the run stays chosen, the
// expanded site stays open and scrolled where it was once the tree is
// rebuilt from the run's results, and the line says how the run went.
TEST_F(BackgroundDownloadTest, TheReaderKeepsWorkingAndTheTreeKeepsItsPlace)
{
    const std::string news = Rss("News", 30);
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(news));
    m_server.SetHandler("/slow.xml", [this](const HttpTestRequest&) {
        for (int i = 0; i < 3000 && !m_release.load(); ++i)
            Sleep(10);   // the server's side: held until the test lets it go
        return HttpTestResponse::Ok(Rss("Slow", 2));
    });
    m_server.SetRoute("/bad.xml", HttpTestResponse::Status(500, "oops"));
    Subscribe({{L"News", L"news.xml", m_server.Url(L"/news.xml")},
               {L"Slow", L"slow.xml", m_server.Url(L"/slow.xml")},
               {L"Bad", L"bad.xml", m_server.Url(L"/bad.xml")}});
    ASSERT_TRUE(testfiles::WriteBytes(fixture::CachePath(L"news.xml"), news));

    ASSERT_TRUE(host.Start());
    HWND tree = host.Tree();
    HTREEITEM hNews = host.Sites().at(0);
    fixture::Select(tree, hNews);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(hNews));
    std::vector<HTREEITEM> headlines = fixture::Children(tree, hNews);
    ASSERT_EQ(30u, headlines.size());
    fixture::Select(tree, headlines[2]);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(headlines[4]));
    fixture::Drain();

    host.Command(IDM_DOWNLOADALL);   // returns at once: no dialog
    EXPECT_TRUE(host.window.IsBackgroundRunning());
    ASSERT_TRUE(fixture::WaitFor([&] {
        return fixture::ItemText(tree, host.Sites().at(1)) == L"> Slow" && RunLineShown() &&
               RunLineText().find(L"Downloading:") == 0;
    })) << testfiles::Utf8(fixture::ItemText(tree, host.Sites().at(1)));
    SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(headlines[24]));
    gui::SaveShot(host.hwnd, "background_during");

    // Meanwhile: another headline, as the reader moves with the keyboard.
    fixture::PressKey(tree, VK_DOWN);
    fixture::PressKey(tree, VK_DOWN);
    fixture::Drain();
    EXPECT_EQ(L"News 5", fixture::ItemText(tree, fixture::Selected(tree)));
    EXPECT_NE(std::wstring::npos, fixture::ViewerText(host.window.Pane().Window()).find(L"News 5"));
    SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(headlines[3]));

    m_release = true;
    ASSERT_TRUE(fixture::WaitFor([&] { return !host.window.IsBackgroundRunning(); }));
    fixture::Drain();
    gui::SaveShot(host.hwnd, "background_after");
    SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(fixture::Children(tree, host.Sites().at(0)).at(24)));
    gui::SaveShot(host.hwnd, "background_after_sites");
    SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(fixture::Children(tree, host.Sites().at(0)).at(3)));

    hNews = host.Sites().at(0);
    EXPECT_EQ((std::vector<std::wstring>{L"News (27)", L"Slow (2)", L"Bad (!)"}), fixture::ChildTexts(tree, host.Root()));
    EXPECT_TRUE(IsExpanded(tree, hNews));
    EXPECT_EQ(L"News 5", fixture::ItemText(tree, fixture::Selected(tree)));
    EXPECT_EQ(L"News 4", fixture::ItemText(tree, FirstVisible(tree)));
    EXPECT_TRUE(RunLineShown());
    EXPECT_EQ(L"Downloaded 2 of 3 sites, 1 failed (!)", RunLineText());
    EXPECT_TRUE(testfiles::FileExists(fixture::CachePath(L"slow.xml")));

    // The reader's next move puts the summary away.
    fixture::PressKey(tree, VK_UP);
    fixture::Drain();
    EXPECT_FALSE(RunLineShown());
}

// "Refresh every" is stored by Options as one of its choices, and its timer's
// tick starts a background run, unless a dialog is over the window.
TEST_F(BackgroundDownloadTest, TheRefreshTimerStartsARun)
{
    struct Case
    {
        DWORD stored;
        DWORD read;
    };
    const Case cases[] = {{15, 15}, {240, 240}, {0, 0}, {7, 0}};
    for (const Case& c : cases) {
        CSettings::WriteNumber(L"RefreshMinutes", c.stored);
        EXPECT_EQ(c.read, CSettings::GetRefreshMinutes()) << c.stored;
    }
    EXPECT_FALSE(CSettings::SetRefreshMinutes(20));

    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Rss("News", 3)));
    Subscribe({{L"News", L"news.xml", m_server.Url(L"/news.xml")}});
    ASSERT_TRUE(CSettings::SetRefreshMinutes(30));
    ASSERT_TRUE(host.Start());

    EnableWindow(host.hwnd, FALSE);   // as under a modal dialog
    SendMessageW(host.hwnd, WM_TIMER, IDT_REFRESH, 0);
    EXPECT_FALSE(host.window.IsBackgroundRunning());
    EnableWindow(host.hwnd, TRUE);

    SendMessageW(host.hwnd, WM_TIMER, IDT_REFRESH, 0);
    EXPECT_TRUE(host.window.IsBackgroundRunning());
    ASSERT_TRUE(fixture::WaitFor([&] { return !host.window.IsBackgroundRunning(); }));
    EXPECT_EQ(1u, m_server.Requests().size());
    EXPECT_EQ(L"Downloaded 1 of 1 sites", RunLineText());
}

// With the window asked for, Download All is today's dialog, not a run under the tree.
TEST_F(BackgroundDownloadTest, ShowTheDownloadWindowKeepsTheDialog)
{
    CSettings::SetShowDownloadWindow(TRUE);
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Rss("News", 3)));
    Subscribe({{L"News", L"news.xml", m_server.Url(L"/news.xml")}});
    ASSERT_TRUE(host.Start());
    fixture::CDialogDriver dialogs;
    dialogs.onShown = [](HWND) {};   // the dialog ends by itself when every site is done
    host.Command(IDM_DOWNLOADALL);
    EXPECT_FALSE(host.window.IsBackgroundRunning());
    ASSERT_EQ(1u, dialogs.seen.size());
    EXPECT_EQ(L"Download", dialogs.seen[0].caption.substr(0, 8));
    EXPECT_EQ(1u, m_server.Requests().size());
}

} // namespace

// The run and the Site Manager both write the list: a run that ends while the
// Site Manager is open saves its results at once, and the Site Manager's
// save, made from the list as it was before, takes its own change onto them.
// Nothing of either is lost, and the run is not stopped by the dialog.
TEST_F(BackgroundDownloadTest, ARunEndingWhileTheSiteManagerIsOpenKeepsBothTheirChanges)
{
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Rss("News", 3)));
    m_server.SetRoute("/gone.xml", HttpTestResponse::Ok(Rss("Gone", 1)));
    m_server.SetHandler("/slow.xml", [this](const HttpTestRequest&) {
        for (int i = 0; i < 3000 && !m_release.load(); ++i)
            Sleep(10);
        return HttpTestResponse::Ok(Rss("Slow", 2)).WithHeader("ETag", "\"slow-1\"");
    });
    Subscribe({{L"News", L"news.xml", m_server.Url(L"/news.xml")},
               {L"Slow", L"slow.xml", m_server.Url(L"/slow.xml")},
               {L"Gone", L"gone.xml", m_server.Url(L"/gone.xml")}});
    ASSERT_TRUE(host.Start());
    host.Command(IDM_DOWNLOADALL);
    ASSERT_TRUE(fixture::WaitFor([&] { return fixture::ItemText(host.Tree(), host.Sites().at(1)) == L"> Slow"; }));

    host.boxes.onShown = [](HWND) {};   // the script drives the dialogs
    HWND manager = nullptr;
    gui::CUiScript script;
    script.Step("the Site Manager", [&] { return (manager = gui::FindDialog(L"Site Manager")) != nullptr; })
        .Step("the run goes on under it; the last site ticked and removed", [&] {
            if (!host.window.IsBackgroundRunning())
                return false;
            ListView_SetCheckState(GetDlgItem(manager, IDC_SITEMGR_LIST), 2, TRUE);
            gui::Press(manager, IDC_SITEMGR_REMOVE);
            return true;
        })
        .Step("yes, remove it", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDYES); })
        .Step("the held site answers: the run ends and saves", [&] {
            m_release = true;
            return true;
        })
        .Step("saved while the dialog is open", [&] {
            return testfiles::ReadBytes(fixture::CachePath(L"myChannels.opml")).find("slow-1") != std::string::npos;
        })
        .Step("OK", [&] {
            gui::PostCommand(manager, IDOK);
            return true;
        });
    script.Start();
    host.Command(IDM_SITEMANAGER);
    EXPECT_TRUE(script.Finish()) << script.Failure();
    ASSERT_TRUE(fixture::WaitFor([&] { return !host.window.IsBackgroundRunning() && host.Sites().size() == 2; }));
    const std::string saved = testfiles::ReadBytes(fixture::CachePath(L"myChannels.opml"));
    EXPECT_NE(saved.find("slow-1"), std::string::npos) << saved;   // the run's validator
    EXPECT_EQ(saved.find("gone.xml"), std::string::npos) << saved; // the user's removal
    EXPECT_EQ((std::vector<std::wstring>{L"News (3)", L"Slow (2)"}), fixture::ChildTexts(host.Tree(), host.Root()));
}
