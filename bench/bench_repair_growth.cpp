// How the repair's time grows with its input, for the shapes that are slow
// to repair: stray end tags under deep nesting, one tag of many attributes,
// nested prefix declarations, nesting without end. Each at 1x, 10x and 100x
// of 10 KB: a repair linear in its input takes about 10 and 100 times the time.
#include <cstdio>
#include <functional>
#include <string>
#include "bench/bench_support.h"
#include "feeds/XmlRepair.h"

namespace {

std::wstring Wrapped(const std::wstring& body)
{
    // "&nbsp;" makes the parser refuse the document, so that the repair reads it.
    return L"<rss version=\"2.0\"><channel><title>t&nbsp;</title>" + body + L"</channel></rss>";
}

// Half of it opened, half end tags that close nothing open.
std::wstring StrayEndTags(size_t bytes)
{
    std::wstring body;
    while (body.size() < bytes / 2)
        body += L"<d>";
    while (body.size() < bytes)
        body += L"</z>";
    return Wrapped(body);
}

std::wstring ManyAttributes(size_t bytes)
{
    std::wstring body = L"<x";
    for (int i = 0; body.size() < bytes; ++i)
        body += L" a" + std::to_wstring(i) + L"=\"v\"";
    return Wrapped(body + L"/>");
}

std::wstring NestedPrefixes(size_t bytes)
{
    std::wstring body;
    for (int i = 0; body.size() < bytes; ++i)
        body += L"<p" + std::to_wstring(i) + L":x xmlns:p" + std::to_wstring(i) + L"=\"urn:p\">";
    return Wrapped(body);
}

std::wstring EndlessNesting(size_t bytes)
{
    std::wstring body;
    while (body.size() < bytes)
        body += L"<n>";
    return Wrapped(body);
}

} // namespace

int main()
{
    BenchInit();
    bench::Header();
    const struct
    {
        const char* name;
        std::function<std::wstring(size_t)> make;
    } shapes[] = {
        {"stray end tags under deep nesting", StrayEndTags},
        {"one tag of many attributes", ManyAttributes},
        {"nested prefix declarations", NestedPrefixes},
        {"nesting without end", EndlessNesting},
    };
    for (const auto& shape : shapes) {
        double first = 0;
        for (size_t scale : {1, 10, 100}) {
            const std::wstring text = shape.make(10000 * scale);
            std::wstring out;
            const double ms = bench::MedianMs(scale == 100 ? 3 : 5, [&] {
                out.clear();
                RepairXml(text.c_str(), text.size(), &out);
            });
            if (scale == 1)
                first = ms;
            char name[128];
            std::snprintf(name, sizeof(name), "repair, %s, %zu KB", shape.name, text.size() * 2 / 1024);
            PrintFigure(name, ms, "ms", 0, BenchGoal::AtMost);
            if (scale == 100) {
                std::snprintf(name, sizeof(name), "repair, %s, time at 100x / 1x", shape.name);
                // Linear: 100; the square of the input: 10,000.
                PrintFigure(name, first > 0 ? ms / first : 0, "", 200, BenchGoal::AtMost);
            }
        }
    }
    // At the size limit a feed is taken at (64 MB, 32 M characters), the
    // worst shape for memory: one string per open element before its depth
    // was bounded.
    {
        const std::wstring text = EndlessNesting(32u << 20);
        std::wstring out;
        const double start = bench::NowMs();
        RepairXml(text.c_str(), text.size(), &out);
        PrintFigure("repair, nesting without end, 64 MB", bench::NowMs() - start, "ms", 2000, BenchGoal::AtMost);
        PrintFigure("repair, nesting without end, 64 MB: peak working set",
                    static_cast<double>(bench::PeakWorkingSetBytes()) / (1 << 20), "MB", 300, BenchGoal::AtMost);
    }
    return 0;
}
