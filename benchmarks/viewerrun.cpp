// The viewer and its floor run alike: the same program, the same show
// command, and the passes of their frame loops clocked by one hook on the
// program's import of PeekMessageA, which both loops call once per pass.
#include "viewerrun.h"
#include "benchclock.h"
#include "benchmemory.h"
#include "iathook.h"
#include "viewerfloor.h"
#include "viewerscenes.h"

#include <cstdio>
#include <cstring>

namespace {

const int FRAMES = 100; // after the first
double started, startedcpu; // at the start of the run
double firstframe, firstframecpu, firstpeak;
int passes;

BOOL(WINAPI *realPeekMessageA)(MSG *, HWND, UINT, UINT, UINT);

// Pass 2 begins after the first frame, pass 2 + FRAMES after the frames.
BOOL WINAPI clockedPeekMessageA(MSG *message, HWND window, UINT first, UINT last, UINT remove)
{
    const double now = seconds(), cpu = processseconds();
    if (++passes == 2) {
        firstframe = now - started;
        firstframecpu = cpu - startedcpu;
        firstpeak = workingset().peak;
    } else if (passes == 2 + FRAMES) {
        std::printf("%.4f %.5f %.4f %.5f %.2f %.2f\n", firstframe, (now - started - firstframe) / FRAMES,
                    firstframecpu, (cpu - startedcpu - firstframecpu) / FRAMES, firstpeak, workingset().peak);
        std::fflush(stdout);
        ExitProcess(0);
    }
    return realPeekMessageA(message, window, first, last, remove);
}

} // namespace

int runagainstfloor(const ViewerScene &scene, const char *which)
{
    const bool floor = std::strcmp(which, "floor") == 0;
    if (!floor && std::strcmp(which, "viewer") != 0)
        return 2;
    if (!hookimport(GetModuleHandleA(nullptr), "user32.dll", "PeekMessageA", realPeekMessageA, clockedPeekMessageA)) {
        std::printf("the program's import of PeekMessageA was not found\n");
        return 1;
    }
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    started = seconds();
    startedcpu = processseconds();
    if (floor)
        floorrun(std::strcmp(scene.scene, "plane") == 0 ? dorvastfloor : orbentafloor, instance, SW_SHOWNORMAL);
    else
        runviewer(scene.settings, instance, SW_SHOWNORMAL);
    std::printf("the run ended before its frames\n");
    return 1;
}
