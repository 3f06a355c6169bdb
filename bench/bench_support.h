// Timing, memory and report lines shared by the benchmark programs.
#pragma once
#include <windows.h>
#include <psapi.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include "bench/BenchReport.h"

namespace bench {

inline double NowMs()
{
    return BenchNowMs();
}

// Median time of `runs` calls, after one warm-up call.
inline double MedianMs(int runs, const std::function<void()>& run)
{
    run();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double start = NowMs();
        run();
        times.push_back(NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline SIZE_T PeakWorkingSetBytes()
{
    return static_cast<SIZE_T>(BenchPeakWorkingSetKB() * 1024.0);
}

// Bytes in use in every heap of the process, block overheads included.
inline unsigned long long HeapBytesInUse()
{
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    unsigned long long total = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData + entry.cbOverhead;
        }
        HeapUnlock(heaps[i]);
    }
    return total;
}

inline void Header()
{
    std::printf("%-44s %12s %12s %8s %8s\n", "figure", "value", "limit", "ratio", "goal");
}

// One figure against its limit: value, limit, their ratio and the goal ratio.
inline void Row(const char* figure, double value, double limit, double goal, const char* unit)
{
    char v[32], l[32], g[16];
    std::snprintf(v, sizeof(v), "%.1f %s", value, unit);
    std::snprintf(l, sizeof(l), "%.1f %s", limit, unit);
    std::snprintf(g, sizeof(g), "<= %.1f", goal);
    std::printf("%-44s %12s %12s %8.2f %8s %s\n", figure, v, l, limit > 0 ? value / limit : 0.0, g,
                limit > 0 && value / limit <= goal ? "met" : "MISSED");
}

inline void Value(const char* figure, double value, const char* unit)
{
    char v[32];
    std::snprintf(v, sizeof(v), "%.1f %s", value, unit);
    std::printf("%-44s %12s\n", figure, v);
}

} // namespace bench
