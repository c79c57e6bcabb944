// Seconds from the performance counter, and the median of repeated timings,
// for the benchmarks.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

inline double seconds()
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

inline double filetimeseconds(FILETIME t)
{
    return (double(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7;
}

// Processor seconds of the calling thread (user and kernel): unlike the clock,
// they do not grow while other processes hold the processor. Under Wine they
// come in steps of 10 ms.
inline double cpuseconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    return filetimeseconds(kernel) + filetimeseconds(user);
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Processor seconds of the whole process, every thread (the GL driver draws on
// threads of its own).
inline double processseconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    return filetimeseconds(kernel) + filetimeseconds(user);
}
