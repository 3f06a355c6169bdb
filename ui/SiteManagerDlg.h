// The Site Manager: add verified sites, remove ticked ones, save on OK.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include "ui/WindowBase.h"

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
    void OnInitDialog(HWND hDlg);
    void OnCommand(HWND hDlg, int id);
    void OnOk(HWND hDlg);
    void OnGetDispInfo(NMLVDISPINFOW* pInfo);
};
