#include "ui/DownloadDlg.h"

#include <commctrl.h>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "feeds/HttpFetcher.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"

std::atomic<LONG> g_bCancelDownload{0};
DWORD g_dwDownloadThreadId = 0;

namespace {

const int kPathCapacity = MAX_PATH;

// While a run lasts the list and the bar are drawn on this timer; see OnStartDownload.
const UINT_PTR kDrawTimer = 1;
const UINT kDrawIntervalMs = 200;
const UINT_PTR kSiteListSubclass = 1;
const int kRunControls[] = {IDC_DOWNLOAD_SITELIST, IDC_DOWNLOAD_PROGRESS};

// --- The worker's side of the thread boundary -------------------------------
// The worker never touches a control directly: each of these sends one message,
// which the UI thread carries out while the worker waits.

int WorkerGetRowCount(HWND hwndList)
{
    return static_cast<int>(SendMessageW(hwndList, LVM_GETITEMCOUNT, 0, 0));
}

CChannel* WorkerGetRowChannel(HWND hwndList, int row)
{
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(hwndList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<CChannel*>(item.lParam);
}

void WorkerShowRow(HWND hwndList, int row)
{
    SendMessageW(hwndList, LVM_ENSUREVISIBLE, row, FALSE);
}

void WorkerRedrawRow(HWND hwndList, int row)
{
    SendMessageW(hwndList, LVM_UPDATE, row, 0);
}

void WorkerStartProgress(HWND hwndProgress, int count)
{
    SendMessageW(hwndProgress, PBM_SETRANGE, 0, MAKELPARAM(0, count));
    SendMessageW(hwndProgress, PBM_SETSTEP, 1, 0);
    SendMessageW(hwndProgress, PBM_SETPOS, 0, 0);
}

void WorkerStepProgress(HWND hwndProgress)
{
    SendMessageW(hwndProgress, PBM_STEPIT, 0, 0);
}

void WorkerReportDone(HWND hDlg)
{
    PostMessageW(hDlg, UM_DOWNLOADDONE, 0, 0);
}

// The status is written whole before the row is redrawn, so a repaint on the UI
// thread never sees half a change.
void WorkerSetStatus(HWND hwndList, int row, CChannel* pChannel, DownloadStatus status)
{
    pChannel->m_downloadStatus.store(status);
    WorkerRedrawRow(hwndList, row);
}

// ------------------------------------------------------------------------------

// The in/out ETag of one transfer: a LocalAlloc'ed string the fetcher may replace.
class CTransferEtag
{
public:
    explicit CTransferEtag(const WCHAR* etag)
    {
        if (!etag)
            return;
        size_t length = wcslen(etag);
        m_text = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, (length + 1) * sizeof(WCHAR)));
        if (m_text)
            wmemcpy(m_text, etag, length);
    }
    ~CTransferEtag()
    {
        if (m_text)
            LocalFree(m_text);
    }
    CTransferEtag(const CTransferEtag&) = delete;
    CTransferEtag& operator=(const CTransferEtag&) = delete;

    WCHAR** Address() { return &m_text; }
    const WCHAR* Get() const { return m_text; }

private:
    WCHAR* m_text = nullptr;
};

// The site list scrolls a page at a time: a row that has to be brought into
// view from below becomes the top row, instead of the list moving by one row
// for every site, which would cost a scroll (and under Wine several
// milliseconds of the waiting worker's time) per site.
LRESULT CALLBACK SiteListProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (uMsg == LVM_ENSUREVISIBLE) {
        int row = static_cast<int>(wParam);
        int top = static_cast<int>(SendMessageW(hwnd, LVM_GETTOPINDEX, 0, 0));
        int perPage = static_cast<int>(SendMessageW(hwnd, LVM_GETCOUNTPERPAGE, 0, 0));
        RECT rowRect = {};
        rowRect.left = LVIR_BOUNDS;
        if (perPage > 1 && row >= top + perPage &&
            SendMessageW(hwnd, LVM_GETITEMRECT, top, reinterpret_cast<LPARAM>(&rowRect)))
            SendMessageW(hwnd, LVM_SCROLL, 0, (row - top) * (rowRect.bottom - rowRect.top));
    }
    return DefSubclassProc(hwnd, uMsg, wParam, lParam);
}

void SetRunControlsDrawing(HWND hDlg, BOOL bDraw)
{
    for (int id : kRunControls) {
        HWND hwnd = GetDlgItem(hDlg, id);
        SendMessageW(hwnd, WM_SETREDRAW, bDraw, 0);
        if (bDraw)
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
}

BOOL BuildChannelFilePath(WCHAR* path)
{
    return CLocalStore::BuildPath(path, kChannelFileName, kPathCapacity);
}

}  // namespace

CDownloadDlg::CDownloadDlg()
    : m_pChannelList(new (std::nothrow) CChannelList()), m_bListLoaded(FALSE), m_bCancelling(FALSE)
{
    m_bDialog = TRUE;
}

