#include "ui/OptionsDlg.h"
#include <vector>
#include <cwchar>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "ui/ImportOpmlDlg.h"
#include "ui/OpmlFiles.h"
#include "model/LocalStore.h"
#include "model/Settings.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/SyncDlg.h"

namespace {

// C0 controls, DEL and the C1 controls.
bool HasControlCharacter(const WCHAR* text)
{
    for (; *text; ++text) {
        if (*text < 0x20 || (*text >= 0x7F && *text <= 0x9F))
            return true;
    }
    return false;
}

}  // namespace

COptionsDlg::COptionsDlg()
{
}

COptionsDlg::~COptionsDlg() = default;

INT_PTR COptionsDlg::DoModal(HINSTANCE hInstance, HWND hwndParent)
{
    // The template holds a "SIPPREF" control: its class must exist first.
    SHInitExtraControls();
    return RunDialogTemplate(hInstance, hwndParent, IDD_OPTIONS);
}

LRESULT COptionsDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        // FALSE tells the dialog manager that the focus is already placed.
        return OnInitDialog(hWnd) ? FALSE : TRUE;
    case WM_COMMAND:
        OnCommand(hWnd, LOWORD(wParam));
        return 0;
    case UM_REFRESHCACHESIZE:
        OnRefreshCacheSize(hWnd);
        return 0;
    case UM_SHOWCACHEFOLDER:
        OnShowCacheFolder(hWnd);
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

bool COptionsDlg::OnInitDialog(HWND hDlg)
{
    if (!SetUpScreenDialog(hDlg))
        return false;

    PostMessageW(hDlg, UM_REFRESHCACHESIZE, 0, 0);
    PostMessageW(hDlg, UM_SHOWCACHEFOLDER, 0, 0);

    WCHAR referer[256] = {};
    CSettings::GetHTTPReferAddr(referer);
    SetDlgItemTextW(hDlg, IDC_OPTIONS_REFERER, referer);
    CheckDlgButton(hDlg, IDC_OPTIONS_SHOWPICTURES, CSettings::GetShowPictures() ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hDlg, IDC_OPTIONS_DOWNLOADPICTURES,
                   CSettings::GetDownloadPictures() ? BST_CHECKED : BST_UNCHECKED);
    FocusControlAtStart(hDlg, IDC_OPTIONS_REFERER);
    return true;
}

void COptionsDlg::OnCommand(HWND hDlg, int id)
{
    switch (id) {
    case IDOK:
        OnOk(hDlg);
        break;
    case IDCANCEL:
        EndDialog(hDlg, IDOK);
        break;
    case IDC_OPTIONS_IMPORT: {
        CImportOpmlDlg import;
        import.DoModal(g_hInstance, hDlg);
        break;
    }
    case IDC_OPTIONS_EXPORT:
        ExportSubscriptions(hDlg);
        break;
    case IDC_OPTIONS_CLEARCACHE:
        OnClearCache(hDlg);
        break;
    case IDC_OPTIONS_SYNC: {
        CSyncDlg sync;
        sync.DoModal(g_hInstance, hDlg);
        break;
    }
    }
}

void COptionsDlg::OnOk(HWND hDlg)
{
    WCHAR referer[256] = {};
    GetDlgItemTextW(hDlg, IDC_OPTIONS_REFERER, referer, 256);
    // A line break would end the request's Referer line and start a header of
    // the typist's choosing; no control character belongs in an address.
    if (HasControlCharacter(referer)) {
        ShowAppMessage(hDlg, LoadAppString(IDS_REFERERCONTROLCHARS).c_str(), MB_ICONEXCLAMATION);
        HWND hField = GetDlgItem(hDlg, IDC_OPTIONS_REFERER);
        SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hField), TRUE);
        SendMessageW(hField, EM_SETSEL, 0, -1);
        return;
    }
    CSettings::SetHTTPReferAddr(referer);
    CSettings::SetShowPictures(IsDlgButtonChecked(hDlg, IDC_OPTIONS_SHOWPICTURES) == BST_CHECKED);
    CSettings::SetDownloadPictures(IsDlgButtonChecked(hDlg, IDC_OPTIONS_DOWNLOADPICTURES) == BST_CHECKED);
    EndDialog(hDlg, IDOK);
}

namespace {

// The cache files of the subscribed sites: the cache is theirs, and nothing
// else in the folder (a user's own "notes.xml") is.
std::vector<std::wstring> SubscribedFileNames()
{
    std::vector<std::wstring> names;
    CChannelList list;
    const std::wstring path = CachePath(kChannelFileName);
    if (path.empty() || !list.Load(path.c_str()))
        return names;
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    for (CChannel* pChannel : channels)
        if (pChannel && pChannel->GetFileName())
            names.push_back(pChannel->GetFileName());
    return names;
}

} // namespace

void COptionsDlg::OnClearCache(HWND hDlg)
{
    const std::vector<std::wstring> sites = SubscribedFileNames();
    const std::wstring question = FormatAppString(IDS_CONFIRMCLEARCACHE, CLocalStore::GetCacheSize(sites));
    if (ShowAppMessage(hDlg, question.c_str(), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    const BOOL keepReadMarks = ShowAppMessage(hDlg, IDS_KEEPREADMARKS, MB_ICONQUESTION | MB_YESNO) == IDYES;
    if (CLocalStore::ClearCache(sites, keepReadMarks))
        PostMessageW(hDlg, UM_REFRESHCACHESIZE, 0, 0);
}

void COptionsDlg::OnRefreshCacheSize(HWND hDlg)
{
    int kilobytes = CLocalStore::GetCacheSize(SubscribedFileNames());
    WCHAR text[64] = {};
    _snwprintf(text, 63, LoadAppString(IDS_KILOBYTES).c_str(), kilobytes);
    SetDlgItemTextW(hDlg, IDC_OPTIONS_CACHESIZE, text);
    EnableWindow(GetDlgItem(hDlg, IDC_OPTIONS_CLEARCACHE), kilobytes > 0);
}

void COptionsDlg::OnShowCacheFolder(HWND hDlg)
{
    WCHAR folder[MAX_PATH + 1] = {};
    if (CLocalStore::GetCacheFolder(folder, MAX_PATH))
        SetDlgItemTextW(hDlg, IDC_OPTIONS_FOLDER, folder);
}
