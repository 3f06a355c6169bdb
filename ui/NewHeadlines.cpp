#include "ui/NewHeadlines.h"

#include <cwchar>
#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "res/resource.h"
#include "ui/AsideRead.h"
#include "ui/DialogHelpers.h"
#include "ui/HeadlineReader.h"
#include "ui/UiTask.h"

namespace {

std::vector<const WCHAR*> KeysOf(const std::vector<CChannelItem*>& items)
{
    std::vector<const WCHAR*> keys;
    keys.reserve(items.size());
    for (const CChannelItem* pItem : items) {
        if (pItem)
            keys.push_back(ReadStateKey(*pItem));
    }
    return keys;
}

// Headlines read here wait in the queue for the next sync, when there is an account.
void QueueForSync(const CChannel* pChannel, const std::vector<const WCHAR*>& keys)
{
    if (CSyncAccount::IsStored())
        CSyncState::QueueReadMarks(pChannel->GetXmlUrl(), keys);
}

int CountNew(const CReadState& state, const std::vector<CChannelItem*>& items)
{
    int count = 0;
    for (const CChannelItem* pItem : items)
        count += pItem && state.IsNew(*pItem);
    return count;
}

std::wstring ReadStatePath(const CChannel* pChannel)
{
    std::wstring path;
    CReadState::PathFor(pChannel->GetFileName(), &path);
    return path;
}

BOOL FeedStampOf(const CChannel* pChannel, CFeedStamp* stamp)
{
    std::wstring path = CachePath(pChannel->GetFileName() ? pChannel->GetFileName() : L"");
    return pChannel->GetFileName() && !path.empty() && CFeedStamp::Of(path.c_str(), stamp);
}

// The headlines of a site whose feed is not in the tree, read into a channel of
// their own so that the tree's records stay as they are.
bool ReadSiteAside(const CChannel* pChannel, CChannel* pAside, std::vector<CChannelItem*>* items)
{
    if (!pChannel->GetFileName() || !pAside->SetFileName(pChannel->GetFileName()))
        return false;
    CWaitCursor wait;
    if (!ReadHeadlines(pAside))   // a large feed on a thread, the window painting meanwhile
        return false;
    pAside->GetItems(*items);
    return true;
}

} // namespace

// What the counting thread and the window share. A site is known by its record,
// which the window may free at a reload: the generation says which tree a
// count was taken for, and the thread never touches the record.
struct CCountBook
{
    struct CCounted
    {
        const CChannel* site = nullptr;
        bool downloaded = false;   // else nothing is new
        bool kept = false;         // the count kept in the read-state file holds
        int newCount = 0;
        bool feedRead = false;     // keys hold the feed's headlines
        std::vector<std::wstring> keys;
        CFeedStamp stamp;
    };

    std::mutex lock;
    uitask::CToken window;              // what the counts are handed to, as a UI task
    std::function<void()> onCounted;    // runs on the UI thread while window lives
    unsigned generation = 0;
    std::unordered_set<const CChannel*> taken;   // counted in this generation, or under way
    std::vector<CCounted> done;                  // waiting for the window
    bool posted = false;

    // On the counting thread: only file names, never the window's records.
    static CCounted Count(const CChannel* site, const std::wstring& fileName)
    {
        CCounted counted;
        counted.site = site;
        const std::wstring cachePath = CachePath(fileName.c_str());
        if (cachePath.empty() || !CFeedStamp::Of(cachePath.c_str(), &counted.stamp))
            return counted;
        counted.downloaded = true;
        std::wstring statePath;
        CReadState::PathFor(fileName.c_str(), &statePath);
        CReadState state;
        state.Load(statePath.c_str());
        if (state.GetNewCount(counted.stamp, &counted.newCount)) {
            counted.kept = true;
            return counted;
        }
        CChannel aside;
        if (!ReadFeedAside(fileName.c_str(), &aside))
            return counted;
        std::vector<CChannelItem*> items;
        aside.GetItems(items);
        counted.keys.reserve(items.size());
        for (const CChannelItem* pItem : items) {
            const WCHAR* key = pItem ? ReadStateKey(*pItem) : nullptr;
            if (key)
                counted.keys.emplace_back(key);
        }
        counted.feedRead = true;
        return counted;
    }

    void Run(const CChannel* site, const std::wstring& fileName, unsigned forGeneration)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (forGeneration != generation || !taken.insert(site).second)
                return;   // a tree gone, or counted already (in view first, then for the total)
        }
        CCounted counted = Count(site, fileName);
        std::lock_guard<std::mutex> hold(lock);
        if (forGeneration != generation)
            return;
        done.push_back(std::move(counted));
        // One task on its way at a time: the window takes every count at once.
        if (!posted && onCounted)
            posted = uitask::Post(window, onCounted);
    }
};

