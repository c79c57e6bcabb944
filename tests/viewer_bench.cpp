// Frames per second of one viewer under the platform's renderer, with and
// without its painting, and the time of one painting pass. Built per scene.
#include "benchclock.h"
#include "cellora.h"
#include "viewer.h"
#ifdef PLANE
#include "plane.h"
static const ViewerSettings &settings = dorvastsettings;
static const char NAME[] = "dorvast";
#else
#include "cube.h"
static const ViewerSettings &settings = orbentasettings;
static const char NAME[] = "Orbenta";
#endif

#include <cstdio>

static double framespersecond(int frames)
{
    const double start = seconds();
    for (int i = 0; i < frames; i++) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        settings.render();
    }
    return frames / (seconds() - start);
}

int main()
{
    SetProcessAffinityMask(GetCurrentProcess(), 1); // as the viewers run
    viewer = &settings;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ViewerBench";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "ViewerBench", "Lumarest", WS_OVERLAPPED | WS_SYSMENU | WS_VISIBLE, 0, 0,
                                  settings.width, settings.height, nullptr, nullptr, wc.hInstance, nullptr);
    cellorastart();
    initdevice(window);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }
    const int FRAMES = 150, PASSES = 20;
    double pass = seconds();
    for (int i = 0; i < PASSES; i++)
        do2dwork();
    pass = (seconds() - pass) / PASSES;
    framespersecond(20); // the painted level goes up to the device once

    std::printf("%s (%d x %d window, one processor): painting pass %.2f ms\n", NAME, settings.width,
                settings.height, pass * 1e3);
    if (settings.paintonbuild) {
        std::printf("  %.1f frames/s (the ground is painted once per build)\n", framespersecond(FRAMES));
    } else {
        const double with = framespersecond(FRAMES);
        // The same frames with nothing to paint: the pass finds no texture.
        ViewerSettings nopaint = settings;
        static IDirect3DTexture9 *none;
        nopaint.painted = &none;
        viewer = &nopaint;
        const double without = framespersecond(FRAMES);
        viewer = &settings;
        std::printf("  %.1f frames/s painting every frame, %.1f frames/s without the painting\n", with, without);
    }
    cleanup();
    celloraend();
    return 0;
}
