// The viewer's side of pictures: the box each img gets, the notification that
// names it to the parent, the bitmap handed back drawn scaled into the box
// (pixels read back), stale and bad answers ignored, and the reader's place
// kept when a picture's size makes the page flow again.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "base/ScopedHandles.h"
#include "platform/HtmlLayout.h"
#include "platform/HtmlView.h"
#include "platform/HtmlViewTesting.h"
#include "tests/support/GuiTestUtil.h"

// Creates the viewer control inside a real popup window whose procedure plays the host, so
// requests and answers travel as window messages. Show loads a page and pumps the queue, which
// makes the viewer's picture notifications land in g_asked. A test takes a cookie from there and
// answers through Hand, which pumps again so that the new layout is in place. Layout and PixelAt
// then read back what was laid out and painted. g_asked is shared by all the tests and is emptied
// by SetUp and again by each Show, so cookies from an earlier page must be copied before the next
// Show.
extern HINSTANCE g_hInstance;

namespace {

// One picture request, copied out of the notification so that it can be read after ParentProc has
// returned. szTarget must not be null, since a std::wstring is built from it.
struct Asked
{
    std::wstring src;
    DWORD cookie;
};
std::vector<Asked> g_asked;
// What ParentProc returns for a picture request; SetUp puts it back to TRUE so one test's choice
// cannot reach the next.
BOOL g_answer = TRUE;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The message is tested first because lParam points to an NMHDR only for WM_NOTIFY; reading it
    // for other messages could follow a number as a pointer.
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == NM_INLINE_IMAGE) {
        const NM_HTMLVIEW* nm = reinterpret_cast<NM_HTMLVIEW*>(lParam);
        g_asked.push_back({nm->szTarget, nm->dwCookie});
        return g_answer;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A solid 32-bit bitmap with opaque pixels, as the host hands them over.
HBITMAP SolidBitmap(int width, int height, COLORREF color)
{
    BITMAPINFO bi = {};
    // The negative height makes the rows run from the top down. At 32 bits a row has no padding,
    // so the loop below can fill width * height pixels as one flat array.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // A COLORREF keeps red in its low byte while the bitmap keeps blue there, so the two change
    // places: RGB(0xD0, 0x20, 0x30) is stored as 0xFFD02030.
    DWORD pixel = 0xFF000000u | DWORD(GetRValue(color)) << 16 | DWORD(GetGValue(color)) << 8 | GetBValue(color);
    for (int i = 0; i < width * height; ++i)
        static_cast<DWORD*>(bits)[i] = pixel;
    return bitmap;
}

class HtmlViewImagesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitHTMLControl(g_hInstance);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = g_hInstance;
        wc.lpszClassName = L"HtmlViewImagesParent";
        // This runs for every test. After the first one the class already exists and the call
        // fails, which does no harm as the earlier registration is still used.
        RegisterClassW(&wc);
        m_parent = CreateWindowExW(0, wc.lpszClassName, L"viewer", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                   nullptr, g_hInstance, nullptr);
        m_view = CreateWindowExW(0, DISPLAYCLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 240, 300, m_parent,
                                 reinterpret_cast<HMENU>(1), g_hInstance, nullptr);
        ASSERT_TRUE(m_view);
        g_asked.clear();
        g_answer = TRUE;
    }
    // Destroying the parent also destroys m_view, its child window.
    void TearDown() override { DestroyWindow(m_parent); }

    void Show(const std::wstring& html)
    {
        g_asked.clear();
        SendMessageW(m_view, DTM_CLEAR, 0, 0);
        SendMessageW(m_view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(html.c_str()));
        SendMessageW(m_view, DTM_ENDOFSOURCE, 0, 0);
        // The parent hears of the pictures once the text has been laid out.
        EXPECT_TRUE(g_asked.empty());
        gui::PumpMessages();
    }
    HtmlViewLayoutInfo Layout()
    {
        HtmlViewLayoutInfo info;
        HtmlView_GetLayout(m_view, &info);
        return info;
    }
    // Answers a request as the host would and returns the viewer's verdict. The bitmap goes over
    // to the viewer, so callers keep no handle and delete nothing.
    BOOL Hand(DWORD cookie, HBITMAP bitmap, int width = 0, int height = 0)
    {
        // The structure takes height before width, the reverse of this function's parameters.
        INLINEIMAGEINFO info = {cookie, height, width, bitmap, TRUE};
        BOOL taken = BOOL(SendMessageW(m_view, DTM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&info)));
        gui::PumpMessages();   // the reflow the viewer posts to itself
        return taken;
    }
    // Paints the client area afresh and returns one pixel in client coordinates. A point outside
    // gives CLR_INVALID, which equals no RGB() value, so a comparison fails instead of reading
    // past the vector.
    COLORREF PixelAt(int x, int y)
    {
        std::vector<COLORREF> pixels;
        int w = 0, h = 0;
        if (!HtmlView_PaintClient(m_view, &pixels, &w, &h) || x < 0 || y < 0 || x >= w || y >= h)
            return CLR_INVALID;
        return pixels[size_t(y) * w + x];
    }
    // Boxes are in page coordinates, so the scroll position is taken off: a box from 310 to 350
    // with scrollY 200 is sampled at row 130. The centre must lie within the client area.
    COLORREF CentreOf(const RECT& box, const HtmlViewLayoutInfo& info)
    {
        return PixelAt((box.left + box.right) / 2 - info.scrollX, (box.top + box.bottom) / 2 - info.scrollY);
    }

    HWND m_parent = nullptr, m_view = nullptr;
};

