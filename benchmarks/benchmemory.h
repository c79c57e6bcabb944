// Working set of the benchmark's own process, for the memory figures.
#pragma once

#include <windows.h>
#include <psapi.h>

struct WorkingSet {
    double now, peak; // MB (10^6 bytes)
};

inline WorkingSet workingset()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return {0, 0};
    return {counters.WorkingSetSize / 1e6, counters.PeakWorkingSetSize / 1e6};
}
