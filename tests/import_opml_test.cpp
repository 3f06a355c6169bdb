// The subscription import driven through its dialog against the in-process HTTP
// server: what replaces "myChannels.opml", what is refused, and the address the
// dialog offers next time.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "feeds/DownloadRun.h"
#include "ui/ImportOpmlDlg.h"
#include "ui/OpmlFiles.h"
#include "res/resource.h"
#include "tests/support/cache_files.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "ui/WindowBase.h"

namespace {

// Runs the real import dialog and checks three places afterwards: the message and status it
// showed, the subscription file in the cache folder, and the address in the registry. DoModal does
// not return until the dialog ends, so each test first starts a script whose steps find the
// dialog, type, press and answer boxes while it is up; the script is checked once the dialog has
// gone. The fixture resets cache and settings, starts a server and writes a list of one site
// before each test. Import and OfferedAddress wrap that sequence for most tests. The export at the
// end is driven the same way, through its message box.
const wchar_t kCaption[] = L"Import OPML";
// The four counts cover the entries of the imported list, not the sites stored afterwards: one old
// site and two new ones give Summary(2, 0, 0, 0).
std::wstring Summary(int added, int already, int withoutAddress, int refused)
{
    return L"Import done: " + std::to_wstring(added) + L" added, " + std::to_wstring(already) + L" already there, " +
           std::to_wstring(withoutAddress) + L" without an address, " + std::to_wstring(refused) +
           L" refused. Select \"Download All\" to get the latest headlines.";
}
const std::wstring kSuccess = Summary(2, 0, 0, 0);
const wchar_t kFailed[] = L"Import failed.";

// Compared byte for byte after a refused import, so a file that was rewritten with the same site
// would be noticed too.
const char kOldFile[] =
    "<?xml version=\"1.0\"?>\r\n<opml><body><outline title=\"Old Site\" filename=\"OldSite.xml\" "
    "xmlurl=\"http://old.example/rss\"/></body></opml>\r\n";

// Its outlines carry no filename, and the address attribute is spelled xmlUrl, where the old file
// has xmlurl; both spellings have to load.
const char kImported[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.1\">\n<head><title>mine</title></head>\n"
    "<body>\n  <outline text=\"One\" title=\"One\" xmlUrl=\"http://one.example/rss\" htmlUrl=\"http://one.example/\"/>\n"
    "  <outline text=\"Two\" title=\"Two\" xmlUrl=\"http://two.example/rss\"/>\n</body>\n</opml>\n";

// "folder path|title|address" of each site of the subscription file, in order.
std::vector<std::wstring> StoredSites()
{
    CChannelList list;
    std::vector<std::wstring> sites;
    // A file that does not load gives this marker, so that it cannot be mistaken for a list
    // without sites.
    if (!list.Load(testfiles::CachePath(L"myChannels.opml").c_str()))
        return {L"(no list)"};
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    // A site outside any folder has an empty path, so its text begins with the bar. The strings
    // are built while list still exists, and an absent address becomes an empty part, as a null
    // pointer cannot be appended.
    for (CChannel* c : channels)
        sites.push_back(CChannelList::FolderPath(c->GetFolder()) + L"|" + c->GetTitle() + L"|" +
                        (c->GetXmlUrl() ? c->GetXmlUrl() : L""));
    return sites;
}

// Merging keeps the old sites in front and adds the new ones behind them in the order of the
// imported file.
const std::vector<std::wstring> kOldAndImported = {L"|Old Site|http://old.example/rss", L"|One|http://one.example/rss",
                                                   L"|Two|http://two.example/rss"};

std::wstring StoredImportUrl(bool* present)
{
    HKEY hKey = nullptr;
    *present = false;
    // After a reset the key may be missing altogether; that counts as no stored address, not as a
    // failure.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, testfiles::SettingsKey(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return std::wstring();
    WCHAR value[2048] = {};
    // One character is held back: a registry string may be stored without its terminator, and the
    // zeroed end of the buffer then supplies it.
    DWORD size = sizeof(value) - sizeof(WCHAR);
    LONG status = RegQueryValueExW(hKey, L"OPMLImportUrl", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(hKey);
    *present = status == ERROR_SUCCESS;
    // If the value does not exist, the buffer is still all zeros and the result is an empty
    // string; present tells that from an empty value.
    return value;
}

// What one pass through the dialog showed. The result starts at -1, which is neither the IDOK of a
// finished import nor the 0 of a dialog left without one.
struct ImportRun
{
    INT_PTR result = -1;
    std::wstring offered;              // the address field when the dialog opened
    std::wstring message;              // the message box after Import Now
    std::wstring question;             // the question before a replacement
    std::wstring status;               // the status line when the box was shown
    std::vector<std::wstring> statusTexts;
};

class ImportOpmlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes first, as it would otherwise clear the list written below. If one of the
        // assertions fails, the test body is skipped but TearDown still runs.
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", kOldFile));
    }
    void TearDown() override { m_server.Stop(); }

    // Opens the dialog, types the address (unless null), presses Import Now (or
    // Enter in the address field) and reads the message; a failed import leaves
    // the dialog open, and the user presses Done.
    // replaceAnswer: tick "Replace the whole list" and answer its question so.
    ImportRun Import(const wchar_t* address, bool byEnter = false, int replaceAnswer = 0)
    {
        ImportRun run;
        // Created before the dialog, so that the first status text is caught as well.
        gui::CTextLog log(IDC_IMPORT_STATUS);
        gui::CUiScript script;
        // Set by the first step and used by the later ones through the reference, so the steps
        // depend on their order.
        HWND hDlg = nullptr;
        // A step returns false as long as what it waits for is not there yet, and true when the
        // next one may begin.
        script.Step("dialog open", [&] { return (hDlg = gui::FindDialog(kCaption)) != nullptr; })
            .Step("type and import", [&] {
                // Read before anything is typed, as the typed address replaces it.
                run.offered = gui::ItemText(hDlg, IDC_IMPORT_URL);
                if (address)
                    gui::SetItemText(hDlg, IDC_IMPORT_URL, address);
                // The default of 0 is no button's identifier, so it can mean that the box stays
                // unticked and no question is expected.
                if (replaceAnswer)
                    CheckDlgButton(hDlg, IDC_IMPORT_REPLACE, BST_CHECKED);
                if (byEnter)
                    gui::PressEnterIn(hDlg, IDC_IMPORT_URL);
                else
                    gui::Press(hDlg, IDC_IMPORT_NOW);
                return true;
            })
            .Step("read the message", [&] {
                HWND hBox = gui::FindDialog(L"Rillcaster");
                if (!hBox)
                    return false;
                // With the replace box ticked, two boxes of the same title may come. The first is
                // the question; after IDYES this returns false, so the step runs again, and with
                // run.question now filled it reads the result message. After IDNO no second box
                // follows and the step is finished.
                if (replaceAnswer && run.question.empty()) {
                    // "No" leaves the dialog open with nothing more to say.
                    return gui::AnswerMessageBox(L"Rillcaster", replaceAnswer, &run.question) &&
                           replaceAnswer == IDNO;
                }
                // Read before the box is answered, because a successful import closes the dialog
                // and the status line with it.
                run.status = gui::ItemText(hDlg, IDC_IMPORT_STATUS);
                return gui::AnswerMessageBox(L"Rillcaster", IDOK, &run.message);
            })
            .Step("Done after a failure", [&] {
                // After a success the dialog is gone and this step cannot complete, which
                // MayEndBefore allows.
                if (!gui::FindDialog(kCaption))
                    return false;
                gui::PostCommand(hDlg, IDOK);
                return true;
            })
            .MayEndBefore();   // only "Done" may be left: a successful import closes the dialog
        CImportOpmlDlg dlg;
        script.Start();
        run.result = dlg.DoModal(g_hInstance, nullptr);
        EXPECT_TRUE(script.Finish()) << script.Failure();
        // Answering No ends the attempt without a message box, so an empty message is right in
        // that case alone.
        if (replaceAnswer != IDNO) {
            EXPECT_FALSE(run.message.empty()) << "no message box";
        }
        run.statusTexts = log.Texts();
        return run;
    }

    // Opens the dialog, reads the offered address and presses Done.
    std::wstring OfferedAddress(INT_PTR* result)
    {
        std::wstring offered;
        gui::CUiScript script;
        script.Step("dialog open", [&] {
            HWND hDlg = gui::FindDialog(kCaption);
            if (!hDlg)
                return false;
            // The address has to be read before the command is posted, since IDOK closes the
            // dialog.
            offered = gui::ItemText(hDlg, IDC_IMPORT_URL);
            gui::PostCommand(hDlg, IDOK);
            return true;
        });
        CImportOpmlDlg dlg;
        script.Start();
        *result = dlg.DoModal(g_hInstance, nullptr);
        EXPECT_TRUE(script.Finish()) << script.Failure();
        return offered;
    }

    // The test framework builds a new fixture for every test, so routes and request counts do not
    // carry over from one test to the next.
    CHttpTestServer m_server;
};

TEST_F(ImportOpmlTest, ValidListIsMergedIntoTheOldOneAndIsOfferedAgain)
{
    m_server.SetRoute("/mine.opml", HttpTestResponse::Ok(kImported));
    const std::wstring url = m_server.Url(L"/mine.opml");

    ImportRun run = Import(url.c_str());
    EXPECT_EQ(run.result, IDOK);
    // The settings were just reset, so no earlier address can be offered.
    EXPECT_EQ(run.offered, L"");
    EXPECT_EQ(run.message, kSuccess);
    EXPECT_EQ(run.status, L"Imported.");
    // The whole sequence is compared, so an extra, missing or repeated status text fails the test.
    const std::vector<std::wstring> expected = {L"Downloading OPML subscription file",
                                                L"Verifying the new subscription file", L"Imported."};
    EXPECT_EQ(run.statusTexts, expected);
    EXPECT_EQ(StoredSites(), kOldAndImported);
    // The working copy of the download must be gone once its sites are in the list.
    EXPECT_FALSE(testfiles::CacheFileExists(L"validateopml.xml"));
    bool present = false;
    EXPECT_EQ(StoredImportUrl(&present), url);

    INT_PTR result = -1;
    EXPECT_EQ(OfferedAddress(&result), url);
    EXPECT_EQ(result, 0);   // Done without importing
    EXPECT_EQ(StoredSites(), kOldAndImported);

    // Imported again: everything is there already.
    run = Import(url.c_str());
    // Both addresses are recognised, so nothing is added and the list does not grow to five
    // entries.
    EXPECT_EQ(run.message, Summary(0, 2, 0, 0));
    EXPECT_EQ(StoredSites(), kOldAndImported);
}

// Enter after typing the address imports it; it does not end the dialog unused.
TEST_F(ImportOpmlTest, EnterInTheAddressFieldImports)
{
    m_server.SetRoute("/mine.opml", HttpTestResponse::Ok(kImported));
    ImportRun run = Import(m_server.Url(L"/mine.opml").c_str(), true);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.message, kSuccess);
    EXPECT_EQ(StoredSites(), kOldAndImported);
}