TEST_F(HtmlViewImagesTest, EachPictureIsNamedToTheParentAfterTheTextIsLaidOut)
{
    Show(L"<p>Before</p><img src=\"http://a.example/1.png\" alt=\"one\"> <img src=\"/rel.png\">"
         L"<img src=\"http://a.example/track.gif\" width=\"1\" height=\"1\"><img alt=\"no source\">"
         L"<a href=\"http://a.example/\"><img src=\"http://a.example/2.png\" width=\"20\" height=\"10\"></a>");
    ASSERT_EQ(g_asked.size(), 3u);   // the one-pixel counter and the one without src are not asked for
    EXPECT_EQ(g_asked[0].src, L"http://a.example/1.png");
    EXPECT_EQ(g_asked[1].src, L"/rel.png");   // as written: resolving is the parent's
    EXPECT_EQ(g_asked[2].src, L"http://a.example/2.png");
    EXPECT_NE(g_asked[0].cookie, g_asked[1].cookie);
    const HtmlViewLayoutInfo info = Layout();
    // The layout lists the same three pictures in the order of g_asked. This is an ASSERT because
    // the lines below index into the list.
    ASSERT_EQ(info.images.size(), 3u);
    EXPECT_FALSE(info.images[0].hasBox);   // size unknown: its alt text stands in
    EXPECT_NE(HtmlView_GetPlainText(m_view).find(L"[one]"), std::wstring::npos);
    EXPECT_NE(HtmlView_GetPlainText(m_view).find(L"[no source]"), std::wstring::npos);
    EXPECT_TRUE(info.images[2].hasBox);
    // A picture inside a link is tapped as the link.
    bool linked = false;
    for (const HtmlViewLinkRectInfo& r : info.linkRects)
        linked = linked || EqualRect(&r.rect, &info.images[2].box);
    EXPECT_TRUE(linked);
}

