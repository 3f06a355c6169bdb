/*
 * Runs one transfer at a time on a thread and tells a window when it is over. Start fills the
 * members the thread will read, ThreadProc fetches into m_result and posts the done message. The
 * thread handle stays set until Finish or Stop resets it, even when the transfer has ended, and
 * Start refuses another one until then.
 */
#include "ui/FetchWorker.h"
#include <new>
#include "base/ThreadEntry.h"
#include "feeds/UserFetchSettings.h"
#include "ui/DialogHelpers.h"

CFetchWorker::~CFetchWorker()
{
    if (!m_thread.Valid())
        return;
    // The thread works through a bare pointer to this object, so the object may not go before the
    // thread has ended.
    Cancel();
    WaitForSingleObject(m_thread, INFINITE);
}

BOOL CFetchWorker::Start(const std::wstring& url, const std::wstring& localPath, HWND hwndNotify, UINT doneMessage)
{
    if (m_thread.Valid())
        return FALSE;
    m_result = CFetchResult();
    // The member is split below, not the parameter, so the object name stays valid after the
    // caller's string has gone.
    m_url = url;
    m_path = localPath;
    m_objectName = nullptr;
    m_endpoint = CUrlEndpoint();
    if (m_url.empty() || !CHttpFetcher::SplitUrl(m_url.c_str(), m_host, &m_objectName, &m_endpoint))
        return FALSE;
    m_hwndNotify = hwndNotify;
    m_doneMessage = doneMessage;
    m_doneFor = m_tasks.Token();
    m_settings = UserFetchSettings();
    m_cancel.reset(new (std::nothrow) CFetchCancel());
    if (!m_cancel || !m_cancel->Event()) {
        m_result.error = FetchError::Write;
        return FALSE;
    }
    // Comes after every member is set: the thread reads them without a lock.
    m_thread.Reset(CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr));
    if (!m_thread.Valid()) {
        m_result.error = FetchError::Write;
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI CFetchWorker::ThreadProc(void* context)
{
    auto* worker = static_cast<CFetchWorker*>(context);
    CFetchRequest request;
    request.host = worker->m_host;
    request.objectName = worker->m_objectName;
    request.endpoint = worker->m_endpoint;
    request.localPath = worker->m_path.c_str();
    request.cancel = worker->m_cancel.get();
    request.settings = &worker->m_settings;
    const DWORD code = RunGuarded(L"a fetch worker", [&request, worker] { CHttpFetcher::Fetch(request, &worker->m_result); });
    if (code != 0)
        worker->m_result.error = FetchError::Write;   // a transfer that could not go on is one that failed
    // The last touch of the worker's object: whoever waits for the thread may
    // read the result, and the object outlives the thread.
    if (HWND hwnd = worker->m_hwndNotify) {
        const UINT message = worker->m_doneMessage;
        uitask::Post(worker->m_doneFor, [hwnd, message] { SendMessageW(hwnd, message, 0, 0); });
    }
    return code;
}

void CFetchWorker::Cancel()
{
    if (m_thread.Valid() && m_cancel)
        m_cancel->Cancel();
}

const CFetchResult& CFetchWorker::Finish()
{
    // Resetting the handle makes IsRunning false and allows the next Start; a second call finds no
    // thread and returns the same result.
    if (m_thread.Valid()) {
        WaitForSingleObject(m_thread, INFINITE);
        m_thread.Reset();
    }
    return m_result;
}

void CFetchWorker::Stop()
{
    if (!m_thread.Valid())
        return;
    Cancel();
    // Revoked before the wait, because the wait dispatches messages and a done task already queued
    // could otherwise run in the middle of it.
    m_tasks.Revoke();
    // A cancelled transfer ends within half a second; the dialog keeps painting meanwhile.
    WaitPumpingMessages(m_thread, nullptr, 0);
    m_thread.Reset();
}
