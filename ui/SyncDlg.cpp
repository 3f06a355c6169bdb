/*
 * Runs a sync on a thread of its own and turns the result into words for the user, either from the
 * account dialog or after a Download All. Both ways hand SyncThread a CSyncJob that carries the
 * input in and the outcome back. The dialog's way blocks its caller but pumps messages until the
 * thread ends; the other returns at once and gets its end as a task on the UI thread. A question
 * from the worker also travels as a UI task, so the UI thread must keep pumping while a sync runs.
 */
#include "ui/SyncDlg.h"
#include <functional>
#include <new>

#include <atomic>
#include <cwchar>
#include <memory>
#include <process.h>
#include "base/ScopedHandles.h"
#include "base/ThreadEntry.h"
#include "sync/SyncEngine.h"
#include "model/LocalStore.h"
#include "model/SyncAccount.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/FetchFailureText.h"

namespace {

// Used twice: as the typing limit of the three edit fields, and plus one as the size asked for
// when they are read back.
const int kMaxField = 255;

// Shared by the starting thread and the worker without a lock: filled before the thread starts,
// and its outcome is read only after the thread has ended or has posted its closing task.
struct CSyncJob
{
    // Not owned: the account must stay in place until the sync is over.
    const CSyncAccount* account;
    HWND hwndOwner;
    uitask::CToken owner;
    std::wstring listPath;
    CSyncOutcome outcome;
};

// Called by the engine on the sync's thread, so it may block there until the user has answered.
BOOL ConfirmOnOwnerThread(void* context, int count)
{
    auto* job = static_cast<CSyncJob*>(context);
    return AskToRemoveSitesFromWorker(job->hwndOwner, job->owner, count);
}

// What the worker waits for: set once the user has answered, or once the
// question can no longer be put.
struct CRemovalAnswer
{
    // Manual reset: once set it stays set, so an answer given before the worker begins to wait is
    // not lost.
    CScopedHandle answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<BOOL> remove{FALSE};
};

// Held by the question's task alone: freed when the task has run or was
// dropped (its owner gone), and either way the worker is answered.
struct CRemovalReply
{
    // Shared with the worker, so the event's handle stays open until both sides have finished with
    // it.
    std::shared_ptr<CRemovalAnswer> answer;
    ~CRemovalReply() { SetEvent(answer->answered); }
};

unsigned __stdcall SyncThread(void* context)
{
    auto* job = static_cast<CSyncJob*>(context);
    // The list is read and written through MSXML.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const DWORD code = RunGuarded(L"the sync", [job] {
        job->outcome = CSyncEngine::Run(*job->account, job->listPath.c_str(), ConfirmOnOwnerThread, job);
    });
    // A sync that could not go on (out of memory) failed here, as one that could not write its files.
    if (code != 0) {
        // Starts from a fresh outcome, so nothing half filled in by the broken run is reported.
        job->outcome = CSyncOutcome();
        job->outcome.localFailed = true;
    }
    // Only a successful CoInitializeEx is balanced; S_FALSE, COM already initialised on this
    // thread, counts as success too.
    if (SUCCEEDED(hr))
        CoUninitialize();
    return code;
}

// The list's rows, in this order, each with its kind as the row's data.
const struct
{
    SyncServerKind kind;
    UINT label;
} kKindRows[] = {
    {SyncServerKind::TtRss, IDS_SYNC_KIND_TTRSS},
    {SyncServerKind::GoogleReader, IDS_SYNC_KIND_GREADER},
};

void FillKindList(HWND hDlg, SyncServerKind selected)
{
    HWND hList = GetDlgItem(hDlg, IDC_SYNC_KIND);
    for (const auto& row : kKindRows) {
        const LRESULT index =
            SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadAppString(row.label).c_str()));
        // The kind is stored with the row the combo box returned, so reading it back does not
        // depend on row positions.
        SendMessageW(hList, CB_SETITEMDATA, index, static_cast<LPARAM>(row.kind));
        if (row.kind == selected)
            SendMessageW(hList, CB_SETCURSEL, index, 0);
    }
}

// No selection, or data other than GoogleReader, gives TtRss.
SyncServerKind SelectedKind(HWND hDlg)
{
    HWND hList = GetDlgItem(hDlg, IDC_SYNC_KIND);
    const LRESULT index = SendMessageW(hList, CB_GETCURSEL, 0, 0);
    const LRESULT data = index == CB_ERR ? CB_ERR : SendMessageW(hList, CB_GETITEMDATA, index, 0);
    return data == static_cast<LRESULT>(SyncServerKind::GoogleReader) ? SyncServerKind::GoogleReader
                                                                        : SyncServerKind::TtRss;
}

