#include "ui/WindowBase.h"

HINSTANCE g_hInstance = nullptr;

LRESULT CWindowBase::HandleMessage(HWND, UINT, WPARAM, LPARAM, BOOL* pbHandled)
{
    *pbHandled = FALSE;
    return 0;
}

INT_PTR CWindowBase::RunDialogTemplate(HINSTANCE hInstance, HWND hwndParent, int templateId)
{
    HRSRC hrsrc = FindResourceW(hInstance, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    HGLOBAL hglobal = LoadResource(hInstance, hrsrc);
    auto* pTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(hglobal));
    if (!pTemplate)
        return -1;   // what the dialog manager answers for a dialog it cannot make
    return DialogBoxIndirectParamW(hInstance, pTemplate, hwndParent,
                                   reinterpret_cast<DLGPROC>(WindowBaseProc),
                                   reinterpret_cast<LPARAM>(this));
}

LRESULT CALLBACK WindowBaseProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_CREATE) {
        auto* pObject = static_cast<CWindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pObject));
        if (pObject) {
            pObject->m_hWnd = hWnd;
            pObject->m_bDialog = FALSE;
        }
    } else if (uMsg == WM_INITDIALOG) {
        auto* pObject = reinterpret_cast<CWindowBase*>(lParam);
        // A dialog procedure's user data would otherwise be DWLP_USER's neighbour;
        // GWLP_USERDATA is free for us on dialogs as on windows.
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pObject));
        if (pObject) {
            pObject->m_hWnd = hWnd;
            pObject->m_bDialog = TRUE;
        }
    }

    auto* pObject = reinterpret_cast<CWindowBase*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!pObject) {
        // Desktop Windows sends WM_NCCREATE and friends before WM_CREATE; answering
        // them with 0 would abort the window's creation, so an unbound window gets
        // default processing. For a dialog, 0 already means "not processed".
        if (GetClassWord(hWnd, GCW_ATOM) == 32770 /* dialog class */)
            return 0;
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }

    BOOL bHandled = FALSE;
    LRESULT result = pObject->HandleMessage(hWnd, uMsg, wParam, lParam, &bHandled);
    if (pObject->m_bDialog)
        return bHandled;    // a dialog procedure can only say whether it processed the message
    if (bHandled)
        return result;
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}
