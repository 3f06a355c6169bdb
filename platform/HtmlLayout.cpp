/*
 * Turns HTML into a laid-out page of text runs, lines, rules, links and picture boxes. Build
 * clears the old page, the tokenizer drives the engine through its three callbacks, and Finish
 * closes what is still open. Elements sit on a stack, each starting as a copy of its parent, while
 * text gathers into a word that is placed once a space, a break or a block edge ends it. A line
 * opens when something is put on it, and EndLine fixes the final positions. The queries at the end
 * only read the result.
 */
#include "platform/HtmlLayout.h"
#include "platform/HtmlTokenizer.h"
#include <algorithm>
#include <cwctype>
#include <unordered_map>

namespace {

const int kPageMargin = 4;
const int kMinFontPx = 6;
const int kMaxFontPx = 96;
const size_t kMaxDepth = 20000;   // deeper elements are ignored, their text kept
const uint32_t kPlaceholderColor = 0x707070;
// Runs are kept short so that painting a screen never draws a whole long
// preformatted line that lies mostly off screen.
const size_t kMaxRunChars = 256;
const uint32_t kRuleColor = 0xA0A0A0;
// However the markup nests, a baseline moves at most this far from the line's,
// so that deep <sup> or <sub> cannot make lines taller than a few fonts.
const int kMaxShift = kMaxFontPx;
// A line that does not wrap (preformatted text) goes on to a new one here:
// wider than any screen, and far from where page coordinates overflow.
const int kMaxLineWidth = 1 << 20;
// Page coordinates stop growing here; what lies below is piled at the end.
const int64_t kMaxPageHeight = INT32_MAX / 4;
// A picture's box is never larger than this, whatever its markup says, and a
// page names at most this many pictures to its host.
const int kMaxImageSide = 4096;
const size_t kMaxImages = 4096;

// Sizes 1 to 7 of <font size>, as parts of normal text. Flatter than a desktop
// browser's so that the small sizes stay readable on a small screen.
const int kFontSizePercent[7] = {75, 85, 100, 115, 150, 200, 300};
// H1 to H6 as parts of the page's normal size, not the parent's: at 20 px an H1 is 32 px.
const int kHeadingPercent[6] = {160, 140, 120, 105, 90, 80};

// A no-break space is not in this list, so it stays inside a word and no line breaks there.
inline bool IsSpace(wchar_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Covers tab, CR and LF as well, so callers must deal with those before dropping control
// characters.
inline bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F; }
// Soft hyphen, zero-width space and byte-order mark: not drawn, but a word may
// break there (the soft hyphen as browsers do it when they do not hyphenate).
inline bool IsInvisibleBreak(wchar_t c) { return c == 0xAD || c == 0x200B || c == 0xFEFF; }
inline bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What distinguishes one piece of text from the next. Where two styles differ, a word gets a new
// segment and a line a new run.
struct Style
{
    // An index into the layout's fonts, metrics and space widths alike.
    uint16_t font = 0;
    uint32_t color = 0;
    // An index into the layout's links, -1 outside a link.
    int link = -1;
    int shift = 0;   // baseline offset, positive downwards
    bool operator==(const Style& o) const
    {
        return font == o.font && color == o.color && link == o.link && shift == o.shift;
    }
    bool operator!=(const Style& o) const { return !(*this == o); }
};

// The state of one open element. Push copies the parent and changes what the tag or its attributes
// set, so a field added here is inherited unless Push resets it.
struct Element
{
    HtmlTag tag = HtmlTag::Unknown;
    HtmlFont font;
    Style style;
    bool pre = false;
    bool hidden = false;   // inside head: nothing shows
    uint8_t align = 0;     // 0 left, 1 centre, 2 right
    bool block = false;
    bool ordered = false;
    int marginBottom = 0;
    int indentLeft = 0, indentRight = 0;
    int counter = 0;   // next number of an ol; cells so far in a tr
    int listLevel = 0;
    // Indexes in the element stack of the nearest open ones, -1 for none.
    int list = -1, item = -1, paragraph = -1, anchor = -1, cell = -1, row = -1, table = -1;
};

// A stretch of the pending word in one style. start counts from the beginning of m_word, not of
// the page's text, and width stays 0 until FlushWord measures it.
struct Segment
{
    Style style;
    uint32_t start, length;
    int width;
};


// Needs H1 to H6 to follow one another in the enum, as does the index into kHeadingPercent.
bool IsHeading(HtmlTag t) { return t >= HtmlTag::H1 && t <= HtmlTag::H6; }

// The tags that end an open <p> when they start, since its "</p>" may be left out.
bool ClosesParagraph(HtmlTag t)
{
    switch (t) {
    case HtmlTag::P: case HtmlTag::Div: case HtmlTag::Ul: case HtmlTag::Ol: case HtmlTag::Dl:
    case HtmlTag::Dir: case HtmlTag::Menu: case HtmlTag::Pre: case HtmlTag::Blockquote:
    case HtmlTag::Table: case HtmlTag::Hr: case HtmlTag::Address: case HtmlTag::Center:
    case HtmlTag::Article: case HtmlTag::Aside: case HtmlTag::Footer: case HtmlTag::Header:
    case HtmlTag::Nav: case HtmlTag::Section: case HtmlTag::Main: case HtmlTag::Figure:
    case HtmlTag::Form: case HtmlTag::Xmp: case HtmlTag::Listing: case HtmlTag::Plaintext:
        return true;
    default:
        return IsHeading(t);
    }
}

// Compares names exactly and returns the first match. The pointer is into the caller's vector and
// lives only as long as that does.
const std::wstring* FindAttribute(const std::vector<HtmlAttribute>& attributes, const wchar_t* name)
{
    for (const HtmlAttribute& a : attributes) {
        if (a.name == name)
            return &a.value;
    }
    return nullptr;
}

// Returns 0 and leaves *value alone when there are no digits; *sign is set either way, for "+" as
// well as "-". What follows the digits is ignored.
int ParseInt(const std::wstring& s, bool* sign, int* value)
{
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    int negative = 0;
    *sign = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        *sign = true;
        negative = s[i] == '-';
        ++i;
    }
    size_t digits = i;
    // Reading stops once the value reaches a million, so it stays below ten million however many
    // digits follow, and cannot overflow.
    long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1000000)
        v = v * 10 + (s[i++] - '0');
    if (i == digits)
        return 0;
    *value = int(negative ? -v : v);
    return 1;
}

