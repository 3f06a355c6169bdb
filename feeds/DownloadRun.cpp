#include "feeds/DownloadRun.h"
#include "base/ThreadEntry.h"
#include <objbase.h>
#include "feeds/JsonFeed.h"
#include "feeds/PictureFetch.h"
#include "feeds/ReadLimits.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <new>
#include <string>

#include "feeds/XmlRepair.h"
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "model/TextEncoding.h"
#include "model/XmlDocument.h"

// A site as the run's threads see it: copies taken on the owner's thread.
struct CDownloadRun::CSite
{
    CChannel* channel = nullptr; // touched by ApplyResults only
    size_t index = 0;
    std::wstring url;
    std::wstring fileName;
    std::wstring etag;
    std::wstring lastModified;
    std::wstring host; // lower case; "" when the address does not split
    bool taken = false;
    CHost* queue = nullptr; // its host's, once queued
    std::atomic<int> status{-1};      // the run's latest status, -1 before any
    std::atomic<bool> changed{false}; // status not yet brought to the channel
    // The failure's FetchError in the high half, its HTTP status in the low.
    std::atomic<unsigned long> reason{0};
};

// What one site's transfer ended with.
struct CDownloadRun::CSiteResult
{
    size_t index = 0;
    bool done = false;            // the feed was fetched; otherwise Error
    bool forgetValidators = false; // the cache file was missing
    FetchError error = FetchError::None;
    // A fetched feed whose reading for its pictures gave up: the site ends
    // Error with it, its feed and validators kept.
    FetchError readError = FetchError::None;
    DWORD httpStatus = 0;
    CFetchResult fetch;
    std::wstring when;
};

namespace {

const int kPathCapacity = MAX_PATH;

// Up to `bytes` bytes of a file from `offset`, or from the end when offset is
// negative (-1: the last `bytes`).
std::string ReadPart(HANDLE file, LONGLONG offset, DWORD bytes)
{
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size))
        return std::string();
    LARGE_INTEGER at = {};
    at.QuadPart = offset >= 0 ? offset : std::max<LONGLONG>(0, size.QuadPart - bytes);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
        return std::string();
    std::string data(bytes, '\0');
    DWORD read = 0;
    if (!ReadFile(file, &data[0], bytes, &read, nullptr))
        return std::string();
    data.resize(read);
    return data;
}

enum class Coding { Bytes, Utf16Le, Utf16Be };

Coding CodingOf(const std::string& head)
{
    auto at = [&](size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == '<' && at(1) == 0))
        return Coding::Utf16Le;
    if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) == '<'))
        return Coding::Utf16Be;
    return Coding::Bytes;
}

// The markup characters of UTF-16 text as single bytes; other characters
// become 'x'. Bytes stay as they are.
std::string Narrow(const std::string& data, Coding coding, bool oddStart)
{
    if (coding == Coding::Bytes)
        return data;
    std::string out;
    for (size_t i = oddStart ? 1 : 0; i + 1 < data.size(); i += 2) {
        unsigned char low = static_cast<unsigned char>(data[coding == Coding::Utf16Le ? i : i + 1]);
        unsigned char high = static_cast<unsigned char>(data[coding == Coding::Utf16Le ? i + 1 : i]);
        out += high == 0 ? static_cast<char>(low) : 'x';
    }
    return out;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// TRUE when "</name" and a ">" after blanks stand anywhere in the file past
// `from`, searched from its end backwards: whatever the end of the root is
// followed by, the reading leaves it out.
bool HasEndTag(HANDLE file, LONGLONG size, LONGLONG from, Coding coding, const std::string& name)
{
    const std::string closing = "</" + name;
    const DWORD kBlock = 64 * 1024;
    const DWORD unit = coding == Coding::Bytes ? 1 : 2;
    // Each block overlaps the next by a tag's length, so none is cut in two.
    const DWORD overlap = static_cast<DWORD>(closing.size() + 64) * unit;
    LONGLONG end = size;
    while (end > from) {
        LONGLONG start = std::max<LONGLONG>(from, end - kBlock);
        start -= (start - from) % unit;
        const DWORD bytes = static_cast<DWORD>(std::min<LONGLONG>(size - start, (end - start) + overlap));
        const std::string text = Narrow(ReadPart(file, start, bytes), coding, false);
        for (size_t at = text.rfind(closing); at != std::string::npos; at = at ? text.rfind(closing, at - 1) : std::string::npos) {
            size_t i = at + closing.size();
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            if (i < text.size() && text[i] == '>')
                return true;
            // The last byte lost: "</rss" and nothing after it, which the reading repairs.
            if (i == text.size() && start + static_cast<LONGLONG>(bytes) >= size)
                return true;
            if (!at)
                break;
        }
        end = start;
    }
    return false;
}

} // namespace

