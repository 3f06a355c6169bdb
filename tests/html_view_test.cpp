// The viewer control driven through its messages, under a real window.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <windowsx.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "feeds/HtmlSanitizer.h"
#include "platform/HtmlView.h"
#include "platform/HtmlViewTesting.h"
#include "res/resource.h"
#include "ui/WindowBase.h"
#include "support/GuiTestUtil.h"

namespace {

// Tests the viewer control from outside, by sending it the messages a host window would send and
// reading back its layout, text, pixels, notifications and clipboard output. Load puts a page in,
// Layout and Run describe where its text ended up, and Click and Capture act on or photograph the
// window. What the control tells its parent arrives in ParentProc, which stores it in globals that
// SetUp empties before each test. The parent window is shared by the whole suite, while the
// control is made anew for each test.
const int kViewId = 1001;

// A link notification as the parent received it. The target is copied because the notification's
// pointer need not outlast the call; of szData only its presence is kept.
struct Hotspot
{
    HWND from;
    UINT_PTR id;
    UINT code;
    std::wstring target;
    bool dataPresent;
};

std::vector<Hotspot> g_hotspots;
std::vector<POINT> g_contextMenus;   // where WM_CONTEXTMENU reached the parent
// What ParentProc answers to a link notification, and whether it clears the viewer before
// answering. A test may change both; SetUp puts them back.
LRESULT g_notifyResult = 1;
bool g_clearOnNotify = false;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CONTEXTMENU) {
        // The position is a pair of signed screen coordinates, hence the signed macros instead of
        // LOWORD and HIWORD, which would turn a negative coordinate into a large positive one.
        g_contextMenus.push_back({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    }
    if (msg == WM_NOTIFY) {
        const NM_HTMLVIEW* nm = reinterpret_cast<const NM_HTMLVIEW*>(lParam);
        // The code is checked before the fields beyond the header are used, since other
        // notifications needn't carry them.
        if (nm->hdr.code == NM_HOTSPOT) {
            // Recorded before the optional clear below, because szTarget may point into the page
            // that DTM_CLEAR throws away.
            g_hotspots.push_back({nm->hdr.hwndFrom, nm->hdr.idFrom, nm->hdr.code,
                                  nm->szTarget ? nm->szTarget : L"(null)", nm->szData != nullptr});
            if (g_clearOnNotify)
                SendMessageW(nm->hdr.hwndFrom, DTM_CLEAR, 0, 0);
            return g_notifyResult;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class HtmlViewTest : public testing::Test
{
protected:
    // One top-level window for all tests: without a window manager, Wine takes
    // a while to take a visible top-level window down.
    static void SetUpTestSuite()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = g_hInstance;
        wc.lpszClassName = L"HtmlViewTestParent";
        RegisterClassW(&wc);
        // A popup without a border, so its client area is the full 240 by 320 and the child of 240
        // by 300 fits inside.
        m_parent = CreateWindowExW(0, L"HtmlViewTestParent", L"viewer", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                   nullptr, nullptr, g_hInstance, nullptr);
    }
    static void TearDownTestSuite() { DestroyWindow(m_parent); }

    void SetUp() override
    {
        ASSERT_TRUE(m_parent);
        // Called again for each test in the same process, so it has to report success on repeated
        // calls too.
        ASSERT_TRUE(InitHTMLControl(g_hInstance));
        m_view = CreateWindowExW(0, DISPLAYCLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 240, 300, m_parent,
                                 reinterpret_cast<HMENU>(INT_PTR(kViewId)), g_hInstance, nullptr);
        ASSERT_TRUE(m_view);
        g_hotspots.clear();
        g_contextMenus.clear();
        g_notifyResult = 1;
        g_clearOnNotify = false;
    }
    void TearDown() override { DestroyWindow(m_view); }

    // Replaces the page in the order the control needs: clear, add the source, then declare it
    // complete. SendMessageW returns only when the control has handled the message, so the layout
    // can be read straight afterwards. Messages the control posts to itself stay queued, since
    // nothing is pumped here.
    void Load(const std::wstring& html)
    {
        SendMessageW(m_view, DTM_CLEAR, 0, 0);
        SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(html.c_str()));
        SendMessageW(m_view, DTM_ENDOFSOURCE, 0, 0);
    }
    // Returns a snapshot. It doesn't follow later scrolling, zooming or loading, so a test has to
    // call this again after each such step.
    HtmlViewLayoutInfo Layout()
    {
        HtmlViewLayoutInfo info;
        EXPECT_TRUE(HtmlView_GetLayout(m_view, &info));
        return info;
    }
    std::wstring Text() { return HtmlView_GetPlainText(m_view); }
    // Taps at a point given in page coordinates, the ones used by the layout's rectangles. A link
    // at y 5000 with the page scrolled to 4800 is pressed at client row 200. The point must be in
    // view for the tap to mean anything.
    void Click(int pageX, int pageY)
    {
        HtmlViewLayoutInfo info = Layout();
        LPARAM at = MAKELPARAM(pageX - info.scrollX, pageY - info.scrollY);
        SendMessageW(m_view, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(m_view, WM_LBUTTONUP, 0, at);
    }
    // The first run whose text contains the given text.
    HtmlViewRunInfo Run(const wchar_t* text)
    {
        // The loop binds to a member of the temporary layout, which keeps the whole temporary
        // alive until the loop ends. The run is returned as a copy, so it outlives the layout.
        for (const HtmlViewLineInfo& line : Layout().lines)
            for (const HtmlViewRunInfo& run : line.runs)
                if (run.text.find(text) != std::wstring::npos)
                    return run;
        // This marks the test as failed but lets it go on with an empty run, so checks on that run
        // may fail as well.
        ADD_FAILURE() << "no run with the text";
        return HtmlViewRunInfo{};
    }

    // The client area as drawn on the screen, as COLORREFs row by row.
    struct Pixels
    {
        int width = 0, height = 0;
        std::vector<COLORREF> at;
        // Row by row from the top, without a bounds check: callers must keep x and y inside width
        // and height.
        COLORREF operator()(int x, int y) const { return at[size_t(y) * size_t(width) + size_t(x)]; }
    };
    // Repaints the control and copies its pixels out of the window. The rows come back in client
    // coordinates, so a run's rectangle must be shifted by the scroll offset before it is looked
    // up, unless the page is at its top.
    Pixels Capture()
    {
        // RDW_UPDATENOW makes the paint happen within this call; without it the copy below could
        // pick up the previous page.
        RedrawWindow(m_view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        RECT rc;
        GetClientRect(m_view, &rc);
        Pixels p;
        p.width = rc.right;
        p.height = rc.bottom;
        HDC screen = GetDC(m_view);
        HDC mem = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        // A negative height asks for rows from the top down, which is the order Pixels expects.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), p.width, -p.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, p.width, p.height, screen, 0, 0, SRCCOPY);
        // GDI may hold drawing calls back in a batch. The bitmap's memory is read directly below,
        // so the copy has to be finished first.
        GdiFlush();
        const DWORD* px = static_cast<const DWORD*>(bits);
        // The bitmap holds red in bits 16 to 23, a COLORREF in its low byte. The value 0x00FFFFBB
        // read here becomes RGB(0xFF, 0xFF, 0xBB), comparable with the colours in the tests.
        for (int i = 0; i < p.width * p.height; ++i)
            p.at.push_back(RGB(px[i] >> 16 & 0xFF, px[i] >> 8 & 0xFF, px[i] & 0xFF));
        // A bitmap can't be deleted while a device context has it selected, so the old one goes
        // back in first.
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(m_view, screen);
        return p;
    }

    static HWND m_parent;
    HWND m_view = nullptr;
};

HWND HtmlViewTest::m_parent = nullptr;

// Builds filler from nine words in rotation, each followed by a space. The text thus ends in a
// space, which the viewer doesn't show; a test comparing it has to cut that off.
std::wstring LongText(int words)
{
    std::wstring s;
    const wchar_t* pool[] = {L"feed", L"reader", L"headline", L"small", L"screen", L"a", L"paragraph", L"of", L"news"};
    for (int i = 0; i < words; ++i) {
        s += pool[i % 9];
        s += L' ';
    }
    return s;
}

TEST_F(HtmlViewTest, SeveralAddTextCallsFormOneDocument)
{
    SendMessageW(m_view, DTM_CLEAR, 0, 0);
    // The cuts fall inside a tag name, a word and an entity, so the pieces only make sense once
    // the viewer has joined them.
    for (const wchar_t* piece : {L"<html><body><str", L"ong>bo", L"ld</strong> and &am", L"p; more</body></html>"})
        SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(piece));
    EXPECT_EQ(Text(), L"");   // nothing shows before the page is complete
    SendMessageW(m_view, DTM_ENDOFSOURCE, 0, 0);
    EXPECT_EQ(Text(), L"bold and & more");
    EXPECT_TRUE(Run(L"bold").bold);
    EXPECT_FALSE(Run(L"more").bold);

    // WM_GETTEXT gives the same text.
    wchar_t buffer[64];
    // Both answers leave out the terminating null: 4 + 1 + 3 + 1 + 1 + 1 + 4 characters make 15.
    // The 64 passed with WM_GETTEXT does count it.
    EXPECT_EQ(SendMessageW(m_view, WM_GETTEXTLENGTH, 0, 0), 15);
    EXPECT_EQ(SendMessageW(m_view, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(buffer)), 15);
    EXPECT_STREQ(buffer, L"bold and & more");
}

TEST_F(HtmlViewTest, ClearEmptiesTheViewer)
{
    Load(L"<body bgcolor=\"FFFFBB\"><a href=\"http://x/\">link</a> text</body>");
    ASSERT_FALSE(Layout().lines.empty());
    SendMessageW(m_view, DTM_CLEAR, 0, 0);
    HtmlViewLayoutInfo info = Layout();
    EXPECT_TRUE(info.lines.empty());
    EXPECT_TRUE(info.linkRects.empty());
    // The first page set its own background, so white shows that clearing resets the page's
    // colours along with its text.
    EXPECT_EQ(info.background, RGB(255, 255, 255));
    EXPECT_EQ(Text(), L"");
    // Text added after a clear starts a new document.
    Load(L"second");
    EXPECT_EQ(Text(), L"second");

    // A long page's scroll bar goes once the viewer stays empty.
    Load(LongText(600));
    ASSERT_TRUE(GetWindowLongW(m_view, GWL_STYLE) & WS_VSCROLL);
    SendMessageW(m_view, DTM_CLEAR, 0, 0);
    // The bar is allowed to go a little later than the text, through a message in the queue, so
    // the queue is drained before the style is checked.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_FALSE(GetWindowLongW(m_view, GWL_STYLE) & WS_VSCROLL);
    EXPECT_TRUE(Layout().lines.empty());
}

TEST_F(HtmlViewTest, TextWrapsToTheControlWidthBetweenWords)
{
    const std::wstring text = LongText(60);
    Load(L"<p>" + text + L"</p>");
    HtmlViewLayoutInfo info = Layout();
    ASSERT_GT(info.lines.size(), 3u);
    RECT client;
    GetClientRect(m_view, &client);
    EXPECT_LE(info.layoutWidth, 240);
    for (const HtmlViewLineInfo& line : info.lines) {
        // Has to hold before back() is called, which is undefined on an empty vector.
        ASSERT_FALSE(line.runs.empty());
        EXPECT_LE(line.runs.back().rect.right, client.right) << "line runs off the page";
        // Every line starts and ends with a whole word.
        std::wstring t = line.Text();
        EXPECT_NE(t.front(), L' ');
        EXPECT_NE(t.back(), L' ');
    }
    // Joined again, the lines give the words back, none split.
    std::wstring expected = text.substr(0, text.size() - 1);
    // The expected text is the source less its final space. Equality also shows that a wrapped
    // line end counts as a space in the plain text and not as a line break.
    EXPECT_EQ(Text(), expected);
}

TEST_F(HtmlViewTest, FitToScreenOffLaysOutWiderWithHorizontalScrolling)
{
    Load(LongText(80));
    HtmlViewLayoutInfo fit = Layout();
    SendMessageW(m_view, DTM_ENABLESHRINK, 0, 0);
    // Nothing is loaded again: switching fit off has to lay out the page the viewer already holds.
    HtmlViewLayoutInfo wide = Layout();
    EXPECT_FALSE(wide.fitToScreen);
    EXPECT_GE(wide.layoutWidth, 640);
    EXPECT_LT(wide.lines.size(), fit.lines.size());
    EXPECT_TRUE(GetWindowLongW(m_view, GWL_STYLE) & WS_HSCROLL);
    SendMessageW(m_view, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_GT(Layout().scrollX, 0);
    SendMessageW(m_view, DTM_ENABLESHRINK, 0, 1);
    HtmlViewLayoutInfo again = Layout();
    EXPECT_EQ(again.lines.size(), fit.lines.size());
    // The offset must go back to 0 by itself. The narrow page has nothing to scroll sideways, and
    // a leftover offset would hide its left edge.
    EXPECT_EQ(again.scrollX, 0);
    EXPECT_FALSE(GetWindowLongW(m_view, GWL_STYLE) & WS_HSCROLL);
}

TEST_F(HtmlViewTest, FitToScreenNeverWrapsUnderAScrollBar)
{
    // Pages around the window's height, with and without a line too wide for it.
    for (const wchar_t* wide : {L"", L"<pre>a preformatted line far wider than the small screen is</pre>"}) {
        // Steps the page through the window's height one line at a time. The delicate pages are
        // those that only just fit, because a vertical bar takes width and a horizontal bar takes
        // height, and either can call for the other.
        for (int lines = 1; lines < 40; ++lines) {
            std::wstring html = wide;
            for (int i = 0; i < lines; ++i)
                html += L"a line of text<br>";
            Load(html);
            HtmlViewLayoutInfo info = Layout();
            RECT client;
            GetClientRect(m_view, &client);
            const LONG style = GetWindowLongW(m_view, GWL_STYLE);
            EXPECT_LE(info.layoutWidth, client.right) << lines;
            // The client area already excludes any bars, so this asks for a vertical bar exactly
            // when the page is taller than what is left. A bar kept without need fails as well as
            // a missing one.
            EXPECT_EQ(bool(style & WS_VSCROLL), info.pageHeight > client.bottom) << lines;
            // The first character of an empty string is its null, so this is true just for the
            // page with the wide preformatted line.
            EXPECT_EQ(bool(style & WS_HSCROLL), *wide != 0) << lines;
        }
    }
}

TEST_F(HtmlViewTest, ResizingRewrapsThePage)
{
    Load(LongText(40));
    size_t lines = Layout().lines.size();
    // The control gets its new size within this call, so the layout below is already the rewrapped
    // one.
    MoveWindow(m_view, 0, 0, 120, 300, TRUE);
    EXPECT_GT(Layout().lines.size(), lines);
    EXPECT_LE(Layout().layoutWidth, 120);
}

TEST_F(HtmlViewTest, ZoomChangesTheTextSizeWithoutWritingThePageAgain)
{
    Load(L"<p>" + LongText(30) + L"<small>fine print</small></p>");
    int previousPx = 0;
    size_t previousLines = 0;
    // The page was loaded once before the loop, so each level has to lay out the same held page
    // again. Text must grow at each step, small print must stay smaller than the rest, and the
    // number of lines may not fall.
    for (int zoom = 0; zoom <= 4; ++zoom) {
        SendMessageW(m_view, DTM_ZOOMLEVEL, 0, zoom);
        HtmlViewLayoutInfo info = Layout();
        EXPECT_EQ(info.zoomLevel, zoom);
        int px = Run(L"feed").fontPx;
        EXPECT_GT(px, previousPx) << "zoom " << zoom;
        EXPECT_LT(Run(L"fine").fontPx, px);
        EXPECT_GE(info.lines.size(), previousLines);
        previousPx = px;
        previousLines = info.lines.size();
    }
    SendMessageW(m_view, DTM_ZOOMLEVEL, 0, 2);
    EXPECT_GE(Run(L"feed").fontPx, 12);
    EXPECT_LE(Run(L"feed").fontPx, 14);

    // Zooming keeps the reader's place on a long page.
    Load(L"<p>" + LongText(600) + L"</p>");
    for (int i = 0; i < 10; ++i)
        SendMessageW(m_view, WM_KEYDOWN, VK_NEXT, 0);
    HtmlViewLayoutInfo before = Layout();
    ASSERT_GT(before.scrollY, 0);
    SendMessageW(m_view, DTM_ZOOMLEVEL, 0, 4);
    HtmlViewLayoutInfo after = Layout();
    // The place is compared as a share of the page's height, since the offset itself must change
    // with the zoom. An offset of 2000 on a page of 8000 is 0.25, and on a page grown to 16000 it
    // should be near 4000.
    double placeBefore = double(before.scrollY) / before.pageHeight, placeAfter = double(after.scrollY) / after.pageHeight;
    EXPECT_NEAR(placeAfter, placeBefore, 0.02);
    EXPECT_GT(after.pageHeight, before.pageHeight);
}

TEST_F(HtmlViewTest, ClearTypeSwitchesTheFontQuality)
{
    Load(L"some <b>text</b>");
    // Sent after the page was loaded, so the new quality has to reach text that is already laid
    // out.
    SendMessageW(m_view, DTM_ENABLECLEARTYPE, 0, 1);
    EXPECT_EQ(Run(L"some").quality, CLEARTYPE_QUALITY);
    // Bold is drawn crisp where plain text of its size is (see below).
    EXPECT_TRUE(Run(L"text").quality == CLEARTYPE_QUALITY || Run(L"text").quality == NONANTIALIASED_QUALITY);
    SendMessageW(m_view, DTM_ENABLECLEARTYPE, 0, 0);
    EXPECT_EQ(Run(L"some").quality, ANTIALIASED_QUALITY);
    EXPECT_EQ(Text(), L"some text");
}

// A run split off only by its colour must draw exactly where the same words
// drawn in one piece do: the gap before it is one space, not one space plus
// what the driver's own glyph advances made of the measured widths.
TEST_F(HtmlViewTest, ARunDrawsExactlyWhereItsTextDrawsWithinTheLine)
{
    const std::wstring start = L"<body bgcolor=\"FFFFBB\">";
    const std::wstring plain = start + L"Harbour master Tobias Renwick said the new stage had passed its load test on "
                                       L"Friday. Crossings run every two hours until the summer timetable starts; "
                                       L"see the winter timetable.</body>";
    // The same sentences as above with some words in a colour one step from black. That is enough
    // to make them separate runs while the letters stay the same, so a difference in position can
    // only come from the splitting.
    const std::wstring split = start + L"Harbour master <font color=\"#000001\">Tobias Renwick</font> said the new "
                                       L"stage had passed its load test on Friday. Crossings run every two hours "
                                       L"until the <font color=\"#000001\">summer</font> timetable starts; see the "
                                       L"<font color=\"#000001\">winter</font> timetable.</body>";
    for (int clearType = 0; clearType < 2; ++clearType) {
        for (int zoom = 0; zoom <= 4; ++zoom) {
            SendMessageW(m_view, DTM_ENABLECLEARTYPE, 0, clearType);
            SendMessageW(m_view, DTM_ZOOMLEVEL, 0, zoom);
            Load(plain);
            const Pixels one = Capture();
            Load(split);
            // If the coloured words didn't form runs of their own, both pages would be drawn alike
            // and the comparison would show nothing.
            ASSERT_GT(Layout().lines[0].runs.size(), 1u);
            const Pixels two = Capture();
            ASSERT_EQ(one.at.size(), two.at.size());
            int firstX = -1, firstY = -1;
            // Both loops stop once a difference is found, so the message names the topmost one,
            // and the leftmost in its row.
            for (int y = 0; y < one.height && firstX < 0; ++y) {
                for (int x = 0; x < one.width && firstX < 0; ++x) {
                    // Compares only whether a pixel is page or ink. The two blacks differ by
                    // design, and comparing full colours would report each coloured word as a
                    // mismatch.
                    if ((one(x, y) == RGB(0xFF, 0xFF, 0xBB)) != (two(x, y) == RGB(0xFF, 0xFF, 0xBB))) {
                        firstX = x;
                        firstY = y;
                    }
                }
            }
            EXPECT_EQ(firstX, -1) << "zoom " << zoom << ", ClearType " << clearType
                                  << ": the text drawn in pieces differs first at " << firstX << "," << firstY;
        }
    }
    // Leaves ClearType off and zoom at 2, so these settings don't depend on where the loops ended.
    SendMessageW(m_view, DTM_ENABLECLEARTYPE, 0, 0);
    SendMessageW(m_view, DTM_ZOOMLEVEL, 0, 2);
}

// Text of one size is either all smoothed or all crisp, whatever its style: a
// smoothed bold word among crisp plain ones looks as if it sat on a grey box.
TEST_F(HtmlViewTest, EveryStyleOfOneSizeIsSmoothedAlike)
{
    // The page's colour and the pure text colours it uses, apart from black. A pixel that is none
    // of these is a blend, which is how smoothed text is recognised below.
    const COLORREF page = RGB(0xFF, 0xFF, 0xBB), red = RGB(0xCC, 0, 0), link = RGB(0, 0, 0xEE);
    Load(L"<body bgcolor=\"FFFFBB\">plain words <b>bold words</b> <i>italic words</i> <b><i>bold italic</i></b> "
         L"<a href=\"http://x/\">link words</a> <font color=\"#CC0000\">red words</font> <u>underlined</u> "
         L"<tt>typewriter</tt> <small>small words <b>small bold</b> <i>small italic</i></small> "
         L"<big>big words <b>big bold</b></big></body>");
    for (int clearType = 0; clearType < 2; ++clearType) {
        for (int zoom = 0; zoom <= 4; ++zoom) {
            SendMessageW(m_view, DTM_ENABLECLEARTYPE, 0, clearType);
            SendMessageW(m_view, DTM_ZOOMLEVEL, 0, zoom);
            const Pixels pixels = Capture();
            const HtmlViewLayoutInfo info = Layout();
            // Per size: whether a run of it was drawn with shades, and which.
            std::map<int, std::pair<bool, std::wstring>> bySize;
            for (const HtmlViewLineInfo& line : info.lines) {
                for (const HtmlViewRunInfo& run : line.runs) {
                    // A run of spaces has no ink and would always look crisp, which would clash
                    // with smoothed words of its size.
                    if (run.text.find_first_not_of(L' ') == std::wstring::npos)
                        continue;
                    const RECT r = run.rect;
                    bool shaded = false;
                    // Turns the run's rectangle into client coordinates and clips it to the
                    // captured area, as Pixels doesn't check its bounds.
                    for (int y = std::max(0L, r.top - info.scrollY); y < std::min<LONG>(pixels.height, r.bottom - info.scrollY); ++y)
                        for (int x = std::max(0L, r.left - info.scrollX); x < std::min<LONG>(pixels.width, r.right - info.scrollX); ++x) {
                            const COLORREF c = pixels(x, y);
                            shaded = shaded || (c != page && c != RGB(0, 0, 0) && c != red && c != link);
                        }
                    // The first run of a size is stored; for later ones emplace changes nothing
                    // and returns the stored entry. If plain words at 13 pixels were crisp, false
                    // is kept, and a smoothed bold run at 13 pixels then fails the comparison,
                    // with both texts named in the message.
                    auto seen = bySize.emplace(run.fontPx, std::make_pair(shaded, run.text));
                    EXPECT_EQ(seen.first->second.first, shaded)
                        << "zoom " << zoom << ", ClearType " << clearType << ", " << run.fontPx << " px: "
                        << testing::PrintToString(run.text) << " and "
                        << testing::PrintToString(seen.first->second.second) << " are drawn differently";
                }
            }
        }
    }
    SendMessageW(m_view, DTM_ENABLECLEARTYPE, 0, 0);
    SendMessageW(m_view, DTM_ZOOMLEVEL, 0, 2);
}

// At every text size bold is visibly heavier than plain text, and a link's
// underline runs below its descenders, not through them.
TEST_F(HtmlViewTest, BoldIsBoldAndUnderlinesClearTheDescendersAtEverySize)
{
    const COLORREF page = RGB(0xFF, 0xFF, 0xBB), link = RGB(0, 0, 0xEE);
    Load(L"<body bgcolor=\"FFFFBB\"><strong><a href=\"http://x/\">gjpqy gjpqy</a></strong><br>"
         L"<b>Wordsmith</b> Wordsmith<br><small><b>Wordsmith</b> Wordsmith<br>"
         L"<a href=\"http://x/\">gjpqy gjpqy</a></small></body>");
    for (int zoom = 0; zoom <= 4; ++zoom) {
        SendMessageW(m_view, DTM_ZOOMLEVEL, 0, zoom);
        const Pixels pixels = Capture();
        const HtmlViewLayoutInfo info = Layout();
        // Sums how dark a rectangle is. Page pixels count 0 and black counts 1, and a pixel with
        // green at 128 counts 127 / 255, about 0.5. Green serves because it is full in the page's
        // colour, unlike blue. The rectangles are used unshifted, since this short page stays at
        // its top.
        auto ink = [&](const RECT& r) {
            double amount = 0;
            for (int y = std::max(0L, r.top); y < std::min<LONG>(pixels.height, r.bottom); ++y)
                for (int x = std::max(0L, r.left); x < std::min<LONG>(pixels.width, r.right); ++x)
                    amount += pixels(x, y) == page ? 0 : double(255 - GetGValue(pixels(x, y))) / 255;
            return amount;
        };
        std::vector<HtmlViewRunInfo> bold, plain, links;
        // Links are sorted out first whatever their weight, so the bold link in the first line
        // doesn't end up among the bold samples.
        for (const HtmlViewLineInfo& line : info.lines)
            for (const HtmlViewRunInfo& run : line.runs)
                (run.href.empty() ? (run.bold ? bold : plain) : links).push_back(run);
        // One bold word in normal size and one in small print. A count other than two would mean
        // the runs are split differently from what the pairing below relies on.
        ASSERT_EQ(bold.size(), 2u);
        ASSERT_EQ(links.size(), 2u);
        for (size_t i = 0; i < bold.size(); ++i) {
            const HtmlViewRunInfo* same = nullptr;
            // The plain partner has to be the same word in the same size, as only then does the
            // amount of ink reflect the weight alone.
            for (const HtmlViewRunInfo& p : plain)
                if (p.fontPx == bold[i].fontPx && p.text.find(L"Wordsmith") != std::wstring::npos)
                    same = &p;
            ASSERT_TRUE(same);
            // Demands a fifth more ink: if the plain word sums to 50, the bold one must exceed 60.
            EXPECT_GT(ink(bold[i].rect), ink(same->rect) * 1.2)
                << "zoom " << zoom << ", " << bold[i].fontPx << " px: bold is no heavier than plain text";
        }
        for (const HtmlViewRunInfo& run : links) {
            // The underline is the row of the run's colour that spans it, in
            // the run's box; no other ink lies at or below it.
            const RECT r = run.rect;
            // Row numbers found by the scan below, with -1 for none.
            int underline = -1, lowestOther = -1;
            for (int y = r.top; y < std::min<LONG>(pixels.height, r.bottom); ++y) {
                int count = 0;
                for (int x = r.left; x < r.right; ++x)
                    count += pixels(x, y) != page;
                // A row with ink in each column of the run is taken as the underline, and the
                // first such row is kept if it is several pixels thick. Rows with some ink are
                // letters. In a run 70 wide, 70 inked pixels in row 14 and 9 in row 13 give 14 and
                // 13, which passes; letter ink reaching row 15 would fail.
                if (count == r.right - r.left) {
                    if (underline < 0)
                        underline = y;
                } else if (count > 0) {
                    lowestOther = y;
                }
            }
            ASSERT_GE(underline, 0) << "zoom " << zoom << ": no underline under the link";
            EXPECT_GT(underline, lowestOther)
                << "zoom " << zoom << ", " << run.fontPx << " px: the underline at row " << underline
                << " runs through the descenders, which reach row " << lowestOther;
            // Makes sure the full row has the link's own colour and isn't some other line across
            // the run.
            EXPECT_EQ(pixels(r.left + 1, underline), link);
        }
    }
    SendMessageW(m_view, DTM_ZOOMLEVEL, 0, 2);
}

TEST_F(HtmlViewTest, ClickInsideALinkNotifiesTheParentWithItsExactTarget)
{
    // The first address holds an entity and a fragment, the second is in single quotes with spaces
    // around it, so both decoding and untouched passing on are covered.
    Load(L"<p>Before <a href=\"http://news.example/item?id=7&amp;ref=rss#top\">the <b>link</b> text</a> after</p>"
         L"<p><a href=' relative/page.html '>second</a></p>");
    HtmlViewLayoutInfo info = Layout();
    ASSERT_FALSE(info.linkRects.empty());
    const RECT r = info.linkRects[0].rect;
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, L"http://news.example/item?id=7&ref=rss#top");
    EXPECT_EQ(g_hotspots[0].from, m_view);
    EXPECT_EQ(g_hotspots[0].id, UINT_PTR(kViewId));
    EXPECT_EQ(g_hotspots[0].code, UINT(NM_HOTSPOT));
    EXPECT_TRUE(g_hotspots[0].dataPresent);

    // The link is drawn underlined in the link colour; the bold part is part of it.
    HtmlViewRunInfo bold = Run(L"link");
    EXPECT_TRUE(bold.bold && bold.underline);
    EXPECT_EQ(bold.href, L"http://news.example/item?id=7&ref=rss#top");
    EXPECT_EQ(bold.color, RGB(0, 0, 0xEE));
    // The bold word sits inside the link, so it is a run of its own that must still lead to the
    // same target.
    Click((bold.rect.left + bold.rect.right) / 2, bold.rect.top + 1);
    EXPECT_EQ(g_hotspots.size(), 2u);

    // Outside any link: plain text, the margin, below the page.
    HtmlViewRunInfo before = Run(L"Before");
    EXPECT_TRUE(before.href.empty());
    // Plain text, the margin and the empty area under the text: the count must still be two after
    // all three.
    Click(before.rect.left + 2, before.rect.top + 2);
    Click(1, 1);
    Click(200, 290);
    EXPECT_EQ(g_hotspots.size(), 2u);

    // The target is given as written, spaces and all.
    HtmlViewRunInfo second = Run(L"second");
    Click(second.rect.left + 2, second.rect.top + 2);
    ASSERT_EQ(g_hotspots.size(), 3u);
    EXPECT_EQ(g_hotspots[2].target, L" relative/page.html ");

    // A press on one link and release elsewhere is no tap.
    SendMessageW(m_view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(second.rect.left + 2, second.rect.top + 2 - info.scrollY));
    SendMessageW(m_view, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(g_hotspots.size(), 3u);
}

TEST_F(HtmlViewTest, AParentThatClearsTheViewerOnATapIsSafe)
{
    // The parent sends DTM_CLEAR while the viewer is still waiting for its answer to the
    // notification. The page and the tapped link are gone when that call returns, so the viewer
    // must not lean on them afterwards.
    g_clearOnNotify = true;
    g_notifyResult = 0;
    Load(L"<a href=\"http://a.example/\">tap me</a>");
    HtmlViewRunInfo run = Run(L"tap");
    Click(run.rect.left + 2, run.rect.top + 2);
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, L"http://a.example/");
    EXPECT_EQ(Text(), L"");
}

TEST_F(HtmlViewTest, ScrollsWithKeysWheelAndScrollBar)
{
    Load(L"<p>" + LongText(600) + L"</p>");
    HtmlViewLayoutInfo info = Layout();
    ASSERT_GT(info.pageHeight, 600);
    EXPECT_TRUE(GetWindowLongW(m_view, GWL_STYLE) & WS_VSCROLL);
    // The structure's size must be filled in before the call, and SIF_ALL asks for range, page and
    // position together.
    SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(m_view, SB_VERT, &si));
    // The scroll range is inclusive and starts at 0, so a page of 8000 pixels has 7999 as its
    // maximum. With a thumb of 300 the last position is then 7700, the page's height less the
    // client's, which is what the End key is held to below.
    EXPECT_EQ(si.nMax, info.pageHeight - 1);
    RECT client;
    GetClientRect(m_view, &client);
    EXPECT_EQ(int(si.nPage), client.bottom);
    // The page was laid out beside the scroll bar, not under it.
    EXPECT_LE(info.layoutWidth, client.right);

    SendMessageW(m_view, WM_KEYDOWN, VK_DOWN, 0);
    int line = Layout().scrollY;
    EXPECT_GT(line, 0);
    SendMessageW(m_view, WM_KEYDOWN, VK_NEXT, 0);
    int page = Layout().scrollY;
    // The first step began at 0, so line is both a position and the length of one line step; a
    // page step has to be longer.
    EXPECT_GT(page - line, line);
    // The distance sits in the high word as a signed number, and a negative one turns the wheel
    // towards the user, which scrolls down.
    SendMessageW(m_view, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
    EXPECT_GT(Layout().scrollY, page);
    SendMessageW(m_view, WM_VSCROLL, SB_LINEUP, 0);
    SendMessageW(m_view, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(Layout().scrollY, info.pageHeight - client.bottom);
    ASSERT_TRUE(GetScrollInfo(m_view, SB_VERT, &si));
    EXPECT_EQ(si.nPos, info.pageHeight - client.bottom);
    SendMessageW(m_view, WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_LT(Layout().scrollY, info.pageHeight - client.bottom);
    SendMessageW(m_view, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(Layout().scrollY, 0);
    // Already at the top: the offset has to stop at 0 and not turn negative.
    SendMessageW(m_view, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(Layout().scrollY, 0);

    // A link far down the page is hit where it is shown after scrolling.
    Load(L"<p>" + LongText(600) + L"</p><a href=\"http://end.example/\">end</a>");
    // The link is now far from the page's start, so a viewer that compared the pointer with page
    // coordinates without adding its offset would miss it.
    SendMessageW(m_view, WM_KEYDOWN, VK_END, 0);
    HtmlViewRunInfo end = Run(L"end");
    Click(end.rect.left + 2, end.rect.top + 2);
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, L"http://end.example/");
    // A new page starts at the top.
    Load(L"<p>" + LongText(600) + L"</p>");
    // The view was at the end of the previous page, so an offset of 0 shows that loading resets
    // it.
    EXPECT_EQ(Layout().scrollY, 0);
}

TEST_F(HtmlViewTest, RedrawOffHoldsPaintingBackUntilTurnedOn)
{
    Load(L"first");
    // Gets any pending paint out of the way before the count is taken, so that a later increase
    // can only come from the steps below.
    UpdateWindow(m_view);
    int painted = Layout().paintCount;
    SendMessageW(m_view, DTM_CLEAR, 0, 0);
    SendMessageW(m_view, WM_SETREDRAW, FALSE, 0);
    SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(L"<b>second</b>"));
    SendMessageW(m_view, DTM_ENDOFSOURCE, 0, 0);
    // Together with UpdateWindow this would normally force a paint at once, so an unchanged count
    // means the viewer held it back.
    InvalidateRect(m_view, nullptr, FALSE);
    UpdateWindow(m_view);
    EXPECT_EQ(Layout().paintCount, painted);
    EXPECT_EQ(Text(), L"second");   // laid out all the same
    SendMessageW(m_view, WM_SETREDRAW, TRUE, 0);
    UpdateWindow(m_view);
    EXPECT_GT(Layout().paintCount, painted);
}

TEST_F(HtmlViewTest, HostileInputRendersWithoutCrashOrHang)
{
    // Eight kinds of tag, each opened 10000 times and never closed, which makes 80000 levels. Code
    // that recursed once per level would be at risk of running out of stack.
    std::wstring nested;
    for (const wchar_t* tag : {L"b", L"div", L"blockquote", L"ul", L"font size=+1", L"sup", L"a href=x", L"table"})
        for (int i = 0; i < 10000; ++i)
            nested += std::wstring(L"<") + tag + L">";
    std::wstring lists;
    for (int i = 0; i < 10000; ++i)
        lists += L"<ol><li>item";
    std::wstring closers;
    for (int i = 0; i < 10000; ++i)
        closers += L"<i></b></p></td></li></ul>";
    std::wstring big;
    while (big.size() < 1000000)
        big += L"<p>Some <b>bold</b> &amp; <a href=\"http://x.example/?a=1&amp;b=2\">linked</a> text. "
               L"<img src=\"x.png\" alt=\"pic\"><br></p>";
    std::wstring random;
    // A fixed seed, so the random pages are the same in each run and a failure can be repeated.
    std::mt19937 rng(1234);
    for (int i = 0; i < 200000; ++i) {
        // The result lies between 1 and 0xFFFF. Zero is left out because the page is passed as a
        // null-terminated string and would end there.
        wchar_t c = wchar_t(rng() % 0xFFFF + 1);
        random.push_back(c);
    }
    std::wstring randomAscii;
    const wchar_t alphabet[] = L"<>&;#x/=\"' abp!-\n";
    // The array has 18 elements with its null, so the index runs from 0 to 16 and the null is
    // never picked. The characters are mostly those that steer a parser, so the text is dense with
    // broken tags and entities.
    for (int i = 0; i < 200000; ++i)
        randomAscii.push_back(alphabet[rng() % (sizeof(alphabet) / sizeof(wchar_t) - 1)]);
    std::wstring oneWord(300000, L'w');
    std::wstring longPreLine = L"<pre>" + std::wstring(300000, L'p') + L"</pre>";

    // The order matters: entries 1, 6 and 7 are loaded again by index after the loop, so a new
    // page belongs behind them.
    const std::wstring cases[] = {
        L"<b>unclosed <i>tags <a href=\"x\">everywhere",
        L"a < b and c > d, 1<2, <3, <>, </>, < /p>",
        L"<a href=\"never closed>text</a> more",
        L"<p class='x' id=\"y\" data-z=unquoted =bad == \"\" '>'>after</p>",
        L"&amp &#; &#x; &#xZZ; &#99999999999999; &#0; &#xD800; &unknownentity; &",
        L"<!-- a comment that never ends",
        L"<script>document.write('<b>no</b>')",
        L"<style>p { color: red }</style><title>t</title>shown",
        L"</p></div></li></table></a></b>",
        L"<table><td>cell<tr>row<th>head</table></td></tr>",
        L"<pre>\ttabs\tand\r\nlines\n\n\n</pre>",
        L"\xD800\xDC00 lone \xDC00 \xD800",
        L"<img><img alt><img alt=\"\"><img width=1 height=1>",
        L"<font size=\"+999999999999\">big</font><font size=\"-99999\">small</font><font color=#GGG>c</font>",
        nested, lists, closers, big, random, randomAscii, oneWord, longPreLine,
    };
    for (const std::wstring& html : cases) {
        Load(html);
        HtmlViewLayoutInfo info = Layout();
        EXPECT_GE(info.pageHeight, 0);
        // Painted at the top and again after the End key, so drawing is tried at both ends of the
        // page and not just its layout.
        UpdateWindow(m_view);
        SendMessageW(m_view, WM_KEYDOWN, VK_END, 0);
        UpdateWindow(m_view);
    }
    // The shown parts are what a reader would expect.
    Load(cases[1]);
    // A bracket followed by a space or a digit is kept as text, and so is the empty pair, but the
    // empty closing tag vanishes and leaves its comma behind.
    EXPECT_EQ(Text(), L"a < b and c > d, 1<2, <3, <>, , < /p>");
    Load(cases[6]);
    // The script is never closed, so the rest of the page belongs to it and none of it may show.
    EXPECT_EQ(Text(), L"");
    Load(cases[7]);
    EXPECT_EQ(Text(), L"shown");
    Load(oneWord);
    HtmlViewLayoutInfo info = Layout();
    // The word has no place to break. Over 100 lines for 300000 letters shows that it is broken at
    // the page's edge all the same.
    EXPECT_GT(info.lines.size(), 100u);   // cut at the line's end rather than run off
    EXPECT_LE(info.pageWidth, 240);
}

TEST_F(HtmlViewTest, AnOversizedPageIsCutRatherThanTakingAllMemory)
{
    std::wstring chunk;
    // Grows by five characters until it reaches 1048576, so the chunk ends up at 1048580 and each
    // one ends on a full word.
    while (chunk.size() < (1u << 20))
        chunk += L"word ";
    SendMessageW(m_view, DTM_CLEAR, 0, 0);
    for (int i = 0; i < 6; ++i)   // 6 M characters in all
        SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(chunk.c_str()));
    SendMessageW(m_view, DTM_ENDOFSOURCE, 0, 0);
    size_t length = size_t(SendMessageW(m_view, WM_GETTEXTLENGTH, 0, 0));
    // The text kept must lie above 3145728 and at most at 4194304 characters, though nearly 6.3
    // million were sent. The lower bound catches a viewer that drops the whole page instead of its
    // tail.
    EXPECT_GT(length, 3u << 20);
    EXPECT_LE(length, 4u << 20);
}

// Characters of several scripts in every kind of text the viewer draws.
const wchar_t kEveryScript[] = L"港町フジノミヤ 银川河畔 한국어 뉴스 \x2603 \x2605 \x266A \x2713 \x20AC";

// Asks a face for its own glyph, without the substitutes that text output might bring in. The flag
// makes a lacking character come back as 0xFFFF; a failed call doesn't return 1 and so counts as
// lacking too.
bool FaceHasGlyph(const std::wstring& face, wchar_t c)
{
    LOGFONTW lf = {};
    lf.lfHeight = -16;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    WORD glyph = 0;
    const bool has = GetGlyphIndicesW(dc, &c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 && glyph != 0xFFFF;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return has;
}

TEST_F(HtmlViewTest, EveryScriptIsDrawnInAFaceThatHasIt)
{
    const std::wstring s = kEveryScript;
    Load(L"<b>" + s + L"</b><br>" + s + L"<br><small>" + s + L"</small><br><a href=\"http://x/\">" + s +
         L"</a><pre>" + s + L"</pre>");
    const HtmlViewLayoutInfo info = Layout();
    int runs = 0;
    for (const HtmlViewLineInfo& line : info.lines) {
        for (const HtmlViewRunInfo& run : line.runs) {
            // The layout names one face for each character, and the loop relies on this when it
            // uses one index for both.
            ASSERT_EQ(run.faces.size(), run.text.size());
            for (size_t i = 0; i < run.text.size(); ++i) {
                if (run.text[i] == ' ')
                    continue;
                EXPECT_TRUE(FaceHasGlyph(run.faces[i], run.text[i]))
                    << "U+" << std::hex << unsigned(run.text[i]) << " is drawn in "
                    << testing::PrintToString(run.faces[i]) << ", which lacks it";
            }
            ++runs;
        }
    }
    // The page has five lines, so fewer runs would mean that some of the text was never checked.
    EXPECT_GE(runs, 5);
    // Latin text keeps the page's own face, and the probe itself tells a lack.
    Load(L"Harbour \x6E2F");
    const HtmlViewRunInfo run = Run(L"Harbour");
    // Index 8 is the last character: seven letters and a space come before it.
    EXPECT_NE(run.faces[0], run.faces[8]);
    // Shows that the probe can answer no. If it said yes to everything, the loop above would pass
    // whatever the viewer did.
    EXPECT_FALSE(FaceHasGlyph(run.faces[0], 0x6E2F));
}

// The tree and the dialogs draw with Wine's own text output: the prefix's font
// links must bring those characters in, rather than the font's empty box.
TEST_F(HtmlViewTest, TheTreeFontFallsBackForEveryScript)
{
    // Draws one character on a white square of 24 by 24 and returns its pixels, so that two
    // drawings can be compared with a plain ==.
    auto draw = [](const wchar_t* face, LONG weight, wchar_t c) {
        const int w = 24, h = 24;
        BITMAPINFO bi = {};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ oldBitmap = SelectObject(dc, bmp);
        LOGFONTW lf = {};
        lf.lfHeight = -11;
        lf.lfWeight = weight;
        lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = SelectObject(dc, font);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
        TextOutW(dc, 2, 2, &c, 1);
        GdiFlush();
        // Copied while the bitmap still exists: bits points into memory that goes with
        // DeleteObject below.
        std::vector<DWORD> pixels(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + w * h);
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(font);
        DeleteObject(bmp);
        DeleteDC(dc);
        return pixels;
    };
    for (const wchar_t* face : {L"Tahoma", L"MS Shell Dlg"}) {
        const std::vector<DWORD> box = draw(face, FW_NORMAL, 0x0378);   // unassigned: the font's box
        for (const wchar_t* c = kEveryScript; *c; ++c) {
            if (*c != ' ') {
                // The box is drawn in the same face, weight and position, so a character without a
                // glyph would give the very same pixels.
                EXPECT_NE(draw(face, FW_NORMAL, *c), box)
                    << testing::PrintToString(std::wstring(face)) << " draws U+" << std::hex << unsigned(*c)
                    << " as a box";
            }
        }
    }
}

// Private bytes of the process in MB, now or at their highest so far (Wine
// fills PagefileUsage, not PrivateUsage).
double PrivateMB(bool peak = false)
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    // The call needs the structure's size to know which version it is to fill.
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return double(peak ? pmc.PeakPagefileUsage : pmc.PagefileUsage) / (1024.0 * 1024.0);
}

// The process's highest resident memory so far (under Wine a true peak,
// which its private bytes' is not).
double PeakWorkingSetMB()
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return double(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// Reserves the full length first, since the results run to millions of characters and growing step
// by step would copy them again and again.
std::wstring Repeat(const wchar_t* piece, size_t times)
{
    std::wstring s;
    const size_t n = wcslen(piece);
    s.reserve(n * times);
    for (size_t i = 0; i < times; ++i)
        s.append(piece, n);
    return s;
}

// The worst pages for the display list, each sent four times as long as the
// viewer takes, so that a larger cap shows here too: a run for every
// character (preformatted letters between tabs); one line and one run for
// every two; a line for every one; preformatted tabs, each eight columns
// wide, in the largest font; and lines raised by ever deeper superscripts.
// Whatever the markup, the page the viewer keeps stays within a bound of
// memory per character of source, the whole process under 300 MB, and its
// height is a true one.
TEST_F(HtmlViewTest, TheLargestPagesStayWithinTheirMemory)
{
    const size_t kTaken = 4u << 20;   // characters of source the viewer takes
    struct Case
    {
        const char* name;
        std::wstring start, body;
        size_t minText;   // characters of the page's text at the least
    };
    const Case cases[] = {
        {"preformatted letters between tabs", L"<pre>", Repeat(L"a\t", 1u << 20), 3u << 20},
        {"one-letter preformatted lines", L"<pre>", Repeat(L"x\n", 1u << 20), 3u << 20},
        {"preformatted newlines", L"<pre>", Repeat(L"\n", 1u << 20), 3u << 20},
        {"preformatted tabs in 20 nested <big>", Repeat(L"<big>", 20) + L"<pre>", Repeat(L"\t", 1u << 20), 3u << 20},
        {"lines under 2,000 nested <sup>", Repeat(L"<sup>", 2000), Repeat(L"x<br>", 1u << 18), 1u << 20},
    };
    for (const Case& c : cases) {
        SendMessageW(m_view, DTM_CLEAR, 0, 0);
        const double before = PrivateMB();
        SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(c.start.c_str()));
        for (size_t sent = c.start.size(); sent < 4 * kTaken; sent += c.body.size())
            SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(c.body.c_str()));
        SendMessageW(m_view, DTM_ENDOFSOURCE, 0, 0);
        UpdateWindow(m_view);
        const double held = PrivateMB() - before;
        // Every case keeps within the bound, so the process's highest use so
        // far is this case's when it goes past it.
        const double peak = PrivateMB(true) - before;
        SIZE page = {};
        ASSERT_TRUE(HtmlView_GetPageSize(m_view, &page));
        const size_t length = size_t(SendMessageW(m_view, WM_GETTEXTLENGTH, 0, 0));
        std::printf("%s: %zu characters of text, %.0f MB held, %.0f MB at the peak, process working set at "
                    "most %.0f MB, page %ld x %ld\n",
                    c.name, length, held, peak, PeakWorkingSetMB(), page.cx, page.cy);
        EXPECT_LT(held, 40.0 * kTaken / (1024 * 1024)) << c.name;   // 40 bytes a character of source
        EXPECT_LT(peak, 80.0 * kTaken / (1024 * 1024)) << c.name;
        EXPECT_LT(PeakWorkingSetMB(), 300.0) << c.name;
        EXPECT_GT(page.cy, 320) << c.name;
        EXPECT_GT(page.cx, 0) << c.name;
        EXPECT_GT(length, c.minText) << c.name;
        // A viewer is used for page after page: a cleared one gives the
        // page's memory back rather than keep it for the next.
        SendMessageW(m_view, DTM_CLEAR, 0, 0);
        const double kept = PrivateMB() - before;
        std::printf("%s: %.1f MB kept after a clear\n", c.name, kept);
        // Wine's heap keeps a few MB of what was freed; the display list was
        // over 100 MB.
        EXPECT_LT(kept, 4.0 * kTaken / (1024 * 1024)) << c.name;
    }
}

// The clipboard, waited for while another process holds it (Wine's X11 driver
// opens it after each change; other tests copy too).
bool OpenClipboardWithin5s()
{
    const DWORD start = GetTickCount();
    while (!OpenClipboard(nullptr)) {
        // The difference of two unsigned tick counts stays right even if the counter wraps round
        // to 0 during the wait.
        if (GetTickCount() - start > 5000)
            return false;
        Sleep(10);
    }
    return true;
}

// Returns a copy of the clipboard's text, empty if it holds none. A clipboard that can't be opened
// gives a text of its own, so that this isn't mistaken for an empty one.
std::wstring ClipboardText()
{
    std::wstring text;
    if (!OpenClipboardWithin5s())
        return L"(no clipboard)";
    // The handle still belongs to the clipboard. It is only locked, copied from and unlocked
    // before the clipboard is closed, and never freed here.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = p;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Leaves the clipboard empty, so that a copy which does nothing reads back as an empty string and
// not as the text of an earlier step.
void SetClipboardMarker()
{
    if (OpenClipboardWithin5s()) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// Shift and Ctrl as the viewer reads them (GetKeyState) while keys are sent.
void HoldKeys(bool shift, bool control)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    keys[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(keys);
}

const wchar_t kSelectionPage[] =
    L"<p>Alpha beta gamma</p><p>Delta <a href=\"http://a.example/one\">first link</a> and "
    L"<a href=\"http://b.example/two?x=1&amp;y=2\">second</a></p>";

TEST_F(HtmlViewTest, TextSelectedWithThePointerIsCopied)
{
    Load(kSelectionPage);
    const HtmlViewLayoutInfo info = Layout();
    ASSERT_EQ(info.lines.size(), 2u);
    const RECT first = info.lines[0].runs.front().rect, last = info.lines[1].runs.back().rect;
    // Presses, moves halfway, moves to the end and releases. The points are client coordinates,
    // which equal page coordinates here because the short page isn't scrolled.
    auto drag = [this](POINT from, POINT to) {
        SendMessageW(m_view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
        SendMessageW(m_view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((from.x + to.x) / 2, to.y));
        SendMessageW(m_view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        SendMessageW(m_view, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    };
    struct Case
    {
        POINT from, to;
        const wchar_t* copied;
    };
    const LONG y0 = (first.top + first.bottom) / 2, y1 = (last.top + last.bottom) / 2;
    // Ends beyond a line's last letter select up to its end, in either direction. In the last case
    // the pointer moves only 4 pixels across and 2 down, which has to pass as a tap.
    const Case cases[] = {
        {{first.left, y0}, {first.right + 20, y0}, L"Alpha beta gamma"},
        {{first.right + 20, y0}, {first.left, y0}, L"Alpha beta gamma"},   // backwards
        {{first.left, y0}, {last.right + 5, y1}, L"Alpha beta gamma\nDelta first link and second"},
        {{first.left - 3, y0 - 2}, {first.left + 1, y0}, L""},   // a tap: no selection
    };
    for (const Case& c : cases) {
        // Emptied for each case, as the last one expects nothing to be copied and would otherwise
        // read the text of the case before.
        SetClipboardMarker();
        drag(c.from, c.to);
        EXPECT_EQ(SendMessageW(m_view, DTM_ISSELECTION, 0, 0), c.copied[0] != 0) << c.copied;
        SendMessageW(m_view, WM_COPY, 0, 0);
        EXPECT_EQ(ClipboardText(), c.copied);
    }
    // A drag that starts on a link selects and opens nothing.
    const RECT link = info.linkRects[0].rect;
    // The press lands on the first link but the release is elsewhere, at the end of the line, so
    // text is selected and the parent hears nothing.
    drag({link.left, (link.top + link.bottom) / 2}, {last.right + 5, y1});
    EXPECT_TRUE(g_hotspots.empty());
    SendMessageW(m_view, WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardText().substr(0, 5), L"first");

    SendMessageW(m_view, DTM_SELECTALL, 0, 0);
    SendMessageW(m_view, WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardText(), Text());
    // A new page drops the selection.
    Load(kSelectionPage);
    EXPECT_FALSE(SendMessageW(m_view, DTM_ISSELECTION, 0, 0));
}

TEST_F(HtmlViewTest, ShiftAndTheArrowsSelectAndCtrlCCopies)
{
    Load(kSelectionPage);
    struct Step
    {
        UINT key;
        const wchar_t* selected;   // after the key
        bool whole;                // or only its start
    };
    // Without a selection the first line in view is where it starts. Down
    // goes to the same place on the next line, Up back to the end of a shorter one.
    const Step steps[] = {
        {VK_RIGHT, L"A", true}, {VK_RIGHT, L"Al", true}, {VK_LEFT, L"A", true},
        {VK_END, L"Alpha beta gamma", true}, {VK_DOWN, L"Alpha beta gamma\nDelta first", false},
        {VK_END, L"Alpha beta gamma\nDelta first link and second", true}, {VK_UP, L"Alpha beta gamma", true},
        {VK_HOME, L"", true}, {VK_RIGHT, L"A", true},
    };
    for (const Step& step : steps) {
        HoldKeys(true, false);
        SendMessageW(m_view, WM_KEYDOWN, step.key, 0);
        // Shift is let go and Ctrl pressed between the two keys, so the arrow is read as extending
        // the selection and C as the copy command.
        HoldKeys(false, true);
        SetClipboardMarker();
        SendMessageW(m_view, WM_KEYDOWN, 'C', 0);
        HoldKeys(false, false);
        const std::wstring copied = ClipboardText();
        // After Down the exact end depends on letter widths, so only the beginning of the text is
        // compared for that step.
        if (step.whole)
            EXPECT_EQ(copied, step.selected) << "key " << step.key;
        else
            EXPECT_EQ(copied.substr(0, wcslen(step.selected)), step.selected) << "key " << step.key;
    }
    // Ctrl stays down over both keys: Ctrl+A selects the page and Ctrl+Insert copies it, with the
    // clipboard emptied in between.
    HoldKeys(false, true);
    SendMessageW(m_view, WM_KEYDOWN, 'A', 0);
    SetClipboardMarker();
    SendMessageW(m_view, WM_KEYDOWN, VK_INSERT, 0);
    HoldKeys(false, false);
    EXPECT_EQ(ClipboardText(), Text());
}

TEST_F(HtmlViewTest, TabMarksTheLinksInOrderAndEnterOpensOne)
{
    Load(kSelectionPage);
    SetFocus(m_view);
    struct Step
    {
        bool shift;
        LRESULT moved;   // what DTM_NEXTLINK answers
        LRESULT marked;  // DTM_LINKAT -1 after it
    };
    // Going past the last link answers FALSE and removes the mark, shown as 0. From there,
    // backwards starts at the last link again, and past the first the mark goes once more. The
    // final step leaves link 1 marked for the Tab key below.
    const Step steps[] = {
        {false, TRUE, 1}, {false, TRUE, 2}, {false, FALSE, 0}, {true, TRUE, 2}, {true, TRUE, 1}, {true, FALSE, 0},
        {false, TRUE, 1},
    };
    for (const Step& step : steps) {
        // A wParam of 1 goes forward and 0 backward; the answer tells whether a link is marked
        // now.
        EXPECT_EQ(SendMessageW(m_view, DTM_NEXTLINK, step.shift ? 0 : 1, 0), step.moved);
        EXPECT_EQ(SendMessageW(m_view, DTM_LINKAT, 0, -1), step.marked);
    }
    // The Tab key itself does the same; Enter opens the marked link.
    SendMessageW(m_view, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(SendMessageW(m_view, DTM_LINKAT, 0, -1), 2);
    SendMessageW(m_view, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, L"http://b.example/two?x=1&y=2");
    EXPECT_EQ(g_hotspots[0].code, UINT(NM_HOTSPOT));

    // A link far down the page is scrolled into view when it is marked.
    std::wstring longPage;
    for (int i = 0; i < 200; ++i)
        longPage += L"line " + std::to_wstring(i) + L"<br>";
    Load(longPage + L"<a href=\"http://c.example/\">far</a>");
    EXPECT_TRUE(SendMessageW(m_view, DTM_NEXTLINK, 1, 0));
    const HtmlViewLayoutInfo info = Layout();
    ASSERT_EQ(info.linkRects.size(), 1u);
    // The link must lie fully inside the view, between the scroll offset and the 300 pixels of the
    // control's height below it.
    EXPECT_GE(info.linkRects[0].rect.top, info.scrollY);
    EXPECT_LE(info.linkRects[0].rect.bottom, info.scrollY + 300);
    // Nothing to mark on a page without links.
    Load(L"no links");
    EXPECT_FALSE(SendMessageW(m_view, DTM_NEXTLINK, 1, 0));
    SendMessageW(m_view, WM_KEYDOWN, VK_RETURN, 0);
    // Enter without a marked link must tell the parent nothing, so the count stays at the one from
    // before.
    EXPECT_EQ(g_hotspots.size(), 1u);
}

TEST_F(HtmlViewTest, HoldOrTheRightButtonAsksForTheMenuAndALinkAddressIsCopied)
{
    Load(kSelectionPage);
    const HtmlViewLayoutInfo info = Layout();
    const RECT link = info.linkRects[0].rect;
    const POINT on = {(link.left + link.right) / 2, (link.top + link.bottom) / 2};
    // Links are numbered from 1 so that 0 can mean no link at that point. The same number is what
    // DTM_COPYLINK takes.
    const LRESULT number = SendMessageW(m_view, DTM_LINKAT, 0, MAKELPARAM(on.x, on.y));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(SendMessageW(m_view, DTM_LINKAT, 0, MAKELPARAM(2, 2)), 0);
    SetClipboardMarker();
    EXPECT_TRUE(SendMessageW(m_view, DTM_COPYLINK, WPARAM(number), 0));
    EXPECT_EQ(ClipboardText(), L"http://a.example/one");
    // The page has two links, so 3 is past the end, and 0 stands for no link at all.
    EXPECT_FALSE(SendMessageW(m_view, DTM_COPYLINK, 3, 0));
    EXPECT_FALSE(SendMessageW(m_view, DTM_COPYLINK, 0, 0));

    // Held still on the link: the menu, at the pointer, and no tap afterwards.
    SendMessageW(m_view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(on.x, on.y));
    // The press isn't released while waiting: the menu request has to come from the time held
    // alone, and a release too early would make it a tap.
    ASSERT_TRUE(gui::WaitUntil([] { return !g_contextMenus.empty(); }));
    SendMessageW(m_view, WM_LBUTTONUP, 0, MAKELPARAM(on.x, on.y));
    EXPECT_TRUE(g_hotspots.empty());
    // The parent gets the position in screen coordinates, so the point is converted before it is
    // compared.
    POINT screen = on;
    ClientToScreen(m_view, &screen);
    EXPECT_EQ(g_contextMenus[0].x, screen.x);
    EXPECT_EQ(g_contextMenus[0].y, screen.y);
    // A quick tap is still a tap.
    Click(on.x, on.y);
    EXPECT_EQ(g_hotspots.size(), 1u);
    // Still one: the quick tap must open the link without asking for a menu as well.
    EXPECT_EQ(g_contextMenus.size(), 1u);
    // The right button.
    SendMessageW(m_view, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(on.x, on.y));
    SendMessageW(m_view, WM_RBUTTONUP, 0, MAKELPARAM(on.x, on.y));
    EXPECT_EQ(g_contextMenus.size(), 2u);
}

// With RILLCASTER_SCREENSHOTS naming a folder, the control's pixels go there
// as a .bmp, so that a person can look at a page.
void SaveScreenshot(HWND hwnd, const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    // The call returns 0 when the variable isn't set, and then nothing is written.
    if (GetEnvironmentVariableW(L"RILLCASTER_SCREENSHOTS", folder, MAX_PATH))
        gui::SaveWindowBitmap(hwnd, std::wstring(folder) + L"\\" + name + L".bmp");
}

// Opens the page and leaves it open; the pieces sent after it carry the closing tags.
const wchar_t kPageStart[] = L"<html><body bgcolor=\"FFFFBB\">";

// Renders the program's three kinds of page the way the main window writes them.
TEST_F(HtmlViewTest, ProgramPagesRender)
{
    wchar_t welcome[2049];
    // The buffer length given here includes the terminating null. A result of 0 means the string
    // wasn't found, and the test ends there instead of reading an unfilled buffer.
    ASSERT_GT(LoadStringW(g_hInstance, IDS_WELCOMEPAGE, welcome, 2048), 0);
    std::wstring page = welcome;
    // The resource has to contain %d: find would otherwise return npos, and replace throws for a
    // position past the end.
    page.replace(page.find(L"%d"), 2, L"3");   // the main window writes the number of sites there
    Load(page.c_str());
    HtmlViewLayoutInfo info = Layout();
    EXPECT_EQ(info.background, RGB(0xFF, 0xFF, 0xBB));
    ASSERT_FALSE(info.lines.empty());
    EXPECT_EQ(info.lines[0].Text(), L"Rillcaster v0.6 alpha");
    EXPECT_TRUE(info.lines[0].runs[0].bold);
    EXPECT_NE(Text().find(L"\n\n3 Subscribed news feed(s).\nSelect \"Download All\" to get your latest news."),
              std::wstring::npos);
    ASSERT_FALSE(info.linkRects.empty());
    EXPECT_EQ(info.linkRects[0].href, L"http://www.moorhaven.example/rillcaster/");
    SaveScreenshot(m_view, L"welcome");
    // A selection and the focus mark on a link.
    SetFocus(m_view);
    SendMessageW(m_view, DTM_NEXTLINK, 1, 0);
    SendMessageW(m_view, DTM_SELECTALL, 0, 0);
    SaveScreenshot(m_view, L"selection");

    // A site page: heading linked to the site, date in small print, description.
    SendMessageW(m_view, DTM_CLEAR, 0, 0);
    SendMessageW(m_view, DTM_ENABLESHRINK, 0, 1);
    // Sent in several messages, as parts that aren't complete pages by themselves; only the joined
    // text is parsed.
    for (const wchar_t* piece :
         {kPageStart, L"<strong><a href=\"http://www.harbour-news.example/\">Harbour Town News</a></strong><BR>",
          L"<font size=\"-2\">Last Updated: 2026-12-21 18:04:33</font>", L"<BR><BR>",
          L"<small>Local news, weather and events from Harbour Town &amp; the coast, updated every hour."
          L"</small></body></html>"})
        SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(piece));
    SendMessageW(m_view, DTM_ENDOFSOURCE, 0, 0);
    EXPECT_EQ(Text(), L"Harbour Town News\nLast Updated: 2026-12-21 18:04:33\n\nLocal news, weather and events "
                      L"from Harbour Town & the coast, updated every hour.");
    EXPECT_LT(Run(L"Last Updated").fontPx, Run(L"Harbour").fontPx);
    EXPECT_TRUE(Run(L"Harbour").bold);
    EXPECT_EQ(Run(L"Harbour").href, L"http://www.harbour-news.example/");
    SaveScreenshot(m_view, L"site");

    // A headline page with the kind of markup feeds carry.
    SendMessageW(m_view, DTM_CLEAR, 0, 0);
    // Painting is off while the page is replaced and is turned on again after DTM_ENDOFSOURCE,
    // before the picture is saved.
    SendMessageW(m_view, WM_SETREDRAW, FALSE, 0);
    for (const wchar_t* piece :
         {kPageStart,
          L"<strong><a href=\"http://www.harbour-news.example/2026/12/cycle-path?utm_source=rss&amp;utm_medium=feed\">"
          L"Council extends the riverside cycle path</a></strong><BR>",
          L"<small>",
          L"<p>The council voted on Tuesday to extend the riverside cycle path by 4&nbsp;km, a project "
          L"debated since 2019.</p>\n<p><img src=\"http://img.example/path.jpg\" alt=\"The new path at dusk\" "
          L"width=\"300\" height=\"200\"/></p>\n<p>&ldquo;This is a good day for commuters,&rdquo; said "
          L"councillor Ana M&uuml;ller. Work starts in spring &ndash; weather permitting&hellip;</p>"
          L"<ul><li>Length: <b>4 km</b></li><li>Cost: &euro;2.1&nbsp;million</li><li>Opening: "
          L"<em>autumn 2027</em></li></ul><blockquote>We expect up to 3,000 riders a day.</blockquote>"
          L"<ol><li>Phase one: the old mill</li><li>Phase two: the harbour</li></ol>"
          L"<h3>Background</h3>The path was opened in 2009 and carries H<sub>2</sub>O pipes under E=mc<sup>2</sup> "
          L"signs. <code>Route 7</code> stays open.<hr><table><tr><th>Year</th><th>Riders</th></tr>"
          L"<tr><td>2024</td><td>1,200</td></tr></table>"
          L"<p>Read <a href=\"http://www.harbour-news.example/more?id=1&amp;src=rss\">more on our site</a> or "
          L"<font color=\"#CC0000\">see the map</font>.</p>"
          L"<img src=\"http://feeds.example/track.gif\" width=\"1\" height=\"1\"/>",
          L"</small></body></html>"})
        SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(piece));
    SendMessageW(m_view, DTM_ENDOFSOURCE, 0, 0);
    SendMessageW(m_view, WM_SETREDRAW, TRUE, 0);
    std::wstring text = Text();
    // The picture's box keeps its shape within the page, its alt text inside
    // until the parent hands a bitmap back.
    const HtmlViewLayoutInfo picture = Layout();
    ASSERT_EQ(picture.images.size(), 1u);
    EXPECT_EQ(picture.images[0].alt, L"The new path at dusk");
    EXPECT_TRUE(picture.images[0].hasBox);
    EXPECT_LE(picture.images[0].box.right, picture.layoutWidth);
    // The markup gives 300 by 200, a ratio of 1.5. Shrinking to the page may round each side to
    // whole pixels, which the 0.02 allows for.
    EXPECT_NEAR(double(picture.images[0].box.right - picture.images[0].box.left) /
                    (picture.images[0].box.bottom - picture.images[0].box.top), 1.5, 0.02);
    EXPECT_NE(text.find(L"\x201CThis is a good day"), std::wstring::npos);
    EXPECT_NE(text.find(L"M\xFCller"), std::wstring::npos);
    // The literal is split after the escape because a hex escape takes in as many hex digits as
    // follow, and the 2 of the amount would become part of it.
    EXPECT_NE(text.find(L"\x2022 Cost: \x20AC" L"2.1\xA0million"), std::wstring::npos);
    EXPECT_NE(text.find(L"2. Phase two"), std::wstring::npos);
    EXPECT_EQ(text.find(L"image"), std::wstring::npos);   // the counter pixel shows nothing
    EXPECT_EQ(Run(L"see the map").color, RGB(0xCC, 0, 0));
    SaveScreenshot(m_view, L"headline");
    SendMessageW(m_view, WM_KEYDOWN, VK_NEXT, 0);
    SaveScreenshot(m_view, L"headline2");
}

// A feed's video, frame and styles as the sanitiser leaves them: the links
// are taps on the files' addresses, the styles drawn in the real fonts.
TEST_F(HtmlViewTest, AFeedsMediaAndStylesAsTheSanitiserLeavesThem)
{
    const std::wstring page = SanitizeHtml(
        L"<p style=\"color: #CC0000; text-align: center; font-weight: bold\">Launch day</p>"
        L"<video controls width=\"640\"><source src=\"/clips/launch.mp4\" type=\"video/mp4\">"
        L"Your reader cannot play it.</video>"
        L"<p style=\"font-style: italic; position: fixed\">Filmed at the harbour.</p>"
        L"<iframe src=\"https://www.youtube.com/embed/abc123\" width=\"560\"></iframe>"
        L"<p style=\"text-align: right; color: rgb(0, 102, 0)\">Green, right</p>",
        L"http://news.example/feed.xml");
    Load(kPageStart + page + L"</body></html>");
    const HtmlViewRunInfo title = Run(L"Launch day");
    EXPECT_EQ(title.color, RGB(0xCC, 0, 0));
    EXPECT_TRUE(title.bold);
    const int left = title.rect.left, right = Layout().layoutWidth - title.rect.right;
    EXPECT_NEAR(left, right, 4);
    EXPECT_TRUE(Run(L"Filmed").italic);
    EXPECT_EQ(Run(L"Green").color, RGB(0, 0x66, 0));
    EXPECT_GT(Run(L"Green").rect.left, Layout().layoutWidth / 3);

    const HtmlViewRunInfo video = Run(L"video: launch.mp4");
    Click(video.rect.left + 2, (video.rect.top + video.rect.bottom) / 2);
    ASSERT_EQ(g_hotspots.size(), 1u);
    EXPECT_EQ(g_hotspots[0].target, L"http://news.example/clips/launch.mp4");
    EXPECT_TRUE(Run(L"cannot play").href.empty());
    EXPECT_EQ(Run(L"youtube").href, L"https://www.youtube.com/embed/abc123");
    SaveScreenshot(m_view, L"media_and_styles");
}

}   // namespace
