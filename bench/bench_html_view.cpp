// Times the viewer on long feed descriptions: DTM_ENDOFSOURCE to a finished
// layout, and one screen repainted after scrolling; then the process's peak
// memory for the worst pages at the viewer's text cap. Prints figures beside
// the goals; it never fails on a time.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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


// Pages the viewer cuts at its text cap, in the shapes that cost it most per
// character: a line, a run or an element for every one or two.
struct WorstPage
{
    const char* name;
    const wchar_t* start;
    const wchar_t* piece;   // repeated past the cap
};
const WorstPage kWorstPages[] = {
    {"pre of newlines", L"<pre>", L"\n"},
    {"pre of tabs", L"<pre>", L"\t"},
    {"pre of a and a newline", L"<pre>", L"a\n"},
    {"pre of a and a tab", L"<pre>", L"a\t"},
    {"pre of one line of spaces", L"<pre>", L" "},
    {"pre of one long line", L"<pre>", L"x"},
    {"one long word", L"", L"x"},
    {"letters and spaces", L"", L"a "},
    {"letters in alternate bold", L"", L"a<b>a</b>"},
    {"empty <b></b>", L"", L"<b></b>"},
    {"<br>", L"", L"<br>"},
};

// Shows one worst page in a viewer of its own process, relays it out, copies
// and reads its text, and exits with the process's peak working set in MB
// (Wine's peak of private bytes is not a true one): a peak only ever grows,
// so each page is measured from a fresh start.
int ShowWorstPage(HWND view, const WorstPage& page)
{
    std::wstring chunk;
    while (chunk.size() < (1u << 20))
        chunk += page.piece;
    SendMessageW(view, DTM_CLEAR, 0, 0);
    SendMessageW(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(page.start));
    for (int i = 0; i < 20; ++i)   // 20 M characters, past any cap the viewer has
        SendMessageW(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(chunk.c_str()));
    chunk.clear();
    chunk.shrink_to_fit();
    SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
    UpdateWindow(view);
    SendMessageW(view, WM_KEYDOWN, VK_END, 0);
    UpdateWindow(view);
    // Laid out again at the largest zoom, and its text read as the host reads it.
    SendMessageW(view, DTM_ZOOMLEVEL, 0, 4);
    UpdateWindow(view);
    SendMessageW(view, DTM_SELECTALL, 0, 0);
    SendMessageW(view, WM_COPY, 0, 0);
    const std::wstring text = HtmlView_GetPlainText(view);
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return std::max(1, int(pmc.PeakWorkingSetSize >> 20));   // 0 stands for a failure
}

// Runs this program again for each worst page and prints what it reported.
void PrintWorstPages()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::printf("worst pages at the text cap, each in a process of its own:\n");
    std::printf("%-28s %18s\n", "page", "peak working set");
    for (size_t i = 0; i < sizeof(kWorstPages) / sizeof(kWorstPages[0]); ++i) {
        std::wstring command = L"\"" + std::wstring(exe) + L"\" --worst-page " + std::to_wstring(i);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        DWORD code = 0;
        if (!CreateProcessW(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            std::printf("%-28s cannot be run\n", kWorstPages[i].name);
            continue;
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (code == 0 || code > 0xFFFF) {   // it showed no page or crashed
            std::printf("%-28s gave no figure (exit code %lu)\n", kWorstPages[i].name, code);
            continue;
        }
        const double ws = double(code);
        std::printf("%-28s %15.0f MB\n", kWorstPages[i].name, ws);
        char figure[96];
        std::snprintf(figure, sizeof(figure), "viewer, worst page at the cap, %s: peak working set", kWorstPages[i].name);
        PrintFigure(figure, ws, "MB", 300, BenchGoal::AtMost);
    }
}

}   // namespace

int main(int argc, char** argv)
{
    g_hInstance = GetModuleHandleW(nullptr);
    InitHTMLControl(g_hInstance);
    HWND view = CreateWindowExW(0, DISPLAYCLASS, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 240, 300, nullptr,
                                nullptr, g_hInstance, nullptr);
    if (!view) {
        std::printf("cannot create the viewer\n");
        return 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--worst-page") {
        const size_t page = std::strtoul(argv[2], nullptr, 10);
        return page < sizeof(kWorstPages) / sizeof(kWorstPages[0]) ? ShowWorstPage(view, kWorstPages[page]) : 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--worst-pages") {   // the memory figures alone
        DestroyWindow(view);
        PrintWorstPages();
        return 0;
    }
    std::printf("viewer 240 x 300, zoom 2, fit to screen; page sizes in characters (M = 2^20)\n");
    std::printf("%-6s %7s %10s %9s %9s %9s %11s %12s\n", "page", "lines", "layout ms", "ms per M", "paint ms",
                "worst ms", "scroll+paint", "goal");
    const size_t sizes[] = {100 * 1024, 1024 * 1024, 4 * 1024 * 1024};
    for (size_t chars : sizes) {
        const std::wstring html = Description(chars);
        std::vector<double> layouts;
        for (int round = 0; round < 3; ++round) {
            SendMessageW(view, DTM_CLEAR, 0, 0);
            SendMessageW(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(html.c_str()));
            double start = BenchNowMs();
            SendMessageW(view, DTM_ENDOFSOURCE, 0, 0);
            layouts.push_back(BenchNowMs() - start);
            HtmlViewLayoutInfo probe;
            HtmlView_GetLayout(view, &probe);
            std::printf("  layout round %d: %.1f ms (building %.1f ms)\n", round, layouts.back(), probe.buildMs);
            UpdateWindow(view);
        }
        HtmlViewLayoutInfo info;
        HtmlView_GetLayout(view, &info);

        // Page down through the middle of the page: each step is the key, the
        // scroll bar update and the repaint of the screen.
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
        SCROLLINFO si = {sizeof(si), SIF_POS, 0, 0, 0, info.pageHeight / 2, 0};
        SetScrollInfo(view, SB_VERT, &si, TRUE);
        SendMessageW(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
        std::vector<double> paints, steps;
        for (int i = 0; i < 40; ++i) {
            double start = BenchNowMs();
            SendMessageW(view, WM_KEYDOWN, VK_NEXT, 0);
            double painting = BenchNowMs();
            UpdateWindow(view);
            double end = BenchNowMs();
            paints.push_back(end - painting);
            steps.push_back(end - start);
        }
        const double mb = double(html.size()) / (1024.0 * 1024.0);
        char label[16];
        std::snprintf(label, sizeof(label), "%.1fM", mb);
        std::printf("%-6s %7zu %10.1f %9.1f %9.2f %9.2f %11.2f %12s\n", label, info.lines.size(), BenchMedian(layouts),
                    BenchMedian(layouts) / mb, BenchMedian(paints), *std::max_element(paints.begin(), paints.end()),
                    BenchMedian(steps), chars == 1024 * 1024 ? "<=150 / <=10" : "linear");
    }
    std::printf("layout: DTM_ENDOFSOURCE until it returns (median of 3); paint: the WM_PAINT of one screen after\n"
                "a page down (median and worst of 40); scroll+paint: the key, the scroll bar and the paint together\n");
    std::printf("goals: layout of 1 MB at most 150 ms; a one-screen repaint at most 10 ms; both growing linearly\n");
    DestroyWindow(view);
    PrintWorstPages();
    return 0;
}