TEST_F(HtmlViewImagesTest, TheHandedBitmapIsDrawnInItsBoxScaledDownNeverUp)
{
    struct Case
    {
        const wchar_t* markup;   // the img's size attributes
        int bitmapWidth, bitmapHeight;
        int expectWidth, expectHeight;   // 0: the page's width, aspect kept
    } cases[] = {
        {L"width=\"60\" height=\"40\"", 30, 20, 60, 40},   // the markup's size, even larger than the bitmap
        {L"", 50, 30, 50, 30},                             // its own size
        {L"width=\"80\"", 40, 20, 80, 40},                 // one side given: the other from its shape
        {L"", 900, 300, 0, 0},                             // wider than the page: shrunk to it
        {L"width=\"2000\" height=\"100\"", 20, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "markup " << std::string(c.markup, c.markup + wcslen(c.markup)) << ", bitmap "
                                        << c.bitmapWidth << "x" << c.bitmapHeight);
        Show(std::wstring(L"<p>x</p><img src=\"http://a.example/p.png\" ") + c.markup + L">");
        ASSERT_EQ(g_asked.size(), 1u);
        EXPECT_TRUE(Hand(g_asked[0].cookie, SolidBitmap(c.bitmapWidth, c.bitmapHeight, RGB(0xD0, 0x20, 0x30))));
        const HtmlViewLayoutInfo info = Layout();
        ASSERT_TRUE(info.images[0].drawn);
        const RECT box = info.images[0].box;
        const int w = box.right - box.left, h = box.bottom - box.top;
        // A zero expectWidth marks the cases limited by the page. With a layoutWidth of 240 the
        // box must end by 240 and be at least 228 wide.
        if (c.expectWidth) {
            EXPECT_EQ(w, c.expectWidth);
            EXPECT_EQ(h, c.expectHeight);
        } else {
            EXPECT_LE(box.right, info.layoutWidth);
            EXPECT_GE(w, info.layoutWidth - 12);
        }
        // One exact comparison is enough because scaling a single solid colour leaves it
        // unchanged.
        EXPECT_EQ(CentreOf(box, info), RGB(0xD0, 0x20, 0x30));
    }
}

TEST_F(HtmlViewImagesTest, PicturesShrinkWithTheSmallerZoomsAndFollowFitToScreen)
{
    Show(L"<img src=\"http://a.example/w.png\">");
    ASSERT_EQ(g_asked.size(), 1u);
    Hand(g_asked[0].cookie, SolidBitmap(400, 100, RGB(0, 0x80, 0)));
    for (BOOL fit : {TRUE, FALSE}) {
        SendMessageW(m_view, DTM_ENABLESHRINK, 0, fit);
        // Starts again for each mode, since widths are compared only between zooms of the same
        // mode.
        int previous = 0;
        for (int zoom = 0; zoom <= 4; ++zoom) {
            SCOPED_TRACE(testing::Message() << "fit " << fit << ", zoom " << zoom);
            SendMessageW(m_view, DTM_ZOOMLEVEL, 0, zoom);
            const HtmlViewLayoutInfo info = Layout();
            const RECT box = info.images[0].box;
            const int w = box.right - box.left, h = box.bottom - box.top;
            EXPECT_LE(w, 400);                       // never enlarged
            EXPECT_LE(box.right, info.layoutWidth);  // never past the page
            // The tolerance covers rounding to whole pixels: 230 by 57 gives 4.04.
            EXPECT_NEAR(double(w) / h, 4.0, 0.1);    // its shape kept
            // Equal widths are allowed, as neighbouring zooms can both reach the page's limit or
            // the bitmap's own 400.
            EXPECT_GE(w, previous);
            previous = w;
            EXPECT_EQ(CentreOf(box, info), RGB(0, 0x80, 0));
        }
        if (!fit) {
            EXPECT_EQ(previous, 400);   // the largest zooms on a wide page: its own size
    }
    SendMessageW(m_view, DTM_ZOOMLEVEL, 0, 2);
        }
    SendMessageW(m_view, DTM_ENABLESHRINK, 0, TRUE);
}

