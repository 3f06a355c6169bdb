#include "ui/ImportOpmlDlg.h"
#include <string>
#include "feeds/HttpFetcher.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/Settings.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"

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
            EndDialog(hWnd, 0);
            break;
        case IDC_IMPORT_NOW:
            OnImportNow(hWnd);
            break;
        }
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
    if (ImportOpml(hDlg)) {
        ShowAppMessage(hDlg, IDS_IMPORTDONE, MB_ICONINFORMATION);
        EndDialog(hDlg, IDOK);
        return;
    }
    ShowAppMessage(hDlg, IDS_IMPORTFAILED, MB_ICONERROR);
}

int CImportOpmlDlg::ImportOpml(HWND hDlg)
{
    if (!hDlg)
        return 0;

    std::wstring address = GetControlText(hDlg, IDC_IMPORT_URL, kMaxAddress);
    WCHAR host[261] = {};
    const WCHAR* objectName = nullptr;
    CUrlEndpoint endpoint;
    if (address.empty() || !CHttpFetcher::SplitUrl(address.c_str(), host, &objectName, &endpoint)) {
        SetStatusFromString(hDlg, IDC_IMPORT_STATUS, IDS_INVALIDIMPORTURL, 64);
        return 0;
    }

    std::wstring scratchPath = CachePath(kScratchName);
    if (scratchPath.empty())
        return 0;

    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_DOWNLOADING).c_str());
    CScratchFile scratch(scratchPath);
    if (!CHttpFetcher::DownloadFile(host, objectName, scratch.Path(), nullptr, endpoint))
        return 0;

    // The old list is given up only for something that reads as a list: a web
    // page, a feed or a cut-off file would otherwise replace every subscription.
    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_VERIFYING).c_str());
    {
        CChannelList check;
        if (!check.Load(scratch.Path()))
            return 0;
    }

    std::wstring targetPath = CachePath(kChannelFileName);
    if (targetPath.empty())
        return 0;
    // A rename within the folder: the subscription file is either the old one
    // or the new one, never a part of either.
    if (!MoveFileExW(scratch.Path(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 0;

    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_IMPORTED).c_str());
    CSettings::SetOPMLImportUrl(address.c_str());
    return 1;
}
