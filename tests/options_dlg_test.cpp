// The Options dialog driven as a user would: the cache size and its button, the
// Referer kept only on OK, and the import opened from it.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <cwchar>
#include <string>
#include <vector>
#include "net/HttpFetcher.h"
#include "feeds/UserFetchSettings.h"
#include "model/Settings.h"
#include "platform/MessageBoxFit.h"
#include "res/resource.h"
#include "tests/support/cache_files.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "ui/OptionsDlg.h"
#include "ui/WindowBase.h"

namespace {

// The window title by which the steps recognise the dialog, both when it opens and when they check
// that it is still there or has come back.
const wchar_t kCaption[] = L"Options";

std::wstring StoredReferer(bool* present)
{
    // Room for 255 characters and the final null, the same length at which a long value is
    // expected to be cut. The flag tells a stored empty value from no value at all, since both
    // give empty text.
    WCHAR value[256] = {};
    *present = CSettings::GetHTTPReferAddr(value) != 0;
    return value;
}

class OptionsTest : public testing::Test
{
protected:
    void SetUp() override { testfiles::ResetCacheAndSettings(); }

    void Open()
    {
        // The size and the folder arrive by posted messages after start-up.
        m_script.Step("Options open", [this] {
            // Keeps the handle for the steps that follow. The step gives false until the dialog
            // exists and both fields have text, so no later step reads a half-filled dialog.
            m_hDlg = gui::FindDialog(kCaption);
            return m_hDlg && !gui::ItemText(m_hDlg, IDC_OPTIONS_CACHESIZE).empty() &&
                   !gui::ItemText(m_hDlg, IDC_OPTIONS_FOLDER).empty();
        });
    }
    // Queues an action that needs no waiting. It runs inside Run and not when it is queued, so
    // locals it captures by reference have to live until Run returns.
    void Then(const char* what, std::function<void()> action)
    {
        m_script.Step(what, [action] {
            action();
            return true;
        });
    }
    void Command(int id)
    {
        // Captures this and reads m_hDlg when the step runs; at the time of the call the dialog
        // has not been opened yet.
        m_script.Step("command", [this, id] {
            gui::PostCommand(m_hDlg, id);
            return true;
        });
    }
    INT_PTR Run()
    {
        COptionsDlg dlg;
        // Started before DoModal, which does not return until the dialog closes. The queued steps
        // therefore have to end with a command that closes it.
        m_script.Start();
        // The tests expect IDOK from this after Cancel as well, so the result does not tell which
        // button was used. What was stored does.
        INT_PTR result = dlg.DoModal(g_hInstance, nullptr);
        EXPECT_TRUE(m_script.Finish()) << m_script.Failure();
        return result;
    }

