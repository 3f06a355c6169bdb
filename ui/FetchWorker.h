// One transfer on a thread of its own for a dialog that fetches one address
// (verification, import), so that the dialog keeps answering while a server
// takes its time, and its Cancel ends the transfer at once. The worker only
// fetches: whatever is done with the file (XML above all: COM is
// apartment-threaded on the UI thread) happens on the UI thread once the done
// message has come. That message reaches the window by a UI task, sent to it
// on the UI thread; it is dropped once Stop was called or the worker has gone.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include "net/HttpFetcher.h"
#include "base/ScopedHandles.h"
#include "ui/UiTask.h"

class CFetchWorker
{
public:
    CFetchWorker() = default;
    // Cancels and waits for the thread, without looking at messages.
    ~CFetchWorker();
    CFetchWorker(const CFetchWorker&) = delete;
    CFetchWorker& operator=(const CFetchWorker&) = delete;

    // Starts fetching url (unconditionally) into localPath; doneMessage is
    // sent to hwndNotify (may be null) on the UI thread when the transfer is
    // over. FALSE,
    // with nothing started, when the address is not an http or https one;
    // FALSE with Result() saying why when no thread can be started.
    BOOL Start(const std::wstring& url, const std::wstring& localPath, HWND hwndNotify, UINT doneMessage);
    BOOL IsRunning() const { return m_thread.Valid(); }
    // Any thread, any moment: the transfer ends at once as cancelled.
    void Cancel();
    // Waits for the thread's end (short once its done message has come) and
    // gives the transfer's outcome.
    const CFetchResult& Finish();
    // Cancels and waits, dispatching this thread's messages meanwhile; the
    // done message, meant for a window that no longer wants it, never comes.
    void Stop();

    const CFetchResult& Result() const { return m_result; }

private:
    static DWORD WINAPI ThreadProc(void* context);

    std::wstring m_url; // the object name points into it
    std::wstring m_path;
    WCHAR m_host[261] = {};
    const WCHAR* m_objectName = nullptr;
    CUrlEndpoint m_endpoint;
    HWND m_hwndNotify = nullptr;
    UINT m_doneMessage = 0;
    // One per transfer: a cancel is for good.
    std::unique_ptr<CFetchCancel> m_cancel;
    CFetchResult m_result;
    CFetchSettings m_settings; // taken on the thread that starts the worker
    CScopedHandle m_thread;
    uitask::CReceiver m_tasks;   // the done message's
    uitask::CToken m_doneFor;    // taken at Start, for the thread
};