TEST_F(ImportOpmlTest, EmptyListIsAList)
{
    // Well-formed and without a site, this counts as an import of nothing: the dialog succeeds and
    // the old site stays. An answer with no bytes at all is refused, as the next test shows.
    const char kEmpty[] = "<?xml version=\"1.0\"?><opml><body></body></opml>";
    m_server.SetRoute("/empty.opml", HttpTestResponse::Ok(kEmpty));
    ImportRun run = Import(m_server.Url(L"/empty.opml").c_str());
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.message, Summary(0, 0, 0, 0));
    EXPECT_EQ(StoredSites(), std::vector<std::wstring>{L"|Old Site|http://old.example/rss"});
}

TEST_F(ImportOpmlTest, WhatIsNotASubscriptionListIsRefusedSayingWhyAndTheOldFileStays)
{
    // Started just to obtain a local address and then stopped, so that nothing listens there when
    // the dialog tries it.
    CHttpTestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::wstring closedUrl = closed.Url(L"/list.opml");
    closed.Stop();

    const std::string imported(kImported);
    const wchar_t kNotList[] = L"The file is not a subscription list.";
    struct Case
    {
        const char* name;
        HttpTestResponse response;
        const wchar_t* status;
        // False sends the dialog to the stopped server; the response of that row is set as a route
        // but not requested.
        bool reachable;
    };
    // The truncated list is a complete transfer of half the XML, while "cut short" loses the
    // connection after 30 bytes. The 404 carries a valid list as its body, so the status alone
    // must be enough to refuse it.
    const Case cases[] = {
        {"web page", HttpTestResponse::Ok("<html><head><title>Hi</title></head><body><p>Welcome<br></body></html>"),
         kNotList, true},
        {"feed", HttpTestResponse::Ok("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title>"
                                      "<link>http://t.example/</link></channel></rss>"),
         kNotList, true},
        {"truncated list", HttpTestResponse::Ok(imported.substr(0, imported.size() / 2)), kNotList, true},
        {"empty body", HttpTestResponse::Ok(""), kNotList, true},
        {"404", HttpTestResponse::Status(404, kImported), L"The server answered with HTTP status 404.", true},
        {"cut short", HttpTestResponse::Ok(kImported).DropAfter(30),
         L"The download ended before the whole file arrived.", true},
        {"no server there", HttpTestResponse::Ok(kImported), L"Could not connect to the host.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.SetRoute("/list.opml", c.response);
        ImportRun run = Import(c.reachable ? m_server.Url(L"/list.opml").c_str() : closedUrl.c_str());
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.message, kFailed);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), kOldFile);
        // No partial download may stay behind. This also gives the next row the same starting
        // state, as the rows share one fixture.
        EXPECT_EQ(testfiles::CacheFiles(), std::vector<std::wstring>{L"myChannels.opml"});
        // Starts as true, so the check below passes only if the lookup really found no value: a
        // failed address is not remembered.
        bool present = true;
        StoredImportUrl(&present);
        EXPECT_FALSE(present);
    }
}

