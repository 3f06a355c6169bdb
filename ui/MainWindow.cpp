#include "ui/OpmlFiles.h"
#include "ui/MainWindow.h"
#include <memory>
#include <new>
#include <cwchar>
#include <string>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/Settings.h"
#include "model/SubscriptionStore.h"
#include "platform/HtmlView.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/Splitter.h"
#include "ui/App.h"
#include "ui/DialogHelpers.h"

#include "ui/DownloadDlg.h"
#include "ui/FindDlg.h"
#include "ui/SyncDlg.h"
#include "sync/SyncEngine.h"
#include "ui/SiteManagerDlg.h"
#include "ui/OptionsDlg.h"

namespace {

const int kSplitterHeight = 10;
// How small a drag of the splitter bar may make either pane.
const int kMinTreeHeight = 40;
const int kMinViewerHeight = 40;

// One per button of the menu bar, the three menu buttons first; the bar may
// keep the pointers, so the texts live as long as the program.
const WCHAR* const* ToolTips()
{
    static const WCHAR* const kTips[6] = {L"", L"", L"", KeptAppString(IDS_TIP_DOWNLOADALL),
                                          KeptAppString(IDS_TIP_SITEMANAGER), KeptAppString(IDS_TIP_OPTIONS)};
    return kTips;
}

int ChildHeight(HWND hChild)
{
    RECT rc;
    GetWindowRect(hChild, &rc);
    return rc.bottom - rc.top;
}

} // namespace

CMainWindow::CMainWindow()
    : m_hwndMenuBar(nullptr),
      m_hwndSplitter(nullptr),
      m_pChannelList(nullptr)
{
}

CMainWindow::~CMainWindow() = default;

