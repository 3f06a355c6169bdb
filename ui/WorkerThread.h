// One thread that runs jobs in turn, off the UI thread, for work whose time
// the window cannot promise (reading a cached feed can take seconds). Its
// results come back as UI tasks (ui/UiTask.h).
#pragma once
#include <windows.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include "base/ScopedHandles.h"

class CWorkerThread
{
public:
    CWorkerThread() = default;
    // Stop() without a limit.
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Queues a job, first of all when `first`; the thread (with COM for this
    // thread, multithreaded) starts with the first job. false when it cannot.
    // A job that throws is dropped; the others go on.
    bool Post(std::function<void()> job, bool first = false);
    // The jobs not begun are dropped; the one under way goes on.
    void DropPending();
    // Drops the jobs not begun and waits for the one under way, at most
    // waitMs: a job that takes longer is left to end on its own, so it must
    // hold only what it shares (never the owner's records). A later Post
    // starts a new thread.
    void Stop(DWORD waitMs = INFINITE);

private:
    struct CQueue
    {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };
    static DWORD WINAPI ThreadProc(void* context);
    static void RunJobs(CQueue& queue);

    std::shared_ptr<CQueue> m_queue = std::make_shared<CQueue>();   // the thread holds it too
    CScopedHandle m_thread;
};