// The hundredths of a CSS number at the start of s ("12", "1.5", ".8"), the
// rest (its unit) in *unit; false when s starts with no number.
bool ParseCssNumber(const std::wstring& s, int* hundredths, std::wstring* unit)
{
    // "1.5" gives whole 1 and fraction 50, so 150; ".8" gives 80. From the third decimal on, scale
    // is 0 and digits add nothing. The cap on whole keeps the later products with a font size of
    // at most 96 within a 32-bit long.
    size_t i = 0;
    long whole = 0, fraction = 0, scale = 100;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        whole = std::min(whole * 10 + (s[i++] - '0'), 100000L);
    bool digits = i > 0;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            scale /= 10;
            fraction += (s[i] - '0') * scale;
            digits = true;
        }
    }
    if (!digits)
        return false;
    *hundredths = int(whole * 100 + fraction);
    *unit = s.substr(i);
    return true;
}

// A font-size in pixels of this page: px and pt are a desktop page's, whose
// normal text is 16 px, so they follow the page's normal size and its zoom.
bool CssFontPx(const std::wstring& value, int parentPx, int basePx, int* px)
{
    static const wchar_t* const kKeywords[] = {L"xx-small", L"x-small", L"small", L"medium",
                                               L"large", L"x-large", L"xx-large", L"xxx-large"};
    static const int kKeywordSizes[] = {1, 1, 2, 3, 4, 5, 6, 7};   // as <font size>
    // With a normal size of 20, "12px" is 1200 * 20 / 1600 = 15 and "12pt" is 20. With a parent of
    // 20, "1.5em" and "150%" both give 30.
    long size = 0;
    int hundredths = 0;
    std::wstring unit;
    if (value == L"smaller") {
        size = parentPx * 85L / 100;
    } else if (value == L"larger") {
        size = parentPx * 120L / 100;
    } else if (ParseCssNumber(value, &hundredths, &unit)) {
        if (unit == L"px")
            size = long(hundredths) * basePx / 1600;
        else if (unit == L"pt")
            size = long(hundredths) * basePx / 1200;
        else if (unit == L"em" || unit == L"%")
            size = long(hundredths) * parentPx / (unit == L"em" ? 100 : 10000);
        else if (unit == L"rem")
            size = long(hundredths) * basePx / 100;
        else
            return false;
    } else {
        size_t i = 0;
        while (i < 8 && value != kKeywords[i])
            ++i;
        if (i == 8)
            return false;
        size = basePx * kFontSizePercent[kKeywordSizes[i] - 1] / 100;
    }
    *px = int(std::clamp(size, long(kMinFontPx), long(kMaxFontPx)));
    return true;
}

// Works on the half-open range from begin to end; a range of blanks gives an empty string.
std::wstring TrimmedLower(const std::wstring& s, size_t begin, size_t end)
{
    while (begin < end && IsSpace(s[begin]))
        ++begin;
    while (end > begin && IsSpace(s[end - 1]))
        --end;
    std::wstring t = s.substr(begin, end - begin);
    for (wchar_t& c : t)
        c = wchar_t(towlower(c));
    return t;
}

// The declarations of a style attribute drawn the way their elements are:
// colour as <font color>, alignment as align, weight, slant and lines as
// <b>, <i>, <u> and <s>, size as <font size>. The sanitiser has left only
// these, in plain forms; anything else is passed over.
void ApplyStyle(const std::wstring& style, bool alignable, int basePx, HtmlFont* font, uint32_t* color,
                uint8_t* align)
{
    size_t start = 0;
    while (start < style.size()) {
        size_t end = style.find(';', start);
        if (end == std::wstring::npos)
            end = style.size();
        size_t colon = style.find(':', start);
        // When no colon is left, find gives npos, which is not below end, so the piece is skipped.
        // The same test rejects a colon that belongs to a later declaration.
        if (colon < end) {
            std::wstring name = TrimmedLower(style, start, colon);
            std::wstring value = TrimmedLower(style, colon + 1, end);
            if (name == L"color") {
                ParseHtmlColor(value, color);
            } else if (name == L"text-align" && alignable) {
                *align = value == L"center" ? 1 : value == L"right" || value == L"end" ? 2 : 0;
            } else if (name == L"font-weight") {
                // Accepts 600, 700, 800 and 900. Any other weight, such as "normal", switches bold
                // off even inside <b>.
                const bool heavy = value.size() == 3 && value[0] >= '6' && value[0] <= '9' && value[1] == '0' &&
                                   value[2] == '0';
                font->bold = value == L"bold" || value == L"bolder" || heavy;
            } else if (name == L"font-style") {
                font->italic = value == L"italic" || value == L"oblique";
            } else if (name == L"text-decoration") {
                // Both lines are set from the one value, so "none" also takes away the underline a
                // link brought.
                font->underline = value.find(L"underline") != std::wstring::npos;
                font->strike = value.find(L"line-through") != std::wstring::npos;
            } else if (name == L"font-size") {
                CssFontPx(value, font->px, basePx, &font->px);
            }
        }
        start = end + 1;
    }
}

// Builds one page and is then finished with. The root element stays at the bottom of the stack
// throughout, so Top() is valid at any time. Pending text, the open line and the pending margin
// are separate stages: a word is flushed before its line ends, and the margin is spent when the
// next line opens.
class CLayoutEngine : public IHtmlSink
{
public:
    CLayoutEngine(CHtmlLayout& layout, const HtmlLayoutOptions& options, IHtmlTextMeasurer& measurer)
        : L(layout), m_options(options), m_measurer(measurer)
    {
        // A tiny or negative width is raised to 32, which leaves 24 for content after both
        // margins.
        m_width = std::max(options.width, 32);
        m_contentWidth = m_width - 2 * kPageMargin;
        m_y = kPageMargin;
        Element root;
        root.font.px = std::clamp(options.baseFontPx, kMinFontPx, kMaxFontPx);
        // Registers the first font, so index 0 is the page's normal one.
        root.style.font = FontId(root.font);
        root.style.color = options.textColor;
        m_stack.reserve(64);
        m_stack.push_back(root);
        std::fill(std::begin(m_open), std::end(m_open), 0);
    }

    void Finish()
    {
        // Popping flushes text while its element is still on top. Text directly in the root is
        // left over, since the root is not popped, and needs the flush after the loop. A margin
        // still pending is not added to the height.
        while (m_stack.size() > 1)
            PopOne();
        FlushWord();
        EndLine(true);
        L.height = PageY(m_y + kPageMargin);
        // Lines that do not wrap may reach past the requested width, and the page grows to hold
        // them.
        L.width = std::max(m_width, m_right + kPageMargin);
    }

