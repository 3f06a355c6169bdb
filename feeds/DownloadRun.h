// One "Download All" run without windows: fetches the feeds of a list of sites
// into their cache files, several at once. The run's threads never touch the
// sites: each site's transfer ends in a result record, and the owner's thread
// applies the records to the sites when it takes them (ApplyResults).
#pragma once
#include <windows.h>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>
#include "net/HttpFetcher.h"
#include "base/ScopedHandles.h"
#include "base/ScopedLock.h"

class CChannel;
enum class DownloadStatus : unsigned char;

// What the run tells its owner. Both calls come on a thread of the run and
// must return at once: no sent messages, no waiting on the owner's thread.
class IDownloadRunReport
{
public:
    virtual ~IDownloadRunReport() = default;
    // The status of site `index` has changed; ApplyResults brings it to the site.
    virtual void OnSiteChanged(size_t index) = 0;
    // The run's last act: after it nothing of the run touches the sites.
    virtual void OnRunEnded() = 0;
};

class CDownloadRun
{
public:
    // On the internet each site is a host of its own and a new connection
    // costs a look-up, a handshake and the server's time (several round trips
    // of 50-300 ms), which a link carries many of at once: 200 sites take
    // about 12 s eight at a time, 3 s at 32.
    static const size_t kMaxInFlight = 32;
    // Two to one host at most, as browsers keep to: a list often holds many
    // feeds of one site, whose server should not see the whole run at once.
    static const size_t kMaxPerHost = 2;

    // The sites stay the caller's; it keeps them alive until the run has
    // ended. Their addresses, files and validators are read here, on the
    // caller's thread. report may be null; settings (Referer, proxy) too.
    CDownloadRun(const std::vector<CChannel*>& sites, IDownloadRunReport* report,
                 const CFetchSettings& settings = CFetchSettings());
    // Cancels and waits for the run's thread.
    virtual ~CDownloadRun();
    CDownloadRun(const CDownloadRun&) = delete;
    CDownloadRun& operator=(const CDownloadRun&) = delete;

    // Starts the run on a thread of its own; FALSE when it cannot start (the
    // report then hears nothing).
    BOOL Start();
    // Runs on the calling thread until every site is finished or cancelled.
    void Run();
    // From any thread: no transfer starts after it, those under way end
    // within half a second, their sites end Error ("cancelled"), and the
    // sites not begun stay Idle.
    void Cancel();
    // A flag rather than the cancel's event: asking an event costs Wine a
    // round trip to its server, and the queue asks once per site.
    BOOL IsCancelled() const { return m_cancelled.load() ? TRUE : FALSE; }

    // Before Start: after each feed, fetch the pictures its headlines show
    // into the site's picture folder (for reading offline), at most
    // kMaxPicturesPerSite a site; the site is Done when they are.
    static const size_t kMaxPicturesPerSite = 100;
    void SetFetchPictures(BOOL bFetch) { m_fetchPictures = bFetch != FALSE; }
    // Before Start: how long reading a feed for its pictures may take
    // (kFeedReadDeadlineMs); past it the site ends Error, FetchError::SlowRead,
    // its feed stored. For tests: 0 gives up at the reading's first look.
    void SetReadDeadline(DWORD milliseconds) { m_readDeadlineMs = milliseconds; }

    // The run's thread (null before Start): for an owner that must wait.
    HANDLE Thread() const { return m_thread; }

    size_t Count() const { return m_sites.size(); }
    // Sites finished: Done, Error, or passed over for want of an address or path.
    size_t Finished() const { return m_finished.load(); }
    // Why site `index` ended Error (FetchError::None otherwise); read after its status.
    FetchError SiteError(size_t index, DWORD* status) const;

    // On the owner's thread: brings every status change and every finished
    // site's result (validators, new address, download or failure time) to
    // the sites. Returns how many results it applied.
    size_t ApplyResults();

    // Whether a body is a feed as the reader reads it: its root, past any text
    // and markup before it, is "rss", an RSS 1.0 "RDF" or an Atom "feed", and
    // that element's end tag comes somewhere after it (a cut body has none;
    // whatever follows it the reading leaves out).
    static FetchError CheckFeedBody(const WCHAR* path);

private:
    struct CSite;
    struct CSiteResult;
    static DWORD WINAPI ThreadProc(LPVOID pParam);
    static DWORD WINAPI SlotProc(LPVOID pParam);
    void Slot();
    CSite* TakeNext();
    void FetchSite(CSite* site);
    void SetStatus(CSite* site, int status);
    void Deliver(std::unique_ptr<CSiteResult> result);

    std::vector<std::unique_ptr<CSite>> m_sites;
    IDownloadRunReport* m_report;
    const CFetchSettings m_settings;
    CCriticalSection m_resultsLock; // the records below
    std::vector<std::unique_ptr<CSiteResult>> m_results;
    CFetchCancel m_cancel;
    std::atomic<bool> m_cancelled{false};
    CScopedHandle m_thread;
    std::atomic<size_t> m_finished{0};
    bool m_fetchPictures = false;
    DWORD m_readDeadlineMs;

    // The queue: each host's waiting sites in list order, and the hosts with
    // room and a site waiting ordered by the place of that site, so that a
    // take is the first site in list order whose host has room at a cost
    // that does not grow with the list.
    struct CHost
    {
        std::deque<CSite*> waiting;
        size_t load = 0;     // transfers under way
        bool ready = false;  // in m_ready
    };
    using CReadyHost = std::pair<size_t, CHost*>;   // the first waiting site's index
    void MakeReady(CHost* host);   // with m_lock held
    CCriticalSection m_lock; // the queue below
    CONDITION_VARIABLE m_slotFreed;
    std::unordered_map<std::wstring, CHost> m_hosts;
    std::priority_queue<CReadyHost, std::vector<CReadyHost>, std::greater<CReadyHost>> m_ready;
    size_t m_waiting = 0;    // sites queued and not yet taken
    std::map<std::wstring, ULONGLONG> m_lastAnswer; // per host name: when a transfer to it last got an answer
    std::set<std::wstring> m_silentHosts; // hosts given up for the run after a time-out
    std::set<std::wstring> m_cacheFiles; // lower case, read before the slots start
    bool m_cacheFilesKnown = false;
};
