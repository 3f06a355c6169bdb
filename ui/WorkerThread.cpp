#include "ui/WorkerThread.h"

#include <objbase.h>

CWorkerThread::~CWorkerThread()
{
    Stop();
}

bool CWorkerThread::Post(std::function<void()> job, bool first)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopping || !job)
        return false;
    if (!m_thread.Valid()) {
        m_thread.Reset(CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr));
        if (!m_thread.Valid())
            return false;
    }
    if (first)
        m_jobs.push_front(std::move(job));
    else
        m_jobs.push_back(std::move(job));
    m_wake.notify_one();
    return true;
}

void CWorkerThread::DropPending()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_jobs.clear();
}

void CWorkerThread::Stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
        m_jobs.clear();
        m_wake.notify_one();
    }
    if (m_thread.Valid()) {
        WaitForSingleObject(m_thread, INFINITE);
        m_thread.Reset();
    }
}

DWORD WINAPI CWorkerThread::ThreadProc(void* context)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CWorkerThread*>(context)->RunJobs();
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

void CWorkerThread::RunJobs()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Out of memory in one job (a huge feed): the next may do.
        }
    }
}
