// Fetches and decodes the pictures the viewer asks for, off the UI thread:
// at most four transfers at once and two to one host, each picture cached in
// its site's picture folder. The results come back as UI tasks, which hand
// them to the owner's callback; leaving a page cancels what is still under
// way for it.
#pragma once
#include <windows.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "base/ScopedHandles.h"
#include "base/ScopedLock.h"
#include "ui/UiTask.h"

class CFetchCancel;

struct CPictureResult
{
    DWORD page = 0;          // the page it was asked for (BeginPage's count)
    DWORD cookie = 0;        // the viewer's
    CScopedGdiObject<HBITMAP> bitmap;   // null: it failed; freed unless taken
    int width = 0, height = 0;  // the picture's own size
};

class CInlinePictures
{
public:
    static const int kMaxTransfers = 4;
    static const int kMaxPerHost = 2;
    // What the decoded pictures of one page may hold in all; those past it
    // fail, so that a page of thousands of pictures costs no more than this.
    static const unsigned long long kMaxPageBitmapBytes = 192ull << 20;

    CInlinePictures();
    ~CInlinePictures();   // cancels everything and waits for the workers
    CInlinePictures(const CInlinePictures&) = delete;
    CInlinePictures& operator=(const CInlinePictures&) = delete;

    // What each result is handed to, on the UI thread; before the first
    // Request. It may take the bitmap; what it leaves is freed. Results still
    // on their way when this object goes are dropped and freed.
    void SetOnReady(std::function<void(CPictureResult&)> onReady) { m_onReady = std::move(onReady); }

    // A new page: what was asked for the old one is dropped or cancelled.
    void BeginPage();
    DWORD Page() const { return m_page; }
    // Queues a picture of the current page; FALSE (nothing queued) for an
    // address that may not be fetched or without a picture folder.
    BOOL Request(DWORD cookie, const WCHAR* url, const std::wstring& pictureFolder);

    // Transfers under way or queued, for tests.
    int Pending();
    // For tests: a smaller budget per page (0 restores the default).
    void SetPageBudgetForTests(unsigned long long bytes) { m_pageBudget = bytes ? bytes : kMaxPageBitmapBytes; }

private:
    struct Job
    {
        DWORD page = 0;
        DWORD cookie = 0;
        std::wstring url, host, cachePath;
        std::shared_ptr<CFetchCancel> cancel;
        uitask::CToken receiver;
    };

    static DWORD WINAPI WorkerMain(LPVOID param);
    void Work();
    bool TakeJob(Job* job);   // false: stop
    bool WithinPageBudget(const Job& job, HBITMAP bitmap);
    void Finish(const Job& job, std::unique_ptr<CPictureResult> result);

    std::function<void(CPictureResult&)> m_onReady;   // UI thread only
    DWORD m_page = 0;   // UI thread only
    CCriticalSection m_lock;
    CONDITION_VARIABLE m_wake;
    std::deque<Job> m_queue;
    std::map<std::wstring, int> m_hostBusy;
    int m_busy = 0;
    bool m_stop = false;
    unsigned long long m_pageBytes = 0;   // decoded for the current page
    unsigned long long m_pageBudget = kMaxPageBitmapBytes;
    std::shared_ptr<CFetchCancel> m_cancel;
    std::vector<CScopedHandle> m_threads;
    uitask::CReceiver m_tasks;   // the results still queued are dropped as this object goes
};