// While the list downloads the window answers, Import Now is its Cancel, and
// Done, Escape or the close box end the dialog at once.
TEST_F(ImportOpmlTest, ASlowDownloadCanBeCancelledOrLeftAtOnce)
{
    m_server.SetRoute("/slow.opml", HttpTestResponse::Ok(kImported).NeverAnswer());
    const std::wstring url = m_server.Url(L"/slow.opml");
    enum class Way { ImportNowIsCancel, Done, Escape, CloseBox };
    const Way ways[] = {Way::ImportNowIsCancel, Way::Done, Way::Escape, Way::CloseBox};
    for (Way way : ways) {
        SCOPED_TRACE(static_cast<int>(way));
        // The server counts the requests of all four rounds, so each round waits for the number to
        // move from where it stood.
        const size_t before = m_server.RequestCount();
        bool answered = false;
        std::wstring cancelledStatus, buttonAfter;
        gui::CUiScript script;
        HWND hDlg = nullptr;
        script.Step("dialog open", [&] { return (hDlg = gui::FindDialog(kCaption)) != nullptr; })
            .Step("type and import", [&] {
                gui::SetItemText(hDlg, IDC_IMPORT_URL, url.c_str());
                gui::Press(hDlg, IDC_IMPORT_NOW);
                return true;
            })
            .Step("the server holds the request", [&] {
                if (m_server.RequestCount() == before)
                    return false;
                EXPECT_EQ(gui::ItemText(hDlg, IDC_IMPORT_NOW), L"Cancel");
                EXPECT_EQ(gui::ItemText(hDlg, IDC_IMPORT_STATUS), L"Downloading OPML subscription file");
                // Another thread's message is answered: the UI thread is not in the transfer.
                std::thread asker([&] {
                    DWORD_PTR chars = 0;
                    WCHAR text[64] = {};
                    // A return of 0 means that the window did not handle the message within 5
                    // seconds, as would happen if its thread were blocked in the download.
                    answered = SendMessageTimeoutW(hDlg, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text),
                                                   SMTO_ABORTIFHUNG, 5000, &chars) != 0;
                });
                gui::WaitUntil([&] { return answered; }, 5000);
                // The thread uses locals of this step and of the test by reference, so it must
                // have ended before they go; destroying a joinable std::thread would end the
                // program.
                asker.join();
                switch (way) {
                case Way::ImportNowIsCancel: gui::Press(hDlg, IDC_IMPORT_NOW); break;
                case Way::Done: gui::PostCommand(hDlg, IDOK); break;
                case Way::Escape:
                    // Posted to the address field, where the focus of a typing user would be, so
                    // that the key takes the dialog's normal keyboard path.
                    PostMessageW(GetDlgItem(hDlg, IDC_IMPORT_URL), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                    break;
                case Way::CloseBox: PostMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0); break;
                }
                return true;
            })
            .Step("cancelled, the dialog open", [&] {
                // The button gets its old label back when the cancel is complete. In the other
                // three ways the dialog closes instead, and this step is left undone.
                if (gui::ItemText(hDlg, IDC_IMPORT_NOW) != L"Import Now")
                    return false;
                cancelledStatus = gui::ItemText(hDlg, IDC_IMPORT_STATUS);
                    EXPECT_FALSE(gui::FindDialog(L"Rillcaster"));   // a cancel is no failure to report
                gui::PostCommand(hDlg, IDOK);
                return true;
            })
            .MayEndBefore();   // only the Import Now way leaves the dialog open
        CImportOpmlDlg dlg;
        script.Start();
        INT_PTR result = dlg.DoModal(g_hInstance, nullptr);
        // The cancel ended the transfer and its connection, whatever the server does.
        EXPECT_TRUE(gui::WaitUntil([&] { return m_server.OpenRequests() == 0; }));
        EXPECT_TRUE(script.Finish()) << script.Failure();
        EXPECT_TRUE(answered);
        // All four ways count as leaving without an import, including the one that cancels first
        // and then presses Done.
        EXPECT_EQ(result, 0);
        if (way == Way::ImportNowIsCancel) {
            EXPECT_EQ(cancelledStatus, L"The import was cancelled.");
        }
        EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), kOldFile);
        EXPECT_EQ(testfiles::CacheFiles(), std::vector<std::wstring>{L"myChannels.opml"});
    }
}

