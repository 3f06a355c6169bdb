#include "ui/DownloadDlg.h"

#include <commctrl.h>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "feeds/FeedFormat.h"
#include "feeds/UserFetchSettings.h"
#include "model/Channel.h"
#include "model/XmlDocument.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/Settings.h"
#include "model/SubscriptionStore.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/DownloadResults.h"
#include "ui/FetchFailureText.h"

namespace {

// While a run lasts the list and the bar are drawn on this timer, from what
// the run has stored: the run itself never waits for the window.
const UINT_PTR kDrawTimer = 1;
const UINT kDrawIntervalMs = 200;
const UINT_PTR kSiteListSubclass = 1;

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

}  // namespace

CDownloadDlg::CDownloadDlg()
    : m_pChannelList(new (std::nothrow) CChannelList()), m_bListLoaded(FALSE), m_bCancelling(FALSE)
{
}

CDownloadDlg::~CDownloadDlg()
{
    // The run writes into the list's channels until its thread has ended.
    m_pRun.reset();
    delete m_pChannelList;
}

INT_PTR CDownloadDlg::DoModal(HINSTANCE hInstance, HWND hwndParent)
{
    return RunDialogTemplate(hInstance, hwndParent, IDD_DOWNLOAD);
}

void CDownloadDlg::SetOnlySite(const WCHAR* fileName)
{
    SetOnlySites(fileName && *fileName ? std::vector<std::wstring>(1, fileName) : std::vector<std::wstring>());
}

void CDownloadDlg::SetOnlySites(const std::vector<std::wstring>& fileNames)
{
    m_onlySites.clear();
    for (const std::wstring& name : fileNames)
        m_onlySites.push_back(FileNameKey(name.c_str()));
}

LRESULT CDownloadDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        OnInitDialog(hWnd);
        return TRUE;
    case WM_NOTIFY:
        if (reinterpret_cast<NMHDR*>(lParam)->code == LVN_GETINFOTIPW)
            OnGetInfoTip(reinterpret_cast<NMLVGETINFOTIPW*>(lParam));
        else
            OnGetDispInfo(reinterpret_cast<NMHDR*>(lParam));
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && m_bRunOver)
            EndDialog(hWnd, IDOK);
        else if (LOWORD(wParam) == IDCANCEL)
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
    case WM_DESTROY:
        OnDestroy();
        *pbHandled = FALSE;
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

    InitSiteList(GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST));
    SetWindowSubclass(GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST), SiteListProc, kSiteListSubclass, 0);
    // The run starts once the dialog is up, not from inside its initialisation.
    PostMessageW(hDlg, UM_STARTDOWNLOAD, 0, 0);
}

