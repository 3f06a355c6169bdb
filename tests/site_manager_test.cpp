// The Site Manager driven as a user would: type an address and press Add, tick
// rows and press Remove, answer the question, then Done or Cancel.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "res/resource.h"
#include "tests/support/cache_files.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "ui/SiteManagerDlg.h"
#include "ui/WindowBase.h"

namespace {

// The steps recognise a dialog by its caption, so a dialog whose caption differs from these texts
// is never found and the step waiting for it does not complete.
const wchar_t kCaption[] = L"Site Manager";
const wchar_t kVerifyCaption[] = L"Verifying News Feed";

std::string Feed(const char* title, const char* link, const char* headline)
{
    return std::string("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>") + title + "</title><link>" +
           link + "</link><description>About " + title + "</description><item><title>" + headline +
           "</title><link>" + link + "1</link></item></channel></rss>";
}

// A subscription file of count sites titled "Site 1" ... as the program writes it.
std::string SubscriptionFile(int count)
{
    std::string text = "<?xml version=\"1.0\"?>\r\n<opml><body>";
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        text += "<outline htmlurl=\"http://site" + n + ".example/\" description=\"d" + n +
                "\" date_downloaded=\"\" title=\"Site " + n + "\" filename=\"Site" + n +
                ".xml\" xmlurl=\"http://site" + n + ".example/rss\" etag=\"\"/>";
    }
    return text + "</body></opml>\r\n";
}

// A subscription file of sites with the given titles and cache file names.
std::string SitesWithFiles(const std::vector<std::pair<std::string, std::string>>& sites)
{
    std::string text = "<?xml version=\"1.0\"?>\r\n<opml><body>";
    int n = 0;
    for (const auto& site : sites) {
        // The address is numbered by position, starting at 1, so two sites given the same file
        // name still differ in their address.
        std::string number = std::to_string(++n);
        text += "<outline htmlurl=\"\" description=\"d\" date_downloaded=\"\" title=\"" + site.first +
                "\" filename=\"" + site.second + "\" xmlurl=\"http://site" + number + ".example/rss\" etag=\"\"/>";
    }
    return text + "</body></opml>\r\n";
}

// Reads from whatever module g_hInstance names at the time of the call, so it has to run while
// that is the program's own. An id that is not found leaves the zeroed buffer as it is and gives
// an empty string.
std::wstring StringText(UINT id)
{
    WCHAR text[512] = {};
    LoadStringW(g_hInstance, id, text, 512);
    return text;
}

// Reads column 0 of every row from top to bottom. The texts are copies, so they can be compared
// after the dialog and its list are gone.
std::vector<std::wstring> RowTexts(HWND hList)
{
    std::vector<std::wstring> texts;
    int count = ListView_GetItemCount(hList);
    for (int row = 0; row < count; ++row) {
        WCHAR text[260] = {};
        ListView_GetItemText(hList, row, 0, text, 260);
        texts.push_back(text);
    }
    return texts;
}

// Loads the subscription file into a list of its own, so the result is what was written and not
// what the dialog holds in memory. A missing file gives the same empty result as a list without
// sites.
std::vector<std::wstring> SavedTitles()
{
    CChannelList list;
    std::vector<std::wstring> titles;
    if (!list.Load(testfiles::CachePath(L"myChannels.opml").c_str()))
        return titles;
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    for (CChannel* pChannel : channels)
        titles.push_back(pChannel->GetTitle() ? pChannel->GetTitle() : L"");
    return titles;
}

// Both ends are included: Titles(2, 4) gives "Site 2", "Site 3" and "Site 4". The titles match
// those SubscriptionFile writes.
std::vector<std::wstring> Titles(int first, int last)
{
    std::vector<std::wstring> titles;
    for (int i = first; i <= last; ++i)
        titles.push_back(L"Site " + std::to_wstring(i));
    return titles;
}

// The helpers do nothing at once: each queues steps on m_script, and Run then opens the modal
// dialog, during which the steps are carried out in order. A step that returns false is tried
// again later, one that returns true is finished. A test therefore queues everything first, ends
// with a step that closes the dialog, calls Run and checks afterwards. Locals captured by
// reference must live until Run has returned.
class SiteManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::ResetCacheAndSettings();
        // A fatal failure in SetUp makes googletest skip the test's body, so no test runs without
        // its server. TearDown is still called then.
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override { m_server.Stop(); }

    // Looked up anew at each call, because m_hDlg is not set until the step queued by Open has
    // run. Call it inside steps, not while queueing them.
    HWND List() const { return GetDlgItem(m_hDlg, IDC_SITEMGR_LIST); }

    void Open()
    {
        // The assignment inside the condition is intended: the step keeps the handle for all later
        // steps and is finished once it is not null. Tests that open the dialog several times
        // queue this for each pass, which replaces the handle of the closed dialog.
        m_script.Step("Site Manager open", [this] { return (m_hDlg = gui::FindDialog(kCaption)) != nullptr; });
    }

    // Types the address and presses Add (or Enter in the address field); a
    // verified site shows up as a new row.
    void AddSite(const std::wstring& address, bool byEnter = false)
    {
        // Both steps run long after AddSite has returned, so the count they pass between them
        // lives in a shared pointer that each closure holds, not in a local.
        auto rowsBefore = std::make_shared<int>(-1);
        m_script.Step("type address and press Add", [this, address, rowsBefore, byEnter] {
            *rowsBefore = ListView_GetItemCount(List());
            gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, address.c_str());
            if (byEnter)
                gui::PressEnterIn(m_hDlg, IDC_SITEMGR_URL);
            else
                gui::Press(m_hDlg, IDC_SITEMGR_ADD);
            return true;
        });
        // Waits for the Site Manager to be found again and for exactly one row more than before:
        // with 12 rows at the press it goes on at 13. An address that is refused never meets this,
        // hence the separate AddRefusedSite.
        m_script.Step("site added", [this, rowsBefore] {
            return gui::FindDialog(kCaption) && ListView_GetItemCount(List()) == *rowsBefore + 1;
        });
    }

    // Types the address and presses Add; the verification fails and the user
    // closes its dialog.
    void AddRefusedSite(const std::wstring& address)
    {
        m_script.Step("type address and press Add", [this, address] {
            gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, address.c_str());
            gui::Press(m_hDlg, IDC_SITEMGR_ADD);
            return true;
        });
        // The verification dialog is open while the check is still under way, so finding it is not
        // enough: the step waits until its prompt shows the error, and closes it then.
        m_script.Step("verification fails, user closes it", [] {
            HWND hVerify = gui::FindDialog(kVerifyCaption);
            if (!hVerify || gui::ItemText(hVerify, IDC_VERIFY_PROMPT) != L"Error: Could not validate site")
                return false;
            gui::PostCommand(hVerify, IDCANCEL);
            return true;
        });
        m_script.Step("back in the Site Manager", [] { return gui::FindDialog(kCaption) != nullptr; });
    }

    // Ticks rows by index from 0 and leaves other ticks as they are. An empty vector ticks
    // nothing, but the step still completes.
    void Tick(std::vector<int> rows)
    {
        m_script.Step("tick rows", [this, rows] {
            for (int row : rows)
                ListView_SetCheckState(List(), row, TRUE);
            return true;
        });
    }

    // Presses Remove and answers the question; the question's text is kept.
    void Remove(int answer)
    {
        m_script.Step("press Remove", [this] {
            gui::Press(m_hDlg, IDC_SITEMGR_REMOVE);
            return true;
        });
        // This step waits for a message box, so Remove suits cases where the question is asked. A
        // test that expects none queues a plain press instead, or the script would stop here.
        m_script.Step("answer the question",
                      [this, answer] { return gui::AnswerMessageBox(L"Rillcaster", answer, &m_question); });
        // Later steps read or change the list, so they must not start until the question is gone
        // and the removal is done.
        m_script.Step("back in the Site Manager", [] { return gui::FindDialog(kCaption) != nullptr; });
    }

    // For an action that is done once and needs no waiting: the step counts as finished whatever
    // the action found. Something that has to wait for a window or a state needs a step of its own
    // that returns false until then.
    void Then(const char* what, std::function<void()> action)
    {
        m_script.Step(what, [action] {
            action();
            return true;
        });
    }

    // Cancel after changes: the question, answered; "No" stays in the dialog.
    void CancelAnswering(int answer)
    {
        m_script.Step("press Cancel", [this] {
            gui::PostCommand(m_hDlg, IDCANCEL);
            return true;
        });
        // No step waits for the Site Manager after this one, since Yes closes it and nothing could
        // follow. A test that answers No queues its own wait.
        m_script.Step("answer the question",
                      [this, answer] { return gui::AnswerMessageBox(L"Rillcaster", answer, &m_question); });
    }

    // Closes the dialog with IDOK for Done or IDCANCEL for Cancel. It does not wait for what
    // follows, so a test that expects a message box after it queues the step that answers it.
    void Command(int id)
    {
        m_script.Step("close", [this, id] {
            gui::PostCommand(m_hDlg, id);
            return true;
        });
    }

    INT_PTR Run()
    {
        CSiteManagerDlg dlg;
        // The script has to be started before DoModal, which does not return until the dialog has
        // closed. If no step closes the dialog, the steps alone cannot bring Run to its end.
        m_script.Start();
        INT_PTR result = dlg.DoModal(g_hInstance, nullptr);
        bool ok = m_script.Finish();
        // EXPECT and not ASSERT: googletest's fatal assertions need a function that returns void,
        // and the caller still gets the dialog's result to check. The message names the step the
        // script failed at.
        EXPECT_TRUE(ok) << m_script.Failure();
        return result;
    }

    CHttpTestServer m_server;
    gui::CUiScript m_script;
    HWND m_hDlg = nullptr;
    // The text of the last question answered through Remove or CancelAnswering. Each new answer
    // overwrites it, so after two questions the second is the one a test sees.
    std::wstring m_question;
};

