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

// Of the working set, the resident pages of the memory the process allocated
// through Windows (MB): private memory (heaps, VirtualAlloc, DIB sections) and
// mapped images (the programs and libraries), each page as QueryWorkingSetEx
// reports it. Under Wine the rest of the working set is memory the Unix side
// holds (the GL driver, the X client, the C library's heap), which Windows
// does not list as committed.
struct WindowsResident {
    double privatemb, imagemb;
};

inline WindowsResident windowsresident()
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    WindowsResident total = {0, 0};
    PSAPI_WORKING_SET_EX_INFORMATION pages[1024];
    auto *address = static_cast<BYTE *>(system.lpMinimumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (address < system.lpMaximumApplicationAddress && VirtualQuery(address, &region, sizeof region)) {
        auto *start = static_cast<BYTE *>(region.BaseAddress), *end = start + region.RegionSize;
        if (region.State == MEM_COMMIT && (region.Type == MEM_PRIVATE || region.Type == MEM_IMAGE))
            for (BYTE *p = start; p < end;) {
                DWORD n = 0;
                for (; n < 1024 && p < end; n++, p += page)
                    pages[n].VirtualAddress = p;
                if (!QueryWorkingSetEx(GetCurrentProcess(), pages, n * sizeof pages[0]))
                    break;
                for (DWORD i = 0; i < n; i++)
                    if (pages[i].VirtualAttributes.Valid)
                        (region.Type == MEM_PRIVATE ? total.privatemb : total.imagemb) += page / 1e6;
            }
        address = end;
    }
    return total;
}