    gui::CUiScript m_script;
    HWND m_hDlg = nullptr;
};

TEST_F(OptionsTest, CacheSizeAndClearButtonFollowTheFeedFiles)
{
    struct Case
    {
        const char* name;
        std::vector<size_t> sizes;
        const wchar_t* text;
        bool enabled;
    };
    // The size is rounded down to whole KB: 1000 + 500 bytes show as 1 KB and 1024 + 1024 + 100 =
    // 2148 bytes as 2 KB. With 1023 bytes the text is 0 KB and the button stays off although a
    // file exists.
    const Case cases[] = {
        {"no feed files", {}, L"0 KB", false},
        {"1,500 bytes", {1000, 500}, L"1 KB", true},
        {"under 1,024 bytes", {1023}, L"0 KB", false},
        {"2 KB and a bit", {1024, 1024, 100}, L"2 KB", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test and not once per case, so files of the case before have to be
        // removed here.
        testfiles::ResetCacheAndSettings();
        // The sites' files are the cache; the subscription file is never counted.
        std::string list = "<opml><body>";
        // Nine descriptions of 600 characters make the subscription file larger than 5 KB. If it
        // were counted, every expected size would be wrong.
        for (int i = 1; i <= 9; ++i)
            list += "<outline title=\"Feed\" filename=\"feed" + std::to_string(i) + ".xml\" description=\"" +
                    std::string(600, 'o') + "\"/>";
        ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", list + "</body></opml>"));
        // No outline names this file, so its 4096 bytes must not appear in the size either; they
        // would add 4 KB.
        ASSERT_TRUE(testfiles::WriteCacheFile(L"notes.xml", std::string(4096, 'n')));   // the user's own
        int n = 0;
        // Names the files feed1.xml, feed2.xml and so on, to match the file names in the list
        // above. A case with more than nine sizes would write files the list does not know.
        for (size_t size : c.sizes)
            ASSERT_TRUE(testfiles::WriteCacheFile((L"feed" + std::to_wstring(++n) + L".xml").c_str(),
                                              std::string(size, 'f')));
        // The script still holds the steps of the previous case; without this they would be part
        // of the next run.
        m_script.Reset();
        std::wstring text, folder;
        // Both flags start at the opposite of what is expected, so the checks cannot pass if the
        // step that reads them never ran.
        bool enabled = !c.enabled, folderEnabled = true;
        Open();
        Then("look", [&] {
            text = gui::ItemText(m_hDlg, IDC_OPTIONS_CACHESIZE);
            enabled = IsWindowEnabled(GetDlgItem(m_hDlg, IDC_OPTIONS_CLEARCACHE)) != FALSE;
            folder = gui::ItemText(m_hDlg, IDC_OPTIONS_FOLDER);
            folderEnabled = IsWindowEnabled(GetDlgItem(m_hDlg, IDC_OPTIONS_FOLDER)) != FALSE;
        });
        Command(IDCANCEL);
        EXPECT_EQ(Run(), IDOK);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(folder, testfiles::CacheFolder());
        EXPECT_FALSE(folderEnabled);
    }
}

TEST_F(OptionsTest, ClearCacheDeletesTheFeedsButNotTheSubscriptions)
{
    const std::string subscriptions = "<opml><body><outline title=\"One\" filename=\"One.xml\"/>"
                                      "<outline title=\"Two\" filename=\"Two.xml\"/></body></opml>";
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", subscriptions));
    ASSERT_TRUE(testfiles::WriteCacheFile(L"One.xml", std::string(1000, 'a')));
    ASSERT_TRUE(testfiles::WriteCacheFile(L"Two.xml", std::string(500, 'b')));
    // Goes with the feeds only because the question about read marks is answered with No further
    // down.
    ASSERT_TRUE(testfiles::WriteCacheFile(L"One.read", "marks"));
    ASSERT_TRUE(testfiles::WriteCacheFile(L"notes.xml", "the user's own"));
    std::wstring readMarksQuestion;
    std::wstring before, after;
    bool enabledAfter = true;
    Open();
    Then("press Clear Cache", [&] {
        before = gui::ItemText(m_hDlg, IDC_OPTIONS_CACHESIZE);
        gui::Press(m_hDlg, IDC_OPTIONS_CLEARCACHE);
    });
    m_script.Step("say yes", [] { return gui::AnswerMessageBox(L"Rillcaster", IDYES); });
    // The second box comes after the first was answered with Yes. No means that the marks are
    // deleted too, and the text is kept for the comparison below.
    m_script.Step("read marks go", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDNO, &readMarksQuestion); });
    // Returns true once the new size is shown, so the dialog is not closed before the result of
    // clearing is visible. The button's state is read in the same pass as the size that ends the
    // wait.
    m_script.Step("size shown again", [&] {
        after = gui::ItemText(m_hDlg, IDC_OPTIONS_CACHESIZE);
        enabledAfter = IsWindowEnabled(GetDlgItem(m_hDlg, IDC_OPTIONS_CLEARCACHE)) != FALSE;
        return after == L"0 KB";
    });
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(before, L"1 KB");
    EXPECT_FALSE(enabledAfter);
    EXPECT_EQ(readMarksQuestion, L"Keep the read marks? Yes: the headlines you have read stay read when they come "
                                 L"back. No: every headline is new again.");
    // Only the sites' files went: the user's own file stays.
    EXPECT_EQ(testfiles::CacheFiles(), (std::vector<std::wstring>{L"myChannels.opml", L"notes.xml"}));
    // Compares the bytes and not just the presence of the file, so rewriting the list while
    // clearing would fail as well.
    EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), subscriptions);
}

