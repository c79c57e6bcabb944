#include "devicewatch.h"
#include "cellcolours.h"
#include "cellora.h"
#include "iathook.h"
#include "testwindow.h"
#include "vertextables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace devicewatch {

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
     .cell = planecell,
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
     .cell = cubecell,
     .rendered = 0,
     .drawn = {},
     .window = nullptr},
};
Scene *scene;

void PrintTo(Scene *s, std::ostream *os)
{
    *os << s->parts.program;
}

Seen seen;
std::vector<int> taken;

// A new painting pass within a test: what the last one took, drew and lent is forgotten.
void newpass()
{
    seen.randoms.clear();
    seen.cells.clear();
    seen.lent.clear();
}

namespace {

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

} // namespace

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

namespace {

// Textures by the image each was loaded from and its place among the loads
// since the build began (with Direct3DCreate9): the scene's first texture is
// loaded first, its second next.
std::map<const void *, std::string> texturenames;
int loadsinbuild;
IDirect3D9 *(WINAPI *realcreate9)(UINT);
HRESULT(STDMETHODCALLTYPE *realcreatedevice)(IDirect3D9 *, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS *,
                                             IDirect3DDevice9 **);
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

} // namespace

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
namespace {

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

} // namespace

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

void ViewerDevice::SetUpTestSuite()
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

// Each case has released its set (TearDown); this releases the windows,
// their class and the library's GDI+ start too, so that nothing of them
// is left for the process's exit to tear down. A viewer ending at its
// 1000th frame leaves all of it to the exit; the test program does not,
// since under Wine that teardown must fit in the second before the
// process is killed (see windowsexit.cpp).
void ViewerDevice::TearDownTestSuite()
{
    for (Scene &s : scenes)
        DestroyWindow(s.window);
    UnregisterClassA(WINDOWCLASS, GetModuleHandleA(nullptr));
    celloraend();
}

INSTANTIATE_TEST_SUITE_P(Scenes, ViewerDevice, ::testing::Values(&scenes[0], &scenes[1]),
                         [](const ::testing::TestParamInfo<Scene *> &info) { return info.param->parts.program; });

} // namespace devicewatch
