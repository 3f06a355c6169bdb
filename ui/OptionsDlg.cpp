/*
 * Runs the settings dialog, whose controls are spread over the pages of a tab control. Opening it
 * fills the controls from CSettings, while the cache's size and folder follow through posted
 * messages. Settings are stored only on OK, after the Referer has passed its check. Import, sync,
 * export and clearing the cache run straight from their buttons, so Cancel does not take them
 * back.
 */
#include "ui/OptionsDlg.h"
#include <commctrl.h>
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
    // Tab and line breaks count as control characters; a space (0x20) and a no-break space (0xA0)
    // just miss the two ranges.
    for (; *text; ++text) {
        if (*text < 0x20 || (*text >= 0x7F && *text <= 0x9F))
            return true;
    }
    return false;
}

// The pages of the tab control and the controls each shows; a new setting
// goes on a page here (or a new page, with its tab's text at
// IDS_OPTIONS_PAGE_FIRST + page), so the dialog still fits a 240x320 screen.
struct PageControl
{
    int page;
    int id;
};
const int kPageCount = 2;
// ShowPage touches only the controls listed here, so one that is left out, like the tab control
// itself, keeps its visibility on both pages.
const PageControl kPageControls[] = {
    {0, IDC_OPTIONS_REFERLABEL}, {0, IDC_OPTIONS_REFERHELP},   {0, IDC_OPTIONS_REFERER},
    {0, IDC_OPTIONS_CACHELABEL}, {0, IDC_OPTIONS_CACHEHELP},   {0, IDC_OPTIONS_FOLDER},
    {0, IDC_OPTIONS_SIZELABEL},  {0, IDC_OPTIONS_CACHESIZE},   {0, IDC_OPTIONS_CLEARCACHE},
    {0, IDC_OPTIONS_IMPORTLABEL}, {0, IDC_OPTIONS_SYNC},       {0, IDC_OPTIONS_IMPORTHELP},
    {0, IDC_OPTIONS_EXPORT},     {0, IDC_OPTIONS_IMPORT},
    {1, IDC_OPTIONS_SHOWDOWNLOAD}, {1, IDC_OPTIONS_REFRESHLABEL}, {1, IDC_OPTIONS_REFRESH},
    {1, IDC_OPTIONS_DOWNLOADPICTURES}, {1, IDC_OPTIONS_SHOWPICTURES},
};

}  // namespace

void COptionsDlg::ShowPage(HWND hDlg, int page)
{
    HWND hTabs = GetDlgItem(hDlg, IDC_OPTIONS_TABS);
    // A change made by the user has already moved the selection; only a call from code, as at the
    // start, may need to. TCM_SETCURSEL sends no TCN_SELCHANGE, so this does not come back here.
    if (TabCtrl_GetCurSel(hTabs) != page)
        TabCtrl_SetCurSel(hTabs, page);
    for (const PageControl& control : kPageControls)
        ShowWindow(GetDlgItem(hDlg, control.id), control.page == page ? SW_SHOWNA : SW_HIDE);
}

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

