/*
 * Runs two modal dialogs through one message handler: one asks for a folder's name, the other for
 * a site's title and address. The Ask methods set the template id and starting texts before the
 * dialog runs, because WM_INITDIALOG fills the fields from them. OnOk writes accepted texts back
 * to the same members; after a cancel they still hold the starting texts.
 */
#include "ui/SiteEditDlg.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"

namespace {

const int kMaxText = 1024;

bool IsBlank(const std::wstring& text)
{
    // An empty text counts as blank too.
    return text.find_first_not_of(L" \t") == std::wstring::npos;
}

} // namespace

INT_PTR CSiteEditDlg::AskFolderName(HWND hwndParent, const std::wstring& name)
{
    m_templateId = IDD_FOLDERNAME;
    m_first = name;
    m_second.clear();
    return RunDialogTemplate(g_hInstance, hwndParent, IDD_FOLDERNAME);
}

INT_PTR CSiteEditDlg::AskSite(HWND hwndParent, const std::wstring& title, const std::wstring& address)
{
    m_templateId = IDD_EDITSITE;
    m_first = title;
    m_second = address;
    return RunDialogTemplate(g_hInstance, hwndParent, IDD_EDITSITE);
}

LRESULT CSiteEditDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        SendDlgItemMessageW(hWnd, IDC_EDIT_FIRST, EM_LIMITTEXT, kMaxText, 0);
        SendDlgItemMessageW(hWnd, IDC_EDIT_SECOND, EM_LIMITTEXT, kMaxText, 0);
        SetDlgItemTextW(hWnd, IDC_EDIT_FIRST, m_first.c_str());
        SetDlgItemTextW(hWnd, IDC_EDIT_SECOND, m_second.c_str());
        SelectAllOnCtrlA(hWnd);
        return TRUE;   // the focus goes to the first field
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            if (OnOk(hWnd))
                EndDialog(hWnd, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(hWnd, 0);
        }
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

bool CSiteEditDlg::OnOk(HWND hDlg)
{
    std::wstring first = GetControlText(hDlg, IDC_EDIT_FIRST, kMaxText + 1);
    std::wstring second = m_templateId == IDD_EDITSITE ? GetControlText(hDlg, IDC_EDIT_SECOND, kMaxText + 1) : L"";
    if (IsBlank(first) || (m_templateId == IDD_EDITSITE && IsBlank(second))) {
        MessageBeep(MB_ICONEXCLAMATION);
        // WM_NEXTDLGCTL, unlike a bare SetFocus, keeps the dialog manager's default button right.
        // With both fields blank the first gets the focus.
        SendMessageW(hDlg, WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(GetDlgItem(hDlg, IsBlank(first) ? IDC_EDIT_FIRST : IDC_EDIT_SECOND)), TRUE);
        return false;
    }
    // Stored only once both checks pass, and as typed, with any surrounding blanks.
    m_first = first;
    m_second = second;
    return true;
}