    void OnText(const wchar_t* s, size_t n) override
    {
        if (Top().hidden)
            return;
        if (Top().pre) {
            PreText(s, n);
            return;
        }
        size_t i = 0;
        while (i < n) {
            // A run of blanks is only remembered, with the style it stood in. It becomes one space
            // when the next word or picture finds room on the same line, and vanishes at a line's
            // start.
            if (IsSpace(s[i])) {
                FlushWord();
                m_space = true;
                m_spaceStyle = Top().style;
                while (i < n && IsSpace(s[i]))
                    ++i;
                continue;
            }
            size_t start = i;
            // The word is not flushed at the end of the text, because it may go on after a tag:
            // "foo<b>bar</b>" is one word in two segments and must not break between them.
            while (i < n && !IsSpace(s[i]) && !IsControl(s[i]) && !IsInvisibleBreak(s[i]))
                ++i;
            AppendWord(s + start, i - start, false);
            // Control characters vanish and the word goes on. An invisible break flushes it
            // without setting m_space, so the next part follows with no gap but may start a new
            // line.
            while (i < n && !IsSpace(s[i]) && (IsControl(s[i]) || IsInvisibleBreak(s[i]))) {
                if (IsInvisibleBreak(s[i]))
                    FlushWord();
                ++i;
            }
        }
    }

    void OnStartTag(HtmlTag tag, const std::vector<HtmlAttribute>& attributes) override
    {
        switch (tag) {
        case HtmlTag::Br:
            LineBreak();
            return;
        case HtmlTag::Hr:
            CloseParagraph();
            Rule();
            return;
        case HtmlTag::Img:
            Image(attributes);
            return;
        case HtmlTag::Wbr:
            FlushWord();
            return;
        default:
            break;
        }
        // Whatever is not head matter ends a head that was left open, so that
        // a missing "</head>" cannot hide the page.
        if (m_open[int(HtmlTag::Head)] > 0 && tag != HtmlTag::Meta && tag != HtmlTag::Link &&
            tag != HtmlTag::Base && tag != HtmlTag::Basefont) {
            // Finds the innermost open head; PopTo then closes it with everything inside.
            size_t i = m_stack.size() - 1;
            while (i > 0 && m_stack[i].tag != HtmlTag::Head)
                --i;
            if (i > 0)
                PopTo(i);
        }
        // Void tags get no end tag, so pushing them would leave them open.
        if (IsVoidHtmlTag(tag) || m_stack.size() >= kMaxDepth)
            return;
        CloseImplied(tag);
        Push(tag, attributes);
    }

    void OnEndTag(HtmlTag tag) override
    {
        if (tag == HtmlTag::Br) {   // "</br>" is taken as a break by browsers too
            LineBreak();
            return;
        }
        // The count of open elements spares a walk down the whole stack for each stray end tag.
        if (m_open[int(tag)] == 0) {
            if (tag == HtmlTag::P) {   // a stray "</p>" still ends a paragraph
                BlockBoundary(ParagraphMargin(), true);
            }
            return;
        }
        // Closing an element also closes those still open inside it: in "<b><i>x</b>" the "</b>"
        // ends the <i> too.
        size_t i = m_stack.size() - 1;
        while (i > 0 && m_stack[i].tag != tag)
            --i;
        if (i > 0)
            PopTo(i);
    }

private:
    Element& Top() { return m_stack.back(); }

    static int PageY(int64_t y) { return int(std::min(y, kMaxPageHeight)); }

    // At a normal size of 15 px this is 10 px, whatever the paragraph's own font.
    int ParagraphMargin() const { return m_stack[0].font.px * 2 / 3; }

    // Gives equal fonts one index. The fonts, their metrics and their space widths are parallel
    // arrays, so the three pushes belong together. The measurer is left set to the new font, hence
    // the update of m_currentFont.
    uint16_t FontId(const HtmlFont& font)
    {
        auto it = m_fontIds.find(font.Key());
        if (it != m_fontIds.end())
            return it->second;
        uint16_t id = uint16_t(L.fonts.size());
        L.fonts.push_back(font);
        m_measurer.SetCurrentFont(font);
        m_currentFont = id;
        HtmlFontMetrics metrics;
        m_measurer.GetMetrics(&metrics.ascent, &metrics.descent);
        L.metrics.push_back(metrics);
        m_spaceWidth.push_back(m_measurer.MeasureText(L" ", 1));
        m_fontIds.emplace(font.Key(), id);
        return id;
    }

    // Skips the measurer call when the font is already the current one; it must be the only other
    // place that switches fonts.
    void UseFont(uint16_t id)
    {
        if (id != m_currentFont) {
            m_measurer.SetCurrentFont(L.fonts[id]);
            m_currentFont = id;
        }
    }

    int Measure(uint16_t font, const wchar_t* s, size_t n)
    {
        UseFont(font);
        return m_measurer.MeasureText(s, n);
    }

    // ---- elements ----

    void CloseImplied(HtmlTag tag)
    {
        // Indexes on the stack show nesting: a paragraph is closed only if it was opened inside
        // the nearest table and cell. With <p> at 1 and a cell at 2, a new <p> leaves the outer
        // one open. Later steps call Top() again because PopTo may have removed the element that
        // top refers to.
        const Element& top = Top();
        if (ClosesParagraph(tag) && top.paragraph > std::max(top.table, top.cell))
            PopTo(size_t(Top().paragraph));
        switch (tag) {
        case HtmlTag::Li: case HtmlTag::Dt: case HtmlTag::Dd:
            // An item is closed only when it belongs to the innermost list. With ul at 1, li at 2
            // and a nested ul at 3, a new li finds 2 below 3 and leaves the outer item open.
            if (Top().item > Top().list)
                PopTo(size_t(Top().item));
            break;
        case HtmlTag::Td: case HtmlTag::Th:
            // The same test for cells: one that holds a nested table stays open while that table's
            // cells come and go.
            if (Top().cell > Top().table)
                PopTo(size_t(Top().cell));
            break;
        case HtmlTag::Tr: case HtmlTag::Tbody: case HtmlTag::Thead: case HtmlTag::Tfoot:
            if (Top().row > Top().table)
                PopTo(size_t(Top().row));
            break;
        case HtmlTag::A:
            // Links do not nest, so a new <a> ends the one still open.
            if (Top().anchor >= 0)
                PopTo(size_t(Top().anchor));
            break;
        default:
            if (IsHeading(tag) && IsHeading(Top().tag))
                PopTo(m_stack.size() - 1);
            break;
        }
    }

    int Indent(const Element& e, int add) const
    {
        // Indents stop at half the content width, less the right indent, so deep nesting still
        // leaves room for text; they do not shrink below the parent's. With content 312, left 144,
        // right 0 and 24 to add, the result is 156, not 168.
        int limit = m_contentWidth / 2;
        return std::min(e.indentLeft + add, std::max(limit - e.indentRight, e.indentLeft));
    }

