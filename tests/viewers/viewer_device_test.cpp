// Both viewers' device sets, lighting, painting passes and frames, in-process
// on the real Direct3D 9 of the platform, each case run once per scene, with
// rand and systemhex watched through this module's import table, the textures
// named by the image each was loaded from, and the device's drawing calls and
// the surfaces' device contexts through their method tables. The expected
// values are the scenes' own numbers, written out here (the vertex records in
// vertextables.h, the cells of a random number in cellcolours.h), never read
// from the viewer's headers or settings.
#include "cellcolours.h"
#include "cellora.h"
#include "d3dxruntime.h"
#include "iathook.h"
#include "scratchfolder.h"
#include "testwindow.h"
#include "vertextables.h"
#include "viewer.h"
#include "viewerscenes.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> planeframe();
std::vector<std::string> cubeframe();

// A texel of the painted texture's level 0 and the cell of the pass (column x
// N + row) that covers it.
struct Probe {
    int cell, x, y;
};
// dorvast: column 0, rows 0 to 18 (every row that reaches into the 2048 x 2048
// level); the cells' centres lie at (64, 110.85 x row), so (64, 10 + 111 x
// row) is at most 12.7 below one, well inside its cell.
constexpr Probe PLANE_PROBES[] = {{0, 64, 10},    {1, 64, 121},   {2, 64, 232},   {3, 64, 343},   {4, 64, 454},
                                  {5, 64, 565},   {6, 64, 676},   {7, 64, 787},   {8, 64, 898},   {9, 64, 1009},
                                  {10, 64, 1120}, {11, 64, 1231}, {12, 64, 1342}, {13, 64, 1453}, {14, 64, 1564},
                                  {15, 64, 1675}, {16, 64, 1786}, {17, 64, 1897}, {18, 64, 2008}};
// Orbenta: cell (1, 0), whose centre lies at (-42 + 63 + 42, -42 + 36.37) = (63, -5.6).
constexpr Probe CUBE_PROBES[] = {{9, 64, 10}};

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
// The same worked out for one frame of the scene, by its number.
struct Matrices {
    int frame;
    Motion motion;
    float world[16];
    float view[16];
};
extern const Matrices PLANE_MATRICES[2], CUBE_MATRICES[2];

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
    const Probe *probes;
    size_t probecount;
    bool (*cell)(int random, int rgb[3]);
    std::vector<std::string> (*expectedframe)();
    const Matrices *matrices; // frames 1 and 37
    int rendered;             // frames this process has rendered of the scene
    std::map<int, Drawn> drawn; // by each frame rendered
    HWND window;
};

Scene scenes[] = {
    {.parts = VIEWER_SCENES[0],
     .width = 1024,
     .height = 768,
     .farplane = 3000.0f,
     .fixedcamera = false,
     .paintedname = "planetexture",
     .othername = "skytexture",
     .buffername = "vertexbuffer",
     .paintedfile = "dorvast.png",
     .otherfile = "sky.png",
     .paintedsize = 2048,
     .paintedlevels = 12,
     .othersize = 512,
     .otherlevels = 10,
     .buffersize = 256,
     .vertices = PLANE_VERTICES,
     .N = 39,
     .paintsonbuild = true,
     .originx = 0,
     .originy = 0,
     .size = 64,
     .antialias = 1,
     .probes = PLANE_PROBES,
     .probecount = std::size(PLANE_PROBES),
     .cell = planecell,
     .expectedframe = planeframe,
     .matrices = PLANE_MATRICES,
     .rendered = 0,
     .drawn = {},
     .window = nullptr},
    {.parts = VIEWER_SCENES[1],
     .width = 800,
     .height = 600,
     .farplane = 100.0f,
     .fixedcamera = true,
     .paintedname = "hexgridtexture",
     .othername = "plainsurface",
     .buffername = "vbuffer",
     .paintedfile = "Orbenta.png",
     .otherfile = "Orbenta.png",
     .paintedsize = 512,
     .paintedlevels = 10,
     .othersize = 512,
     .otherlevels = 10,
     .buffersize = 768,
     .vertices = CUBE_VERTICES,
     .N = 9,
     .paintsonbuild = false,
     .originx = -42,
     .originy = -42,
     .size = 42,
     .antialias = 0,
     .probes = CUBE_PROBES,
     .probecount = std::size(CUBE_PROBES),
     .cell = cubecell,
     .expectedframe = cubeframe,
     .matrices = CUBE_MATRICES,
     .rendered = 0,
     .drawn = {},
     .window = nullptr},
};
Scene *scene; // the case's

void PrintTo(Scene *s, std::ostream *os)
{
    *os << s->parts.program;
}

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
} seen;
std::vector<int> taken; // every number the process took, across tests

// A new painting pass within a test: what the last one took, drew and lent is forgotten.
void newpass()
{
    seen.randoms.clear();
    seen.cells.clear();
    seen.lent.clear();
}
int(__cdecl *realrand)();
void(__cdecl *realsystemhex)(HDC, int, int, int, int, int, int, int, int, int, int, int, int);

int __cdecl hookrand()
{
    seen.randoms.push_back(realrand());
    taken.push_back(seen.randoms.back());
    if (seen.tracing) { // one entry per run of numbers
        if (seen.trace.empty() || seen.trace.back().compare(0, 5, "rand ") != 0)
            seen.trace.push_back("rand 0");
        seen.trace.back() = "rand " + std::to_string(std::stoi(seen.trace.back().substr(5)) + 1);
    }
    return seen.randoms.back();
}
void __cdecl hooksystemhex(HDC dc, int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int l)
{
    seen.cells.push_back({dc, {a, b, c, d, e, f, g, h, i, j, k, l}});
    realsystemhex(dc, a, b, c, d, e, f, g, h, i, j, k, l);
}

void traced(const std::string &call);

std::string text(const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}
// The set's objects in cleanup's order: vertex buffer, first texture, second
// texture, device, Direct3D object (null where a slot is empty).
std::array<IUnknown *, 5> deviceset()
{
    const SceneSlots &s = scene->parts.slots;
    return {s.vertexbuffer, s.painted, s.other, device, d3d};
}

// Textures by the image each was loaded from and its place among the loads
// since the build began (with Direct3DCreate9): the scene's first texture is
// loaded first, its second next.
std::map<const void *, std::string> texturenames;
int loadsinbuild;
IDirect3D9 *(WINAPI *realcreate9)(UINT);
HRESULT(STDMETHODCALLTYPE *realcreatedevice)(IDirect3D9 *, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS *,
                                             IDirect3DDevice9 **);
