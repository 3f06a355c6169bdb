// The small dialogs of the Site Manager that ask for texts: a folder's name,
// and a site's title and feed address. Enter takes the texts, Escape leaves
// them; an empty text is not taken.
#pragma once
#include <windows.h>
#include <string>
#include "ui/WindowBase.h"

class CSiteEditDlg : public CWindowBase
{
public:
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CSiteEditDlg() = default;

    // IDOK with Name() set; 0 when left.
    INT_PTR AskFolderName(HWND hwndParent, const std::wstring& name);
    // IDOK with Title() and Address() set; 0 when left.
    INT_PTR AskSite(HWND hwndParent, const std::wstring& title, const std::wstring& address);

    const std::wstring& Name() const { return m_first; }
    const std::wstring& Title() const { return m_first; }
    const std::wstring& Address() const { return m_second; }

private:
    bool OnOk(HWND hDlg);

    int m_templateId = 0;
    std::wstring m_first;
    std::wstring m_second;
};