    void Push(HtmlTag tag, const std::vector<HtmlAttribute>& attributes)
    {
        // A copy, not a reference: the parent must stay as it is, and it remains on top until the
        // push at the end.
        Element e = Top();
        // The place the element will have once pushed; it holds because nothing is pushed or
        // popped before then.
        const int index = int(m_stack.size());
        const int base = m_stack[0].font.px;
        e.tag = tag;
        e.block = false;
        e.marginBottom = 0;
        int marginTop = 0;
        if (tag == HtmlTag::Center) {
            e.align = 1;
        } else if (const std::wstring* align = FindAttribute(attributes, L"align")) {
            // align is read only on these tags; on others the parent's alignment stays in force.
            if (tag == HtmlTag::P || tag == HtmlTag::Div || IsHeading(tag) || tag == HtmlTag::Td ||
                tag == HtmlTag::Th || tag == HtmlTag::Tr || tag == HtmlTag::Caption) {
                std::wstring a = *align;
                for (wchar_t& c : a)
                    c = wchar_t(towlower(c));
                e.align = (a == L"center" || a == L"middle") ? 1 : a == L"right" ? 2 : 0;
            }
        }
        switch (tag) {
        case HtmlTag::B: case HtmlTag::Strong:
            e.font.bold = true;
            break;
        case HtmlTag::I: case HtmlTag::Em: case HtmlTag::Cite: case HtmlTag::Var: case HtmlTag::Dfn:
            e.font.italic = true;
            break;
        case HtmlTag::U: case HtmlTag::Ins:
            e.font.underline = true;
            break;
        case HtmlTag::S: case HtmlTag::Strike: case HtmlTag::Del:
            e.font.strike = true;
            break;
        case HtmlTag::Code: case HtmlTag::Tt: case HtmlTag::Kbd: case HtmlTag::Samp:
            e.font.mono = true;
            break;
        case HtmlTag::Small:
            // The 50 rounds to the nearest pixel: 16 gives 1410 / 100 = 14.
            e.font.px = std::max(kMinFontPx, (e.font.px * 85 + 50) / 100);
            break;
        case HtmlTag::Big:
            e.font.px = std::min(kMaxFontPx, (e.font.px * 120 + 50) / 100);
            break;
        case HtmlTag::Sub: case HtmlTag::Sup:
            // The shift comes from the size before it is reduced: at 20 px a <sup> rises 8 and a
            // <sub> drops 5, and the text becomes 16 px. Shifts of nested elements add up to the
            // limit.
            e.style.shift = std::clamp(e.style.shift + (tag == HtmlTag::Sup ? -(e.font.px * 2 / 5) : e.font.px / 4),
                                       -kMaxShift, kMaxShift);
            e.font.px = std::max(kMinFontPx, (e.font.px * 4 + 2) / 5);
            break;
        case HtmlTag::Font: {
            bool relative = false;
            int size = 0;
            const std::wstring* s = FindAttribute(attributes, L"size");
            if (s && ParseInt(*s, &relative, &size)) {
                // A signed size counts from 3, the normal one: "+1" becomes 4 and "-1" becomes 2.
                // It does not build on an enclosing <font>.
                if (relative)
                    size += 3;
                size = std::clamp(size, 1, 7);
                e.font.px = std::clamp(base * kFontSizePercent[size - 1] / 100, kMinFontPx, kMaxFontPx);
            }
            if (const std::wstring* c = FindAttribute(attributes, L"color"))
                ParseHtmlColor(*c, &e.style.color);
            break;
        }
        case HtmlTag::A:
            e.anchor = index;
            if (const std::wstring* href = FindAttribute(attributes, L"href")) {
                // Taken before the push, so it is the new link's index. The link's text starts
                // empty and is filled in by EndLine as its runs are placed.
                e.style.link = int(L.links.size());
                L.links.push_back(HtmlLink{*href, std::wstring()});
                e.style.color = m_options.linkColor;
                e.font.underline = true;
            }
            break;
        case HtmlTag::P:
            e.block = true;
            e.paragraph = index;
            marginTop = e.marginBottom = ParagraphMargin();
            break;
        case HtmlTag::H1: case HtmlTag::H2: case HtmlTag::H3: case HtmlTag::H4: case HtmlTag::H5:
        case HtmlTag::H6:
            e.block = true;
            e.font.bold = true;
            e.font.px = std::clamp(base * kHeadingPercent[int(tag) - int(HtmlTag::H1)] / 100, kMinFontPx,
                                   kMaxFontPx);
            marginTop = e.font.px / 2;
            e.marginBottom = e.font.px / 3;
            break;
        case HtmlTag::Blockquote:
            e.block = true;
            marginTop = e.marginBottom = ParagraphMargin();
            e.indentLeft = Indent(e, base);
            e.indentRight = std::min(e.indentRight + base / 2, m_contentWidth / 4);
            break;
        case HtmlTag::Ul: case HtmlTag::Ol: case HtmlTag::Dir: case HtmlTag::Menu: {
            e.block = true;
            // Only an outermost list has margins; nested ones sit close to the item that holds
            // them.
            if (e.listLevel == 0)
                marginTop = e.marginBottom = ParagraphMargin();
            e.indentLeft = Indent(e, base * 3 / 2);
            e.list = index;
            e.ordered = tag == HtmlTag::Ol;
            // Numbering starts at 1 unless a readable start attribute says otherwise; start is
            // used only when ParseInt has set it.
            e.counter = 1;
            bool sign;
            int start;
            if (const std::wstring* s = FindAttribute(attributes, L"start"))
                if (ParseInt(*s, &sign, &start))
                    e.counter = start;
            ++e.listLevel;
            break;
        }
        case HtmlTag::Dl:
            e.block = true;
            marginTop = e.marginBottom = ParagraphMargin();
            e.list = index;
            break;
        case HtmlTag::Li:
            e.block = true;
            e.item = index;
            // An item outside any list has no list indent to stand in, so it makes its own, which
            // leaves room for the marker.
            if (e.list < 0)
                e.indentLeft = Indent(e, base * 3 / 2);
            BlockBoundary(0, true);   // what came before must not take the marker
            Marker(e, attributes);
            break;
        case HtmlTag::Dt:
            e.block = true;
            e.item = index;
            break;
        case HtmlTag::Dd:
            e.block = true;
            e.item = index;
            e.indentLeft = Indent(e, base * 3 / 2);
            break;
        case HtmlTag::Pre: case HtmlTag::Xmp: case HtmlTag::Listing: case HtmlTag::Plaintext:
            e.block = true;
            e.pre = true;
            e.font.mono = true;
            marginTop = e.marginBottom = ParagraphMargin();
            // The first newline after the tag belongs to the markup and would otherwise show as an
            // empty line.
            m_skipNewline = true;
            break;
        case HtmlTag::Table:
            e.block = true;
            e.table = index;
            marginTop = e.marginBottom = 2;
            break;
        case HtmlTag::Tr:
            e.block = true;
            e.row = index;
            e.counter = 0;
            break;
        case HtmlTag::Td: case HtmlTag::Th:
            e.cell = index;
            if (tag == HtmlTag::Th)
                e.font.bold = true;
            // The count is kept in the row on the stack, not in this element's copy, so that the
            // next cell sees it. The first cell finds 0 and gets no gap. Cells are not blocks: a
            // row's cells follow one another on a line.
            if (e.row >= 0 && m_stack[size_t(e.row)].counter++ > 0)
                CellGap();
            break;
        case HtmlTag::Div: case HtmlTag::Center: case HtmlTag::Article: case HtmlTag::Section:
        case HtmlTag::Header: case HtmlTag::Footer: case HtmlTag::Nav: case HtmlTag::Aside:
        case HtmlTag::Main: case HtmlTag::Figure: case HtmlTag::Figcaption: case HtmlTag::Form:
        case HtmlTag::Caption: case HtmlTag::Noframes: case HtmlTag::Noembed:
            e.block = true;
            break;
        case HtmlTag::Address:
            e.block = true;
            e.font.italic = true;
            break;
        case HtmlTag::Head:
            // Inherited by everything inside, so OnText drops all text of the head.
            e.hidden = true;
            break;
        case HtmlTag::Body:
            // The background goes to the whole page, while the text colour is inherited only by
            // what is inside the body.
            if (const std::wstring* bg = FindAttribute(attributes, L"bgcolor"))
                ParseHtmlColor(*bg, &L.background);
            if (const std::wstring* fg = FindAttribute(attributes, L"text"))
                ParseHtmlColor(*fg, &e.style.color);
            break;
        default:
            break;
        }
        // Comes after the tag's own settings and before FontId, so the attribute overrides them
        // and the font registered is the final one.
        if (const std::wstring* style = FindAttribute(attributes, L"style")) {
            const bool alignable = e.block || tag == HtmlTag::Td || tag == HtmlTag::Th;
            ApplyStyle(*style, alignable, base, &e.font, &e.style.color, &e.align);
        }
        e.style.font = FontId(e.font);
        // Text before the block is flushed while the parent is still on top, so its line opens
        // with the parent's indent and alignment.
        if (e.block)
            BlockBoundary(marginTop, true);
        m_stack.push_back(e);
        ++m_open[int(tag)];
    }

