// Favorites in the site tree: the entry at the top that lists the starred
// headlines with their kept pages, the star after a starred headline's title,
// and Star / Unstar. The store itself is model/Favorites.
#include <cwchar>
#include <memory>
#include <new>
#include "model/Channel.h"
#include "model/Favorites.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "platform/HtmlView.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/MainWindow.h"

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

void CMainWindow::LoadFavorites()
{
    if (!m_favorites.Load(CFavorites::DefaultPath().c_str()))
        PostMessageW(m_hWnd, UM_FAVORITESDAMAGED, 0, 0);
}

bool CMainWindow::IsStarred(const CChannelItem* pItem) const
{
    return pItem && m_favorites.IsStarred(ReadStateKey(*pItem));
}

CChannelItem* CMainWindow::HeadlineAt(HTREEITEM hItem) const
{
    if (!hItem || hItem == m_hRootItem || hItem == m_hFavoritesItem || IsSiteItem(hItem) || IsFolderItem(hItem))
        return nullptr;
    TVITEMW item = {};
    item.mask = TVIF_HANDLE | TVIF_PARAM;
    item.hItem = hItem;
    if (!TreeView_GetItem(m_hwndTree, &item))
        return nullptr;
    return reinterpret_cast<CChannelItem*>(item.lParam);
}

bool CMainWindow::InsertFavoritesEntry()
{
    if (m_hFavoritesItem)
        return true;
    TVINSERTSTRUCTW insert = {};
    insert.hParent = m_hRootItem;
    insert.hInsertAfter = TVI_FIRST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = I_IMAGECALLBACK;
    insert.item.iSelectedImage = I_IMAGECALLBACK;
    insert.item.cChildren = 1;
    m_hFavoritesItem =
        reinterpret_cast<HTREEITEM>(SendMessageW(m_hwndTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    return m_hFavoritesItem != nullptr;
}

bool CMainWindow::InsertFavoriteItem(const CFavorite& favorite, HTREEITEM hInsertAfter)
{
    std::unique_ptr<CChannelItem> record = RecordOf(favorite);
    if (!record || !InsertFavoritesEntry())
        return false;
    HTREEITEM hItem = InsertCallbackItem(m_hFavoritesItem, hInsertAfter, reinterpret_cast<LPARAM>(record.get()));
    if (!hItem)
        return false;
    m_favoriteItems[hItem] = std::move(record);
    return true;
}

void CMainWindow::RemoveFavoriteItem(const WCHAR* key)
{
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    if (m_favorites.Items().empty()) {
        // The entry goes with its last favorite; the root's page takes its place.
        if (!m_hFavoritesItem)
            return;
        if (hSelected == m_hFavoritesItem || m_favoriteItems.count(hSelected))
            TreeView_SelectItem(m_hwndTree, m_hRootItem);
        TreeView_DeleteItem(m_hwndTree, m_hFavoritesItem);
        m_hFavoritesItem = nullptr;
        m_favoriteItems.clear();
        return;
    }
    for (auto it = m_favoriteItems.begin(); it != m_favoriteItems.end(); ++it) {
        const WCHAR* other = ReadStateKey(*it->second);
        if (!other || wcscmp(other, key) != 0)
            continue;
        // The entry's page stands in for the favorite that goes.
        if (hSelected == it->first)
            TreeView_SelectItem(m_hwndTree, m_hFavoritesItem);
        TreeView_DeleteItem(m_hwndTree, it->first);
        m_favoriteItems.erase(it);
        break;
    }
    RefreshItem(m_hFavoritesItem);
}

void CMainWindow::FillFavorites()
{
    // The last starred first.
    const std::vector<CFavorite>& favorites = m_favorites.Items();
    for (auto it = favorites.rbegin(); it != favorites.rend(); ++it)
        InsertFavoriteItem(*it, TVI_LAST);
}

std::wstring CMainWindow::FavoritesTitle() const
{
    return LoadAppString(IDS_FAVORITES) + L" (" + std::to_wstring(m_favorites.Items().size()) + L")";
}

bool CMainWindow::ToggleStar()
{
    HTREEITEM hSelected = TreeView_GetSelection(m_hwndTree);
    const CChannelItem* pItem = HeadlineAt(hSelected);
    const WCHAR* key = pItem ? ReadStateKey(*pItem) : nullptr;
    if (!key || !*key)
        return false;   // nothing to know it by again
    const std::wstring starredKey(key);
    // Changed on a copy: the favorites shown stay those of the file when it
    // cannot be written.
    CFavorites changed = m_favorites;
    CChannel* pChannel = SiteOf(hSelected, nullptr);
    std::wstring feedUrl = pChannel && pChannel->GetXmlUrl() ? pChannel->GetXmlUrl() : L"";
    if (const CFavorite* pFavorite = changed.Find(key)) {
        // From the Favorites entry the favorite knows its feed.
        if (!pFavorite->feedUrl.empty())
            feedUrl = pFavorite->feedUrl;
        changed.Unstar(key);
    } else {
        changed.Star(*pItem, pChannel ? pChannel->GetTitle() : nullptr, feedUrl.c_str());
    }
    if (!changed.Save(CFavorites::DefaultPath().c_str())) {
        ShowAppMessage(m_hWnd, IDS_FAVORITESNOTSAVED, MB_ICONERROR);
        return false;
    }
    const bool starred = changed.IsStarred(starredKey.c_str());
    m_favorites = std::move(changed);
    // Waits for the next sync, when there is an account.
    if (CSyncAccount::IsStored())
        CSyncState::QueueStar(feedUrl.c_str(), starredKey.c_str(), starred);
    if (starred) {
        if (const CFavorite* pFavorite = m_favorites.Find(starredKey.c_str()))
            InsertFavoriteItem(*pFavorite, TVI_FIRST);
        RefreshItem(m_hFavoritesItem);
    } else {
        RemoveFavoriteItem(starredKey.c_str());
    }
    // The star after the headline's title in its site, wherever it is shown.
    for (const auto& headline : m_headlineItems) {
        const WCHAR* other = headline.first ? ReadStateKey(*headline.first) : nullptr;
        if (other && starredKey == other)
            RefreshItem(headline.second);
    }
    return true;
}