// The step after the add takes a picture of the list and of the file while the dialog is still
// open, and the checks follow once Run has returned. That separates what the dialog shows from
// what OK writes.
TEST_F(SiteManagerTest, AddedSiteIsTheLastRowSelectedAndVisibleAndOkSavesIt)
{
    const std::string original = SubscriptionFile(12);
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", original));
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Example News", "http://news.example/", "Hello")));

    std::vector<std::wstring> rows;
    UINT lastState = 0, firstState = 0;
    bool lastVisible = false;
    std::string fileBeforeOk;
    Open();
    Then("select the first row", [this] {
        // Row 0 is given the selection and the focus beforehand, so that finding neither on it
        // later proves that the add moved them to the new row.
        ListView_SetItemState(List(), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    });
    AddSite(m_server.Url(L"/news.xml"));
    Then("look at the list", [&] {
        HWND hList = List();
        rows = RowTexts(hList);
        int last = ListView_GetItemCount(hList) - 1;
        // The state image mask is asked for as well, since the tick of a check box is kept in
        // those bits and not in the selected or focused flag.
        lastState = ListView_GetItemState(hList, last, LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK);
        firstState = ListView_GetItemState(hList, 0, LVIS_SELECTED | LVIS_FOCUSED);
        RECT item = {}, client = {};
        ListView_GetItemRect(hList, last, &item, LVIR_BOUNDS);
        GetClientRect(hList, &client);
        // The row counts as visible when its whole height lies inside the client area. A row cut
        // off at the bottom edge fails.
        lastVisible = item.top >= client.top && item.bottom <= client.bottom;
        fileBeforeOk = testfiles::ReadCacheFile(L"myChannels.opml");
    });
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);

    std::vector<std::wstring> expected = Titles(1, 12);
    expected.push_back(L"Example News");
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(lastState & (LVIS_SELECTED | LVIS_FOCUSED), UINT(LVIS_SELECTED | LVIS_FOCUSED));
    // The state image index sits in bits 12 to 15, and a check box list uses 1 for unticked and 2
    // for ticked: a ticked row has 0x2000, which shifted right by 12 is 2.
    EXPECT_NE((lastState & LVIS_STATEIMAGEMASK) >> 12, 2u);   // not ticked
    EXPECT_EQ(firstState, 0u);
    EXPECT_TRUE(lastVisible);
    EXPECT_EQ(fileBeforeOk, original);   // nothing reaches the file before OK

    CChannelList saved;
    ASSERT_TRUE(saved.Load(testfiles::CachePath(L"myChannels.opml").c_str()));
    std::vector<CChannel*> channels;
    saved.GetChannels(channels);
    // The 12 sites of the file and the one added. The new one must also be last in the file, as
    // back() is taken for it below.
    ASSERT_EQ(channels.size(), 13u);
    CChannel* pAdded = channels.back();
    EXPECT_STREQ(pAdded->GetTitle(), L"Example News");
    EXPECT_STREQ(pAdded->GetHtmlUrl(), L"http://news.example/");
    EXPECT_STREQ(pAdded->GetXmlUrl(), m_server.Url(L"/news.xml").c_str());
    EXPECT_STREQ(pAdded->GetFileName(), L"ExampleNews.xml");
    EXPECT_TRUE(pAdded->GetDateDownloaded());   // its feed is in the cache already
    EXPECT_STREQ(channels[0]->GetTitle(), L"Site 1");
    // No file of this name may stay behind in the cache folder once the site is added and saved.
    EXPECT_FALSE(testfiles::CacheFileExists(L"validaterss.xml"));
}

