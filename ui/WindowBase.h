// The window and dialog framework: one procedure binds each window or modal
// dialog to its C++ object and hands every message to HandleMessage.
#pragma once
#include <windows.h>

extern HINSTANCE g_hInstance;

class CWindowBase
{
public:
    CWindowBase() = default;
    virtual ~CWindowBase() = default;
    // A window object is bound to one window by address; a copy would be bound to none.
    CWindowBase(const CWindowBase&) = delete;
    CWindowBase& operator=(const CWindowBase&) = delete;

    // Handler convention: set *pbHandled TRUE on entry; the branch for messages
    // that are not handled sets it FALSE and returns 0.
    virtual LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled);

    HWND m_hWnd = nullptr;
    BOOL m_bDialog = FALSE;

protected:
    // Runs a dialog template modally with this object as its handler.
    INT_PTR RunDialogTemplate(HINSTANCE hInstance, HWND hwndParent, int templateId);
};

LRESULT CALLBACK WindowBaseProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
