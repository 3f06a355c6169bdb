#include "platform/HtmlTextMeasurer.h"
#include "platform/TopDownDib.h"
#include <algorithm>

namespace {

struct Ink
{
    bool smooth = true;   // drawn with shades between ink and paper
    double amount = 0;    // ink of a sample word, in black pixels
    int lowest = 0;       // lowest inked row below the baseline, 0 for none
};

// Draws a sample on white and reads back what the font really puts down.
Ink InkOf(HFONT font, int px)
{
    Ink ink;
    const int width = px * 8 + 8, height = px * 3 + 4, baseline = px * 2;
    CScopedMemoryDc dc(CreateCompatibleDC(nullptr));
    void* bits = nullptr;
    CScopedGdiObject<HBITMAP> bitmap(CreateTopDownDib(dc.Get(), width, height, &bits));
    if (!font || !bitmap.Get() || !bits)
        return ink;   // cannot tell: keep what was asked for
    CScopedSelection selectBitmap(dc.Get(), bitmap.Get());
    CScopedSelection selectFont(dc.Get(), font);
    PatBlt(dc.Get(), 0, 0, width, height, WHITENESS);
    SetBkMode(dc.Get(), TRANSPARENT);
    SetTextColor(dc.Get(), RGB(0, 0, 0));
    SetTextAlign(dc.Get(), TA_BASELINE | TA_LEFT);
    TextOutW(dc.Get(), 2, baseline, L"Oswa gjpqy", 10);
    GdiFlush();
    const DWORD* pixel = static_cast<const DWORD*>(bits);
    bool shaded = false, black = false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const DWORD c = pixel[y * width + x] & 0xFFFFFF;
            if (c == 0xFFFFFF)
                continue;
            shaded = shaded || c != 0;
            black = black || c == 0;
            ink.amount += double(255 - (c >> 8 & 0xFF)) / 255.0;
            if (y >= baseline)
                ink.lowest = std::max(ink.lowest, y - baseline + 1);
        }
    }
    ink.smooth = shaded || !black;
    return ink;
}

HFONT MakeFont(const LOGFONTW& lf, const wchar_t* face)
{
    LOGFONTW copy = lf;
    lstrcpynW(copy.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&copy);
}

}   // namespace

CFallbackFaces::~CFallbackFaces()
{
    for (Face& f : m_faces)
        if (f.probe)
            DeleteObject(f.probe);
}

int CFallbackFaces::FaceFor(wchar_t c, bool mono)
{
    Enumerate();
    for (size_t i = 0; i < m_faces.size(); ++i) {
        if (m_faces[i].mono != mono && m_faces[i].preferred)
            continue;   // the preferred faces of the other kind are tried last
        if (Covers(m_faces[i], c))
            return int(i);
    }
    for (size_t i = 0; i < m_faces.size(); ++i)
        if (m_faces[i].mono != mono && m_faces[i].preferred && Covers(m_faces[i], c))
            return int(i);
    return -1;
}

void CFallbackFaces::Enumerate()
{
    if (m_enumerated)
        return;
    m_enumerated = true;
    static const wchar_t* const kSans[] = {
        L"Noto Sans CJK JP", L"Noto Sans CJK SC", L"Noto Sans CJK KR", L"DejaVu Sans", L"Segoe UI",
        L"Meiryo", L"Yu Gothic UI", L"MS UI Gothic", L"Microsoft YaHei", L"SimSun", L"Malgun Gothic",
        L"Gulim", L"PMingLiU", L"Segoe UI Symbol", L"Arial Unicode MS"};
    static const wchar_t* const kMono[] = {L"Noto Sans Mono CJK JP", L"DejaVu Sans Mono", L"MS Gothic"};
    for (const wchar_t* name : kSans)
        Add(name, false, true);
    for (const wchar_t* name : kMono)
        Add(name, true, true);
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::vector<std::wstring> names;
    EnumFontFamiliesExW(
        m_dc, &lf,
        [](const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) -> int {
            if ((type & TRUETYPE_FONTTYPE) && font->lfCharSet != SYMBOL_CHARSET && font->lfFaceName[0] != '@')
                reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(font->lfFaceName);
            return 1;
        },
        reinterpret_cast<LPARAM>(&names), 0);
    for (const std::wstring& name : names)
        Add(name.c_str(), false, false);
}