FetchError CDownloadRun::CheckFeedBody(const WCHAR* path)
{
    CScopedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.Valid())
        return FetchError::Write;
    const DWORD kHeadBytes = 64 * 1024;
    std::string head = ReadPart(file, 0, kHeadBytes);
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);

    // The root is found as the reading finds it, past whatever text and
    // markup stand before it.
    if (head.empty())
        return FetchError::NotFeed;
    if (StartsAsJson(head)) {
        switch (CheckJsonFeedBody(head, ReadPart(file, -1, kHeadBytes))) {
        case JsonFeedBody::JsonFeed:
            return FetchError::None;
        case JsonFeedBody::Cut:
            return FetchError::Malformed;
        default:
            return FetchError::NotFeed;
        }
    }
    const UINT codePage = DetectXmlCodePage(head, nullptr);
    if (codePage == kCodePageUtf32Le || codePage == kCodePageUtf32Be)
        return FetchError::None; // the reader will tell
    CBstr text;
    *text.Out() = DecodeXmlBytes(head, nullptr, DecodeMode::Tolerant);
    CXmlRoot root;
    if (!text || !FindXmlRoot(text.Get(), SysStringLen(text.Get()), &root))
        return head.size() < kHeadBytes ? FetchError::NotFeed : FetchError::None; // a prolog longer than we read
    if (!IsFeedRootName(root.name))
        return FetchError::NotFeed;
    if (root.empty)
        return FetchError::None;
    std::string name;
    for (wchar_t c : root.name)
        name += c < 0x80 ? static_cast<char>(c) : '?';
    const Coding coding = CodingOf(head);
    return HasEndTag(file, size.QuadPart, 0, coding, name) ? FetchError::None : FetchError::Malformed;
}

CDownloadRun::CDownloadRun(const std::vector<CChannel*>& sites, IDownloadRunReport* report,
                           const CFetchSettings& settings)
    : m_report(report), m_settings(settings), m_readDeadlineMs(kFeedReadDeadlineMs)
{
    InitializeConditionVariable(&m_slotFreed);
    for (CChannel* channel : sites) {
        auto site = std::make_unique<CSite>();
        site->channel = channel;
        site->index = m_sites.size();
        if (channel) {
            site->url = channel->GetXmlUrl() ? channel->GetXmlUrl() : L"";
            site->fileName = channel->GetFileName() ? channel->GetFileName() : L"";
            site->etag = channel->GetEtag() ? channel->GetEtag() : L"";
            site->lastModified = channel->GetLastModified() ? channel->GetLastModified() : L"";
        }
        m_sites.push_back(std::move(site));
    }
}

CDownloadRun::~CDownloadRun()
{
    if (m_thread.Valid()) {
        Cancel();
        WaitForSingleObject(m_thread, INFINITE);
    }
}

BOOL CDownloadRun::Start()
{
    if (m_thread.Valid())
        return FALSE;
    m_thread.Reset(CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr));
    return m_thread.Valid();
}