CNewHeadlines::CNewHeadlines(INewHeadlinesHost& host) : m_host(host)
{
}

CNewHeadlines::~CNewHeadlines() = default;

CNewHeadlines::CSiteReadInfo& CNewHeadlines::ReadInfo(const CChannel* pChannel)
{
    return m_readInfo[pChannel];
}

int CNewHeadlines::GetNewCount(const CChannel* pChannel) const
{
    auto found = m_readInfo.find(pChannel);
    return found != m_readInfo.end() && found->second.counted ? found->second.newCount : -1;
}

void CNewHeadlines::AppendNewCount(const CChannel* pChannel, std::wstring* text)
{
    CSiteReadInfo& info = ReadInfo(pChannel);
    if (!info.counted) {
        // The tree asks for every site's text when it fills, not only for those
        // it shows: count later, for the sites in view.
        if (!m_countPosted)
            m_countPosted = m_host.PostCountNew();
        return;
    }
    if (info.newCount > 0)
        *text += L" (" + std::to_wstring(info.newCount) + L")";
}

LRESULT CNewHeadlines::OnCountNew()
{
    m_countPosted = false;
    for (CChannel* pChannel : m_host.SitesInView())
        QueueCount(pChannel, ReadInfo(pChannel), true);
    // Then every other site once, for the root's total.
    if (!m_allQueued) {
        m_allQueued = true;
        for (CChannel* pChannel : m_host.SitesInTreeOrder())
            QueueCount(pChannel, ReadInfo(pChannel), false);
    }
    return 0;
}

void CNewHeadlines::QueueCount(CChannel* pChannel, CSiteReadInfo& info, bool first)
{
    if (info.counted || (info.queued && !first) || !pChannel)
        return;
    if (!pChannel->GetFileName()) {
        info.counted = true;   // never downloaded: nothing is new
        info.newCount = 0;
        return;
    }
    if (!m_countBook)
        m_countBook = std::make_shared<CCountBook>();
    unsigned generation;
    {
        std::lock_guard<std::mutex> hold(m_countBook->lock);
        // First, or a window made anew for the same records' owner: a task on
        // its way to the old one was dropped with it.
        if (m_countBook->window.expired()) {
            m_countBook->posted = false;
            m_countBook->window = m_host.CountTasks();
            m_countBook->onCounted = [this] { OnCounted(); };
        }
        generation = m_countBook->generation;
    }
    std::shared_ptr<CCountBook> book = m_countBook;
    std::wstring fileName = pChannel->GetFileName();
    const CChannel* site = pChannel;
    // In view: ahead of those queued for the total; a site queued twice is counted once.
    if (m_countThread.Post([book, site, fileName, generation] { book->Run(site, fileName, generation); }, first))
        info.queued = true;
}

LRESULT CNewHeadlines::OnCounted()
{
    if (!m_countBook)
        return 0;
    std::vector<CCountBook::CCounted> done;
    {
        std::lock_guard<std::mutex> hold(m_countBook->lock);
        done.swap(m_countBook->done);
        m_countBook->posted = false;
    }
    for (CCountBook::CCounted& counted : done) {
        auto found = m_readInfo.find(counted.site);
        if (found == m_readInfo.end() || found->second.counted)
            continue;   // counted here meanwhile (its site expanded, marked read)
        CSiteReadInfo& info = found->second;
        info.counted = true;
        info.newCount = counted.downloaded && counted.kept ? counted.newCount : 0;
        if (counted.feedRead) {
            // The marks are taken from the file now, not from when the thread
            // read it: a sync or a mark may have written it since.
            std::vector<const WCHAR*> keys;
            keys.reserve(counted.keys.size());
            for (const std::wstring& key : counted.keys)
                keys.push_back(key.c_str());
            CReadState::Change(ReadStatePath(counted.site).c_str(), [&](CReadState& state) {
                state.Reconcile(keys, counted.stamp);
                state.GetNewCount(counted.stamp, &info.newCount);
                return true;
            });
        }
        m_host.RedrawSite(counted.site);
    }
    if (!done.empty())
        m_host.RedrawRoot();
    return 0;
}

void CNewHeadlines::Forget()
{
    m_newItems.clear();
    m_readInfo.clear();
    m_allQueued = false;
    m_countThread.DropPending();
    if (m_countBook) {
        std::lock_guard<std::mutex> hold(m_countBook->lock);
        ++m_countBook->generation;
        m_countBook->taken.clear();
        m_countBook->done.clear();
    }
}

