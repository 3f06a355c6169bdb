// The Site Manager: add verified sites, remove ticked ones, save on OK.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "ui/WindowBase.h"

// Posted at start-up when the subscription file exists but did not load.
#define UM_REPORTLOADFAILURE (WM_USER + 500)

class CChannelList;

class CSiteManagerDlg : public CWindowBase
{
public:
    CSiteManagerDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CSiteManagerDlg();

    // IDOK after the list was saved over the subscription file, 0 after Cancel.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

    int InitListView(HWND hListView);
    int FillListView(HWND hListView, const WCHAR* path);
    int AddSite(HWND hDlg);
    int RemoveCheckedSites(HWND hDlg, HWND hListView);
    int DeleteListItem(HWND hListView, int row);
    int ClearListView(HWND hListView);

    CChannelList* m_pChannelList;

private:
    bool OnInitDialog(HWND hDlg);   // true when it placed the focus
    void OnCommand(HWND hDlg, int id, int code);
    void OnOk(HWND hDlg);
    void OnGetDispInfo(NMLVDISPINFOW* pInfo);
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* pDraw);
    bool IsAddressListed(const WCHAR* address) const;
    // Deletes the cache files of these names that no site of pKept (if any) reads.
    static void DeleteCacheFiles(const std::vector<std::wstring>& names, const CChannelList* pKept);

    // FALSE when the subscription file exists but did not load: the list here
    // is then not the user's, and saving it would replace theirs.
    BOOL m_bListLoaded;
    // The cache files of the sites removed, and of those added, since the dialog opened.
    std::vector<std::wstring> m_removedFileNames;
    std::vector<std::wstring> m_addedFileNames;
};