// Enter after typing an address adds the site and leaves the dialog open;
// elsewhere Enter is still Done.
TEST_F(SiteManagerTest, EnterInTheAddressFieldAddsTheSite)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SubscriptionFile(2)));
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Example News", "http://news.example/", "Hello")));
    Open();
    AddSite(m_server.Url(L"/news.xml"), true);
    Then("Enter in the list", [this] {
        // The focus has to be in the list before the key arrives. The key itself is posted, not
        // sent, so that it passes through the dialog's message loop, where Enter is turned into
        // the default button; a sent message would go straight to the list view.
        SendMessageW(m_hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(List()), TRUE);
        PostMessageW(List(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    });
    // No closing step is queued: the Enter in the list is what ends the dialog, and the result
    // shows that it counted as Done.
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(SavedTitles(), (std::vector<std::wstring>{L"Site 1", L"Site 2", L"Example News"}));
}

TEST_F(SiteManagerTest, RemoveDeletesExactlyTheTickedRowsWhenTheUserSaysYes)
{
    struct Case
    {
        const char* name;
        std::vector<int> ticked;
        int answer;
        std::vector<std::wstring> remaining;
    };
    // The ticked rows are indexes from 0, so {0, 4} of five sites means "Site 1" and "Site 5" and
    // leaves Titles(2, 4). The last case ticks nothing and still answers a question: with rows in
    // the list, Remove asks whether or not one is ticked.
    const Case cases[] = {
        {"first and last", {0, 4}, IDYES, Titles(2, 4)},
        {"middle two", {1, 2}, IDYES, {L"Site 1", L"Site 4", L"Site 5"}},
        {"all", {0, 1, 2, 3, 4}, IDYES, {}},
        {"answered No", {0, 4}, IDNO, Titles(1, 5)},
        {"nothing ticked", {}, IDYES, Titles(1, 5)},
    };
    WCHAR question[65] = {};
    LoadStringW(g_hInstance, IDS_CONFIRMREMOVE, question, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case empties the folder, the script and the
        // kept question itself. Without that, steps or files of one case would run into the next.
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SubscriptionFile(5)));
        m_script.Reset();
        m_question.clear();
        std::vector<std::wstring> rows;
        Open();
        Then("select a row that is not ticked", [this] {
            // Row 3 is selected to show that Remove goes by the ticks and not by the selection:
            // with rows 0 and 4 ticked, "Site 4" is selected and must stay.
            ListView_SetItemState(List(), 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        });
        Tick(c.ticked);
        Remove(c.answer);
        Then("look at the list", [&] { rows = RowTexts(List()); });
        Command(IDOK);
        EXPECT_EQ(Run(), IDOK);
        EXPECT_EQ(m_question, question);
        // The same titles are expected twice, in the list before Done and in the file after it, so
        // a removal that is shown but not saved fails too.
        EXPECT_EQ(rows, c.remaining);
        EXPECT_EQ(SavedTitles(), c.remaining);
    }
}

TEST_F(SiteManagerTest, RemoveWithoutRowsAsksNothing)
{
    // Starts as true so that the test fails if the step that looks for the question never runs.
    bool asked = true;
    Open();
    Then("press Remove", [this] { gui::Press(m_hDlg, IDC_SITEMGR_REMOVE); });
    // The posted click is handled before the next tick: a question would be open now.
    Then("look for a question", [&] { asked = gui::FindDialog(L"Rillcaster") != nullptr; });
    Command(IDCANCEL);
    // There is no subscription file here, so the list starts empty. Nothing was changed, so Cancel
    // closes without a question and no file is created.
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(testfiles::CacheFileExists(L"myChannels.opml"));
}

// Four sites plus one added make five rows, and the refused address adds none. Removing rows 0 and
// 2 takes "Site 1" and "Site 3" and leaves "Site 2", "Site 4" and "Example News". Answering No to
// the cancel question must change none of that.
TEST_F(SiteManagerTest, CancelAfterAddsAndRemovesLeavesTheFileAsItWas)
{
    const std::string original = SubscriptionFile(4);
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", original));
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Example News", "http://news.example/", "Hello")));
    m_server.SetRoute("/gone.xml", HttpTestResponse::Status(404));
    std::vector<std::wstring> rows;
    Open();
    AddSite(m_server.Url(L"/news.xml"));
    AddRefusedSite(m_server.Url(L"/gone.xml"));
    Tick({0, 2});
    Remove(IDYES);
    Then("look at the list", [&] { rows = RowTexts(List()); });
    std::vector<std::wstring> rowsAfterNo;
    CancelAnswering(IDNO);
    // After No the test has to wait until the Site Manager is found again before it reads the
    // rows; that wait is not part of CancelAnswering.
    m_script.Step("still open after No", [&] {
        if (!gui::FindDialog(kCaption))
            return false;
        rowsAfterNo = RowTexts(List());
        return true;
    });
    CancelAnswering(IDYES);
    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(m_question, L"Discard your changes? The sites added, removed, edited or moved since the Site Manager "
                          L"opened are not kept.");
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"Site 2", L"Site 4", L"Example News"}));
    EXPECT_EQ(rowsAfterNo, rows);
    // The whole text is compared, so a file written again with the same sites but other formatting
    // would fail as well.
    EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), original);
    // The feed verified for the site that was not kept goes with it.
    EXPECT_EQ(testfiles::CacheFiles(), std::vector<std::wstring>{L"myChannels.opml"});
}

TEST_F(SiteManagerTest, FailedSaveWarnsAndKeepsTheDialogOpen)
{
    const std::string original = SubscriptionFile(3);
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", original));
    // The cache file of the site to be removed must exist beforehand, or the check at the end
    // could not tell a file that was kept from one that was never there.
    ASSERT_TRUE(testfiles::WriteCacheFile(L"Site2.xml", "<rss/>"));
    const std::wstring path = testfiles::CachePath(L"myChannels.opml");
    std::wstring message;
    std::vector<std::wstring> rows;
    Open();
    Tick({1});
    Remove(IDYES);
    // Set after the removal and before OK, so that loading and editing work as usual and the save
    // is the one thing that fails.
    Then("make the file unwritable", [&] { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); });
    Command(IDOK);
    m_script.Step("read the warning", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDOK, &message); });
    m_script.Step("still open", [&] {
        if (!gui::FindDialog(kCaption))
            return false;
        rows = RowTexts(List());
        return true;
    });
    // The failed save leaves the changes pending, so Cancel still asks before it drops them.
    CancelAnswering(IDYES);
    EXPECT_EQ(Run(), 0);
    // Windows does not delete a read-only file, so the attribute is taken off again before a later
    // test empties the folder.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(message, L"Unable to save the changes you made, try again, or select 'Cancel'.");
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"Site 1", L"Site 3"}));
    EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), original);
    EXPECT_TRUE(testfiles::CacheFileExists(L"Site2.xml"));   // its site is still subscribed
}

TEST_F(SiteManagerTest, AnAddressAsLongAsTheFieldAllowsIsVerifiedWhole)
{
    // The field takes 1,024 characters; every one of them belongs to the address.
    const std::wstring prefix = m_server.Url(L"/");
    const std::wstring address = prefix + std::wstring(1024 - prefix.size() - 4, L'a') + L".xml";
    ASSERT_EQ(address.size(), 1024u);
    // The same path as the server receives it: the prefix already ends in the slash, which is put
    // back here. An address cut short on its way would ask for a target that has no route.
    const std::string target = "/" + std::string(1024 - prefix.size() - 4, 'a') + ".xml";
    m_server.SetRoute(target, HttpTestResponse::Ok(Feed("Long News", "http://long.example/", "Hello")));
    Open();
    AddSite(address);
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);

    CChannelList saved;
    ASSERT_TRUE(saved.Load(testfiles::CachePath(L"myChannels.opml").c_str()));
    std::vector<CChannel*> channels;
    saved.GetChannels(channels);
    ASSERT_EQ(channels.size(), 1u);
    // The saved address is compared as well, so it must stay whole in the file and not just in the
    // request.
    EXPECT_STREQ(channels[0]->GetXmlUrl(), address.c_str());
}