void CNewHeadlines::CountNewHeadlines(CChannel* pChannel, CSiteReadInfo& info)
{
    info.counted = true;
    info.newCount = 0;
    CFeedStamp stamp;
    if (!FeedStampOf(pChannel, &stamp))
        return;   // nothing downloaded, nothing new
    std::wstring path = ReadStatePath(pChannel);
    CReadState state;
    state.Load(path.c_str());
    int count = 0;
    if (state.GetNewCount(stamp, &count)) {
        info.newCount = count;
        return;
    }
    // Downloaded since it was counted (or never counted): count from the feed
    // once, and keep the count for the next start.
    CChannel aside;
    std::vector<CChannelItem*> items;
    if (!ReadSiteAside(pChannel, &aside, &items))
        return;
    state.Reconcile(KeysOf(items), stamp);
    state.GetNewCount(stamp, &info.newCount);
    state.Save(path.c_str());
}

CReadState* CNewHeadlines::PrepareReadState(CChannel* pChannel, const std::vector<CChannelItem*>& items)
{
    CSiteReadInfo& info = ReadInfo(pChannel);
    std::wstring path = ReadStatePath(pChannel);
    if (!info.state) {
        info.state.reset(new (std::nothrow) CReadState);
        if (!info.state)
            return nullptr;
        info.state->Load(path.c_str());
    }
    CFeedStamp stamp;
    FeedStampOf(pChannel, &stamp);
    // Headlines that have left the feed are forgotten, so the file stays small.
    if (info.state->Reconcile(KeysOf(items), stamp))
        info.state->Save(path.c_str());
    info.counted = true;
    info.state->GetNewCount(stamp, &info.newCount);
    return info.state.get();
}

// After one headline's mark changed: the site's count, its file and the
// totals that show it.
void CNewHeadlines::StoreSiteMarks(CChannel* pChannel, CSiteReadInfo& info)
{
    std::vector<CChannelItem*> items;
    pChannel->GetItems(items);
    info.newCount = CountNew(*info.state, items);
    info.state->SetNewCount(info.newCount);
    info.state->Save(ReadStatePath(pChannel).c_str());
    m_host.RedrawSite(pChannel);
    m_host.RedrawRoot();
}

void CNewHeadlines::MarkHeadlineRead(CChannel* pChannel, CChannelItem* pItem)
{
    if (!pChannel || !pItem)
        return;
    if (m_newItems.erase(pItem))
        m_host.RedrawHeadline(pItem);
    auto found = m_readInfo.find(pChannel);
    if (found == m_readInfo.end() || !found->second.state)
        return;
    CSiteReadInfo& info = found->second;
    if (!info.state->MarkRead(ReadStateKey(*pItem)))
        return;   // read before
    QueueForSync(pChannel, {ReadStateKey(*pItem)});
    StoreSiteMarks(pChannel, info);
}

void CNewHeadlines::MarkSiteRead(CChannel* pChannel)
{
    if (!pChannel)
        return;
    CSiteReadInfo& info = ReadInfo(pChannel);
    CChannel aside;
    std::vector<CChannelItem*> items;
    if (pChannel->m_itemsLoaded)
        pChannel->GetItems(items);
    else if (!ReadSiteAside(pChannel, &aside, &items))
        return;   // no feed to read: nothing is new
    CReadState scratch;
    CReadState* pState = info.state ? info.state.get() : &scratch;
    CFeedStamp stamp;
    FeedStampOf(pChannel, &stamp);
    pState->MarkAllRead(KeysOf(items), stamp);
    QueueForSync(pChannel, KeysOf(items));
    pState->Save(ReadStatePath(pChannel).c_str());
    info.counted = true;
    info.newCount = 0;

    // No tree item changes: the tree draws them plain from now on.
    bool drawn = false;
    if (pChannel->m_itemsLoaded) {
        for (const CChannelItem* pItem : items)
            drawn |= m_newItems.erase(pItem) != 0;
    }
    if (drawn)
        m_host.RedrawTree();
    m_host.RedrawSite(pChannel);
    m_host.RedrawRoot();
}

void CNewHeadlines::MarkHeadlineUnread(CChannel* pChannel, CChannelItem* pItem)
{
    if (!pChannel || !pItem)
        return;
    auto found = m_readInfo.find(pChannel);
    if (found == m_readInfo.end() || !found->second.state || !found->second.state->MarkUnread(ReadStateKey(*pItem)))
        return;   // new already, or without a key to remember it by
    CSiteReadInfo& info = found->second;
    m_newItems.insert(pItem);
    m_host.RedrawHeadline(pItem);
    StoreSiteMarks(pChannel, info);
}

int CNewHeadlines::CountNow(CChannel* pChannel)
{
    CSiteReadInfo& info = ReadInfo(pChannel);
    if (!info.counted)
        CountNewHeadlines(pChannel, info);
    return info.newCount;
}

int CNewHeadlines::GetTotalNew() const
{
    int total = 0;
    for (CChannel* pChannel : m_host.SitesInTreeOrder()) {
        auto found = m_readInfo.find(pChannel);
        if (found == m_readInfo.end() || !found->second.counted)
            return -1;
        total += found->second.newCount;
    }
    return total;
}