// The arguments must match the format string in the resources, in number and type; the compiler
// cannot check them. The result is cut at 511 characters, and the zeroed last element keeps it
// terminated even then.
std::wstring Formatted(UINT stringId, ...)
{
    std::wstring format = LoadAppString(stringId);
    WCHAR text[512] = {};
    va_list args;
    va_start(args, stringId);
    _vsnwprintf(text, 511, format.c_str(), args);
    va_end(args);
    return text;
}

} // namespace

BOOL AskToRemoveSites(HWND hwndOwner, int count)
{
    std::wstring question = Formatted(IDS_SYNC_CONFIRMREMOVE, count);
    // Anything but Yes, a box that could not be shown included, keeps the sites.
    return ShowAppMessage(hwndOwner, question.c_str(), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

// For worker threads only: on the UI thread the wait would block the very queue that has to put
// the question. `remove` starts as FALSE, so a dropped task needs no case of its own.
BOOL AskToRemoveSitesFromWorker(HWND hwndOwner, const uitask::CToken& owner, int count)
{
    std::shared_ptr<CRemovalAnswer> answer;
    try {
        answer = std::make_shared<CRemovalAnswer>();
        if (!answer->answered)
            return FALSE;
        // Must stay local to the try block. If this function still held a reference during the
        // wait below, the reply's destructor could not run and the event would never be set.
        auto reply = std::make_shared<CRemovalReply>();
        reply->answer = answer;
        uitask::Post(owner, [reply, hwndOwner, count] { reply->answer->remove = AskToRemoveSites(hwndOwner, count); });
    } catch (...) {
        return FALSE;   // no memory for the question: the sites are kept
    }
    // Never a window: the task sets this event, also when it is dropped.
    WaitForSingleObject(answer->answered, INFINITE);
    return answer->remove.load();
}

std::wstring SyncOutcomeText(const CSyncOutcome& o)
{
    // Tested first: a local failure outranks whatever the server part of the outcome says.
    if (o.localFailed)
        return LoadAppString(IDS_SYNC_LOCAL);
    switch (o.failure) {
    case ServerFailure::None: {
        std::wstring text = Formatted(IDS_SYNC_DONE, o.addedHere, o.removedHere, o.subscribedThere,
                                      o.unsubscribedThere, o.marksSent, o.marksApplied);
        // Stars only when there were any: most syncs have none to tell.
        if (o.starsSent || o.starsApplied)
            text += Formatted(IDS_SYNC_STARS, o.starsSent, o.starsApplied);
        if (o.declined)
            text += LoadAppString(IDS_SYNC_KEPT);
        // The sites the server would not take, by name: the others went on.
        const size_t kNamed = 3;
        for (size_t i = 0; i < o.siteFailures.size() && i < kNamed; ++i) {
            const CServerError& e = o.siteFailures[i].error;
            // The server's own words come first, then the status, then a general sentence. A
            // refusal with an empty message and status 403 is told as 403; with status 0 it gets
            // the general one.
            const std::wstring why = e.failure == ServerFailure::Refused && !e.serverError.empty()
                                         ? e.serverError
                                     : e.status ? Formatted(IDS_SYNC_WHYSTATUS, static_cast<unsigned long>(e.status))
                                                : LoadAppString(IDS_SYNC_WHYANSWER);
            text += Formatted(IDS_SYNC_SITEFAILED, o.siteFailures[i].site.c_str(), why.c_str());
        }
        // With five failures, three are named and this line says 2. The cast matters, as a size_t
        // passed through the variable arguments may not have the width the format reads.
        if (o.siteFailures.size() > kNamed)
            text += Formatted(IDS_SYNC_MOREFAILED, static_cast<int>(o.siteFailures.size() - kNamed));
        return text;
    }
    case ServerFailure::Login:
        return LoadAppString(IDS_SYNC_LOGIN);
    case ServerFailure::ApiDisabled:
        return LoadAppString(IDS_SYNC_APIDISABLED);
    case ServerFailure::NotJson:
        return LoadAppString(IDS_SYNC_NOTJSON);
    case ServerFailure::Refused:
        return Formatted(IDS_SYNC_REFUSED, o.serverError.c_str());
    case ServerFailure::Address:
        return LoadAppString(IDS_SYNC_ADDRESS);
    // The only listed failure without a sentence here: the fetch error below tells what went
    // wrong.
    case ServerFailure::Transfer:
        break;
    }
    switch (o.transfer) {
    case FetchError::Resolve:
        return LoadAppString(IDS_SYNC_RESOLVE);
    // A failed transfer that carries no fetch error is told as a failed connection.
    case FetchError::None:
    case FetchError::Connect:
        return LoadAppString(IDS_SYNC_CONNECT);
    case FetchError::Certificate:
        return LoadAppString(IDS_SYNC_CERTIFICATE);
    case FetchError::Timeout:
        return LoadAppString(IDS_SYNC_TIMEOUT);
    case FetchError::HttpStatus:
        return Formatted(IDS_SYNC_HTTPSTATUS, static_cast<unsigned long>(o.httpStatus));
    case FetchError::TooLarge:
        return LoadAppString(IDS_SYNC_TOOLARGE);
    case FetchError::Cut:
        return LoadAppString(IDS_SYNC_CUT);
    case FetchError::Decode:
        return LoadAppString(IDS_SYNC_DECODE);
    default:
        return Formatted(IDS_SYNC_OTHER, FailureSentence(o.transfer, o.httpStatus).c_str());
    }
}

// Must not be called from inside a UI task: the queue runs no other task until that one returns,
// so a question about removals would never be put and the worker would wait for good.
CSyncOutcome CSyncDlg::RunSync(const CWindowBase& owner, const CSyncAccount& account)
{
    // On this stack, which holds because the function does not return before the thread has ended.
    CSyncJob job{&account, owner.m_hWnd, owner.TaskToken(), CachePath(kChannelFileName), {}};
    CScopedHandle thread(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SyncThread, &job, 0, nullptr)));
    if (!thread) {
        job.outcome.localFailed = true;
        return job.outcome;
    }
    CWaitCursor wait;
    WaitPumpingMessages(thread, nullptr, 0);
    return job.outcome;
}