TEST_F(SiteManagerTest, AVerificationThatCannotBeShownAddsNothing)
{
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Some News", "http://news.example/", "Hello")));
    Open();
    auto rowsBefore = std::make_shared<int>(-1);
    auto rowsAfter = std::make_shared<int>(-1);
    m_script.Step("press Add while the verification's template cannot be found", [this, rowsBefore] {
        *rowsBefore = ListView_GetItemCount(List());
        gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, m_server.Url(L"/news.xml").c_str());
        // The resources are looked up in the module g_hInstance names. kernel32.dll does not hold
        // the program's dialog template, so creating the verification dialog fails while the Site
        // Manager, already open, carries on.
        g_hInstance = GetModuleHandleW(L"kernel32.dll");
        gui::Press(m_hDlg, IDC_SITEMGR_ADD);
        return true;
    });
    // Timer steps run once the posted click has been handled.
    m_script.Step("count the rows", [this, rowsAfter] {
        // Put back before anything else needs a resource of the program.
        g_hInstance = GetModuleHandleW(nullptr);
        *rowsAfter = ListView_GetItemCount(List());
        return true;
    });
    Command(IDCANCEL);
    EXPECT_EQ(Run(), 0);
    // Set once more in case the script stopped before the step that restores it; g_hInstance is
    // global, and later tests load their dialogs through it.
    g_hInstance = GetModuleHandleW(nullptr);
    EXPECT_EQ(*rowsAfter, *rowsBefore);
    // The feed has a route and would have verified, so an empty request log shows that no check
    // was started behind the missing dialog.
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(SiteManagerTest, SitesWhoseTitlesShareTheirFirstCharactersKeepTheirOwnHeadlines)
{
    // Both titles give "TheDailyExampl"; the second was also subscribed before.
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SubscriptionFile(1)));
    m_server.SetRoute("/weblog.xml",
                      HttpTestResponse::Ok(Feed("The Daily Example Weblog", "http://weblog.example/", "Weblog post")));
    m_server.SetRoute("/wire.xml",
                      HttpTestResponse::Ok(Feed("The Daily Example Wire", "http://wire.example/", "Wire story")));
    m_server.SetRoute("/weblog-again.xml",
                      HttpTestResponse::Ok(Feed("The Daily Example Weblog", "http://weblog.example/", "Weblog post")));
    Open();
    AddSite(m_server.Url(L"/weblog.xml"));
    AddSite(m_server.Url(L"/wire.xml"));
    // The second address of this feed is a different one, so it is not refused as already listed.
    AddSite(m_server.Url(L"/weblog-again.xml"));   // the same feed twice: two subscriptions
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);

    CChannelList saved;
    ASSERT_TRUE(saved.Load(testfiles::CachePath(L"myChannels.opml").c_str()));
    std::vector<CChannel*> channels;
    saved.GetChannels(channels);
    ASSERT_EQ(channels.size(), 4u);
    struct Expected
    {
        const wchar_t* fileName;
        const wchar_t* headline;
    };
    // The title without blanks is cut to 14 characters, "TheDailyExampl". When that name is taken,
    // a number replaces the last character, so the length stays 14: "TheDailyExamp2", then
    // "TheDailyExamp3".
    const Expected expected[] = {
        {L"TheDailyExampl.xml", L"Weblog post"},
        {L"TheDailyExamp2.xml", L"Wire story"},
        {L"TheDailyExamp3.xml", L"Weblog post"},
    };
    for (int i = 0; i < 3; ++i) {
        // Index 0 is "Site 1" from the file, so the added sites start at 1.
        CChannel* pChannel = channels[static_cast<size_t>(i) + 1];
        SCOPED_TRACE(i);
        EXPECT_STREQ(pChannel->GetFileName(), expected[i].fileName);
        // Loads the items from the site's own cache file. If two sites shared one, the later feed
        // would have overwritten the earlier and the first headline would be wrong.
        ASSERT_TRUE(pChannel->LoadItems());
        std::vector<CChannelItem*> items;
        pChannel->GetItems(items);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_STREQ(items[0]->GetTitle(), expected[i].headline);
    }
}

TEST_F(SiteManagerTest, DialogIsSetUpAsTheUserExpects)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SubscriptionFile(2)));
    LRESULT limit = 0;
    DWORD extended = 0;
    std::wstring column;
    std::vector<std::wstring> rows;
    bool focusOnAddress = false;
    Open();
    Then("look", [&] {
        limit = SendDlgItemMessageW(m_hDlg, IDC_SITEMGR_URL, EM_GETLIMITTEXT, 0, 0);
        extended = ListView_GetExtendedListViewStyle(List());
        WCHAR text[32] = {};
        LVCOLUMNW col = {};
        // ListView_GetColumn fills in just what the mask asks for, and the text needs a buffer of
        // the caller's with its size.
        col.mask = LVCF_TEXT;
        col.pszText = text;
        col.cchTextMax = 32;
        ListView_GetColumn(List(), 0, &col);
        column = text;
        rows = RowTexts(List());
        focusOnAddress = gui::FocusIn(m_hDlg) == GetDlgItem(m_hDlg, IDC_SITEMGR_URL);   // typing goes there
    });
    Command(IDCANCEL);
    EXPECT_EQ(Run(), 0);
    // The length that AnAddressAsLongAsTheFieldAllowsIsVerifiedWhole builds its address for; the
    // two have to change together.
    EXPECT_EQ(limit, 1024);
    EXPECT_TRUE(extended & LVS_EX_CHECKBOXES);
    EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
    EXPECT_EQ(column, L"Site");
    EXPECT_EQ(rows, Titles(1, 2));
    EXPECT_TRUE(focusOnAddress);
}

// A list that does not load is not the user's: Done must not write it over
// theirs, and nothing can be changed in it.
TEST_F(SiteManagerTest, AListThatDidNotLoadIsReportedAndNeverSaved)
{
    const std::string whole = SubscriptionFile(3);
    std::string ampersand = whole;
    // Replaces the six characters of the first "Site 2", which is the title, as the file name
    // "Site2.xml" has no blank. A bare ampersand is not well-formed XML, so one bad title is
    // enough to make the whole file unreadable.
    ampersand.replace(ampersand.find("Site 2"), 6, "Site & 2");
    struct Case
    {
        const char* name;
        std::string file;
        int command;
    };
    const Case cases[] = {
        {"a stray ampersand, Done", ampersand, IDOK},
        {"a cut file, Done", whole.substr(0, whole.size() / 2), IDOK},
        {"not a list at all, Cancel", "<html><body>Moved</body></html>", IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", c.file));
        m_script.Reset();
        std::wstring message;
        // Starts as true, so the test fails if the step that looks at the controls never runs. One
        // enabled control of the three is enough to keep it true.
        bool editable = true;
        // The report comes over the dialog as it opens.
        m_script.Step("read the report", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDOK, &message); });
        // Queued after the report's step because steps run in order and the message box has to be
        // answered first.
        Open();
        Then("look", [&] {
            editable = IsWindowEnabled(GetDlgItem(m_hDlg, IDC_SITEMGR_URL)) ||
                       IsWindowEnabled(GetDlgItem(m_hDlg, IDC_SITEMGR_ADD)) ||
                       IsWindowEnabled(GetDlgItem(m_hDlg, IDC_SITEMGR_REMOVE));
        });
        Command(c.command);
        EXPECT_EQ(Run(), 0);   // nothing saved: no reload
        EXPECT_EQ(message, StringText(IDS_SITELISTUNREADABLE));
        EXPECT_FALSE(editable);
        // The file is compared as a whole: even a broken one must come through Done exactly as it
        // was.
        EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), c.file);
    }
}

