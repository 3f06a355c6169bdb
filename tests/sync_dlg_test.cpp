// The Sync dialog driven as a user would, against the real server the sync
// tests run (cmake/Tests.cmake): the account kept on OK, "Sync now" and its
// outcome line, a refused password said in that line, the worker's question
// answered, the server's kind.
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "base/FileBytes.h"
#include "base/ScopedHandles.h"
#include "sync/SyncEngine.h"
#include "sync/TtRssClient.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/SyncAccount.h"
#include "res/resource.h"
#include "tests/support/TtRssTestServer.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/cache_files.h"
#include "ui/OptionsDlg.h"
#include "ui/SyncDlg.h"
#include "ui/WindowBase.h"

namespace {

using ttrsstest::Env;

// With RILL_SCREENSHOTS set (a Windows folder), the dialog as it is drawn now,
// as a BMP there, for the README's pictures.
void SaveShot(HWND hWnd, const wchar_t* name)
{
    const std::string folder = Env("RILL_SCREENSHOTS");
    if (!folder.empty())
        gui::SaveWindowBitmap(hWnd, WideOfUtf8(folder) + L"\\" + name);
}

// Runs CSyncDlg modally while m_script works its controls. Tests queue steps first and RunDialog
// then plays them; a step returns false while what it waits for is not there yet, and true to let
// the next one run. The first step finds the window and leaves it in m_hDlg for the later ones.
class SyncDlgTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string status = ttrsstest::Status();
        // A failed assertion in SetUp skips the test's body, so without a server each test fails
        // here with the reason instead of in the dialog.
        ASSERT_EQ("ready", status) << (status.empty() ? "Tiny Tiny RSS was not started" : status);
        m_url = ttrsstest::ServerUrl();
        testfiles::ResetCacheAndSettings();
        // Saved after the reset, which would delete it; the sync then starts from a list without
        // sites.
        CChannelList empty;
        ASSERT_TRUE(empty.Save(CachePath(kChannelFileName).c_str()));
    }

    void RunDialog()
    {
        CSyncDlg dlg;
        // Started before DoModal, which returns only once a step has closed the dialog.
        m_script.Start();
        // An expectation, not an assertion, so that the script is still finished and its failure
        // reported when the dialog ends differently.
        EXPECT_EQ(IDOK, dlg.DoModal(g_hInstance, nullptr));
        EXPECT_TRUE(m_script.Finish()) << m_script.Failure();
    }

    // Types the account, presses Sync now and waits for the outcome line.
    void SyncWith(const wchar_t* password, std::wstring* outcome, const wchar_t* shot)
    {
        m_script.Step("Sync open", [this] { return (m_hDlg = gui::FindDialog(L"Sync")) != nullptr; });
        m_script.Step("type the account", [this, password] {
            gui::SetItemText(m_hDlg, IDC_SYNC_SERVER, m_url.c_str());
            gui::SetItemText(m_hDlg, IDC_SYNC_USER, L"admin");
            gui::SetItemText(m_hDlg, IDC_SYNC_PASSWORD, password);
            // A press toggles the box. SetUp has cleared the settings, so one press leaves it
            // ticked, which shows up later as account.afterDownload.
            gui::Press(m_hDlg, IDC_SYNC_AFTERDOWNLOAD);
            gui::PostCommand(m_hDlg, IDC_SYNC_NOW);
            return true;
        });
        m_script.Step("outcome line", [this, outcome, shot] {
            *outcome = gui::ItemText(m_hDlg, IDC_SYNC_OUTCOME);
            // Empty means the sync has not begun to report, "Syncing..." that it still runs; in
            // both cases the step is tried again.
            if (outcome->empty() || *outcome == L"Syncing...")
                return false;
            // Taken before OK is sent, while the window still shows the outcome.
            SaveShot(m_hDlg, shot);
            gui::PostCommand(m_hDlg, IDOK);
            return true;
        });
        // So far the steps are only queued. They write through the caller's `outcome` pointer,
        // which stays valid because they are all played before this returns.
        RunDialog();
    }

    gui::CUiScript m_script;
    HWND m_hDlg = nullptr;
    std::wstring m_url;
};

TEST_F(SyncDlgTest, SyncNowShowsTheOutcomeAndKeepsTheAccount)
{
    std::wstring outcome;
    SyncWith(L"password", &outcome, L"sync-done.bmp");
    // Position 0 means the line starts with this text. The counts after it depend on what the
    // server holds, so they are not compared.
    EXPECT_EQ(0u, outcome.find(L"Synced: ")) << Utf8Of(outcome);
    CSyncAccount account;
    // Read back from the settings, which shows that OK stored what was typed and not just that the
    // dialog showed it.
    ASSERT_TRUE(account.Load());
    EXPECT_EQ(m_url, account.server);
    EXPECT_EQ(L"admin", account.user);
    EXPECT_EQ(L"password", account.password);
    EXPECT_TRUE(account.afterDownload);
}

