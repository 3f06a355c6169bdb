/*
 * Runs posted jobs one at a time on a thread that Post creates on demand. Post and RunJobs meet in
 * a queue guarded by its own lock, and a condition variable wakes the thread. Stop ends that
 * thread's loop and puts a fresh queue in place, so calls on the object must not overlap with
 * Stop.
 */
#include "ui/WorkerThread.h"

#include <new>
#include <objbase.h>
#include "base/ThreadEntry.h"

CWorkerThread::~CWorkerThread()
{
    Stop();
}

bool CWorkerThread::Post(std::function<void()> job, bool first)
{
    std::lock_guard<std::mutex> hold(m_queue->lock);
    if (m_queue->stopping || !job)
        return false;
    if (!m_thread.Valid()) {
        // The thread gets its own heap-held reference, so the queue outlives this object if Stop
        // gives up waiting. ThreadProc frees it; only a failed CreateThread leaves that to this
        // method.
        auto* context = new (std::nothrow) std::shared_ptr<CQueue>(m_queue);
        if (!context)
            return false;
        m_thread.Reset(CreateThread(nullptr, 0, ThreadProc, context, 0, nullptr));
        if (!m_thread.Valid()) {
            delete context;
            return false;
        }
    }
    if (first)
        m_queue->jobs.push_front(std::move(job));
    else
        m_queue->jobs.push_back(std::move(job));
    m_queue->wake.notify_one();
    return true;
}

void CWorkerThread::DropPending()
{
    std::lock_guard<std::mutex> hold(m_queue->lock);
    m_queue->jobs.clear();
}

void CWorkerThread::Stop(DWORD waitMs)
{
    {
        std::lock_guard<std::mutex> hold(m_queue->lock);
        m_queue->stopping = true;
        m_queue->jobs.clear();
        m_queue->wake.notify_one();
    }
    if (m_thread.Valid()) {
        WaitForSingleObject(m_thread, waitMs);
        m_thread.Reset();
    }
    // A thread left running keeps the old queue; a later Post starts anew.
    m_queue = std::make_shared<CQueue>();
}

DWORD WINAPI CWorkerThread::ThreadProc(void* context)
{
    std::unique_ptr<std::shared_ptr<CQueue>> queue(static_cast<std::shared_ptr<CQueue>*>(context));
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const DWORD code = RunGuarded(L"a worker thread", [&queue] { RunJobs(**queue); });
    // S_FALSE counts as success too and needs its matching CoUninitialize.
    if (SUCCEEDED(com))
        CoUninitialize();
    return code;
}

void CWorkerThread::RunJobs(CQueue& queue)
{
    for (;;) {
        // Declared inside the loop, so what a job captured is freed before the next wait.
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold(queue.lock);
            queue.wake.wait(hold, [&queue] { return queue.stopping || !queue.jobs.empty(); });
            if (queue.stopping)
                return;
            // Taken out under the lock but run after its release, so Post need not wait for a
            // running job.
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Out of memory in one job (a huge feed): the next may do.
            ReportEscaped(L"a worker's job", nullptr);
        }
    }
}
