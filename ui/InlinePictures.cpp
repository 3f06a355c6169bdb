#include "ui/InlinePictures.h"
#include <objbase.h>
#include <cstdlib>
#include "base/ThreadEntry.h"
#include "net/HttpFetcher.h"
#include "feeds/PictureFetch.h"
#include "ui/PictureDecoder.h"

CInlinePictures::CInlinePictures() : m_cancel(std::make_shared<CFetchCancel>())
{
    InitializeConditionVariable(&m_wake);
}

CInlinePictures::~CInlinePictures()
{
    {
        CScopedLock lock(m_lock);
        m_stop = true;
        m_queue.clear();
        m_cancel->Cancel();
    }
    WakeAllConditionVariable(&m_wake);
    // A cancelled transfer ends within half a second; the decoder is bounded by its caps.
    for (CScopedHandle& thread : m_threads)
        WaitForSingleObject(thread.Get(), INFINITE);
    // The results still queued are dropped with m_tasks, their bitmaps freed.
}

void CInlinePictures::BeginPage()
{
    CScopedLock lock(m_lock);
    ++m_page;
    m_pageBytes = 0;
    m_queue.clear();
    m_cancel->Cancel();
    // Jobs share ownership of their page's token: old ones keep the cancelled one alive, new ones
    // get a fresh one.
    m_cancel = std::make_shared<CFetchCancel>();
}

BOOL CInlinePictures::Request(DWORD cookie, const WCHAR* url, const std::wstring& pictureFolder)
{
    if (!m_onReady || !IsFetchablePictureUrl(url))
        return FALSE;
    Job job;
    job.page = m_page;
    job.cookie = cookie;
    job.url = url;
    job.host = PictureHostOf(url);
    job.cachePath = PictureCachePath(pictureFolder, url);
    job.receiver = m_tasks.Token();
    if (job.host.empty() || job.cachePath.empty())
        return FALSE;
    {
        CScopedLock lock(m_lock);
        if (m_stop)
            return FALSE;
        job.cancel = m_cancel;
        m_queue.push_back(std::move(job));
        // Workers are made as the queue needs them, never more than the transfers allowed.
        if (int(m_threads.size()) < kMaxTransfers && int(m_queue.size()) + m_busy > int(m_threads.size())) {
            HANDLE thread = CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr);
            if (thread)
                m_threads.emplace_back(thread);
        }
    }
    WakeAllConditionVariable(&m_wake);
    return TRUE;
}

int CInlinePictures::Pending()
{
    CScopedLock lock(m_lock);
    return int(m_queue.size()) + m_busy;
}

DWORD WINAPI CInlinePictures::WorkerMain(LPVOID param)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto* pictures = static_cast<CInlinePictures*>(param);
    const DWORD code = RunGuarded(L"a picture worker", [pictures] { pictures->Work(); });
    if (SUCCEEDED(com))
        CoUninitialize();
    return code;
}

void CInlinePictures::Work()
{
    Job job;
    while (TakeJob(&job)) {
        std::unique_ptr<CPictureResult> result(new CPictureResult);
        result->page = job.page;
        result->cookie = job.cookie;
        if (FetchPicture(job.url.c_str(), job.cachePath, job.cancel.get()) == FetchError::None &&
            !job.cancel->IsCancelled()) {
            result->bitmap.Reset(DecodePicture(job.cachePath.c_str(), &result->width, &result->height));
            // What cannot be decoded is not kept: the next visit asks the server again.
            if (!result->bitmap.Valid())
                DeleteFileW(job.cachePath.c_str());
            else if (!WithinPageBudget(job, result->bitmap))
                result->bitmap.Reset();
        }
        Finish(job, std::move(result));
    }
}

bool CInlinePictures::WithinPageBudget(const Job& job, HBITMAP bitmap)
{
    BITMAP bm = {};
    if (!GetObjectW(bitmap, sizeof(bm), &bm))
        return false;
    // A bitmap of 4000 bytes a row and 800 rows counts 3,200,000 bytes, so 62 of them fit the
    // default budget.
    const unsigned long long bytes = (unsigned long long)bm.bmWidthBytes * std::abs(int(bm.bmHeight));
    CScopedLock lock(m_lock);
    // A job of a page already left is turned down, so it is not charged to the new page.
    if (job.page != m_page || m_pageBytes + bytes > m_pageBudget)
        return false;
    m_pageBytes += bytes;
    return true;
}

// The first queued job whose host has a transfer to spare.
bool CInlinePictures::TakeJob(Job* job)
{
    CScopedLock lock(m_lock);
    for (;;) {
        if (m_stop)
            return false;
        // Goes in queue order but passes over a host at its limit: with A, A, A, B queued, the
        // third worker takes B.
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            int& busy = m_hostBusy[it->host];
            if (busy < kMaxPerHost && m_busy < kMaxTransfers) {
                ++busy;
                ++m_busy;
                *job = std::move(*it);
                m_queue.erase(it);
                return true;
            }
        }
        // Gives up the lock while asleep and holds it again on return, so the queue is scanned
        // afresh.
        SleepConditionVariableCS(&m_wake, m_lock.Native(), INFINITE);
    }
}

void CInlinePictures::Finish(const Job& job, std::unique_ptr<CPictureResult> result)
{
    // One the page no longer wants is freed here; one posted is freed with its
    // task once the owner has had it, or when the task is dropped.
    if (!job.cancel->IsCancelled()) {
        std::shared_ptr<CPictureResult> ready(std::move(result));
        uitask::Post(job.receiver, [this, ready] {
            if (m_onReady)
                m_onReady(*ready);
        });
    }
    {
        CScopedLock lock(m_lock);
        auto it = m_hostBusy.find(job.host);
        if (it != m_hostBusy.end() && --it->second == 0)
            m_hostBusy.erase(it);
        --m_busy;
    }
    WakeAllConditionVariable(&m_wake);
}
