// "Sync after each Download All" in the real main window, against the real
// Tiny Tiny RSS of scripts/ttrss_server.py: the line under the tree says how
// the sync went, under the download's own outcome, and only a failure also
// puts up a message box. The user is one of its own: what other tests leave
// there is not in its way.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/Utf8Text.h"
#include "model/Settings.h"
#include "model/SyncAccount.h"
#include "res/resource.h"
#include "tests/main_window_fixture.h"
#include "tests/support/TtRssTestServer.h"
#include "tests/support/cache_files.h"
#include "ui/MainWindow.h"

namespace {

const char kUser[] = "afterdl";

std::wstring RunLineText(const fixture::CMainWindowHost& host)
{
    WCHAR text[1024] = L"";
    if (host.window.RunLine())
        GetWindowTextW(host.window.RunLine(), text, 1024);
    return text;
}

TEST(SyncAfterDownloadTest, TheLineUnderTheTreeSaysHowTheSyncWent)
{
    ASSERT_EQ("ready", ttrsstest::Status());
    testfiles::ResetCacheAndSettings();
    std::string output;
    ASSERT_TRUE(ttrsstest::Request(std::string("seed-0-0-") + kUser, std::string(), &output)) << output;
    const std::string name = std::string(kUser) + "-news.xml";
    ASSERT_TRUE(testfiles::WriteBytes(ttrsstest::HostPath(ttrsstest::StateFolder() + "/feeds/" + name),
                                      "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title>"
                                      "<link>http://example.com/</link><description>d</description><item><title>"
                                      "One</title><link>http://example.com/one</link></item></channel></rss>"));
    fixture::WriteCacheFile(L"myChannels.opml", L"<?xml version=\"1.0\"?><opml><body><outline title=\"News\" "
                                                L"filename=\"news.xml\" xmlurl=\"" +
                                                    WideOfUtf8(ttrsstest::FeedBase() + name) +
                                                    L"\"/></body></opml>");

    const std::wstring synced = L"Synced: 0 added and 0 removed here, 1 added and 0 removed there; "
                                L"0 read marks sent, 0 applied.";
    const std::wstring nothing = L"Synced: 0 added and 0 removed here, 0 added and 0 removed there; "
                                 L"0 read marks sent, 0 applied.";
    const std::wstring refused = L"Sync failed: the server refused the user or the password.";
    const struct
    {
        const char* what;
        BOOL downloadWindow;
        const WCHAR* password;
        std::wstring line;   // the whole run line
        bool box;            // a message box said it too
    } cases[] = {
        {"in the background", FALSE, L"password", L"Downloaded 1 of 1 sites\n" + synced, false},
        {"in the background, refused", FALSE, L"wrong", L"Downloaded 1 of 1 sites\n" + refused, true},
        {"after the download dialog", TRUE, L"password", nothing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSyncAccount account;
        account.server = ttrsstest::ServerUrl();
        account.user = WideOfUtf8(kUser);
        account.password = c.password;
        account.afterDownload = TRUE;
        ASSERT_TRUE(account.Save());

        fixture::CMainWindowHost host;   // puts the view settings back first
        CSettings::SetShowDownloadWindow(c.downloadWindow);
        // The download dialog ends by itself; message boxes are closed.
        host.boxes.onShown = [](HWND hwnd) {
            WCHAR caption[64] = L"";
            GetWindowTextW(hwnd, caption, 64);
            if (std::wstring(caption).compare(0, 8, L"Download") != 0)
                PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
        };
        ASSERT_TRUE(host.Start());
        host.Command(IDM_DOWNLOADALL);
        ASSERT_TRUE(fixture::WaitFor([&] {
            return !host.window.IsBackgroundRunning() && host.window.RunLine() &&
                   IsWindowVisible(host.window.RunLine()) && RunLineText(host).find(L"Sync") != std::wstring::npos;
        }, 60000)) << testfiles::Utf8(RunLineText(host));
        fixture::Drain();
        EXPECT_EQ(c.line, RunLineText(host));
        int boxes = 0;
        for (const fixture::DialogSeen& seen : host.boxes.seen) {
            if (seen.caption.compare(0, 8, L"Download") == 0)
                continue;
            ++boxes;
            EXPECT_EQ(refused, seen.text);
        }
        EXPECT_EQ(c.box ? 1 : 0, boxes);

        // More than the one line of a download alone, on the tree's last lines.
        RECT line = {}, tree = {};
        GetWindowRect(host.window.RunLine(), &line);
        GetWindowRect(host.window.Tree().Window(), &tree);
        EXPECT_GT(line.bottom - line.top, 16);
        EXPECT_LE(line.bottom, tree.bottom);
        EXPECT_GE(line.top, tree.top);
        if (c.downloadWindow == FALSE && !c.box)
            gui::SaveShot(host.hwnd, "sync_after_download");
    }
    testfiles::ResetCacheAndSettings();
}

} // namespace