DWORD WINAPI CDownloadRun::ThreadProc(LPVOID pParam)
{
    auto* run = static_cast<CDownloadRun*>(pParam);
    const DWORD code = RunGuarded(L"the download run", [run] { run->Run(); });
    // Whoever waits for the end is told all the same: the slots are joined by then.
    if (code != 0 && run->m_report)
        RunGuarded(L"the download run's end", [run] { run->m_report->OnRunEnded(); });
    return code;
}

void CDownloadRun::Cancel()
{
    m_cancelled.store(true);
    m_cancel.Cancel();
    CScopedLock lock(m_lock);
    WakeAllConditionVariable(&m_slotFreed);
}

void CDownloadRun::Run()
{
    // Host names first, so that the queue can keep to the limit per host.
    // A site whose address does not split needs no transfer: it is finished
    // here at once (it stays Queued), not handed round the slots, which cost
    // a lock and a wake-up of every slot per site.
    size_t fetchable = 0;
    for (auto& site : m_sites) {
        WCHAR host[261] = {};
        const WCHAR* object = nullptr;
        if (site->channel && CHttpFetcher::SplitUrl(site->url.c_str(), host, &object, nullptr)) {
            site->host = host;
            std::transform(site->host.begin(), site->host.end(), site->host.begin(), ::towlower);
            ++fetchable;
            continue;
        }
        if (IsCancelled())
            continue;
        site->taken = true;
        if (site->channel)
            SetStatus(site.get(), static_cast<int>(DownloadStatus::Queued));
        ++m_finished;
    }
    // Which cache files exist, in one search of the folder: under Wine each
    // question for a name that is not there reads the whole folder, which
    // made a first run of thousands of sites cost more per site.
    std::vector<std::wstring> names;
    if (CLocalStore::GetCacheFolderNames(&names)) {
        for (std::wstring& name : names) {
            std::transform(name.begin(), name.end(), name.begin(), ::towlower);
            m_cacheFiles.insert(std::move(name));
        }
        m_cacheFilesKnown = true;
    }
    {
        CScopedLock lock(m_lock);
        for (auto& site : m_sites) {
            if (site->taken)
                continue;
            CHost& host = m_hosts[site->host];
            host.waiting.push_back(site.get());
            site->queue = &host;
            ++m_waiting;
        }
        for (auto& entry : m_hosts)
            MakeReady(&entry.second);
    }
    // The calling thread is one of the slots.
    std::vector<CScopedHandle> slots;
    const size_t wanted = std::min(kMaxInFlight, fetchable);
    slots.reserve(wanted);   // a slot started is always kept, to be waited for
    for (size_t i = 1; i < wanted; ++i) {
        CScopedHandle slot(CreateThread(nullptr, 0, SlotProc, this, 0, nullptr));
        if (slot.Valid())
            slots.push_back(std::move(slot));
    }
    RunGuarded(L"a download slot", [this] { Slot(); });
    for (const CScopedHandle& slot : slots)
        WaitForSingleObject(slot, INFINITE);
    // No socket outlives the run.
    CHttpFetcher::CloseIdleConnections();
    if (m_report)
        m_report->OnRunEnded();
}

DWORD WINAPI CDownloadRun::SlotProc(LPVOID pParam)
{
    auto* run = static_cast<CDownloadRun*>(pParam);
    return RunGuarded(L"a download slot", [run] { run->Slot(); });
}

void CDownloadRun::Slot()
{
    while (CSite* site = TakeNext()) {
        try {
            FetchSite(site);
        } catch (...) {
            // Out of memory in one site (a huge feed): it fails, the others go on.
            ReportEscaped(L"a site's download", nullptr);
            site->reason.store(static_cast<unsigned long>(FetchError::Write) << 16);
            SetStatus(site, static_cast<int>(DownloadStatus::Error));
        }
        CScopedLock lock(m_lock);
        CHost* host = site->queue;
        --host->load;
        MakeReady(host);
    }
}

void CDownloadRun::MakeReady(CHost* host)
{
    if (host->ready || host->waiting.empty() || host->load >= kMaxPerHost)
        return;
    host->ready = true;
    m_ready.emplace(host->waiting.front()->index, host);
    WakeConditionVariable(&m_slotFreed);   // one site more can go: one slot to take it
}