int CDownloadDlg::InitSiteList(HWND hwndList)
{
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = 150;
    column.pszText = const_cast<WCHAR*>(KeptAppString(IDS_COLUMN_SITE));
    SendMessageW(hwndList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = 50;
    column.pszText = const_cast<WCHAR*>(KeptAppString(IDS_COLUMN_STATUS));
    SendMessageW(hwndList, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));

    SendMessageW(hwndList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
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
    if (!CSubscriptionStore::Program().Read(m_pChannelList, &m_listVersion) || !m_listVersion.exists)
        return 0;
    m_bListLoaded = TRUE;

    std::vector<CChannel*> channels;
    m_pChannelList->GetChannels(channels);
    m_addressesAtLoad = ComparableAddresses(channels);
    m_rows.clear();
    for (CChannel* pChannel : channels) {
        const WCHAR* name = pChannel ? pChannel->GetFileName() : nullptr;
        if (m_onlySites.empty() ||
            (name && std::find(m_onlySites.begin(), m_onlySites.end(), FileNameKey(name)) != m_onlySites.end()))
            m_rows.push_back(pChannel);
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = LPSTR_TEXTCALLBACKW;
        item.iImage = 0;
        item.lParam = reinterpret_cast<LPARAM>(m_rows[i]);
        SendMessageW(hwndList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    return 1;
}

const WCHAR* CDownloadDlg::StatusText(int status)
{
    const int kStatusCount = 5;   // Idle, Queued, InProg, Done, Error!
    if (status < 0 || status >= kStatusCount)
        return L"";
    return KeptAppString(IDS_STATUS_FIRST + static_cast<UINT>(status));
}

void CDownloadDlg::OnGetDispInfo(NMHDR* pHeader)
{
    if (!pHeader || pHeader->code != LVN_GETDISPINFOW)
        return;
    LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(pHeader)->item;
    auto* pChannel = reinterpret_cast<CChannel*>(item.lParam);
    if (!pChannel) {
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
            lstrcpynW(item.pszText, KeptAppString(IDS_UNKNOWN), item.cchTextMax);
        return;
    }
    // The texts handed back are the channel's own title and constant status
    // texts, or a copy into the list's buffer: all outlive the notification.
    if (item.iSubItem == 0) {
        item.iImage = 0;
        if (item.mask & LVIF_TEXT) {
            const WCHAR* title = pChannel->GetTitle();
            item.pszText = const_cast<WCHAR*>(title ? title : L"");
        }
    } else if (item.iSubItem == 1 && (item.mask & LVIF_TEXT)) {
        const auto status = pChannel->m_downloadStatus.load();
        WCHAR* buffer = item.pszText;
        item.pszText = const_cast<WCHAR*>(StatusText(static_cast<int>(status)));
        DWORD httpStatus = 0;
        const FetchError error = status == DownloadStatus::Error && m_pRun && item.iItem >= 0
                                     ? m_pRun->SiteError(static_cast<size_t>(item.iItem), &httpStatus)
                                     : FetchError::None;
        if (error != FetchError::None && buffer && buffer != LPSTR_TEXTCALLBACKW && item.cchTextMax > 0) {
            // "Error! 404"
            const std::wstring text = std::wstring(item.pszText) + L" " + FailureText(error, httpStatus, true);
            lstrcpynW(buffer, text.c_str(), item.cchTextMax);
            item.pszText = buffer;
        }
    }
}

void CDownloadDlg::OnCancel()
{
    // No transfer starts after this; those under way end within half a second.
    if (m_pRun)
        m_pRun->Cancel();
    m_bCancelling = TRUE;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

BOOL CDownloadDlg::OnSetCursor()
{
    // On a desktop the pointer's next move would restore the class cursor at once;
    // keep the wait cursor until the run has stopped.
    if (!m_bCancelling || !m_hWnd)
        return FALSE;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    return TRUE;
}

void CDownloadDlg::OnStartDownload(HWND hDlg)
{
    HWND hwndProgress = GetDlgItem(hDlg, IDC_DOWNLOAD_PROGRESS);
    // A 32-bit range: a list may hold more than 65,535 sites.
    SendMessageW(hwndProgress, PBM_SETRANGE32, 0, static_cast<LPARAM>(m_rows.size()));
    SendMessageW(hwndProgress, PBM_SETSTEP, 1, 0);
    SendMessageW(hwndProgress, PBM_SETPOS, 0, 0);

    m_changed.reset(new (std::nothrow) std::atomic<bool>[m_rows.size() + 1]);
    if (m_changed)
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_changed[i] = false;
    m_pRun.reset(m_changed ? new (std::nothrow) CDownloadRun(m_rows, this, UserFetchSettings())
                           : nullptr);
    if (m_pRun)
        m_pRun->SetFetchPictures(CSettings::GetDownloadPictures());
    const bool cancelledEarly = m_bCancelling;
    if (m_pRun && cancelledEarly)
        m_pRun->Cancel();
    if (m_pRun && m_pRun->Start()) {
        SetTimer(hDlg, kDrawTimer, kDrawIntervalMs, nullptr);
        return;
    }
    // Without a run nobody would ever end the dialog.
    m_pRun.reset();
    PostMessageW(hDlg, UM_DOWNLOADDONE, 0, 0);
}

void CDownloadDlg::OnSiteChanged(size_t index)
{
    if (!m_changed || index >= m_rows.size())
        return;
    m_changed[index].store(true);
    m_anyChanged.store(true);
}

void CDownloadDlg::OnRunEnded()
{
    // The run's last act; the dialog may end and free everything after it.
    PostMessageW(m_hWnd, UM_DOWNLOADDONE, 0, 0);
}

void CDownloadDlg::OnDrawTimer(HWND hDlg)
{
    HWND hwndList = GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST);
    // The run's results reach the sites here, on this thread only.
    if (m_pRun)
        m_pRun->ApplyResults();
    if (m_anyChanged.exchange(false) && m_changed) {
        size_t last = m_shownUpTo;
        std::vector<size_t> changed;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (!m_changed[i].exchange(false))
                continue;
            changed.push_back(i);
            if (i + 1 > last)
                last = i + 1;
        }
        // The furthest row the run has reached is kept in view.
        if (last > m_shownUpTo) {
            m_shownUpTo = last;
            SendMessageW(hwndList, LVM_ENSUREVISIBLE, last - 1, FALSE);
        }
        // Only rows in view are redrawn: the others read their status when
        // they are scrolled to, and a redraw costs Wine about a third of a
        // millisecond even for a row out of view.
        const size_t top = static_cast<size_t>(SendMessageW(hwndList, LVM_GETTOPINDEX, 0, 0));
        const size_t end = top + static_cast<size_t>(SendMessageW(hwndList, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;
        for (size_t i : changed)
            if (i >= top && i <= end)
                SendMessageW(hwndList, LVM_REDRAWITEMS, i, i);
    }
    if (m_pRun)
        SendMessageW(GetDlgItem(hDlg, IDC_DOWNLOAD_PROGRESS), PBM_SETPOS, m_pRun->Finished(), 0);
}

void CDownloadDlg::OnDownloadDone(HWND hDlg)
{
    KillTimer(hDlg, kDrawTimer);
    if (m_pRun) {
        // Its report came as its last act: the thread is ending.
        WaitForSingleObject(m_pRun->Thread(), INFINITE);
        m_anyChanged = true;
        OnDrawTimer(hDlg);
    }
    const bool cancelled = m_bCancelling != FALSE;
    m_bCancelling = FALSE;
    SetCursor(nullptr);
    SaveRunResults();
    // With a site failed the dialog stays for the reader to see why (each
    // failed row's tooltip says it in full); Cancel becomes Close.
    bool failed = false;
    for (CChannel* pChannel : m_rows)
        failed |= pChannel && pChannel->m_downloadStatus.load() == DownloadStatus::Error;
    if (failed && !cancelled && m_pRun) {
        m_bRunOver = TRUE;
        SetDlgItemTextW(hDlg, IDCANCEL, KeptAppString(IDS_VERIFY_CLOSE));
        return;
    }
    EndDialog(hDlg, IDOK);
}

void CDownloadDlg::OnGetInfoTip(NMLVGETINFOTIPW* pTip)
{
    if (!pTip || !pTip->pszText || pTip->cchTextMax <= 0 || !m_pRun || pTip->iItem < 0 ||
        static_cast<size_t>(pTip->iItem) >= m_rows.size())
        return;
    DWORD httpStatus = 0;
    const FetchError error = m_pRun->SiteError(static_cast<size_t>(pTip->iItem), &httpStatus);
    if (error == FetchError::None)
        return;
    lstrcpynW(pTip->pszText, FailureSentence(error, httpStatus).c_str(), pTip->cchTextMax);
}

void CDownloadDlg::OnDestroy()
{
    // Destroyed some other way than by the run's end (the owner closed, the
    // program is ending): the run must let go of the list's channels before
    // the list may go, and its results are kept as after a cancel.
    if (!m_pRun || m_bResultsSaved)
        return;
    KillTimer(m_hWnd, kDrawTimer);
    m_pRun->Cancel();
    // The run's end is posted to this very window, which is going.
    WaitPumpingMessages(m_pRun->Thread(), m_hWnd, UM_DOWNLOADDONE);
    SaveRunResults();
}

void CDownloadDlg::SaveRunResults()
{
    // The results reach the sites on this thread; then they go back over the
    // subscription file.
    if (m_pRun)
        m_pRun->ApplyResults();
    if (!m_pChannelList || !m_bListLoaded || m_bResultsSaved)
        return;
    m_bResultsSaved = TRUE;
    if (!SaveDownloadResults(m_pChannelList, m_listVersion, m_addressesAtLoad))
        ShowAppMessage(m_hWnd && IsWindow(m_hWnd) ? m_hWnd : nullptr, IDS_RUN_NOTSAVED, MB_ICONERROR);
}
