#include "ui/Splitter.h"
#include <cstdlib>
#include "res/resource.h"

namespace {

// The class's registration, not a bar's state: every bar loads its arrows
// from the module that registered the class first.
HINSTANCE s_hInstance = nullptr;

const COLORREF kGround = 0x00C8C8C8;

// Arrow images of bitmap 117, 9 x 6 each, drawn at x 4 and x 14.
enum { kBlackUp = 0, kBlackDown = 1, kGreyUp = 2, kGreyDown = 3 };
const int kArrowLeft = 4;
const int kArrowStep = 10;
const int kArrowTop = 2;
// The arrows and a finger's width round them.
const int kArrowsRight = kArrowLeft + kArrowStep + 9 + 4;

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
    wc.lpfnWndProc = WindowBaseProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = SPLITTERCLASS;
    return RegisterClassW(&wc) != 0 ? 1 : 0;
}

HINSTANCE GetSplitterInstance()
{
    return s_hInstance;
}

HWND CSplitterBar::Create(HWND hwndParent, int x, int y, int width, int height, int id)
{
    return CreateWindowExW(0, SPLITTERCLASS, nullptr, WS_CHILD | WS_VISIBLE, x, y, width, height, hwndParent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), s_hInstance, this);
}

bool CSplitterBar::IsOnArrows(int x)
{
    return x < kArrowsRight;
}

LRESULT CSplitterBar::HandleMessage(HWND, UINT uMsg, WPARAM, LPARAM lParam, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate();
    case WM_DESTROY:
        m_arrows.Reset();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_LBUTTONDOWN:
        OnButtonDown(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<short>(HIWORD(lParam)));
        return 0;
    case WM_LBUTTONUP:
        OnButtonUp();
        return 0;
    case WM_CAPTURECHANGED:
        m_pressed = false;
        m_dragging = false;
        return 0;
    case WM_SETCURSOR:
        return OnSetCursor();
    case UM_SHOWTREE:
    case UM_HIDETREE:
        OnLayout(uMsg);
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

LRESULT CSplitterBar::OnCreate()
{
    // A new bar sits in a parent that starts with the tree shown.
    m_state = 0;
    m_pressed = false;
    m_dragging = false;
    m_arrows.Reset(ImageList_LoadImageW(s_hInstance, MAKEINTRESOURCEW(IDB_SPLITTERARROWS), 9, 1, CLR_DEFAULT,
                                        IMAGE_BITMAP, 0));
    return 0;
}

void CSplitterBar::OnButtonDown(int x, int y)
{
    if (IsOnArrows(x)) {
        // The tap only posts; the state changes once the parent has laid out.
        PostMessageW(m_hWnd, m_state == 0 ? UM_HIDETREE : UM_SHOWTREE, 0, 0);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_grabY = y;
    SetCapture(m_hWnd);
}

void CSplitterBar::OnMouseMove(int y)
{
    if (!m_pressed)
        return;
    // A tap that wobbles a little is not a drag.
    if (!m_dragging && std::abs(y - m_grabY) < GetSystemMetrics(SM_CYDRAG))
        return;
    m_dragging = true;
    POINT pt = {0, y - m_grabY};   // the bar's top, where the pointer now holds it
    MapWindowPoints(m_hWnd, GetParent(m_hWnd), &pt, 1);
    SendMessageW(GetParent(m_hWnd), UM_SIZETREE, static_cast<WPARAM>(pt.y > 0 ? pt.y : 0), 0);
    if (m_state != 0) {
        m_state = 0;
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CSplitterBar::OnButtonUp()
{
    if (!m_pressed)
        return;
    m_pressed = false;
    m_dragging = false;
    ReleaseCapture();
}

BOOL CSplitterBar::OnSetCursor()
{
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(m_hWnd, &pt);
    SetCursor(LoadCursorW(nullptr, IsOnArrows(pt.x) ? IDC_ARROW : IDC_SIZENS));
    return TRUE;
}

void CSplitterBar::OnLayout(UINT message)
{
    SendMessageW(GetParent(m_hWnd), message, 0, 0);
    m_state = message == UM_SHOWTREE ? 0 : 1;
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CSplitterBar::DrawBar(HDC hdc, RECT rc) const
{
    CScopedGdiObject<HBRUSH> ground(CreateSolidBrush(kGround));
    if (ground.Valid())
        FillRect(hdc, &rc, ground);
    SetBkMode(hdc, TRANSPARENT);
    DrawEdge(hdc, &rc, EDGE_ETCHED, BF_TOP | BF_BOTTOM);
    if (m_arrows.Valid()) {
        // The black arrow points the way a tap moves the bar, the grey one the
        // way it cannot go.
        ImageList_Draw(m_arrows, m_state == 0 ? kGreyDown : kBlackDown, hdc, kArrowLeft, kArrowTop, ILD_NORMAL);
        ImageList_Draw(m_arrows, m_state == 0 ? kBlackUp : kGreyUp, hdc, kArrowLeft + kArrowStep, kArrowTop,
                       ILD_NORMAL);
    }
}

void CSplitterBar::OnPaint()
{
    CPaintScope paint(m_hWnd);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    // Drawn off screen, then copied: the bar is repainted at every step of a drag.
    CScopedMemoryDc memory(CreateCompatibleDC(paint.Dc()));
    CScopedGdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(paint.Dc(), width, height));
    CScopedSelection selection(memory, bitmap);
    if (!selection.Selected()) {
        DrawBar(paint.Dc(), rc);
        return;
    }
    DrawBar(memory, rc);
    BitBlt(paint.Dc(), rc.left, rc.top, width, height, memory, 0, 0, SRCCOPY);
}
