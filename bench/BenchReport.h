// What every benchmark program shares: the same start-up as the program and
// the tests, a clock, and one line per figure for scripts/bench.sh to collect:
//
//   FIGURE|name|value|unit|limit|ratio|goal
//
// ratio is value / limit; goal says which side of the limit is good ("<=" when
// the value must stay at most the limit, ">=" when it must reach it), or bounds
// the ratio ("<= 2": at most twice the limit). Other output lines are free text
// and are shown as they are.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "tests/support/test_start.h"

enum class BenchGoal
{
    AtMost,  // the value must not exceed the limit (times, memory)
    AtLeast, // the value must reach the limit (rates)
};

// '|' and line breaks would split the line; a name never needs them.
inline std::string BenchCleanField(const char* text)
{
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '|' || c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// goalRatio 0: the value itself is held against the limit; otherwise the ratio
// is held against goalRatio (a time against the platform's own, at most 1.5 times).
inline void PrintFigure(const char* name, double value, const char* unit, double limit, BenchGoal goal,
                        double goalRatio = 0)
{
    double ratio = limit != 0 ? value / limit : 0;
    char goalText[32];
    const char* direction = goal == BenchGoal::AtMost ? "<=" : ">=";
    if (goalRatio != 0)
        std::snprintf(goalText, sizeof(goalText), "%s %.3g", direction, goalRatio);
    else
        std::snprintf(goalText, sizeof(goalText), "%s", direction);
    std::printf("FIGURE|%s|%.6g|%s|%.6g|%.3f|%s\n", BenchCleanField(name).c_str(), value,
                BenchCleanField(unit).c_str(), limit, ratio, goalText);
    std::fflush(stdout);
}

// The start-up of the tests: a cache folder and settings key of this
// benchmark's own, then the program's (instance handle, common controls, COM).
inline void BenchInit()
{
    StartTestProgram();
}

inline double BenchNowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * double(now.QuadPart) / double(frequency.QuadPart);
}

// The median of measured values (0 for none): one slow run on a shared machine
// does not move it.
inline double BenchMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median of several timed runs of f, in milliseconds.
template <class F> double BenchMedianMs(int runs, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double start = BenchNowMs();
        f();
        times.push_back(BenchNowMs() - start);
    }
    return BenchMedian(times);
}

// Peak working set of this process so far, in kilobytes.
inline double BenchPeakWorkingSetKB()
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc)))
        return 0;
    return double(pmc.PeakWorkingSetSize) / 1024.0;
}