std::string text(const char *format, ...);
HRESULT STDMETHODCALLTYPE hookcreatedevice(IDirect3D9 *self, UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags,
                                           D3DPRESENT_PARAMETERS *present, IDirect3DDevice9 **device)
{
    seen.creations.push_back(text("adapter %u, type %d, window %s, behaviour 0x%lx", adapter, type,
                                  window == scene->window ? "the scene's" : "another", flags));
    seen.presents.push_back(present ? *present : D3DPRESENT_PARAMETERS{});
    return realcreatedevice(self, adapter, type, window, flags, present, device);
}
IDirect3D9 *WINAPI hookcreate9(UINT version)
{
    loadsinbuild = 0;
    seen.sdkversions.push_back(version);
    IDirect3D9 *made = realcreate9(version);
    if (made && !realcreatedevice) // the class's table: hooked once
        hookmethod(made, 16, realcreatedevice, hookcreatedevice);
    return made;
}
std::string texturename(const char *file)
{
    const int order = loadsinbuild++;
    if (order == 0 && std::strcmp(file, scene->paintedfile) == 0)
        return scene->paintedname;
    if (order == 1 && std::strcmp(file, scene->otherfile) == 0)
        return scene->othername;
    return text("%s (load %d)", file, order + 1);
}

// Objects by name: textures as loaded, the rest by the slot that holds them.
std::string name(const void *object)
{
    if (!object)
        return "null";
    if (object == scene->parts.slots.vertexbuffer)
        return scene->buffername;
    if (object == device)
        return "device";
    if (object == d3d)
        return "d3d";
    const auto texture = texturenames.find(object);
    return texture != texturenames.end() ? texture->second : "unknown";
}

// The loads in order, each with what the scene's slots held as it was made:
// initgraphics makes the first texture, then the second, then the vertex buffer.
decltype(D3dxFunctions::CreateTextureFromFileExA) realcreatetexture;
void tracesurfaces(IDirect3DTexture9 *texture);
HRESULT WINAPI hookcreatetexture(IDirect3DDevice9 *device, LPCSTR file, UINT width, UINT height, UINT levels,
                                 DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipfilter,
                                 D3DCOLOR key, D3DXIMAGE_INFO *info, PALETTEENTRY *palette,
                                 IDirect3DTexture9 **texture)
{
    const SceneSlots &s = scene->parts.slots;
    seen.loadarguments.push_back(text("device %s, levels 0x%x, usage %lu, format %d, pool %d, filter 0x%lx, mip filter "
                                      "0x%lx, colour key 0x%lx, information %s, palette %s",
                                      device == ::device ? "the set's" : "another", levels, usage, format, pool,
                                      filter, mipfilter, key, info ? "a record" : "none",
                                      palette ? "a record" : "none"));
    seen.loads.push_back(text("%s %ux%u, slots filled:", file, width, height) + (s.painted ? " first" : "") +
                    (s.other ? " second" : "") + (s.vertexbuffer ? " buffer" : ""));
    const HRESULT result = realcreatetexture(device, file, width, height, levels, usage, format, pool, filter,
                                             mipfilter, key, info, palette, texture);
    if (SUCCEEDED(result) && *texture) {
        texturenames[*texture] = texturename(file);
        tracesurfaces(*texture);
    }
    return result;
}

enum { GETDC = 15, RELEASEDC = 16 };
HRESULT(STDMETHODCALLTYPE *realgetdc)(IDirect3DSurface9 *, HDC *);
HRESULT(STDMETHODCALLTYPE *realreleasedc)(IDirect3DSurface9 *, HDC);

std::string surfacename(IDirect3DSurface9 *surface)
{
    IDirect3DTexture9 *texture = nullptr;
    if (FAILED(surface->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void **>(&texture))) || !texture)
        return "a surface of no texture";
    std::string level = "level ?";
    for (DWORD i = 0; i < texture->GetLevelCount(); i++) {
        IDirect3DSurface9 *l = nullptr;
        texture->GetSurfaceLevel(i, &l);
        if (l == surface)
            level = text("level %lu", i);
        if (l)
            l->Release();
    }
    const std::string n = name(texture) + " " + level;
    texture->Release();
    return n;
}
HRESULT STDMETHODCALLTYPE hookgetdc(IDirect3DSurface9 *self, HDC *dc)
{
    const HRESULT result = realgetdc(self, dc);
    if (SUCCEEDED(result)) {
        seen.lent.push_back({*dc, surfacename(self)});
        traced("GetDC " + seen.lent.back().surface);
    }
    return result;
}
HRESULT STDMETHODCALLTYPE hookreleasedc(IDirect3DSurface9 *self, HDC dc)
{
    traced("ReleaseDC " + surfacename(self));
    return realreleasedc(self, dc);
}
// The table is shared by every surface of the process: hooked once.
void tracesurfaces(IDirect3DTexture9 *texture)
{
    IDirect3DSurface9 *surface = nullptr;
    if (realgetdc || FAILED(texture->GetSurfaceLevel(0, &surface)) || !surface)
        return;
    hookmethod(surface, GETDC, realgetdc, hookgetdc);
    hookmethod(surface, RELEASEDC, realreleasedc, hookreleasedc);
    surface->Release();
}

// What the frame being rendered passes and sets, while `inframe`.
decltype(D3dxFunctions::MatrixLookAtLH) reallookat;
decltype(D3dxFunctions::MatrixRotationYawPitchRoll) realrotation;
D3DXMATRIX *WINAPI hooklookat(D3DXMATRIX *out, const D3DXVECTOR3 *eye, const D3DXVECTOR3 *at, const D3DXVECTOR3 *up)
{
    if (seen.inframe)
        seen.framedrawn.motion = {{seen.framedrawn.motion.angles[0], seen.framedrawn.motion.angles[1], seen.framedrawn.motion.angles[2]},
                             true,
                             {eye->x, eye->y, eye->z},
                             {at->x, at->y, at->z},
                             {up->x, up->y, up->z}};
    return reallookat(out, eye, at, up);
}
D3DXMATRIX *WINAPI hookrotation(D3DXMATRIX *out, float yaw, float pitch, float roll)
{
    if (seen.inframe) {
        seen.framedrawn.motion.angles[0] = yaw;
        seen.framedrawn.motion.angles[1] = pitch;
        seen.framedrawn.motion.angles[2] = roll;
    }
    return realrotation(out, yaw, pitch, roll);
}