TEST_F(ImportOpmlTest, EmptyOrBadAddressShowsTheAddressMessage)
{
    // Taken from the string resource, so a change of its wording does not break the test.
    WCHAR expected[64] = {};
    LoadStringW(g_hInstance, IDS_INVALIDIMPORTURL, expected, 64);
    // The empty string is typed into the field; a null pointer would have left the field as it
    // was.
    const wchar_t* addresses[] = {L"", L"just words"};
    for (const wchar_t* address : addresses) {
        SCOPED_TRACE(testing::Message() << "'" << address << "'");
        m_server.ClearRequests();
        ImportRun run = Import(address);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.message, kFailed);
        EXPECT_EQ(run.status, expected);
        // The address is turned down before any connection is made. The requests were cleared
        // above, so the count belongs to this address alone.
        EXPECT_EQ(m_server.RequestCount(), 0u);
        EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), kOldFile);
    }
}

TEST_F(ImportOpmlTest, LongAddressIsImportedAndStoredButNotOfferedAgain)
{
    // The port can have a varying number of digits, so the path is sized to fill up to 300. With a
    // base address of 22 characters it gets 278: a slash, 272 letters and ".opml", the slash and
    // the ending being the 6 taken off below.
    const size_t pathLength = 300 - m_server.Url(L"").size();
    const std::string path = "/" + std::string(pathLength - 6, 'x') + ".opml";
    m_server.SetRoute(path, HttpTestResponse::Ok(kImported));
    const std::wstring url = m_server.Url(std::wstring(path.begin(), path.end()));
    ASSERT_EQ(url.size(), 300u);

    ImportRun run = Import(url.c_str());
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(StoredSites(), kOldAndImported);
    bool present = false;
    EXPECT_EQ(StoredImportUrl(&present), url);

    INT_PTR result = -1;
    // The registry keeps the whole address, as checked above, but the field stays empty instead of
    // showing a shortened one.
    EXPECT_EQ(OfferedAddress(&result), L"");
}

