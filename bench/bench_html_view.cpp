// Times the viewer on long feed descriptions: DTM_ENDOFSOURCE to a finished
// layout, and one screen repainted after scrolling. Prints figures beside the
// goals; it never fails on a time.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "bench/BenchReport.h"
#include "platform/HtmlView.h"
#include "platform/HtmlViewTesting.h"
#include "ui/WindowBase.h"

namespace {

// Mixed markup as feeds carry it, `chars` characters long, with varied words so nothing is a repeat of
// one short string.
std::wstring Description(size_t chars)
{
    // The literal of the word with \x00FC is split because a hex escape takes in every hex digit
    // after it: the b and e of "ber" would become part of the character number.
    static const wchar_t* words[] = {L"council", L"harbour", L"weather", L"storm", L"commuters", L"path",
                                     L"million", L"spring", L"reporters", L"the", L"a", L"of", L"and",
                                     L"\x00FC" L"ber", L"caf\x00E9", L"2026", L"news", L"announced", L"riverside"};
    std::wstring s = L"<html><body bgcolor=\"FFFFBB\"><strong><a href=\"http://news.example/a?x=1&amp;y=2\">"
                     L"A long article</a></strong><BR><small>";
    unsigned seed = 7;
    // A small generator with a fixed seed, so that each call builds the same page and rounds can
    // be compared. Unsigned overflow wraps by definition. The shift drops the low 16 bits, which
    // repeat soonest in this kind of generator, and leaves values from 0 to 65535.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    int paragraph = 0;
    // The length is checked between paragraphs only, so the page ends somewhat longer than asked,
    // by up to one paragraph and the closing tags.
    while (s.size() < chars) {
        switch (paragraph++ % 6) {
        case 0: s += L"<p>"; break;
        case 1: s += L"<ul><li>"; break;
        case 2: s += L"<blockquote>"; break;
        case 3: s += L"<h3>Section</h3><p>"; break;
        case 4: s += L"<table><tr><td>cell</td><td>"; break;
        default: s += L"<div>"; break;
        }
        for (int i = 0; i < 60; ++i) {
            // One number decides both the word and its tags, and the same tests open and close
            // them, so they nest properly. For example 391 = 17 * 23 gives a bold link around
            // words[391 % 19], which is "of".
            unsigned r = next();
            if (r % 17 == 0)
                s += L"<b>";
            if (r % 23 == 0)
                s += L"<a href=\"http://news.example/item?id=" + std::to_wstring(r) + L"&amp;src=rss\">";
            s += words[r % (sizeof(words) / sizeof(words[0]))];
            if (r % 29 == 0)
                s += L"&nbsp;&mdash;";
            if (r % 23 == 0)
                s += L"</a>";
            if (r % 17 == 0)
                s += L"</b>";
            s += (r % 31 == 0) ? L"<br>\n" : L" ";
        }
        // paragraph was already counted up by the first switch, so 1 is taken off to reach the
        // matching case: the first paragraph opens with case 0 and closes with case 0. The cases
        // of the two switches must stay in step.
        switch ((paragraph - 1) % 6) {
        case 0: s += L"</p>\n"; break;
        case 1: s += L"<li><i>another item</i></ul>\n"; break;
        case 2: s += L"</blockquote>\n"; break;
        case 3: s += L"</p><img src=\"x.jpg\" alt=\"photo\">\n"; break;
        case 4: s += L"</td></tr></table>\n"; break;
        default: s += L"</div><hr>\n"; break;
        }
    }
    s += L"</small></body></html>";
    return s;
}


}   // namespace

