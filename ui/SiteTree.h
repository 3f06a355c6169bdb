// The site tree: the root, the Favorites entry, folders, sites and their
// headlines, every text by callback, drawn through one handler per kind of
// item; which of the reading pane's pages the selected item shows; the new
// headlines' counts and marks, the favorites and the place kept across a
// reload, each a class of its own that the tree holds. Its pointer and
// keyboard handling beyond the control's own is in TreeInput.cpp.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "base/ScopedHandles.h"
#include "ui/FavoritesTree.h"
#include "ui/KeptPlace.h"
#include "ui/NewHeadlines.h"
#include "ui/UiTask.h"
#include "ui/WindowBase.h"

class CChannel;
class CChannelItem;
class CChannelList;
class CFolder;
class CReadingPane;

#define UM_COLLAPSEDONE   (WM_USER + 103)   // posted after a collapse; see OnItemCollapsed
#define UM_COUNTNEW       (WM_USER + 110)   // counts the new headlines of the sites in view

// What the tree asks of the window it lies in.
class ISiteTreeHost
{
public:
    virtual HWND HostWindow() const = 0;   // the tree's parent; owns its messages and boxes
    virtual uitask::CToken HostTasks() const = 0;
    // Whether a background run is fetching the site now, marked in its title.
    virtual bool IsFetching(const CChannel* pChannel) const = 0;
    // The reader has moved on from the last run's summary line.
    virtual void HideRunLine() = 0;

protected:
    ~ISiteTreeHost() = default;
};

class CSiteTree : private INewHeadlinesHost, private IFavoritesHost, private IKeptPlaceHost
{
public:
    CSiteTree(ISiteTreeHost& host, CReadingPane& pane);
    ~CSiteTree();

    // The control in the host's client area, with its pictures and font.
    HWND Create(int width, int height, BOOL bClearType);
    void Destroy();
    HWND Window() const { return m_hwndTree; }
    HTREEITEM Root() const { return m_hRootItem; }
    HFONT Font() const { return m_hTreeFont.Get(); }
    HIMAGELIST ImageList() const { return m_hImageList.Get(); }
    int CreateFont(BOOL bClearType);

    // The tree built from the list, in the place the reader left it.
    int FillTree(CChannelList* pList);
    // Before the list is read again, and when the window goes.
    void KeepPlace() { m_place.KeepBeforeLoad(); }
    void SavePlace() { m_place.SaveForNextStart(); }
    void ForgetLastRunPlace() { m_place.ForgetLastRun(); }
    // View > Newest First: read once, toggled by the command.
    void LoadViewSettings();
    bool NewestFirst() const { return m_bNewestFirst != FALSE; }
    void ToggleNewestFirst();

    // The messages the window routes here.
    LRESULT OnNotify(NMHDR* pHeader);
    LRESULT OnCountNew() { return m_news.OnCountNew(); }
    LRESULT OnCollapseDone();
    void StopCounting() { m_news.Stop(500); }
    int OnGetDispInfo(NMTVDISPINFOW* pInfo);
    int OnSelChanged(NMTREEVIEWW* pInfo);
    int OnItemExpanding(NMTREEVIEWW* pInfo);
    // The site of the selected item, or of its headline; null for any other.
    const CChannel* SiteOfSelection();
    // The selected item's page written again (a view setting changed).
    void ShowSelectedAgain();

    int ExpandChannel(HTREEITEM hItem, CChannel* pChannel) override;
    // A headline of a site, by its place in the site's list, selected (Find's hit).
    bool SelectHeadline(const CChannel* pChannel, size_t index);
    // The sites marked by a background run whose marks changed, by FileNameKey.
    void RedrawSites(const std::vector<std::wstring>& fileKeys);
    // The sites of the selected item: a site's own, a headline's site, or a
    // folder's; empty for the root.
    std::vector<CChannel*> SitesOfSelection();
    const std::vector<CChannel*>& SitesInTreeOrder() const override { return m_sitesInOrder; }
    // The Tools menu's tree commands, enabled and checked for the selection.
    void EnableTreeCommands(HMENU hMenu);

