// The viewer window: keeps the page source, lays it out through the GDI
// measurer, paints only the visible part of the display list and reports
// taps on links to its parent. It never opens, runs or fetches anything: the
// parent is asked for each picture and hands back a bitmap.
#include "platform/HtmlView.h"
#include "platform/HtmlViewTesting.h"
#include "platform/HtmlLayout.h"
#include "platform/HtmlSelection.h"
#include "platform/HtmlTextMeasurer.h"
#include "platform/TopDownDib.h"
#include "base/ScopedHandles.h"
#include <windowsx.h>
#include <algorithm>

namespace {

const int kZoomFontPx[5] = {10, 11, 13, 15, 18};
const int kWidePageWidth = 640;   // page width when fit to screen is off
// A page longer than this is cut: a hostile feed must not take all memory.
// The display list costs at most about 32 bytes a character of source,
// whatever the markup (preformatted letters between tabs: a run for every
// one), so 4 M characters, far more than any headline, keep a page near
// 130 MB.
const size_t kMaxSourceChars = 4u << 20;
const COLORREF kLinkColor = RGB(0, 0, 0xEE);
// Posted to itself by DTM_CLEAR: take the scroll bars away unless a new page
// has come in the meantime.
const UINT UM_HIDEBARSIFEMPTY = WM_USER + 300;
// Pressing this long without moving asks for the context menu, as on a device.
const UINT_PTR kHoldTimer = 1;
const UINT kHoldMs = 600;
const COLORREF kSelectionColor = RGB(0xB4, 0xD5, 0xFE);   // light, so that every text colour reads on it

// Another program may hold the clipboard for a moment (under Wine the X11
// driver opens it to pass each change on): ask again for a little while.
bool OpenClipboardSoon(HWND owner)
{
    for (int tries = 0; tries < 25; ++tries) {
        if (OpenClipboard(owner))
            return true;
        Sleep(10);
    }
    return false;
}

bool PutOnClipboard(HWND owner, const std::wstring& text)
{
    if (!OpenClipboardSoon(owner))
        return false;
    EmptyClipboard();
    bool done = false;
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        if (void* p = GlobalLock(memory)) {
            memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(memory);
            done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        if (!done)
            GlobalFree(memory);   // the clipboard owns it only once set
    }
    CloseClipboard();
    return done;
}
// Posted to itself when pictures got their size: the page is laid out again
// once for all that came in meanwhile.
const UINT UM_REFLOWIMAGES = WM_USER + 301;
// Posted to itself by DTM_ENDOFSOURCE (wParam: the page's number): the text is
// painted before the parent hears of any picture.
const UINT UM_REQUESTIMAGES = WM_USER + 302;
// A cookie names the page (its number since the viewer was made) and the image
// in it, so that an answer for a page that has gone is told apart.
const int kCookieImageBits = 12;   // HtmlLayout's most images a page, 4,096
const COLORREF kImageFrameColor = RGB(0xC0, 0xC0, 0xC0);
const COLORREF kAltTextColor = RGB(0x70, 0x70, 0x70);

class CHtmlView
{
public:
    explicit CHtmlView(HWND hwnd) : m_hwnd(hwnd) {}

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    const CHtmlLayout& Layout() const { return m_layout; }
    void Describe(HtmlViewLayoutInfo* info);

private:
    void OnAddText(const wchar_t* text);
    void OnEndOfSource();
    void OnClear();
    void RequestImages();
    BOOL OnSetImage(const INLINEIMAGEINFO* info);
    void OnImageFail(DWORD cookie);
    int ImageOfCookie(DWORD cookie) const;
    void PaintImages(HDC dc, int top, int bottom, int left, int right);
    // How the reader's place is kept when the page is laid out again.
    enum class Place { Top, Proportion, Text };
    void Relayout(bool keepScroll) { Relayout(keepScroll ? Place::Proportion : Place::Top); }
    void Relayout(Place place);
    void UpdateScrollBars();
    void OnSize();
    void OnPaint();
    void PaintPage(HDC dc, const RECT& area);
    void ScrollTo(int x, int y);
    void OnScroll(int bar, int code);
    void OnKeyDown(UINT key);
    void OnWheel(int delta);
    void OnButtonDown(int x, int y);
    void OnButtonMove(int x, int y);
    void OnButtonUp(int x, int y);
    void OnHold();
    void EndPress();
    void SetSelection(uint32_t anchor, uint32_t active)
    {
        if (m_selection.Set(anchor, active))
            Invalidate();
    }
    void SelectAll()
    {
        if (m_selection.SelectAll())
            Invalidate();
    }
    void ExtendSelection(UINT key);
    bool CopySelection() { return m_selection.HasSelection() && PutOnClipboard(m_hwnd, m_selection.SelectedText()); }
    bool NextLink(bool forward);
    void ScrollIntoView(int top, int bottom);
    bool OnSetCursor();
    void NotifyHotspot(int link);
    void Notify(UINT code, const std::wstring& target, DWORD cookie);
    int LineStep() const { return kZoomFontPx[m_zoom] + 4; }
    void Invalidate()
    {
        if (m_redraw)
            InvalidateRect(m_hwnd, nullptr, FALSE);
    }