namespace {

// A sync whose end is a task for its owner: the thread keeps what it reads.
struct CSyncAfterRun
{
    // `job` points at this member, so the object is filled in place behind its shared_ptr and must
    // not be copied or moved afterwards.
    CSyncAccount account;
    CSyncJob job;
    std::function<void(const CSyncOutcome&)> done;
};

// The worker still holds its reference after posting, so the last one may go on either thread.
// Whatever `done` captures must bear being destroyed on the worker.
unsigned __stdcall SyncAfterRunThread(void* context)
{
    // Takes over the heap-allocated shared_ptr made by the starter and frees it when the thread
    // ends.
    std::unique_ptr<std::shared_ptr<CSyncAfterRun>> hold(static_cast<std::shared_ptr<CSyncAfterRun>*>(context));
    std::shared_ptr<CSyncAfterRun> run = *hold;
    // Called as a plain function on this thread; its exit code can be ignored because a failure is
    // already in the outcome.
    SyncThread(&run->job);
    // Dropped with its owner: the window is gone, nothing is left to tell.
    uitask::Post(run->job.owner, [run] {
        EnableWindow(run->job.hwndOwner, TRUE);
        run->done(run->job.outcome);
    });
    return 0;
}

} // namespace

// True means the outcome goes to `done`. When the thread cannot be started, `done` runs before
// this returns, so the caller must be ready for it by then.
bool CSyncDlg::StartSyncAfterDownloadAll(const CWindowBase& owner, std::function<void(const CSyncOutcome&)> done)
{
    auto run = std::make_shared<CSyncAfterRun>();
    run->account.Load();
    if (!done || !run->account.afterDownload || !run->account.IsSet())
        return false;
    run->job = CSyncJob{&run->account, owner.m_hWnd, owner.TaskToken(), CachePath(kChannelFileName), {}};
    run->done = std::move(done);
    EnableWindow(owner.m_hWnd, FALSE);
    auto* context = new (std::nothrow) std::shared_ptr<CSyncAfterRun>(run);
    HANDLE thread = context ? reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SyncAfterRunThread, context, 0, nullptr))
                            : nullptr;
    if (!thread) {
        // The thread never took the context over, so it is freed here; deleting null does nothing.
        delete context;
        EnableWindow(owner.m_hWnd, TRUE);
        run->job.outcome.localFailed = true;
        run->done(run->job.outcome);   // said as a sync that could not write its files
        return true;
    }
    // Closes only the handle; the thread runs on.
    CloseHandle(thread);
    return true;
}

