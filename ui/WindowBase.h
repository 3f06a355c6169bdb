// The window and dialog framework: one procedure binds each window or modal
// dialog to its C++ object and hands every message to HandleMessage.
//
// A window is bound at WM_NCCREATE, a dialog at WM_INITDIALOG, and both are
// unbound at WM_NCDESTROY: from then on m_hWnd is null and the old handle no
// longer leads to the object, which may run another window. The UI tasks
// posted for the window (TaskToken) are dropped then too.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include "base/ScopedHandles.h"
#include "ui/UiTask.h"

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
    //
    // A handled message's result is the message's answer, for windows and
    // dialogs alike: the framework hands it to the dialog manager as a dialog
    // needs it (WM_INITDIALOG and the colour and item messages return it
    // directly, every other message through DWLP_MSGRESULT). So a dialog's
    // WM_INITDIALOG returns TRUE to get the default focus, FALSE when it has
    // placed the focus itself.
    virtual LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled);

    HWND m_hWnd = nullptr;
    BOOL m_bDialog = FALSE;   // set by WindowBaseProc when it binds the object

    // What a worker posts its UI tasks for: they run only while the object is
    // bound to the window it was bound to when the token was taken.
    uitask::CToken TaskToken() const { return m_tasks.Token(); }

private:
    friend LRESULT CALLBACK WindowBaseProc(HWND, UINT, WPARAM, LPARAM);
    uitask::CReceiver m_tasks;

protected:
    // Runs a dialog template modally with this object as its handler.
    INT_PTR RunDialogTemplate(HINSTANCE hInstance, HWND hwndParent, int templateId);
};

// Image lists belong to the windows; their owner joins the others here.
struct CImageListTraits
{
    using Handle = HIMAGELIST;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { ImageList_Destroy(h); }
};
using CScopedImageList = CScoped<CImageListTraits>;

LRESULT CALLBACK WindowBaseProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