// The device's drawing calls, traced through its method table (the order of
// IDirect3DDevice9's methods is fixed by the interface).
enum { PRESENT = 17, BEGINSCENE = 41, ENDSCENE, CLEAR, SETTRANSFORM, SETTEXTURE = 65, SETSAMPLERSTATE = 69,
       DRAWPRIMITIVE = 81, SETSTREAMSOURCE = 100 };
struct {
    HRESULT(STDMETHODCALLTYPE *Present)(IDirect3DDevice9 *, const RECT *, const RECT *, HWND, const RGNDATA *);
    HRESULT(STDMETHODCALLTYPE *BeginScene)(IDirect3DDevice9 *);
    HRESULT(STDMETHODCALLTYPE *EndScene)(IDirect3DDevice9 *);
    HRESULT(STDMETHODCALLTYPE *Clear)(IDirect3DDevice9 *, DWORD, const D3DRECT *, DWORD, D3DCOLOR, float, DWORD);
    HRESULT(STDMETHODCALLTYPE *SetTransform)(IDirect3DDevice9 *, D3DTRANSFORMSTATETYPE, const D3DMATRIX *);
    HRESULT(STDMETHODCALLTYPE *SetTexture)(IDirect3DDevice9 *, DWORD, IDirect3DBaseTexture9 *);
    HRESULT(STDMETHODCALLTYPE *SetSamplerState)(IDirect3DDevice9 *, DWORD, D3DSAMPLERSTATETYPE, DWORD);
    HRESULT(STDMETHODCALLTYPE *DrawPrimitive)(IDirect3DDevice9 *, D3DPRIMITIVETYPE, UINT, UINT);
    HRESULT(STDMETHODCALLTYPE *SetStreamSource)(IDirect3DDevice9 *, UINT, IDirect3DVertexBuffer9 *, UINT, UINT);
} real;

void traced(const std::string &call)
{
    if (seen.tracing)
        seen.trace.push_back(call);
}
HRESULT STDMETHODCALLTYPE hookPresent(IDirect3DDevice9 *self, const RECT *from, const RECT *to, HWND window,
                                      const RGNDATA *region)
{
    traced(text("Present %s %s %s %s", from ? "rect" : "null", to ? "rect" : "null", window ? "window" : "null",
                region ? "region" : "null"));
    return real.Present(self, from, to, window, region);
}
HRESULT STDMETHODCALLTYPE hookBeginScene(IDirect3DDevice9 *self)
{
    traced("BeginScene");
    return real.BeginScene(self);
}
HRESULT STDMETHODCALLTYPE hookEndScene(IDirect3DDevice9 *self)
{
    traced("EndScene");
    return real.EndScene(self);
}
HRESULT STDMETHODCALLTYPE hookClear(IDirect3DDevice9 *self, DWORD count, const D3DRECT *rects, DWORD flags,
                                    D3DCOLOR colour, float z, DWORD stencil)
{
    traced(text("Clear %lu %s %lu 0x%08lX %.9g %lu", count, rects ? "rects" : "null", flags, colour, z, stencil));
    return real.Clear(self, count, rects, flags, colour, z, stencil);
}
HRESULT STDMETHODCALLTYPE hookSetTransform(IDirect3DDevice9 *self, D3DTRANSFORMSTATETYPE state, const D3DMATRIX *m)
{
    traced(text("SetTransform %d", state));
    if (seen.inframe && state == D3DTS_WORLD)
        seen.framedrawn.world = *m;
    if (seen.inframe && state == D3DTS_VIEW)
        seen.framedrawn.view = *m;
    return real.SetTransform(self, state, m);
}
HRESULT STDMETHODCALLTYPE hookSetTexture(IDirect3DDevice9 *self, DWORD stage, IDirect3DBaseTexture9 *texture)
{
    traced(text("SetTexture %lu ", stage) + name(texture));
    return real.SetTexture(self, stage, texture);
}
HRESULT STDMETHODCALLTYPE hookSetSamplerState(IDirect3DDevice9 *self, DWORD sampler, D3DSAMPLERSTATETYPE type,
                                              DWORD value)
{
    traced(text("SetSamplerState %lu %d %lu", sampler, type, value));
    return real.SetSamplerState(self, sampler, type, value);
}
HRESULT STDMETHODCALLTYPE hookDrawPrimitive(IDirect3DDevice9 *self, D3DPRIMITIVETYPE type, UINT first, UINT count)
{
    traced(text("DrawPrimitive %d %u %u", type, first, count));
    return real.DrawPrimitive(self, type, first, count);
}
HRESULT STDMETHODCALLTYPE hookSetStreamSource(IDirect3DDevice9 *self, UINT stream, IDirect3DVertexBuffer9 *source,
                                              UINT offset, UINT stride)
{
    traced(text("SetStreamSource %u ", stream) + name(source) + text(" %u %u", offset, stride));
    return real.SetStreamSource(self, stream, source, offset, stride);
}

// The table is shared by every device of the process: hooked once.
void tracedevice()
{
    static bool hooked;
    if (hooked || !device)
        return;
    hooked = true;
    hookmethod(device, PRESENT, real.Present, hookPresent);
    hookmethod(device, BEGINSCENE, real.BeginScene, hookBeginScene);
    hookmethod(device, ENDSCENE, real.EndScene, hookEndScene);
    hookmethod(device, CLEAR, real.Clear, hookClear);
    hookmethod(device, SETTRANSFORM, real.SetTransform, hookSetTransform);
    hookmethod(device, SETTEXTURE, real.SetTexture, hookSetTexture);
    hookmethod(device, SETSAMPLERSTATE, real.SetSamplerState, hookSetSamplerState);
    hookmethod(device, DRAWPRIMITIVE, real.DrawPrimitive, hookDrawPrimitive);
    hookmethod(device, SETSTREAMSOURCE, real.SetStreamSource, hookSetStreamSource);
}

// Release, traced by the name of the slot that holds the object. Each class
// of the set has its own method table; hooked once per table.
enum { RELEASE = 2 };
typedef ULONG(STDMETHODCALLTYPE *ReleaseMethod)(IUnknown *);
ReleaseMethod realrelease[5];
// Only the cleanup test traces releases: once hooked, the tables stay hooked
// for the process's later cases, whose frames release surfaces of a texture.
template <int K> ULONG STDMETHODCALLTYPE hookRelease(IUnknown *self)
{
    if (seen.tracingreleases)
        traced("Release " + name(self));
    return realrelease[K](self);
}
void tracereleases()
{
    static bool hooked;
    const std::array<IUnknown *, 5> objects = deviceset();
    if (hooked || std::count(objects.begin(), objects.end(), nullptr))
        return;
    hooked = true;
    const ReleaseMethod hooks[] = {hookRelease<0>, hookRelease<1>, hookRelease<2>, hookRelease<3>,
                                   hookRelease<4>};
    void *tables[5];
    int count = 0;
    for (IUnknown *o : objects) {
        void *table = *reinterpret_cast<void **>(o);
        if (std::find(tables, tables + count, table) != tables + count)
            continue; // both textures are of one class
        tables[count] = table;
        hookmethod(o, RELEASE, realrelease[count], hooks[count]);
        count++;
    }
}

