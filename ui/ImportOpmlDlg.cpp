#include "ui/ImportOpmlDlg.h"
#include <cwctype>
#include <string>
#include <vector>
#include "net/HttpFetcher.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/Settings.h"
#include "model/SubscriptionStore.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/FetchFailureText.h"
#include "ui/OpmlFiles.h"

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
        case IDC_IMPORT_BROWSE:
            OnBrowse(hWnd);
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

void CImportOpmlDlg::OnBrowse(HWND hDlg)
{
    if (m_worker.IsRunning())
        return;
    std::wstring path;
    if (ChooseOpmlFileToOpen(hDlg, std::wstring(), &path))
        SetDlgItemTextW(hDlg, IDC_IMPORT_URL, path.c_str());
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
        ShowAppMessage(hDlg, m_summary.c_str(), MB_ICONINFORMATION);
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

namespace {

// "C:\lists\mine.opml", "\\server\share\mine.opml", "\My Documents\mine.opml":
// a file of this device, not an address.
bool IsLocalPath(const std::wstring& text)
{
    if (text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/'))
        return true;
    return !text.empty() && text[0] == L'\\';
}

} // namespace

CImportOpmlDlg::Outcome CImportOpmlDlg::BeginImport(HWND hDlg, HWND hwndNotify)
{
    m_address = GetControlText(hDlg, IDC_IMPORT_URL, kMaxAddress);
    m_replace = IsDlgButtonChecked(hDlg, IDC_IMPORT_REPLACE) == BST_CHECKED;
    m_fallback.clear();
    m_tookHttp = false;
    std::wstring text;
    BOOL noScheme = FALSE;
    if (!NormalizeFeedAddress(m_address.c_str(), &text, &noScheme)) {
        SetStatusFromString(hDlg, IDC_IMPORT_STATUS, IDS_INVALIDIMPORTURL, 64);
        return Outcome::Failed;
    }
    m_address = text;
    if (IsLocalPath(text) || (noScheme && GetFileAttributesW(text.c_str()) != INVALID_FILE_ATTRIBUTES)) {
        if (GetFileAttributesW(text.c_str()) == INVALID_FILE_ATTRIBUTES)
            return Fail(hDlg, FormatAppString(IDS_IMPORT_NOFILE, text.c_str()));
        SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_VERIFYING).c_str());
        return TakeList(hDlg, text.c_str());
    }
    if (noScheme && text.find_first_of(L" \t") != std::wstring::npos) {
        SetStatusFromString(hDlg, IDC_IMPORT_STATUS, IDS_INVALIDIMPORTURL, 64);
        return Outcome::Failed;
    }
    if (noScheme) {
        m_fallback = L"http://" + text;
        text = L"https://" + text;
    }
    WCHAR host[261] = {};
    const WCHAR* objectName = nullptr;
    if (!CHttpFetcher::SplitUrl(text.c_str(), host, &objectName, nullptr)) {
        SetStatusFromString(hDlg, IDC_IMPORT_STATUS, IDS_INVALIDIMPORTURL, 64);
        return Outcome::Failed;
    }
    m_scratchPath = CachePath(kScratchName);
    if (m_scratchPath.empty())
        return Fail(hDlg, FailureSentence(FetchError::Write, 0));

    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_DOWNLOADING).c_str());
    m_hwndNotify = hwndNotify;
    if (!m_worker.Start(text, m_scratchPath, hwndNotify, UM_LISTFETCHED))
        return Fail(hDlg, FailureSentence(FetchError::Write, 0));
    m_address = text;
    return Outcome::Pending;
}

CImportOpmlDlg::Outcome CImportOpmlDlg::FinishImport(HWND hDlg)
{
    for (;;) {
        const CFetchResult result = m_worker.Finish();
        if (result.error == FetchError::Cancelled) {
            DeleteFileW(m_scratchPath.c_str());
            SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_CANCELLED).c_str());
            return Outcome::Cancelled;
        }
        if (result.error == FetchError::None)
            break;
        // An address typed without a scheme: https first, then plain http.
        if (m_fallback.empty()) {
            DeleteFileW(m_scratchPath.c_str());
            return Fail(hDlg, FailureSentence(result.error, result.status));
        }
        m_address.swap(m_fallback);
        m_fallback.clear();
        m_tookHttp = true;
        if (!m_worker.Start(m_address, m_scratchPath, m_hwndNotify, UM_LISTFETCHED)) {
            DeleteFileW(m_scratchPath.c_str());
            return Fail(hDlg, FailureSentence(FetchError::Write, 0));
        }
        if (m_hwndNotify)
            return Outcome::Pending;
    }
    // From here on no scratch file outlives the import, whatever happens.
    CScratchFile scratch(m_scratchPath);
    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_VERIFYING).c_str());
    return TakeList(hDlg, scratch.Path());
}

CImportOpmlDlg::Outcome CImportOpmlDlg::TakeList(HWND hDlg, const WCHAR* path)
{
    // Only something that reads as a list is taken: a web page, a feed or a
    // cut-off file changes nothing.
    CChannelList source;
    if (!source.Load(path))
        return Fail(hDlg, LoadAppString(IDS_IMPORT_NOTLIST));

    CSubscriptionStore& store = CSubscriptionStore::Program();
    const std::wstring targetPath = store.Path();
    if (targetPath.empty())
        return Fail(hDlg, LoadAppString(IDS_IMPORT_NOTREPLACED));
    if (m_replace && ShowAppMessage(hDlg, IDS_IMPORT_CONFIRMREPLACE, MB_ICONQUESTION | MB_YESNO) != IDYES) {
        SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_CANCELLED).c_str());
        return Outcome::Cancelled;
    }
    // A new site never reads a cache or read-state file that is there already.
    std::vector<std::wstring> names;
    CLocalStore::GetCacheFolderNames(&names);
    CChannelList::CMergeCounts counts;
    CSubscriptionStore::Outcome outcome;
    if (m_replace) {
        CChannelList list;
        counts = list.MergeFrom(source, &names);
        outcome = store.Replace(&list);
    } else {
        // Merged into the list as the file holds it now, whoever wrote it last.
        outcome = store.Change([&](CChannelList& list) {
            counts = list.MergeFrom(source, &names);
            return true;
        });
        if (outcome == CSubscriptionStore::Outcome::Unreadable)   // merged into nothing, the user's own list would be lost
            return Fail(hDlg, FormatAppString(IDS_IMPORT_LISTUNREADABLE, targetPath.c_str()));
    }
    if (outcome != CSubscriptionStore::Outcome::Saved)
        return Fail(hDlg, LoadAppString(IDS_IMPORT_NOTREPLACED));

    m_summary = FormatAppString(IDS_IMPORT_SUMMARY, counts.added, counts.alreadyListed, counts.withoutAddress,
                                counts.refused);
    // Said as the Site Manager says it: the user typed no scheme and gets plain http.
    if (m_tookHttp)
        m_summary += L" " + FormatAppString(IDS_IMPORT_TOOKHTTP, m_address.c_str());
    SetStatusText(hDlg, IDC_IMPORT_STATUS, LoadAppString(IDS_IMPORT_IMPORTED).c_str());
    CSettings::SetOPMLImportUrl(m_address.c_str());
    return Outcome::Imported;
}

CImportOpmlDlg::Outcome CImportOpmlDlg::Fail(HWND hDlg, const std::wstring& reason)
{
    SetStatusText(hDlg, IDC_IMPORT_STATUS, reason.c_str());
    return Outcome::Failed;
}