std::wstring TellSyncOutcome(HWND hwndOwner, const CSyncOutcome& outcome)
{
    const std::wstring text = SyncOutcomeText(outcome);
    if (!outcome.Succeeded())
        ShowAppMessage(hwndOwner, text.c_str(), MB_ICONEXCLAMATION);
    return text;
}

INT_PTR CSyncDlg::DoModal(HINSTANCE hInstance, HWND hwndParent)
{
    // Comes before the dialog is created, since a template can only use control classes that are
    // already registered.
    SHInitExtraControls();
    return RunDialogTemplate(hInstance, hwndParent, IDD_SYNC);
}

LRESULT CSyncDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        // FALSE tells the dialog manager that the focus has been set already; TRUE lets it choose.
        return OnInitDialog(hWnd) ? FALSE : TRUE;
    case WM_COMMAND:
        OnCommand(hWnd, LOWORD(wParam));
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

bool CSyncDlg::OnInitDialog(HWND hDlg)
{
    if (!SetUpScreenDialog(hDlg))
        return false;
    CSyncAccount account;
    account.Load();
    FillKindList(hDlg, account.kind);
    SetDlgItemTextW(hDlg, IDC_SYNC_SERVER, account.server.c_str());
    SetDlgItemTextW(hDlg, IDC_SYNC_USER, account.user.c_str());
    SetDlgItemTextW(hDlg, IDC_SYNC_PASSWORD, account.password.c_str());
    // The edit control holds its own copy by now, so the local one is wiped before its memory is
    // released.
    SecureZeroMemory(&account.password[0], account.password.size() * sizeof(WCHAR));
    // Limits what is typed, not text set by code.
    for (int id : {IDC_SYNC_SERVER, IDC_SYNC_USER, IDC_SYNC_PASSWORD})
        SendDlgItemMessageW(hDlg, id, EM_LIMITTEXT, kMaxField, 0);
    CheckDlgButton(hDlg, IDC_SYNC_AFTERDOWNLOAD, account.afterDownload ? BST_CHECKED : BST_UNCHECKED);
    SelectAllOnCtrlA(hDlg);
    FocusControlAtStart(hDlg, IDC_SYNC_SERVER);
    return true;
}

// The account is filled even when saving fails, so a sync can still use what was entered.
bool CSyncDlg::ReadAccount(HWND hDlg, CSyncAccount* account)
{
    account->kind = SelectedKind(hDlg);
    account->server = GetControlText(hDlg, IDC_SYNC_SERVER, kMaxField + 1);
    account->user = GetControlText(hDlg, IDC_SYNC_USER, kMaxField + 1);
    account->password = GetControlText(hDlg, IDC_SYNC_PASSWORD, kMaxField + 1);
    account->afterDownload = IsDlgButtonChecked(hDlg, IDC_SYNC_AFTERDOWNLOAD) == BST_CHECKED;
    return account->Save() != FALSE;
}

void CSyncDlg::OnCommand(HWND hDlg, int id)
{
    switch (id) {
    case IDOK: {
        CSyncAccount account;
        ReadAccount(hDlg, &account);
        EndDialog(hDlg, IDOK);
        break;
    }
    // Drops what is in the fields, but values used by an earlier "Sync now" were saved then.
    case IDCANCEL:
        EndDialog(hDlg, IDOK);
        break;
    case IDC_SYNC_NOW:
        OnSyncNow(hDlg);
        break;
    }
}

void CSyncDlg::OnSyncNow(HWND hDlg)
{
    CSyncAccount account;
    ReadAccount(hDlg, &account);
    if (!account.IsSet()) {
        SetStatusText(hDlg, IDC_SYNC_OUTCOME, LoadAppString(IDS_SYNC_NOACCOUNT).c_str());
        return;
    }
    SetStatusText(hDlg, IDC_SYNC_OUTCOME, LoadAppString(IDS_SYNC_RUNNING).c_str());
    // RunSync goes on dispatching messages, so a second tap here could start another sync over the
    // same list.
    EnableWindow(GetDlgItem(hDlg, IDC_SYNC_NOW), FALSE);
    CSyncOutcome outcome = RunSync(*this, account);
    EnableWindow(GetDlgItem(hDlg, IDC_SYNC_NOW), TRUE);
    SetStatusText(hDlg, IDC_SYNC_OUTCOME, SyncOutcomeText(outcome).c_str());
}
