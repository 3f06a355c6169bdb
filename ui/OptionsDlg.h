// The settings, on pages of a tab control: the Referer, the feed cache and the
// subscription import; Download All, its timer and the pictures.
#pragma once
#include <windows.h>
#include "ui/WindowBase.h"

#define UM_REFRESHCACHESIZE (WM_USER + 300)
#define UM_SHOWCACHEFOLDER  (WM_USER + 301)

class COptionsDlg : public CWindowBase
{
public:
    COptionsDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~COptionsDlg();

    // IDOK whichever way the dialog ends: the caller reloads the subscriptions,
    // which an import or a cleared cache may have changed.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

private:
    bool OnInitDialog(HWND hDlg);   // true when it placed the focus
    void OnCommand(HWND hDlg, int id);
    void OnOk(HWND hDlg);
    void ShowPage(HWND hDlg, int page);
    void OnClearCache(HWND hDlg);
    void OnRefreshCacheSize(HWND hDlg);
    void OnShowCacheFolder(HWND hDlg);
};
