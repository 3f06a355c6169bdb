// The reading pane: the HTML viewer, the pages it shows for the tree's items,
// the links tapped on them, the pictures it asks for, and its view settings
// (zoom, fit to screen, ClearType), kept in the registry between runs.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <memory>
#include "ui/InlinePictures.h"

class CChannel;
class CChannelItem;
struct NM_HTMLVIEW;

// What a tapped link is handed to; replaceable so that tests can see what
// would be opened without starting a browser.
typedef BOOL (*HotspotLauncher)(SHELLEXECUTEINFOW* pInfo);
// Installs a launcher (null restores ShellExecuteExW); returns the previous one.
HotspotLauncher SetHotspotLauncher(HotspotLauncher launcher);
// TRUE for the links the launcher may open: whole http and https addresses
// ("//" and a host) and mailto addresses, without a backslash, quote or
// control character.
BOOL IsLaunchableLink(const WCHAR* target);
// The handler class of a launchable link ("http", "https" or "mailto"); null
// for any other target.
const WCHAR* LaunchableLinkScheme(const WCHAR* target);

class CReadingPane
{
public:
    CReadingPane();
    ~CReadingPane();

    // The viewer, a child of the owner; null when it could not be made.
    HWND Create(HWND hwndOwner, int top, int width, int height);
    HWND Window() const { return m_hwndHtml; }
    // The pictures' loader lives from the owner's creation to its destruction.
    void StartPictures();
    void StopPictures();

    // DTM_CLEAR begins a new page: the last one's pictures are cancelled.
    void Send(UINT message, LPARAM lParam);
    void Append(const WCHAR* text);

    // The pages; 0 when there is nothing to show.
    int ShowWelcomePage(size_t siteCount);
    int ShowChannelPage(CChannel* pChannel);
    int ShowItemPage(CChannelItem* pItem);
    int ShowFolderPage(const WCHAR* title, size_t siteCount);
    int ShowFavoritesPage(size_t count);

    // A tapped link: 1 when it was handed on, 0 when refused or unhandled.
    int OnHotspot(const WCHAR* target);
    // NM_INLINE_IMAGE while pSite's page or one of its headlines is shown.
    BOOL OnInlineImage(const NM_HTMLVIEW* pInfo, const CChannel* pSite);

    // The view settings: read once before the viewer is made, sent to it then.
    void LoadViewSettings();
    void ApplyViewSettings();
    BOOL FitToScreen() const { return m_bFitToScreen; }
    BOOL ClearType() const { return m_bClearType; }
    int ZoomLevel() const { return m_nZoomLevel; }
    void ToggleFitToScreen();
    void Zoom(UINT command);
    void ToggleClearType();

    // Pictures queued or under way for the page shown, for tests.
    int PendingPictures() const { return m_pictures ? m_pictures->Pending() : 0; }
    CInlinePictures* Pictures() const { return m_pictures.get(); }

private:
    HWND m_hwndOwner = nullptr;
    HWND m_hwndHtml = nullptr;
    BOOL m_bFitToScreen = 1;
    BOOL m_bClearType = 1;
    int m_nZoomLevel = 2;
    // The pictures of the page shown: asked for by the viewer, fetched by the
    // loader while the window lives, a new page (DTM_CLEAR) cancelling the last.
    std::unique_ptr<CInlinePictures> m_pictures;
    BOOL m_bShowPictures = TRUE;   // read again for every page
    void OnPictureReady(CPictureResult& result);
};