TEST_F(ImportOpmlTest, ListThatCannotReplaceTheFileIsRefusedAndTheOldFileStays)
{
    m_server.SetRoute("/mine.opml", HttpTestResponse::Ok(kImported));
    // Another program reads the file and lets nobody replace it meanwhile.
    HANDLE hReader = CreateFileW(testfiles::CachePath(L"myChannels.opml").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle shares reading only: the import can still load the old list to merge into, while
    // writing, deleting or replacing the file fails.
    ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
    ImportRun run = Import(m_server.Url(L"/mine.opml").c_str());
    // Closed before the checks, so that the file is free again for the next test's reset whatever
    // they find.
    CloseHandle(hReader);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.message, kFailed);
    EXPECT_EQ(run.status, L"The subscription file could not be replaced.");
    EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), kOldFile);
    EXPECT_FALSE(testfiles::CacheFileExists(L"validateopml.xml"));
    bool present = true;
    StoredImportUrl(&present);
    EXPECT_FALSE(present);
}

// Lists from other readers carry no "filename": titles that share their first
// 14 characters must still download into a file each.
TEST_F(ImportOpmlTest, SimilarTitlesDownloadIntoAFileEach)
{
    const char* titles[] = {"The Daily Example Weblog", "The Daily Example Wire", "The New York Times - World",
                            "The New York Times - Business", "The New York Times - Arts", "Validate RSS"};
    std::string opml = "<?xml version=\"1.0\"?><opml version=\"1.1\"><body>";
    for (size_t i = 0; i < std::size(titles); ++i) {
        std::string route = "/feed" + std::to_string(i) + ".xml";
        // Each feed carries its own title, which later shows whose bytes ended in which file.
        m_server.SetRoute(route, HttpTestResponse::Ok(std::string("<rss><channel><title>") + titles[i] +
                                                      "</title></channel></rss>"));
        std::wstring url = m_server.Url(std::wstring(route.begin(), route.end()).c_str());
        opml += std::string("<outline text=\"x\" title=\"") + titles[i] + "\" xmlUrl=\"" +
                std::string(url.begin(), url.end()) + "\"/>";
    }
    opml += "</body></opml>";
    m_server.SetRoute("/similar.opml", HttpTestResponse::Ok(opml));
    // Without the old list the stored channels are exactly the six titles in order, so channels[i]
    // can be checked against titles[i]. It also covers an import when no list exists yet.
    ASSERT_TRUE(DeleteFileW(testfiles::CachePath(L"myChannels.opml").c_str()));
    ASSERT_EQ(Import(m_server.Url(L"/similar.opml").c_str()).result, IDOK);

    CChannelList list;
    ASSERT_EQ(list.Load(testfiles::CachePath(L"myChannels.opml").c_str()), 1);
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    ASSERT_EQ(channels.size(), std::size(titles));
    CDownloadRun run(channels, nullptr);
    run.Run();
    // Run fetches and ApplyResults takes over the outcome, so the states and files are looked at
    // after both.
    run.ApplyResults();
    for (size_t i = 0; i < channels.size(); ++i)
        ASSERT_EQ(channels[i]->m_downloadStatus.load(), DownloadStatus::Done) << titles[i];
    for (size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        std::string stored = testfiles::ReadCacheFile(channels[i]->GetFileName());
        // If two channels shared a file, the later download would overwrite the earlier and one
        // title would be missing here. The brackets make the whole title match, not just a part of
        // a longer one.
        EXPECT_NE(stored.find(std::string(">") + titles[i] + "<"), std::string::npos) << stored;
    }
    // The name is the title without blanks, cut so that a number fits: "TheDailyExamp" has 13
    // characters and the 2 makes it 14. "Validate RSS" resembles no other title here, yet its name
    // is expected to end in 2 as well.
    EXPECT_STREQ(channels[1]->GetFileName(), L"TheDailyExamp2.xml");
    EXPECT_STREQ(channels[5]->GetFileName(), L"ValidateRSS2.xml");
}

