// Download All under the tree: the run in the background, the marks of the
// sites it is fetching, the line that says how far it is and how it went, and
// the timer of "Refresh every".
#include "ui/MainWindow.h"

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include "model/Channel.h"
#include "model/Settings.h"
#include "res/resource.h"
#include "ui/BackgroundDownload.h"
#include "ui/DialogHelpers.h"

namespace {

const int kRunLineHeight = 16;

} // namespace

bool CMainWindow::IsFetching(const CChannel* pChannel) const
{
    return !m_fetchingSites.empty() && pChannel && pChannel->GetFileName() &&
           m_fetchingSites.count(FileNameKey(pChannel->GetFileName())) != 0;
}

void CMainWindow::StartBackgroundRun()
{
    if (m_pBackground)
        return;   // one run at a time: the one under way goes on
    m_pBackground.reset(new (std::nothrow) CBackgroundDownload(
        TaskToken(), [this] { OnBackgroundProgress(); }, [this] { OnBackgroundEnded(); }));
    if (!m_pBackground || !m_pBackground->Start()) {
        m_pBackground.reset();
        return;
    }
    ShowRunLine(FormatAppString(IDS_BACKGROUND_PROGRESS, 0, static_cast<int>(m_pBackground->Count())));
}

LRESULT CMainWindow::OnBackgroundProgress()
{
    if (!m_pBackground)
        return 0;
    std::unordered_map<std::wstring, HTREEITEM> sites;   // built only when a mark changes
    for (const auto& change : m_pBackground->TakeChanges()) {
        const bool fetching = change.second == DownloadStatus::Queued || change.second == DownloadStatus::InProgress;
        const bool wasFetching = m_fetchingSites.count(change.first) != 0;
        if (fetching == wasFetching)
            continue;
        if (fetching)
            m_fetchingSites.insert(change.first);
        else
            m_fetchingSites.erase(change.first);
        if (sites.empty())
            for (const auto& handle : m_siteHandles)
                if (handle.first && handle.first->GetFileName())
                    sites.emplace(FileNameKey(handle.first->GetFileName()), handle.second);
        auto site = sites.find(change.first);
        if (site != sites.end())
            RefreshItem(site->second);
    }
    ShowRunLine(FormatAppString(IDS_BACKGROUND_PROGRESS, static_cast<int>(m_pBackground->Finished()),
                                static_cast<int>(m_pBackground->Count())));
    return 0;
}

void CMainWindow::OnBackgroundEnded()
{
    // Ended from the window's own message, outside this task: the sync that
    // follows a Download All asks its question through a task, and a task
    // never runs inside another.
    PostMessageW(m_hWnd, UM_BACKGROUNDDONE, 0, 0);
}

LRESULT CMainWindow::OnBackgroundDone()
{
    if (!m_pBackground)
        return 0;
    if (m_dialogsOpen > 0) {
        // Saved now; the reload that follows would free the records a dialog
        // may show (Find's hits), so it waits for the dialog.
        m_pBackground->Finish(false);
        m_runDoneWaiting = true;
        return 0;
    }
    EndBackgroundRun(false);
    return 0;
}

void CMainWindow::AfterDialog()
{
    if (m_dialogsOpen == 0 && m_runDoneWaiting) {
        m_runDoneWaiting = false;
        PostMessageW(m_hWnd, UM_BACKGROUNDDONE, 0, 0);   // after what the dialog's end does
    }
}

void CMainWindow::EndBackgroundRun(bool cancel)
{
    if (!m_pBackground)
        return;
    const CBackgroundDownload::CSummary summary = m_pBackground->Finish(cancel);
    CBackgroundDownload::Release(std::move(m_pBackground));
    m_fetchingSites.clear();
    std::wstring synced;
    if (!summary.saved)
        ShowAppMessage(m_hWnd, IDS_RUN_NOTSAVED, MB_ICONERROR);
    else if (!cancel)
        synced = SyncAfterDownloadAll();
    // The tree is built again from what the run saved, in the place the reader left it.
    OnReloadChannels();
    const UINT format = summary.cancelled ? IDS_BACKGROUND_CANCELLED
                        : summary.failed  ? IDS_BACKGROUND_FAILED
                                          : IDS_BACKGROUND_DONE;
    std::wstring line = FormatAppString(format, static_cast<int>(summary.done), static_cast<int>(summary.sites),
                                        static_cast<int>(summary.failed));
    if (!synced.empty())
        line += L"\n" + synced;   // the sync's outcome under the download's
    ShowRunLine(line);
}

void CMainWindow::ShowRunLine(const std::wstring& text)
{
    if (!m_hwndRunLine) {
        m_hwndRunLine = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_SUNKEN, 0, 0, 0, 0, m_hWnd,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_BACKGROUND_LINE)),
                                        g_hInstance, nullptr);
        if (!m_hwndRunLine)
            return;
        // The tree would paint over the line laid on it.
        SetWindowLongW(m_hwndTree, GWL_STYLE, GetWindowLongW(m_hwndTree, GWL_STYLE) | WS_CLIPSIBLINGS);
        SendMessageW(m_hwndRunLine, WM_SETFONT, reinterpret_cast<WPARAM>(m_hTreeFont.Get()), FALSE);
    }
    SetWindowTextW(m_hwndRunLine, text.c_str());
    PlaceRunLine();
    ShowWindow(m_hwndRunLine, SW_SHOWNA);
}

void CMainWindow::HideRunLine()
{
    if (m_hwndRunLine && !m_pBackground)
        ShowWindow(m_hwndRunLine, SW_HIDE);
}

void CMainWindow::PlaceRunLine()
{
    // Over the tree's last lines, beside its scroll bar, so that neither pane
    // changes its size: as many as the text takes at that width (a sync's
    // outcome takes a few), at most half the tree.
    RECT tree = {};
    if (!m_hwndRunLine || !m_hwndTree || !GetClientRect(m_hwndTree, &tree))
        return;
    MapWindowPoints(m_hwndTree, m_hWnd, reinterpret_cast<POINT*>(&tree), 2);
    int height = kRunLineHeight;
    WCHAR text[1024] = L"";
    GetWindowTextW(m_hwndRunLine, text, 1024);
    if (HDC hdc = GetDC(m_hwndRunLine)) {
        RECT fit = {0, 0, tree.right - tree.left - 2 * GetSystemMetrics(SM_CXEDGE), 0};
        {
            CScopedSelection font(hdc, m_hTreeFont.Get());
            DrawTextW(hdc, text, -1, &fit, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        }
        ReleaseDC(m_hwndRunLine, hdc);
        height = std::max<int>(height, fit.bottom + 2 * GetSystemMetrics(SM_CYEDGE));
    }
    height = std::min<int>(height, std::max<int>(kRunLineHeight, (tree.bottom - tree.top) / 2));
    SetWindowPos(m_hwndRunLine, HWND_TOP, tree.left, tree.bottom - height, tree.right - tree.left, height,
                 SWP_NOACTIVATE);
}

void CMainWindow::ApplyRefreshTimer()
{
    const DWORD minutes = CSettings::GetRefreshMinutes();
    if (minutes == 0)
        KillTimer(m_hWnd, IDT_REFRESH);
    else
        SetTimer(m_hWnd, IDT_REFRESH, minutes * 60u * 1000u, nullptr);
}

void CMainWindow::OnRefreshTimer()
{
    // A dialog over the window may be changing the list: the next period then.
    if (!IsWindowEnabled(m_hWnd) || m_pBackground)
        return;
    StartBackgroundRun();
}
