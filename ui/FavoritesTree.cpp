#include "ui/FavoritesTree.h"

#include <cwchar>
#include <memory>
#include <new>
#include "model/Channel.h"
#include "model/Favorites.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"

namespace {

// A favorite as a headline record, so that its page shows as any headline's.
std::unique_ptr<CChannelItem> RecordOf(const CFavorite& favorite)
{
    std::unique_ptr<CChannelItem> record(new (std::nothrow) CChannelItem);
    if (!record)
        return record;
    auto set = [](const std::wstring& text, BOOL (CChannelItem::*setter)(const WCHAR*), CChannelItem* pItem) {
        if (!text.empty())
            (pItem->*setter)(text.c_str());
    };
    set(favorite.title, &CChannelItem::SetTitle, record.get());
    set(favorite.link, &CChannelItem::SetLink, record.get());
    set(favorite.date, &CChannelItem::SetDate, record.get());
    set(favorite.author, &CChannelItem::SetAuthor, record.get());
    set(favorite.page, &CChannelItem::SetDescription, record.get());
    // Known by the same key as the headline that was starred.
    record->SetGuid(favorite.key.c_str());
    return record;
}

} // namespace

CFavoritesTree::CFavoritesTree(IFavoritesHost& host) : m_host(host)
{
}

CFavoritesTree::~CFavoritesTree() = default;

void CFavoritesTree::Load()
{
    if (!m_favorites.Load(CFavorites::DefaultPath().c_str()))
        PostMessageW(m_host.HostWindow(), UM_FAVORITESDAMAGED, 0, 0);
}

bool CFavoritesTree::IsStarred(const CChannelItem* pItem) const
{
    return pItem && m_favorites.IsStarred(ReadStateKey(*pItem));
}

bool CFavoritesTree::InsertEntry()
{
    if (m_hEntry)
        return true;
    TVINSERTSTRUCTW insert = {};
    insert.hParent = m_host.RootItem();
    insert.hInsertAfter = TVI_FIRST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = I_IMAGECALLBACK;
    insert.item.iSelectedImage = I_IMAGECALLBACK;
    insert.item.cChildren = 1;
    m_hEntry = reinterpret_cast<HTREEITEM>(
        SendMessageW(m_host.HostTree(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    return m_hEntry != nullptr;
}

bool CFavoritesTree::InsertItem(const CFavorite& favorite, HTREEITEM hInsertAfter)
{
    std::unique_ptr<CChannelItem> record = RecordOf(favorite);
    if (!record || !InsertEntry())
        return false;
    HTREEITEM hItem = m_host.InsertCallbackItem(m_hEntry, hInsertAfter, reinterpret_cast<LPARAM>(record.get()));
    if (!hItem)
        return false;
    m_items[hItem] = std::move(record);
    return true;
}

void CFavoritesTree::RemoveItem(const WCHAR* key)
{
    const HWND hTree = m_host.HostTree();
    HTREEITEM hSelected = TreeView_GetSelection(hTree);
    if (m_favorites.Items().empty()) {
        // The entry goes with its last favorite; the root's page takes its place.
        if (!m_hEntry)
            return;
        if (hSelected == m_hEntry || m_items.count(hSelected))
            TreeView_SelectItem(hTree, m_host.RootItem());
        TreeView_DeleteItem(hTree, m_hEntry);
        m_hEntry = nullptr;
        m_items.clear();
        return;
    }
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        const WCHAR* other = ReadStateKey(*it->second);
        if (!other || wcscmp(other, key) != 0)
            continue;
        // The entry's page stands in for the favorite that goes.
        if (hSelected == it->first)
            TreeView_SelectItem(hTree, m_hEntry);
        TreeView_DeleteItem(hTree, it->first);
        m_items.erase(it);
        break;
    }
    m_host.RefreshItem(m_hEntry);
}

void CFavoritesTree::Fill()
{
    if (!m_loaded) {
        m_loaded = true;
        Load();
    }
    // The last starred first.
    const std::vector<CFavorite>& favorites = m_favorites.Items();
    for (auto it = favorites.rbegin(); it != favorites.rend(); ++it)
        InsertItem(*it, TVI_LAST);
}

void CFavoritesTree::Forget()
{
    m_hEntry = nullptr;
    m_items.clear();
}

std::wstring CFavoritesTree::Title() const
{
    return LoadAppString(IDS_FAVORITES) + L" (" + std::to_wstring(m_favorites.Items().size()) + L")";
}

bool CFavoritesTree::ToggleStar(const CChannelItem* pItem, const CChannel* pChannel)
{
    const WCHAR* key = pItem ? ReadStateKey(*pItem) : nullptr;
    if (!key || !*key)
        return false;   // nothing to know it by again
    const std::wstring starredKey(key);
    // Changed on the file as it is now (a sync may have added stars since it
    // was read); the favorites shown stay as they were when it cannot be written.
    const bool wasStarred = m_favorites.IsStarred(key);
    std::wstring feedUrl = pChannel && pChannel->GetXmlUrl() ? pChannel->GetXmlUrl() : L"";
    if (const CFavorite* pFavorite = m_favorites.Find(key)) {
        // From the Favorites entry the favorite knows its feed.
        if (!pFavorite->feedUrl.empty())
            feedUrl = pFavorite->feedUrl;
    }
    CFavorites changed = m_favorites;
    const BOOL saved = CFavorites::Change(
        CFavorites::DefaultPath().c_str(),
        [&](CFavorites& now) {
            if (wasStarred)
                now.Unstar(key);
            else if (!now.IsStarred(key))
                now.Star(*pItem, pChannel ? pChannel->GetTitle() : nullptr, feedUrl.c_str());
            return true;
        },
        &changed);
    if (!saved) {
        ShowAppMessage(m_host.HostWindow(), IDS_FAVORITESNOTSAVED, MB_ICONERROR);
        return false;
    }
    const bool starred = changed.IsStarred(starredKey.c_str());
    m_favorites = std::move(changed);
    // Waits for the next sync, when there is an account.
    if (CSyncAccount::IsStored())
        CSyncState::QueueStar(feedUrl.c_str(), starredKey.c_str(), starred);
    if (starred) {
        if (const CFavorite* pFavorite = m_favorites.Find(starredKey.c_str()))
            InsertItem(*pFavorite, TVI_FIRST);
        m_host.RefreshItem(m_hEntry);
    } else {
        RemoveItem(starredKey.c_str());
    }
    // The star after the headline's title in its site, wherever it is shown.
    m_host.RedrawHeadlinesOf(starredKey);
    return true;
}