TEST_F(SiteManagerTest, AnAddressAlreadyListedIsRefusedWithoutACheck)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SubscriptionFile(2)));   // http://site1.example/rss ...
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Example News", "http://news.example/", "Hello")));
    const std::wstring added = m_server.Url(L"/news.xml");   // http://127.0.0.1:port/news.xml
    // The first four are the addresses of the file, varied in the case of scheme and host and in
    // slashes at the end; none of these differences makes a new address. The last two do the same
    // for a site that is so far in the dialog alone.
    const std::wstring listed[] = {
        L"http://site1.example/rss",
        L"HTTP://SITE1.EXAMPLE/rss",
        L"http://Site2.Example/rss/",
        L"Http://site2.example/rss//",
        added,                                   // added here, not yet saved
        L"HTTP://" + added.substr(7) + L"/",
    };
    std::vector<std::wstring> messages;
    Open();
    AddSite(added);
    for (const std::wstring& address : listed) {
        m_script.Step("type a listed address and press Add", [this, address] {
            gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, address.c_str());
            gui::Press(m_hDlg, IDC_SITEMGR_ADD);
            return true;
        });
        // The text is kept only once the message box was found and answered, so each refused
        // address adds exactly one entry, however often the step is tried.
        m_script.Step("read why not", [&] {
            std::wstring text;
            if (!gui::AnswerMessageBox(L"Rillcaster", IDOK, &text))
                return false;
            messages.push_back(text);
            return true;
        });
    }
    // The path is the server's to compare: another case is another address.
    AddRefusedSite(m_server.Url(L"/NEWS.xml"));
    std::vector<std::wstring> rows;
    Then("look at the list", [&] { rows = RowTexts(List()); });
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);

    // All six addresses must give the same message; a missing one would show as a shorter vector.
    EXPECT_EQ(messages, std::vector<std::wstring>(std::size(listed), StringText(IDS_SITEALREADYLISTED)));
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"Site 1", L"Site 2", L"Example News"}));
    std::vector<HttpTestRequest> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);   // the first add and the other case only
    EXPECT_EQ(requests[0].target, "/news.xml");
    EXPECT_EQ(requests[1].target, "/NEWS.xml");
}

// A web page's address is not listed, but the feed it names may be: that one is
// refused once found, and the copy its check stored goes.
TEST_F(SiteManagerTest, APageLeadingToAListedFeedIsRefused)
{
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Example News", "http://news.example/", "Hello")));
    // The page names its feed by a relative address, so the check has to resolve /news.xml against
    // the page before it can compare it with the listed ones.
    m_server.SetRoute("/blog/", HttpTestResponse::Ok("<html><head><link rel=alternate type=application/rss+xml "
                                                      "href=/news.xml></head><body>Blog</body></html>"));
    std::wstring message;
    std::vector<std::wstring> rows, files;
    Open();
    AddSite(m_server.Url(L"/blog/"));
    // The list holds the feed's address and not the page's, so the page passes the first
    // comparison and is checked over the network again; the refusal follows when the feed is
    // found.
    m_script.Step("type the page's address again and press Add", [this] {
        gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, m_server.Url(L"/blog/").c_str());
        gui::Press(m_hDlg, IDC_SITEMGR_ADD);
        return true;
    });
    m_script.Step("read why not", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDOK, &message); });
    Then("look at the list and the folder", [&] {
        rows = RowTexts(List());
        // Read before OK, while the subscription file does not exist yet. The one file expected is
        // therefore the feed of the first add; a second copy would show here.
        files = testfiles::CacheFiles();
    });
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);

    EXPECT_EQ(message, StringText(IDS_SITEALREADYLISTED));
    EXPECT_EQ(rows, std::vector<std::wstring>{L"Example News"});
    EXPECT_EQ(files, std::vector<std::wstring>{L"ExampleNews.xml"});
}

// After an Add the field is ready for the next address; Add (or Enter) with
// nothing typed says what is needed and checks nothing.
TEST_F(SiteManagerTest, AddClearsTheFieldAndAnEmptyFieldAsksForAnAddress)
{
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Example News", "http://news.example/", "Hello")));
    // The question marks cannot come from the dialog, so an empty string found later was really
    // read from the field or the status line.
    std::wstring fieldAfterAdd = L"?", statusBefore = L"?";
    struct Attempt
    {
        const char* name;
        const wchar_t* typed;
        bool byEnter;
    };
    const Attempt attempts[] = {
        {"Enter in the empty field", L"", true},
        {"Add with the empty field", L"", false},
        {"Add with blanks only", L"   ", false},
    };
    std::vector<std::wstring> statuses;
    bool verificationShown = false;
    Open();
    AddSite(m_server.Url(L"/news.xml"));
    Then("look at the field", [&] {
        fieldAfterAdd = gui::ItemText(m_hDlg, IDC_SITEMGR_URL);
        statusBefore = gui::ItemText(m_hDlg, IDC_SITEMGR_STATUS);
    });
    for (const Attempt& a : attempts) {
        // The attempt is captured by value, since the loop has moved on long before the step runs.
        m_script.Step(a.name, [this, a] {
            gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, a.typed);
            if (a.byEnter)
                gui::PressEnterIn(m_hDlg, IDC_SITEMGR_URL);
            else
                gui::Press(m_hDlg, IDC_SITEMGR_ADD);
            return true;
        });
        // Posted keys and clicks are handled before the next tick; a check would be under way now.
        Then("read the status line", [&] {
            // Keeps a sighting from any of the attempts: once true, a later look that finds
            // nothing does not clear it.
            verificationShown = verificationShown || gui::FindDialog(kVerifyCaption) != nullptr;
            statuses.push_back(gui::ItemText(m_hDlg, IDC_SITEMGR_STATUS));
        });
    }
    std::wstring statusAfterTyping = L"?";
    Then("type", [&] {
        // One typed character is enough to take the message away; the check below expects the
        // status line empty right after it.
        gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, L"h");
        statusAfterTyping = gui::ItemText(m_hDlg, IDC_SITEMGR_STATUS);
    });
    // The site added at the start is an unsaved change, so Cancel asks here.
    CancelAnswering(IDYES);
    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(fieldAfterAdd, L"");
    EXPECT_EQ(statusBefore, L"");
    EXPECT_FALSE(verificationShown);
    EXPECT_EQ(statuses, std::vector<std::wstring>(std::size(attempts), StringText(IDS_ENTERFEEDADDRESS)));
    EXPECT_EQ(statusAfterTyping, L"");
    // The one request belongs to the add at the start; none of the three empty attempts reached
    // the server.
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST_F(SiteManagerTest, CtrlASelectsTheWholeAddress)
{
    const std::wstring typed = L"http://news.example/rss.xml";
    // Starting values that no full selection has, so the test fails if the key press leaves them
    // unset. The address has 27 characters, so 0 and 27 are expected.
    DWORD start = 1, end = 0;
    Open();
    Then("type and press Ctrl+A", [&] {
        gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, typed.c_str());
        gui::PressCtrlAIn(m_hDlg, IDC_SITEMGR_URL, &start, &end);
    });
    std::wstring text;
    // A step of its own, so the field is read after the messages of the key have been handled.
    Then("read the field", [&] { text = gui::ItemText(m_hDlg, IDC_SITEMGR_URL); });
    Command(IDCANCEL);
    // An address typed but not added is no change to the list: Cancel closes without asking.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, typed.size());
    EXPECT_EQ(text, typed);   // nothing typed by the key itself
}

