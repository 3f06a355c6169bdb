// Download All without its dialog: the run fetches every site of its own copy
// of the subscription list while the reader goes on reading. The window is
// told by UI tasks only; what changed is taken on its own thread.
#pragma once
#include <windows.h>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "feeds/DownloadRun.h"
#include "model/Channel.h"
#include "model/SubscriptionStore.h"
#include "ui/UiTask.h"

class CChannel;
class CChannelList;

class CBackgroundDownload : private IDownloadRunReport
{
public:
    // How the run went, for the summary line.
    struct CSummary
    {
        size_t sites = 0;
        size_t done = 0;
        size_t failed = 0;
        bool cancelled = false;
        bool saved = true;   // the subscription file took the results
    };

    // onProgress and onEnded run on the UI thread as tasks for window (a
    // TaskToken): onProgress when some site's status has changed (TakeChanges
    // tells which), onEnded once the run has ended.
    CBackgroundDownload(uitask::CToken window, std::function<void()> onProgress, std::function<void()> onEnded);
    // Cancels and waits for the run, without a limit (see Release); its
    // results are saved as after a cancel.
    ~CBackgroundDownload();
    CBackgroundDownload(const CBackgroundDownload&) = delete;
    CBackgroundDownload& operator=(const CBackgroundDownload&) = delete;

    // Loads the subscription file and starts the run; false when there is
    // nothing to fetch or it could not start (no task will come).
    bool Start();
    // The cache file names (FileNameKey) of the sites whose status changed
    // since the last call, with the status each has now.
    std::vector<std::pair<std::wstring, DownloadStatus>> TakeChanges();
    size_t Count() const;
    size_t Finished() const;
    // Once onEnded has run, or to stop early (cancel=true): waits
    // for the run, writes its results over the subscription file. Once only.
    // The wait has a limit: a run that has not ended by then (a transfer or a
    // read that does not look at Cancel) is left to end on its own, its
    // results unsaved (Abandoned() tells).
    CSummary Finish(bool cancel);
    bool Abandoned() const { return m_abandoned; }
    // Frees a run once it has ended: at once, or on a thread of its own for
    // one that Finish left running, so that no one waits for it.
    static void Release(std::unique_ptr<CBackgroundDownload> run);

    static const DWORD kFinishWaitMs = 2000;

private:
    void OnSiteChanged(size_t index) override;
    void OnRunEnded() override;

    const uitask::CToken m_window;
    const std::function<void()> m_onProgress, m_onEnded;
    std::atomic<bool> m_quiet{false};   // abandoned: nothing more is posted
    std::unique_ptr<CChannelList> m_pList;
    CListVersion m_listVersion;   // of the file the run's list was read from
    std::vector<CChannel*> m_sites;
    std::vector<std::wstring> m_addressesAtLoad;
    std::unique_ptr<std::atomic<bool>[]> m_changed;   // per site, set by the run
    std::atomic<bool> m_posted{false};                // a progress task is on its way
    std::unique_ptr<CDownloadRun> m_pRun;
    bool m_finished = false;
    bool m_abandoned = false;
    CSummary m_summary;
};
