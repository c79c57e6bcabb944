// One viewer under the platform's renderer, against an empty frame (clear and
// present only) on the same window and device: frames per second of the
// viewer's frame without and with its painting, as ratios to the empty
// frame's; and the peak working set after the viewer's first 100 frames,
// above that of an empty frame's device (run in a process of its own), next
// to the textures it must hold. The scene is the first argument.
#include "benchclock.h"
#include "benchmemory.h"
#include "cellora.h"
#include "d3dxruntime.h"
#include "iathook.h"
#include "testwindow.h"
#include "viewer.h"
#include "viewerrun.h"
#include "viewerscenes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const ViewerScene *scene;

static void emptyframe()
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

// While `nosurface` is set, every texture's level-0 surface is refused, so a
// painting pass finds nothing to paint on (it still takes its random numbers).
enum { GETSURFACELEVEL = 18 }; // IDirect3DTexture9's method number, fixed by the interface
static bool nosurface;
static HRESULT(STDMETHODCALLTYPE *realgetsurfacelevel)(IDirect3DTexture9 *, UINT, IDirect3DSurface9 **);
static HRESULT STDMETHODCALLTYPE getsurfacelevel(IDirect3DTexture9 *self, UINT level, IDirect3DSurface9 **surface)
{
    if (nosurface)
        return D3DERR_INVALIDCALL;
    return realgetsurfacelevel(self, level, surface);
}

// The viewer's frame with nothing painted; the frame draws as usual.
static void framewithoutpainting()
{
    nosurface = true;
    scene->settings.render();
    nosurface = false;
}

// dorvast paints once per build of the device set; here it paints every frame.
static void framewithpainting()
{
    if (scene->settings.paintonbuild)
        scene->settings.paintonbuild();
    scene->settings.render();
}

// Frames as the viewer's loop runs them (at most one message each), for at
// least `least` seconds.
static double framespersecond(void (*frame)(), double least)
{
    const double start = seconds();
    int frames = 0;
    double elapsed;
    do {
        MSG m;
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        frame();
        frames++;
    } while ((elapsed = seconds() - start) < least);
    return frames / elapsed;
}

static void nographics()
{
}

// Start-up as the viewer makes it: one processor, the device set built when
// the window gains the focus, the library started, dorvast's set built again
// so that its ground is painted. Then 100 frames. Peak working sets after
// the start-up and after the frames.
struct Peaks {
    double started, ran; // MB
};

static Peaks startandrun(const ViewerSettings &as, void (*frame)())
{
    SetProcessAffinityMask(GetCurrentProcess(), 1);
    if (!bindd3dx())
        return {0, 0};
    viewer = &as;
    HWND window = testwindow("ViewerBench", as.width, as.height, WS_OVERLAPPED | WS_SYSMENU | WS_VISIBLE);
    initdevice(window);
    cellorastart();
    if (as.rebuildafterstart)
        restoresurfaces(window);
    if (!device)
        return {0, 0};
    const double started = workingset().peak;
    for (int i = 0; i < 100; i++) {
        MSG m;
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        frame();
    }
    return {started, workingset().peak};
}

//   viewer_bench.exe plane|cube floor      peak MB of the empty frame's device after 100 frames
//   viewer_bench.exe plane|cube FLOOR_MB   the figures, memory against that floor
//   viewer_bench.exe plane|cube run viewer|floor
//                                          one run of the viewer or of its floor (viewerrun.h)
//   viewer_bench.exe plane|cube parts [UNIXPID]
//                                          where the floor's memory goes, part by part
int main(int argc, char **argv)
{
    scene = argc > 1 ? findscene(argv[1]) : nullptr;
    if (!scene || (argc > 2 && std::strcmp(argv[2], "run") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: %s plane|cube floor|FLOOR_MB|parts|run viewer|run floor\n", argv[0]);
        return 2;
    }
    if (argc > 3 && std::strcmp(argv[2], "run") == 0)
        return runagainstfloor(*scene, argv[3]);
    if (argc > 2 && std::strcmp(argv[2], "parts") == 0)
        return floorparts(*scene, argc > 3 ? argv[3] : nullptr);
    const ViewerSettings &settings = scene->settings;
    const char *const NAME = scene->program;
    if (argc > 2 && std::strcmp(argv[2], "floor") == 0) {
        // The same device set with no scene in it: no textures, no buffer.
        ViewerSettings bare = settings;
        bare.initgraphics = nographics;
        bare.releasegraphics = nographics;
        bare.paintonbuild = nullptr;
        std::printf("%.1f\n", startandrun(bare, emptyframe).ran);
        // Released before the process ends, as below: a device left to the
        // process's end once ended it with glibc's "double free" abort.
        cleanup();
        celloraend();
        return 0;
    }
    const double floor = argc > 2 ? std::atof(argv[2]) : 0;
    const Peaks peak = startandrun(settings, settings.render);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }
    if (scene->slots.painted)
        hookmethod(scene->slots.painted, GETSURFACELEVEL, realgetsurfacelevel, getsurfacelevel);
    const double textures = texturemb(scene->slots.painted) + texturemb(scene->slots.other);
    std::printf("%s (%d x %d window, one processor)\n", NAME, settings.width, settings.height);
    std::printf("  peak working set after 100 frames %.1f MB (%.1f MB after start-up); with an empty frame on the\n"
                "    same device %.1f MB: %.1f MB more for %.1f MB of textures (every level; ratio %.2f)\n",
                peak.ran, peak.started, floor, peak.ran - floor, textures, (peak.ran - floor) / textures);

    const int REPS = 5;
    std::vector<double> empty, without, with;
    for (int i = 0; i < REPS; i++) { // interleaved, so that a noisy moment hits all alike
        empty.push_back(framespersecond(emptyframe, 1.0));
        without.push_back(framespersecond(framewithoutpainting, 1.0));
        with.push_back(framespersecond(framewithpainting, 1.0));
    }
    const double e = median(empty), o = median(without), w = median(with);
    std::printf("  frames per second, median of %d seconds each: empty frame (clear, present) %.1f\n", REPS, e);
    std::printf("    %s frame without painting %6.1f   ratio %.2f\n", NAME, o, o / e);
    std::printf("    %s frame with painting    %6.1f   ratio %.2f%s\n", NAME, w, w / e,
                settings.paintonbuild ? " (dorvast itself paints once per build, not per frame)" : "");
    std::printf("    the painting adds %.1f ms to a frame of %.1f ms\n", (1 / w - 1 / o) * 1e3, 1e3 / o);
    cleanup();
    celloraend();
    return 0;
}