LRESULT COptionsDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        // FALSE tells the dialog manager that the focus is already placed.
        return OnInitDialog(hWnd) ? FALSE : TRUE;
    case WM_COMMAND:
        // Only the control's id is passed on. The notification code is dropped, which suits the
        // buttons; the edit field and the combo box have no case in OnCommand.
        OnCommand(hWnd, LOWORD(wParam));
        return 0;
    case WM_NOTIFY:
        // TCN_SELCHANGE arrives after the selection has moved, so the current selection is already
        // the page to show.
        if (reinterpret_cast<NMHDR*>(lParam)->idFrom == IDC_OPTIONS_TABS &&
            reinterpret_cast<NMHDR*>(lParam)->code == TCN_SELCHANGE)
            ShowPage(hWnd, TabCtrl_GetCurSel(GetDlgItem(hWnd, IDC_OPTIONS_TABS)));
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
    // On failure the controls stay unfilled, and HandleMessage answers TRUE, which leaves the
    // focus to the dialog manager.
    if (!SetUpScreenDialog(hDlg))
        return false;

    // Posted, not called, so that adding up the cache files does not hold up the filling of the
    // controls below.
    PostMessageW(hDlg, UM_REFRESHCACHESIZE, 0, 0);
    PostMessageW(hDlg, UM_SHOWCACHEFOLDER, 0, 0);

    WCHAR referer[256] = {};
    CSettings::GetHTTPReferAddr(referer);
    SetDlgItemTextW(hDlg, IDC_OPTIONS_REFERER, referer);
    CheckDlgButton(hDlg, IDC_OPTIONS_SHOWPICTURES, CSettings::GetShowPictures() ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hDlg, IDC_OPTIONS_DOWNLOADPICTURES,
                   CSettings::GetDownloadPictures() ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hDlg, IDC_OPTIONS_SHOWDOWNLOAD,
                   CSettings::GetShowDownloadWindow() ? BST_CHECKED : BST_UNCHECKED);
    HWND hRefresh = GetDlgItem(hDlg, IDC_OPTIONS_REFRESH);
    const DWORD minutes = CSettings::GetRefreshMinutes();
    // The entries go in the order of kRefreshChoices, and OnOk uses the selected index to look the
    // minutes up there. The third entry has the text IDS_REFRESH_FIRST + 2 and stands for
    // kRefreshChoices[2], so the texts, the array and the box must keep one order.
    for (size_t i = 0; i < ARRAYSIZE(CSettings::kRefreshChoices); ++i) {
        SendMessageW(hRefresh, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(KeptAppString(IDS_REFRESH_FIRST + static_cast<UINT>(i))));
        // A stored value that matches no choice leaves the box without a selection.
        if (CSettings::kRefreshChoices[i] == minutes)
            SendMessageW(hRefresh, CB_SETCURSEL, i, 0);
    }
    HWND hTabs = GetDlgItem(hDlg, IDC_OPTIONS_TABS);
    for (int page = 0; page < kPageCount; ++page) {
        TCITEMW tab = {};
        tab.mask = TCIF_TEXT;
        // The structure wants a writable pointer, but inserting a tab only reads the text.
        tab.pszText = const_cast<WCHAR*>(KeptAppString(IDS_OPTIONS_PAGE_FIRST + static_cast<UINT>(page)));
        SendMessageW(hTabs, TCM_INSERTITEMW, page, reinterpret_cast<LPARAM>(&tab));
    }
    // Comes after the tabs exist, as there is nothing to select before, and ahead of the focus,
    // since the Referer field is on page 0.
    ShowPage(hDlg, 0);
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
        // Skips OnOk, so no setting is stored, yet the caller still gets IDOK and reloads.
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
    // At most 255 characters and the terminator are taken; a longer text is cut.
    GetDlgItemTextW(hDlg, IDC_OPTIONS_REFERER, referer, 256);
    // A line break would end the request's Referer line and start a header of
    // the typist's choosing; no control character belongs in an address.
    if (HasControlCharacter(referer)) {
        // This path returns ahead of the first setter, so a refused Referer stores none of the
        // settings and the dialog stays open.
        ShowAppMessage(hDlg, LoadAppString(IDS_REFERERCONTROLCHARS).c_str(), MB_ICONEXCLAMATION);
        HWND hField = GetDlgItem(hDlg, IDC_OPTIONS_REFERER);
        SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hField), TRUE);
        SendMessageW(hField, EM_SETSEL, 0, -1);
        return;
    }
    CSettings::SetHTTPReferAddr(referer);
    CSettings::SetShowPictures(IsDlgButtonChecked(hDlg, IDC_OPTIONS_SHOWPICTURES) == BST_CHECKED);
    CSettings::SetDownloadPictures(IsDlgButtonChecked(hDlg, IDC_OPTIONS_DOWNLOADPICTURES) == BST_CHECKED);
    CSettings::SetShowDownloadWindow(IsDlgButtonChecked(hDlg, IDC_OPTIONS_SHOWDOWNLOAD) == BST_CHECKED);
    const LRESULT choice = SendDlgItemMessageW(hDlg, IDC_OPTIONS_REFRESH, CB_GETCURSEL, 0, 0);
    // With no selection the box answers CB_ERR, which is -1; the stored interval then stays as it
    // is.
    if (choice >= 0 && static_cast<size_t>(choice) < ARRAYSIZE(CSettings::kRefreshChoices))
        CSettings::SetRefreshMinutes(CSettings::kRefreshChoices[choice]);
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
    // A list that cannot be read gives the same empty result as one without subscriptions.
    if (path.empty() || !list.Load(path.c_str()))
        return names;
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    // The names are copied into strings of their own because the list is destroyed on return.
    // Channels without a file name are skipped.
    for (CChannel* pChannel : channels)
        if (pChannel && pChannel->GetFileName())
            names.push_back(pChannel->GetFileName());
    return names;
}

} // namespace

void COptionsDlg::OnClearCache(HWND hDlg)
{
    // Fetched once, so that the size in the question and the clearing concern the same files.
    const std::vector<std::wstring> sites = SubscribedFileNames();
    const std::wstring question = FormatAppString(IDS_CONFIRMCLEARCACHE, CLocalStore::GetCacheSize(sites));
    if (ShowAppMessage(hDlg, question.c_str(), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // This answer decides only about the read marks; the clearing goes ahead with either.
    const BOOL keepReadMarks = ShowAppMessage(hDlg, IDS_KEEPREADMARKS, MB_ICONQUESTION | MB_YESNO) == IDYES;
    // The same message as at the start brings the size text and the button up to date.
    if (CLocalStore::ClearCache(sites, keepReadMarks))
        PostMessageW(hDlg, UM_REFRESHCACHESIZE, 0, 0);
}

void COptionsDlg::OnRefreshCacheSize(HWND hDlg)
{
    int kilobytes = CLocalStore::GetCacheSize(SubscribedFileNames());
    WCHAR text[64] = {};
    // _snwprintf adds no terminator when the text fills its count, so the 64th element, zero from
    // the start, ends it.
    _snwprintf(text, 63, LoadAppString(IDS_KILOBYTES).c_str(), kilobytes);
    SetDlgItemTextW(hDlg, IDC_OPTIONS_CACHESIZE, text);
    // With nothing cached the button is greyed; the next refresh that finds a size above zero
    // enables it again.
    EnableWindow(GetDlgItem(hDlg, IDC_OPTIONS_CLEARCACHE), kilobytes > 0);
}

void COptionsDlg::OnShowCacheFolder(HWND hDlg)
{
    WCHAR folder[MAX_PATH + 1] = {};
    // The folder field keeps its text when no folder is reported. The buffer has one element more
    // than the size passed on.
    if (CLocalStore::GetCacheFolder(folder, MAX_PATH))
        SetDlgItemTextW(hDlg, IDC_OPTIONS_FOLDER, folder);
}