// One frame of the scene, its world and view kept by its number. The device's
// calls are watched from the first frame of the process on.
void frame()
{
    tracedevice();
    seen.framedrawn = {};
    seen.inframe = true;
    scene->parts.settings.render();
    seen.inframe = false;
    scene->drawn[++scene->rendered] = seen.framedrawn;
}

// Frames the scene goes through with no device set, as after a lost one:
// the motion goes on, nothing is drawn.
void skipframes(int count)
{
    IDirect3DDevice9 *const kept = device;
    device = nullptr;
    for (int i = 0; i < count; i++) {
        scene->parts.settings.render();
        scene->rendered++;
    }
    device = kept;
}

// A painting pass of the scene's field onto its first texture, as its build
// (dorvast) or its frame (Orbenta) runs one.
void paint()
{
    do2dwork(scene->parts.slots.painted, scene->parts.field);
}

// The calls every frame begins with, and the pieces its drawing is made of.
const std::string CLEARS[] = {text("Clear 0 null %d 0xFF000000 1 0", D3DCLEAR_TARGET),
                              text("Clear 0 null %d 0xFF000000 1 0", D3DCLEAR_ZBUFFER)};
const std::string MAGNIFY = text("SetSamplerState 0 %d %d", D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
                  MINIFY = text("SetSamplerState 0 %d %d", D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
std::string draw(UINT first)
{
    return text("DrawPrimitive %d %u 2", D3DPT_TRIANGLESTRIP, first);
}

// dorvast's frame: world, then view, sky then ground.
std::vector<std::string> planeframe()
{
    return {CLEARS[0], CLEARS[1], "BeginScene", text("SetTransform %d", D3DTS_WORLD),
            text("SetTransform %d", D3DTS_VIEW), "SetStreamSource 0 vertexbuffer 0 32", MAGNIFY, MINIFY,
            "SetTexture 0 skytexture", draw(0), "SetTexture 0 planetexture", draw(4), "EndScene",
            "Present null null null null"};
}

// Orbenta's frame: painted before BeginScene (81 numbers, the device context
// given back first), the world only, top and bottom plain, then the four
// painted sides under linear filters.
std::vector<std::string> cubeframe()
{
    return {CLEARS[0], CLEARS[1], "GetDC hexgridtexture level 0", "rand 81", "ReleaseDC hexgridtexture level 0",
            "BeginScene", text("SetTransform %d", D3DTS_WORLD), "SetStreamSource 0 vbuffer 0 32",
            "SetTexture 0 plainsurface", draw(8), draw(16), "SetTexture 0 hexgridtexture", MAGNIFY, MINIFY, draw(0),
            draw(4), draw(12), draw(20), "EndScene", "Present null null null null"};
}

// The motion's matrices, worked out by hand from the scenes' numbers (each
// operation rounded to single precision as the scenes do it; matrices in
// Direct3D's row-vector form, rows one after the other).
//
// dorvast: speed starts at 0.0005225 (0.0005225000205 as a float) and is
// multiplied by 1.125 each frame before it moves index; the world rolls about
// z by index / 4; the eye sits at z = 12 x index - 19.5 looking along +z.
//   Frame 1: speed = 0.0005225000205 x 1.125 = 0.000587812523, as a float
//   0.000587812508 = index. Roll 0.000146953127: cos 0.999999989 (1 as a
//   float), sin 0.000146953127. Look-at z = 12 x 0.000587812508 =
//   0.00705375010 (as a float 0.0070537501); eye z = 0.00705375010 - 19.5 =
//   -19.4929462, as a float -19.4929466.
//   Frame 37: speed = 0.0005225 x 1.125^37 = 0.0408065 (0.0408065207 after 37
//   roundings); index = the sum of the 37 speeds, 0.0005225 x 9 x (1.125^37 -
//   1) = 0.362556 (0.362556189 after its roundings). Roll 0.0906390473: cos
//   0.995895093, sin 0.0905149917. Look-at z = 12 x 0.362556189 = 4.35067427,
//   as a float 4.35067415; eye z = 4.35067427 - 19.5 = -15.1493257, as a float
//   -15.1493254. (Taking 19.5 off the rounded look-at z, 4.35067415, would
//   give -15.1493263, one step of a float at that size, 9.5e-7, away.)
// World [cos sin 0 0; -sin cos 0 0; 0 0 1 0; 0 0 0 1]; the view looks along
// +z from the eye with y up, so it only moves z by -eye z:
// [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 -eye z 1].
const Matrices PLANE_MATRICES[2] = {
    {1,
     {{0, 0, 0.000146953127f}, true, {0, 0, -19.4929466f}, {0, 0, 0.0070537501f}, {0, 1, 0}},
     {0.999999989f, 0.000146953127f, 0, 0, -0.000146953127f, 0.999999989f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 19.4929466f, 1}},
    {37,
     {{0, 0, 0.0906390473f}, true, {0, 0, -15.1493254f}, {0, 0, 4.35067415f}, {0, 1, 0}},
     {0.995895093f, 0.0905149917f, 0, 0, -0.0905149917f, 0.995895093f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 15.1493254f, 1}},
};
// Orbenta: speed starts at 0.0005225 and is multiplied by 1.025 each frame;
// yaw y = index, pitch p = roll r = index / 4; the rotation is roll about z,
// then pitch about x, then yaw about y:
//   [cr cy + sr sp sy    sr cp    sr sp cy - cr sy]
//   [cr sp sy - sr cy    cr cp    sr sy + cr sp cy]
//   [cp sy               -sp      cp cy           ]
//   Frame 1: speed = 0.0005225000205 x 1.025 = 0.000535562521, as a float
//   0.000535562518 = index = y; p = r = 0.00013389063. sy = 0.000535562492,
//   cy = 0.999999857, sp = sr = 0.000133890629, cp = cr = 0.999999991.
//   Frame 37: speed = 0.0005225 x 1.025^37 = 0.00130277 (0.00130277453 after
//   its roundings); index = 0.0005225 x 41 x (1.025^37 - 1) = 0.0319913
//   (0.031991262 after its roundings) = y; p = r = 0.0079978155.
//   sy = 0.0319858054, cy = 0.999488323, sp = sr = 0.00799773023,
//   cp = cr = 0.999968018.
const Matrices CUBE_MATRICES[2] = {
    {1,
     {{0.000535562518f, 0.00013389063f, 0.00013389063f}, false, {}, {}, {}},
     {0.999999848f, 0.000133890628f, -0.000535544561f, 0, -0.000133818903f, 0.999999982f, 0.000133962316f, 0,
      0.000535562488f, -0.000133890629f, 0.999999848f, 0, 0, 0, 0, 1},
     {}},
    {37,
     {{0.031991262f, 0.0079978155f, 0.0079978155f}, false, {}, {}, {}},
     {0.999458403f, 0.00799747445f, -0.0319208515f, 0, -0.00773783232f, 0.999936036f, 0.00824919617f, 0,
      0.0319847824f, -0.00799773023f, 0.999456357f, 0, 0, 0, 0, 1},
     {}},
};

// Compares two records of 32-bit fields and names the first field that differs.
void expectsame(const void *got, const void *want, size_t bytes, const char *what)
{
    for (size_t i = 0; i < bytes / 4; i++) {
        DWORD g, w;
        std::memcpy(&g, static_cast<const char *>(got) + 4 * i, 4);
        std::memcpy(&w, static_cast<const char *>(want) + 4 * i, 4);
        if (g != w) {
            float gf, wf;
            std::memcpy(&gf, &g, 4);
            std::memcpy(&wf, &w, 4);
            ADD_FAILURE() << what << ", field " << i << ": 0x" << std::hex << g << " (" << gf << ") instead of 0x" << w
                          << " (" << wf << ")";
            return;
        }
    }
}

struct DeviceState {
    DWORD lighting, zenable, cullmode, ambient, fvf;
    D3DLIGHT9 light;
    BOOL enabled;
    D3DMATERIAL9 material;
    D3DMATRIX projection, view;
};

DeviceState readstate()
{
    DeviceState s = {};
    device->GetRenderState(D3DRS_LIGHTING, &s.lighting);
    device->GetRenderState(D3DRS_ZENABLE, &s.zenable);
    device->GetRenderState(D3DRS_CULLMODE, &s.cullmode);
    device->GetRenderState(D3DRS_AMBIENT, &s.ambient);
    device->GetFVF(&s.fvf);
    device->GetLight(0, &s.light);
    device->GetLightEnable(0, &s.enabled);
    device->GetMaterial(&s.material);
    device->GetTransform(D3DTS_PROJECTION, &s.projection);
    device->GetTransform(D3DTS_VIEW, &s.view);
    return s;
}

const char WINDOWCLASS[] = "ViewerDeviceTest";

class ViewerDevice : public ::testing::TestWithParam<Scene *> {
protected:
    // The hooks, the D3DX binding and the library start, as a viewer has them
    // before it builds its set; one window per scene, of the scene's size.
    static void SetUpTestSuite()
    {
        HMODULE self = GetModuleHandleA(nullptr);
        realrand = reinterpret_cast<decltype(realrand)>(
            hookimport(self, "msvcrt.dll", "rand", reinterpret_cast<void *>(hookrand)));
        realsystemhex = reinterpret_cast<decltype(realsystemhex)>(
            hookimport(self, "cellora.dll", "systemhex", reinterpret_cast<void *>(hooksystemhex)));
        ASSERT_TRUE(hookimport(self, "d3d9.dll", "Direct3DCreate9", realcreate9, hookcreate9));
        ASSERT_TRUE(realrand && realsystemhex);
        ASSERT_TRUE(bindd3dx()); // as the viewer does first
        realcreatetexture = d3dx.CreateTextureFromFileExA;
        d3dx.CreateTextureFromFileExA = hookcreatetexture;
        reallookat = d3dx.MatrixLookAtLH;
        d3dx.MatrixLookAtLH = hooklookat;
        realrotation = d3dx.MatrixRotationYawPitchRoll;
        d3dx.MatrixRotationYawPitchRoll = hookrotation;
        cellorastart();
        for (Scene &s : scenes) {
            s.window = testwindow(WINDOWCLASS, s.width, s.height);
            ASSERT_NE(s.window, nullptr);
        }
    }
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
    static void TearDownTestSuite()
    {
        for (Scene &s : scenes)
            DestroyWindow(s.window);
        UnregisterClassA(WINDOWCLASS, GetModuleHandleA(nullptr));
        celloraend();
    }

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
    // states, light, material, transforms.
    void expectdesignedset()
    {
        const Scene &design = *scene;
        IDirect3DVertexBuffer9 *const buffer = design.parts.slots.vertexbuffer;
        IDirect3DTexture9 *const painted = design.parts.slots.painted, *const other = design.parts.slots.other;
        ASSERT_TRUE(d3d && device && buffer && painted && other);
        D3DDEVICE_CREATION_PARAMETERS creation;
        device->GetCreationParameters(&creation);
        EXPECT_EQ(creation.AdapterOrdinal, UINT(D3DADAPTER_DEFAULT));
        EXPECT_EQ(creation.DeviceType, D3DDEVTYPE_HAL);
        EXPECT_EQ(creation.hFocusWindow, window);
        EXPECT_EQ(creation.BehaviorFlags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));

        IDirect3DSwapChain9 *chain;
        ASSERT_TRUE(SUCCEEDED(device->GetSwapChain(0, &chain)));
        D3DPRESENT_PARAMETERS p;
        chain->GetPresentParameters(&p);
        chain->Release();
        EXPECT_EQ(p.BackBufferWidth, design.width);
        EXPECT_EQ(p.BackBufferHeight, design.height);
        EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
        EXPECT_EQ(p.BackBufferCount, 1u);
        EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
        EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
        EXPECT_EQ(p.hDeviceWindow, window);
        EXPECT_TRUE(p.Windowed);
        EXPECT_TRUE(p.EnableAutoDepthStencil);
        EXPECT_EQ(p.Flags, 0u);
        EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
        EXPECT_EQ(p.PresentationInterval, UINT(D3DPRESENT_INTERVAL_DEFAULT));
        EXPECT_TRUE(SUCCEEDED(d3d->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                          D3DFMT_X8R8G8B8, p.AutoDepthStencilFormat)));
        IDirect3DSurface9 *depth;
        ASSERT_TRUE(SUCCEEDED(device->GetDepthStencilSurface(&depth)));
        D3DSURFACE_DESC depthdesc;
        depth->GetDesc(&depthdesc);
        depth->Release();
        EXPECT_TRUE(depthdesc.Width == design.width && depthdesc.Height == design.height) << "depth buffer size";
        EXPECT_EQ(depthdesc.Format, p.AutoDepthStencilFormat);

        const struct {
            IDirect3DTexture9 *texture;
            const char *name;
            UINT size, levels;
        } textures[] = {{painted, design.paintedname, design.paintedsize, design.paintedlevels},
                        {other, design.othername, design.othersize, design.otherlevels}};
        for (const auto &t : textures) {
            D3DSURFACE_DESC desc;
            t.texture->GetLevelDesc(0, &desc);
            EXPECT_TRUE(desc.Width == t.size && desc.Height == t.size) << t.name << " " << desc.Width;
            EXPECT_EQ(t.texture->GetLevelCount(), t.levels) << t.name;
            EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8) << t.name;
            EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED) << t.name;
            EXPECT_EQ(desc.Usage, 0u) << t.name;
        }
        D3DVERTEXBUFFER_DESC vb;
        buffer->GetDesc(&vb);
        EXPECT_EQ(vb.Size, design.buffersize);
        EXPECT_EQ(vb.Usage, 0u);
        EXPECT_EQ(vb.Format, D3DFMT_VERTEXDATA);
        EXPECT_EQ(vb.FVF, 0x112u);
        EXPECT_EQ(vb.Pool, D3DPOOL_MANAGED);

        const DeviceState s = readstate();
        EXPECT_EQ(s.lighting, DWORD(TRUE));
        EXPECT_EQ(s.zenable, DWORD(D3DZB_TRUE));
        EXPECT_EQ(s.cullmode, DWORD(D3DCULL_CCW));
        EXPECT_EQ(s.ambient, 0xFF8C8C8Cu);
        EXPECT_EQ(s.fvf, 0x112u);
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_SPOT;
        light.Diffuse = {1, 1, 1, 1};
        light.Specular = {0, 0, 0, 0};
        light.Ambient = {1, 1, 1, 1};
        light.Position = {0, 0, -40};
        light.Direction = {0, 0, 1};
        light.Range = 60;
        light.Falloff = 1;
        light.Attenuation0 = 0;
        light.Attenuation1 = 0.01f;
        light.Attenuation2 = 0;
        light.Theta = 0.405f;
        light.Phi = 0.425f;
        expectsame(&s.light, &light, sizeof light, "light 0");
        EXPECT_TRUE(s.enabled);
        D3DMATERIAL9 material = {};
        material.Diffuse = {1, 1, 1, 1};
        material.Ambient = {1, 1, 1, 1};
        expectsame(&s.material, &material, sizeof material, "material");
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, design.farplane);
        expectsame(&s.projection, &projection, sizeof projection, "projection");
        D3DXMATRIX view;
        D3DXMatrixIdentity(&view); // the device's own until render sets it
        if (design.fixedcamera) {
            const D3DXVECTOR3 eye(0, 0, -19.5f), at(0, 0, 0), up(0, 1, 0);
            D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        }
        expectsame(&s.view, &view, sizeof view, "view");
    }

    // The calls of `builds` builds of the set, as the viewer made them (the
    // device test reads back what the device kept; this reads what was
    // handed over: on a 24-bit screen another back buffer format reads back
    // the same, and Wine's D3DX ignores some of a load's arguments).
    void expectbuildcalls(size_t builds)
    {
        EXPECT_EQ(seen.sdkversions, std::vector<UINT>(builds, 32)) << "Direct3DCreate9's SDK version";
        EXPECT_EQ(seen.creations,
                  std::vector<std::string>(builds, text("adapter %u, type %d, window the scene's, behaviour 0x%lx",
                                                        D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                        DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING))));
        for (const D3DPRESENT_PARAMETERS &p : seen.presents) {
            const struct {
                const char *field;
                LONGLONG got, expected;
            } rows[] = {
                {"BackBufferWidth", p.BackBufferWidth, scene->width},
                {"BackBufferHeight", p.BackBufferHeight, scene->height},
                {"BackBufferFormat", p.BackBufferFormat, D3DFMT_X8R8G8B8},
                {"BackBufferCount: 0, one back buffer", p.BackBufferCount, 0},
                {"MultiSampleType", p.MultiSampleType, D3DMULTISAMPLE_NONE},
                {"MultiSampleQuality", p.MultiSampleQuality, 0},
                {"SwapEffect", p.SwapEffect, D3DSWAPEFFECT_DISCARD},
                {"hDeviceWindow: the scene's", p.hDeviceWindow == window, true},
                {"Windowed", p.Windowed, TRUE},
                {"EnableAutoDepthStencil", p.EnableAutoDepthStencil, TRUE},
                {"AutoDepthStencilFormat: one the adapter takes with that back buffer",
                 SUCCEEDED(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                  D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, p.AutoDepthStencilFormat)) &&
                     SUCCEEDED(d3d->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                           D3DFMT_X8R8G8B8, p.AutoDepthStencilFormat)),
                 true},
                {"Flags", p.Flags, 0},
                {"FullScreen_RefreshRateInHz", p.FullScreen_RefreshRateInHz, 0},
                {"PresentationInterval: the default", p.PresentationInterval, 0},
            };
            for (const auto &row : rows)
                EXPECT_EQ(row.got, row.expected) << row.field;
        }
        EXPECT_EQ(seen.presents.size(), builds);
        // Two loads in each build, each on the device that build made.
        const std::string designed = text("device the set's, levels 0x%x, usage 0, format %d, pool %d, filter 0x%lx, "
                                          "mip filter 0x%lx, colour key 0x0, information none, palette none",
                                          D3DX_DEFAULT, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, DWORD(D3DX_DEFAULT),
                                          DWORD(D3DX_DEFAULT));
        EXPECT_EQ(seen.loadarguments, std::vector<std::string>(2 * builds, designed));
    }

    HWND window = nullptr; // the scene's
};