// Removed sites take their cache files with them once the list is saved, but
// never a file another site still reads, nor anything that is not a feed file.
TEST_F(SiteManagerTest, SavingDeletesTheCacheFilesOfRemovedSitesNoOtherUses)
{
    // The flag fileRemains holds for Done; after Cancel all files are expected to be there. File
    // names are compared without regard to case on Windows, so "Shared.xml" and "SHARED.XML" are
    // one file on disk.
    struct Site
    {
        const char* title;
        const char* fileName;
        bool ticked;
        bool fileRemains;
    };
    const Site sites[] = {
        {"Alpha", "Alpha.xml", true, false},
        {"Bravo", "Bravo.xml", false, true},
        // Two sites never share a file: the second is numbered when the list
        // loads, so removing the first takes its file.
        {"Shared one", "Shared.xml", true, false},
        {"Shared two", "SHARED.XML", false, false},
        {"Both gone 1", "Gone.xml", true, false},
        {"Both gone 2", "gone.xml", true, false},
        {"The list itself", "myChannels.opml", true, true},
        {"Not a feed file", "notes.txt", true, true},
    };
    std::vector<std::pair<std::string, std::string>> listed;
    std::vector<int> ticked;
    for (const Site& site : sites) {
        listed.emplace_back(site.title, site.fileName);
        // The entry was just appended, so its row is the new size less one: the first site gives
        // row 0.
        if (site.ticked)
            ticked.push_back(static_cast<int>(listed.size()) - 1);
    }
    for (int command : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(command == IDOK ? "Done" : "Cancel");
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SitesWithFiles(listed)));
        const wchar_t* files[] = {L"Alpha.xml", L"Bravo.xml", L"Shared.xml", L"Gone.xml", L"notes.txt"};
        for (const wchar_t* file : files)
            ASSERT_TRUE(testfiles::WriteCacheFile(file, "<rss/>"));
        // A site's cached pictures go with it.
        const std::wstring alphaPictures = CLocalStore::PictureFolderOf(L"Alpha.xml");
        const std::wstring bravoPictures = CLocalStore::PictureFolderOf(L"Bravo.xml");
        for (const std::wstring& folder : {alphaPictures, bravoPictures}) {
            // Deleted first because CreateDirectoryW fails for a folder that exists, as one left
            // by an interrupted run would.
            CLocalStore::DeletePictureFolder(folder.c_str());
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
            ASSERT_TRUE(testfiles::WriteBytes(folder + L"\\1.pic", "picture"));
        }
        m_script.Reset();
        Open();
        Tick(ticked);
        Remove(IDYES);
        // Removing rows is a change, so Cancel brings up the question and Done does not.
        if (command == IDCANCEL)
            CancelAnswering(IDYES);
        else
            Command(command);
        EXPECT_EQ(Run(), command == IDOK ? IDOK : 0);

        EXPECT_TRUE(testfiles::CacheFileExists(L"myChannels.opml"));
        for (const Site& site : sites) {
            SCOPED_TRACE(site.title);
            // Widens the name character by character, which is enough because the names in the
            // table are plain ASCII.
            std::wstring name(site.fileName, site.fileName + strlen(site.fileName));
            // The list file is there after either command and was checked before the loop.
            if (name == L"myChannels.opml")
                continue;
            // After Cancel the first part is true and every file must exist; after Done the table
            // decides. "Shared two" is expected gone although it stays subscribed, since the file
            // on disk belonged to the removed "Shared one".
            EXPECT_EQ(testfiles::CacheFileExists(name.c_str()), command == IDCANCEL || site.fileRemains);
        }
        // The pictures share the fate of their site's cache file: Alpha's go with Done and stay
        // with Cancel, while Bravo's, whose site is never ticked, stay in both passes.
        EXPECT_EQ(GetFileAttributesW(alphaPictures.c_str()) != INVALID_FILE_ATTRIBUTES, command == IDCANCEL);
        EXPECT_NE(GetFileAttributesW(bravoPictures.c_str()), INVALID_FILE_ATTRIBUTES);
        for (const std::wstring& folder : {alphaPictures, bravoPictures})
            CLocalStore::DeletePictureFolder(folder.c_str());
    }
}

