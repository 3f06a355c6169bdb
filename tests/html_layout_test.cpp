// The layout engine without a window: fixed-width characters make wrapping
// and positions exact.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <random>
#include <string>
#include "platform/HtmlLayout.h"

namespace {

// Expected positions below are written as multiples of this, so it has to change together with
// baseFontPx in Build.
const int kCharWidth = 7;   // CFixedTextMeasurer at 13 px

// The measurer and the options live just for this call. The layout comes back by value, so a test
// can read its text, fonts, runs and lines after both are gone. The default width of 240 leaves
// 232 px for text between the two 4 px margins.
CHtmlLayout Build(const std::wstring& html, int width = 240)
{
    CFixedTextMeasurer measurer;
    HtmlLayoutOptions options;
    options.width = width;
    options.baseFontPx = 13;
    CHtmlLayout layout;
    layout.Build(html.data(), html.size(), options, measurer);
    return layout;
}

// A run holds an offset and a length into the shared layout.text, so the line is put together by
// appending those slices in run order. A space shows up in the result when it lies in some run's
// slice; the space at which a line wraps is in none, which is why expected lines have no blank at
// the end. The index must be below lines.size().
std::wstring LineText(const CHtmlLayout& layout, size_t i)
{
    std::wstring s;
    const HtmlLine& line = layout.lines[i];
    for (uint32_t r = line.firstRun; r < line.firstRun + line.runCount; ++r)
        s.append(layout.text, layout.runs[r].textStart, layout.runs[r].textLength);
    return s;
}

// Looks for a run whose whole text matches, then for one that merely contains it. The result
// points into layout.runs, so the layout has to be a named object that outlives the reference. A
// miss records a failure without stopping the test.
const HtmlRun& RunWith(const CHtmlLayout& layout, const wchar_t* text)
{
    // The exact pass goes first because test pages use short texts: looking for "s" by content
    // alone could stop at a run such as "st" that stands earlier on the page.
    for (const HtmlRun& run : layout.runs) {
        if (layout.text.compare(run.textStart, run.textLength, text) == 0)
            return run;
    }
    // Here the first run in page order wins, so a searched word should not also be part of an
    // earlier word in the test's markup.
    for (const HtmlRun& run : layout.runs) {
        if (std::wstring(layout.text, run.textStart, run.textLength).find(text) != std::wstring::npos)
            return run;
    }
    ADD_FAILURE() << "no run with the text";
    // The function returns a reference, so the fallback needs an object that is still there after
    // the return.
    static HtmlRun none;
    return none;
}

struct TextCase
{
    const wchar_t* html;
    const wchar_t* text;
};

// PlainText joins lines with a single newline and puts a marker and one space before a list item.
// Blocks give a line break, not a blank line, however deeply they nest, and white space collapses
// across tags: in "a", a bold " b" and " c" one space remains at each joint.
TEST(HtmlLayout, WhiteSpaceBlocksAndListsGiveTheExpectedText)
{
    // List numbers count on from what was last set: start 4 gives "4.", an item with value 9 gives
    // "9.", and the next one "10.". A picture shows its alt text in brackets, "[image]" without an
    // alt, and nothing when the alt is empty or the size is 1 by 1. A paragraph inside an unclosed
    // head ends the head, so its text is shown.
    const TextCase cases[] = {
        {L"  a \n\t b  ", L"a b"},
        {L"a<b> b</b> c", L"a b c"},
        {L"a <b>b</b>c", L"a bc"},
        {L"<p> a </p> \n <p> b </p>", L"a\nb"},
        {L"a<br>b", L"a\nb"},
        {L"a<br><br>b", L"a\n\nb"},
        {L"a<br/>b</br>c", L"a\nb\nc"},
        {L"<div>a<div>b</div>c</div>", L"a\nb\nc"},
        {L"<p>one<p>two", L"one\ntwo"},
        {L"<h1>Title</h1>text<h2>Sub</h2>more", L"Title\ntext\nSub\nmore"},
        {L"<ul><li>one<li>two</ul>after", L"\x2022 one\n\x2022 two\nafter"},
        {L"<ol><li>one</li><li>two</li></ol>", L"1. one\n2. two"},
        {L"<ol start=\"4\"><li>x<li value=9>y<li>z</ol>", L"4. x\n9. y\n10. z"},
        {L"<ul><li>a<ul><li>b</ul><li>c</ul>", L"\x2022 a\n\x2022 b\n\x2022 c"},
        {L"<ul><li><p>para in item</p></li></ul>", L"\x2022 para in item"},
        {L"text<li>item", L"text\n\x2022 item"},
        {L"<dl><dt>term<dd>meaning</dl>", L"term\nmeaning"},
        {L"<blockquote>quoted</blockquote>said", L"quoted\nsaid"},
        {L"<pre>  a  b\n c</pre>", L"  a  b\n c"},
        {L"<pre>\nfirst\tx</pre>", L"first\tx"},
        {L"<table><tr><th>h1<th>h2<tr><td>a<td>b</table>", L"h1 h2\na b"},
        {L"a<hr>b", L"a\nb"},
        {L"x<script>document.write('<b>y</b>')</script>y", L"xy"},
        {L"<style>p { color: red }</style>z<SCRIPT type=x>a</SCRIPT >", L"z"},
        {L"<html><head><title>T</title><meta charset=utf-8></head><body>b</body></html>", L"b"},
        {L"<head>head text<link rel=x><meta name=y></head>body text", L"body text"},
        {L"<head><style>p {}</style><p>the page</p>", L"the page"},
        {L"<unknown>kept</unknown> <blink>too</blink> <o:p>x</o:p>", L"kept too x"},
        {L"<img alt=\"A cat\"> <img src=x> <img alt=''><img width=1 height=1 src=t>end", L"[A cat] [image] end"},
        {L"<!-- c -->v<!DOCTYPE html><?xml version=\"1.0\"?><![CDATA[x]]>w", L"vw"},
        {L"a < b, 1<2, <3 and <>", L"a < b, 1<2, <3 and <>"},
        {L"c<d, e> f", L"c f"},   // a letter after "<" starts a tag, as in browsers
        {L"<b>unclosed <i>everything", L"unclosed everything"},
        {L"<p>stray</b></i></li></td> ends</p>", L"stray ends"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after one fails, and the markup
    // printed with it tells which row it was.
    for (const TextCase& c : cases)
        EXPECT_EQ(Build(c.html).PlainText(), c.text) << c.html;
}

// References are resolved after tags are recognised, so an escaped "b" tag stays text and turns
// nothing bold. Zero, surrogate values and numbers past 0x10FFFF, even ones too long for an
// integer, each give U+FFFD. The numbers 147, 148 and 150 are read as Windows-1252 characters, so
// 150 becomes the dash U+2013.
TEST(HtmlLayout, CharacterReferencesAreResolved)
{
    // Some literals are split in two because a hex escape takes in every hex digit after it: a "b"
    // or "2026" written directly behind would become part of the character. U+1F600 takes two
    // UTF-16 units: less 0x10000 it is 0xF600, whose upper ten bits give 0xD83D and lower ten
    // 0xDE00.
    const TextCase cases[] = {
        {L"&amp;&lt;&gt;&quot;&apos;", L"&<>\"'"},
        {L"a&nbsp;&nbsp;b", L"a\xA0\xA0" L"b"},
        {L"&copy;&reg;&trade;&euro;&bull;", L"\xA9\xAE\x2122\x20AC\x2022"},
        {L"&hellip;&mdash;&ndash;&lsquo;&rsquo;&ldquo;&rdquo;", L"\x2026\x2014\x2013\x2018\x2019\x201C\x201D"},
        {L"&eacute;&Eacute;&szlig;&yuml;&Agrave;&uuml;&iquest;&times;", L"\xE9\xC9\xDF\xFF\xC0\xFC\xBF\xD7"},
        {L"&alpha;&Omega;&sigmaf;", L"\x3B1\x3A9\x3C2"},
        {L"&#65;&#x42;&#X43;&#0068;", L"ABCD"},
        {L"&#x1F600;&#128512;", L"\xD83D\xDE00\xD83D\xDE00"},
        {L"&#150;&#147;x&#148;", L"\x2013\x201Cx\x201D"},
        {L"&#0;&#x110000;&#xD800;&#99999999999999999;", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {L"&foo; &amp &#; &#x; AT&T &", L"&foo; & &#; &#x; AT&T &"},
        {L"&copy2026 &notin; &not x", L"\xA9" L"2026 \x2209 \xAC x"},
        {L"&lt;b&gt;not bold&lt;/b&gt;", L"<b>not bold</b>"},
        {L"hy&shy;phen zero&#x200B;width \xFEFF" L"bom a&#10;b&#9;c", L"hyphen zerowidth bom a b c"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Build(c.html).PlainText(), c.text) << c.html;

    // In attributes, as browsers do: "&copy=" in a query stays as written.
    CHtmlLayout layout = Build(L"<a href=\"http://x/?a=1&amp;b=2&copy=3&#x26;d\">x</a>");
    // ASSERT, because the next check indexes the first link.
    ASSERT_EQ(layout.links.size(), 1u);
    EXPECT_EQ(layout.links[0].href, L"http://x/?a=1&b=2&copy=3&d");
}

TEST(HtmlLayout, WrapsBetweenWordsAtTheWidth)
{
    // 4 px margins and ten characters of 7 px on a line.
    const int width = 8 + 10 * kCharWidth;
    struct Case
    {
        const wchar_t* html;
        std::vector<std::wstring> lines;
    };
    // "aaaa bbbb" is nine characters, 63 px of the 70 there are; " cccc" would make it fourteen,
    // so that word moves down. A word too long for a line first moves to a line of its own and is
    // cut there: "x" and twelve letters give 1, 10 and 2 characters. A non-breaking space ties
    // "bbbb" and "cc" into one word of seven, which does not fit after "aaaa".
    const Case cases[] = {
        {L"aaaa bbbb cccc", {L"aaaa bbbb", L"cccc"}},
        {L"aaaaaaaaaa b", {L"aaaaaaaaaa", L"b"}},
        {L"ab<b>cd</b>ef ghij", {L"abcdef", L"ghij"}},        // no break between styles inside a word
        {L"aaaaaaaaaaaaaaaaaaaaaaa", {L"aaaaaaaaaa", L"aaaaaaaaaa", L"aaa"}},   // too long for any line
        {L"x aaaaaaaaaaaa", {L"x", L"aaaaaaaaaa", L"aa"}},
        {L"aaaa bbbb cc", {L"aaaa bbbb", L"cc"}},
        {L"aaaa bbbb&nbsp;cc", {L"aaaa", L"bbbb\xA0" L"cc"}},   // no break at a non-breaking space
        {L"aaaaaa&shy;bbbbbb", {L"aaaaaa", L"bbbbbb"}},           // a soft hyphen is a place to break
    };
    for (const Case& c : cases) {
        CHtmlLayout layout = Build(c.html, width);
        // The loop indexes both lists by the same number, so a differing count must end the test
        // here.
        ASSERT_EQ(layout.lines.size(), c.lines.size()) << c.html;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(LineText(layout, i), c.lines[i]) << c.html;
            const HtmlLine& line = layout.lines[i];
            // The expected lines all hold text, so a line that matched has at least one run. Its
            // right edge may touch the margin but not pass it: ten characters end at 4 + 70 = 74,
            // which is exactly width - 4.
            const HtmlRun& last = layout.runs[line.firstRun + line.runCount - 1];
            EXPECT_LE(last.x + last.width, width - 4) << c.html;
        }
    }
    // A cut word reads back whole.
    EXPECT_EQ(Build(L"aaaaaaaaaaaaaaaaaaaaaaa", width).PlainText(), L"aaaaaaaaaaaaaaaaaaaaaaa");

    // Positions: words follow each other with one space between.
    CHtmlLayout layout = Build(L"ab  cd", 240);
    // Words of one style on one line share a run, with the two source spaces collapsed to one.
    // That makes five characters, 35 px, starting at the left margin.
    ASSERT_EQ(layout.runs.size(), 1u);
    EXPECT_EQ(layout.runs[0].x, 4);
    EXPECT_EQ(layout.runs[0].width, 5 * kCharWidth);

    // Preformatted text does not wrap: the page grows wider instead.
    layout = Build(L"<pre>aaaa bbbb cccc dddd</pre>", width);
    // Nineteen characters stay on one line although ten fit. The layout's width then reports the
    // wider page, which a viewer needs to scroll sideways.
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_GT(layout.width, width);
}

TEST(HtmlLayout, InlineStylesReachTheRuns)
{
    // Each element holds a text of its own, so that RunWith can find its run. The page wraps at
    // this width, which does not matter to the font and colour checks, as they do not look at
    // positions.
    CHtmlLayout layout = Build(
        L"n <b>b</b> <strong>st</strong> <i>i</i> <em>em</em> <u>u</u> <s>s</s> <code>c</code> <tt>tt</tt> "
        L"<small>sm</small> <big>bg</big> <font size=\"-2\">m2</font> <font size=7>s7</font> "
        L"<font size=1>s1</font> <font color=red>red</font> <font color=\"#00ff00\">grn</font> "
        L"<font color=\"0000FF\">blu</font> <font color=bogus>bog</font> x<sub>sb</sub> y<sup>sp</sup> "
        L"<a href=\"http://l/\">lnk <font color=red>rl</font></a> <a name=anchor>nm</a>");
    const HtmlFont& normal = layout.fonts[RunWith(layout, L"n").font];
    EXPECT_EQ(normal.px, 13);
    // Runs carry an index into layout.fonts, not a font. The plain auto return type makes this a
    // copy.
    auto font = [&](const wchar_t* t) { return layout.fonts[RunWith(layout, t).font]; };
    EXPECT_TRUE(font(L"b").bold);
    EXPECT_TRUE(font(L"st").bold);
    EXPECT_TRUE(font(L"i").italic);
    EXPECT_TRUE(font(L"em").italic);
    EXPECT_TRUE(font(L"u").underline);
    EXPECT_TRUE(font(L"s").strike);
    EXPECT_TRUE(font(L"c").mono);
    EXPECT_TRUE(font(L"tt").mono);
    // The text before the first tag shows that styles start with their element and do not colour
    // what came before.
    EXPECT_FALSE(font(L"n").bold || font(L"n").italic || font(L"n").underline || font(L"n").mono);
    EXPECT_LT(font(L"sm").px, 13);
    EXPECT_GT(font(L"bg").px, 13);
    EXPECT_LT(font(L"m2").px, 13);
    EXPECT_GE(font(L"m2").px, 9);   // still readable on a small screen
    EXPECT_LT(font(L"s1").px, 13);
    // Size 7 is at least twice the base size of 13.
    EXPECT_GE(font(L"s7").px, 26);
    // RGB builds a COLORREF with red in the lowest byte, the reverse of the order in an HTML
    // colour. Comparing through the macro would show swapped channels, since red and blue are both
    // tested. The hex form is read with or without "#".
    EXPECT_EQ(RunWith(layout, L"red").color, RGB(255, 0, 0));
    EXPECT_EQ(RunWith(layout, L"grn").color, RGB(0, 255, 0));
    EXPECT_EQ(RunWith(layout, L"blu").color, RGB(0, 0, 255));
    // A colour that cannot be read leaves the surrounding one in place, here the default black.
    EXPECT_EQ(RunWith(layout, L"bog").color, RGB(0, 0, 0));

    // Both shifted runs are compared with the baseline of "x", also the superscript that follows
    // "y". All of them must therefore fall on one line, and words added earlier in the markup can
    // move the wrap and fail the checks.
    const HtmlRun& base = RunWith(layout, L"x");
    const HtmlRun& sub = RunWith(layout, L"sb");
    const HtmlRun& sup = RunWith(layout, L"sp");
    // Coordinates grow downwards, so a subscript has the larger baseline.
    EXPECT_GT(sub.baseline, base.baseline);
    EXPECT_LT(sup.baseline, base.baseline);
    EXPECT_LT(layout.fonts[sub.font].px, 13);

    const HtmlRun& link = RunWith(layout, L"lnk");
    // The index is cast to size_t below. A link of -1 would turn into a huge index, so the test
    // stops here instead.
    ASSERT_GE(link.link, 0);
    EXPECT_EQ(layout.links[size_t(link.link)].href, L"http://l/");
    EXPECT_TRUE(layout.fonts[link.font].underline);
    EXPECT_EQ(link.color, HtmlLayoutOptions().linkColor);
    const HtmlRun& redLink = RunWith(layout, L"rl");
    // A font element inside the anchor changes the colour of its run but not the link the run
    // belongs to, so both runs carry the same index.
    EXPECT_EQ(redLink.link, link.link);
    EXPECT_EQ(redLink.color, RGB(255, 0, 0));
    EXPECT_EQ(RunWith(layout, L"nm").link, -1);   // a name is no link
}

// Bold is wider than plain text and its space too, so a word placed with the
// wrong font's widths, or a space counted on both sides of a tag, shows.
class CBoldWideMeasurer : public IHtmlTextMeasurer
{
public:
    // Widths depend on the font set last. Whoever measures has to select the run's font first, the
    // layout as well as the test's own xOf.
    void SetCurrentFont(const HtmlFont& font) override { m_bold = font.bold; }
    // The same height for both styles keeps the test to horizontal positions.
    void GetMetrics(int* ascent, int* descent) override
    {
        *ascent = 10;
        *descent = 3;
    }
    int MeasureText(const wchar_t* text, size_t length) override
    {
        // "Kittiwake" has nine letters, so it is 63 px plain and 81 px bold. With spaces of 3 and
        // 5 px, each mistake in choosing a font moves the next word by a different amount.
        int width = 0;
        for (size_t i = 0; i < length; ++i)
            width += text[i] == ' ' ? (m_bold ? 5 : 3) : (m_bold ? 9 : 7);
        return width;
    }

private:
    bool m_bold = false;
};

TEST(HtmlLayout, AStyledWordStartsOneSpaceAfterThePreviousWord)
{
    struct Case
    {
        const wchar_t* html;
        // A space takes the font of the side of the tag it stands on. With the space inside the
        // bold element the word starts at 4 + 21 + 5 = 30, with the space before it at 28. For the
        // plain row "left" then starts at 28 + 63 + 3 = 94.
        int kittiwakeX, leftX;   // page margin 4, "The" 21
    } cases[] = {
        {L"The Kittiwake left", 4 + 21 + 3, 4 + 21 + 3 + 63 + 3},
        {L"The <b>Kittiwake</b> left", 4 + 21 + 3, 4 + 21 + 3 + 81 + 3},
        {L"The<b> Kittiwake</b> left", 4 + 21 + 5, 4 + 21 + 5 + 81 + 3},
        {L"The <b>Kittiwake </b>left", 4 + 21 + 3, 4 + 21 + 3 + 81 + 5},
        {L"The <i>Kittiwake</i> left", 4 + 21 + 3, 4 + 21 + 3 + 63 + 3},
        {L"The <a href=\"x\">Kittiwake</a> left", 4 + 21 + 3, 4 + 21 + 3 + 63 + 3},
        {L"The <font color=red>Kittiwake</font> left", 4 + 21 + 3, 4 + 21 + 3 + 63 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.html)));
        // A new measurer for each row, so that a bold font left selected by the row before cannot
        // reach this one.
        CBoldWideMeasurer measurer;
        HtmlLayoutOptions options;
        CHtmlLayout layout;
        layout.Build(c.html, wcslen(c.html), options, measurer);
        // The default options must leave room for the whole sentence, as the positions hold for
        // one line. The longest row ends at 114 + 28 = 142.
        ASSERT_EQ(layout.lines.size(), 1u);
        EXPECT_EQ(LineText(layout, 0), L"The Kittiwake left");
        // A word may stand in the middle of a run, as in the unstyled row, so its position is the
        // run's x plus the width of the text before it. The result is -1 when no run holds the
        // word.
        auto xOf = [&](const wchar_t* word) {
            int x = -1;
            for (const HtmlRun& run : layout.runs) {
                size_t at = std::wstring(layout.text, run.textStart, run.textLength).find(word);
                if (at != std::wstring::npos) {
                    std::wstring before(layout.text, run.textStart, at);
                    // The measurer still has the font from the layout or from the last search, so
                    // the run's own font is selected before measuring.
                    measurer.SetCurrentFont(layout.fonts[run.font]);
                    x = run.x + measurer.MeasureText(before.data(), before.size());
                }
            }
            return x;
        };
        EXPECT_EQ(xOf(L"Kittiwake"), c.kittiwakeX);
        EXPECT_EQ(xOf(L"left"), c.leftX);
        // Runs follow one another without gaps or overlaps.
        for (size_t i = 1; i < layout.runs.size(); ++i)
            EXPECT_EQ(layout.runs[i].x, layout.runs[i - 1].x + layout.runs[i - 1].width);
    }
}

TEST(HtmlLayout, HeadingsAndBlocksAreSizedAndIndented)
{
    CHtmlLayout layout = Build(L"<h1>one</h1><h2>two</h2><h6>six</h6>text"
                               L"<blockquote>quote</blockquote><ul><li>item</li></ul><pre>code</pre>");
    auto px = [&](const wchar_t* t) { return layout.fonts[RunWith(layout, t).font].px; };
    EXPECT_GT(px(L"one"), px(L"two"));
    EXPECT_GT(px(L"two"), px(L"text"));
    EXPECT_TRUE(layout.fonts[RunWith(layout, L"one").font].bold);
    // Unindented body text is the reference that the quote and the list item are compared with.
    const int left = RunWith(layout, L"text").x;
    EXPECT_GT(RunWith(layout, L"quote").x, left);
    const HtmlRun& item = RunWith(layout, L"item");
    // The marker is a run of its own that hangs to the left of the item's text. It must stay on
    // the page and share the baseline with the item, or it would look as if it belonged to another
    // line.
    const HtmlRun& bullet = RunWith(layout, L"\x2022");
    EXPECT_GT(item.x, left);
    EXPECT_LT(bullet.x, item.x);
    EXPECT_GE(bullet.x, 0);
    EXPECT_EQ(bullet.baseline, item.baseline);
    EXPECT_TRUE(layout.fonts[RunWith(layout, L"code").font].mono);
    // Paragraphs are set apart by more than a line break.
    CHtmlLayout p = Build(L"<p>a</p><p>b</p>");
    CHtmlLayout br = Build(L"a<br>b");
    EXPECT_GT(p.lines[1].top - p.lines[0].top, br.lines[1].top - br.lines[0].top);
    // A rule spans the text width.
    CHtmlLayout hr = Build(L"a<hr>b", 240);
    ASSERT_EQ(hr.rules.size(), 1u);
    // In whole pixels this means that the rule starts at or below the end of the first line; the
    // next check lets it end no lower than the top of the second.
    EXPECT_GT(hr.rules[0].top, hr.lines[0].top + hr.lines[0].height - 1);
    EXPECT_LT(hr.rules[0].bottom, hr.lines[1].top + 1);
    EXPECT_EQ(hr.rules[0].right - hr.rules[0].left, 240 - 8);
}

TEST(HtmlLayout, LinesAreAlignedAsAsked)
{
    const int width = 8 + 20 * kCharWidth;
    CHtmlLayout layout = Build(L"<center>ab</center><p align=\"RIGHT\">cd</p><div align=center><p>ef</p></div>"
                               L"<p align=left>gh</p><p align=bogus>ij</p>", width);
    // Twenty characters fit and two are used, so eighteen are free and half of them, nine, stand
    // to the left: x is 4 + 63 = 67.
    EXPECT_EQ(RunWith(layout, L"ab").x, 4 + 9 * kCharWidth);
    // Right alignment is checked at the right edge: the two characters must end at the margin. The
    // upper-case value shows that the case of the keyword does not matter.
    EXPECT_EQ(RunWith(layout, L"cd").x + 2 * kCharWidth, width - 4);
    EXPECT_EQ(RunWith(layout, L"ef").x, 4 + 9 * kCharWidth);   // inherited
    EXPECT_EQ(RunWith(layout, L"gh").x, 4);
    EXPECT_EQ(RunWith(layout, L"ij").x, 4);
}

// What the sanitiser keeps of a style goes where the elements of the same
// look go: colour as <font color>, alignment as align, and the font.
TEST(HtmlLayout, StyleDeclarationsAreDrawnAsTheirElements)
{
    const int width = 8 + 20 * kCharWidth;
    // Each declaration has a text of its own, as in the inline test. The last two spans hold a
    // declaration without a value and a property without a colon; neither may disturb the rest of
    // the page.
    CHtmlLayout layout = Build(
        L"<p style=\"color: #ff0000; text-align: center;\">ab</p><div style=\"text-align: right\">cd</div>"
        L"<p align=right style=\"text-align: left\">ef</p><p>g <span style=\"text-align: center\">hi</span></p>"
        L"<span style=\"font-weight: bold;\">bo</span> <b style=\"font-weight: normal\">nb</b> "
        L"<span style=\"font-weight: 700\">w7</span> <span style=\"font-style: italic\">it</span> "
        L"<span style=\"text-decoration: underline line-through\">ul</span> "
        L"<u style=\"text-decoration: none\">nu</u> <a href=x style=\"color: green\">gl</a> "
        L"<span style=\"font-size: 32px\">px</span> <span style=\"font-size: 200%\">pc</span> "
        L"<span style=\"font-size: x-small\">xs</span> <span style=\"font-size: 1.5em\">em</span> "
        L"<span style=\"COLOR : Blue ; font-size: bogus; color:\">bl</span> <span style=\"color\">no</span>",
        width);
    EXPECT_EQ(RunWith(layout, L"ab").color, RGB(255, 0, 0));
    EXPECT_EQ(RunWith(layout, L"ab").x, 4 + 9 * kCharWidth);
    EXPECT_EQ(RunWith(layout, L"cd").x + 2 * kCharWidth, width - 4);
    EXPECT_EQ(RunWith(layout, L"ef").x, 4);   // the style is the later word
    EXPECT_EQ(RunWith(layout, L"g").x, 4);     // an inline element aligns no line
    auto font = [&](const wchar_t* t) { return layout.fonts[RunWith(layout, t).font]; };
    EXPECT_TRUE(font(L"bo").bold);
    // The style is applied over what the element itself asks for, so it can take bold away as well
    // as add it.
    EXPECT_FALSE(font(L"nb").bold);
    EXPECT_TRUE(font(L"w7").bold);
    EXPECT_TRUE(font(L"it").italic);
    EXPECT_TRUE(font(L"ul").underline);
    EXPECT_TRUE(font(L"ul").strike);
    EXPECT_FALSE(font(L"nu").underline);
    // A declared colour replaces the link colour, while the run stays a link. The name "green"
    // stands for half intensity, 128, not 255.
    EXPECT_EQ(RunWith(layout, L"gl").color, RGB(0, 128, 0));
    EXPECT_GE(RunWith(layout, L"gl").link, 0);
    // Pixel sizes are scaled to the base font: 32 * 13 / 16 = 26.
    EXPECT_EQ(font(L"px").px, 26);   // 32 px of a desktop's 16
    EXPECT_EQ(font(L"pc").px, 26);
    EXPECT_LT(font(L"xs").px, 13);
    // 1.5 * 13 is 19.5, and the fraction is cut off.
    EXPECT_EQ(font(L"em").px, 19);
    // Property names and values are read without regard to case or to spaces around the colon. The
    // empty "color:" at the end does not undo the blue, and the unreadable size leaves the 13 px.
    EXPECT_EQ(RunWith(layout, L"bl").color, RGB(0, 0, 255));
    EXPECT_EQ(font(L"bl").px, 13);
    EXPECT_EQ(RunWith(layout, L"no").color, RGB(0, 0, 0));
}

TEST(HtmlLayout, BodyBackgroundColour)
{
    // A three-digit colour has each digit doubled, so "#abc" is AA BB CC. An unreadable colour and
    // a page without a body element both give white.
    const struct
    {
        const wchar_t* html;
        COLORREF color;
    } cases[] = {
        {L"<body bgcolor=\"FFFFBB\">x", RGB(0xFF, 0xFF, 0xBB)},
        {L"<BODY BGCOLOR=\"#ffffbb\">x", RGB(0xFF, 0xFF, 0xBB)},
        {L"<body bgcolor=yellow>x", RGB(0xFF, 0xFF, 0x00)},
        {L"<body bgcolor=\"#abc\">x", RGB(0xAA, 0xBB, 0xCC)},
        {L"<body bgcolor=\"bogus\">x", RGB(0xFF, 0xFF, 0xFF)},
        {L"x", RGB(0xFF, 0xFF, 0xFF)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Build(c.html).background, c.color) << c.html;
    // The body's text colour reaches the text, links keep theirs.
    CHtmlLayout layout = Build(L"<html><body text=\"#336699\">t <a href=x>l</a></body></html>");
    EXPECT_EQ(RunWith(layout, L"t").color, RGB(0x33, 0x66, 0x99));
    EXPECT_EQ(RunWith(layout, L"l").color, HtmlLayoutOptions().linkColor);
}

TEST(HtmlLayout, LinkRectanglesCoverEveryLineOfALink)
{
    const int width = 8 + 10 * kCharWidth;
    // Ten characters fit on a line, so the page breaks into "x aaaa", "bbbb cccc" and "y b". The
    // first link covers parts of two lines and has to have one rectangle on each, while its text
    // is still the whole phrase.
    CHtmlLayout layout = Build(L"x <a href=\"http://a/\">aaaa bbbb cccc</a> y <a href='http://b/'>b</a>", width);
    ASSERT_EQ(layout.links.size(), 2u);
    EXPECT_EQ(layout.links[0].text, L"aaaa bbbb cccc");
    int rectsOfFirst = 0;
    for (const HtmlLinkRect& r : layout.linkRects) {
        if (r.link == 0)
            ++rectsOfFirst;
        // The centre is tested because it lies inside whichever way the edges are counted.
        int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
        EXPECT_EQ(layout.HitTestLink(mx, my), r.link);
    }
    EXPECT_EQ(rectsOfFirst, 2);
    const HtmlRun& x = RunWith(layout, L"x");
    // This point is on the same line as the link but beside it, so a hit test that looked at the
    // line alone would fail.
    EXPECT_EQ(layout.HitTestLink(x.x + 1, layout.RunTop(x) + 1), -1);
    EXPECT_EQ(layout.HitTestLink(-5, -5), -1);
    EXPECT_EQ(layout.HitTestLink(width / 2, layout.height + 10), -1);
}

TEST(HtmlLayout, DeepNestingStaysOnThePageWithoutRecursion)
{
    // None of these tags is closed, so ten thousand levels are open when the text comes. Indents
    // must stop growing before they push the text off the 240 px page, and sizes that grow or
    // shrink with each level must stay between 6 and 96 px.
    for (const wchar_t* tag : {L"<div>", L"<blockquote>", L"<ul><li>", L"<big>", L"<small>", L"<sub>",
                               L"<table><tr><td>", L"<p>", L"<a href=x>"}) {
        std::wstring html;
        for (int i = 0; i < 10000; ++i)
            html += tag;
        html += L"deep text";
        CHtmlLayout layout = Build(html);
        EXPECT_NE(layout.PlainText().find(L"deep text"), std::wstring::npos) << tag;
        const HtmlRun& run = RunWith(layout, L"deep");
        EXPECT_LT(run.x, 240) << tag;
        EXPECT_LE(layout.width, 240) << tag;
        EXPECT_GE(layout.fonts[run.font].px, 6) << tag;
        EXPECT_LE(layout.fonts[run.font].px, 96) << tag;
    }
}

// A tab is one character of the text that fills the columns to the next
// multiple of eight; what follows it starts there.
TEST(HtmlLayout, PreformattedTabsReachTheNextTabStop)
{
    // "ab" fills columns 0 and 1 and the tab runs to 8, where "c" stands. The next tab goes from 9
    // to 16 and the one after it to 24, where "d" stands. Columns start again at 0 on the second
    // line.
    CHtmlLayout layout = Build(L"<pre>ab\tc\t\td\n\te</pre>", 640);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(LineText(layout, 0), L"ab\tc\t\td");
    const int column = CFixedTextMeasurer().MeasureText(L"x", 1);
    EXPECT_EQ(RunWith(layout, L"c").x, 4 + 8 * column);
    EXPECT_EQ(RunWith(layout, L"d").x, 4 + 24 * column);
    EXPECT_EQ(RunWith(layout, L"e").x, 4 + 8 * column);
    // Neighbouring tabs share one run. Between columns 8 and 24 lie sixteen columns, and "c" takes
    // one of them.
    EXPECT_EQ(RunWith(layout, L"\t\t").width, 16 * column - column);
}

std::wstring Repeat(const wchar_t* piece, size_t times)
{
    std::wstring s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// What the display list holds, as allocated.
size_t DisplayListBytes(const CHtmlLayout& layout)
{
    // Capacity is counted instead of size, so room that the vectors reserved while growing and did
    // not give back counts against the limit too.
    size_t bytes = layout.text.capacity() * sizeof(wchar_t) + layout.fonts.capacity() * sizeof(HtmlFont) +
                   layout.metrics.capacity() * sizeof(HtmlFontMetrics) + layout.runs.capacity() * sizeof(HtmlRun) +
                   layout.lines.capacity() * sizeof(HtmlLine) + layout.rules.capacity() * sizeof(HtmlRule) +
                   layout.links.capacity() * sizeof(HtmlLink) + layout.linkRects.capacity() * sizeof(HtmlLinkRect);
    // The strings of a link have storage outside the links vector. Where the library keeps short
    // strings inside the object, those are counted twice, so the figure errs on the high side.
    for (const HtmlLink& link : layout.links)
        bytes += (link.href.capacity() + link.text.capacity()) * sizeof(wchar_t);
    return bytes;
}

// Pages made of the one piece of markup that costs the display list most:
// whatever it is, the list stays within 40 bytes a character of source, and
// the page's coordinates, however tall or wide, are true ones.
TEST(HtmlLayout, AnyPageStaysWithinItsMemoryAndCoordinates)
{
    // The start is written once and the piece repeated until the page is full. The start opens
    // elements that stay open and so make each piece more costly, larger or further shifted.
    struct Case
    {
        std::wstring start;
        const wchar_t* piece;
    };
    const Case cases[] = {
        {L"<pre>", L"x\n"},
        {L"<pre>", L"\n"},
        {L"<pre>", L"x"},
        {Repeat(L"<big>", 20) + L"<pre>", L"\t"},
        {Repeat(L"<big>", 20) + L"<pre>", L"W"},
        {Repeat(L"<sup>", 2000), L"x<br>"},
        {Repeat(L"<sup>", 20000), L"x<br>"},
        {Repeat(L"<sub>", 20000), L"x\n"},
        {Repeat(L"<big>", 20) + L"<pre>" + Repeat(L"<sup>", 20000), L"x\n"},
        {L"", L"<br>"},
        {L"<ol start=999999>", L"<li>x"},
        {L"", L"<img>"},
        {L"", L"<a href>."},
        {L"", L"<a href=x>y</a>"},
        {L"<table><tr>", L"<td>x"},
        {L"", L"<hr>"},
        {L"", L"<p>x"},
        {Repeat(L"<big>", 20), L"<h1>x"},
        {L"", L"a<b>b</b>"},
        {L"", L"&#x1F600;"},
    };
    // About a million characters make fixed costs vanish in the average. Even the longest repeated
    // start, 20000 tags of five characters, is a tenth of that.
    const size_t kSource = 1u << 20;
    for (const Case& c : cases) {
        std::wstring html = c.start;
        while (html.size() < kSource)
            html += c.piece;
        CHtmlLayout layout = Build(html);
        const double perChar = double(DisplayListBytes(layout)) / double(html.size());
        // The start is cut for the message, as it can be 100000 characters long.
        SCOPED_TRACE(testing::Message() << "start " << c.start.substr(0, 20) << " piece " << c.piece << ": "
                                        << perChar << " bytes a character");
        std::printf("%.1f bytes a character: %ls...%ls\n", perChar, c.start.substr(0, 12).c_str(), c.piece);
        EXPECT_LT(perChar, 40.0);
        // A page of nothing but rules has no lines, so either list may be empty but not both.
        EXPECT_FALSE(layout.lines.empty() && layout.rules.empty());
        int previousTop = 0;
        for (const HtmlLine& line : layout.lines) {
            // A coordinate that overflowed would turn up as a top smaller than the one before.
            // ASSERT ends the test at the first, where EXPECT could report a huge number of lines.
            ASSERT_GE(line.top, previousTop);
            previousTop = line.top;
        }
        if (!layout.lines.empty()) {
            EXPECT_LE(layout.lines.back().top + layout.lines.back().height, layout.height);
        }
        if (!layout.rules.empty()) {
            EXPECT_LE(layout.rules.back().bottom, layout.height);
        }
        EXPECT_GT(layout.height, 0);
        EXPECT_GT(layout.width, 0);
        // A preformatted line of a million characters at 7 px would be over seven million pixels
        // wide. The bound of 2097152 therefore holds only if the layout limits how far a line can
        // grow.
        EXPECT_LE(layout.width, 1 << 21);
    }
}

}   // namespace

namespace {

// Random markup from pieces feeds use, broken up at random places.
std::wstring RandomMarkup(std::mt19937& rng)
{
    // The list mixes opening tags, stray closing tags, halves of comments and references, single
    // "<" and "&", and a lone surrogate. Put together at random they leave elements open or closed
    // in the wrong order.
    static const wchar_t* pieces[] = {
        L"<p>", L"</p>", L"<b>", L"</b>", L"<i>", L"<a href=\"http://x/?a&amp;b\">", L"</a>", L"<ul>", L"<li>",
        L"</ul>", L"<ol start=3>", L"</ol>", L"<br>", L"<hr>", L"<pre>", L"</pre>", L"<table><tr><td>",
        L"<td>", L"</table>", L"<blockquote>", L"</blockquote>", L"<sup>", L"</sup>", L"<sub>", L"<h2>",
        L"</h2>", L"<font size=-2 color=red>", L"</font>", L"<img alt=pic>", L"<script>x", L"</script>",
        L"&amp;", L"&#x1F600;", L"&bogus", L"<", L">", L"&", L"\n", L"  ", L"\t", L"word", L"longerword",
        L"averyveryverylongwordthatdoesnotfitanywhere", L"&nbsp;", L"<head>", L"</head>", L"<!--", L"-->",
        L"<div>", L"</div>", L"\xD800", L"<small>", L"</small>", L"<big>", L"<dl><dt>t<dd>d"};
    std::wstring s;
    // From 0 to 199 pieces, so an empty page can come up as well. Taking the remainder of the raw
    // output gives the same pages with any standard library, which the library's distributions
    // would not.
    int count = int(rng() % 200);
    for (int i = 0; i < count; ++i)
        s += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
    return s;
}

TEST(HtmlLayout, AnyMarkupGivesAConsistentDisplayList)
{
    // The fixed seed repeats the same pages on each run, so the round in a failure message is
    // enough to find its page again. A change to the pieces, or to the order in which markup and
    // width are drawn, gives different pages.
    std::mt19937 rng(20261222);
    for (int round = 0; round < 400; ++round) {
        const std::wstring html = RandomMarkup(rng);
        const int width = 60 + int(rng() % 300);
        CHtmlLayout layout = Build(html, width);
        SCOPED_TRACE(testing::Message() << "round " << round << " width " << width);
        uint32_t nextRun = 0;
        int previousBottom = 0;
        for (const HtmlLine& line : layout.lines) {
            ASSERT_EQ(line.firstRun, nextRun);   // lines take the runs in order, each once
            nextRun += line.runCount;
            ASSERT_GE(line.top, previousBottom);   // top to bottom, no overlap
            ASSERT_GT(line.height, 0);
            previousBottom = line.top + line.height;
            for (uint32_t r = line.firstRun; r < line.firstRun + line.runCount; ++r) {
                const HtmlRun& run = layout.runs[r];
                // The sum is taken in size_t because two large 32-bit values could wrap round to a
                // small one and pass.
                ASSERT_LE(size_t(run.textStart) + run.textLength, layout.text.size());
                ASSERT_LT(run.font, layout.fonts.size());
                ASSERT_GE(run.x, 0);
                ASSERT_GE(run.width, 0);
                ASSERT_LE(run.x + run.width, layout.width);
                // A run may reach past its line by one pixel at the top and, by the next check, at
                // the bottom.
                ASSERT_GE(layout.RunTop(run), line.top - 1);
                ASSERT_LE(layout.RunTop(run) + layout.RunHeight(run), line.top + line.height + 1);
                ASSERT_TRUE(run.link == -1 || size_t(run.link) < layout.links.size());
            }
        }
        // Together with the check on firstRun this shows that no run is left outside the lines.
        ASSERT_EQ(nextRun, layout.runs.size());
        ASSERT_LE(previousBottom, layout.height);
        for (const HtmlLinkRect& r : layout.linkRects)
            ASSERT_LT(size_t(r.link), layout.links.size());
        // Text outside <pre> never runs past the page width.
        if (html.find(L"<pre>") == std::wstring::npos) {
            // Without preformatted text a long word is cut instead of widening the page, so the
            // width is exactly the one asked for. The widths drawn here start at 60, above the
            // minimum of 32.
            ASSERT_EQ(layout.width, std::max(width, 32));
        }
    }
}

}   // namespace