TEST_F(OptionsTest, RefererIsStoredOnOkOnly)
{
    struct Case
    {
        const char* name;
        std::wstring typed;
        int command;
        std::wstring stored;
    };
    // 19 + 300 = 319 characters, well over the 255 that are expected to be kept.
    const std::wstring longText = L"http://ref.example/" + std::wstring(300, L'r');
    const Case cases[] = {
        {"Cancel keeps the old value", L"http://new.example/", IDCANCEL, L"http://old.example/"},
        {"OK stores the new value", L"http://new.example/", IDOK, L"http://new.example/"},
        {"OK with an empty field", L"", IDOK, L""},
        {"OK with a long value", longText, IDOK, longText.substr(0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(CSettings::SetHTTPReferAddr(L"http://old.example/"));
        m_script.Reset();
        std::wstring offered;
        Open();
        Then("type", [&] {
            // Read before the field is changed, to show that the dialog opens with the stored
            // value.
            offered = gui::ItemText(m_hDlg, IDC_OPTIONS_REFERER);
            gui::SetItemText(m_hDlg, IDC_OPTIONS_REFERER, c.typed.c_str());
        });
        Command(c.command);
        EXPECT_EQ(Run(), IDOK);
        EXPECT_EQ(offered, L"http://old.example/");
        bool present = false;
        EXPECT_EQ(StoredReferer(&present), c.stored);
        // Holds for the empty case too: OK with an empty field stores an empty value and does not
        // remove the setting.
        EXPECT_TRUE(present);
    }
}

TEST_F(OptionsTest, EmptyRefererTurnsTheHeaderOff)
{
    CHttpTestServer server;
    ASSERT_TRUE(server.Start());
    server.SetRoute("/feed.xml", HttpTestResponse::Ok("<rss/>"));
    // Sends one real request to the local server and returns what arrived there. UserFetchSettings
    // is built anew on each call, after the dialog has closed.
    auto fetch = [&server] {
        std::wstring url = server.Url(L"/feed.xml");
        WCHAR host[261] = {};
        const WCHAR* object = nullptr;
        CUrlEndpoint endpoint;
        EXPECT_TRUE(CHttpFetcher::SplitUrl(url.c_str(), host, &object, &endpoint));
        std::wstring path = testfiles::CachePath(L"fetched.xml");
        EXPECT_TRUE(CHttpFetcher::DownloadFile(host, object, path.c_str(), nullptr, endpoint, UserFetchSettings()));
        return server.LastRequest();
    };
    // The address comes first to show that the header is sent at all; without it the missing
    // header in the second round would prove nothing. Settings are not reset in between, so the
    // empty text also has to replace a stored value.
    const std::wstring typed[] = {L"http://ref.example/page", L""};
    for (const std::wstring& text : typed) {
        m_script.Reset();
        Open();
        Then("type", [&] { gui::SetItemText(m_hDlg, IDC_OPTIONS_REFERER, text.c_str()); });
        Command(IDOK);
        EXPECT_EQ(Run(), IDOK);
        HttpTestRequest request = fetch();
        if (text.empty())
            EXPECT_FALSE(request.Has("Referer"));
        else
            EXPECT_EQ(request.Header("Referer"), "http://ref.example/page");
    }
    server.Stop();
}

TEST_F(OptionsTest, ImportOpensTheImportDialogAndReturnsHere)
{
    bool importShown = false, backInOptions = false;
    Open();
    Then("press Import", [&] { gui::Press(m_hDlg, IDC_OPTIONS_IMPORT); });
    m_script.Step("import dialog open, press Done", [&] {
        // Looks for the second dialog by its title and gives false as long as it is not there.
        HWND hImport = gui::FindDialog(L"Import OPML");
        if (!hImport)
            return false;
        importShown = true;
        // IDOK is the Done button here. It goes to the import dialog's own handle, as m_hDlg still
        // refers to Options.
        gui::PostCommand(hImport, IDOK);
        return true;
    });
    // The assignment is intended: the step waits on the value and leaves it for the check after
    // Run.
    m_script.Step("back in Options", [&] { return backInOptions = gui::FindDialog(kCaption) != nullptr; });
    Command(IDCANCEL);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_TRUE(importShown);
    EXPECT_TRUE(backInOptions);
}

// Clear Cache asks first, says how much it frees, in a box that fits the
// device's screen; No keeps every file.
TEST_F(OptionsTest, ClearCacheAsksFirstAndSaysHowMuchItFrees)
{
    const RECT screen = {0, 0, 240, 320};
    // The rectangle is a local that lives until after the fitting is removed at the end of the
    // test.
    ASSERT_TRUE(InstallMessageBoxFitting(&screen));
    WCHAR format[512] = {};
    LoadStringW(g_hInstance, IDS_CONFIRMCLEARCACHE, format, 512);
    WCHAR expected[512] = {};
    // The question is built from the program's own text, so a change of wording does not break the
    // test. 2000 + 300 bytes give 2 KB. The limit of 511 leaves the last element of the zeroed
    // buffer as terminator.
    _snwprintf(expected, 511, format, 2);
    // No comes first and must change nothing; the files are written again for Yes.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", "<opml><body><outline filename=\"One.xml\"/>"
                                                                  "<outline filename=\"Two.xml\"/></body></opml>"));
        ASSERT_TRUE(testfiles::WriteCacheFile(L"One.xml", std::string(2000, 'a')));
        ASSERT_TRUE(testfiles::WriteCacheFile(L"Two.xml", std::string(300, 'b')));
        m_script.Reset();
        std::wstring question, sizeAfter;
        RECT box = {};
        Open();
        Then("press Clear Cache", [&] { gui::Press(m_hDlg, IDC_OPTIONS_CLEARCACHE); });
        m_script.Step("answer", [&] {
            HWND hBox = gui::FindDialog(L"Rillcaster");
            if (!hBox)
                return false;
            // Measured before the box is answered, because the answer closes it and the handle is
            // then of no use.
            GetWindowRect(hBox, &box);
            return gui::AnswerMessageBox(L"Rillcaster", answer, &question);
        });
        // The question about read marks follows Yes only. After No the step is done at once, as
        // waiting for a second box would never end.
        m_script.Step("keep the read marks", [&] {
            return answer == IDNO || gui::AnswerMessageBox(L"Rillcaster", IDYES);
        });
        // After Yes this waits until the size has dropped to 0 KB. After No there is nothing to
        // wait for, and the value read is checked below to be still 2 KB.
        m_script.Step("size shown", [&] {
            sizeAfter = gui::ItemText(m_hDlg, IDC_OPTIONS_CACHESIZE);
            return answer == IDNO || sizeAfter == L"0 KB";
        });
        Command(IDCANCEL);
        EXPECT_EQ(Run(), IDOK);
        EXPECT_EQ(question, expected);
        EXPECT_GE(box.left, screen.left);
        EXPECT_GE(box.top, screen.top);
        EXPECT_LE(box.right, screen.right);
        EXPECT_LE(box.bottom, screen.bottom);
        if (answer == IDNO) {
            EXPECT_EQ(sizeAfter, L"2 KB");
            EXPECT_EQ(testfiles::CacheFiles(), (std::vector<std::wstring>{L"One.xml", L"Two.xml", L"myChannels.opml"}));
        } else {
            EXPECT_EQ(testfiles::CacheFiles(), std::vector<std::wstring>{L"myChannels.opml"});
        }
    }
    // Ends what was installed above, so that message boxes of later tests are not affected.
    RemoveMessageBoxFitting();
}