// Each row shows the title and, beneath it, the address: two lines, with the
// check box drawn where the list view takes a tap on it.
TEST_F(SiteManagerTest, RowsHoldTheTitleAndTheAddressBeneathIt)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SubscriptionFile(2)));
    int rowHeight = 0, lineHeight = 0;
    LVHITTESTINFO hit = {};
    bool ticked = false;
    Open();
    Then("measure and tap the check box", [&] {
        HWND hList = List();
        RECT bounds = {}, icon = {};
        ListView_GetItemRect(hList, 1, &bounds, LVIR_BOUNDS);
        ListView_GetItemRect(hList, 1, &icon, LVIR_ICON);
        rowHeight = bounds.bottom - bounds.top;
        HDC hdc = GetDC(hList);
        // A new device context has the system font, so the list's own font is selected before
        // measuring. The old one goes back in before the context is released.
        HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HFONT>(SendMessageW(hList, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics = {};
        GetTextMetricsW(hdc, &metrics);
        SelectObject(hdc, old);
        ReleaseDC(hList, hdc);
        lineHeight = metrics.tmHeight;
        int boxWidth = 0, boxHeight = 0;
        ImageList_GetIconSize(ListView_GetImageList(hList, LVSIL_STATE), &boxWidth, &boxHeight);
        // The check box is drawn directly left of the icon area, so half a box width to the left
        // of it is the middle of the box: with the icon at 20 and a box 16 wide, x is 12.
        // Vertically the middle of the row is taken.
        hit.pt = {icon.left - boxWidth / 2, (bounds.top + bounds.bottom) / 2};
        ListView_HitTest(hList, &hit);
        LPARAM point = MAKELPARAM(hit.pt.x, hit.pt.y);
        SendMessageW(hList, WM_LBUTTONDOWN, MK_LBUTTON, point);
        SendMessageW(hList, WM_LBUTTONUP, 0, point);
    });
    // Assigns and tests in one go: the step waits until the tap has ticked row 1, and the script
    // fails if that never happens.
    m_script.Step("ticked", [&] { return ticked = ListView_GetCheckState(List(), 1) != FALSE; });
    Command(IDCANCEL);
    // A tick alone is no change to the list, so Cancel closes without a question.
    EXPECT_EQ(Run(), 0);
    EXPECT_GE(rowHeight, 2 * lineHeight);
    EXPECT_EQ(hit.iItem, 1);
    EXPECT_TRUE(hit.flags & LVHT_ONITEMSTATEICON);
    EXPECT_TRUE(ticked);
}

// "folder path|title|address|cache file" of each saved site, in order.
std::vector<std::wstring> SavedSites()
{
    CChannelList list;
    std::vector<std::wstring> sites;
    if (!list.Load(testfiles::CachePath(L"myChannels.opml").c_str()))
        return {L"(no list)"};
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    for (CChannel* c : channels)
        sites.push_back(CChannelList::FolderPath(c->GetFolder()) + L"|" + c->GetTitle() + L"|" +
                        (c->GetXmlUrl() ? c->GetXmlUrl() : L"") + L"|" + (c->GetFileName() ? c->GetFileName() : L""));
    return sites;
}

// Adds the steps for folders and for editing a site to those of SiteManagerTest, with the same
// rule: queue first, then Run. Press and the choosing steps do not wait for a result, so the step
// after them has to wait for whatever they open.
class SiteManagerFolders : public SiteManagerTest
{
protected:
    // thenBack: wait until the Site Manager takes input again (no message box over it).
    void AnswerTextDialog(const wchar_t* caption, const std::wstring& first, const std::wstring& second = L"",
                          bool thenBack = true)
    {
        m_script.Step("answer the dialog", [caption, first, second] {
            HWND hAsk = gui::FindDialog(caption);
            if (!hAsk)
                return false;
            gui::SetItemText(hAsk, IDC_EDIT_FIRST, first.c_str());
            // An empty second text leaves the second field as the dialog filled it, which also
            // covers the folder dialog, where just a name is given.
            if (!second.empty())
                gui::SetItemText(hAsk, IDC_EDIT_SECOND, second.c_str());
            gui::PostCommand(hAsk, IDOK);
            return true;
        });
        // Pass false for thenBack when OK brings up a message box: the wait would hold up the step
        // that has to answer it.
        if (!thenBack)
            return;
        m_script.Step("back in the Site Manager", [] {
            return gui::FindDialog(kCaption) != nullptr && !gui::FindDialog(L"Folder") && !gui::FindDialog(L"Edit Site");
        });
    }
    void Press(int id)
    {
        m_script.Step("press", [this, id] {
            gui::Press(m_hDlg, id);
            return true;
        });
    }
    void ChooseFolder(const std::wstring& path)
    {
        Then("choose the folder", [this, path] {
            HWND hCombo = GetDlgItem(m_hDlg, IDC_SITEMGR_FOLDER);
            // The search starts at the top and takes the first entry that begins with the text.
            // "Tech" therefore finds "Tech" and not "Tech / Deep", which comes after it.
            SendMessageW(hCombo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(path.c_str()));
        });
    }
    void SelectRow(int row)
    {
        Then("select the row", [this, row] {
            // Index -1 means all rows: the old selection is cleared first, so that the given row
            // is the one selected when a button is pressed.
            ListView_SetItemState(List(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
            ListView_SetItemState(List(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        });
    }
};

TEST_F(SiteManagerFolders, FoldersAreMadeRenamedAndFilledAndOkKeepsThem)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SubscriptionFile(2)));
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Example News", "http://news.example/", "Hello")));
    std::vector<std::wstring> folders;
    Open();
    Press(IDC_SITEMGR_NEWFOLDER);
    AnswerTextDialog(L"Folder", L"Tech");
    // A new folder goes inside the one chosen.
    Press(IDC_SITEMGR_NEWFOLDER);
    AnswerTextDialog(L"Folder", L"Old name");
    Press(IDC_SITEMGR_RENAMEFOLDER);
    AnswerTextDialog(L"Folder", L"Deep");
    // The folder just renamed is still the chosen one, and a new site goes into the chosen folder:
    // the feed ends up in "Tech / Deep".
    AddSite(m_server.Url(L"/news.xml"));
    ChooseFolder(L"Tech");
    // Row 0 is "Site 1". The move takes ticked rows into the folder chosen at that moment, which
    // is why "Tech" is chosen before.
    Tick({0});
    Press(IDC_SITEMGR_MOVE);
    Then("read the folders", [&] {
        HWND hCombo = GetDlgItem(m_hDlg, IDC_SITEMGR_FOLDER);
        for (int i = 0; i < static_cast<int>(SendMessageW(hCombo, CB_GETCOUNT, 0, 0)); ++i) {
            WCHAR text[256] = {};
            SendMessageW(hCombo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            folders.push_back(text);
        }
    });
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"(No folder)", L"Tech", L"Tech / Deep"}));
    const std::wstring news = m_server.Url(L"/news.xml");
    // A folder stands where its first site is: Tech after Site 2, Deep before
    // Site 1, which came into Tech last.
    EXPECT_EQ(SavedSites(), (std::vector<std::wstring>{L"|Site 2|http://site2.example/rss|Site2.xml",
                                                        L"Tech / Deep|Example News|" + news + L"|ExampleNews.xml",
                                                        L"Tech|Site 1|http://site1.example/rss|Site1.xml"}));
}

// A folder is deleted without a question when empty; one holding anything
// asks first, and what it holds goes a level up, still subscribed.
TEST_F(SiteManagerFolders, DeleteFolderAsksWhenItHoldsSomethingAndKeepsItsSites)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(
        L"myChannels.opml",
        "<?xml version=\"1.0\"?><opml><body>"
        "<outline title=\"Site A\" filename=\"SiteA.xml\" xmlurl=\"http://a.example/rss\"/>"
        "<outline text=\"Tech\"><outline title=\"Site B\" filename=\"SiteB.xml\" xmlurl=\"http://b.example/rss\"/>"
        "<outline text=\"Deep\"><outline text=\"Empty\" type=\"folder\"/></outline></outline>"
        "</body></opml>"));
    std::wstring question;
    std::vector<std::wstring> afterNo, afterYes;
    // Reads the folder box anew at each call; it is used in steps after No and after Yes, to
    // compare the two.
    auto folders = [this] {
        std::vector<std::wstring> texts;
        HWND hCombo = GetDlgItem(m_hDlg, IDC_SITEMGR_FOLDER);
        for (int i = 0; i < static_cast<int>(SendMessageW(hCombo, CB_GETCOUNT, 0, 0)); ++i) {
            WCHAR text[256] = {};
            SendMessageW(hCombo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            texts.push_back(text);
        }
        return texts;
    };
    Open();
    ChooseFolder(L"Tech / Deep / Empty");
    Press(IDC_SITEMGR_DELETEFOLDER);   // empty: gone at once
    ChooseFolder(L"Tech");
    Press(IDC_SITEMGR_DELETEFOLDER);
    m_script.Step("asked, No", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDNO, &question); });
    Then("still there", [&] { afterNo = folders(); });
    // The folder is still chosen after No, so the button is pressed again without choosing it
    // anew.
    Press(IDC_SITEMGR_DELETEFOLDER);
    m_script.Step("asked, Yes", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDYES); });
    Then("gone", [&] { afterYes = folders(); });
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(question, L"Delete the folder \"Tech\"? The sites and folders in it go to the folder above it; no site is "
                        L"removed.");
    EXPECT_EQ(afterNo, (std::vector<std::wstring>{L"(No folder)", L"Tech", L"Tech / Deep"}));
    // "Deep" has moved up with its folder gone, from "Tech / Deep" to the top level, and "Site B"
    // is saved without a folder below.
    EXPECT_EQ(afterYes, (std::vector<std::wstring>{L"(No folder)", L"Deep"}));
    EXPECT_EQ(SavedSites(), (std::vector<std::wstring>{L"|Site A|http://a.example/rss|SiteA.xml",
                                                        L"|Site B|http://b.example/rss|SiteB.xml"}));
}