    void PopTo(size_t index)
    {
        // Closes the element at index and all above it; the second test protects the root.
        while (m_stack.size() > index && m_stack.size() > 1)
            PopOne();
    }

    void PopOne()
    {
        // The flush has to come before the pop, so that the last words are placed with this
        // element's indent. The reference dies with pop_back, which is why that comes last.
        const Element& e = m_stack.back();
        if (e.block)
            BlockBoundary(e.marginBottom, true);
        // An item without content has not used its marker, which would otherwise appear on the
        // next line opened after it.
        if (e.tag == HtmlTag::Li)
            m_marker.clear();
        if (e.pre)
            m_skipNewline = false;
        --m_open[int(e.tag)];
        m_stack.pop_back();
    }

    void Marker(const Element& e, const std::vector<HtmlAttribute>& attributes)
    {
        m_marker.clear();
        if (e.list >= 0 && m_stack[size_t(e.list)].ordered) {
            // A reference to the list on the stack, so the count carries over to the next item.
            // value="5" shows "5. " and the item after it "6. ".
            Element& list = m_stack[size_t(e.list)];
            bool sign;
            int value;
            if (const std::wstring* v = FindAttribute(attributes, L"value"))
                if (ParseInt(*v, &sign, &value))
                    list.counter = value;
            m_marker = std::to_wstring(list.counter++) + L". ";
        } else {
            m_marker = L"\x2022 ";
        }
        m_markerStyle = e.style;
        // The marker is not part of a link, even when the item stands inside one.
        m_markerStyle.link = -1;
        m_markerStyle.font = FontId(e.font);
    }

    // Gives -1 for a size that is missing, unreadable or signed, which keeps 0 as a real value
    // that Image can treat as a tiny picture.
    static int SizeAttribute(const std::vector<HtmlAttribute>& attributes, const wchar_t* name)
    {
        bool sign;
        int v;
        const std::wstring* s = FindAttribute(attributes, name);
        if (!s || !ParseInt(*s, &sign, &v) || sign)
            return -1;
        return std::min(v, kMaxImageSide);
    }

    void Image(const std::vector<HtmlAttribute>& attributes)
    {
        const int givenWidth = SizeAttribute(attributes, L"width");
        const int givenHeight = SizeAttribute(attributes, L"height");
        // One-pixel counters that feeds carry are neither worth a box nor fetched.
        if ((givenWidth >= 0 && givenWidth <= 1) || (givenHeight >= 0 && givenHeight <= 1))
            return;
        const std::wstring* alt = FindAttribute(attributes, L"alt");
        const std::wstring* src = FindAttribute(attributes, L"src");
        // Once the page has kMaxImages pictures, further ones are treated as if they had no source
        // and show only their alternative text.
        const bool hasSrc = src && src->find_first_not_of(L" \t\r\n\f") != std::wstring::npos &&
                            L.images.size() < kMaxImages;
        // A missing alt is not blank: it shows "[image]", while an empty one shows nothing.
        const bool blankAlt = alt && alt->find_first_not_of(L" \t\r\n\f") == std::wstring::npos;
        if (!hasSrc) {
            if (!blankAlt)   // a blank alt marks a decorative picture
                AltText(alt ? L"[" + *alt + L"]" : std::wstring(L"[image]"));
            return;
        }
        HtmlImage image;
        image.src = *src;
        if (alt)
            image.alt = *alt;
        image.link = Top().style.link;
        HtmlImageSize natural;
        // The index links a picture to its entry in imageSizes. Pictures of unknown size are added
        // to the list too, so the numbering is the same when the page is built again with sizes
        // known.
        const size_t index = L.images.size();
        if (m_options.imageSizes && index < m_options.imageSizes->size())
            natural = (*m_options.imageSizes)[index];
        // With width 200 given and a natural size of 400 by 300, the height becomes 150. If only
        // one side is known, or the result rounds to 0, the picture falls through to its
        // alternative text.
        int w = 0, h = 0;
        if (givenWidth > 0 && givenHeight > 0) {
            w = givenWidth;
            h = givenHeight;
        } else if (givenWidth > 0 && natural.width > 0 && natural.height > 0) {
            w = givenWidth;
            h = int(int64_t(givenWidth) * natural.height / natural.width);
        } else if (givenHeight > 0 && natural.width > 0 && natural.height > 0) {
            h = givenHeight;
            w = int(int64_t(givenHeight) * natural.width / natural.height);
        } else if (natural.width > 0 && natural.height > 0) {
            w = std::min(natural.width, kMaxImageSide);
            h = std::min(natural.height, kMaxImageSide);
        }
        if (w > 0 && h > 0) {
            const int percent = std::clamp(m_options.imageScalePercent, 10, 100);
            w = std::max(1, w * percent / 100);
            h = std::max(1, h * percent / 100);
            const Element& top = Top();
            // At least 8 pixels are kept. A picture of 600 by 400 in 300 pixels becomes 300 by
            // 200, worked out in 64 bits.
            const int avail = std::max(8, m_contentWidth - top.indentLeft - top.indentRight);
            if (w > avail) {   // shrunk to the page's width, keeping its shape
                h = std::max(1, int(int64_t(h) * avail / w));
                w = avail;
            }
            image.width = w;
            image.height = h;
            L.images.push_back(std::move(image));
            PlaceImage(index);
            return;
        }
        FlushWord();
        image.altStart = uint32_t(L.text.size());
        if (!blankAlt)
            AltText(alt ? L"[" + *alt + L"]" : std::wstring(L"[image]"));
        FlushWord();
        image.altLength = uint32_t(L.text.size()) - image.altStart;
        L.images.push_back(std::move(image));
    }

