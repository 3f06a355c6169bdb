// The dialog that takes over a whole subscription list from a web address.
#pragma once
#include <windows.h>
#include "ui/WindowBase.h"

class CImportOpmlDlg : public CWindowBase
{
public:
    CImportOpmlDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CImportOpmlDlg();

    // IDOK after a successful import, 0 otherwise.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

    // 1 when the subscription file was replaced by the downloaded list.
    int ImportOpml(HWND hDlg);

private:
    bool OnInitDialog(HWND hDlg);   // true when it placed the focus
    void OnImportNow(HWND hDlg);
};
