#include "model/SubscriptionStore.h"

#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "base/FileBytes.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Folder.h"
#include "model/LocalStore.h"

namespace {

// The subscription file is small beside this; a larger one is no list of ours.
const LONGLONG kMaxListBytes = 512 * 1024 * 1024;

// What the file keeps of a site, apart from its cache file name (its identity).
struct CField
{
    const WCHAR* (CChannel::*get)() const;
    BOOL (CChannel::*set)(const WCHAR*);
};
const CField kFields[] = {
    {&CChannel::GetTitle, &CChannel::SetTitle},
    {&CChannel::GetXmlUrl, &CChannel::SetXmlUrl},
    {&CChannel::GetHtmlUrl, &CChannel::SetHtmlUrl},
    {&CChannel::GetDescription, &CChannel::SetDescription},
    {&CChannel::GetDateDownloaded, &CChannel::SetDateDownloaded},
    {&CChannel::GetEtag, &CChannel::SetEtag},
    {&CChannel::GetLastModified, &CChannel::SetLastModified},
    {&CChannel::GetDateFailed, &CChannel::SetDateFailed},
    {&CChannel::GetFailReason, &CChannel::SetFailReason},
    {&CChannel::GetCharset, &CChannel::SetCharset},
};

bool SameText(const WCHAR* a, const WCHAR* b)
{
    return wcscmp(a ? a : L"", b ? b : L"") == 0;
}

std::wstring KeyOf(const CChannel* pChannel)
{
    return pChannel->GetFileName() ? FileNameKey(pChannel->GetFileName()) : std::wstring();
}

std::unordered_map<std::wstring, CChannel*> ByKey(const std::vector<CChannel*>& channels)
{
    std::unordered_map<std::wstring, CChannel*> index;
    for (CChannel* pChannel : channels) {
        std::wstring key = KeyOf(pChannel);
        if (!key.empty())
            index.emplace(std::move(key), pChannel);
    }
    return index;
}

// The folder of the same titles from the top in `list`, made when missing.
CFolder* SameFolderIn(CChannelList* pList, const CFolder* pFolder)
{
    if (!pFolder)
        return nullptr;
    std::vector<const CFolder*> path;
    for (const CFolder* pAt = pFolder; pAt; pAt = pAt->GetParent())
        path.insert(path.begin(), pAt);
    CFolder* pParent = nullptr;
    for (const CFolder* pAt : path)
        pParent = pList->FindOrAddFolder(pAt->GetTitle(), pParent);
    return pParent;
}

CChannel* CopyOf(const CChannel& site)
{
    CChannel* pCopy = new (std::nothrow) CChannel;
    if (!pCopy)
        return nullptr;
    pCopy->SetFileName(site.GetFileName());
    for (const CField& field : kFields)
        (pCopy->*field.set)((site.*field.get)());
    return pCopy;
}

} // namespace

CSubscriptionStore& CSubscriptionStore::Program()
{
    static CSubscriptionStore store(std::wstring{});
    return store;
}

CSubscriptionStore::CSubscriptionStore(std::wstring path) : m_path(std::move(path)) {}

std::wstring CSubscriptionStore::Path() const
{
    // The program's follows the cache folder, wherever it is at the time.
    return m_path.empty() ? CachePath(kChannelFileName) : m_path;
}

BOOL CSubscriptionStore::Read(CChannelList* pList, CListVersion* pVersion)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return ReadLocked(pList, pVersion);
}

BOOL CSubscriptionStore::ReadLocked(CChannelList* pList, CListVersion* pVersion)
{
    CListVersion version;
    const std::wstring path = Path();
    if (path.empty() || !pList)
        return FALSE;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        pList->Clear();
        if (pVersion)
            *pVersion = version;
        return TRUE;
    }
    version.exists = true;
    if (!ReadWholeFile(path.c_str(), kMaxListBytes, &version.bytes) || !pList->LoadBytes(version.bytes))
        return FALSE;
    if (pVersion)
        *pVersion = std::move(version);
    return TRUE;
}

CSubscriptionStore::Outcome CSubscriptionStore::SaveLocked(CChannelList* pList)
{
    const std::wstring path = Path();
    return !path.empty() && pList->Save(path.c_str()) ? Outcome::Saved : Outcome::NotSaved;
}

CSubscriptionStore::Outcome CSubscriptionStore::Change(const std::function<bool(CChannelList&)>& change)
{
    std::lock_guard<std::mutex> hold(m_lock);
    CChannelList now;
    if (!ReadLocked(&now, nullptr))
        return Outcome::Unreadable;   // never replaced by what a change of nothing makes
    if (!change(now))
        return Outcome::Unchanged;
    return SaveLocked(&now);
}

