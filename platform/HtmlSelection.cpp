/*
 * Converts between page points, offsets in the layout's text and the runs and lines that hold
 * them, and keeps the two ends of the selection. Offsets are looked up by binary search, which
 * relies on runs and lines lying in text order. Mouse and key changes end in Set, which also
 * stores the line of the moving end; LineOfPosition reads it back where one offset belongs to two
 * lines. XOf leaves its run's font current in the shared measurer.
 */
#include "platform/HtmlSelection.h"
#include <algorithm>

size_t CHtmlSelection::RunOf(uint32_t position) const
{
    // Runs hold the text in order, back to back.
    const auto& runs = m_layout.runs;
    // An offset on a boundary goes to the later run: with runs over 0 to 5 and 5 to 9, offset 5
    // gives run 1. Offset 9 is past both and is clamped to run 1. With no runs the result is 0,
    // which is no valid index, so callers check for runs first.
    auto it = std::partition_point(runs.begin(), runs.end(), [position](const HtmlRun& run) {
        return run.textStart + run.textLength <= position;
    });
    return std::min(size_t(it - runs.begin()), runs.empty() ? 0 : runs.size() - 1);
}

size_t CHtmlSelection::LineOfRun(size_t run) const
{
    const auto& lines = m_layout.lines;
    // An empty line whose firstRun equals run is passed over, so the search stops at the line that
    // holds the run.
    auto it = std::partition_point(lines.begin(), lines.end(),
                                   [run](const HtmlLine& line) { return line.firstRun + line.runCount <= run; });
    return std::min(size_t(it - lines.begin()), lines.empty() ? 0 : lines.size() - 1);
}

int CHtmlSelection::XOf(const HtmlRun& run, uint32_t position)
{
    // The inner min keeps the unsigned subtraction from wrapping when position lies before the
    // run. For a run of 4 characters starting at 10, position 7 counts 0, 12 counts 2 and 20
    // counts 4.
    const uint32_t count = std::min<uint32_t>(position - std::min(position, run.textStart), run.textLength);
    // A run of length 0 also leaves here, before its first character is read.
    if (count == run.textLength)
        return run.x + run.width;
    const wchar_t* text = m_layout.text.data() + run.textStart;
    // A tab run's width is shared out evenly: 3 tabs over 90 pixels put the first boundary at 30.
    if (text[0] == '\t')
        return run.x + MulDiv(run.width, int(count), run.textLength);
    m_measurer.SetCurrentFont(m_layout.fonts[run.font]);
    return run.x + m_measurer.MeasureText(text, count);
}

// The position nearest a page point: on its line, between the characters the
// point falls between.
uint32_t CHtmlSelection::PositionAt(int pageX, int pageY)
{
    const CHtmlLayout& L = m_layout;
    if (L.lines.empty())
        return 0;
    size_t i = std::min(L.FirstLineBelow(pageY), L.lines.size() - 1);
    // A point in the gap above an empty line belongs to what precedes it, so step back to a line
    // with text or one that starts at or above the point.
    while (i > 0 && L.lines[i].runCount == 0 && L.lines[i].top > pageY)
        --i;
    // An empty line: the position where the next text starts.
    const HtmlLine& line = L.lines[i];
    if (line.runCount == 0) {
        for (size_t next = i; next < L.lines.size(); ++next)
            if (L.lines[next].runCount > 0)
                return L.runs[L.lines[next].firstRun].textStart;
        return uint32_t(L.text.size());
    }
    for (uint32_t r = line.firstRun; r < line.firstRun + line.runCount; ++r) {
        const HtmlRun& run = L.runs[r];
        if (pageX >= run.x + run.width)
            continue;
        // This also catches a point in a gap between two runs, since the run before it was already
        // passed.
        if (pageX <= run.x)
            return run.textStart;
        for (uint32_t c = 1; c <= run.textLength; ++c) {
            const int before = XOf(run, run.textStart + c - 1), after = XOf(run, run.textStart + c);
            // The middle of the character decides: one from x 10 to 17 splits at 14, so 13 gives
            // the offset before it and 14 the one after.
            if (pageX < (before + after + 1) / 2)
                return run.textStart + c - 1;
        }
        return run.textStart + run.textLength;
    }
    const HtmlRun& last = L.runs[line.firstRun + line.runCount - 1];
    return last.textStart + last.textLength;
}

size_t CHtmlSelection::LineOfPosition(uint32_t position) const
{
    const CHtmlLayout& L = m_layout;
    // The stored line counts only while it exists, has runs and still contains the position, its
    // end included. If lines cover 0 to 5 and 5 to 9, offset 5 stays on the first when that is
    // stored; otherwise the search picks the second.
    if (m_caretLine < L.lines.size() && L.lines[m_caretLine].runCount > 0) {
        const HtmlLine& line = L.lines[m_caretLine];
        const HtmlRun& last = L.runs[line.firstRun + line.runCount - 1];
        if (position >= L.runs[line.firstRun].textStart && position <= last.textStart + last.textLength)
            return m_caretLine;
    }
    return LineOfRun(position >= L.text.size() ? L.runs.size() - 1 : RunOf(position));
}

bool CHtmlSelection::Set(uint32_t anchor, uint32_t active, size_t line)
{
    const uint32_t end = uint32_t(m_layout.text.size());
    anchor = std::min(anchor, end);
    active = std::min(active, end);
    // Stored before the test for unchanged ends, because the caret can change lines while its
    // offset stays the same.
    m_caret = true;
    m_caretLine = line;
    if (anchor == m_anchor && active == m_active)
        return false;
    // HasSelection must see the old ends, so this comes before they are overwritten. Moving a bare
    // caret from 3 to 7 highlights nothing and gives false; collapsing 3 to 7 into 7 gives true.
    const bool redraw = HasSelection() || anchor != active;
    m_anchor = anchor;
    m_active = active;
    return redraw;
}