// Another reader's export with its feeds in folders: every feed arrives, in
// its folder, from an address or from a file typed or chosen on the device;
// the summary counts what was added, there already, without an address and
// refused.
TEST_F(ImportOpmlTest, FoldersOfAnotherReaderArriveWholeFromAnAddressOrAFile)
{
    // Code and Kernel are new. "Old again" differs from the stored address just in case and a
    // final slash, so it counts as already there. The note has no address, and the javascript
    // address is refused. Together that is Summary(2, 1, 1, 1).
    const std::string nested =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>Other</title></head><body>\n"
        "<outline text=\"Tech\" title=\"Tech\">\n"
        "  <outline text=\"Code\" type=\"rss\" xmlUrl=\"http://code.example/rss\"/>\n"
        "  <outline text=\"Deep\"><outline text=\"Kernel\" type=\"rss\" xmlUrl=\"https://kernel.example/feed\"/></outline>\n"
        "</outline>\n"
        "<outline text=\"Old again\" type=\"rss\" xmlUrl=\"HTTP://OLD.EXAMPLE/rss/\"/>\n"
        "<outline text=\"A note\" type=\"rss\"/>\n"
        "<outline text=\"Script\" type=\"rss\" xmlUrl=\"javascript:alert(1)\"/>\n"
        "</body></opml>\n";
    // Nested folders are joined with " / ", and a folder that has a text but no title is named by
    // its text.
    const std::vector<std::wstring> merged = {L"|Old Site|http://old.example/rss", L"Tech|Code|http://code.example/rss",
                                              L"Tech / Deep|Kernel|https://kernel.example/feed"};
    m_server.SetRoute("/nested.opml", HttpTestResponse::Ok(nested));
    ImportRun run = Import(m_server.Url(L"/nested.opml").c_str());
    EXPECT_EQ(run.message, Summary(2, 1, 1, 1));
    EXPECT_EQ(StoredSites(), merged);

    // The same from a file, by its path typed with blanks around it.
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", kOldFile));
    // The name contains a blank, so trimming the typed path may take blanks from its ends but not
    // from within.
    const std::wstring file = testfiles::CacheFolder() + L"\\other reader.opml";
    ASSERT_TRUE(testfiles::WriteBytes(file, nested));
    run = Import((L"  " + file + L" ").c_str());
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.message, Summary(2, 1, 1, 1));
    EXPECT_EQ(StoredSites(), merged);
    // Still the one request of the first import: the path was read from disk and not sent to the
    // server.
    EXPECT_EQ(m_server.RequestCount(), 1u);

    // A path that is not there names itself.
    const std::wstring missing = testfiles::CacheFolder() + L"\\missing.opml";
    run = Import(missing.c_str());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.status, L"The file " + missing + L" could not be read. Check the path and that the file is there.");
    EXPECT_EQ(StoredSites(), merged);
}

