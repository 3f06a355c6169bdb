// Favorites in the site tree: the entry at the top that lists the starred
// headlines with their kept pages, the star after a starred headline's title,
// and Star / Unstar. The store itself is model/Favorites.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include <string>
#include <unordered_map>
#include "model/Favorites.h"

class CChannel;
class CChannelItem;

#define UM_FAVORITESDAMAGED (WM_USER + 620) // the favorites file could not be read whole

// What the Favorites entry asks of the tree it stands in.
class IFavoritesHost
{
public:
    virtual HWND HostWindow() const = 0;   // owns the messages
    virtual HWND HostTree() const = 0;
    virtual HTREEITEM RootItem() const = 0;
    virtual HTREEITEM InsertCallbackItem(HTREEITEM hParent, HTREEITEM hInsertAfter, LPARAM lParam) = 0;
    virtual void RefreshItem(HTREEITEM hItem) = 0;
    // The headlines of the tree's sites known by this key, drawn again.
    virtual void RedrawHeadlinesOf(const std::wstring& key) = 0;

protected:
    ~IFavoritesHost() = default;
};

class CFavoritesTree
{
public:
    explicit CFavoritesTree(IFavoritesHost& host);
    ~CFavoritesTree();

    // Under a root made anew: the file read first when it is to be read again.
    void Fill();
    // The root went, and the entry with it.
    void Forget();
    // A sync may have written stars: the next Fill reads the file.
    void ReadAgain() { m_loaded = false; }

    // Star / Unstar on a headline of pSite, or on a favorite of the entry;
    // false when nothing changed.
    bool ToggleStar(const CChannelItem* pItem, const CChannel* pSite);
    bool IsStarred(const CChannelItem* pItem) const;
    const CFavorites& Favorites() const { return m_favorites; }
    // The entry at the top of the tree, there while anything is starred.
    HTREEITEM Entry() const { return m_hEntry; }
    bool IsEntry(HTREEITEM hItem) const { return hItem && hItem == m_hEntry; }
    // "Favorites (n)".
    std::wstring Title() const;

private:
    IFavoritesHost& m_host;
    CFavorites m_favorites;
    bool m_loaded = false;
    HTREEITEM m_hEntry = nullptr;
    // The entry's items and the kept pages they show.
    std::unordered_map<HTREEITEM, std::unique_ptr<CChannelItem>> m_items;
    void Load();
    // One item for a favorite, or none: a star changes one item of the tree.
    bool InsertItem(const CFavorite& favorite, HTREEITEM hInsertAfter);
    void RemoveItem(const WCHAR* key);
    bool InsertEntry();
};