void CFallbackFaces::Add(const wchar_t* name, bool mono, bool preferred)
{
    for (const Face& f : m_faces)
        if (lstrcmpiW(f.name.c_str(), name) == 0)
            return;
    LOGFONTW lf = {};
    lf.lfHeight = -16;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, name, LF_FACESIZE);
    HFONT probe = CreateFontIndirectW(&lf);
    wchar_t actual[LF_FACESIZE] = {};
    HGDIOBJ old = SelectObject(m_dc, probe);
    GetTextFaceW(m_dc, LF_FACESIZE, actual);
    SelectObject(m_dc, old);
    if (!probe || lstrcmpiW(actual, name) != 0) {
        if (probe)
            DeleteObject(probe);
        return;
    }
    Face f;
    f.name = name;
    f.mono = mono;
    f.preferred = preferred;
    f.probe = probe;
    m_faces.push_back(std::move(f));
}

bool CFallbackFaces::Covers(Face& f, wchar_t c)
{
    std::unique_ptr<uint8_t[]>& bits = f.pages[c >> 8];
    if (!bits) {
        bits.reset(new uint8_t[32]());
        wchar_t chars[256];
        WORD glyphs[256];
        for (UINT i = 0; i < 256; ++i)
            chars[i] = wchar_t((c & 0xFF00) + i);
        HGDIOBJ old = SelectObject(m_dc, f.probe);
        const bool ok = GetGlyphIndicesW(m_dc, chars, 256, glyphs, GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
        SelectObject(m_dc, old);
        for (UINT i = 0; ok && i < 256; ++i)
            if (glyphs[i] != 0xFFFF)
                bits[i >> 3] = uint8_t(bits[i >> 3] | 1 << (i & 7));
    }
    return bits[(c & 0xFF) >> 3] >> (c & 7) & 1;
}

struct CGdiTextMeasurer::Entry
{
    ~Entry()
    {
        for (auto& f : fallbacks)
            DeleteObject(f.second);
    }
    CScopedGdiObject<HFONT> font;
    LOGFONTW logFont = {};
    std::wstring faceName;   // the face GDI gave for it
    int ascent = 0, descent = 0;
    bool crisp = false;   // drawn without shades, at the advances of its crisp glyphs
    int embolden = 0;
    int underlineOffset = 1, underlineSize = 1;   // below the baseline
    std::unique_ptr<int[]> pages[256];
    // Per page, which font draws each character: 0 this one, n the n-th
    // stand-in. No table when this font has the whole page.
    std::unique_ptr<uint8_t[]> slots[256];
    std::vector<std::pair<int, HFONT>> fallbacks;   // the stand-ins: face and font
    std::unordered_map<uint32_t, int> pairs;
};

template <class F>
void CGdiTextMeasurer::ForEachAdvance(const wchar_t* text, size_t length, F f)
{
    Entry& e = *m_current;
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            f(i, PairWidth(e, text + i));
            ++i;
            continue;
        }
        std::unique_ptr<int[]>& page = e.pages[c >> 8];
        if (!page)
            page = LoadPage(e, c >> 8);
        f(i, page[c & 0xFF]);
    }
}

uint8_t CGdiTextMeasurer::SlotOf(const Entry& e, wchar_t c)
{
    const std::unique_ptr<uint8_t[]>& slots = e.slots[c >> 8];
    return slots ? slots[c & 0xFF] : 0;
}

CGdiTextMeasurer::CGdiTextMeasurer()
    : m_dc(CreateCompatibleDC(nullptr)), m_stockFont(SelectObject(m_dc.Get(), GetStockObject(SYSTEM_FONT))), m_fallback(m_dc.Get())
{
}

CGdiTextMeasurer::~CGdiTextMeasurer()
{
    Reset();
}

void CGdiTextMeasurer::SetQuality(BYTE quality)
{
    if (quality != m_quality) {
        Reset();
        m_quality = quality;
    }
}

HFONT CGdiTextMeasurer::FontFor(const HtmlFont& font)
{
    return Find(font).font.Get();
}

void CGdiTextMeasurer::SetCurrentFont(const HtmlFont& font)
{
    m_current = &Find(font);
    SelectObject(m_dc.Get(), m_current->font.Get());
}

void CGdiTextMeasurer::GetMetrics(int* ascent, int* descent)
{
    *ascent = m_current->ascent;
    *descent = m_current->descent;
}

int CGdiTextMeasurer::MeasureText(const wchar_t* text, size_t length)
{
    int width = 0;
    ForEachAdvance(text, length, [&width](size_t, int advance) { width += advance; });
    return width;
}

