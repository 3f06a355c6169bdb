// What the viewer laid out, for tests: read through HtmlView_GetLayout from the
// thread that owns the control. Rectangles are in page coordinates; subtract
// scrollX/scrollY for client coordinates.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct HtmlViewRunInfo
{
    std::wstring text;
    RECT rect;               // the run's box
    int baseline;
    int fontPx;              // character height
    bool bold, italic, underline, strike, mono;
    BYTE quality;            // lfQuality of the font it is drawn with
    std::vector<std::wstring> faces;   // the face each character is drawn with
    bool emboldened;         // bold drawn twice, its face's bold being too thin at the size
    COLORREF color;
    std::wstring href;       // empty when the run is not part of a link
};

struct HtmlViewLineInfo
{
    RECT rect;
    bool hardBreak;          // ended by a break or block rather than by wrapping
    std::vector<HtmlViewRunInfo> runs;
    std::wstring Text() const
    {
        std::wstring s;
        for (const HtmlViewRunInfo& r : runs)
            s += r.text;
        return s;
    }
};

struct HtmlViewLinkRectInfo
{
    RECT rect;
    std::wstring href;
};

struct HtmlViewImageInfo
{
    std::wstring src, alt;
    RECT box;                // empty when it has none (its alt text stands in)
    bool hasBox;
    bool drawn;              // the parent handed its bitmap back
    bool failed;             // the parent said it could not
};

struct HtmlViewLayoutInfo
{
    std::vector<HtmlViewLineInfo> lines;
    std::vector<HtmlViewLinkRectInfo> linkRects;
    std::vector<RECT> rules;
    std::vector<HtmlViewImageInfo> images;
    COLORREF background;
    int layoutWidth;         // the width the page was wrapped at
    int pageWidth, pageHeight;
    int scrollX, scrollY;
    int zoomLevel;
    bool fitToScreen, clearType;
    int layoutCount;         // how many times the page was laid out so far
    int paintCount;          // how many WM_PAINTs drew the page
    double buildMs;          // time the last layout took, scroll bars not counted
};

// False when hwnd is not a viewer.
bool HtmlView_GetLayout(HWND hwnd, HtmlViewLayoutInfo* info);
// The laid-out page's width and height alone, for pages too big to describe.
bool HtmlView_GetPageSize(HWND hwnd, SIZE* size);
// The client area as the viewer paints it, row by row from the top, as
// COLORREFs; false when hwnd is not a viewer.
bool HtmlView_PaintClient(HWND hwnd, std::vector<COLORREF>* pixels, int* width, int* height);