CDownloadDlg::~CDownloadDlg()
{
    delete m_pChannelList;
}

INT_PTR CDownloadDlg::DoModal(HINSTANCE hInstance, HWND hwndParent)
{
    return RunDialogTemplate(hInstance, hwndParent, IDD_DOWNLOAD);
}

LRESULT CDownloadDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        OnInitDialog(hWnd);
        return TRUE;
    case WM_NOTIFY:
        OnGetDispInfo(reinterpret_cast<NMHDR*>(lParam));
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            OnCancel();
        return 0;
    case WM_TIMER:
        if (wParam != kDrawTimer) {
            *pbHandled = FALSE;
            return 0;
        }
        OnDrawTimer(hWnd);
        return 0;
    case WM_SETCURSOR:
        *pbHandled = OnSetCursor();
        return *pbHandled;
    case UM_STARTDOWNLOAD:
        OnStartDownload(hWnd);
        return 0;
    case UM_DOWNLOADDONE:
        OnDownloadDone(hWnd);
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

void CDownloadDlg::OnInitDialog(HWND hDlg)
{
    SHINITDLGINFO info = {};
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = hDlg;
    info.dwFlags = SHIDIF_SIPDOWN | SHIDIF_FULLSCREENNOMENUBAR;
    SHInitDialog(&info);

    // Cleared as the dialog opens rather than by the worker once it runs: a
    // Cancel pressed before the worker has started must not be wiped out.
    g_bCancelDownload.store(0);
    InitSiteList(GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST));
    SetWindowSubclass(GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST), SiteListProc, kSiteListSubclass, 0);
    // The worker starts once the dialog is up, not from inside its initialisation.
    PostMessageW(hDlg, UM_STARTDOWNLOAD, 0, 0);
}

int CDownloadDlg::InitSiteList(HWND hwndList)
{
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = 150;
    column.pszText = const_cast<WCHAR*>(L"Site");
    SendMessageW(hwndList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = 50;
    column.pszText = const_cast<WCHAR*>(L"Status");
    SendMessageW(hwndList, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));

    SendMessageW(hwndList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    SendMessageW(hwndList, WM_SETREDRAW, FALSE, 0);

    // Redrawing is switched back on whatever happens below: a list view left with
    // redraw off would never paint its (empty) rows.
    struct CRedrawOn
    {
        HWND hwnd;
        ~CRedrawOn() { SendMessageW(hwnd, WM_SETREDRAW, TRUE, 0); }
    } redrawOn{hwndList};

    if (!m_pChannelList)
        return 0;
    WCHAR path[kPathCapacity + 1] = {};
    if (!BuildChannelFilePath(path))
        return 0;
    if (!m_pChannelList->Load(path))
        return 0;
    m_bListLoaded = TRUE;

    std::vector<CChannel*> channels;
    m_pChannelList->GetChannels(channels);
    for (size_t i = 0; i < channels.size(); ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = LPSTR_TEXTCALLBACKW;
        item.iImage = 0;
        item.lParam = reinterpret_cast<LPARAM>(channels[i]);
        SendMessageW(hwndList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    return 1;
}

const WCHAR* CDownloadDlg::StatusText(int status)
{
    static const WCHAR* const kTexts[] = {L"Idle", L"Queued", L"InProg", L"Done", L"Error!"};
    if (status < 0 || status >= static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])))
        return L"";
    return kTexts[status];
}

void CDownloadDlg::OnGetDispInfo(NMHDR* pHeader)
{
    if (!pHeader || pHeader->code != LVN_GETDISPINFOW)
        return;
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(pHeader)->item;
    auto* pChannel = reinterpret_cast<CChannel*>(item.lParam);
    if (!pChannel) {
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
            lstrcpynW(item.pszText, L"Unknown", item.cchTextMax);
        return;
    }
    // The texts handed back are the channel's own title and constant status texts:
    // both outlive the notification.
    if (item.iSubItem == 0) {
        item.iImage = 0;
        if (item.mask & LVIF_TEXT) {
            const WCHAR* title = pChannel->GetTitle();
            item.pszText = const_cast<WCHAR*>(title ? title : L"");
        }
    } else if (item.iSubItem == 1) {
        if (item.mask & LVIF_TEXT)
            item.pszText = const_cast<WCHAR*>(StatusText(static_cast<int>(pChannel->m_downloadStatus.load())));
    }
}