// The first site in list order whose host has room; null once every site is
// taken or the run is cancelled.
CDownloadRun::CSite* CDownloadRun::TakeNext()
{
    CScopedLock lock(m_lock);
    while (m_ready.empty() && m_waiting > 0 && !IsCancelled())
        SleepConditionVariableCS(&m_slotFreed, m_lock.Native(), INFINITE);
    if (m_ready.empty() || IsCancelled()) {
        WakeAllConditionVariable(&m_slotFreed);   // the others end too
        return nullptr;
    }
    CHost* host = m_ready.top().second;
    m_ready.pop();
    host->ready = false;
    CSite* found = host->waiting.front();
    host->waiting.pop_front();
    if (--m_waiting == 0)
        WakeAllConditionVariable(&m_slotFreed);   // nothing left to wait for
    found->taken = true;
    ++host->load;
    MakeReady(host);   // room for one more of its sites
    return found;
}

void CDownloadRun::SetStatus(CSite* site, int status)
{
    site->status.store(status);
    site->changed.store(true);
    if (m_report)
        m_report->OnSiteChanged(site->index);
}

void CDownloadRun::Deliver(std::unique_ptr<CSiteResult> result)
{
    CSite* site = m_sites[result->index].get();
    if (!result->done)
        site->reason.store((static_cast<unsigned long>(result->error) << 16) | (result->httpStatus & 0xFFFF));
    else if (result->readError != FetchError::None)
        site->reason.store(static_cast<unsigned long>(result->readError) << 16);
    const bool done = result->done && result->readError == FetchError::None;
    const int status = static_cast<int>(done ? DownloadStatus::Done : DownloadStatus::Error);
    {
        CScopedLock lock(m_resultsLock);
        m_results.push_back(std::move(result));
    }
    SetStatus(site, status);
}

size_t CDownloadRun::ApplyResults()
{
    for (auto& site : m_sites)
        if (site->channel && site->changed.exchange(false) && site->status.load() >= 0)
            site->channel->m_downloadStatus.store(static_cast<DownloadStatus>(site->status.load()));
    std::vector<std::unique_ptr<CSiteResult>> results;
    {
        CScopedLock lock(m_resultsLock);
        results.swap(m_results);
    }
    for (const auto& result : results) {
        CChannel* channel = m_sites[result->index]->channel;
        if (result->forgetValidators) {
            channel->SetEtag(L"");
            channel->SetLastModified(L"");
        }
        if (!result->done) {
            // A cancel is the user's doing, not the site's.
            if (result->error != FetchError::Cancelled) {
                channel->SetDateFailed(result->when.c_str());
                channel->SetFailReason(CHttpFetcher::FailureCode(result->error, result->httpStatus).c_str());
            }
            continue;
        }
        const CFetchResult& fetch = result->fetch;
        if (fetch.hasEtag)
            channel->SetEtag(fetch.etag.c_str());
        // A new body without a date of its own must not be asked about with the old one's.
        if (!fetch.lastModified.empty() || !fetch.notModified)
            channel->SetLastModified(fetch.lastModified.c_str());
        if (!fetch.notModified)
            channel->SetCharset(fetch.charset.c_str());
        if (!fetch.movedTo.empty())
            channel->SetXmlUrl(fetch.movedTo.c_str());
        channel->SetDateDownloaded(result->when.c_str());
        const bool read = result->readError == FetchError::None;
        channel->SetDateFailed(read ? L"" : result->when.c_str());
        channel->SetFailReason(read ? L"" : CHttpFetcher::FailureCode(result->readError, 0).c_str());
    }
    return results.size();
}

FetchError CDownloadRun::SiteError(size_t index, DWORD* status) const
{
    if (index >= m_sites.size())
        return FetchError::None;
    const unsigned long reason = m_sites[index]->reason.load();
    if (status)
        *status = reason & 0xFFFF;
    return static_cast<FetchError>(reason >> 16);
}

