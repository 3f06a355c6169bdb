// Download All in the background and "Refresh every": the run, the marks of
// the sites it is fetching, the line over the tree's foot that says how far
// the run is and then how it went, and the timer that starts a run.
#pragma once
#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>
#include "ui/UiTask.h"

class CBackgroundDownload;
class CChannel;

#define UM_BACKGROUNDDONE   (WM_USER + 641) // the window's own: the background run has ended
#define IDT_REFRESH       2                 // timer: "Refresh every" starts a background run

// What the scheduler asks of the window it runs in.
class IRefreshHost
{
public:
    virtual HWND HostWindow() const = 0;   // the timer's, the line's parent, the messages'
    virtual HWND HostTree() const = 0;     // the line lies over its foot
    virtual HFONT TreeFont() const = 0;
    virtual uitask::CToken HostTasks() const = 0;
    // The sites (by FileNameKey) whose mark has changed, to be drawn again.
    virtual void RedrawSites(const std::vector<std::wstring>& fileKeys) = 0;
    // When the account asks for it: a sync started, `then` given its outcome
    // line on the UI thread once it is over; false (and `then` not called)
    // when there is none.
    virtual bool SyncAfterDownloadAll(std::function<void(const std::wstring&)> then) = 0;
    // The tree built again from what the run saved.
    virtual void ReloadChannels() = 0;

protected:
    ~IRefreshHost() = default;
};

class CRefreshScheduler
{
public:
    explicit CRefreshScheduler(IRefreshHost& host);
    ~CRefreshScheduler();   // out of line: the run's type is the .cpp's

    void StartBackgroundRun();
    bool IsBackgroundRunning() const { return m_pBackground != nullptr; }
    bool IsFetching(const CChannel* pChannel) const;
    HWND RunLine() const { return m_hwndRunLine; }
    // A command that changes the list must not race the run's saving: it ends the run first.
    void EndBackgroundRun(bool cancel);
    // The window is going: the run is cancelled, its results saved.
    void ReleaseRun();
    // UM_BACKGROUNDDONE.
    LRESULT OnBackgroundDone();

    void ShowRunLine(const std::wstring& text);
    void HideRunLine();
    void PlaceRunLine();

    // "Refresh every": the timer set again from the setting.
    void ApplyRefreshTimer();
    void OnRefreshTimer();

    // A dialog of the window's own (Find, the Site Manager) is open: a run
    // that ends meanwhile saves its results at once, through the list's
    // owner, and its line and the tree's reload wait for the dialog.
    template <class Run>
    auto WithDialogOpen(Run run) -> decltype(run())
    {
        ++m_dialogsOpen;
        auto result = run();
        --m_dialogsOpen;
        AfterDialog();
        return result;
    }

private:
    IRefreshHost& m_host;
    std::unique_ptr<CBackgroundDownload> m_pBackground;
    std::unordered_set<std::wstring> m_fetchingSites;   // FileNameKey of each site under way
    HWND m_hwndRunLine = nullptr;
    int m_dialogsOpen = 0;
    bool m_runDoneWaiting = false;
    LRESULT OnBackgroundProgress();
    void OnBackgroundEnded();   // the run's task: its end is taken up from UM_BACKGROUNDDONE
    void AfterDialog();
};