void CGdiTextMeasurer::Draw(HDC dc, const HtmlFont& font, int x, int baseline, const wchar_t* text, size_t length,
                            COLORREF color)
{
    SetCurrentFont(font);
    Entry& e = *m_current;
    if (m_advances.size() < length) {
        m_advances.resize(length);
        m_slots.resize(length);
    }
    int* dx = m_advances.data();
    std::fill(dx, dx + length, 0);
    ForEachAdvance(text, length, [dx](size_t i, int advance) { dx[i] = advance; });
    for (size_t i = 0; i < length; ++i)
        m_slots[i] = SlotOf(e, text[i]);
    int offset = 0;
    for (size_t start = 0; start < length;) {
        size_t end = start + 1;
        int width = dx[start];
        while (end < length && m_slots[end] == m_slots[start])
            width += dx[end++];
        const uint8_t slot = m_slots[start];
        SelectObject(dc, slot == 0 ? e.font.Get() : e.fallbacks[slot - 1].second);
        for (int pass = 0; pass <= e.embolden; ++pass)
            ExtTextOutW(dc, x + offset + pass, baseline, 0, nullptr, text + start, UINT(end - start), dx + start);
        offset += width;
        start = end;
    }
    if (font.underline)
        Underline(dc, x, baseline, offset, color);
}

void CGdiTextMeasurer::DrawTabs(HDC dc, const HtmlFont& font, int x, int baseline, int width, COLORREF color)
{
    if (font.underline) {
        SetCurrentFont(font);
        Underline(dc, x, baseline, width, color);
    }
}

std::vector<std::wstring> CGdiTextMeasurer::FacesOf(const HtmlFont& font, const wchar_t* text, size_t length)
{
    SetCurrentFont(font);
    Entry& e = *m_current;
    MeasureText(text, length);   // loads the pages
    std::vector<std::wstring> faces;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t slot = SlotOf(e, text[i]);
        faces.push_back(slot == 0 ? e.faceName : std::wstring(m_fallback.Name(e.fallbacks[slot - 1].first)));
    }
    return faces;
}

void CGdiTextMeasurer::Underline(HDC dc, int x, int baseline, int width, COLORREF color)
{
    const Entry& e = *m_current;
    CScopedGdiObject<HBRUSH> brush(CreateSolidBrush(color));
    const RECT line = {x, baseline + e.underlineOffset, x + width, baseline + e.underlineOffset + e.underlineSize};
    FillRect(dc, &line, brush.Get());
}

int CGdiTextMeasurer::Emboldened(const HtmlFont& font)
{
    return Find(font).embolden;
}

void CGdiTextMeasurer::Reset()
{
    SelectObject(m_dc.Get(), m_stockFont);   // no font of ours stays selected when deleted
    m_entries.clear();
    m_current = nullptr;
}

// Text of one size is either all smoothed or all crisp. A face's own
// tables may leave its plain style crisp at small sizes while its bold is
// smoothed (Liberation Sans, which stands in for Tahoma under Wine, does so
// up to 17 px): grey-edged bold between crisp words then reads as a grey
// patch behind the run. So a styled font follows what the plain one of its
// size really gets.
BYTE CGdiTextMeasurer::QualityFor(const HtmlFont& font)
{
    HtmlFont plain;
    plain.px = font.px;
    if (m_quality == NONANTIALIASED_QUALITY || font.Key() == plain.Key())
        return m_quality;
    return Find(plain).crisp ? BYTE(NONANTIALIASED_QUALITY) : m_quality;
}

CGdiTextMeasurer::Entry& CGdiTextMeasurer::Find(const HtmlFont& font)
{
    auto it = m_entries.find(font.Key());
    if (it != m_entries.end())
        return *it->second;
    const BYTE quality = QualityFor(font);
    auto e = std::make_unique<Entry>();
    LOGFONTW& lf = e->logFont;
    lf.lfHeight = -font.px;
    lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = font.italic;
    lf.lfStrikeOut = font.strike;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = BYTE((font.mono ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS));
    e->font.Reset(MakeFont(lf, font.mono ? L"Courier New" : L"Tahoma"));
    TEXTMETRICW tm = {};
    {
        CScopedSelection select(m_dc.Get(), e->font.Get() ? HGDIOBJ(e->font.Get()) : GetStockObject(DEFAULT_GUI_FONT));
        GetTextMetricsW(m_dc.Get(), &tm);
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(m_dc.Get(), LF_FACESIZE, face);
        e->faceName = face;
    }
    e->ascent = tm.tmAscent;
    e->descent = tm.tmDescent;
    const Ink ink = InkOf(e->font.Get(), font.px);
    e->crisp = !ink.smooth;
    // Underlines go below the descenders, which at small sizes can reach
    // past the descent the face reports: the line then makes room for them.
    e->underlineOffset = std::max(1, ink.lowest);
    e->underlineSize = std::max(1, font.px / 16);
    if (font.underline)
        e->descent = std::max(e->descent, e->underlineOffset + e->underlineSize);
    // At small sizes a face's hinting can leave its bold with the stems of
    // its plain style (Liberation Sans at 9 and 10 px): such bold is drawn
    // twice, a pixel apart, and a pixel wider, as GDI's own made-up bold is.
    if (font.bold) {
        HtmlFont plain = font;
        plain.bold = false;
        plain.underline = false;
        const Ink plainInk = InkOf(Find(plain).font.Get(), font.px);
        if (ink.amount < plainInk.amount * 1.3)
            e->embolden = 1;
    }
    Entry& ref = *e;
    m_entries.emplace(font.Key(), std::move(e));
    return ref;
}