    // New headlines: the count of a site, a headline opened, a site marked read.
    int GetNewCount(CChannel* pChannel) const { return m_news.GetNewCount(pChannel); }   // -1 while not counted
    void MarkHeadlineRead(HTREEITEM hItem, CChannelItem* pItem);
    // Mark Read on the selection: a headline's site, a site, or every site.
    void MarkSelectionRead();
    void MarkHeadlineUnread(HTREEITEM hItem);
    // Opens the next new headline after the selection in tree order, expanding
    // its site; from the top again once past the end. False when none is new.
    bool OpenNextNew();
    // Whether a headline is drawn bold: new, not yet opened.
    bool IsShownNew(const CChannelItem* pItem) const { return m_news.IsShownNew(pItem); }
    // The new headlines of every counted site; -1 while a site is not counted.
    int GetTotalNew() const { return m_news.GetTotalNew(); }

    // Favorites: Star / Unstar on the selected headline, of a site or of the
    // Favorites entry; false when nothing changed.
    bool ToggleStar();
    void ReadFavoritesAgain() { m_favorites.ReadAgain(); }
    const CFavorites& Favorites() const { return m_favorites.Favorites(); }
    // The entry at the top of the tree, there while anything is starred.
    HTREEITEM FavoritesItem() const { return m_favorites.Entry(); }
    // The headline record of a tree item (of a site or a favorite); null for
    // the root, the Favorites entry, folders and sites.
    CChannelItem* HeadlineAt(HTREEITEM hItem) const;
    // A site's headlines in the order the tree lists them (View > Newest First).
    std::vector<CChannelItem*> HeadlinesInTreeOrder(const CChannel* pChannel) const;

    // The pointer and the keyboard beyond the control's own (TreeInput.cpp):
    // taps on the whole row of an item, the root kept open, Enter, and the
    // tooltip that shows a headline cut at the tree's edge whole.
    void AttachInput();
    HWND TipWindow() const { return m_hwndTreeTip; }
    bool OnKey(UINT key);
    bool OnButton(UINT uMsg, LPARAM lParam);
    void OnMouse(UINT uMsg, LPARAM lParam);
    void HideTip();
    // WM_NCDESTROY of the control: the tooltip went with the host before it.
    void OnWindowGone();

private:
    ISiteTreeHost& m_host;
    CReadingPane& m_pane;
    HWND m_hwndTree = nullptr;
    HTREEITEM m_hRootItem = nullptr;
    CChannelList* m_pList = nullptr;   // the one filled in, for the welcome page's count
    CScopedImageList m_hImageList;
    CScopedGdiObject<HFONT> m_hTreeFont;
    CScopedGdiObject<HFONT> m_hTreeBoldFont;   // new headlines, chosen while the tree draws
    BOOL m_bNewestFirst = FALSE;

    int ResetTree();
    // pCachedFiles: the keys (FileNameKey) of the cache folder's entries; a
    // site whose file is among them gets an expand button.
    HTREEITEM InsertChannel(CChannel* pChannel, const std::unordered_set<std::wstring>* pCachedFiles = nullptr,
                            HTREEITEM hParent = nullptr);
    HTREEITEM InsertChannelItem(HTREEITEM hSiteItem, CChannelItem* pItem, BOOL bNew = FALSE);
    HTREEITEM InsertFolder(CFolder* pFolder, HTREEITEM hParent);
    HTREEITEM InsertCallbackItem(HTREEITEM hParent, HTREEITEM hInsertAfter, LPARAM lParam) override;
    void MarkSiteRead(HTREEITEM hItem);
    void EnableReadCommands(HMENU hMenu);
    void OpenSelectedHeadlineLink();
    int ShowWelcomePage();
    int ShowFolderPage(HTREEITEM hItem);
    CChannel* SiteOf(HTREEITEM hItem, HTREEITEM* phSite) override;

