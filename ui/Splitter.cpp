#include "ui/Splitter.h"
#include <commctrl.h>
#include "res/resource.h"

namespace {

// One bar at a time, so its state lives here rather than in the window.
HINSTANCE s_hInstance = nullptr;
HIMAGELIST s_hArrows = nullptr;
int s_state = 0;    // 0: tree shown, 1: tree hidden

const COLORREF kGround = 0x00C8C8C8;

// Arrow images of bitmap 117.
enum { kBlackUp = 0, kBlackDown = 1, kGreyUp = 2, kGreyDown = 3 };

class CPaintScope
{
public:
    explicit CPaintScope(HWND hWnd) : m_hWnd(hWnd) { m_hdc = BeginPaint(hWnd, &m_ps); }
    ~CPaintScope() { EndPaint(m_hWnd, &m_ps); }
    CPaintScope(const CPaintScope&) = delete;
    CPaintScope& operator=(const CPaintScope&) = delete;
    HDC Dc() const { return m_hdc; }

private:
    HWND m_hWnd;
    PAINTSTRUCT m_ps;
    HDC m_hdc;
};

// A memory context with a compatible bitmap selected into it; both released,
// and the old bitmap put back, on every path.
class COffscreen
{
public:
    COffscreen(HDC hdc, int width, int height)
    {
        m_hdc = CreateCompatibleDC(hdc);
        m_hBitmap = CreateCompatibleBitmap(hdc, width, height);
        if (m_hdc && m_hBitmap)
            m_hOld = SelectObject(m_hdc, m_hBitmap);
    }
    ~COffscreen()
    {
        if (m_hOld)
            SelectObject(m_hdc, m_hOld);
        if (m_hBitmap)
            DeleteObject(m_hBitmap);
        if (m_hdc)
            DeleteDC(m_hdc);
    }
    COffscreen(const COffscreen&) = delete;
    COffscreen& operator=(const COffscreen&) = delete;
    bool Ok() const { return m_hOld != nullptr; }
    HDC Dc() const { return m_hdc; }

private:
    HDC m_hdc = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOld = nullptr;
};

void DrawBar(HDC hdc, RECT rc)
{
    HBRUSH hGround = CreateSolidBrush(kGround);
    if (hGround) {
        FillRect(hdc, &rc, hGround);
        DeleteObject(hGround);
    }
    SetBkMode(hdc, TRANSPARENT);
    DrawEdge(hdc, &rc, EDGE_ETCHED, BF_TOP | BF_BOTTOM);
    if (s_hArrows) {
        // The black arrow points the way a tap moves the bar, the grey one the
        // way it cannot go.
        ImageList_Draw(s_hArrows, s_state == 0 ? kGreyDown : kBlackDown, hdc, 4, 2, ILD_NORMAL);
        ImageList_Draw(s_hArrows, s_state == 0 ? kBlackUp : kGreyUp, hdc, 14, 2, ILD_NORMAL);
    }
}

void OnPaint(HWND hWnd)
{
    CPaintScope paint(hWnd);
    RECT rc;
    GetClientRect(hWnd, &rc);
    COffscreen offscreen(paint.Dc(), rc.right - rc.left, rc.bottom - rc.top);
    if (!offscreen.Ok()) {
        DrawBar(paint.Dc(), rc);
        return;
    }
    DrawBar(offscreen.Dc(), rc);
    BitBlt(paint.Dc(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, offscreen.Dc(), 0, 0, SRCCOPY);
}

} // namespace

int RegisterSplitterClass(HINSTANCE hInstance)
{
    WNDCLASSW existing;
    // A class registered by one module is not found under another module's
    // handle on the desktop, so look under the first registration's too: a
    // second registration must keep the first instance handle.
    if (GetClassInfoW(hInstance, SPLITTERCLASS, &existing) ||
        (s_hInstance && GetClassInfoW(s_hInstance, SPLITTERCLASS, &existing)))
        return 1;

    s_hInstance = hInstance;
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = SplitterWndProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = SPLITTERCLASS;
    return RegisterClassW(&wc) != 0 ? 1 : 0;
}

LRESULT CALLBACK SplitterWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE:
        // A new bar sits in a parent that starts with the tree shown.
        s_state = 0;
        s_hArrows = ImageList_LoadImageW(s_hInstance, MAKEINTRESOURCEW(IDB_SPLITTERARROWS), 9, 1, CLR_DEFAULT,
                                         IMAGE_BITMAP, 0);
        return 0;
    case WM_DESTROY:
        if (s_hArrows) {
            ImageList_Destroy(s_hArrows);
            s_hArrows = nullptr;
        }
        return 0;
    case WM_PAINT:
        OnPaint(hWnd);
        return 0;
    case WM_LBUTTONDOWN:
        // The tap only posts; the state changes once the parent has laid out.
        PostMessageW(hWnd, s_state == 0 ? UM_HIDETREE : UM_SHOWTREE, 0, 0);
        return 0;
    case UM_SHOWTREE:
        SendMessageW(GetParent(hWnd), UM_SHOWTREE, 0, 0);
        s_state = 0;
        InvalidateRect(hWnd, nullptr, FALSE);
        return 0;
    case UM_HIDETREE:
        SendMessageW(GetParent(hWnd), UM_HIDETREE, 0, 0);
        s_state = 1;
        InvalidateRect(hWnd, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
}

int GetSplitterState()
{
    return s_state;
}

HINSTANCE GetSplitterInstance()
{
    return s_hInstance;
}