LRESULT CMainWindow::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate(hWnd);
    case WM_DESTROY:
        return OnDestroy();
    case WM_CLOSE:
        return OnClose();
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam));
    case WM_INITMENUPOPUP:
        OnInitMenuPopup(LOWORD(lParam), reinterpret_cast<HMENU>(wParam));
        return 0;
    case UM_RELOADCHANNELS:
        return OnReloadChannels();
    case UM_COLLAPSEDONE:
        return m_tree.OnCollapseDone();
    case UM_COUNTNEW:
        return m_tree.OnCountNew();
    case UM_FAVORITESDAMAGED:
        ShowAppMessage(m_hWnd, IDS_FAVORITESDAMAGED, MB_ICONWARNING);
        return 0;
    case WM_TIMER:
        if (wParam == IDT_REFRESH)
            m_refresh.OnRefreshTimer();
        return 0;
    case UM_BACKGROUNDDONE:
        return m_refresh.OnBackgroundDone();
    case WM_SYSCOMMAND:
        // Alt, F10 or Alt and a letter: the menu bar has no system menu to open.
        if ((wParam & 0xFFF0) == SC_KEYMENU) {
            OnMenuKey(static_cast<WCHAR>(lParam));
            return 0;
        }
        *pbHandled = FALSE;
        return 0;
    case UM_SHOWTREE:
        return OnShowTree();
    case UM_HIDETREE:
        return OnHideTree();
    case UM_SIZETREE:
        return OnSizeTree(static_cast<int>(wParam));
    case WM_SETFOCUS:
        return OnSetFocus();
    case WM_SIZE:
        // A desktop window's panes follow its size; the menu bar docks itself.
        if (wParam != SIZE_MINIMIZED && m_tree.Window() && m_pane.Window())
            LayOutPanes();
        m_refresh.PlaceRunLine();
        return 0;
    case WM_DPICHANGED: {
        const RECT* pSuggested = reinterpret_cast<const RECT*>(lParam);
        if (pSuggested && (GetWindowLongW(hWnd, GWL_STYLE) & WS_CAPTION))
            SetWindowPos(hWnd, nullptr, pSuggested->left, pSuggested->top, pSuggested->right - pSuggested->left,
                         pSuggested->bottom - pSuggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

LRESULT CMainWindow::OnCreate(HWND hWnd)
{
    m_pane.StartPictures();
    // The window stays up even when a child could not be made.
    if (CreateChildren(hWnd))
        PostMessageW(hWnd, UM_RELOADCHANNELS, 0, 0);
    m_refresh.ApplyRefreshTimer();
    return 0;
}

LRESULT CMainWindow::OnDestroy()
{
    m_refresh.ReleaseRun();
    m_pane.StopPictures();
    // A count holds only file names and what it shares with the window: one
    // still reading a large feed is left to end on its own.
    m_tree.StopCounting();
    if (m_tree.Root()) {
        m_tree.SavePlace();
        CSettings::SetTreeHeight(m_nTreeHeight);
    }
    SaveMainWindowPlace(m_hWnd);
    DestroyChildren();
    PostQuitMessage(0);
    return 0;
}

LRESULT CMainWindow::OnClose()
{
    DestroyWindow(m_hWnd);
    return 0;
}

LRESULT CMainWindow::OnNotify(NMHDR* pHeader)
{
    if (!pHeader)
        return 0;
    if (pHeader->idFrom == IDC_SITETREE) {
        return m_tree.OnNotify(pHeader);
    } else if (pHeader->idFrom == IDC_HTMLVIEW && pHeader->code == NM_INLINE_IMAGE) {
        return m_pane.OnInlineImage(reinterpret_cast<NM_HTMLVIEW*>(pHeader),
                                    m_tree.SiteOfSelection());
    } else if (pHeader->idFrom == IDC_HTMLVIEW && pHeader->code == NM_HOTSPOT) {
        m_pane.OnHotspot(reinterpret_cast<NM_HTMLVIEW*>(pHeader)->szTarget);
        return 1;   // the viewer does not follow the link itself
    }
    return 0;
}

LRESULT CMainWindow::OnCommand(UINT command)
{
    // Every writer of the list goes through its owner, so none of these is
    // for the list's sake: a second run over the same sites, the sync, and
    // Options (whose settings a run has taken already) stop the one under way,
    // as a user would expect. The Site Manager and Save leave it running.
    switch (command) {
    case IDM_DOWNLOADCURRENT:
    case IDM_OPTIONS:
    case IDM_SYNC:
        m_refresh.EndBackgroundRun(true);
        break;
    }
    switch (command) {
    case IDM_EXIT:
        SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
        break;
    case IDM_FITTOSCREEN:
        m_pane.ToggleFitToScreen();
        break;
    case IDM_ZOOM_LARGEST:
    case IDM_ZOOM_LARGE:
    case IDM_ZOOM_NORMAL:
    case IDM_ZOOM_SMALL:
    case IDM_ZOOM_SMALLEST:
        m_pane.Zoom(command);
        break;
    case IDM_CLEARTYPE:
        OnToggleClearType();
        break;
    case IDM_DOWNLOADALL:
        RunDownloadAll();
        break;
    case IDM_SYNC:
        RunSyncDialog();
        break;
    case IDM_DOWNLOADCURRENT:
        OnDownloadCurrent();
        break;
    case IDM_OPTIONS:
        if (RunOptionsDialog()) {
            m_tree.ReadFavoritesAgain(); // its Sync... may have written stars
            PostMessageW(m_hWnd, UM_RELOADCHANNELS, 0, 0);
        }
        m_refresh.ApplyRefreshTimer();
        break;
    case IDM_SITEMANAGER:
        RunSiteManager();
        break;
    case IDM_RELOADCHANNELS:
        PostMessageW(m_hWnd, UM_RELOADCHANNELS, 0, 0);
        break;
    case IDM_SITEMANAGERNORELOAD:
        RunSiteManagerWithoutReload();
        break;
    case IDM_SAVECHANNELS:
        SaveChannels();
        break;
    case IDM_EXPORTOPML:
        ExportSubscriptions(m_hWnd);
        break;
    case IDM_MARKSITEREAD:
        m_tree.MarkSelectionRead();
        break;
    case IDM_MARKUNREAD:
        m_tree.MarkHeadlineUnread(TreeView_GetSelection(m_tree.Window()));
        break;
    case IDM_NEXTUNREAD:
        if (!m_tree.OpenNextNew())
            ShowAppMessage(m_hWnd, IDS_NOMORENEW, MB_ICONINFORMATION);
        break;
    case IDM_FIND:
        RunFind();
        break;
    case IDM_STAR:
        m_tree.ToggleStar();
        break;
    case IDM_NEWESTFIRST:
        OnToggleNewestFirst();
        break;
    default:    // 40038 included
        break;
    }
    return 0;
}

void CMainWindow::OnToggleNewestFirst()
{
    m_tree.ToggleNewestFirst();
    // The open sites list their headlines again, in the new order, in place.
    PostMessageW(m_hWnd, UM_RELOADCHANNELS, 0, 0);
}

void CMainWindow::OnToggleClearType()
{
    m_pane.ToggleClearType();
    m_tree.CreateFont(m_pane.ClearType());
    // The selected item's page written anew, so that it renders with the new setting.
    m_tree.ShowSelectedAgain();
}

namespace {

// Creates a dialog object on the heap, runs it over the owner and destroys it;
// 0 when the object cannot be made, so nothing follows.
template <class TDialog>
INT_PTR RunHeapDialog(HWND hwndOwner)
{
    TDialog* pDialog = new (std::nothrow) TDialog;
    if (!pDialog)
        return 0;
    INT_PTR result = pDialog->DoModal(g_hInstance, hwndOwner);
    delete pDialog;
    return result;
}

} // namespace

void CMainWindow::RunDownloadAll()
{
    if (m_refresh.IsBackgroundRunning())
        return;   // a run is under way already
    if (!CSettings::GetShowDownloadWindow()) {
        m_refresh.StartBackgroundRun();
        return;
    }
    if (RunDownloadDialog()) {
        // The dialog said how the download went; the line under the tree says how the sync went.
        auto then = [this](const std::wstring& synced) {
            if (!synced.empty())
                m_refresh.ShowRunLine(synced);
            PostMessageW(m_hWnd, UM_RELOADCHANNELS, 0, 0);
        };
        if (!SyncAfterDownloadAll(then))
            then(std::wstring());
    }
}

INT_PTR CMainWindow::RunDownloadDialog()
{
    return RunHeapDialog<CDownloadDlg>(m_hWnd);
}

void CMainWindow::OnDownloadCurrent()
{
    // The dialog loads the list afresh; the site is found there by its cache
    // file, which no two sites share.
    std::vector<std::wstring> names;
    for (CChannel* pChannel : m_tree.SitesOfSelection())
        if (pChannel->GetFileName() && pChannel->GetFileName()[0])
            names.push_back(pChannel->GetFileName());
    if (names.empty())
        return;
    auto pDialog = std::unique_ptr<CDownloadDlg>(new (std::nothrow) CDownloadDlg);
    if (!pDialog)
        return;
    pDialog->SetOnlySites(names);
    if (pDialog->DoModal(g_hInstance, m_hWnd))
        PostMessageW(m_hWnd, UM_RELOADCHANNELS, 0, 0);
}

void CMainWindow::RunSyncDialog()
{
    RunHeapDialog<CSyncDlg>(m_hWnd);
    m_tree.ReadFavoritesAgain(); // a sync may have written stars: the reload reads them
    PostMessageW(m_hWnd, UM_RELOADCHANNELS, 0, 0);
}

bool CMainWindow::SyncAfterDownloadAll(std::function<void(const std::wstring&)> then)
{
    return CSyncDlg::StartSyncAfterDownloadAll(*this, [this, then](const CSyncOutcome& outcome) {
        m_tree.ReadFavoritesAgain(); // read again with the reload that follows
        then(TellSyncOutcome(m_hWnd, outcome));
    });
}

INT_PTR CMainWindow::RunOptionsDialog()
{
    return RunHeapDialog<COptionsDlg>(m_hWnd);
}

void CMainWindow::RunSiteManager()
{
    if (m_refresh.WithDialogOpen([&] { return RunHeapDialog<CSiteManagerDlg>(m_hWnd); }))
        PostMessageW(m_hWnd, UM_RELOADCHANNELS, 0, 0);
    // The dialog put up a menu bar of its own; bring ours back either way.
    ShowWindow(m_hwndMenuBar, SW_SHOW);
    UpdateWindow(m_hwndMenuBar);
}

void CMainWindow::RunSiteManagerWithoutReload()
{
    CSiteManagerDlg dialog;
    m_refresh.WithDialogOpen([&] { return dialog.DoModal(g_hInstance, m_hWnd); });
}

void CMainWindow::SaveChannels()
{
    const CSubscriptionStore::Outcome outcome =
        m_pChannelList ? CSubscriptionStore::Program().SaveEdited(m_listVersion, m_pChannelList)
                       : CSubscriptionStore::Outcome::NotSaved;
    if (outcome != CSubscriptionStore::Outcome::Saved && outcome != CSubscriptionStore::Outcome::Merged)
        ShowAppMessage(m_hWnd, IDS_SAVELISTFAILED, MB_ICONERROR);
}

void CMainWindow::LoadViewSettings()
{
    m_pane.LoadViewSettings();
    m_tree.LoadViewSettings();
    int height = 0;
    if (CSettings::GetTreeHeight(&height) && height >= kMinTreeHeight)
        m_nTreeHeight = height;
}

void CMainWindow::RunFind()
{
    CFindDlg dialog(m_tree.SitesInTreeOrder());
    const INT_PTR chosen = m_refresh.WithDialogOpen([&] { return dialog.DoModal(g_hInstance, m_hWnd); });
    if (chosen != IDOK || !dialog.Chosen())
        return;
    // The hit's site is one of the tree's; its headlines, read now if they
    // were not, come from the same cache file in the same order.
    const CHeadlineIndex::Hit hit = *dialog.Chosen();
    if (m_tree.SelectHeadline(hit.site, hit.index))
        SetFocus(m_tree.Window());
}

int CMainWindow::CreateChildren(HWND hWnd)
{
    LoadViewSettings();
    SHMENUBARINFO menuBar = {};
    menuBar.cbSize = sizeof(menuBar);
    menuBar.hwndParent = hWnd;
    menuBar.dwFlags = SHCMBF_HIDESIPBUTTON;
    menuBar.nToolBarId = IDR_MAINMENU;
    menuBar.hInstRes = g_hInstance;
    if (!SHCreateMenuBar(&menuBar))
        return 0;
    m_hwndMenuBar = menuBar.hwndMB;

    CommandBar_AddBitmap(m_hwndMenuBar, g_hInstance, IDB_COMMANDBUTTONS, 3, 0, 0);

    TBBUTTON buttons[3] = {};
    const UINT commands[3] = {IDM_DOWNLOADALL, IDM_SITEMANAGER, IDM_OPTIONS};
    for (int i = 0; i < 3; ++i) {
        buttons[i].iBitmap = i;
        buttons[i].idCommand = static_cast<int>(commands[i]);
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = TBSTYLE_AUTOSIZE;
        buttons[i].iString = -1;    // no text
    }
    SendMessageW(m_hwndMenuBar, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons));
    SendMessageW(m_hwndMenuBar, CB_SETTOOLTIPS, 6, reinterpret_cast<LPARAM>(ToolTips()));

    RECT client;
    GetClientRect(m_hWnd, &client);
    int usableBottom = client.bottom - GetMenuBarHeight();
    int width = client.right - client.left;

    m_pChannelList = new (std::nothrow) CChannelList;
    if (!m_pChannelList)
        return 0;

    m_tree.Create(width, m_nTreeHeight, m_pane.ClearType());

    RegisterSplitterClass(g_hInstance);
    m_hwndSplitter = m_splitter.Create(m_hWnd, 0, m_nTreeHeight, width, kSplitterHeight, IDC_SPLITTER);

    const int viewerTop = m_nTreeHeight + kSplitterHeight;
    if (!m_pane.Create(m_hWnd, viewerTop, width, usableBottom - viewerTop))
        return 0;

    AttachPaneInput();
    LayOutPanes();   // a kept tree height within this screen
    m_pane.ApplyViewSettings();
    return 1;
}

int CMainWindow::OnInitMenuPopup(UINT identifier, HMENU hMenu)
{
    if (identifier == IDM_TOOLSMENU) {
        m_tree.EnableTreeCommands(hMenu);
        return 1;
    }
    if (identifier != IDM_VIEWMENU)
        return 0;
    CheckMenuItem(hMenu, IDM_FITTOSCREEN, MF_BYCOMMAND | (m_pane.FitToScreen() ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(hMenu, IDM_CLEARTYPE, MF_BYCOMMAND | (m_pane.ClearType() ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(hMenu, IDM_NEWESTFIRST, MF_BYCOMMAND | (m_tree.NewestFirst() ? MF_CHECKED : MF_UNCHECKED));
    HMENU hFontSize = GetSubMenu(hMenu, 2);
    if (hFontSize)
        CheckMenuRadioItem(hFontSize, 0, 4, 4 - m_pane.ZoomLevel(), MF_BYPOSITION);
    return 1;
}

LRESULT CMainWindow::OnReloadChannels()
{
    WCHAR path[MAX_PATH + 1];
    if (!CLocalStore::BuildPath(path, kChannelFileName, MAX_PATH))
        return 0;
    if (LoadChannels(path))
        return 0;
    // Say which file, or which folder, and what to do about it.
    WCHAR folder[MAX_PATH + 1] = {};
    CLocalStore::GetCacheFolder(folder, MAX_PATH);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        ShowAppMessage(m_hWnd, FormatAppString(IDS_FOLDERUNWRITABLE, folder).c_str(), MB_ICONERROR);
    else
        ShowAppMessage(m_hWnd, FormatAppString(IDS_SITELISTUNREADABLEAT, path).c_str(), MB_ICONERROR);
    return 0;
}

int CMainWindow::LoadChannels(const WCHAR* path)
{
    if (!path || !m_pChannelList)
        return 0;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES && !WriteDefaultChannelFile(path))
        return 0;
    CWaitCursor wait;
    m_tree.KeepPlace();
    if (!CSubscriptionStore::Program().Read(m_pChannelList, &m_listVersion) || !m_listVersion.exists) {
        // Load empties the list before it reads, so the tree's sites now point at
        // destroyed records; rebuild it from what the list holds before the error
        // box lets the tree paint.
        if (m_tree.Root())
            m_tree.FillTree(m_pChannelList);
        return 0;
    }
    return m_tree.FillTree(m_pChannelList);
}

int CMainWindow::GetMenuBarHeight()
{
    RECT bar = {};
    if (!m_hwndMenuBar || !GetClientRect(m_hwndMenuBar, &bar))
        return 0;
    return bar.bottom - bar.top;
}

LRESULT CMainWindow::OnShowTree()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    int width = client.right - client.left;
    int barHeight = GetMenuBarHeight();
    const int viewerTop = m_nTreeHeight + kSplitterHeight;
    MoveWindow(m_tree.Window(), 0, client.top, width, m_nTreeHeight, FALSE);
    MoveWindow(m_hwndSplitter, 0, m_nTreeHeight, width, kSplitterHeight, TRUE);
    MoveWindow(m_pane.Window(), 0, viewerTop, width, client.bottom - barHeight - viewerTop, TRUE);
    return 0;
}

LRESULT CMainWindow::OnSizeTree(int height)
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    int highest = client.bottom - GetMenuBarHeight() - kSplitterHeight - kMinViewerHeight;
    if (height > highest)
        height = highest;
    if (height < kMinTreeHeight)
        height = kMinTreeHeight;
    if (height == m_nTreeHeight && ChildHeight(m_tree.Window()) == height)
        return 0;
    m_nTreeHeight = height;
    OnShowTree();
    // Dragging moves the panes at every step; draw each step before the next.
    UpdateWindow(m_hWnd);
    return 0;
}

void CMainWindow::LayOutPanes()
{
    if (ChildHeight(m_tree.Window()) == 0) {
        OnHideTree();
        return;
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int highest = client.bottom - GetMenuBarHeight() - kSplitterHeight - kMinViewerHeight;
    if (m_nTreeHeight > highest)
        m_nTreeHeight = highest;
    if (m_nTreeHeight < kMinTreeHeight)
        m_nTreeHeight = kMinTreeHeight;
    OnShowTree();
}

LRESULT CMainWindow::OnHideTree()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    int width = client.right - client.left;
    int barHeight = GetMenuBarHeight();
    MoveWindow(m_tree.Window(), 0, 0, width, 0, TRUE);
    UpdateWindow(m_hWnd);
    MoveWindow(m_hwndSplitter, 0, 0, width, kSplitterHeight, FALSE);
    UpdateWindow(m_tree.Window());
    MoveWindow(m_pane.Window(), 0, kSplitterHeight, width, client.bottom - barHeight - kSplitterHeight, TRUE);
    UpdateWindow(m_pane.Window());
    return 0;
}

int CMainWindow::DestroyChildren()
{
    m_tree.Destroy();
    if (m_pChannelList) {
        delete m_pChannelList;
        m_pChannelList = nullptr;
    }
    return 1;
}

