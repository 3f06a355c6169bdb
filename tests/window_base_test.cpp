// The framework: binding at WM_NCCREATE / WM_INITDIALOG and unbinding at
// WM_NCDESTROY, the handled flag for windows, and a dialog's answers.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <vector>
#include "ui/WindowBase.h"

namespace {

class CScriptedWindow : public CWindowBase
{
public:
    UINT m_msg = 0;
    LRESULT m_result = 0;
    BOOL m_handled = FALSE;
    UINT m_firstMessage = 0;             // the first message that reached the object
    HWND m_hWndAtNcDestroy = nullptr;    // m_hWnd while the last message is handled

    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM, LPARAM, BOOL* pbHandled) override
    {
        *pbHandled = TRUE;
        if (!m_firstMessage)
            m_firstMessage = uMsg;
        if (uMsg == WM_NCDESTROY)
            m_hWndAtNcDestroy = m_hWnd;
        if (uMsg == m_msg) {
            EXPECT_EQ(hWnd, m_hWnd);
            *pbHandled = m_handled;
            return m_result;
        }
        *pbHandled = FALSE;
        return 0;
    }
};

const wchar_t kClass[] = L"WindowBaseTestClass";

HWND CreateBoundWindow(CWindowBase* pObject)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowBaseProc;
    wc.hInstance = g_hInstance;
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    return CreateWindowExW(0, kClass, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, g_hInstance, pObject);
}

// What the window's user data holds once WindowBaseProc has handled WM_NCDESTROY.
LRESULT CALLBACK ReadUserDataAfterNcDestroy(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR refData)
{
    LRESULT result = DefSubclassProc(hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) {
        *reinterpret_cast<LONG_PTR*>(refData) = GetWindowLongPtrW(hWnd, GWLP_USERDATA);
        RemoveWindowSubclass(hWnd, ReadUserDataAfterNcDestroy, 1);
    }
    return result;
}

TEST(WindowBase, WindowIsBoundFromNcCreateToNcDestroyAndItsObjectCanRunAnother)
{
    CScriptedWindow object;
    HWND first = CreateBoundWindow(&object);
    ASSERT_TRUE(first);
    EXPECT_EQ(object.m_firstMessage, static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(object.m_hWnd, first);
    EXPECT_FALSE(object.m_bDialog);

    LONG_PTR userData = -1;
    SetWindowSubclass(first, ReadUserDataAfterNcDestroy, 1, reinterpret_cast<DWORD_PTR>(&userData));
    DestroyWindow(first);
    EXPECT_EQ(object.m_hWndAtNcDestroy, first);   // still bound while it handles the last message
    EXPECT_EQ(object.m_hWnd, nullptr);
    EXPECT_EQ(userData, 0);

    // The same object runs a second window.
    HWND second = CreateBoundWindow(&object);
    ASSERT_TRUE(second);
    EXPECT_EQ(object.m_hWnd, second);
    object.m_msg = WM_USER + 3;
    object.m_result = 9;
    object.m_handled = TRUE;
    EXPECT_EQ(SendMessageW(second, WM_USER + 3, 0, 0), 9);
    DestroyWindow(second);
    EXPECT_EQ(object.m_hWnd, nullptr);
}

TEST(WindowBase, UnhandledWindowMessagesGetDefaultProcessing)
{
    CScriptedWindow object;
    HWND hwnd = CreateBoundWindow(&object);
    ASSERT_TRUE(hwnd);
    // Not handled: WM_GETTEXTLENGTH goes to DefWindowProc, which knows the title is empty.
    object.m_msg = WM_GETTEXTLENGTH;
    object.m_result = 77;
    object.m_handled = FALSE;
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 0);
    // Handled: the handler's result is returned.
    object.m_handled = TRUE;
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 77);
    DestroyWindow(hwnd);

    // A window of the class made without an object works as a plain window.
    HWND unbound = CreateBoundWindow(nullptr);
    ASSERT_TRUE(unbound);
    SetWindowTextW(unbound, L"abc");
    EXPECT_EQ(SendMessageW(unbound, WM_GETTEXTLENGTH, 0, 0), 3);
    DestroyWindow(unbound);
}