// A site's title and address change in place: it keeps its cache file and
// its read marks; a new address is verified first, and one listed already is refused.
TEST_F(SiteManagerFolders, EditKeepsTheSitesFileAndReadMarks)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", SubscriptionFile(2)));
    ASSERT_TRUE(testfiles::WriteCacheFile(L"Site1.xml", "<rss/>"));
    // The content is arbitrary: the test wants the file left byte for byte as it is, not read.
    ASSERT_TRUE(testfiles::WriteCacheFile(L"Site1.read", "marks"));
    m_server.SetRoute("/moved.xml", HttpTestResponse::Ok(Feed("Moved Feed", "http://moved.example/", "Moved")));
    const std::wstring moved = m_server.Url(L"/moved.xml");
    std::wstring refusal;
    Open();
    SelectRow(0);
    Press(IDC_SITEMGR_EDIT);
    // No wait for the Site Manager here, because the address belongs to the second site and a
    // refusal comes up over the dialog.
    AnswerTextDialog(L"Edit Site", L"Renamed", L"http://site2.example/rss", false);
    m_script.Step("an address listed already", [&] { return gui::AnswerMessageBox(L"Rillcaster", IDOK, &refusal); });
    // Asked again with what was typed, not lost with the refusal.
    m_script.Step("the edit comes back as typed", [] {
        HWND hAsk = gui::FindDialog(L"Edit Site");
        return hAsk && gui::ItemText(hAsk, IDC_EDIT_FIRST) == L"Renamed" &&
               gui::ItemText(hAsk, IDC_EDIT_SECOND) == L"http://site2.example/rss";
    });
    AnswerTextDialog(L"Edit Site", L"Renamed", L"  feed:" + moved.substr(5) + L" ");
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_FALSE(refusal.empty());
    EXPECT_EQ(SavedSites(), (std::vector<std::wstring>{L"|Renamed|" + moved + L"|Site1.xml",
                                                        L"|Site 2|http://site2.example/rss|Site2.xml"}));
    // The new feed is stored under the old name: Site1.xml keeps its name although the site is now
    // called "Renamed", and so the read marks beside it still belong to it.
    EXPECT_NE(testfiles::ReadCacheFile(L"Site1.xml").find("Moved Feed"), std::string::npos);
    EXPECT_EQ(testfiles::ReadCacheFile(L"Site1.read"), "marks");
    EXPECT_EQ(testfiles::CacheFiles(), (std::vector<std::wstring>{L"Site1.read", L"Site1.xml", L"myChannels.opml"}));
}

// The feed of an edited address takes the site's cache file only when the
// edit is kept: Cancel leaves the old feed (and address) as they were, and a
// second edit drops the feed of the first.
TEST_F(SiteManagerFolders, EditedFeedReplacesTheCacheOnlyOnOk)
{
    m_server.SetRoute("/moved.xml", HttpTestResponse::Ok(Feed("Moved Feed", "http://moved.example/", "Moved")));
    m_server.SetRoute("/again.xml", HttpTestResponse::Ok(Feed("Again Feed", "http://again.example/", "Again")));
    // Both passes make the same two edits and differ in how the dialog is closed. The routes are
    // set once before the loop, since the server runs on through both.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        m_script.Reset();
        testfiles::EmptyCacheFolder();
        const std::string original = SubscriptionFile(2);
        ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", original));
        ASSERT_TRUE(testfiles::WriteCacheFile(L"Site1.xml", "<rss/>"));
        Open();
        // The same row is edited twice, so the feed of /moved.xml is already out of date when the
        // dialog closes; with OK, "Again Feed" must be the one that reaches the cache.
        for (const WCHAR* path : {L"/moved.xml", L"/again.xml"}) {
            SelectRow(0);
            Press(IDC_SITEMGR_EDIT);
            AnswerTextDialog(L"Edit Site", L"Renamed", m_server.Url(path));
        }
        // The check runs inside the step because it concerns the time after both edits and before
        // the closing; after Run it would be too late.
        Then("the old feed is still cached", [] { EXPECT_EQ(testfiles::ReadCacheFile(L"Site1.xml"), "<rss/>"); });
        if (ok) {
            Command(IDOK);
            EXPECT_EQ(Run(), IDOK);
            EXPECT_NE(testfiles::ReadCacheFile(L"Site1.xml").find("Again Feed"), std::string::npos);
        } else {
            CancelAnswering(IDYES);
            EXPECT_EQ(Run(), 0);
            EXPECT_EQ(testfiles::ReadCacheFile(L"Site1.xml"), "<rss/>");
            EXPECT_EQ(testfiles::ReadCacheFile(L"myChannels.opml"), original);
        }
        // Expected after OK and after Cancel alike: whatever the two checks stored on the way must
        // be gone, including the feed of the first edit.
        EXPECT_EQ(testfiles::CacheFiles(), (std::vector<std::wstring>{L"Site1.xml", L"myChannels.opml"}));
    }
}

// An address typed without a scheme is tried over https, then over http, and
// the status line says which was taken.
TEST_F(SiteManagerFolders, AnAddressWithoutASchemeFallsBackToHttpAndSaysSo)
{
    m_server.SetRoute("/news.xml", HttpTestResponse::Ok(Feed("Example News", "http://news.example/", "Hello")));
    const std::wstring bare = m_server.Url(L"/news.xml").substr(7);   // "127.0.0.1:port/news.xml"
    std::wstring status;
    Open();
    m_script.Step("type the bare address and press Add", [&] {
        gui::SetItemText(m_hDlg, IDC_SITEMGR_URL, (L" " + bare).c_str());
        gui::Press(m_hDlg, IDC_SITEMGR_ADD);
        return true;
    });
    // The test server answers over plain http, so the https attempt ends in the error. The http
    // attempt starts once the user has closed this dialog.
    m_script.Step("https fails, the user closes it", [] {
        HWND hVerify = gui::FindDialog(kVerifyCaption);
        if (!hVerify || gui::ItemText(hVerify, IDC_VERIFY_PROMPT) != L"Error: Could not validate site")
            return false;
        gui::PostCommand(hVerify, IDCANCEL);
        return true;
    });
    m_script.Step("http verified", [&] {
        // The second attempt may show the verification dialog again, so the step waits until that
        // is gone and the row is there before it reads the status line.
        if (!gui::FindDialog(kCaption) || gui::FindDialog(kVerifyCaption) || ListView_GetItemCount(List()) != 1)
            return false;
        status = gui::ItemText(m_hDlg, IDC_SITEMGR_STATUS);
        return true;
    });
    Command(IDOK);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(status, L"The site does not answer over https: it was subscribed over http (http://" + bare + L").");
    EXPECT_EQ(SavedSites(), std::vector<std::wstring>{L"|Example News|http://" + bare + L"|ExampleNews.xml"});
}

} // namespace
