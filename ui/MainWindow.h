// The main window: menu bar with command buttons, the site tree, the splitter
// bar and the reading pane; the commands, the reload of the subscription list
// and the two pane layouts. The tree (SiteTree), the pane (ReadingPane) and
// the background run (RefreshScheduler) are classes of their own; the window
// makes them, routes its messages to them and answers what they ask of it.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <string>
#include <vector>
#include "model/SubscriptionStore.h"
#include "ui/ReadingPane.h"
#include "ui/RefreshScheduler.h"
#include "ui/SiteTree.h"
#include "ui/Splitter.h"
#include "ui/WindowBase.h"

class CChannelList;

#define UM_RELOADCHANNELS (WM_USER + 100)

class CMainWindow : public CWindowBase, private IRefreshHost, private ISiteTreeHost
{
public:
    CMainWindow();
    ~CMainWindow();

    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;

    int CreateChildren(HWND hWnd);
    int DestroyChildren();
    int OnInitMenuPopup(UINT identifier, HMENU hMenu);
    int LoadChannels(const WCHAR* path);
    INT_PTR RunOptionsDialog();
    void RunSyncDialog();
    // When the account asks for it: a sync started, `then` given its outcome
    // line (a failure is also shown in a message box) once it is over.
    bool SyncAfterDownloadAll(std::function<void(const std::wstring&)> then) override;
    INT_PTR RunDownloadDialog();

    // The site tree, its items and their counts, favorites and kept place.
    CSiteTree& Tree() { return m_tree; }
    const CSiteTree& Tree() const { return m_tree; }
    // The viewer, its pages and its view settings.
    CReadingPane& Pane() { return m_pane; }
    const CReadingPane& Pane() const { return m_pane; }
    // Download All in the background and "Refresh every".
    CRefreshScheduler& Refresh() { return m_refresh; }
    bool IsBackgroundRunning() const { return m_refresh.IsBackgroundRunning(); }
    HWND RunLine() const { return m_refresh.RunLine(); }

    HWND m_hwndMenuBar;
    HWND m_hwndSplitter;
    CChannelList* m_pChannelList;

    // The splitter bar's object.
    CSplitterBar m_splitter;

    // The tree's height while it is shown: 180 at first, then what the user
    // dragged the bar to, for as long as the program runs.
    int GetTreeHeight() const { return m_nTreeHeight; }

private:
    CReadingPane m_pane;
    CSiteTree m_tree{*this, m_pane};
    CRefreshScheduler m_refresh{*this};
    CListVersion m_listVersion;   // of the file the tree's list was read from

    // IRefreshHost and ISiteTreeHost
    HWND HostWindow() const override { return m_hWnd; }
    HWND HostTree() const override { return m_tree.Window(); }
    HFONT TreeFont() const override { return m_tree.Font(); }
    uitask::CToken HostTasks() const override { return TaskToken(); }
    void RedrawSites(const std::vector<std::wstring>& fileKeys) override { m_tree.RedrawSites(fileKeys); }
    void ReloadChannels() override { OnReloadChannels(); }
    bool IsFetching(const CChannel* pChannel) const override { return m_refresh.IsFetching(pChannel); }
    void HideRunLine() override { m_refresh.HideRunLine(); }

    void RunDownloadAll();
    // The view settings, kept in the registry between runs.
    void LoadViewSettings();
    void OnMenuKey(WCHAR letter);
    WPARAM m_menuKeyDown = 0;   // Alt or F10 down with no other key since
    void RunFind();

    int m_nTreeHeight = 180;

    // Tab between the tree and the viewer, Escape, Space, Alt and F10, the
    // viewer's menu: what the two panes do with the keyboard beyond their own
    // handling (PaneInput.cpp); the tree's own is the tree's.
    HWND m_hwndFocusPane = nullptr;   // the pane that last had the focus
    void AttachPaneInput();
    static LRESULT CALLBACK PaneProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    WNDPROC m_pfnTreeProc = nullptr;
    WNDPROC m_pfnHtmlProc = nullptr;
    bool OnPaneKey(HWND hPane, UINT key);
    void ShowViewerMenu(LPARAM lParam);
    bool IsViewerAtEnd() const;
    LRESULT OnSetFocus();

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
    void OnToggleNewestFirst();
    void RunSiteManager();
    void RunSiteManagerWithoutReload();
    void OnDownloadCurrent();
    void SaveChannels();
    int GetMenuBarHeight();
};
