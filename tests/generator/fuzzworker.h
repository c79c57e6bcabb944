// The in-process side of the fuzz campaign: runs cases of the generator's run
// and prints one line per case, "INDEX FAULT CLASS" (FAULT 0 or 1).
#pragma once

#include "fuzzverdict.h"

#include <windows.h>

#include <cstdint>
#include <vector>

// Faults of the harness's own, to show that a crash or a hang is recorded
// and the campaign goes on: the case of that index crashes or never ends.
struct Plant {
    std::uint64_t crash = UINT64_MAX, hang = UINT64_MAX;
    DWORD slowstartms = 0; // this long before the worker is ready, as a slow process start would take
};

// One case: `blank` as blank.bmp in the current folder, the run, its verdict.
fuzz::Verdict runcase(const std::vector<unsigned char> &blank);

// Cases first .. first + count - 1 of campaign `seed`, in a folder of its own
// under the temporary folder, after a line "ready" once the worker is set up
// (hooks, folder, the library started and the grid reference drawn). Returns
// the process exit code.
int fuzzworker(std::uint64_t seed, std::uint64_t first, std::uint64_t count, const Plant &plant);
