// The main window: menu bar with command buttons, the site tree, the splitter
// bar and the HTML viewer; the view options, the commands, the reload of the
// subscription list and the two pane layouts.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "model/Channel.h"
#include "model/Favorites.h"
#include "model/ReadState.h"
#include "model/SubscriptionStore.h"
#include "ui/ReadingPane.h"
#include "ui/FavoritesTree.h"
#include "ui/KeptPlace.h"
#include "ui/NewHeadlines.h"
#include "ui/RefreshScheduler.h"
#include "ui/Splitter.h"
#include "ui/WindowBase.h"

class CChannel;
class CChannelItem;
class CChannelList;
class CFolder;

#define UM_RELOADCHANNELS (WM_USER + 100)
#define UM_COLLAPSEDONE   (WM_USER + 103)   // posted after a collapse; see OnItemCollapsed
#define UM_COUNTNEW       (WM_USER + 110)   // counts the new headlines of the sites in view
#define UM_FAVORITESDAMAGED (WM_USER + 620) // the favorites file could not be read whole

class CMainWindow : public CWindowBase, private IRefreshHost, private INewHeadlinesHost, private IFavoritesHost,
                    private IKeptPlaceHost
{
public:
    CMainWindow();
    ~CMainWindow();

    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;

    int CreateChildren(HWND hWnd);
    int DestroyChildren();
    int OnInitMenuPopup(UINT identifier, HMENU hMenu);
    int CreateTreeFont(BOOL bClearType);
    int LoadChannels(const WCHAR* path);
    INT_PTR RunOptionsDialog();
    void RunSyncDialog();
    // When the account asks for it: the sync's outcome line (a failure is
    // also shown in a message box), else empty.
    std::wstring SyncAfterDownloadAll() override;
    INT_PTR RunDownloadDialog();

    // The site tree and its pages.
    int FillTree(CChannelList* pList);
    int ResetTree();
    // pCachedFiles: the keys (FileNameKey) of the cache folder's entries; a
    // site whose file is among them gets an expand button.
    HTREEITEM InsertChannel(CChannel* pChannel, const std::unordered_set<std::wstring>* pCachedFiles = nullptr,
                            HTREEITEM hParent = nullptr);
    int OnGetDispInfo(NMTVDISPINFOW* pInfo);
    int OnSelChanged(NMTREEVIEWW* pInfo);
    int OnItemExpanding(NMTREEVIEWW* pInfo);
    int ExpandChannel(HTREEITEM hItem, CChannel* pChannel) override;
    HTREEITEM InsertChannelItem(HTREEITEM hSiteItem, CChannelItem* pItem, BOOL bNew = FALSE);

    // New headlines: the count of a site, a headline opened, a site marked read.
    int GetNewCount(CChannel* pChannel) const { return m_news.GetNewCount(pChannel); }   // -1 while not counted
    void MarkHeadlineRead(HTREEITEM hItem, CChannelItem* pItem);
    void MarkSiteRead(HTREEITEM hItem);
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

    // Favorites (FavoritesTree): Star / Unstar on the selected headline, of
    // a site or of the Favorites entry; false when nothing changed.
    bool ToggleStar();
    const CFavorites& Favorites() const { return m_favorites.Favorites(); }
    // The entry at the top of the tree, there while anything is starred.
    HTREEITEM FavoritesItem() const { return m_favorites.Entry(); }
    // The headline record of a tree item (of a site or a favorite); null for
    // the root, the Favorites entry, folders and sites.
    CChannelItem* HeadlineAt(HTREEITEM hItem) const;
    // A site's headlines in the order the tree lists them (View > Newest First).
    std::vector<CChannelItem*> HeadlinesInTreeOrder(const CChannel* pChannel) const;

    // Download All in the background and "Refresh every" (RefreshScheduler).
    CRefreshScheduler& Refresh() { return m_refresh; }
    bool IsBackgroundRunning() const { return m_refresh.IsBackgroundRunning(); }
    HWND RunLine() const { return m_refresh.RunLine(); }

    HWND m_hwndTree;
    HTREEITEM m_hRootItem;
    HWND m_hwndMenuBar;
    HWND m_hwndSplitter;
    CScopedImageList m_hImageList;
    CScopedGdiObject<HFONT> m_hTreeFont;
    CScopedGdiObject<HFONT> m_hTreeBoldFont;   // new headlines, chosen while the tree draws
    CChannelList* m_pChannelList;

    // The viewer, its pages and its view settings.
    CReadingPane& Pane() { return m_pane; }
    const CReadingPane& Pane() const { return m_pane; }

    // The splitter bar's object, and the tooltip that shows a headline cut at
    // the tree's edge whole.
    CSplitterBar m_splitter;
    HWND m_hwndTreeTip = nullptr;

    // The tree's height while it is shown: 180 at first, then what the user
    // dragged the bar to, for as long as the program runs.
    int GetTreeHeight() const { return m_nTreeHeight; }

private:
    CFavoritesTree m_favorites{*this};
    // IFavoritesHost
    HTREEITEM RootItem() const override { return m_hRootItem; }
    void RedrawHeadlinesOf(const std::wstring& key) override;
    BOOL m_bNewestFirst = FALSE;
    void OnToggleNewestFirst();

    CChannel* SiteOf(HTREEITEM hItem, HTREEITEM* phSite) override;
    // The tree items of headlines and sites: asked of the tree, each of these
    // costs Wine a search of all its items.
    std::unordered_map<const CChannelItem*, HTREEITEM> m_headlineItems;
    std::unordered_map<const CChannel*, HTREEITEM> m_siteHandles;
    // The sites in the order the tree shows them, folders or not.
    const std::vector<CChannel*>& SitesInTreeOrder() const override { return m_sitesInOrder; }
    std::vector<CChannel*> m_sitesInOrder;
    // The counts of new headlines, and what they ask of the tree (INewHeadlinesHost).
    CNewHeadlines m_news{*this};
    bool PostCountNew() override;
    uitask::CToken CountTasks() const override { return TaskToken(); }
    std::vector<CChannel*> SitesInView() override;
    void RedrawSite(const CChannel* pChannel) override;
    void RedrawRoot() override;
    void RedrawHeadline(const CChannelItem* pItem) override;
    void RedrawTree() override;
    CListVersion m_listVersion;   // of the file the tree's list was read from
    CRefreshScheduler m_refresh{*this};
    // IRefreshHost
    HWND HostWindow() const override { return m_hWnd; }
    HWND HostTree() const override { return m_hwndTree; }
    HFONT TreeFont() const override { return m_hTreeFont.Get(); }
    uitask::CToken HostTasks() const override { return TaskToken(); }
    void RedrawSites(const std::vector<std::wstring>& fileKeys) override;
    void ReloadChannels() override { OnReloadChannels(); }
    void RunDownloadAll();
    void RefreshItem(HTREEITEM hItem) override;
    void EnableReadCommands(HMENU hMenu);

    // The place kept across a reload and a restart (IKeptPlaceHost).
    CKeptPlace m_place{*this};
    const std::vector<HTREEITEM>& SiteItemsInOrder() const override { return m_siteItemsInOrder; }
    std::vector<const CFolder*> ClosedFolders() const override;

    // The view settings, kept in the registry between runs.
    void LoadViewSettings();
    void OnMenuKey(WCHAR letter);
    WPARAM m_menuKeyDown = 0;   // Alt or F10 down with no other key since
    void OpenSelectedHeadlineLink();
    void RunFind();

    int m_nTreeHeight = 180;

    // Tab between the tree and the viewer, taps on the whole row of an item,
    // the root kept open, the tooltip: what the two panes do with the
    // keyboard and the pointer beyond their own handling (PaneInput.cpp).
    HWND m_hwndFocusPane = nullptr;   // the pane that last had the focus
    HTREEITEM m_hHoverItem = nullptr;
    void AttachPaneInput();
    static LRESULT CALLBACK PaneProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    WNDPROC m_pfnTreeProc = nullptr;
    WNDPROC m_pfnHtmlProc = nullptr;
    bool OnPaneKey(HWND hPane, UINT key);
    void ShowViewerMenu(LPARAM lParam);
    bool IsViewerAtEnd() const;
    bool OnTreeButton(UINT uMsg, LPARAM lParam);
    void OnTreeMouse(UINT uMsg, LPARAM lParam);
    HTREEITEM TreeItemAt(LPARAM lParam, UINT flags) const;
    void ShowTreeTip(HTREEITEM hItem);
    void HideTreeTip();
    LRESULT OnSetFocus();
    LRESULT OnTreeCustomDraw(NMTVCUSTOMDRAW* pDraw);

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
    // What the tree asks of an item (TVN_GETDISPINFOW) is filled in by a
    // handler of the item's kind; 0 when its record is missing.
    enum TreeItemKind { kRootItem, kFavoritesItem, kFolderItem, kSiteItem, kHeadlineItem, kItemKinds };
    TreeItemKind KindOf(HTREEITEM hItem) const;
    int FillRootItem(TVITEMW& item);
    int FillFavoritesItem(TVITEMW& item);
    int FillFolderItem(TVITEMW& item);
    int FillSiteItem(TVITEMW& item);
    int FillHeadlineItem(TVITEMW& item);
    // The sites of the selected item: a site's own, a headline's site, or a
    // folder's; empty for the root.
    std::vector<CChannel*> SitesOfSelection();
    HTREEITEM InsertFolder(CFolder* pFolder, HTREEITEM hParent);
    HTREEITEM InsertCallbackItem(HTREEITEM hParent, HTREEITEM hInsertAfter, LPARAM lParam) override;
    int ShowWelcomePage();
    int ShowFolderPage(HTREEITEM hItem);

    // Collapsing a site whose headline is selected selects the site. Windows
    // tells it with TVN_SELCHANGEDW; Wine's tree does not (it moves the
    // selection after TVN_ITEMEXPANDEDW, silently), and the viewer would go on
    // showing the headline under the site's name.
    bool m_selectionInCollapse = false;
    void OnItemCollapsing(NMTREEVIEWW* pInfo);
    void OnItemCollapsed();
    LRESULT OnCollapseDone();

    LRESULT OnCreate(HWND hWnd);
    LRESULT OnDestroy();
    LRESULT OnClose();
    LRESULT OnNotify(NMHDR* pHeader);
    LRESULT OnCommand(UINT command);
    LRESULT OnReloadChannels();
    LRESULT OnShowTree();
    LRESULT OnHideTree();
    LRESULT OnSizeTree(int height);
    void LayOutPanes();

    void OnToggleClearType();
    void RunSiteManager();
    void RunSiteManagerWithoutReload();
    void OnDownloadCurrent();
    void SaveChannels();
    CReadingPane m_pane;
    int GetMenuBarHeight();
};
