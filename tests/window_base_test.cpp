// The handled-flag rules of the framework, for windows and for dialogs.
#include <gtest/gtest.h>
#include "ui/WindowBase.h"

namespace {

class CScriptedWindow : public CWindowBase
{
public:
    UINT m_msg = 0;
    LRESULT m_result = 0;
    BOOL m_handled = FALSE;
    LRESULT HandleMessage(HWND, UINT uMsg, WPARAM, LPARAM, BOOL* pbHandled) override
    {
        *pbHandled = TRUE;
        if (uMsg == m_msg) {
            *pbHandled = m_handled;
            return m_result;
        }
        *pbHandled = FALSE;
        return 0;
    }
};

const wchar_t kClass[] = L"WindowBaseTestClass";

HWND CreateBoundWindow(CScriptedWindow* pObject)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowBaseProc;
    wc.hInstance = g_hInstance;
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    return CreateWindowExW(0, kClass, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, g_hInstance, pObject);
}

TEST(WindowBase, WindowBindsAtCreateAndFallsBackToDefaultProcessing)
{
    CScriptedWindow object;
    HWND hwnd = CreateBoundWindow(&object);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(object.m_hWnd, hwnd);
    EXPECT_FALSE(object.m_bDialog);

    // Not handled: WM_GETTEXTLENGTH goes to DefWindowProc, which knows the title is empty.
    object.m_msg = WM_GETTEXTLENGTH;
    object.m_result = 77;
    object.m_handled = FALSE;
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 0);
    // Handled: the handler's result is returned.
    object.m_handled = TRUE;
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 77);
    DestroyWindow(hwnd);
}

TEST(WindowBase, DialogProcedureReturnsTheFlagNotTheResult)
{
    CScriptedWindow object;
    object.m_hWnd = nullptr;
    object.m_bDialog = TRUE;
    HWND hwnd = CreateBoundWindow(&object);   // bound as a window first...
    ASSERT_TRUE(hwnd);
    WindowBaseProc(hwnd, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&object));   // ...then as a dialog
    EXPECT_TRUE(object.m_bDialog);

    struct Case { LRESULT result; BOOL handled; LRESULT expected; };
    const Case cases[] = {{5, FALSE, FALSE}, {0, TRUE, TRUE}, {5, TRUE, TRUE}, {0, FALSE, FALSE}};
    object.m_msg = WM_USER + 7;
    for (const Case& c : cases) {
        object.m_result = c.result;
        object.m_handled = c.handled;
        EXPECT_EQ(WindowBaseProc(hwnd, WM_USER + 7, 0, 0), c.expected) << c.result << "/" << c.handled;
    }
    object.m_bDialog = FALSE;
    DestroyWindow(hwnd);
}

TEST(WindowBase, WindowWithoutObjectStillGetsDefaultProcessing)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowBaseProc;
    wc.hInstance = g_hInstance;
    wc.lpszClassName = L"WindowBaseUnbound";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"WindowBaseUnbound", L"abc", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                g_hInstance, nullptr);
    ASSERT_TRUE(hwnd);
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 3);
    DestroyWindow(hwnd);
}

}  // namespace