// An address typed without a scheme is tried over https, then over http; the
// summary says when http was taken.
TEST_F(ImportOpmlTest, ABareAddressThatFallsBackToHttpSaysSo)
{
    m_server.SetRoute("/mine.opml", HttpTestResponse::Ok(kImported));
    const std::wstring bare = m_server.Url(L"/mine.opml").substr(7);   // "127.0.0.1:port/mine.opml"
    ImportRun run = Import(bare.c_str());
    EXPECT_EQ(run.result, IDOK);
    // The test server speaks plain http, so the attempt over https fails first. The note follows
    // the normal summary and shows the full address that was used in the end.
    EXPECT_EQ(run.message, Summary(2, 0, 0, 0) + L" The address does not answer over https: the list was fetched "
                                                  L"over http (http://" + bare + L").");
    EXPECT_EQ(StoredSites(), kOldAndImported);
}

TEST_F(ImportOpmlTest, ReplacingTheWholeListAsksFirst)
{
    m_server.SetRoute("/mine.opml", HttpTestResponse::Ok(kImported));
    const std::wstring url = m_server.Url(L"/mine.opml");
    ImportRun run = Import(url.c_str(), false, IDNO);
    EXPECT_EQ(run.question,
              L"Replace the whole list? Every site you subscribe to now is removed and the imported list takes its place.");
    // After No the dialog stays open, and it is the helper's press of Done that ends it with 0.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), kOldFile);

    run = Import(url.c_str(), false, IDYES);
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.message, kSuccess);
    // The old site is gone this time. The extra parentheses are needed because the preprocessor
    // would take the comma inside the braces as one between macro arguments.
    EXPECT_EQ(StoredSites(), (std::vector<std::wstring>{L"|One|http://one.example/rss", L"|Two|http://two.example/rss"}));
}