void CDownloadDlg::OnCancel()
{
    // The transfer under way is not interrupted; the worker stops after it.
    g_bCancelDownload.store(1);
    m_bCancelling = TRUE;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

BOOL CDownloadDlg::OnSetCursor()
{
    // On a desktop the pointer's next move would restore the class cursor at once;
    // keep the wait cursor until the worker has stopped.
    if (!m_bCancelling || !m_hWnd)
        return FALSE;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

void CDownloadDlg::OnStartDownload(HWND hDlg)
{
    // The worker waits on every message it sends. Were each row change and
    // progress step drawn at once, the worker would wait for that drawing
    // between two of its messages, and under Wine drawing costs more than a 304
    // transfer. So during the run the two controls take every message as usual
    // but are drawn a few times a second, on the UI thread's own timer.
    SetRunControlsDrawing(hDlg, FALSE);
    SetTimer(hDlg, kDrawTimer, kDrawIntervalMs, nullptr);

    HANDLE hThread = CreateThread(nullptr, 0, DownloadThreadProc, hDlg, 0, &g_dwDownloadThreadId);
    if (hThread) {
        CloseHandle(hThread);
        return;
    }
    // Without a worker nobody would ever end the dialog.
    PostMessageW(hDlg, UM_DOWNLOADDONE, 0, 0);
}

void CDownloadDlg::OnDrawTimer(HWND hDlg)
{
    SetRunControlsDrawing(hDlg, TRUE);
    SetRunControlsDrawing(hDlg, FALSE);
}

void CDownloadDlg::OnDownloadDone(HWND hDlg)
{
    KillTimer(hDlg, kDrawTimer);
    SetRunControlsDrawing(hDlg, TRUE);
    m_bCancelling = FALSE;
    SetCursor(nullptr);
    // The worker has posted its last message: the channels are ours alone again.
    SaveRunResults();
    EndDialog(hDlg, IDOK);
}

void CDownloadDlg::SaveRunResults()
{
    // The list goes back over the subscription file so that each site's ETag and
    // download time survive and the next run is conditional. A list that did not
    // load, or holds no site, says nothing worth writing and must not replace
    // the user's subscriptions.
    if (!m_pChannelList || !m_bListLoaded)
        return;
    std::vector<CChannel*> channels;
    m_pChannelList->GetChannels(channels);
    if (channels.empty())
        return;
    WCHAR path[kPathCapacity + 1] = {};
    if (!BuildChannelFilePath(path))
        return;
    if (!m_pChannelList->Save(path))
        OutputDebugStringW(L"Rillcaster: the download results could not be saved\n");
}

DWORD WINAPI CDownloadDlg::DownloadThreadProc(LPVOID pParam)
{
    HWND hDlg = static_cast<HWND>(pParam);
    HWND hwndList = GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST);
    HWND hwndProgress = GetDlgItem(hDlg, IDC_DOWNLOAD_PROGRESS);
    int count = WorkerGetRowCount(hwndList);
    WorkerStartProgress(hwndProgress, count);

    for (int row = 0; row < count; ++row) {
        CChannel* pChannel = WorkerGetRowChannel(hwndList, row);
        if (!pChannel)
            break;
        WorkerShowRow(hwndList, row);
        DownloadChannel(hwndList, row, pChannel);   // a failed site does not stop the run
        WorkerStepProgress(hwndProgress);
        if (g_bCancelDownload.load())
            break;
    }

    // The last act: after this the dialog may end and destroy everything above.
    WorkerReportDone(hDlg);
    return 0;
}

int CDownloadDlg::DownloadChannel(HWND hwndList, int row, CChannel* pChannel)
{
    if (!pChannel)
        return 0;
    auto setStatus = [&](DownloadStatus status) {
        if (hwndList)
            WorkerSetStatus(hwndList, row, pChannel, status);
    };
    setStatus(DownloadStatus::Queued);

    // The whole address, however long: the object name points into this copy,
    // which lives until the transfer has ended.
    const WCHAR* xmlUrl = pChannel->GetXmlUrl();
    const std::wstring url(xmlUrl ? xmlUrl : L"");

    WCHAR host[261] = {};   // the size SplitUrl expects
    const WCHAR* objectName = nullptr;
    CUrlEndpoint endpoint;
    if (!CHttpFetcher::SplitUrl(url.c_str(), host, &objectName, &endpoint))
        return 0;

    WCHAR path[kPathCapacity + 1] = {};
    if (!pChannel->GetFileName() || !CLocalStore::BuildPath(path, pChannel->GetFileName(), kPathCapacity))
        return 0;

    // An ETag stands for the cached file: without the file a 304 would leave the
    // site with nothing, so ask for the whole feed.
    if (pChannel->GetEtag() && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        pChannel->SetEtag(L"");

    setStatus(DownloadStatus::InProgress);

    CTransferEtag etag(pChannel->GetEtag());
    if (!CHttpFetcher::DownloadFile(host, objectName, path, etag.Address(), endpoint)) {
        setStatus(DownloadStatus::Error);
        return 0;
    }
    if (etag.Get())
        pChannel->SetEtag(etag.Get());

    setStatus(DownloadStatus::Done);

    StampDownloadTime(pChannel);
    return 1;
}