// A line break in the Referer would start a header of its own in every request:
// OK refuses control characters, says why and keeps the dialog open.
TEST_F(OptionsTest, RefererWithControlCharactersIsRefused)
{
    struct Case
    {
        const char* name;
        std::wstring typed;
    };
    // The rows take characters from below 0x20, the single 0x7f and the range from 0x80 on, so a
    // check that knew only the ASCII control characters would let the last one through.
    const Case cases[] = {
        {"CR LF and a header", L"http://ref.example/\r\nX-Injected: 1"},
        {"LF alone", L"http://ref.example/\nX"},
        {"a tab", L"http://ref.example/\tpage"},
        {"an escape", L"http://ref.example/\x1b[0m"},
        {"DEL", L"http://ref.example/\x7f"},
        {"a C1 line break", L"http://ref.example/\x85page"},
    };
    WCHAR expected[512] = {};
    LoadStringW(g_hInstance, IDS_REFERERCONTROLCHARS, expected, 512);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(CSettings::SetHTTPReferAddr(L"http://old.example/"));
        m_script.Reset();
        std::wstring message, field;
        Open();
        Then("type", [&] { gui::SetItemText(m_hDlg, IDC_OPTIONS_REFERER, c.typed.c_str()); });
        Command(IDOK);
        m_script.Step("read why not", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDOK, &message); });
        // Confirms that the dialog survived the refusal, then reads the field again to show that
        // the typed text was not cleared or shortened.
        m_script.Step("still open", [&] {
            if (!gui::FindDialog(kCaption))
                return false;
            field = gui::ItemText(m_hDlg, IDC_OPTIONS_REFERER);
            return true;
        });
        // Leaves by Cancel, because another OK would be refused again while the text is unchanged.
        Command(IDCANCEL);
        EXPECT_EQ(Run(), IDOK);
        EXPECT_EQ(message, expected);
        EXPECT_EQ(field, c.typed);   // left to be corrected
        bool present = false;
        // The old value has to survive both the refused OK and the Cancel.
        EXPECT_EQ(StoredReferer(&present), L"http://old.example/");
    }
}