    HWND m_hwnd;
    std::wstring m_source;
    bool m_complete = false;       // DTM_ENDOFSOURCE seen since the last clear
    CHtmlLayout m_layout;
    CGdiTextMeasurer m_measurer;
    CHtmlSelection m_selection{m_layout, m_measurer};
    std::vector<HFONT> m_runFonts;   // by layout font index
    int m_zoom = 2;
    bool m_fitToScreen = true;
    bool m_clearType = false;
    bool m_redraw = true;
    int m_scrollX = 0, m_scrollY = 0;
    int m_layoutWidth = 0;
    int m_fullWidth = -1, m_fullHeight = -1;   // client size without scroll bars at the last layout
    bool m_vBar = false, m_hBar = false;
    bool m_inLayout = false;
    int m_pressedLink = -1;
    POINT m_pressPoint = {0, 0};
    bool m_pressed = false, m_dragging = false;
    int m_focusLink = -1;   // the link with the focus mark
    int m_layoutCount = 0, m_paintCount = 0;
    double m_buildMs = 0;
    CScopedGdiObject<HBITMAP> m_backBitmap;
    SIZE m_backSize = {0, 0};

    // What the parent handed back for each image of the page, in page order.
    struct ImageSlot
    {
        CScopedGdiObject<HBITMAP> owned;
        HBITMAP bitmap = nullptr;
        bool failed = false;
        bool opaque = false;   // no pixel to blend: copied, not blended
        // The bitmap scaled once to its box: scrolling then copies it as it is
        // instead of scaling it again at every paint.
        CScopedGdiObject<HBITMAP> scaled;
        SIZE scaledSize = {0, 0};
    };
    static bool IsOpaque(HBITMAP bitmap);
    HBITMAP ScaledBitmap(ImageSlot& slot, HDC dc, int width, int height);
    std::vector<ImageSlot> m_images;
    std::vector<HtmlImageSize> m_imageSizes;
    DWORD m_pageNumber = 1;
    bool m_reflowPosted = false;

public:
    // Draws the client area as it would be painted, for tests that read pixels.
    void PaintTo(HDC dc, const RECT& area) { PaintPage(dc, area); }
};

LRESULT CHtmlView::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case DTM_ADDTEXTW:
        OnAddText(reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    case DTM_ENDOFSOURCE:
        OnEndOfSource();
        return 0;
    case DTM_CLEAR:
        OnClear();
        return 0;
    case DTM_SETIMAGE:
        return OnSetImage(reinterpret_cast<const INLINEIMAGEINFO*>(lParam));
    case DTM_IMAGEFAIL:
        OnImageFail(DWORD(lParam));
        return 0;
    case UM_REQUESTIMAGES:
        if (DWORD(wParam) == m_pageNumber && m_complete)
            RequestImages();
        return 0;
    case UM_REFLOWIMAGES:
        m_reflowPosted = false;
        if (m_complete)
            Relayout(Place::Text);
        return 0;
    case DTM_ENABLESHRINK:
        if (m_fitToScreen != (lParam != 0)) {
            m_fitToScreen = lParam != 0;
            Relayout(true);
        }
        return 0;
    case DTM_ZOOMLEVEL: {
        int zoom = std::clamp(int(lParam), 0, 4);
        if (zoom != m_zoom) {
            m_zoom = zoom;
            Relayout(true);
        }
        return 0;
    }
    case DTM_ENABLECLEARTYPE:
        if (m_clearType != (lParam != 0)) {
            m_clearType = lParam != 0;
            Relayout(true);
        }
        return 0;
    case UM_HIDEBARSIFEMPTY:
        if (!m_complete)
            Relayout(false);
        return 0;
    case WM_SETREDRAW:
        m_redraw = wParam != 0;
        if (m_redraw) {
            UpdateScrollBars();
            InvalidateRect(m_hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_SIZE:
        OnSize();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_VSCROLL:
        OnScroll(SB_VERT, LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        OnScroll(SB_HORZ, LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        OnWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(UINT(wParam));
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
        OnButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSEMOVE:
        // Only with the button down: a capture can bring a move from wherever the pointer is.
        if (wParam & MK_LBUTTON)
            OnButtonMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_RBUTTONDOWN:
        SetFocus(m_hwnd);
        break;   // the button's release asks for the context menu
    case WM_TIMER:
        if (wParam == kHoldTimer)
            OnHold();
        return 0;
    case WM_CAPTURECHANGED:
        EndPress();
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (m_focusLink >= 0)
            Invalidate();   // the focus mark shows only while the viewer has the focus
        break;
    case WM_COPY:
        CopySelection();
        return 0;
    case DTM_ISSELECTION:
        return m_selection.HasSelection();
    case DTM_SELECTALL:
        SelectAll();
        return 0;
    case DTM_LINKAT: {
        if (lParam == -1)
            return m_focusLink + 1;
        return m_layout.HitTestLink(GET_X_LPARAM(lParam) + m_scrollX, GET_Y_LPARAM(lParam) + m_scrollY) + 1;
    }
    case DTM_COPYLINK:
        if (wParam == 0 || wParam > m_layout.links.size())
            return FALSE;
        return PutOnClipboard(m_hwnd, m_layout.links[wParam - 1].href);
    case DTM_NEXTLINK:
        return NextLink(wParam != 0);
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && OnSetCursor())
            return TRUE;
        break;
    case WM_GETTEXTLENGTH:
        return LRESULT(m_layout.PlainText().size());
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam)
            return 0;
        std::wstring text = m_layout.PlainText();
        size_t count = std::min(text.size(), size_t(wParam) - 1);
        wmemcpy(reinterpret_cast<wchar_t*>(lParam), text.data(), count);
        reinterpret_cast<wchar_t*>(lParam)[count] = 0;
        return LRESULT(count);
    }
    default:
        break;
    }
    return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

void CHtmlView::OnAddText(const wchar_t* text)
{
    if (!text || m_source.size() >= kMaxSourceChars)
        return;
    size_t length = wcsnlen(text, kMaxSourceChars - m_source.size());
    m_source.append(text, length);
}

void CHtmlView::OnEndOfSource()
{
    m_complete = true;
    m_focusLink = -1;
    m_scrollX = m_scrollY = 0;
    m_images.clear();
    m_imageSizes.clear();
    Relayout(false);
    m_images.resize(m_layout.images.size());
    m_imageSizes.assign(m_layout.images.size(), HtmlImageSize());
    if (!m_layout.images.empty())
        PostMessageW(m_hwnd, UM_REQUESTIMAGES, m_pageNumber, 0);
}

void CHtmlView::RequestImages()
{
    HWND parent = GetParent(m_hwnd);
    const DWORD page = m_pageNumber;
    for (size_t i = 0; parent && i < m_layout.images.size(); ++i) {
        // The parent may clear or refill the viewer while it handles one.
        const std::wstring source = m_layout.images[i].src;
        Notify(NM_INLINE_IMAGE, source, (page << kCookieImageBits) | DWORD(i));
        if (m_pageNumber != page || i >= m_layout.images.size())
            return;
    }
}

int CHtmlView::ImageOfCookie(DWORD cookie) const
{
    const DWORD mask = (1u << kCookieImageBits) - 1;
    if ((cookie >> kCookieImageBits) != (m_pageNumber & (0xFFFFFFFFu >> kCookieImageBits)))
        return -1;
    const size_t index = cookie & mask;
    return index < m_images.size() ? int(index) : -1;
}

BOOL CHtmlView::OnSetImage(const INLINEIMAGEINFO* info)
{
    if (!info)
        return FALSE;
    CScopedGdiObject<HBITMAP> owned(info->bOwnBitmap ? info->hbm : nullptr);
    BITMAP bm = {};
    const int index = ImageOfCookie(info->dwCookie);
    if (index < 0 || !info->hbm || !GetObjectW(info->hbm, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0)
        return FALSE;
    ImageSlot& slot = m_images[size_t(index)];
    slot.owned.Reset(owned.Release());
    slot.bitmap = info->hbm;
    slot.failed = false;
    slot.scaled.Reset();
    slot.opaque = IsOpaque(info->hbm);
    HtmlImageSize size;
    size.width = info->iOrigWidth > 0 ? info->iOrigWidth : int(bm.bmWidth);
    size.height = info->iOrigHeight > 0 ? info->iOrigHeight : std::abs(int(bm.bmHeight));
    HtmlImageSize& known = m_imageSizes[size_t(index)];
    const bool reflow = int64_t(known.width) * size.height != int64_t(known.height) * size.width ||
                        known.width == 0 || m_layout.images[size_t(index)].width == 0;
    known = size;
    const HtmlImage& image = m_layout.images[size_t(index)];
    // A box the markup sized the same way needs no new layout, only paint.
    const bool boxFits = image.width > 0 && int64_t(image.width) * size.height == int64_t(image.height) * size.width;
    if (reflow && !boxFits && !m_reflowPosted) {
        m_reflowPosted = true;
        PostMessageW(m_hwnd, UM_REFLOWIMAGES, 0, 0);
    }
    Invalidate();
    return TRUE;
}

void CHtmlView::OnImageFail(DWORD cookie)
{
    const int index = ImageOfCookie(cookie);
    if (index >= 0 && !m_images[size_t(index)].bitmap) {
        m_images[size_t(index)].failed = true;
        Invalidate();
    }
}

// The scroll bars stay until the message loop runs again: a page is nearly
// always written right after a clear, and hiding and showing the bars in
// between would make them flicker and cost a frame change each.
void CHtmlView::OnClear()
{
    m_source.clear();
    m_source.shrink_to_fit();
    m_complete = false;
    // Swapped for an empty layout, not cleared: clearing keeps the room the
    // display list grew to, which a relayout reuses but which after a hostile
    // page is a hundred MB held for the rest of the session. (Assigning one
    // would not do either: a string moved into keeps its room.)
    {
        CHtmlLayout empty;
        std::swap(m_layout, empty);
    }
    m_runFonts.clear();
    m_images.clear();
    m_images.shrink_to_fit();
    m_imageSizes.clear();
    ++m_pageNumber;
    m_scrollX = m_scrollY = 0;
    m_pressedLink = -1;
    m_selection.Clear();
    m_focusLink = -1;
    Invalidate();
    PostMessageW(m_hwnd, UM_HIDEBARSIFEMPTY, 0, 0);
}

// Lays the page out for the current client size and settings. The vertical
// scroll bar takes width from the page: the page is first laid out beside it,
// which a long page needs anyway, and only when that turns out to fit in the
// window once more at the full width (a short page: cheap).
void CHtmlView::Relayout(Place keep)
{
    const size_t textBefore = m_layout.text.size();
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    const int cxBar = GetSystemMetrics(SM_CXVSCROLL), cyBar = GetSystemMetrics(SM_CYHSCROLL);
    const int fullWidth = rc.right + (m_vBar ? cxBar : 0);
    const int fullHeight = rc.bottom + (m_hBar ? cyBar : 0);
    // The reader keeps their place: the same part of the page stays at the top.
    const double place = m_layout.height > 0 ? double(m_scrollY) / m_layout.height : 0.0;
    // Pictures that come in above the line being read must not move it: the
    // first text at the top of the window stays there.
    uint64_t textKey = 0;
    int textOffset = 0;
    bool textKept = false;
    if (keep == Place::Text && m_scrollY > 0) {
        for (size_t i = m_layout.FirstLineBelow(m_scrollY); i < m_layout.lines.size(); ++i) {
            const HtmlLine& line = m_layout.lines[i];
            if (line.runCount > 0) {
                textKey = m_layout.TextKeyOf(m_layout.runs[line.firstRun].textStart);
                textOffset = m_scrollY - line.top;
                textKept = true;
                break;
            }
        }
    }
    m_fullWidth = fullWidth;
    m_fullHeight = fullHeight;

    m_measurer.SetQuality(m_clearType ? CLEARTYPE_QUALITY : ANTIALIASED_QUALITY);
    HtmlLayoutOptions options;
    options.baseFontPx = kZoomFontPx[m_zoom];
    options.linkColor = kLinkColor;
    options.textColor = RGB(0, 0, 0);
    options.imageSizes = &m_imageSizes;
    options.imageScalePercent = std::min(100, kZoomFontPx[m_zoom] * 100 / kZoomFontPx[2]);
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceCounter(&start);
    auto build = [&](int width) {
        options.width = m_layoutWidth = width;
        if (m_complete)
            m_layout.Build(m_source.data(), m_source.size(), options, m_measurer);
        else
            m_layout.Clear();
        ++m_layoutCount;
    };
    auto needBars = [&](int availableWidth, bool* vBar, bool* hBar) {
        *vBar = m_complete && m_layout.height > fullHeight;
        *hBar = m_complete && m_layout.width > availableWidth - (*vBar ? cxBar : 0);
        if (*hBar && !*vBar && m_layout.height > fullHeight - cyBar)
            *vBar = true;
    };
    bool vBar, hBar;
    if (m_fitToScreen) {
        build(std::max(1, fullWidth - cxBar));
        needBars(fullWidth, &vBar, &hBar);
        if (!vBar) {
            build(fullWidth);
            needBars(fullWidth, &vBar, &hBar);
            if (vBar) {
                // Only a horizontal bar made room short: back beside the
                // vertical bar, which then stays whatever the page's height.
                build(std::max(1, fullWidth - cxBar));
                vBar = true;
                hBar = m_layout.width > fullWidth - cxBar;
            }
        }
    } else {
        build(std::max(kWidePageWidth, fullWidth));
        needBars(fullWidth, &vBar, &hBar);
    }
    m_vBar = vBar;
    m_hBar = hBar;
    QueryPerformanceCounter(&end);
    QueryPerformanceFrequency(&frequency);
    m_buildMs = double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);

    m_runFonts.clear();
    for (const HtmlFont& f : m_layout.fonts)
        m_runFonts.push_back(m_measurer.FontFor(f));
    if (keep == Place::Top) {
        m_scrollX = m_scrollY = 0;
    } else if (textKept) {
        const size_t run = m_layout.RunOfTextKey(textKey);
        auto line = std::partition_point(m_layout.lines.begin(), m_layout.lines.end(), [run](const HtmlLine& l) {
            return l.firstRun + l.runCount <= run;
        });
        m_scrollY = line != m_layout.lines.end() ? line->top + textOffset : int(place * m_layout.height);
    } else if (keep != Place::Text) {
        m_scrollY = int(place * m_layout.height);
    }
    m_pressedLink = -1;
    m_selection.Relaid(m_layout.text.size() != textBefore);   // a selection holds while the text is the same
    if (m_focusLink >= int(m_layout.links.size()))
        m_focusLink = -1;
    UpdateScrollBars();
    Invalidate();
}

void CHtmlView::UpdateScrollBars()
{
    m_inLayout = true;
    RECT rc;
    // Showing a bar that is already shown still costs a frame recalculation.
    const LONG style = GetWindowLongW(m_hwnd, GWL_STYLE);
    if (bool(style & WS_VSCROLL) != m_vBar)
        ShowScrollBar(m_hwnd, SB_VERT, m_vBar);
    if (bool(style & WS_HSCROLL) != m_hBar)
        ShowScrollBar(m_hwnd, SB_HORZ, m_hBar);
    GetClientRect(m_hwnd, &rc);
    m_scrollY = std::clamp(m_scrollY, 0, std::max(0, m_layout.height - int(rc.bottom)));
    m_scrollX = std::clamp(m_scrollX, 0, std::max(0, m_layout.width - int(rc.right)));
    SCROLLINFO si = {sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    if (m_vBar) {
        si.nMax = m_layout.height - 1;
        si.nPage = UINT(rc.bottom);
        si.nPos = m_scrollY;
        SetScrollInfo(m_hwnd, SB_VERT, &si, FALSE);
    }
    if (m_hBar) {
        si.nMax = m_layout.width - 1;
        si.nPage = UINT(rc.right);
        si.nPos = m_scrollX;
        SetScrollInfo(m_hwnd, SB_HORZ, &si, FALSE);
    }
    // The bars are drawn with the next paint, not here and now: that keeps
    // the cost of a new page in the layout itself.
    if (m_redraw && (m_vBar || m_hBar))
        RedrawWindow(m_hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    m_inLayout = false;
}

void CHtmlView::OnSize()
{
    if (m_inLayout)
        return;
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    const int fullWidth = rc.right + (m_vBar ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    const int fullHeight = rc.bottom + (m_hBar ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    if (fullWidth != m_fullWidth || fullHeight != m_fullHeight)
        Relayout(true);
}

void CHtmlView::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    if (!dc)
        return;
    if (m_redraw) {
        RECT rc;
        GetClientRect(m_hwnd, &rc);
        // Drawn off screen and copied in one piece, so that scrolling does not flicker.
        if (!m_backBitmap.Get() || m_backSize.cx < rc.right || m_backSize.cy < rc.bottom) {
            m_backSize = {std::max<LONG>(rc.right, 1), std::max<LONG>(rc.bottom, 1)};
            m_backBitmap.Reset(CreateCompatibleBitmap(dc, m_backSize.cx, m_backSize.cy));
        }
        CScopedMemoryDc mem(CreateCompatibleDC(dc));
        {
            CScopedSelection select(mem.Get(), m_backBitmap.Get());
            PaintPage(mem.Get(), ps.rcPaint);
            BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                   ps.rcPaint.bottom - ps.rcPaint.top, mem.Get(), ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
        }
        ++m_paintCount;
    }
    EndPaint(m_hwnd, &ps);
}

void CHtmlView::PaintPage(HDC dc, const RECT& area)
{
    CScopedGdiObject<HBRUSH> background(CreateSolidBrush(m_layout.background));
    FillRect(dc, &area, background.Get());

    const int top = m_scrollY + area.top, bottom = m_scrollY + area.bottom;
    const int left = m_scrollX + area.left, right = m_scrollX + area.right;

    auto rule = std::partition_point(m_layout.rules.begin(), m_layout.rules.end(),
                                     [top](const HtmlRule& r) { return r.bottom <= top; });
    CScopedGdiObject<HBRUSH> ruleBrush(CreateSolidBrush(RGB(0xA0, 0xA0, 0xA0)));
    for (; rule != m_layout.rules.end() && rule->top < bottom; ++rule) {
        RECT r = {rule->left - m_scrollX, rule->top - m_scrollY, rule->right - m_scrollX, rule->bottom - m_scrollY};
        FillRect(dc, &r, ruleBrush.Get());
    }
    PaintImages(dc, top, bottom, left, right);

    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    CScopedSelection keepFont(dc, GetCurrentObject(dc, OBJ_FONT));   // puts the DC's own font back
    COLORREF currentColor = CLR_INVALID;
    CScopedGdiObject<HBRUSH> selectionBrush(m_selection.HasSelection() ? CreateSolidBrush(kSelectionColor) : nullptr);
    // From a line above the area: an underline may lie just below its line.
    for (size_t i = m_layout.FirstLineBelow(top - 4); i < m_layout.lines.size(); ++i) {
        const HtmlLine& line = m_layout.lines[i];
        if (line.top >= bottom)
            break;
        for (uint32_t r = line.firstRun; r < line.firstRun + line.runCount; ++r) {
            const HtmlRun& run = m_layout.runs[r];
            if (run.x >= right || run.x + run.width <= left)
                continue;
            int markedLeft, markedRight;
            if (selectionBrush.Get() && m_selection.MarkedSpan(run, &markedLeft, &markedRight)) {
                const RECT marked = {markedLeft - m_scrollX, line.top - m_scrollY, markedRight - m_scrollX,
                                     line.top + line.height - m_scrollY};
                FillRect(dc, &marked, selectionBrush.Get());
            }
            if (run.color != currentColor) {
                SetTextColor(dc, run.color);
                currentColor = run.color;
            }
            const wchar_t* text = m_layout.text.data() + run.textStart;
            if (text[0] == '\t')
                m_measurer.DrawTabs(dc, m_layout.fonts[run.font], run.x - m_scrollX, run.baseline - m_scrollY,
                                    run.width, run.color);
            else
                m_measurer.Draw(dc, m_layout.fonts[run.font], run.x - m_scrollX, run.baseline - m_scrollY, text,
                                run.textLength, run.color);
        }
    }
    if (m_focusLink >= 0 && GetFocus() == m_hwnd) {
        SetTextColor(dc, RGB(0, 0, 0));
        for (const HtmlLinkRect& l : m_layout.linkRects) {
            if (l.link != m_focusLink || l.bottom <= top || l.top >= bottom)
                continue;
            const RECT mark = {l.left - 1 - m_scrollX, l.top - m_scrollY, l.right + 1 - m_scrollX, l.bottom - m_scrollY};
            DrawFocusRect(dc, &mark);
        }
    }
}

// A picture is drawn scaled into its box; one the parent has not handed back
// (or could not) shows the box's frame with the alt text inside.
void CHtmlView::PaintImages(HDC dc, int top, int bottom, int left, int right)
{
    if (m_layout.images.empty())
        return;
    CScopedMemoryDc source(CreateCompatibleDC(dc));
    CScopedGdiObject<HBRUSH> frame(CreateSolidBrush(kImageFrameColor));
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    for (size_t i = 0; i < m_layout.images.size(); ++i) {
        const HtmlImage& image = m_layout.images[i];
        if (image.width == 0 || image.top >= bottom || image.top + image.height <= top || image.left >= right ||
            image.left + image.width <= left)
            continue;
        RECT box = {image.left - m_scrollX, image.top - m_scrollY, image.left + image.width - m_scrollX,
                    image.top + image.height - m_scrollY};
        HBITMAP bitmap = i < m_images.size() ? ScaledBitmap(m_images[i], dc, image.width, image.height) : nullptr;
        BITMAP bm = {};
        if (bitmap && GetObjectW(bitmap, sizeof(bm), &bm)) {
            CScopedSelection select(source.Get(), bitmap);
            const int height = std::abs(int(bm.bmHeight));
            if (bm.bmWidth == image.width && height == image.height && m_images[i].opaque) {
                BitBlt(dc, box.left, box.top, image.width, image.height, source.Get(), 0, 0, SRCCOPY);
            } else if (bm.bmBitsPixel == 32) {
                BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
                GdiAlphaBlend(dc, box.left, box.top, image.width, image.height, source.Get(), 0, 0, bm.bmWidth,
                              height, blend);
            } else {
                StretchBlt(dc, box.left, box.top, image.width, image.height, source.Get(), 0, 0, bm.bmWidth,
                           height, SRCCOPY);
            }
            continue;
        }
        FrameRect(dc, &box, frame.Get());
        if (!image.alt.empty() && !m_runFonts.empty()) {
            CScopedSelection font(dc, m_runFonts[0]);
            SetTextColor(dc, kAltTextColor);
            SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
            RECT inside = {box.left + 2, box.top + 1, box.right - 2, box.bottom - 1};
            DrawTextW(dc, image.alt.c_str(), int(image.alt.size()), &inside, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
            SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
        }
    }
}

bool CHtmlView::IsOpaque(HBITMAP bitmap)
{
    DIBSECTION dib = {};
    if (GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits)
        return dib.dsBm.bmBitsPixel != 32;   // a device bitmap has no alpha to blend
    if (dib.dsBm.bmBitsPixel != 32)
        return true;
    GdiFlush();
    const BYTE* row = static_cast<const BYTE*>(dib.dsBm.bmBits);
    for (LONG y = 0; y < std::abs(dib.dsBm.bmHeight); ++y, row += dib.dsBm.bmWidthBytes)
        for (LONG x = 0; x < dib.dsBm.bmWidth; ++x)
            if (row[x * 4 + 3] != 0xFF)
                return false;
    return true;
}

// Only a picture drawn smaller than its bitmap gets a copy, which is then the
// smaller of the two; one drawn at its size or larger is drawn from itself.
HBITMAP CHtmlView::ScaledBitmap(ImageSlot& slot, HDC dc, int width, int height)
{
    BITMAP bm = {};
    if (!slot.bitmap || !GetObjectW(slot.bitmap, sizeof(bm), &bm))
        return nullptr;
    if (bm.bmWidth <= width || std::abs(int(bm.bmHeight)) <= height)
        return slot.bitmap;
    if (slot.scaled.Get() && slot.scaledSize.cx == width && slot.scaledSize.cy == height)
        return slot.scaled.Get();
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    slot.scaled.Reset(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!slot.scaled.Get())
        return slot.bitmap;
    CScopedMemoryDc from(CreateCompatibleDC(dc)), to(CreateCompatibleDC(dc));
    {
        CScopedSelection selectFrom(from.Get(), slot.bitmap);
        CScopedSelection selectTo(to.Get(), slot.scaled.Get());
        // Premultiplied pixels average correctly channel by channel, alpha too.
        SetStretchBltMode(to.Get(), HALFTONE);
        SetBrushOrgEx(to.Get(), 0, 0, nullptr);
        StretchBlt(to.Get(), 0, 0, width, height, from.Get(), 0, 0, bm.bmWidth, std::abs(int(bm.bmHeight)), SRCCOPY);
    }
    GdiFlush();
    slot.scaledSize = {width, height};
    return slot.scaled.Get();
}

void CHtmlView::ScrollTo(int x, int y)
{
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    x = std::clamp(x, 0, std::max(0, m_layout.width - int(rc.right)));
    y = std::clamp(y, 0, std::max(0, m_layout.height - int(rc.bottom)));
    if (x == m_scrollX && y == m_scrollY)
        return;
    m_scrollX = x;
    m_scrollY = y;
    if (m_vBar)
        SetScrollPos(m_hwnd, SB_VERT, y, m_redraw);
    if (m_hBar)
        SetScrollPos(m_hwnd, SB_HORZ, x, m_redraw);
    Invalidate();
}

void CHtmlView::OnScroll(int bar, int code)
{
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    const bool vertical = bar == SB_VERT;
    const int pos = vertical ? m_scrollY : m_scrollX;
    const int page = std::max(1, int(vertical ? rc.bottom : rc.right) - LineStep());
    int target = pos;
    switch (code) {
    case SB_LINEUP: target = pos - LineStep(); break;
    case SB_LINEDOWN: target = pos + LineStep(); break;
    case SB_PAGEUP: target = pos - page; break;
    case SB_PAGEDOWN: target = pos + page; break;
    case SB_TOP: target = 0; break;
    case SB_BOTTOM: target = INT_MAX / 2; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO si = {sizeof(si), SIF_TRACKPOS, 0, 0, 0, 0, 0};
        GetScrollInfo(m_hwnd, bar, &si);
        target = si.nTrackPos;
        break;
    }
    default:
        return;
    }
    if (vertical)
        ScrollTo(m_scrollX, target);
    else
        ScrollTo(target, m_scrollY);
}

void CHtmlView::OnKeyDown(UINT key)
{
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    const int page = std::max(1, int(rc.bottom) - LineStep());
    const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
    if (shift && (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN || key == VK_HOME ||
                  key == VK_END)) {
        ExtendSelection(key);
        return;
    }
    if (control && (key == 'C' || key == VK_INSERT)) {
        CopySelection();
        return;
    }
    if (control && key == 'A') {
        SelectAll();
        return;
    }
    switch (key) {
    case VK_TAB: NextLink(!shift); break;
    case VK_RETURN:
        if (m_focusLink >= 0)
            NotifyHotspot(m_focusLink);
        break;
    case VK_UP: ScrollTo(m_scrollX, m_scrollY - LineStep()); break;
    case VK_DOWN: ScrollTo(m_scrollX, m_scrollY + LineStep()); break;
    case VK_PRIOR: ScrollTo(m_scrollX, m_scrollY - page); break;
    case VK_NEXT: case VK_SPACE: ScrollTo(m_scrollX, m_scrollY + page); break;
    case VK_HOME: ScrollTo(0, 0); break;
    case VK_END: ScrollTo(m_scrollX, INT_MAX / 2); break;
    case VK_LEFT: ScrollTo(m_scrollX - 2 * LineStep(), m_scrollY); break;
    case VK_RIGHT: ScrollTo(m_scrollX + 2 * LineStep(), m_scrollY); break;
    default: break;
    }
}

void CHtmlView::OnWheel(int delta)
{
    ScrollTo(m_scrollX, m_scrollY - MulDiv(delta, 3 * LineStep(), WHEEL_DELTA));
}

void CHtmlView::OnButtonDown(int x, int y)
{
    SetFocus(m_hwnd);
    m_pressedLink = m_layout.HitTestLink(x + m_scrollX, y + m_scrollY);
    m_pressPoint = {x, y};
    m_pressed = true;
    m_dragging = false;
    const uint32_t at = m_selection.PositionAt(x + m_scrollX, y + m_scrollY);
    SetSelection(at, at);
    SetCapture(m_hwnd);
    SetTimer(m_hwnd, kHoldTimer, kHoldMs, nullptr);
}

void CHtmlView::OnButtonMove(int x, int y)
{
    if (!m_pressed || GetCapture() != m_hwnd)
        return;
    if (!m_dragging && std::abs(x - m_pressPoint.x) <= GetSystemMetrics(SM_CXDRAG) &&
        std::abs(y - m_pressPoint.y) <= GetSystemMetrics(SM_CYDRAG))
        return;   // a tap wobbles a little
    // Moved: a selection, not a tap on a link nor a hold.
    m_dragging = true;
    m_pressedLink = -1;
    KillTimer(m_hwnd, kHoldTimer);
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    if (y < 0 || y >= rc.bottom)   // past the edge the page follows the pointer
        ScrollTo(m_scrollX, m_scrollY + (y < 0 ? -LineStep() : LineStep()));
    SetSelection(m_selection.Anchor(), m_selection.PositionAt(x + m_scrollX, y + m_scrollY));
}

void CHtmlView::OnButtonUp(int x, int y)
{
    const int pressed = m_pressedLink;
    const bool wasPressed = m_pressed;
    if (GetCapture() == m_hwnd)
        ReleaseCapture();   // ends the press
    EndPress();
    if (wasPressed && pressed >= 0 && m_layout.HitTestLink(x + m_scrollX, y + m_scrollY) == pressed)
        NotifyHotspot(pressed);
}

void CHtmlView::EndPress()
{
    KillTimer(m_hwnd, kHoldTimer);
    m_pressed = m_dragging = false;
    m_pressedLink = -1;
}

// Held still: the context menu for what lies under the pointer, and no tap.
void CHtmlView::OnHold()
{
    KillTimer(m_hwnd, kHoldTimer);
    if (!m_pressed || m_dragging)
        return;
    POINT at = m_pressPoint;
    if (GetCapture() == m_hwnd)
        ReleaseCapture();
    EndPress();
    ClientToScreen(m_hwnd, &at);
    SendMessageW(m_hwnd, WM_CONTEXTMENU, WPARAM(m_hwnd), MAKELPARAM(at.x, at.y));
}

void CHtmlView::ExtendSelection(UINT key)
{
    if (m_selection.Extend(key, m_scrollY))
        Invalidate();
    const size_t active = m_selection.ActiveLine();
    if (active == SIZE_MAX)
        return;   // no text to select
    const HtmlLine& shown = m_layout.lines[active];
    ScrollIntoView(shown.top, shown.top + shown.height);
}

bool CHtmlView::NextLink(bool forward)
{
    const int count = int(m_layout.links.size());
    int next = forward ? m_focusLink + 1 : (m_focusLink < 0 ? count - 1 : m_focusLink - 1);
    // A link with no text on the page has nothing to mark: passed over.
    auto shown = [this](int link) {
        return std::any_of(m_layout.linkRects.begin(), m_layout.linkRects.end(),
                           [link](const HtmlLinkRect& r) { return r.link == link; });
    };
    while (next >= 0 && next < count && !shown(next))
        next += forward ? 1 : -1;
    m_focusLink = next >= 0 && next < count ? next : -1;
    Invalidate();
    if (m_focusLink < 0)
        return false;
    int top = INT_MAX, bottom = 0;
    for (const HtmlLinkRect& r : m_layout.linkRects) {
        if (r.link == m_focusLink) {
            top = std::min(top, r.top);
            bottom = std::max(bottom, r.bottom);
        }
    }
    ScrollIntoView(top, bottom);
    return true;
}

void CHtmlView::ScrollIntoView(int top, int bottom)
{
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    if (top < m_scrollY)
        ScrollTo(m_scrollX, top);
    else if (bottom > m_scrollY + rc.bottom)
        ScrollTo(m_scrollX, std::min(top, bottom - int(rc.bottom)));
}

bool CHtmlView::OnSetCursor()
{
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(m_hwnd, &pt);
    if (m_layout.HitTestLink(pt.x + m_scrollX, pt.y + m_scrollY) < 0)
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return true;
}

// Sends the parent a viewer notification; target must outlive the call.
void CHtmlView::Notify(UINT code, const std::wstring& target, DWORD cookie)
{
    HWND parent = GetParent(m_hwnd);
    if (!parent)
        return;
    NM_HTMLVIEW nm = {};
    nm.hdr.hwndFrom = m_hwnd;
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(m_hwnd));
    nm.hdr.code = code;
    nm.szTarget = target.c_str();
    nm.szData = L"";
    nm.dwCookie = cookie;
    SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void CHtmlView::NotifyHotspot(int link)
{
    // The parent may clear or refill the viewer while it handles the
    // notification, so it gets copies, not pointers into the layout.
    const std::wstring target = m_layout.links[size_t(link)].href;
    Notify(NM_HOTSPOT, target, 0);
    // Whatever the parent answers, the viewer itself follows no link.
}

void CHtmlView::Describe(HtmlViewLayoutInfo* info)
{
    const CHtmlLayout& L = m_layout;
    info->lines.clear();
    info->linkRects.clear();
    info->rules.clear();
    for (const HtmlLine& line : L.lines) {
        HtmlViewLineInfo li;
        li.rect = {0, line.top, L.width, line.top + line.height};
        li.hardBreak = line.hardBreak;
        for (uint32_t r = line.firstRun; r < line.firstRun + line.runCount; ++r) {
            const HtmlRun& run = L.runs[r];
            const HtmlFont& f = L.fonts[run.font];
            HtmlViewRunInfo ri;
            ri.text.assign(L.text, run.textStart, run.textLength);
            ri.rect = {run.x, L.RunTop(run), run.x + run.width, L.RunTop(run) + L.RunHeight(run)};
            ri.baseline = run.baseline;
            ri.fontPx = f.px;
            ri.bold = f.bold;
            ri.italic = f.italic;
            ri.underline = f.underline;
            ri.strike = f.strike;
            ri.mono = f.mono;
            LOGFONTW lf = {};
            GetObjectW(m_runFonts[run.font], sizeof(lf), &lf);
            ri.quality = lf.lfQuality;
            ri.faces = m_measurer.FacesOf(f, ri.text.data(), ri.text.size());
            ri.emboldened = m_measurer.Emboldened(f) > 0;
            ri.color = run.color;
            if (run.link >= 0)
                ri.href = L.links[size_t(run.link)].href;
            li.runs.push_back(std::move(ri));
        }
        info->lines.push_back(std::move(li));
    }
    for (const HtmlLinkRect& r : L.linkRects)
        info->linkRects.push_back({{r.left, r.top, r.right, r.bottom}, L.links[size_t(r.link)].href});
    for (const HtmlRule& r : L.rules)
        info->rules.push_back({r.left, r.top, r.right, r.bottom});
    info->images.clear();
    for (size_t i = 0; i < L.images.size(); ++i) {
        const HtmlImage& image = L.images[i];
        HtmlViewImageInfo ii;
        ii.src = image.src;
        ii.alt = image.alt;
        ii.box = {image.left, image.top, image.left + image.width, image.top + image.height};
        ii.hasBox = image.width > 0;
        ii.drawn = i < m_images.size() && m_images[i].bitmap;
        ii.failed = i < m_images.size() && m_images[i].failed;
        info->images.push_back(std::move(ii));
    }
    info->background = L.background;
    info->layoutWidth = m_layoutWidth;
    info->pageWidth = L.width;
    info->pageHeight = L.height;
    info->scrollX = m_scrollX;
    info->scrollY = m_scrollY;
    info->zoomLevel = m_zoom;
    info->fitToScreen = m_fitToScreen;
    info->clearType = m_clearType;
    info->layoutCount = m_layoutCount;
    info->paintCount = m_paintCount;
    info->buildMs = m_buildMs;
}

CHtmlView* ViewFromWindow(HWND hwnd)
{
    wchar_t name[32];
    if (!hwnd || !GetClassNameW(hwnd, name, 32) || lstrcmpiW(name, DISPLAYCLASS) != 0)
        return nullptr;
    return reinterpret_cast<CHtmlView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK HtmlViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CHtmlView* view = reinterpret_cast<CHtmlView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        view = new CHtmlView(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    } else if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete view;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    if (!view)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    return view->HandleMessage(msg, wParam, lParam);
}

}   // namespace

BOOL InitHTMLControl(HINSTANCE hInstance)
{
    WNDCLASSW wc = {};
    if (GetClassInfoW(hInstance, DISPLAYCLASS, &wc))
        return TRUE;
    wc.style = 0;   // no double clicks: two quick taps are two taps
    wc.lpfnWndProc = HtmlViewProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = DISPLAYCLASS;
    return RegisterClassW(&wc) != 0;
}

std::wstring HtmlView_GetPlainText(HWND hwnd)
{
    CHtmlView* view = ViewFromWindow(hwnd);
    return view ? view->Layout().PlainText() : std::wstring();
}

bool HtmlView_PaintClient(HWND hwnd, std::vector<COLORREF>* pixels, int* width, int* height)
{
    CHtmlView* view = ViewFromWindow(hwnd);
    RECT rc;
    if (!view || !pixels || !GetClientRect(hwnd, &rc) || rc.right <= 0 || rc.bottom <= 0)
        return false;
    CScopedMemoryDc dc(CreateCompatibleDC(nullptr));
    void* bits = nullptr;
    CScopedGdiObject<HBITMAP> bitmap(CreateTopDownDib(dc.Get(), rc.right, rc.bottom, &bits));
    if (!bitmap.Get() || !bits)
        return false;
    {
        CScopedSelection select(dc.Get(), bitmap.Get());
        view->PaintTo(dc.Get(), rc);
        GdiFlush();
    }
    const DWORD* p = static_cast<const DWORD*>(bits);
    pixels->resize(size_t(rc.right) * rc.bottom);
    for (size_t i = 0; i < pixels->size(); ++i)
        (*pixels)[i] = RGB(p[i] >> 16 & 0xFF, p[i] >> 8 & 0xFF, p[i] & 0xFF);
    *width = rc.right;
    *height = rc.bottom;
    return true;
}

bool HtmlView_GetLayout(HWND hwnd, HtmlViewLayoutInfo* info)
{
    CHtmlView* view = ViewFromWindow(hwnd);
    if (!view || !info)
        return false;
    view->Describe(info);
    return true;
}

bool HtmlView_GetPageSize(HWND hwnd, SIZE* size)
{
    CHtmlView* view = ViewFromWindow(hwnd);
    if (!view || !size)
        return false;
    *size = {view->Layout().width, view->Layout().height};
    return true;
}