// A crisp font's glyphs are hinted for black and white and drawn at their
// own advances, which can differ from the ones character widths report by
// a pixel or more (bold more than plain): measured with those, a run of
// plain text came out a pixel or two shorter than drawn, and the run after
// it stood off by more than a space. Characters the font lacks take the
// width of the stand-in that draws them.
std::unique_ptr<int[]> CGdiTextMeasurer::LoadPage(Entry& e, unsigned page)
{
    std::unique_ptr<int[]> widths(new int[256]);
    UINT first = page << 8;
    if (!GetCharWidth32W(m_dc.Get(), first, first + 255, widths.get())) {
        for (UINT i = 0; i < 256; ++i) {
            wchar_t c = wchar_t(first + i);
            SIZE size = {};
            GetTextExtentPoint32W(m_dc.Get(), &c, 1, &size);
            widths[i] = size.cx;
        }
    }
    wchar_t chars[256];
    WORD glyphs[256];
    for (UINT i = 0; i < 256; ++i)
        chars[i] = wchar_t(first + i);
    if (GetGlyphIndicesW(m_dc.Get(), chars, 256, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        std::fill(glyphs, glyphs + 256, WORD(0));   // cannot tell: the font draws them all
    if (e.crisp) {
        const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        for (UINT i = 0; i < 256; ++i) {
            GLYPHMETRICS gm;
            if (glyphs[i] != 0xFFFF && !(first + i >= 0xD800 && first + i <= 0xDFFF) &&
                GetGlyphOutlineW(m_dc.Get(), glyphs[i], GGO_BITMAP | GGO_GLYPH_INDEX, &gm, 0, nullptr,
                                 &identity) != GDI_ERROR)
                widths[i] = gm.gmCellIncX;
        }
    }
    for (UINT i = 0; i < 256; ++i) {
        const UINT c = first + i;
        if (glyphs[i] != 0xFFFF || c < 0x20 || (c >= 0xD800 && c <= 0xDFFF))
            continue;
        const uint8_t slot = StandInFor(e, wchar_t(c));
        if (slot == 0)
            continue;
        if (!e.slots[page])
            e.slots[page].reset(new uint8_t[256]());
        e.slots[page][i] = slot;
        INT width = 0;
        SelectObject(m_dc.Get(), e.fallbacks[slot - 1].second);
        if (GetCharWidth32W(m_dc.Get(), c, c, &width))
            widths[i] = width;
        SelectObject(m_dc.Get(), e.font.Get());
    }
    for (UINT i = 0; i < 256; ++i) {
        if (e.embolden && widths[i] > 0 && first + i != ' ' && first + i != 0xA0)
            ++widths[i];
    }
    if (page == 0) {
        for (int i = 0; i < 0x20; ++i)
            widths[i] = 0;
    }
    return widths;
}

// The slot of the stand-in that draws c for this font, 0 for none.
uint8_t CGdiTextMeasurer::StandInFor(Entry& e, wchar_t c)
{
    const int face = m_fallback.FaceFor(c, (e.logFont.lfPitchAndFamily & FIXED_PITCH) != 0);
    if (face < 0)
        return 0;
    for (size_t i = 0; i < e.fallbacks.size(); ++i)
        if (e.fallbacks[i].first == face)
            return uint8_t(i + 1);
    if (e.fallbacks.size() >= 255)
        return 0;
    HFONT font = MakeFont(e.logFont, m_fallback.Name(face));
    if (!font)
        return 0;
    e.fallbacks.emplace_back(face, font);
    return uint8_t(e.fallbacks.size());
}

int CGdiTextMeasurer::PairWidth(Entry& e, const wchar_t* pair)
{
    uint32_t key = uint32_t(pair[0]) << 16 | pair[1];
    auto it = e.pairs.find(key);
    if (it != e.pairs.end())
        return it->second;
    SIZE size = {};
    GetTextExtentPoint32W(m_dc.Get(), pair, 2, &size);
    e.pairs.emplace(key, int(size.cx));
    return size.cx;
}