bool CHtmlSelection::SelectAll()
{
    return Set(0, uint32_t(m_layout.text.size()));
}

void CHtmlSelection::Clear()
{
    m_anchor = m_active = 0;
    m_caret = false;
}

// Positions in the text move when the page wraps anew (a space at a wrap is
// dropped); pictures that only get their size leave the text as it was. The
// lines are new either way.
void CHtmlSelection::Relaid(bool textMoved)
{
    if (textMoved)
        Clear();
    // SIZE_MAX fails the range test in LineOfPosition, so an index into the old lines is not
    // applied to the new ones.
    m_caretLine = SIZE_MAX;
}

// Shift and an arrow: the selection's moving end goes a character, a line,
// or to the line's ends. Without a selection it starts on the first line in view.
bool CHtmlSelection::Extend(UINT key, int viewTop)
{
    const CHtmlLayout& L = m_layout;
    if (L.runs.empty())
        return false;
    if (!m_caret) {
        const size_t first = std::min(L.FirstLineBelow(viewTop), L.lines.size() - 1);
        const uint32_t at = PositionAt(0, L.lines[first].top);
        m_anchor = m_active = at;
        m_caret = true;
    }
    uint32_t active = m_active;
    const uint32_t end = uint32_t(L.text.size());
    const size_t lineIndex = LineOfPosition(active);
    const HtmlLine& line = L.lines[lineIndex];
    // Left and right leave this as it is, so the line is then searched for from the offset.
    size_t newLine = SIZE_MAX;
    auto lineStart = [&L](const HtmlLine& l) { return L.runs[l.firstRun].textStart; };
    auto lineEnd = [&L](const HtmlLine& l) {
        const HtmlRun& last = L.runs[l.firstRun + l.runCount - 1];
        return last.textStart + last.textLength;
    };
    switch (key) {
    case VK_LEFT:
        if (active > 0)
            --active;
        break;
    case VK_RIGHT:
        if (active < end)
            ++active;
        break;
    case VK_HOME:
        if (line.runCount > 0)
            active = lineStart(line);
        newLine = lineIndex;
        break;
    case VK_END:
        if (line.runCount > 0)
            active = lineEnd(line);
        // The end of a wrapped line can also be the start of the next; naming the line keeps a
        // second End from moving on to the next line.
        newLine = lineIndex;
        break;
    case VK_UP:
    case VK_DOWN: {
        int x = 0;
        if (line.runCount > 0) {
            const HtmlRun& last = L.runs[line.firstRun + line.runCount - 1];
            // At the line's end RunOf could return the next line's first run, so the right edge of
            // the last run is used instead.
            x = active >= last.textStart + last.textLength ? last.x + last.width
                                                           : XOf(L.runs[std::max<size_t>(RunOf(active), line.firstRun)], active);
        }
        size_t target = lineIndex;
        do {   // empty lines have no positions of their own
            // Tested before stepping, so target never passes either end of the page. SIZE_MAX then
            // means that no line with text is left, and the selection runs to the start or end of
            // the text.
            if (key == VK_UP ? target == 0 : target + 1 >= L.lines.size()) {
                target = SIZE_MAX;
                break;
            }
            target += key == VK_UP ? -1 : 1;
        } while (L.lines[target].runCount == 0);
        if (target == SIZE_MAX) {
            active = key == VK_UP ? 0 : end;
        } else {
            active = PositionAt(x, L.lines[target].top);
            newLine = target;
        }
        break;
    }
    default:
        return false;
    }
    return Set(m_anchor, active, newLine);
}

size_t CHtmlSelection::ActiveLine() const
{
    return m_layout.runs.empty() ? SIZE_MAX : LineOfPosition(m_active);
}

bool CHtmlSelection::MarkedSpan(const HtmlRun& run, int* left, int* right)
{
    const uint32_t start = std::min(m_anchor, m_active), end = std::max(m_anchor, m_active);
    // Runs that only touch the selection are left out: for 3 to 8, a run over 8 to 10 is unmarked,
    // while one over 5 to 10 is marked from 5 to 8.
    if (!HasSelection() || run.textStart >= end || run.textStart + run.textLength <= start)
        return false;
    *left = XOf(run, std::max(start, run.textStart));
    *right = XOf(run, std::min(end, run.textStart + run.textLength));
    return true;
}

// The selection's text, lines joined as in the page's plain text.
std::wstring CHtmlSelection::SelectedText() const
{
    const CHtmlLayout& L = m_layout;
    const uint32_t start = std::min(m_anchor, m_active), end = std::max(m_anchor, m_active);
    std::wstring out;
    if (start == end || L.runs.empty())
        return out;
    for (size_t i = LineOfRun(RunOf(start)); i < L.lines.size(); ++i) {
        const HtmlLine& line = L.lines[i];
        if (line.runCount > 0 && L.runs[line.firstRun].textStart >= end)
            break;
        // The separator depends on how the previous line ended, and is added only once some text
        // has been taken, so the result never starts with one.
        if (!out.empty() && i > 0) {
            const HtmlLine& previous = L.lines[i - 1];
            if (previous.hardBreak)
                out.push_back('\n');
            else if (!previous.splitWord)
                out.push_back(' ');
        }
        for (uint32_t r = line.firstRun; r < line.firstRun + line.runCount; ++r) {
            const HtmlRun& run = L.runs[r];
            const uint32_t from = std::max(start, run.textStart), to = std::min(end, run.textStart + run.textLength);
            // Runs outside the selection give from at or beyond to; without the test the unsigned
            // length could wrap.
            if (from < to)
                out.append(L.text, from, to - from);
        }
    }
    return out;
}