CSubscriptionStore::Outcome CSubscriptionStore::Replace(CChannelList* pList)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return pList ? SaveLocked(pList) : Outcome::NotSaved;
}

CSubscriptionStore::Outcome CSubscriptionStore::SaveEdited(const CListVersion& version, CChannelList* pEdited)
{
    if (!pEdited)
        return Outcome::NotSaved;
    std::lock_guard<std::mutex> hold(m_lock);
    CListVersion current;
    CChannelList now;
    const BOOL readable = ReadLocked(&now, &current);
    // Still the version read, or no list to merge into (gone, or one that does not read).
    if (!readable || !current.exists || (version.exists && current.bytes == version.bytes))
        return SaveLocked(pEdited);
    CChannelList original;
    if (version.exists && !original.LoadBytes(version.bytes))
        return SaveLocked(pEdited);
    TakeEdits(original, *pEdited, &now);
    return SaveLocked(&now) == Outcome::Saved ? Outcome::Merged : Outcome::NotSaved;
}

void CSubscriptionStore::TakeEdits(const CChannelList& original, const CChannelList& edited, CChannelList* pNow)
{
    std::vector<CChannel*> was, is, there;
    original.GetChannels(was);
    edited.GetChannels(is);
    pNow->GetChannels(there);
    const auto wasByKey = ByKey(was);
    const auto isByKey = ByKey(is);
    auto thereByKey = ByKey(there);

    // Gone from the edited list: gone from the file, whatever others did to it.
    for (CChannel* pSite : was) {
        const std::wstring key = KeyOf(pSite);
        if (key.empty() || isByKey.count(key))
            continue;
        auto found = thereByKey.find(key);
        if (found != thereByKey.end()) {
            pNow->Remove(found->second);
            thereByKey.erase(found);
        }
    }
    for (CChannel* pSite : is) {
        const std::wstring key = KeyOf(pSite);
        auto before = key.empty() ? wasByKey.end() : wasByKey.find(key);
        if (before == wasByKey.end()) {
            // Added here: unless another writer added the same feed meanwhile.
            if ((!key.empty() && thereByKey.count(key)) ||
                (pSite->GetXmlUrl() && pNow->FindByAddress(pSite->GetXmlUrl())))
                continue;
            if (CChannel* pCopy = CopyOf(*pSite)) {
                pNow->Add(pCopy, SameFolderIn(pNow, edited.FolderOf(pSite)));
                if (!key.empty())
                    thereByKey.emplace(key, pCopy);
            }
            continue;
        }
        auto found = thereByKey.find(key);
        if (found == thereByKey.end())
            continue;   // removed meanwhile by another writer: stays removed
        CChannel* pThere = found->second;
        const CChannel* pWas = before->second;
        // Field by field: what this writer changed wins, the rest is the file's.
        for (const CField& field : kFields) {
            if (!SameText((pSite->*field.get)(), (pWas->*field.get)()))
                (pThere->*field.set)((pSite->*field.get)());
        }
        const CFolder* pFolderIs = edited.FolderOf(pSite);
        if (CChannelList::FolderPath(pFolderIs) != CChannelList::FolderPath(original.FolderOf(pWas)))
            pNow->MoveToFolder(pThere, SameFolderIn(pNow, pFolderIs));
    }
    // Folders made here, empty ones too; those taken away here go (what they
    // still hold goes to their parent).
    std::vector<CFolder*> folders;
    edited.GetFolders(folders);
    std::unordered_set<std::wstring> kept;
    for (const CFolder* pFolder : folders) {
        SameFolderIn(pNow, pFolder);
        kept.insert(CChannelList::FolderPath(pFolder));
    }
    std::vector<CFolder*> wasFolders, thereFolders;
    original.GetFolders(wasFolders);
    std::unordered_set<std::wstring> gone;
    for (const CFolder* pFolder : wasFolders) {
        const std::wstring path = CChannelList::FolderPath(pFolder);
        if (!kept.count(path))
            gone.insert(path);
    }
    if (gone.empty())
        return;
    pNow->GetFolders(thereFolders);
    // Deepest first, so that a parent goes after what it held.
    for (auto at = thereFolders.rbegin(); at != thereFolders.rend(); ++at) {
        if (gone.count(CChannelList::FolderPath(*at)))
            pNow->RemoveFolder(*at);
    }
}