// A dialog of two edit fields, made in memory.
std::vector<WORD> TwoFieldTemplate()
{
    std::vector<WORD> t;
    auto dword = [&t](DWORD v) { t.push_back(LOWORD(v)); t.push_back(HIWORD(v)); };
    auto align = [&t] { if (t.size() % 2) t.push_back(0); };
    dword(WS_POPUP | WS_CAPTION | WS_SYSMENU);
    dword(0);
    t.insert(t.end(), {2, 0, 0, 100, 60, 0, 0, 0});   // two items, position, size; no menu, class, title
    for (WORD id : {101, 102}) {
        align();
        dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_LEFT);
        dword(0);
        t.insert(t.end(), {5, static_cast<WORD>(5 + (id - 101) * 20), 80, 14, id, 0xFFFF, 0x0081, 0, 0});
    }
    return t;
}

const UINT UM_PROBE = WM_USER + 50;

// Answers WM_INITDIALOG as told, then, once the dialog runs, looks at what the
// dialog manager made of its answers and ends with 77.
class CProbeDialog : public CWindowBase
{
public:
    LRESULT initAnswer = TRUE;
    int focusAtInit = 0;   // a field to focus at WM_INITDIALOG, or 0
    int focusSeen = 0;
    LRESULT userAnswer = 0, colourAnswer = 0, unhandledAnswer = -1;
    BOOL dialogFlag = FALSE;
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));

    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM, LPARAM, BOOL* pbHandled) override
    {
        *pbHandled = TRUE;
        switch (uMsg) {
        case WM_INITDIALOG:
            if (focusAtInit)
                SetFocus(GetDlgItem(hWnd, focusAtInit));
            PostMessageW(hWnd, UM_PROBE, 0, 0);
            return initAnswer;
        case UM_PROBE:
            focusSeen = GetDlgCtrlID(GetFocus());
            dialogFlag = m_bDialog;
            userAnswer = SendMessageW(hWnd, WM_USER + 7, 0, 0);
            colourAnswer = SendMessageW(hWnd, WM_CTLCOLORDLG, 0, 0);
            unhandledAnswer = SendMessageW(hWnd, WM_USER + 8, 0, 0);
            EndDialog(hWnd, 77);
            return 0;
        case WM_USER + 7:
            return 42;   // through DWLP_MSGRESULT
        case WM_CTLCOLORDLG:
            return reinterpret_cast<LRESULT>(brush);   // returned directly
        default:
            *pbHandled = FALSE;
            return 5;    // ignored: not handled
        }
    }

    INT_PTR Run()
    {
        std::vector<WORD> t = TwoFieldTemplate();
        return DialogBoxIndirectParamW(g_hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                       reinterpret_cast<DLGPROC>(WindowBaseProc), reinterpret_cast<LPARAM>(this));
    }
};

TEST(WindowBase, DialogAnswersWithTheHandlersResult)
{
    struct Case { const char* name; LRESULT initAnswer; int focusAtInit; int focusExpected; };
    const Case cases[] = {
        {"TRUE: the dialog manager sets the default focus", TRUE, 102, 101},
        {"FALSE: the focus the handler placed stays", FALSE, 102, 102},
    };
    // One object for both runs: a dialog that has ended can run again.
    CProbeDialog dialog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.initAnswer = c.initAnswer;
        dialog.focusAtInit = c.focusAtInit;
        ASSERT_EQ(dialog.Run(), 77);
        EXPECT_EQ(dialog.focusSeen, c.focusExpected);
        EXPECT_TRUE(dialog.dialogFlag);
        EXPECT_EQ(dialog.userAnswer, 42);
        EXPECT_EQ(dialog.colourAnswer, reinterpret_cast<LRESULT>(dialog.brush));
        EXPECT_EQ(dialog.unhandledAnswer, 0);
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }

    // A dialog object that then runs a window is a window again.
    CScriptedWindow reused;
    reused.m_bDialog = TRUE;
    HWND hwnd = CreateBoundWindow(&reused);
    ASSERT_TRUE(hwnd);
    EXPECT_FALSE(reused.m_bDialog);
    DestroyWindow(hwnd);
}

}  // namespace