// Ctrl+A selects the whole text of the edit fields here and in the import
// dialog opened from here.
TEST_F(OptionsTest, CtrlASelectsAllInTheRefererAndTheImportAddress)
{
    const std::wstring referer = L"http://ref.example/page", import = L"http://lists.example/my.opml";
    // Starting at 1 and ending at 0 is nothing a full selection can give, so a step that did not
    // run cannot pass.
    DWORD refStart = 1, refEnd = 0, importStart = 1, importEnd = 0;
    Open();
    Then("Ctrl+A in the Referer", [&] {
        gui::SetItemText(m_hDlg, IDC_OPTIONS_REFERER, referer.c_str());
        gui::PressCtrlAIn(m_hDlg, IDC_OPTIONS_REFERER, &refStart, &refEnd);
        // Pressed in the same step, after the selection was read, so the next step finds the
        // import dialog on top of Options.
        gui::Press(m_hDlg, IDC_OPTIONS_IMPORT);
    });
    m_script.Step("Ctrl+A in the import address", [&] {
        HWND hImport = gui::FindDialog(L"Import OPML");
        if (!hImport)
            return false;
        gui::SetItemText(hImport, IDC_IMPORT_URL, import.c_str());
        gui::PressCtrlAIn(hImport, IDC_IMPORT_URL, &importStart, &importEnd);
        // Cancel, so that the typed address is not used.
        gui::PostCommand(hImport, IDCANCEL);
        return true;
    });
    m_script.Step("back in Options", [&] { return gui::FindDialog(kCaption) != nullptr; });
    Command(IDCANCEL);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(refStart, 0u);
    // The end of a selection is the position behind its last character, so for the whole text it
    // equals the length, 23 here.
    EXPECT_EQ(refEnd, referer.size());
    EXPECT_EQ(importStart, 0u);
    EXPECT_EQ(importEnd, import.size());
}

}  // namespace