TEST_F(HtmlViewImagesTest, AFailedOrRefusedPictureKeepsItsAltBox)
{
    Show(L"<img src=\"http://a.example/1.png\" width=\"100\" height=\"60\" alt=\"Harbour\">"
         L"<img src=\"http://a.example/2.png\" width=\"100\" height=\"60\" alt=\"Mill\">");
    ASSERT_EQ(g_asked.size(), 2u);
    SendMessageW(m_view, DTM_IMAGEFAIL, 0, g_asked[0].cookie);
    EXPECT_TRUE(Hand(g_asked[1].cookie, SolidBitmap(10, 6, RGB(0x10, 0x20, 0xF0))));
    const HtmlViewLayoutInfo info = Layout();
    EXPECT_TRUE(info.images[0].failed);
    EXPECT_FALSE(info.images[0].drawn);
    EXPECT_EQ(CentreOf(info.images[1].box, info), RGB(0x10, 0x20, 0xF0));
    // The frame of the failed box, and the page's own background inside it.
    EXPECT_EQ(PixelAt(info.images[0].box.left, info.images[0].box.bottom - 1 - info.scrollY), RGB(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(PixelAt(info.images[0].box.right - 3, info.images[0].box.bottom - 3 - info.scrollY), RGB(0xFF, 0xFF, 0xFF));
}

TEST_F(HtmlViewImagesTest, AnswersForAnotherPageOrNoBitmapAreIgnored)
{
    Show(L"<img src=\"http://a.example/old.png\" alt=\"old\">");
    ASSERT_EQ(g_asked.size(), 1u);
    const DWORD oldCookie = g_asked[0].cookie;
    Show(L"<img src=\"http://a.example/new.png\" alt=\"new\">");
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_NE(g_asked[0].cookie, oldCookie);
    EXPECT_FALSE(Hand(oldCookie, SolidBitmap(20, 20, RGB(1, 2, 3))));   // deleted by the viewer, unused
    // The page holds a single picture, so this cookie belongs to none on it.
    EXPECT_FALSE(Hand(g_asked[0].cookie + 1000, SolidBitmap(20, 20, RGB(1, 2, 3))));
    // Here the cookie is the right one and only the bitmap is absent; the next line sends no
    // structure at all.
    EXPECT_FALSE(Hand(g_asked[0].cookie, nullptr));
    EXPECT_FALSE(SendMessageW(m_view, DTM_SETIMAGE, 0, 0));
    EXPECT_FALSE(Layout().images[0].drawn);
    EXPECT_FALSE(Layout().images[0].hasBox);
}

TEST_F(HtmlViewImagesTest, APictureAboveTheReaderDoesNotMoveTheTextBeingRead)
{
    std::wstring html = L"<img src=\"http://a.example/top.png\" alt=\"top\"><p>";
    for (int i = 0; i < 120; ++i)
        html += L"Line number " + std::to_wstring(i) + L"<br>";
    html += L"</p>";
    Show(html);
    ASSERT_EQ(g_asked.size(), 1u);
    // Two pages down put the picture well above the view, so its growth happens entirely above the
    // line being read.
    SendMessageW(m_view, WM_VSCROLL, SB_PAGEDOWN, 0);
    SendMessageW(m_view, WM_VSCROLL, SB_PAGEDOWN, 0);
    // Finds the first line with text that shows at least two pixel rows: with scrollY 500 a line
    // ending at 501 is passed over and one ending at 502 counts. It returns an empty string if
    // there is none, which the ASSERT below catches.
    auto topLine = [&]() {
        const HtmlViewLayoutInfo info = Layout();
        for (const HtmlViewLineInfo& line : info.lines)
            if (line.rect.bottom > info.scrollY + 1 && !line.runs.empty())
                return line.Text();
        return std::wstring();
    };
    const std::wstring before = topLine();
    ASSERT_NE(before.find(L"Line number"), std::wstring::npos);
    const int scrollBefore = Layout().scrollY;
    Hand(g_asked[0].cookie, SolidBitmap(200, 150, RGB(0x40, 0x40, 0x40)));
    EXPECT_TRUE(Layout().images[0].hasBox);
    // The picture had no size, so only its alt text took up room. A 150-pixel box replacing a line
    // of, say, 16 pixels adds about 134, and scrollY must rise with it for the same line to stay
    // on top.
    EXPECT_GT(Layout().scrollY, scrollBefore + 100);   // the page grew above the reader
    EXPECT_EQ(topLine(), before);
}

} // namespace
