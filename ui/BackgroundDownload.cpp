/*
 * Downloads every site of a private copy of the subscription list and hands the results to a
 * window. Start loads the list and launches the run, whose reports set a flag per site and post
 * tasks; TakeChanges collects those flags, and Finish waits, applies and saves once. A run that
 * outlasts Finish's wait still uses the list and this object, so both must outlive its thread.
 */
#include "ui/BackgroundDownload.h"

#include <new>
#include "base/ThreadEntry.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "feeds/UserFetchSettings.h"
#include "model/Settings.h"
#include "model/SubscriptionStore.h"
#include "ui/DownloadResults.h"

CBackgroundDownload::CBackgroundDownload(uitask::CToken window, std::function<void()> onProgress,
                                         std::function<void()> onEnded)
    : m_window(std::move(window)), m_onProgress(std::move(onProgress)), m_onEnded(std::move(onEnded))
{
}

CBackgroundDownload::~CBackgroundDownload()
{
    Finish(true);
    if (m_abandoned && m_pRun)
        WaitForSingleObject(m_pRun->Thread(), INFINITE);   // its records are about to go
}

void CBackgroundDownload::Release(std::unique_ptr<CBackgroundDownload> run)
{
    if (!run)
        return;
    run->Finish(true);
    if (!run->m_abandoned)
        return;   // ended: freed here
    struct CReaper
    {
        static DWORD WINAPI Wait(void* context)
        {
            return RunGuarded(L"the download run's reaper", [context] {
                std::unique_ptr<CBackgroundDownload> run(static_cast<CBackgroundDownload*>(context));
                WaitForSingleObject(run->m_pRun->Thread(), INFINITE);
            });
        }
    };
    HANDLE reaper = CreateThread(nullptr, 0, CReaper::Wait, run.get(), 0, nullptr);
    if (reaper) {
        // Drops the pointer without touching the object, which the reaper now owns and may already
        // have freed.
        run.release();
        CloseHandle(reaper);
    } else {
        run.release();   // no thread to wait on it: never freed while it runs
    }
}

bool CBackgroundDownload::Start()
{
    m_pList.reset(new (std::nothrow) CChannelList());
    if (!m_pList || !CSubscriptionStore::Program().Read(m_pList.get(), &m_listVersion))
        return false;
    m_pList->GetChannels(m_sites);
    if (m_sites.empty())
        return false;
    m_addressesAtLoad = ComparableAddresses(m_sites);
    m_changed.reset(new (std::nothrow) std::atomic<bool>[m_sites.size()]);
    if (!m_changed)
        return false;
    // Before C++20 a default-made atomic holds no defined value, so each flag is set before the
    // run can report.
    for (size_t i = 0; i < m_sites.size(); ++i)
        m_changed[i] = false;
    m_pRun.reset(new (std::nothrow) CDownloadRun(m_sites, this, UserFetchSettings()));
    if (!m_pRun)
        return false;
    m_pRun->SetFetchPictures(CSettings::GetDownloadPictures());
    if (!m_pRun->Start()) {
        // With no run held, TakeChanges and Finish return early and the destructor has nothing to
        // wait for.
        m_pRun.reset();
        return false;
    }
    return true;
}

void CBackgroundDownload::OnSiteChanged(size_t index)
{
    if (index >= m_sites.size())
        return;
    m_changed[index].store(true);
    // One task on its way at a time: the window takes every change at once.
    if (!m_quiet.load() && m_onProgress && !m_posted.exchange(true))
        uitask::Post(m_window, m_onProgress);
}

void CBackgroundDownload::OnRunEnded()
{
    if (!m_quiet.load() && m_onEnded)
        uitask::Post(m_window, m_onEnded);
}

std::vector<std::pair<std::wstring, DownloadStatus>> CBackgroundDownload::TakeChanges()
{
    // Cleared before the flags are read, so a change made during the scan posts a new task, at
    // worst one that finds nothing. Cleared after it, a change to site 0 while site 5 is being
    // read would post nothing and wait for some later change.
    m_posted.store(false);
    std::vector<std::pair<std::wstring, DownloadStatus>> changes;
    if (!m_changed || !m_pRun)
        return changes;
    m_pRun->ApplyResults();   // the statuses reach the sites on this thread only
    for (size_t i = 0; i < m_sites.size(); ++i) {
        if (!m_changed[i].exchange(false) || !m_sites[i] || !m_sites[i]->GetFileName())
            continue;
        // Several changes between two calls give one entry: a site that went from Queued to Done
        // is listed once, as Done.
        changes.emplace_back(FileNameKey(m_sites[i]->GetFileName()), m_sites[i]->m_downloadStatus.load());
    }
    return changes;
}

size_t CBackgroundDownload::Count() const
{
    return m_sites.size();
}

size_t CBackgroundDownload::Finished() const
{
    return m_pRun ? m_pRun->Finished() : 0;
}

CBackgroundDownload::CSummary CBackgroundDownload::Finish(bool cancel)
{
    // A later call gets the first call's summary, and its cancel argument has no effect.
    if (m_finished || !m_pRun)
        return m_summary;
    m_finished = true;
    if (cancel)
        m_pRun->Cancel();
    if (WaitForSingleObject(m_pRun->Thread(), kFinishWaitMs) == WAIT_TIMEOUT) {
        m_pRun->Cancel();
        m_quiet.store(true);
        m_abandoned = true;
        m_summary.sites = m_sites.size();
        m_summary.cancelled = true;
        return m_summary;   // nothing saved: the list stays as it was before the run
    }
    m_pRun->ApplyResults();
    m_summary.sites = m_sites.size();
    m_summary.cancelled = m_pRun->IsCancelled() != FALSE;
    for (CChannel* pChannel : m_sites) {
        const DownloadStatus status = pChannel ? pChannel->m_downloadStatus.load() : DownloadStatus::Idle;
        // Sites neither Done nor Error count only in the total: five sites with three Done, one
        // Error and one Idle give done 3, failed 1, sites 5.
        m_summary.done += status == DownloadStatus::Done;
        m_summary.failed += status == DownloadStatus::Error;
    }
    m_summary.saved = SaveDownloadResults(m_pList.get(), m_listVersion, m_addressesAtLoad);
    return m_summary;
}