namespace {

// The two picture settings: their defaults shown first, kept on OK only.
TEST_F(OptionsTest, PictureSettingsAreShownAndStoredOnOkOnly)
{
    struct Case
    {
        const char* name;
        int command;
        bool show, download;   // stored after the dialog
    } cases[] = {
        {"Cancel keeps the defaults", IDCANCEL, true, false},
        {"OK stores both changed", IDOK, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        m_script.Reset();
        // The states as the dialog first shows them, read before the step changes both boxes.
        UINT shown = 0, downloaded = 0;
        Open();
        Then("flip both", [&] {
            shown = IsDlgButtonChecked(m_hDlg, IDC_OPTIONS_SHOWPICTURES);
            downloaded = IsDlgButtonChecked(m_hDlg, IDC_OPTIONS_DOWNLOADPICTURES);
            CheckDlgButton(m_hDlg, IDC_OPTIONS_SHOWPICTURES, BST_UNCHECKED);
            CheckDlgButton(m_hDlg, IDC_OPTIONS_DOWNLOADPICTURES, BST_CHECKED);
        });
        Command(c.command);
        EXPECT_EQ(Run(), IDOK);
        EXPECT_EQ(shown, UINT(BST_CHECKED));
        EXPECT_EQ(downloaded, UINT(BST_UNCHECKED));
        EXPECT_EQ(bool(CSettings::GetShowPictures()), c.show);
        EXPECT_EQ(bool(CSettings::GetDownloadPictures()), c.download);
    }
    // The OK case leaves changed settings behind; this restores the defaults for whatever runs
    // next.
    testfiles::ResetCacheAndSettings();
}

// The Download page, reached by its tab as a tap would: the window checked and
// "Refresh every" off at first; the choices stored on OK only. The pages
// share one place, each showing its own controls alone, inside the screen.
TEST_F(OptionsTest, DownloadPageSettingsAreStoredOnOkOnly)
{
    struct Case
    {
        const char* name;
        int command;
        bool showWindow;
        // 0 stands for no automatic refresh. The 240 belongs to entry 4 of the list, which the
        // step selects.
        DWORD minutes;
    } cases[] = {
        {"Cancel keeps the defaults", IDCANCEL, true, 0},
        {"OK stores both", IDOK, false, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        m_script.Reset();
        UINT checked = 0;
        // Minus one is also what CB_GETCURSEL returns without a selection, so the later check for
        // 0 means that the first entry was really chosen.
        LRESULT choice = -1;
        bool generalHidden = false, downloadShown = false, fits = false;
        Open();
        Then("the Download tab", [&] {
            HWND hTabs = GetDlgItem(m_hDlg, IDC_OPTIONS_TABS);
            // Setting the selection from code makes the tab control send no change notification,
            // so the step builds one and sends it as a tap would cause it.
            TabCtrl_SetCurSel(hTabs, 1);
            NMHDR change = {hTabs, IDC_OPTIONS_TABS, static_cast<UINT>(TCN_SELCHANGE)};
            // Sent and not posted, so the pages have been switched by the time the visibility is
            // read on the next lines.
            SendMessageW(m_hDlg, WM_NOTIFY, IDC_OPTIONS_TABS, reinterpret_cast<LPARAM>(&change));
            generalHidden = !IsWindowVisible(GetDlgItem(m_hDlg, IDC_OPTIONS_REFERER)) &&
                            !IsWindowVisible(GetDlgItem(m_hDlg, IDC_OPTIONS_IMPORT));
            downloadShown = IsWindowVisible(GetDlgItem(m_hDlg, IDC_OPTIONS_SHOWDOWNLOAD)) &&
                            IsWindowVisible(GetDlgItem(m_hDlg, IDC_OPTIONS_REFRESH));
            // Every control of both pages on the tab control, and that within
            // a 240x320 screen above its 26-pixel menu bar.
            RECT tabs = {};
            GetWindowRect(hTabs, &tabs);
            // GetWindowRect gives screen coordinates. Mapping the rectangle as two points into the
            // dialog makes the comparison independent of where the dialog stands on the desktop.
            MapWindowPoints(nullptr, m_hDlg, reinterpret_cast<POINT*>(&tabs), 2);
            // 320 - 26 leaves 294 pixels for the lower edge.
            fits = tabs.right <= 240 && tabs.bottom <= 320 - 26;
            // Controls of the hidden page can be measured as well, since a hidden window keeps its
            // position and size.
            for (int id : {IDC_OPTIONS_REFERER, IDC_OPTIONS_IMPORT, IDC_OPTIONS_EXPORT, IDC_OPTIONS_REFRESH,
                           IDC_OPTIONS_SHOWPICTURES}) {
                RECT control = {};
                GetWindowRect(GetDlgItem(m_hDlg, id), &control);
                MapWindowPoints(nullptr, m_hDlg, reinterpret_cast<POINT*>(&control), 2);
                // One control outside the tab area turns the result false for good, as each round
                // is combined with the value before it.
                fits = fits && control.left >= tabs.left && control.right <= tabs.right &&
                       control.top >= tabs.top && control.bottom <= tabs.bottom;
            }
            // Both values are read before the two lines below change them, so they are the
            // defaults the dialog offered.
            checked = IsDlgButtonChecked(m_hDlg, IDC_OPTIONS_SHOWDOWNLOAD);
            choice = SendDlgItemMessageW(m_hDlg, IDC_OPTIONS_REFRESH, CB_GETCURSEL, 0, 0);
            CheckDlgButton(m_hDlg, IDC_OPTIONS_SHOWDOWNLOAD, BST_UNCHECKED);
            SendDlgItemMessageW(m_hDlg, IDC_OPTIONS_REFRESH, CB_SETCURSEL, 4, 0);
        });
        // A step of its own, after the page was switched and the choices changed. The two cases
        // use different names, so the second picture does not replace the first.
        Then("look", [&] { gui::SaveShot(m_hDlg, c.command == IDOK ? "options_download" : "options_download0"); });
        Command(c.command);
        EXPECT_EQ(Run(), IDOK);
        EXPECT_TRUE(generalHidden);
        EXPECT_TRUE(downloadShown);
        EXPECT_TRUE(fits);
        EXPECT_EQ(checked, UINT(BST_CHECKED));
        EXPECT_EQ(choice, 0);
        EXPECT_EQ(bool(CSettings::GetShowDownloadWindow()), c.showWindow);
        EXPECT_EQ(CSettings::GetRefreshMinutes(), c.minutes);
    }
    testfiles::ResetCacheAndSettings();
}

}  // namespace