TEST_P(ViewerDevice, BuildsTheWholeSetInItsFixedState)
{
    initdevice(window);
    EXPECT_EQ(seen.loads, (std::vector<std::string>{
                         text("%s %ux%u, slots filled:", scene->paintedfile, scene->paintedsize, scene->paintedsize),
                         text("%s %ux%u, slots filled: first", scene->otherfile, scene->othersize, scene->othersize),
                     }));
    expectdesignedset();
    expectbuildcalls(1);

    // The vertex buffer holds the scene's table, record by record.
    IDirect3DVertexBuffer9 *buffer = scene->parts.slots.vertexbuffer;
    ASSERT_NE(buffer, nullptr);
    void *memory;
    ASSERT_TRUE(SUCCEEDED(buffer->Lock(0, 0, &memory, D3DLOCK_READONLY)));
    for (UINT v = 0; v < scene->buffersize / 32; v++)
        expectsame(static_cast<const char *>(memory) + 32 * v, scene->vertices[v], 32,
                   text("vertex %u (x, y, z, normal x, y, z, u, v)", v).c_str());
    buffer->Unlock();
}

TEST_P(ViewerDevice, RebuildGivesTheSameStateAndReleasesTheOldSet)
{
    initdevice(window);
    const DeviceState first = readstate();
    const std::array<IUnknown *, 5> old = deviceset();
    for (IUnknown *o : old)
        o->AddRef();
    restoresurfaces(window);
    for (IUnknown *o : old)
        EXPECT_EQ(o->Release(), 0u) << "the rebuild released every object of the old set once";
    ASSERT_NE(device, nullptr);
    const DeviceState second = readstate();
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

// The window procedure's focus gain: the old set released, a new one built
// (new objects, since the old ones are still held here) in the designed state.
TEST_P(ViewerDevice, GainingTheFocusReleasesTheSetAndBuildsANewOne)
{
    initdevice(window);
    const std::array<IUnknown *, 5> old = deviceset();
    for (IUnknown *o : old)
        o->AddRef();
    windowproc(window, WM_SETFOCUS, 0, 0);
    const std::array<IUnknown *, 5> now = deviceset();
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(now[i] && now[i] != old[i]) << "slot " << i << " (buffer, textures, device, d3d) built anew";
    for (IUnknown *o : old)
        EXPECT_EQ(o->Release(), 0u) << "the focus gain released every object of the old set once";
    expectdesignedset();
    expectbuildcalls(2);
}

// Builds the set in a folder without the scene's images: the device and the
// vertex buffer are made, the textures are not.
void initdevicewithoutimages(HWND window)
{
    ScratchFolder empty("noimages");
    initdevice(window);
}

// Two cleanups in a row: the present objects released once each, in the
// order vertex buffer, painted texture, other texture, device, Direct3D object.
TEST_P(ViewerDevice, CleanupReleasesEachObjectOnceOnAFullPartialOrEmptySet)
{
    const std::string vb = std::string("Release ") + scene->buffername,
                      first = std::string("Release ") + scene->paintedname,
                      second = std::string("Release ") + scene->othername;
    const struct {
        const char *set;
        void (*build)(HWND);
        std::vector<std::string> released;
    } cases[] = {
        {"full", initdevice, {vb, first, second, "Release device", "Release d3d"}},
        {"partial: images missing", initdevicewithoutimages, {vb, "Release device", "Release d3d"}},
        {"partial: only the Direct3D object", [](HWND) { d3d = Direct3DCreate9(D3D_SDK_VERSION); },
         {"Release d3d"}},
        {"empty", [](HWND) {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        c.build(window);
        tracereleases(); // once, on the full set: each class of the set gets its hook
        std::vector<IUnknown *> held;
        for (IUnknown *o : deviceset())
            if (o)
                held.push_back(o);
        ASSERT_EQ(held.size(), c.released.size()) << "the set was not built as this case needs";
        for (IUnknown *o : held)
            o->AddRef();
        seen.trace.clear();
        seen.tracing = seen.tracingreleases = true;
        cleanup();
        cleanup();
        seen.tracing = seen.tracingreleases = false;
        EXPECT_EQ(seen.trace, c.released);
        for (IUnknown *o : held)
            EXPECT_EQ(o->Release(), 0u);
        const std::array<IUnknown *, 5> after = deviceset();
        EXPECT_EQ(std::count(after.begin(), after.end(), nullptr), 5) << "every slot emptied";
    }
}

// The live texture of the set that the test calls `name` (by its image).
IDirect3DTexture9 *texturenamed(const std::string &name_)
{
    for (IDirect3DTexture9 *t : {scene->parts.slots.painted, scene->parts.slots.other})
        if (t && name(t) == name_)
            return t;
    return nullptr;
}

// Every cell of the pass was drawn through the device context lent for it.
void expectcellsin(HDC dc)
{
    for (const Cell &c : seen.cells)
        if (c.dc != dc) {
            ADD_FAILURE() << "a cell drawn through another device context than the painted surface's";
            return;
        }
}

// The probed texels of level 0 show the colours of the cells over them, from
// the numbers the pass took (a cell left alone shows nothing to check).
void expecttexels(IDirect3DTexture9 *texture)
{
    ASSERT_NE(texture, nullptr);
    D3DLOCKED_RECT rect;
    ASSERT_TRUE(SUCCEEDED(texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)));
    int checked = 0;
    for (size_t p = 0; p < scene->probecount; p++) {
        const Probe &probe = scene->probes[p];
        int rgb[3];
        if (!scene->cell(seen.randoms.at(probe.cell), rgb))
            continue;
        const DWORD texel =
            static_cast<const DWORD *>(rect.pBits)[probe.y * rect.Pitch / 4 + probe.x] & 0xFFFFFF;
        EXPECT_EQ(texel, DWORD(rgb[0] << 16 | rgb[1] << 8 | rgb[2])) << "texel (" << probe.x << ", " << probe.y << ")";
        checked++;
    }
    texture->UnlockRect(0);
    EXPECT_GT(checked, 0) << "no probed cell was drawn";
}

// Level 0 of `texture` is its image as loaded, untouched by any painting.
void expectimage(IDirect3DTexture9 *texture, const char *file, UINT size)
{
    ASSERT_NE(texture, nullptr);
    IDirect3DTexture9 *fresh = nullptr;
    ASSERT_TRUE(SUCCEEDED(realcreatetexture(device, file, size, size, D3DX_DEFAULT, 0, D3DFMT_X8R8G8B8,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                            &fresh)));
    D3DLOCKED_RECT got, want;
    ASSERT_TRUE(SUCCEEDED(texture->LockRect(0, &got, nullptr, D3DLOCK_READONLY)));
    ASSERT_TRUE(SUCCEEDED(fresh->LockRect(0, &want, nullptr, D3DLOCK_READONLY)));
    UINT differ = 0;
    for (UINT y = 0; y < size; y++)
        for (UINT x = 0; x < size; x++)
            differ += ((static_cast<const DWORD *>(got.pBits)[y * got.Pitch / 4 + x] ^
                        static_cast<const DWORD *>(want.pBits)[y * want.Pitch / 4 + x]) &
                       0xFFFFFF) != 0;
    texture->UnlockRect(0);
    fresh->UnlockRect(0);
    fresh->Release();
    EXPECT_EQ(differ, 0u) << "texels painted over " << file;
}

// dorvast paints at the end of each build, Orbenta at none: level 0 of the
// texture loaded from the ground's image, through that surface's device
// context, one number a cell; the cells show in that texture and the other
// texture (dorvast's sky) stays its image. Then a pass as the scene's frame
// or build runs it does the same.
TEST_P(ViewerDevice, PaintingPassTakesOneNumberPerCellAndDrawsIntoLevelZero)
{
    const std::string level0 = std::string(scene->paintedname) + " level 0";
    initdevice(window);
    if (scene->paintsonbuild) {
        SCOPED_TRACE("the build's pass");
        ASSERT_EQ(seen.lent.size(), 1u) << "device contexts lent while the set was built";
        EXPECT_EQ(seen.lent[0].surface, level0);
        expectpass(true);
        expectcellsin(seen.lent[0].dc);
        expecttexels(texturenamed(scene->paintedname));
    } else {
        EXPECT_TRUE(seen.lent.empty()) << "painting at the end of a build";
        EXPECT_TRUE(seen.randoms.empty()) << "painting at the end of a build";
    }
    expectimage(texturenamed(scene->othername), scene->otherfile, scene->othersize);

    newpass();
    paint();
    ASSERT_EQ(seen.lent.size(), 1u);
    EXPECT_EQ(seen.lent[0].surface, level0);
    expectpass(true);
    expectcellsin(seen.lent[0].dc);
    expecttexels(texturenamed(scene->paintedname));
}

// rand is never seeded: each pass goes on with the numbers after the previous
// pass's, and the process's first pass takes the first ones. dorvast paints at
// each build (here the first and a focus gain), Orbenta in each frame, each
// time level 0 of the texture loaded from the scene's painted image.
TEST_P(ViewerDevice, PaintingPassesTakeTheUnseededSequenceInTurn)
{
    const char *steps[] = {"build", "focus gain", "frame", "frame"};
    for (int s = 0; s < 4; s++) {
        newpass();
        if (s == 0)
            initdevice(window);
        else if (s == 1)
            windowproc(window, WM_SETFOCUS, 0, 0);
        else
            frame();
        SCOPED_TRACE(steps[s]);
        if (scene->paintsonbuild ? s < 2 : s >= 2) {
            expectpass(true);
            ASSERT_EQ(seen.lent.size(), 1u);
            EXPECT_EQ(seen.lent[0].surface, std::string(scene->paintedname) + " level 0");
            expectcellsin(seen.lent[0].dc);
        } else {
            EXPECT_TRUE(seen.randoms.empty());
            EXPECT_TRUE(seen.lent.empty());
        }
    }
    const std::vector<int> expected = unseeded(taken.size());
    const size_t first = std::mismatch(taken.begin(), taken.end(), expected.begin()).first - taken.begin();
    EXPECT_EQ(first, taken.size()) << "number " << first + 1 << " of the process is not the unseeded sequence's";
}

// Compares a matrix with the one worked out by hand, element by element, to
// within `tolerance` (and element `finest` to within `finer`).
void expectmatrix(const D3DMATRIX &got, const float (&want)[16], const std::string &what, int finest = -1,
                  float finer = 0)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(got.m[i / 4][i % 4], want[i], i == finest ? finer : 1e-6f)
            << what << ", row " << i / 4 + 1 << " column " << i % 4 + 1;
}

// Each frame's drawing calls in order, and the rotation, world (and in
// dorvast the eye, look-at point and view) of frames 1 and 37 of the scene,
// whichever case of this process drew them. 37 is dorvast's first frame whose
// eye z comes out one float step away when 12 x index is rounded to a float
// before 19.5 is taken off, so the view's z is held to less than half a step.
// The shipped build runs emulated, over a second a frame: it draws frames 1,
// 2, 37 and 38 and goes through the ones between without a device.
TEST_P(ViewerDevice, RenderDrawsEachFrameInItsOrder)
{
    constexpr bool EMULATED = sizeof(void *) == 4;
    initdevice(window);
    for (int f = 1; f <= 2 || scene->rendered < (EMULATED ? 38 : 40); f++) {
        if (EMULATED && scene->rendered == 2)
            skipframes(34);
        seen.trace.clear();
        seen.tracing = true;
        frame();
        seen.tracing = false;
        EXPECT_EQ(seen.trace, scene->expectedframe()) << "frame " << scene->rendered;
    }
    for (int m = 0; m < 2; m++) {
        const Matrices &want = scene->matrices[m];
        const auto found = scene->drawn.find(want.frame);
        ASSERT_NE(found, scene->drawn.end());
        const Drawn &got = found->second;
        SCOPED_TRACE(text("frame %d", want.frame));
        for (int a = 0; a < 3; a++)
            EXPECT_FLOAT_EQ(got.motion.angles[a], want.motion.angles[a]) << "yaw, pitch, roll: " << a;
        expectmatrix(got.world, want.world, "world");
        EXPECT_EQ(got.motion.haslookat, want.motion.haslookat);
        if (!want.motion.haslookat)
            continue;
        for (int c = 0; c < 3; c++) {
            EXPECT_FLOAT_EQ(got.motion.eye[c], want.motion.eye[c]) << "eye " << "xyz"[c];
            EXPECT_FLOAT_EQ(got.motion.at[c], want.motion.at[c]) << "look-at " << "xyz"[c];
            EXPECT_FLOAT_EQ(got.motion.up[c], want.motion.up[c]) << "up " << "xyz"[c];
        }
        expectmatrix(got.view, want.view, "view", 14, 4e-7f);
    }
}

TEST_P(ViewerDevice, MissingImagesLeaveTheirSlotsEmptyAndNothingBreaks)
{
    initdevicewithoutimages(window);

    EXPECT_TRUE(d3d && device && scene->parts.slots.vertexbuffer);
    EXPECT_EQ(scene->parts.slots.painted, nullptr);
    EXPECT_EQ(scene->parts.slots.other, nullptr);
    seen.randoms.clear();
    paint();
    expectpass(false);
    EXPECT_TRUE(seen.cells.empty()) << "no painting of a missing texture";
    for (int i = 0; i < 3; i++)
        frame();
    cleanup();
    for (int i = 0; i < 3; i++)
        frame(); // no device at all: frames are skipped
}

INSTANTIATE_TEST_SUITE_P(Scenes, ViewerDevice, ::testing::Values(&scenes[0], &scenes[1]),
                         [](const ::testing::TestParamInfo<Scene *> &info) { return info.param->parts.program; });

} // namespace