    // Runs the text through OnText under a temporary element, so it wraps and collapses like any
    // other. The element is pushed and popped directly because it is neither a block nor counted
    // in m_open. Inside a link the link's colour is kept.
    void AltText(const std::wstring& text)
    {
        Element e = Top();
        e.tag = HtmlTag::Unknown;
        e.block = false;
        if (e.style.link < 0)
            e.style.color = kPlaceholderColor;
        m_stack.push_back(e);
        OnText(text.data(), text.size());
        m_stack.pop_back();
    }

    // An image box sits in the line like a word, its bottom on the baseline.
    // Before a word or picture `width` wide: a new line when it does not fit
    // after the pending space (and may wrap), an open line, then that space.
    void MakeRoomFor(int width, bool wrap)
    {
        // A pending space counts only when a line is already open. If the word moves to a new line
        // the space is dropped, and PlainText puts one back between the two lines. The test for
        // m_lineX above 0 stops an overlong word from leaving an empty line behind.
        int spaceWidth = (m_space && m_lineOpen) ? m_spaceWidth[m_spaceStyle.font] : 0;
        if (wrap && m_lineOpen && m_lineX > 0 && m_lineX + spaceWidth + width > m_lineAvail) {
            EndLine(false);
            spaceWidth = 0;
        }
        if (!m_lineOpen)
            OpenLine();
        if (spaceWidth > 0 && m_lineX > 0)
            Place(L" ", 1, m_spaceStyle, spaceWidth);
        m_space = false;
    }

    void PlaceImage(size_t index)
    {
        // The word before the picture must be placed first, or it would end up after it.
        FlushWord();
        HtmlImage& image = L.images[index];
        MakeRoomFor(image.width, true);
        // Provisional: EndLine adds the alignment shift and sets the top once the line's height is
        // known.
        image.left = m_lineLeft + m_lineX;
        m_lineX += image.width;
        m_lineAscent = std::max(m_lineAscent, image.height);
        m_lineImages.push_back(index);
        // Text after the picture needs a run of its own, since a merged run would be drawn across
        // the box.
        m_mergeable = false;
    }

    // ---- inline flow ----

    void AppendWord(const wchar_t* s, size_t n, bool noWrap)
    {
        if (n == 0)
            return;
        const Style& style = Top().style;
        // A change of style starts a new segment but not a new word, so no break is possible
        // there.
        if (m_segments.empty() || m_segments.back().style != style) {
            m_segments.push_back(Segment{style, uint32_t(m_word.size()), 0, 0});
        }
        m_word.append(s, n);
        m_segments.back().length += uint32_t(n);
        // One preformatted piece keeps the whole word from wrapping.
        m_wordNoWrap = m_wordNoWrap || noWrap;
    }

