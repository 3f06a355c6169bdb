#include "ui/RefreshScheduler.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>
#include "base/ScopedHandles.h"
#include "model/Channel.h"
#include "model/Settings.h"
#include "res/resource.h"
#include "ui/BackgroundDownload.h"
#include "ui/DialogHelpers.h"
#include "ui/WindowBase.h"

namespace {

const int kRunLineHeight = 16;

} // namespace

CRefreshScheduler::CRefreshScheduler(IRefreshHost& host) : m_host(host)
{
}

CRefreshScheduler::~CRefreshScheduler() = default;

bool CRefreshScheduler::IsFetching(const CChannel* pChannel) const
{
    return !m_fetchingSites.empty() && pChannel && pChannel->GetFileName() &&
           m_fetchingSites.count(FileNameKey(pChannel->GetFileName())) != 0;
}

void CRefreshScheduler::StartBackgroundRun()
{
    if (m_pBackground)
        return;   // one run at a time: the one under way goes on
    m_pBackground.reset(new (std::nothrow) CBackgroundDownload(
        m_host.HostTasks(), [this] { OnBackgroundProgress(); }, [this] { OnBackgroundEnded(); }));
    if (!m_pBackground || !m_pBackground->Start()) {
        m_pBackground.reset();
        return;
    }
    ShowRunLine(FormatAppString(IDS_BACKGROUND_PROGRESS, 0, static_cast<int>(m_pBackground->Count())));
}

LRESULT CRefreshScheduler::OnBackgroundProgress()
{
    if (!m_pBackground)
        return 0;
    std::vector<std::wstring> changed;
    for (const auto& change : m_pBackground->TakeChanges()) {
        const bool fetching = change.second == DownloadStatus::Queued || change.second == DownloadStatus::InProgress;
        const bool wasFetching = m_fetchingSites.count(change.first) != 0;
        if (fetching == wasFetching)
            continue;
        if (fetching)
            m_fetchingSites.insert(change.first);
        else
            m_fetchingSites.erase(change.first);
        changed.push_back(change.first);
    }
    if (!changed.empty())
        m_host.RedrawSites(changed);
    ShowRunLine(FormatAppString(IDS_BACKGROUND_PROGRESS, static_cast<int>(m_pBackground->Finished()),
                                static_cast<int>(m_pBackground->Count())));
    return 0;
}

void CRefreshScheduler::OnBackgroundEnded()
{
    // Ended from the window's own message, outside this task: the sync that
    // follows a Download All asks its question through a task, and a task
    // never runs inside another.
    PostMessageW(m_host.HostWindow(), UM_BACKGROUNDDONE, 0, 0);
}

LRESULT CRefreshScheduler::OnBackgroundDone()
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

void CRefreshScheduler::ReleaseRun()
{
    CBackgroundDownload::Release(std::move(m_pBackground));   // cancelled, its results saved
}

void CRefreshScheduler::AfterDialog()
{
    if (m_dialogsOpen == 0 && m_runDoneWaiting) {
        m_runDoneWaiting = false;
        PostMessageW(m_host.HostWindow(), UM_BACKGROUNDDONE, 0, 0);   // after what the dialog's end does
    }
}

void CRefreshScheduler::EndBackgroundRun(bool cancel)
{
    if (!m_pBackground)
        return;
    const CBackgroundDownload::CSummary summary = m_pBackground->Finish(cancel);
    CBackgroundDownload::Release(std::move(m_pBackground));
    m_fetchingSites.clear();
    // The tree is built again from what the run (and the sync after it) saved,
    // in the place the reader left it.
    auto finish = [this, summary](const std::wstring& synced) {
        m_host.ReloadChannels();
        const UINT format = summary.cancelled ? IDS_BACKGROUND_CANCELLED
                            : summary.failed  ? IDS_BACKGROUND_FAILED
                                              : IDS_BACKGROUND_DONE;
        std::wstring line = FormatAppString(format, static_cast<int>(summary.done), static_cast<int>(summary.sites),
                                            static_cast<int>(summary.failed));
        if (!synced.empty())
            line += L"\n" + synced;   // the sync's outcome under the download's
        ShowRunLine(line);
    };
    if (!summary.saved)
        ShowAppMessage(m_host.HostWindow(), IDS_RUN_NOTSAVED, MB_ICONERROR);
    else if (!cancel && m_host.SyncAfterDownloadAll(finish))
        return;   // finished when the sync is
    finish(std::wstring());
}

void CRefreshScheduler::ShowRunLine(const std::wstring& text)
{
    if (!m_hwndRunLine) {
        m_hwndRunLine = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_SUNKEN, 0, 0, 0, 0,
                                        m_host.HostWindow(),
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_BACKGROUND_LINE)),
                                        g_hInstance, nullptr);
        if (!m_hwndRunLine)
            return;
        // The tree would paint over the line laid on it.
        const HWND hTree = m_host.HostTree();
        SetWindowLongW(hTree, GWL_STYLE, GetWindowLongW(hTree, GWL_STYLE) | WS_CLIPSIBLINGS);
        SendMessageW(m_hwndRunLine, WM_SETFONT, reinterpret_cast<WPARAM>(m_host.TreeFont()), FALSE);
    }
    SetWindowTextW(m_hwndRunLine, text.c_str());
    PlaceRunLine();
    ShowWindow(m_hwndRunLine, SW_SHOWNA);
}

void CRefreshScheduler::HideRunLine()
{
    if (m_hwndRunLine && !m_pBackground)
        ShowWindow(m_hwndRunLine, SW_HIDE);
}

void CRefreshScheduler::PlaceRunLine()
{
    // Over the tree's last lines, beside its scroll bar, so that neither pane
    // changes its size: as many as the text takes at that width (a sync's
    // outcome takes a few), at most half the tree.
    RECT tree = {};
    const HWND hTree = m_host.HostTree();
    if (!m_hwndRunLine || !hTree || !GetClientRect(hTree, &tree))
        return;
    MapWindowPoints(hTree, m_host.HostWindow(), reinterpret_cast<POINT*>(&tree), 2);
    int height = kRunLineHeight;
    WCHAR text[1024] = L"";
    GetWindowTextW(m_hwndRunLine, text, 1024);
    if (HDC hdc = GetDC(m_hwndRunLine)) {
        RECT fit = {0, 0, tree.right - tree.left - 2 * GetSystemMetrics(SM_CXEDGE), 0};
        {
            CScopedSelection font(hdc, m_host.TreeFont());
            DrawTextW(hdc, text, -1, &fit, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        }
        ReleaseDC(m_hwndRunLine, hdc);
        height = std::max<int>(height, fit.bottom + 2 * GetSystemMetrics(SM_CYEDGE));
    }
    height = std::min<int>(height, std::max<int>(kRunLineHeight, (tree.bottom - tree.top) / 2));
    SetWindowPos(m_hwndRunLine, HWND_TOP, tree.left, tree.bottom - height, tree.right - tree.left, height,
                 SWP_NOACTIVATE);
}

void CRefreshScheduler::ApplyRefreshTimer()
{
    const DWORD minutes = CSettings::GetRefreshMinutes();
    if (minutes == 0)
        KillTimer(m_host.HostWindow(), IDT_REFRESH);
    else
        SetTimer(m_host.HostWindow(), IDT_REFRESH, minutes * 60u * 1000u, nullptr);
}

void CRefreshScheduler::OnRefreshTimer()
{
    // A dialog over the window may be changing the list: the next period then.
    if (!IsWindowEnabled(m_host.HostWindow()) || m_pBackground)
        return;
    StartBackgroundRun();
}