TEST_F(SyncDlgTest, RefusedPasswordIsSaidInTheOutcomeLine)
{
    std::wstring outcome;
    SyncWith(L"not-the-password", &outcome, L"sync-refused.bmp");
    EXPECT_EQ(L"Sync failed: the server refused the user or the password.", outcome);
}

TEST_F(SyncDlgTest, OptionsOpensItWithSyncButton)
{
    HWND hOptions = nullptr;
    m_script.Step("Options open", [&] { return (hOptions = gui::FindDialog(L"Options")) != nullptr; });
    m_script.Step("Sync...", [&] {
        SaveShot(hOptions, L"options.bmp");
        gui::PostCommand(hOptions, IDC_OPTIONS_SYNC);
        return true;
    });
    m_script.Step("Sync open, then closed", [this] {
        if (!(m_hDlg = gui::FindDialog(L"Sync")))
            return false;
        gui::PostCommand(m_hDlg, IDOK);
        return true;
    });
    m_script.Step("back in Options", [&] {
        // Options is cancelled only after Sync has gone, so the inner modal loop ends before the
        // outer one.
        if (gui::FindDialog(L"Sync"))
            return false;
        gui::PostCommand(hOptions, IDCANCEL);
        return true;
    });
    COptionsDlg options;
    m_script.Start();
    options.DoModal(g_hInstance, nullptr);
    EXPECT_TRUE(m_script.Finish()) << m_script.Failure();
}

// The worker asks its question from its own thread through a UI task; what
// comes back is the user's answer in the message box, No as well as Yes.
TEST(SyncDlgConfirm, WorkerGetsTheAnswerOfTheMessageBox)
{
    testfiles::ResetCacheAndSettings();
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        gui::CUiScript script;
        CSyncDlg dlg;
        HWND hDlg = nullptr;
        std::thread worker;
        // -1 is neither TRUE nor FALSE, so it stands for "no answer yet". Atomic because the
        // worker writes it while a step reads it.
        std::atomic<LRESULT> answered{-1};
        std::wstring question;
        script.Step("Sync open", [&] { return (hDlg = gui::FindDialog(L"Sync")) != nullptr; });
        script.Step("the worker asks", [&] {
            const uitask::CToken owner = dlg.TaskToken();
            // The window and token are copied into the thread, while `answered` is shared by
            // reference and so must outlive it; the join below sees to that. The step does not
            // wait for the worker, which cannot finish until the next step has answered its box.
            worker = std::thread([&answered, hDlg, owner] { answered = AskToRemoveSitesFromWorker(hDlg, owner, 5); });
            return true;
        });
        script.Step("answer the question", [&] { return gui::AnswerMessageBox(L"Rillcaster", answer, &question); });
        script.Step("the worker has its answer", [&] {
            // The dialog has to stay open until the answer is back, since the question is asked on
            // its behalf with its token.
            if (answered == -1)
                return false;
            gui::PostCommand(hDlg, IDCANCEL);
            return true;
        });
        script.Start();
        dlg.DoModal(g_hInstance, nullptr);
        EXPECT_TRUE(script.Finish()) << script.Failure();
        // Not joinable when the script stopped before the worker was started. Destroying a thread
        // that is still joinable would end the whole program.
        if (worker.joinable())
            worker.join();
        EXPECT_EQ(L"5 sites are no longer on the server. Remove them here too?", question);
        EXPECT_EQ(answer == IDYES ? TRUE : FALSE, answered.load());
    }
}

// The list of server kinds shows the stored kind and saves the one chosen,
// beside the rest of the account.
TEST(SyncDlgKind, ShowsTheStoredKindAndSavesTheChosenOne)
{
    // Two rows switch the kind, one in each direction. The third changes nothing, so OK must write
    // back the stored Google Reader kind and not fall back to the first one.
    const struct
    {
        SyncServerKind stored;
        const wchar_t* shown;
        const wchar_t* chosen; // null: left as it is
        SyncServerKind saved;
    } cases[] = {
        {SyncServerKind::TtRss, L"Tiny Tiny RSS", L"Google Reader API", SyncServerKind::GoogleReader},
        {SyncServerKind::GoogleReader, L"Google Reader API", L"Tiny Tiny RSS", SyncServerKind::TtRss},
        {SyncServerKind::GoogleReader, L"Google Reader API", nullptr, SyncServerKind::GoogleReader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8Of(c.shown) + (c.chosen ? " -> " + Utf8Of(c.chosen) : std::string()));
        testfiles::ResetCacheAndSettings();
        CSyncAccount account;
        account.kind = c.stored;
        // No step presses "Sync now", so this address is only stored and compared.
        account.server = L"https://example.org/reader/";
        account.user = L"reader";
        account.password = L"password";
        ASSERT_TRUE(account.Save());
        gui::CUiScript script;
        HWND hDlg = nullptr;
        std::wstring shown;
        script.Step("Sync open", [&] { return (hDlg = gui::FindDialog(L"Sync")) != nullptr; });
        script.Step("choose the kind", [&] {
            // Read before the selection changes, so it holds the kind the dialog took from the
            // settings.
            shown = gui::ItemText(hDlg, IDC_SYNC_KIND);
            // The start index -1 makes the search cover the list from its first entry; the entry
            // is matched by the beginning of its text.
            if (c.chosen)
                SendDlgItemMessageW(hDlg, IDC_SYNC_KIND, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(c.chosen));
            gui::PostCommand(hDlg, IDOK);
            return true;
        });
        CSyncDlg dlg;
        script.Start();
        EXPECT_EQ(IDOK, dlg.DoModal(g_hInstance, nullptr));
        EXPECT_TRUE(script.Finish()) << script.Failure();
        EXPECT_EQ(c.shown, shown);
        CSyncAccount back;
        ASSERT_TRUE(back.Load());
        EXPECT_EQ(c.saved, back.kind);
        EXPECT_EQ(account.server, back.server);
        EXPECT_EQ(account.user, back.user);
        EXPECT_EQ(account.password, back.password);
    }
    testfiles::ResetCacheAndSettings();
}

} // namespace

