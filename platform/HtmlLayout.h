// Lays an HTML page out into a display list: lines of positioned text runs,
// horizontal rules and link rectangles, in page coordinates. Text is measured
// through IHtmlTextMeasurer, so the layout can be built and tested without a
// device context; the viewer window only replays the visible part of the list.
#pragma once
#include <string>
#include <vector>
#include <cstdint>

struct HtmlFont
{
    int px = 13;            // character height in pixels
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool mono = false;
    uint32_t Key() const
    {
        return uint32_t(px) << 5 | uint32_t(bold) | uint32_t(italic) << 1 | uint32_t(underline) << 2 |
               uint32_t(strike) << 3 | uint32_t(mono) << 4;
    }
};

class IHtmlTextMeasurer
{
public:
    virtual ~IHtmlTextMeasurer() = default;
    // Makes the font current for the calls that follow.
    virtual void SetCurrentFont(const HtmlFont& font) = 0;
    virtual void GetMetrics(int* ascent, int* descent) = 0;
    virtual int MeasureText(const wchar_t* text, size_t length) = 0;
};

// Every character is (px + 1) / 2 pixels wide, ascent px * 4 / 5: for tests
// that want exact wrapping without depending on installed fonts.
class CFixedTextMeasurer : public IHtmlTextMeasurer
{
public:
    void SetCurrentFont(const HtmlFont& font) override { m_px = font.px; }
    void GetMetrics(int* ascent, int* descent) override
    {
        *ascent = m_px * 4 / 5;
        *descent = m_px - *ascent;
    }
    int MeasureText(const wchar_t*, size_t length) override { return int(length) * ((m_px + 1) / 2); }

private:
    int m_px = 13;
};

// A page can hold millions of lines and runs, so both are kept small: a run's
// box comes from its font's metrics rather than being stored with it. A run
// is either all tabs (preformatted, drawn as blank width) or has none.
struct HtmlRun
{
    int x = 0, width = 0;
    int baseline = 0;                            // where its text sits
    uint32_t textStart = 0;                      // into CHtmlLayout::text
    uint16_t textLength = 0;
    uint16_t font = 0;                           // into CHtmlLayout::fonts
    uint32_t color = 0;                          // COLORREF
    int link = -1;                               // into CHtmlLayout::links
};

struct HtmlLine
{
    int top = 0;
    uint32_t firstRun = 0, runCount = 0;
    uint16_t height = 0;
    bool hardBreak = false;   // ended by a break or a block, not by wrapping
    bool splitWord = false;   // wrapped inside a word too long for a line
};

struct HtmlFontMetrics
{
    int ascent = 0, descent = 0;
};

struct HtmlRule
{
    int left, top, right, bottom;
};

struct HtmlLink
{
    std::wstring href;   // exactly as written, references resolved
    std::wstring text;   // its text as laid out
};

struct HtmlLinkRect
{
    int left, top, right, bottom;
    int link;
};

// An img with a src, in page order. With a box it is drawn there; without
// one (its size unknown yet) its alt text stands in its place.
struct HtmlImage
{
    std::wstring src;     // exactly as written, references resolved
    std::wstring alt;
    int left = 0, top = 0, width = 0, height = 0;   // the box; width 0: none
    uint32_t altStart = 0, altLength = 0;          // the stand-in text, in CHtmlLayout::text
    int link = -1;
};

// A picture's own size, once its host knows it; 0 while unknown.
struct HtmlImageSize
{
    int width = 0, height = 0;
};

struct HtmlLayoutOptions
{
    int width = 240;           // page width to wrap at
    int baseFontPx = 13;       // size of normal text
    uint32_t textColor = 0;    // COLORREF
    uint32_t linkColor = 0xEE0000;   // COLORREF of RGB(0, 0, 0xEE)
    // By image, in page order; may be shorter than the page's images.
    const std::vector<HtmlImageSize>* imageSizes = nullptr;
    // Pictures are shrunk with the smaller zooms, never enlarged.
    int imageScalePercent = 100;
};

class CHtmlLayout
{
public:
    std::wstring text;                 // all run texts, back to back
    std::vector<HtmlFont> fonts;
    std::vector<HtmlFontMetrics> metrics;   // by font
    std::vector<HtmlRun> runs;         // in line order
    std::vector<HtmlLine> lines;       // top to bottom
    std::vector<HtmlRule> rules;       // top to bottom
    std::vector<HtmlLink> links;
    std::vector<HtmlLinkRect> linkRects;   // one per run or image box of a link, in line order
    std::vector<HtmlImage> images;     // in page order
    uint32_t background = 0xFFFFFF;    // COLORREF
    int width = 0;                     // extent of the laid-out page
    int height = 0;

    // The box a run's text fills.
    int RunTop(const HtmlRun& run) const { return run.baseline - metrics[run.font].ascent; }
    int RunHeight(const HtmlRun& run) const { return metrics[run.font].ascent + metrics[run.font].descent; }

    void Clear();
    // Lays out html[0..length) afresh.
    void Build(const wchar_t* html, size_t length, const HtmlLayoutOptions& options,
               IHtmlTextMeasurer& measurer);

    // The link under a page point, or -1.
    int HitTestLink(int x, int y) const;
    // First line whose bottom is below y (lines.size() when none).
    size_t FirstLineBelow(int y) const;
    // Where a point of text lies, told apart from the stand-in texts of the
    // images without a box, so that it can be found again after they get one.
    uint64_t TextKeyOf(uint32_t textOffset) const;
    // The first run at or after a key; runs.size() when none.
    size_t RunOfTextKey(uint64_t key) const;
    // The page's text: runs of a line joined, lines ended by wrapping joined
    // with a space, lines ended by a break or block with "\n".
    std::wstring PlainText() const;
};