int main()
{
    g_hInstance = GetModuleHandleW(nullptr);
    InitHTMLControl(g_hInstance);
    // The window has to be visible, since a hidden one gets no WM_PAINT and the paint times would
    // measure nothing.
    HWND view = CreateWindowExW(0, DISPLAYCLASS, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 240, 300, nullptr,
                                nullptr, g_hInstance, nullptr);
    if (!view) {
        std::printf("cannot create the viewer\n");
        return 1;
    }
    std::printf("viewer 240 x 300, zoom 2, fit to screen; page sizes in characters (M = 2^20)\n");
    std::printf("%-6s %7s %10s %9s %9s %9s %11s %12s\n", "page", "lines", "layout ms", "ms per M", "paint ms",
                "worst ms", "scroll+paint", "goal");
    const size_t sizes[] = {100 * 1024, 1024 * 1024, 4 * 1024 * 1024};
    for (size_t chars : sizes) {
        const std::wstring html = Description(chars);
        std::vector<double> layouts;
        // The old page is cleared and the new text handed over before the clock starts.
        // SendMessageW returns only when the viewer has handled the message, so the time taken
        // around DTM_ENDOFSOURCE covers the whole of its work.
        for (int round = 0; round < 3; ++round) {
            SendMessageW(view, DTM_CLEAR, 0, 0);
            SendMessageW(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(html.c_str()));
            double start = BenchNowMs();
            SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
            layouts.push_back(BenchNowMs() - start);
            HtmlViewLayoutInfo probe;
            HtmlView_GetLayout(view, &probe);
            std::printf("  layout round %d: %.1f ms (building %.1f ms)\n", round, layouts.back(), probe.buildMs);
            // Paints what is pending outside the timing, so that it does not carry over into the
            // next round or the scrolling test.
            UpdateWindow(view);
        }
        HtmlViewLayoutInfo info;
        HtmlView_GetLayout(view, &info);

        // Page down through the middle of the page: each step is the key, the
        // scroll bar update and the repaint of the screen.
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
        // WM_VSCROLL has only 16 bits for a position, too few for the middle of a very tall page.
        // The position is therefore set in the scroll bar itself, which holds 32 bits, before the
        // message is sent. With SIF_POS alone, the zeros given for range and page size are
        // ignored.
        SCROLLINFO si = {sizeof(si), SIF_POS, 0, 0, 0, info.pageHeight / 2, 0};
        SetScrollInfo(view, SB_VERT, &si, TRUE);
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
        std::vector<double> paints, steps;
        for (int i = 0; i < 40; ++i) {
            double start = BenchNowMs();
            // The key is sent straight to the viewer, and UpdateWindow then paints at once, as no
            // message loop runs here to deliver WM_PAINT. The middle reading splits the step into
            // scrolling and painting.
            SendMessageW(view, WM_KEYDOWN, VK_NEXT, 0);
            double painting = BenchNowMs();
            UpdateWindow(view);
            double end = BenchNowMs();
            paints.push_back(end - painting);
            steps.push_back(end - start);
        }
        // Taken from the real length of the page, in characters, so that the time per M stays
        // about level across the three sizes if the layout grows linearly.
        const double mb = double(html.size()) / (1024.0 * 1024.0);
        char label[16];
        std::snprintf(label, sizeof(label), "%.1fM", mb);
        // Only the page of 1024 * 1024 characters has goals in milliseconds. The test uses the
        // size asked for, because the page built is a little longer.
        std::printf("%-6s %7zu %10.1f %9.1f %9.2f %9.2f %11.2f %12s\n", label, info.lines.size(), BenchMedian(layouts),
                    BenchMedian(layouts) / mb, BenchMedian(paints), *std::max_element(paints.begin(), paints.end()),
                    BenchMedian(steps), chars == 1024 * 1024 ? "<=150 / <=10" : "linear");
    }
    std::printf("layout: DTM_ENDOFSOURCE until it returns (median of 3); paint: the WM_PAINT of one screen after\n"
                "a page down (median and worst of 40); scroll+paint: the key, the scroll bar and the paint together\n");
    std::printf("goals: layout of 1 MB at most 150 ms; a one-screen repaint at most 10 ms; both growing linearly\n");
    DestroyWindow(view);
    return 0;
}