    void PreText(const wchar_t* s, size_t n)
    {
        size_t i = 0;
        // Only the first text after the tag is looked at; CR, LF or the two together count as one
        // newline.
        if (m_skipNewline) {
            m_skipNewline = false;
            if (i < n && s[i] == '\r')
                ++i;
            if (i < n && s[i] == '\n')
                ++i;
        }
        while (i < n) {
            wchar_t c = s[i];
            if (c == '\n' || c == '\r') {
                FlushWord();
                ForcedLine();
                m_preColumn = 0;
                i += (c == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
                continue;
            }
            if (c == '\t') {
                // Tabs stop at every eighth column: from column 3 a tab fills 5, and from column 8
                // it fills 8.
                const size_t count = 8 - m_preColumn % 8;
                PlaceTab(int(count));
                m_preColumn += count;
                ++i;
                continue;
            }
            size_t start = i;
            while (i < n && !IsControl(s[i]))
                ++i;
            // A stretch between breaks goes in as one word, blanks included, so its spacing
            // survives and it does not wrap.
            AppendWord(s + start, i - start, true);
            m_preColumn += i - start;
            while (i < n && IsControl(s[i]) && s[i] != '\n' && s[i] != '\r' && s[i] != '\t')
                ++i;
        }
    }

    // A tab stays one character of the page's text, however many columns it
    // fills: expanded to spaces, a page of tabs held eight times its source.
    // It is a run of its own, which is not drawn but takes its columns' width.
    void PlaceTab(int columns)
    {
        FlushWord();
        if (!m_lineOpen)
            OpenLine();
        const Style& style = Top().style;
        Place(L"\t", 1, style, columns * m_spaceWidth[style.font]);
    }

    void FlushWord()
    {
        // Most callers flush to be sure, so having nothing to place is normal and keeps a pending
        // space for the next word.
        if (m_segments.empty())
            return;
        // The whole word is measured before any of it is placed, because the decision to start a
        // new line needs its full width.
        int wordWidth = 0;
        for (Segment& seg : m_segments) {
            seg.width = Measure(seg.style.font, m_word.data() + seg.start, seg.length);
            wordWidth += seg.width;
        }
        const bool wrap = !m_wordNoWrap;
        MakeRoomFor(wordWidth, wrap);
        // MakeRoomFor has already moved the word to a fresh line if that could help; what still
        // does not fit is wider than a line.
        if (wrap && m_lineX + wordWidth > m_lineAvail) {
            PlaceBrokenWord();
        } else {
            for (const Segment& seg : m_segments)
                Place(m_word.data() + seg.start, seg.length, seg.style, seg.width);
        }
        m_segments.clear();
        m_word.clear();
        m_wordNoWrap = false;
    }

    // A word wider than the whole line is cut where the line is full rather
    // than running off the screen.
    void PlaceBrokenWord()
    {
        for (const Segment& seg : m_segments) {
            const wchar_t* s = m_word.data() + seg.start;
            size_t pos = 0;
            while (pos < seg.length) {
                size_t count = 0;
                int width = 0;
                while (pos + count < seg.length) {
                    size_t step = 1;
                    if (IsHighSurrogate(s[pos + count]) && pos + count + 1 < seg.length &&
                        IsLowSurrogate(s[pos + count + 1]))
                        step = 2;
                    int w = Measure(seg.style.font, s + pos + count, step);
                    // A character is put on an empty line even if it is too wide, which guarantees
                    // progress. In 100 pixels with characters 30 wide, three fit, since a fourth
                    // would reach 120.
                    if (m_lineX + width + w > m_lineAvail && (count > 0 || m_lineX > 0))
                        break;
                    width += w;
                    count += step;
                }
                // Nothing fitted behind what is already on the line, so the same character is
                // tried again on a new one. The line is marked as split, so that PlainText joins
                // the halves without a space.
                if (count == 0) {
                    EndLine(false, true);
                    OpenLine();
                    continue;
                }
                Place(s + pos, count, seg.style, width);
                pos += count;
                if (pos < seg.length || &seg != &m_segments.back()) {
                    if (m_lineX >= m_lineAvail) {
                        EndLine(false, true);
                        OpenLine();
                    }
                }
            }
        }
    }

    void CellGap()
    {
        FlushWord();
        m_space = false;
        if (!m_lineOpen)
            return;
        // The gap is one normal font size wide but only a single space in the text. Clearing
        // m_space above prevents a second space, and clearing m_mergeable below makes the cell's
        // text start its own run after the gap.
        int gap = m_stack[0].font.px;
        Place(L" ", 1, Top().style, gap);
        m_mergeable = false;
    }

    void OpenLine()
    {
        const Element& top = Top();
        // The margin is spent here and not at the block's edge, so the first line on the page gets
        // none and adjoining margins can merge first.
        if (!L.lines.empty() || !L.rules.empty())
            m_y += m_pendingMargin;
        m_pendingMargin = 0;
        m_lineOpen = true;
        m_lineX = 0;
        m_lineLeft = kPageMargin + top.indentLeft;
        m_lineAvail = std::max(8, m_contentWidth - top.indentLeft - top.indentRight);
        m_lineFirstRun = uint32_t(L.runs.size());
        m_lineAlign = top.align;
        m_lineAscent = m_lineDescent = 0;
        m_mergeable = false;
        // The marker hangs to the left of the line and does not advance m_lineX, so text starts at
        // the indent. It belongs to the line's runs and therefore moves with them when the line is
        // aligned.
        if (!m_marker.empty()) {
            const Style& st = m_markerStyle;
            int w = Measure(st.font, m_marker.data(), m_marker.size());
            AddRun(std::max(0, m_lineLeft - w - 1), m_marker.data(), m_marker.size(), st, w);
            m_marker.clear();
            m_mergeable = false;
        }
    }

    void Place(const wchar_t* s, size_t n, const Style& style, int width)
    {
        // Cut into pieces of at most 256 characters, each measured again, so the width passed in
        // is not used on this path.
        if (n > kMaxRunChars) {
            for (size_t pos = 0; pos < n;) {
                size_t count = std::min(kMaxRunChars, n - pos);
                if (pos + count < n && IsHighSurrogate(s[pos + count - 1]))
                    --count;   // keep a surrogate pair together
                Place(s + pos, count, style, Measure(style.font, s + pos, count));
                pos += count;
            }
            return;
        }
        if (m_lineX > 0 && m_lineX + width > kMaxLineWidth) {
            EndLine(false, true);
            OpenLine();
        }
        // Text joins the last run only if that run is on this line, looks the same, ends where the
        // page's text ends and stays within the length limit. Tabs merge only with tabs, because a
        // run of tabs is not drawn.
        if (m_mergeable && L.runs.size() > m_lineFirstRun && L.runs.back().textLength + n <= kMaxRunChars) {
            HtmlRun& last = L.runs.back();
            if (last.font == style.font && last.color == style.color && last.link == style.link &&
                m_lastShift == style.shift && last.textStart + last.textLength == L.text.size() &&
                (L.text[last.textStart] == '\t') == (s[0] == '\t')) {
                L.text.append(s, n);
                last.textLength = uint16_t(last.textLength + n);
                last.width += width;
                m_lineX += width;
                return;
            }
        }
        AddRun(m_lineLeft + m_lineX, s, n, style, width);
        m_lineX += width;
        m_mergeable = true;
    }

    void AddRun(int x, const wchar_t* s, size_t n, const Style& style, int width)
    {
        HtmlRun run;
        run.x = x;
        run.width = width;
        run.textStart = uint32_t(L.text.size());
        run.textLength = uint16_t(n);
        run.font = style.font;
        run.color = style.color;
        run.link = style.link;
        run.baseline = style.shift;   // made absolute when the line ends
        L.text.append(s, n);
        L.runs.push_back(run);
        const HtmlFontMetrics& f = L.metrics[style.font];
        // A raised run needs more room above and a lowered one more below: with an ascent of 16
        // and a shift of -8, the line needs 24 above its baseline.
        m_lineAscent = std::max(m_lineAscent, f.ascent - style.shift);
        m_lineDescent = std::max(m_lineDescent, f.descent + style.shift);
        m_lastShift = style.shift;
    }

    void EndLine(bool hard, bool splitWord = false)
    {
        // Nested block edges may call this several times in a row; without an open line they add
        // nothing.
        if (!m_lineOpen)
            return;
        m_lineOpen = false;
        m_mergeable = false;
        // A line with nothing on it, as from a second <br>, takes the height of the current font.
        if (m_lineAscent + m_lineDescent == 0) {
            const HtmlFontMetrics& f = L.metrics[Top().style.font];
            m_lineAscent = f.ascent;
            m_lineDescent = f.descent;
        }
        HtmlLine line;
        line.top = PageY(m_y);
        line.height = uint16_t(std::min(m_lineAscent + m_lineDescent, 0xFFFF));
        line.firstRun = m_lineFirstRun;
        line.runCount = uint32_t(L.runs.size()) - m_lineFirstRun;
        line.hardBreak = hard;
        line.splitWord = splitWord;
        const int baseline = line.top + m_lineAscent;
        // With 300 available and 200 used, a centred line moves by 50 and a right-aligned one by
        // 100. A line that is too long stays at the left.
        const int shift = m_lineAlign == 0 ? 0 : std::max(0, m_lineAvail - m_lineX) / (m_lineAlign == 1 ? 2 : 1);
        // Read before this line is added, so back() is still the line above. A link whose word was
        // cut there gets no space in its text.
        const bool joinWithSpace = L.lines.empty() || !L.lines.back().splitWord;
        int previousLink = -1;
        for (size_t i = line.firstRun; i < L.runs.size(); ++i) {
            HtmlRun& run = L.runs[i];
            run.x += shift;
            run.baseline += baseline;
            m_right = std::max(m_right, run.x + run.width);
            if (run.link >= 0) {
                // Each run has its own rectangle, as tall as the whole line, so a link over
                // several lines can be hit on any of them.
                L.linkRects.push_back(HtmlLinkRect{run.x, line.top, run.x + run.width, line.top + line.height, run.link});
                std::wstring& linkText = L.links[size_t(run.link)].text;
                if (run.link != previousLink && joinWithSpace && !linkText.empty() && linkText.back() != ' ')
                    linkText.push_back(' ');   // the link goes on from the line before
                linkText.append(L.text, run.textStart, run.textLength);
            }
            previousLink = run.link;
        }
        for (size_t index : m_lineImages) {
            HtmlImage& image = L.images[index];
            image.left += shift;
            image.top = baseline - image.height;
            m_right = std::max(m_right, image.left + image.width);
            if (image.link >= 0)
                L.linkRects.push_back(
                    HtmlLinkRect{image.left, image.top, image.left + image.width, baseline, image.link});
        }
        m_lineImages.clear();
        L.lines.push_back(line);
        m_y += line.height;
    }

    // <br>: ends the line, or makes an empty one when there is nothing on it.
    void LineBreak()
    {
        // The word in front belongs on the line that ends here, and a space before the break must
        // not start the next one.
        FlushWord();
        m_space = false;
        ForcedLine();
    }

    void ForcedLine()
    {
        // Opening a line first is what makes an empty one count; it also spends the pending margin
        // and places a waiting marker.
        if (!m_lineOpen)
            OpenLine();
        EndLine(true);
    }

    void BlockBoundary(int margin, bool hard)
    {
        FlushWord();
        m_space = false;
        EndLine(hard);
        // Adjoining margins merge into the larger one: 10 below a paragraph and 12 above a heading
        // leave 12 between them.
        m_pendingMargin = std::max(m_pendingMargin, margin);
    }

    void CloseParagraph()
    {
        const Element& top = Top();
        if (top.paragraph > std::max(top.table, top.cell))
            PopTo(size_t(top.paragraph));
    }

    void Rule()
    {
        int margin = m_stack[0].font.px / 2;
        BlockBoundary(margin, true);
        // A rule opens no line, so it has to spend the margin itself, again not at the top of the
        // page. The same margin is then left pending below it.
        if (!L.lines.empty() || !L.rules.empty())
            m_y += m_pendingMargin;
        m_pendingMargin = margin;
        const Element& top = Top();
        int left = kPageMargin + top.indentLeft;
        int right = left + std::max(8, m_contentWidth - top.indentLeft - top.indentRight);
        L.rules.push_back(HtmlRule{left, PageY(m_y), right, PageY(m_y + 2)});
        m_y += 2;
    }

    CHtmlLayout& L;
    const HtmlLayoutOptions& m_options;
    IHtmlTextMeasurer& m_measurer;
    int m_width = 0, m_contentWidth = 0;
    std::vector<Element> m_stack;
    // Open elements by tag. It must change together with m_stack, and has no initialiser here: the
    // constructor fills it.
    int m_open[int(HtmlTag::Count)];
    std::unordered_map<uint32_t, uint16_t> m_fontIds;
    std::vector<int> m_spaceWidth;   // by font
    int m_currentFont = -1;

    std::wstring m_word;
    std::vector<Segment> m_segments;
    bool m_wordNoWrap = false;
    // A blank was seen and not yet placed; m_spaceStyle is the style it had.
    bool m_space = false;
    Style m_spaceStyle;
    std::wstring m_marker;
    Style m_markerStyle;
    bool m_skipNewline = false;
    size_t m_preColumn = 0;

    bool m_lineOpen = false;
    // False whenever the next text must start its own run: at a line's start and after a picture,
    // a cell gap or a marker.
    bool m_mergeable = false;
    int m_lastShift = 0;
    int m_lineLeft = 0, m_lineAvail = 0, m_lineX = 0;
    uint32_t m_lineFirstRun = 0;
    std::vector<size_t> m_lineImages;   // image boxes of the open line
    uint8_t m_lineAlign = 0;
    int m_lineAscent = 0, m_lineDescent = 0;
    int64_t m_y = 0;   // 64 bits: millions of lines can add up past an int
    int m_pendingMargin = 0;
    // The right edge of the widest line so far, from which Finish widens the page.
    int m_right = 0;
};

}   // namespace

