#include "ui/ImportOpmlDlg.h"
#include <string>
#include "feeds/HttpFetcher.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/Settings.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/FetchFailureText.h"

namespace {

const WCHAR kScratchName[] = L"validateopml.xml";
const int kMaxAddress = 1024;

}  // namespace

CImportOpmlDlg::CImportOpmlDlg()
{
}

CImportOpmlDlg::~CImportOpmlDlg() = default;

INT_PTR CImportOpmlDlg::DoModal(HINSTANCE hInstance, HWND hwndParent)
{
    m_bClosing = FALSE;
    // The template holds a "SIPPREF" control: its class must exist before the
    // dialog's controls are made.
    SHInitExtraControls();
    return RunDialogTemplate(hInstance, hwndParent, IDD_IMPORTOPML);
}

LRESULT CImportOpmlDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        // FALSE tells the dialog manager that the focus is already placed.
        return OnInitDialog(hWnd) ? FALSE : TRUE;
    case WM_COMMAND:
        DefaultButtonWhileFocused(hWnd, wParam, IDC_IMPORT_URL, IDC_IMPORT_NOW);
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            // Done, Escape and the close box end a transfer with the dialog;
            // a list that arrives meanwhile is not taken.
            m_bClosing = TRUE;
            m_worker.Cancel();
            EndDialog(hWnd, 0);
            break;
        case IDC_IMPORT_NOW:
            OnImportNow(hWnd);
            break;
        }
        return 0;
    case UM_LISTFETCHED:
        OnListFetched(hWnd);
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

bool CImportOpmlDlg::OnInitDialog(HWND hDlg)
{
    if (!SetUpScreenDialog(hDlg))
        return false;

    WCHAR stored[256] = {};
    CSettings::GetOPMLImportUrl(stored);
    SetDlgItemTextW(hDlg, IDC_IMPORT_URL, stored);
    FocusControlAtStart(hDlg, IDC_IMPORT_URL);
    return true;
}

void CImportOpmlDlg::OnImportNow(HWND hDlg)
{
    // While a list downloads the button is its Cancel.
    if (m_worker.IsRunning()) {
        m_worker.Cancel();
        return;
    }
    Outcome outcome = BeginImport(hDlg, hDlg);
    if (outcome == Outcome::Pending)
        ShowRunning(hDlg, true);
    else
        ShowOutcome(hDlg, outcome);
}

void CImportOpmlDlg::OnListFetched(HWND hDlg)
{
    if (m_bClosing || !m_worker.IsRunning())
        return;
    ShowRunning(hDlg, false);
    ShowOutcome(hDlg, FinishImport(hDlg));
}

void CImportOpmlDlg::OnDestroy()
{
    // However the dialog goes, the worker ends before the dialog's object may.
    m_worker.Stop();
    if (!m_scratchPath.empty())
        DeleteFileW(m_scratchPath.c_str());
}

void CImportOpmlDlg::ShowRunning(HWND hDlg, bool running)
{
    // The template's own text comes back afterwards.
    if (running)
        m_importNowText = GetControlText(hDlg, IDC_IMPORT_NOW, 64);
    SetDlgItemTextW(hDlg, IDC_IMPORT_NOW, running ? LoadAppString(IDS_IMPORT_CANCEL).c_str() : m_importNowText.c_str());
    SendDlgItemMessageW(hDlg, IDC_IMPORT_URL, EM_SETREADONLY, running ? TRUE : FALSE, 0);
}

void CImportOpmlDlg::ShowOutcome(HWND hDlg, Outcome outcome)
{
    switch (outcome) {
    case Outcome::Imported:
        ShowAppMessage(hDlg, IDS_IMPORTDONE, MB_ICONINFORMATION);
        EndDialog(hDlg, IDOK);
        break;
    case Outcome::Failed:
        ShowAppMessage(hDlg, IDS_IMPORTFAILED, MB_ICONERROR);
        break;
    case Outcome::Cancelled: // the user's doing: the status line says it
    case Outcome::Pending:
        break;
    }
}

int CImportOpmlDlg::ImportOpml(HWND hDlg)
{
    if (!hDlg)
        return 0;
    Outcome outcome = BeginImport(hDlg, nullptr);
    if (outcome == Outcome::Pending)
        outcome = FinishImport(hDlg);
    return outcome == Outcome::Imported ? 1 : 0;
}

CImportOpmlDlg::Outcome CImportOpmlDlg::BeginImport(HWND hDlg, HWND hwndNotify)
{
    m_address = GetControlText(hDlg, IDC_IMPORT_URL, kMaxAddress);
    WCHAR host[261] = {};
    const WCHAR* objectName = nullptr;
    if (m_address.empty() || !CHttpFetcher::SplitUrl(m_address.c_str(), host, &objectName, nullptr)) {
        SetStatusFromString(hDlg, IDC_IMPORT_STATUS, IDS_INVALIDIMPORTURL, 64);
        return Outcome::Failed;
    }
    m_scratchPath = CachePath(kScratchName);
    if (m_scratchPath.empty())
        return Fail(hDlg, FailureSentence(FetchError::Write, 0));

    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_DOWNLOADING).c_str());
    if (!m_worker.Start(m_address, m_scratchPath, hwndNotify, UM_LISTFETCHED))
        return Fail(hDlg, FailureSentence(FetchError::Write, 0));
    return Outcome::Pending;
}

CImportOpmlDlg::Outcome CImportOpmlDlg::FinishImport(HWND hDlg)
{
    const CFetchResult result = m_worker.Finish();
    // From here on no scratch file outlives the import, whatever happens.
    CScratchFile scratch(m_scratchPath);
    if (result.error == FetchError::Cancelled) {
        SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_CANCELLED).c_str());
        return Outcome::Cancelled;
    }
    if (result.error != FetchError::None)
        return Fail(hDlg, FailureSentence(result.error, result.status));

    // The old list is given up only for something that reads as a list: a web
    // page, a feed or a cut-off file would otherwise replace every subscription.
    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_VERIFYING).c_str());
    {
        CChannelList check;
        if (!check.Load(scratch.Path()))
            return Fail(hDlg, LoadAppString(IDS_IMPORT_NOTLIST));
    }

    std::wstring targetPath = CachePath(kChannelFileName);
    // A rename within the folder: the subscription file is either the old one
    // or the new one, never a part of either.
    if (targetPath.empty() || !MoveFileExW(scratch.Path(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING))
        return Fail(hDlg, LoadAppString(IDS_IMPORT_NOTREPLACED));

    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_IMPORTED).c_str());
    CSettings::SetOPMLImportUrl(m_address.c_str());
    return Outcome::Imported;
}

CImportOpmlDlg::Outcome CImportOpmlDlg::Fail(HWND hDlg, const std::wstring& reason)
{
    SetStatusText(hDlg, IDC_IMPORT_STATUS, reason.c_str());
    return Outcome::Failed;
}