// Merged into a list that does not load, the user's sites would be lost.
TEST_F(ImportOpmlTest, AnUnreadableListIsNotMergedInto)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", "<opml><body><outline title=\"cut"));
    m_server.SetRoute("/mine.opml", HttpTestResponse::Ok(kImported));
    ImportRun run = Import(m_server.Url(L"/mine.opml").c_str());
    EXPECT_EQ(run.result, 0);
    // The status names the list that could not be loaded, not the imported address, so the user
    // knows which file needs attention.
    EXPECT_NE(run.status.find(testfiles::CachePath(L"myChannels.opml")), std::wstring::npos) << run.status;
    EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), "<opml><body><outline title=\"cut");
}

// The export writes the stored list, folders and all, reads it back and says
// where it went; a place it cannot write to is named in the failure.
TEST_F(ImportOpmlTest, ExportWritesTheStoredListAndNamesTheFile)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(
        L"myChannels.opml", "<opml><body><outline text=\"Tech\"><outline title=\"Code\" xmlurl=\"http://code.example/\"/>"
                            "</outline><outline title=\"Top\" xmlurl=\"http://top.example/\"/></body></opml>"));
    const std::wstring target = testfiles::CacheFolder() + L"\\exported list.opml";
    std::wstring said;
    gui::CUiScript script;
    script.Step("the report", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDOK, &said); });
    // The export shows its message box before it returns, so the script has to be running first;
    // otherwise nobody would answer the box.
    script.Start();
    EXPECT_EQ(ExportSubscriptionsTo(nullptr, target), 1);
    EXPECT_TRUE(script.Finish()) << script.Failure();
    // Two sites, Code and Top: the folder around Code is not counted.
    EXPECT_EQ(said, L"Exported 2 sites to " + target + L".");
    const std::string written = testfiles::ReadBytes(target);
    // The export writes more than was stored: the folder had only a text and the site only a
    // title, and both come out with text and title. The address attribute changes from xmlurl to
    // xmlUrl.
    EXPECT_NE(written.find("<outline text=\"Tech\" title=\"Tech\"><outline text=\"Code\" title=\"Code\" type=\"rss\" "
                           "xmlUrl=\"http://code.example/\""),
              std::string::npos)
        << written;

    // The folder in this path does not exist, so the file cannot be created there.
    const std::wstring nowhere = testfiles::CacheFolder() + L"\\no such folder\\list.opml";
    gui::CUiScript failing;
    failing.Step("the failure", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDOK, &said); });
    failing.Start();
    EXPECT_EQ(ExportSubscriptionsTo(nullptr, nowhere), 0);
    EXPECT_TRUE(failing.Finish()) << failing.Failure();
    EXPECT_EQ(said, L"The list could not be written to " + nowhere +
                        L". Choose another folder or file name, and check that there is room on the disk.");
}

}  // namespace