void CHtmlLayout::Clear()
{
    text.clear();
    fonts.clear();
    metrics.clear();
    runs.clear();
    lines.clear();
    rules.clear();
    links.clear();
    linkRects.clear();
    images.clear();
    // White is the default that a body's bgcolor may replace, so this must come before the page is
    // read.
    background = 0xFFFFFF;
    width = height = 0;
}

void CHtmlLayout::Build(const wchar_t* html, size_t length, const HtmlLayoutOptions& options,
                        IHtmlTextMeasurer& measurer)
{
    // The object can be built again and again; each time everything from the page before is
    // replaced.
    Clear();
    CLayoutEngine engine(*this, options, measurer);
    TokenizeHtml(html, length, engine);
    engine.Finish();
}

// The right and bottom edges are outside the rectangle, so neighbours do not overlap. If
// rectangles do share a point, the earliest wins; -1 means no link.
int CHtmlLayout::HitTestLink(int x, int y) const
{
    for (const HtmlLinkRect& r : linkRects) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return r.link;
    }
    return -1;
}

size_t CHtmlLayout::FirstLineBelow(int y) const
{
    // A binary search, possible because lines are stored from top to bottom. A line that ends
    // exactly at y is above it; the result is lines.size() when nothing lies below.
    auto it = std::partition_point(lines.begin(), lines.end(),
                                   [y](const HtmlLine& line) { return line.top + line.height <= y; });
    return size_t(it - lines.begin());
}

uint64_t CHtmlLayout::TextKeyOf(uint32_t textOffset) const
{
    uint64_t standIns = 0;
    for (const HtmlImage& image : images) {
        if (image.width == 0 && image.altStart < textOffset)
            standIns += std::min(image.altLength, textOffset - image.altStart);
    }
    return textOffset - standIns;
}

size_t CHtmlLayout::RunOfTextKey(uint64_t key) const
{
    // Stand-in texts only shrink a key, so keys grow with the runs.
    auto it = std::partition_point(runs.begin(), runs.end(),
                                   [&](const HtmlRun& run) { return TextKeyOf(run.textStart) < key; });
    // The first run whose key is not below the one asked for, or runs.size() when there is none.
    return size_t(it - runs.begin());
}

std::wstring CHtmlLayout::PlainText() const
{
    std::wstring out;
    out.reserve(text.size() + lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const HtmlLine& line = lines[i];
        if (i > 0) {
            const HtmlLine& previous = lines[i - 1];
            // A hard end gives a newline and a wrapped line gets back the space that was dropped
            // there, while a word cut in two is joined again with nothing between.
            if (previous.hardBreak)
                out.push_back('\n');
            else if (!previous.splitWord)
                out.push_back(' ');
        }
        for (uint32_t r = line.firstRun; r < line.firstRun + line.runCount; ++r)
            out.append(text, runs[r].textStart, runs[r].textLength);
    }
    return out;
}
