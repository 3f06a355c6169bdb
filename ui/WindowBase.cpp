#include "ui/WindowBase.h"

HINSTANCE g_hInstance = nullptr;

namespace {

bool IsDialogWindow(HWND hWnd)
{
    return GetClassWord(hWnd, GCW_ATOM) == 32770;   // the dialog class
}

// The messages whose answer a dialog procedure returns itself; for all others
// it returns TRUE and leaves the answer in DWLP_MSGRESULT.
bool DialogReturnsAnswerDirectly(UINT uMsg)
{
    switch (uMsg) {
    case WM_INITDIALOG:
    case WM_CHARTOITEM:
    case WM_VKEYTOITEM:
    case WM_COMPAREITEM:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

void Bind(HWND hWnd, CWindowBase* pObject, BOOL bDialog)
{
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pObject));
    if (pObject) {
        pObject->m_hWnd = hWnd;
        pObject->m_bDialog = bDialog;
    }
}

} // namespace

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
    // The dialog manager creates its window with a creation parameter of its
    // own: a dialog is bound only at WM_INITDIALOG, from the dialog call's.
    if (uMsg == WM_NCCREATE && !IsDialogWindow(hWnd))
        Bind(hWnd, static_cast<CWindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams), FALSE);
    else if (uMsg == WM_INITDIALOG)
        Bind(hWnd, reinterpret_cast<CWindowBase*>(lParam), TRUE);

    auto* pObject = reinterpret_cast<CWindowBase*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (!pObject) {
        // Windows get WM_GETMINMAXINFO before WM_NCCREATE, and a window created
        // without an object gets nothing else: both get default processing.
        // For a dialog, 0 already means "not processed".
        if (IsDialogWindow(hWnd))
            return 0;
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }

    BOOL bHandled = FALSE;
    LRESULT result = pObject->HandleMessage(hWnd, uMsg, wParam, lParam, &bHandled);
    const BOOL bDialog = pObject->m_bDialog;
    if (uMsg == WM_NCDESTROY) {
        // The last message of the window: nothing may reach the object through
        // this handle any more, and the object may be bound to a new window.
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        pObject->m_hWnd = nullptr;
        pObject->m_tasks.Revoke();   // the tasks posted for this window go with it
    }

    if (bDialog) {
        if (!bHandled)
            return FALSE;
        if (DialogReturnsAnswerDirectly(uMsg))
            return result;
        SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    if (bHandled)
        return result;
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}
