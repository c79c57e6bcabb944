// Both viewers' device sets driven in-process on the real Direct3D 9 of the
// platform, each case run once per scene (the cases are instantiated in
// devicewatch.cpp), with rand and systemhex watched through this module's
// import table, the textures named by the image each was loaded from, and the
// device's drawing calls and the surfaces' device contexts through their
// method tables: what the hooks see, the scenes' numbers they are judged by,
// and the fixture that sets them up once per process.
#pragma once

#include "d3dxruntime.h"
#include "viewer.h"
#include "viewerscenes.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace devicewatch {

// What a frame passes to D3DX and installs: the rotation's yaw, pitch and
// roll, the eye, look-at point and up vector, the world and the view matrix.
struct Motion {
    float angles[3];
    bool haslookat; // only dorvast's render sets the view
    float eye[3], at[3], up[3];
};
struct Drawn {
    Motion motion;
    D3DMATRIX world, view;
};

// What a scene's device set is made of, how it moves and what it paints.
struct Scene {
    const ViewerScene &parts; // the scene as the viewer has it
    UINT width, height; // back buffer, and depth buffer
    float farplane;
    bool fixedcamera; // view (eye 0, 0, -19.5) set once by the build; otherwise render moves the eye
    const char *paintedname, *othername, *buffername;
    const char *paintedfile, *otherfile; // the images the textures are loaded from, in this order
    UINT paintedsize, paintedlevels, othersize, otherlevels; // full mipmap chains
    UINT buffersize;
    const float (*vertices)[8]; // what the buffer holds
    int N;                      // cells x cells in a painting pass
    bool paintsonbuild;         // else in every frame
    int originx, originy, size, antialias; // the painting pass's systemhex arguments
    bool (*cell)(int random, int rgb[3]);
    int rendered;             // frames this process has rendered of the scene
    std::map<int, Drawn> drawn; // by each frame rendered
    HWND window;
};

extern Scene scenes[2];
extern Scene *scene; // the case's

void PrintTo(Scene *s, std::ostream *os);

struct Cell {
    HDC dc;
    int args[12];
};
// Each device context a surface lent: the texture and level it belongs to.
struct Lent {
    HDC dc;
    std::string surface;
};

// What the hooks saw in this test: each test starts with `seen = {}` (SetUp).
struct Seen {
    std::vector<int> randoms; // the numbers rand gave
    std::vector<Cell> cells;  // the cells drawn
    std::vector<Lent> lent;   // the device contexts surfaces lent
    std::vector<std::string> loads; // the textures loaded (hookcreatetexture)
    // Each build's calls as the viewer made them: Direct3DCreate9's SDK
    // version, CreateDevice's arguments and present parameters as handed
    // over, and every argument of each texture load but the file and size.
    std::vector<UINT> sdkversions;
    std::vector<std::string> creations;
    std::vector<D3DPRESENT_PARAMETERS> presents;
    std::vector<std::string> loadarguments;
    std::vector<std::string> trace; // the device calls of a frame while `tracing`
    bool tracing = false;
    bool tracingreleases = false; // the cleanup test's: Release calls go to the trace too
    bool inframe = false;         // a frame is being rendered: what it passes and sets goes to `framedrawn`
    Drawn framedrawn = {};
};
extern Seen seen;
extern std::vector<int> taken; // every number the process took, across tests

// A new painting pass within a test: what the last one took, drew and lent is forgotten.
void newpass();

// printf's formatting into a string.
std::string text(const char *format, ...);

// The set's objects in cleanup's order: vertex buffer, first texture, second
// texture, device, Direct3D object (null where a slot is empty).
std::array<IUnknown *, 5> deviceset();

// Objects by name: textures as loaded, the rest by the slot that holds them.
std::string name(const void *object);

// D3DX's own texture load, past the hook.
extern decltype(D3dxFunctions::CreateTextureFromFileExA) realcreatetexture;

// Traces the set's Release calls (the cleanup test's): hooked on the first full set.
void tracereleases();

// One frame of the scene, its world and view kept by its number. The device's
// calls are watched from the first frame of the process on.
void frame();

// Frames the scene goes through with no device set, as after a lost one:
// the motion goes on, nothing is drawn.
void skipframes(int count);

// A painting pass of the scene's field onto its first texture, as its build
// (dorvast) or its frame (Orbenta) runs one.
void paint();

// Compares two records of 32-bit fields and names the first field that differs.
void expectsame(const void *got, const void *want, size_t bytes, const char *what);

struct DeviceState {
    DWORD lighting, zenable, cullmode, ambient, fvf;
    D3DLIGHT9 light;
    BOOL enabled;
    D3DMATERIAL9 material;
    D3DMATRIX projection, view;
};

DeviceState readstate();

class ViewerDevice : public ::testing::TestWithParam<Scene *> {
protected:
    // The hooks, the D3DX binding and the library start, as a viewer has them
    // before it builds its set; one window per scene, of the scene's size.
    static void SetUpTestSuite();
    void SetUp() override
    {
        scene = GetParam();
        viewer = &scene->parts.settings;
        window = scene->window;
        seen = {};
    }
    void TearDown() override { cleanup(); }
    // Each case has released its set (TearDown); this releases the windows,
    // their class and the library's GDI+ start too, so that nothing of them
    // is left for the process's exit to tear down. A viewer ending at its
    // 1000th frame leaves all of it to the exit; the test program does not,
    // since under Wine that teardown must fit in the second before the
    // process is killed (see windowsexit.cpp).
    static void TearDownTestSuite();

    // Checks the calls of one painting pass against the random numbers it took.
    void expectpass(bool drawn)
    {
        const int N = scene->N;
        ASSERT_EQ(seen.randoms.size(), size_t(N * N)) << "one random number per cell, drawn or not";
        size_t call = 0;
        for (int i = 0; i < N * N; i++) {
            int rgb[3];
            if (!scene->cell(seen.randoms[i], rgb) || !drawn)
                continue;
            ASSERT_LT(call, seen.cells.size());
            const int expected[12] = {scene->originx, scene->originy, scene->size, rgb[0], rgb[1], rgb[2],
                                      i / N,          i % N,          rgb[0],      rgb[1], rgb[2], scene->antialias};
            EXPECT_EQ(std::memcmp(seen.cells[call].args, expected, sizeof expected), 0) << "cell " << i;
            call++;
        }
        EXPECT_EQ(call, seen.cells.size());
    }

    // The whole set as built for the window: objects, present parameters,

    // The whole set as built for the window (viewer_device_test.cpp).
    void expectdesignedset();
    // The calls of `builds` builds of the set, as the viewer made them (viewer_device_test.cpp).
    void expectbuildcalls(size_t builds);

    HWND window = nullptr; // the scene's
};

} // namespace devicewatch
