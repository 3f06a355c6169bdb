// The reader's selection on the viewer's laid-out page: where it starts and
// ends, the position under a point, moving its end by keys, and its text.
// Positions are indexes into the layout's text, between characters; they are
// measured with the fonts the text is drawn with, so that a position falls
// between the characters the reader sees.
#pragma once
#include "platform/HtmlLayout.h"
#include <windows.h>
#include <cstdint>
#include <string>

class CHtmlSelection
{
public:
    // Both live as long as the selection; the layout is laid out anew in place.
    CHtmlSelection(const CHtmlLayout& layout, IHtmlTextMeasurer& measurer) : m_layout(layout), m_measurer(measurer) {}

    uint32_t Anchor() const { return m_anchor; }
    bool HasSelection() const { return m_anchor != m_active; }
    // The ends are kept within the text. line: the line the moving end is on,
    // where the end of one line and the start of the next are one position.
    // True when what is highlighted changed, and so wants painting.
    bool Set(uint32_t anchor, uint32_t active, size_t line = SIZE_MAX);
    bool SelectAll();
    // For a page that has gone.
    void Clear();
    // For a page laid out again; textMoved when its text is no longer the same.
    void Relaid(bool textMoved);

    uint32_t PositionAt(int pageX, int pageY);
    // Moves the moving end by a key (VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME,
    // VK_END); with no selection yet it starts at the first line below viewTop,
    // the page y at the top of the window. True when what is highlighted changed.
    bool Extend(UINT key, int viewTop);
    // The line the moving end is on, SIZE_MAX on a page with no text.
    size_t ActiveLine() const;
    // The part of a run that is highlighted, in page x; false when none is.
    bool MarkedSpan(const HtmlRun& run, int* left, int* right);
    std::wstring SelectedText() const;

private:
    size_t RunOf(uint32_t position) const;
    size_t LineOfRun(size_t run) const;
    size_t LineOfPosition(uint32_t position) const;
    int XOf(const HtmlRun& run, uint32_t position);

    const CHtmlLayout& m_layout;
    IHtmlTextMeasurer& m_measurer;
    uint32_t m_anchor = 0, m_active = 0;
    bool m_caret = false;   // m_active is where Shift and an arrow extend from
    // The line m_active is on: the end of a line and the start of the next
    // are one position, told apart by how the reader got there.
    size_t m_caretLine = SIZE_MAX;
};