// Each reason a transfer failed has a line of the sync's own: the refused
// certificate says so, a reply over its cap has its own line, a status shows.
TEST(SyncOutcomeLine, SaysWhyNoAnswerCame)
{
    // Status 0 goes with transfers that got no reply. The rows with 200 had a reply that failed
    // afterwards, so the line has to be chosen by the error and not by the status; only HttpStatus
    // puts its number, here 502, into the text.
    const struct
    {
        FetchError error;
        DWORD status;
        const wchar_t* says;
    } cases[] = {
        {FetchError::Resolve, 0, L"host name was not found"},
        {FetchError::Connect, 0, L"could not connect"},
        {FetchError::Certificate, 0, L"certificate is not trusted; the connection was refused"},
        {FetchError::Timeout, 0, L"did not answer in time"},
        {FetchError::HttpStatus, 502, L"HTTP status 502"},
        {FetchError::TooLarge, 200, L"larger than allowed"},
        {FetchError::Cut, 200, L"broke off"},
        {FetchError::Decode, 200, L"could not be decoded"},
        {FetchError::Write, 200, L"could not be stored"},
    };
    for (const auto& c : cases) {
        CSyncOutcome outcome;
        outcome.failure = ServerFailure::Transfer;
        outcome.transfer = c.error;
        outcome.httpStatus = c.status;
        const std::wstring line = SyncOutcomeText(outcome);
        SCOPED_TRACE(Utf8Of(line));
        EXPECT_EQ(0u, line.find(L"Sync failed: "));
        EXPECT_NE(std::wstring::npos, line.find(c.says));
    }
    // A bad address is a failure of its own kind with no transfer error behind it, so it does not
    // fit the table.
    CSyncOutcome address;
    address.failure = ServerFailure::Address;
    EXPECT_NE(std::wstring::npos, SyncOutcomeText(address).find(L"not an http or https address"));
}

// A sync that moved stars says how many; one that moved none does not mention them.
TEST(SyncOutcomeLine, TellsStarsOnlyWhenThereWereAny)
{
    CSyncOutcome none;
    // Read marks alone must not bring up the stars.
    none.marksSent = 3;
    EXPECT_EQ(std::wstring::npos, SyncOutcomeText(none).find(L"star"));
    CSyncOutcome stars;
    stars.starsSent = 2;
    stars.starsApplied = 1;
    EXPECT_NE(std::wstring::npos, SyncOutcomeText(stars).find(L"2 stars sent, 1 applied."));
    stars.declined = true;
    const std::wstring line = SyncOutcomeText(stars);
    // Compares positions: the star counts come before the sentence about what was kept.
    EXPECT_LT(line.find(L"stars sent"), line.find(L"were kept"));
}

TEST(SyncOutcomeLine, NamesTheSitesTheServerWouldNotTake)
{
    CSyncOutcome o;
    // Two sources of the reason in brackets: a refusal gives the server's own words, a failed
    // transfer gives its HTTP status.
    CServerError refused, failed;
    refused.failure = ServerFailure::Refused;
    refused.serverError = L"could not download it";
    failed.failure = ServerFailure::Transfer;
    failed.status = 500;
    // Five failures against a limit of three named sites: Dead, Broken and C are named, and D and
    // E become "2 more sites".
    o.siteFailures = {{L"Dead", refused}, {L"Broken", failed}, {L"C", failed}, {L"D", failed}, {L"E", failed}};
    const std::wstring line = SyncOutcomeText(o);
    EXPECT_NE(std::wstring::npos, line.find(L"Not taken there: Dead (could not download it)."));
    EXPECT_NE(std::wstring::npos, line.find(L"Not taken there: Broken (HTTP status 500)."));
    EXPECT_NE(std::wstring::npos, line.find(L"2 more sites not taken there."));
    EXPECT_EQ(0u, line.find(L"Synced:")); // the others went on
}