void CDownloadRun::FetchSite(CSite* site)
{
    if (!site->channel) {
        ++m_finished;
        return;
    }
    SetStatus(site, static_cast<int>(DownloadStatus::Queued));
    // A site that cannot be fetched stays Queued.
    struct CCountFinished
    {
        std::atomic<size_t>& finished;
        ~CCountFinished() { ++finished; }
    } countFinished{m_finished};

    // The whole address, however long: the object name points into the site's copy.
    WCHAR host[261] = {};
    const WCHAR* objectName = nullptr;
    CUrlEndpoint endpoint;
    if (!CHttpFetcher::SplitUrl(site->url.c_str(), host, &objectName, &endpoint))
        return;
    WCHAR path[kPathCapacity + 1] = {};
    if (site->fileName.empty() || !CLocalStore::BuildPath(path, site->fileName.c_str(), kPathCapacity))
        return;
    std::unique_ptr<CSiteResult> result(new (std::nothrow) CSiteResult());
    if (!result)
        return;
    result->index = site->index;

    // The validators stand for the cached file: without the file a 304 would
    // leave the site with nothing, so ask for the whole feed.
    bool haveFile = false;
    if (m_cacheFilesKnown) {
        std::wstring name = site->fileName;
        std::transform(name.begin(), name.end(), name.begin(), ::towlower);
        haveFile = m_cacheFiles.count(name) != 0;
    } else {
        haveFile = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    }
    result->forgetValidators = !haveFile;
    SetStatus(site, static_cast<int>(DownloadStatus::InProgress));

    // A host (by name, as the limit per host counts them) that let a transfer
    // time out and answered nothing else meanwhile is given up for the rest
    // of the run: its other sites would each wait out the silence limit too,
    // two at a time, and one silent host of many sites would hold the run for
    // minutes. A host that still answers has one slow feed, not a silence.
    bool givenUp = false;
    {
        CScopedLock lock(m_lock);
        givenUp = m_silentHosts.count(site->host) != 0;
    }
    if (givenUp) {
        result->error = FetchError::Timeout;
        result->when = LocalTimeText();
        Deliver(std::move(result));
        return;
    }

    CFetchRequest request;
    request.host = host;
    request.objectName = objectName;
    request.endpoint = endpoint;
    request.localPath = path;
    request.etag = haveFile ? site->etag.c_str() : nullptr;
    request.lastModified = haveFile ? site->lastModified.c_str() : nullptr;
    request.cancel = &m_cancel;
    request.checkBody = CheckFeedBody;
    request.settings = &m_settings;
    const ULONGLONG started = GetTickCount64();
    result->done = CHttpFetcher::Fetch(request, &result->fetch) != 0;
    result->error = result->fetch.error;
    result->httpStatus = result->fetch.status;
    result->when = LocalTimeText();
    if (result->fetch.status != 0 || result->error == FetchError::Timeout) {
        CScopedLock lock(m_lock);
        if (result->fetch.status != 0)
            m_lastAnswer[site->host] = GetTickCount64();
        else if (m_lastAnswer[site->host] < started)
            m_silentHosts.insert(site->host);
    }
    if (result->done && m_fetchPictures && !IsCancelled()) {
        // Reading the feed goes through MSXML: COM on this slot's thread. The
        // pictures read the site's names copied on the window's thread and its
        // cached feed, never the site itself.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CReadLimits limits(&m_cancel, GetTickCount64() + m_readDeadlineMs, kMaxStoppableParse);
        FetchFeedPictures(site->fileName, site->url, &m_cancel, kMaxPicturesPerSite, &limits);
        if (SUCCEEDED(com))
            CoUninitialize();
        // A Cancel is the user's doing; a feed too slow to read is the site's.
        if (limits.Stopped() == ReadStop::TooSlow || limits.Stopped() == ReadStop::TooLarge)
            result->readError = FetchError::SlowRead;
    }
    Deliver(std::move(result));
}
