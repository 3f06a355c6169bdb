// The viewer's text measurer: what the layout measures text with (the
// IHtmlTextMeasurer it is built through), and what the viewer then draws the
// runs with, so that drawn text sits where it was measured.
#pragma once
#include "platform/HtmlLayout.h"
#include "base/ScopedHandles.h"
#include <windows.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Faces that stand in for characters a page's font lacks (Japanese, Chinese
// and Korean, symbols such as U+2603), tried in order: faces known to cover
// many scripts first, then every other face installed. Only faces that really
// exist count: asked for a missing one, GDI hands back some other face.
class CFallbackFaces
{
public:
    explicit CFallbackFaces(HDC dc) : m_dc(dc) {}
    ~CFallbackFaces();
    CFallbackFaces(const CFallbackFaces&) = delete;
    CFallbackFaces& operator=(const CFallbackFaces&) = delete;

    // The first face that has a glyph for c, or -1.
    int FaceFor(wchar_t c, bool mono);
    const wchar_t* Name(int face) const { return m_faces[size_t(face)].name.c_str(); }

private:
    struct Face
    {
        std::wstring name;
        bool mono = false, preferred = false;
        HFONT probe = nullptr;
        std::unique_ptr<uint8_t[]> pages[256];   // a bit per character, made when first asked
    };

    void Enumerate();
    void Add(const wchar_t* name, bool mono, bool preferred);
    bool Covers(Face& f, wchar_t c);

    HDC m_dc;
    bool m_enumerated = false;
    std::vector<Face> m_faces;
};

// Measures with real fonts in a memory DC. Advance widths are cached per font
// and character, so measuring a word is a few table look-ups. Characters the
// font lacks are measured and drawn with a stand-in face that has them.
class CGdiTextMeasurer : public IHtmlTextMeasurer
{
public:
    CGdiTextMeasurer();
    ~CGdiTextMeasurer() override;
    CGdiTextMeasurer(const CGdiTextMeasurer&) = delete;
    CGdiTextMeasurer& operator=(const CGdiTextMeasurer&) = delete;

    void SetQuality(BYTE quality);
    BYTE Quality() const { return m_quality; }

    HFONT FontFor(const HtmlFont& font);

    void SetCurrentFont(const HtmlFont& font) override;
    void GetMetrics(int* ascent, int* descent) override;
    int MeasureText(const wchar_t* text, size_t length) override;

    // Draws a run at the advances MeasureText adds up (a surrogate pair's on
    // its first unit), so that it sits exactly where the layout measured it
    // and a run that follows starts one space after the last word, never a
    // pixel or two off. Each stretch of characters goes out in the face that
    // has them; the underline is drawn here, below the descenders, under the
    // whole run whatever faces it took.
    void Draw(HDC dc, const HtmlFont& font, int x, int baseline, const wchar_t* text, size_t length, COLORREF color);
    // A run of tabs has no ink but its underline.
    void DrawTabs(HDC dc, const HtmlFont& font, int x, int baseline, int width, COLORREF color);
    // The face each character of a run is drawn with.
    std::vector<std::wstring> FacesOf(const HtmlFont& font, const wchar_t* text, size_t length);
    void Underline(HDC dc, int x, int baseline, int width, COLORREF color);
    // Pixels a bold face too thin at its size is drawn over again.
    int Emboldened(const HtmlFont& font);

private:
    struct Entry;   // a font and what is known of it

    template <class F>
    void ForEachAdvance(const wchar_t* text, size_t length, F f);
    static uint8_t SlotOf(const Entry& e, wchar_t c);
    void Reset();
    BYTE QualityFor(const HtmlFont& font);
    Entry& Find(const HtmlFont& font);
    std::unique_ptr<int[]> LoadPage(Entry& e, unsigned page);
    uint8_t StandInFor(Entry& e, wchar_t c);
    int PairWidth(Entry& e, const wchar_t* pair);

    CScopedMemoryDc m_dc;
    HGDIOBJ m_stockFont;
    CFallbackFaces m_fallback;
    BYTE m_quality = ANTIALIASED_QUALITY;
    std::unordered_map<uint32_t, std::unique_ptr<Entry>> m_entries;
    Entry* m_current = nullptr;
    std::vector<int> m_advances;
    std::vector<uint8_t> m_slots;
};