    // The site items of the tree. An item's kind is its place (a site's parent
    // is the root), but asking the tree for an item's parent costs a search of
    // all its items, and the tree asks for every headline's text while it
    // expands a site: 20,000 headlines made that quadratic.
    std::unordered_set<HTREEITEM> m_siteItems;
    bool IsSiteItem(HTREEITEM hItem) const { return hItem && m_siteItems.count(hItem) != 0; }
    // The folders of the list between the root and their sites; each with the
    // sites it holds at any depth, in tree order, for its count and commands.
    struct CFolderItem
    {
        CFolder* pFolder = nullptr;
        std::vector<CChannel*> sites;
    };
    std::unordered_map<HTREEITEM, CFolderItem> m_folderItems;
    std::vector<HTREEITEM> m_siteItemsInOrder;   // every site, folders or not
    bool IsFolderItem(HTREEITEM hItem) const { return hItem && m_folderItems.count(hItem) != 0; }
    // The tree items of headlines and sites: asked of the tree, each of these
    // costs Wine a search of all its items.
    std::unordered_map<const CChannelItem*, HTREEITEM> m_headlineItems;
    std::unordered_map<const CChannel*, HTREEITEM> m_siteHandles;
    // The sites in the order the tree shows them, folders or not.
    std::vector<CChannel*> m_sitesInOrder;

    // What the tree asks of an item (TVN_GETDISPINFOW) is filled in by a
    // handler of the item's kind; 0 when its record is missing.
    enum TreeItemKind { kRootItem, kFavoritesItem, kFolderItem, kSiteItem, kHeadlineItem, kItemKinds };
    TreeItemKind KindOf(HTREEITEM hItem) const;
    int FillRootItem(TVITEMW& item);
    int FillFavoritesItem(TVITEMW& item);
    int FillFolderItem(TVITEMW& item);
    int FillSiteItem(TVITEMW& item);
    int FillHeadlineItem(TVITEMW& item);

    // The counts of new headlines, and what they ask of the tree.
    CNewHeadlines m_news{*this};
    bool PostCountNew() override;
    uitask::CToken CountTasks() const override { return m_host.HostTasks(); }
    std::vector<CChannel*> SitesInView() override;
    void RedrawSite(const CChannel* pChannel) override;
    void RedrawRoot() override;
    void RedrawHeadline(const CChannelItem* pItem) override;
    void RedrawTree() override;
    void RefreshItem(HTREEITEM hItem) override;

    // The Favorites entry, and what it asks of the tree.
    CFavoritesTree m_favorites{*this};
    HWND HostWindow() const override { return m_host.HostWindow(); }
    HWND HostTree() const override { return m_hwndTree; }
    HTREEITEM RootItem() const override { return m_hRootItem; }
    void RedrawHeadlinesOf(const std::wstring& key) override;

    // The place kept across a reload and a restart, and what it asks of the tree.
    CKeptPlace m_place{*this};
    const std::vector<HTREEITEM>& SiteItemsInOrder() const override { return m_siteItemsInOrder; }
    std::vector<const CFolder*> ClosedFolders() const override;

    // Collapsing a site whose headline is selected selects the site. Windows
    // tells it with TVN_SELCHANGEDW; Wine's tree does not (it moves the
    // selection after TVN_ITEMEXPANDEDW, silently), and the viewer would go on
    // showing the headline under the site's name.
    bool m_selectionInCollapse = false;
    void OnItemCollapsing(NMTREEVIEWW* pInfo);
    void OnItemCollapsed();

    // The tooltip and the row under the pointer (TreeInput.cpp).
    HWND m_hwndTreeTip = nullptr;
    HTREEITEM m_hHoverItem = nullptr;
    HTREEITEM TreeItemAt(LPARAM lParam, UINT flags) const;
    void ShowTreeTip(HTREEITEM hItem);
    LRESULT OnTreeCustomDraw(NMTVCUSTOMDRAW* pDraw);
};
