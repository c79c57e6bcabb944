// One viewer's device set, lighting and painting pass, in-process on the real
// Direct3D 9 of the platform, with rand and systemhex watched through this
// module's import table. Built once per scene (PLANE or CUBE).
#include "cellora.h"
#include "iathook.h"
#include "viewer.h"
#ifdef PLANE
#include "flight.h"
#include "plane.h"
#else
#include "cube.h"
#include "tumble.h"
#endif

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

#ifdef PLANE
const ViewerSettings &settings = dorvastsettings;
// References to the scene's own pointers, not copies of them, so the tests below see each rebuild
// and each slot set back to null. The same test bodies then serve both scenes.
IDirect3DTexture9 *&painted = planetexture, *&other = skytexture;
IDirect3DVertexBuffer9 *&buffer = vertexbuffer;
// N is the number of cells along one side. PAINTSONBUILD is a factor: numbers taken during a build
// are PAINTSONBUILD * N * N, so 1 * 39 * 39 = 1521 here and 0 in the other scene.
const int N = 39, PAINTSONBUILD = 1;
// Turns one random number into a colour and returns false when the cell is to be left alone.
bool (*rule)(int, int[3]) = planecellcolour;
#else
const ViewerSettings &settings = orbentasettings;
IDirect3DTexture9 *&painted = hexgridtexture, *&other = plainsurface;
IDirect3DVertexBuffer9 *&buffer = vbuffer;
const int N = 9, PAINTSONBUILD = 0;
bool (*rule)(int, int[3]) = cubecellcolour;
#endif

// The twelve ints of one systemhex call, without the HDC. Plain ints in call order, so expectpass
// can compare them with memcmp.
struct Cell {
    int args[12];
};
// Filled by the hooks in call order and emptied in SetUp. A test that wants one pass alone must
// empty them again after its build.
std::vector<int> randoms;
std::vector<Cell> cells;
int(__cdecl *realrand)();
void(__cdecl *realsystemhex)(HDC, int, int, int, int, int, int, int, int, int, int, int, int);

int __cdecl hookrand()
{
    // The real number is passed on unchanged, so the painting behaves as usual and the test can
    // replay its choices from the record.
    randoms.push_back(realrand());
    return randoms.back();
}
void __cdecl hooksystemhex(HDC dc, int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int l)
{
    cells.push_back({{a, b, c, d, e, f, g, h, i, j, k, l}});
    realsystemhex(dc, a, b, c, d, e, f, g, h, i, j, k, l);
}

struct DeviceState {
    DWORD lighting, zenable, cullmode, ambient, fvf;
    D3DLIGHT9 light;
    BOOL enabled;
    D3DMATERIAL9 material;
    D3DMATRIX projection, view;
};

// Needs a live device. Starting from zeros gives defined bytes even where a getter fails, because
// whole snapshots are compared with memcmp.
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

class ViewerDevice : public ::testing::Test {
protected:
    // Runs once for the suite: the hooks and the window stay for all tests, while each test builds
    // its own device set. The hooks call through the two saved pointers, so a null one has to stop
    // the suite here.
    static void SetUpTestSuite()
    {
        HMODULE self = GetModuleHandleA(nullptr);
        realrand = reinterpret_cast<decltype(realrand)>(
            hookimport(self, "msvcrt.dll", "rand", reinterpret_cast<void *>(hookrand)));
        realsystemhex = reinterpret_cast<decltype(realsystemhex)>(
            hookimport(self, "cellora.dll", "systemhex", reinterpret_cast<void *>(hooksystemhex)));
        ASSERT_TRUE(realrand && realsystemhex);
        cellorastart();
        viewer = &settings;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ViewerDeviceTest";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "ViewerDeviceTest", "test", WS_OVERLAPPEDWINDOW, 0, 0, settings.width,
                                 settings.height, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void SetUp() override
    {
        randoms.clear();
        cells.clear();
    }
    // Also runs after a failed assertion, so no device set leaks into the next test. Tests that
    // have already cleaned up rely on cleanup accepting an empty set.
    void TearDown() override { cleanup(); }

    // Checks the calls of one painting pass against the random numbers it took.
    void expectpass(bool drawn)
    {
        // Both records must hold exactly one pass. That is 1521 numbers for N = 39 and 81 for N =
        // 9, even when nothing is drawn.
        ASSERT_EQ(randoms.size(), size_t(N * N)) << "one random number per cell, drawn or not";
        size_t call = 0;
        for (int i = 0; i < N * N; i++) {
            int rgb[3];
            if (!rule(randoms[i], rgb) || !drawn)
                continue;
            // Stops before reading past the end when the pass made fewer calls than the rule asks
            // for.
            ASSERT_LT(call, cells.size());
            // Cells go row by row: with N = 39, number 40 belongs to row 40 / 39 = 1, column 40 %
            // 39 = 1. The colour is passed twice.
            const int expected[12] = {settings.originx, settings.originy, settings.size, rgb[0], rgb[1], rgb[2],
                                      i / N, i % N, rgb[0], rgb[1], rgb[2], settings.antialias};
            EXPECT_EQ(std::memcmp(cells[call].args, expected, sizeof expected), 0) << "cell " << i;
            call++;
        }
        // Catches surplus calls; with drawn false, call stays 0, so any call at all fails.
        EXPECT_EQ(call, cells.size());
    }

    static HWND window;
};
HWND ViewerDevice::window;

TEST_F(ViewerDevice, BuildsTheWholeSetInItsFixedState)
{
    initdevice(window);
    ASSERT_TRUE(d3d && device && buffer && painted && other);
    const DeviceState s = readstate();
    EXPECT_EQ(s.lighting, DWORD(TRUE));
    EXPECT_EQ(s.zenable, DWORD(D3DZB_TRUE));
    EXPECT_EQ(s.cullmode, DWORD(D3DCULL_CCW));
    EXPECT_EQ(s.ambient, 0xFF8C8C8Cu);
    // Position, normal and one texture coordinate pair: 12 + 12 + 8 = 32 bytes a vertex. The
    // buffer sizes below are therefore 256 / 32 = 8 and 768 / 32 = 24 vertices.
    EXPECT_EQ(s.fvf, 0x112u);
    EXPECT_EQ(s.light.Type, D3DLIGHT_SPOT);
    EXPECT_TRUE(s.light.Diffuse.r == 1 && s.light.Ambient.g == 1 && s.light.Specular.r == 0);
    EXPECT_TRUE(s.light.Position.z == -40 && s.light.Direction.z == 1 && s.light.Range == 60);
    // Only the linear term is set, so the light weakens as 1 / (0.01 * distance): a factor of 2.5
    // at distance 40.
    EXPECT_TRUE(s.light.Falloff == 1 && s.light.Attenuation0 == 0 && s.light.Attenuation1 == 0.01f &&
                s.light.Attenuation2 == 0);
    EXPECT_TRUE(s.light.Theta == 0.405f && s.light.Phi == 0.425f);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.material.Diffuse.b == 1 && s.material.Ambient.a == 1 && s.material.Emissive.r == 0 &&
                s.material.Power == 0);
    D3DXMATRIX projection;
    // The same library call with the same arguments gives the same bits, so memcmp can stand in
    // for a comparison with a tolerance.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, settings.farplane);
    EXPECT_EQ(std::memcmp(&s.projection, &projection, sizeof projection), 0);
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    // Without a fixed camera the build must leave the view matrix at identity.
    if (settings.fixedcamera) {
        D3DXVECTOR3 eye(0, 0, -19.5f), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    }
    EXPECT_EQ(std::memcmp(&s.view, &view, sizeof view), 0);

    // The vertex buffer holds the scene's table.
    D3DVERTEXBUFFER_DESC desc;
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.FVF, 0x112u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    void *memory;
    // A size of 0 locks the whole buffer.
    ASSERT_TRUE(SUCCEEDED(buffer->Lock(0, 0, &memory, D3DLOCK_READONLY)));
#ifdef PLANE
    EXPECT_EQ(desc.Size, 256u);
    EXPECT_EQ(std::memcmp(memory, planevertices, sizeof planevertices), 0);
#else
    EXPECT_EQ(desc.Size, 768u);
    EXPECT_EQ(std::memcmp(memory, cubevertices, sizeof cubevertices), 0);
#endif
    buffer->Unlock();
}

TEST_F(ViewerDevice, RebuildGivesTheSameStateAndReleasesTheOldSet)
{
    initdevice(window);
    const DeviceState first = readstate();
    // The extra reference keeps each old object alive past the rebuild, so its count can still be
    // read. The order matters: textures and buffers hold the device, and the device holds the
    // Direct3D object, so the dependants must go first for each Release to reach 0.
    IUnknown *old[] = {buffer, painted, other, device, d3d};
    for (IUnknown *o : old)
        o->AddRef();
    restoresurfaces(window);
    for (IUnknown *o : old)
        EXPECT_EQ(o->Release(), 0u) << "the rebuild released every object of the old set once";
    ASSERT_NE(device, nullptr);
    const DeviceState second = readstate();
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

TEST_F(ViewerDevice, CleanupReleasesEachObjectOnceOnAFullPartialOrEmptySet)
{
    cleanup(); // empty
    initdevice(window);
    IUnknown *full[] = {buffer, painted, other, device, d3d};
    for (IUnknown *o : full)
        o->AddRef();
    cleanup();
    // The second call must find the pointers already null; otherwise it would use up the
    // references taken above.
    cleanup();
    for (IUnknown *o : full)
        EXPECT_EQ(o->Release(), 0u);
    EXPECT_TRUE(!d3d && !device && !buffer && !painted && !other);

    // Creation gives a count of 1 and AddRef makes it 2. Cleanup brings it to 1, the repeated
    // cleanup must not change it, and the last Release gives 0.
    d3d = Direct3DCreate9(D3D_SDK_VERSION); // partial: only the Direct3D object
    ASSERT_NE(d3d, nullptr);
    IDirect3D9 *partial = d3d;
    partial->AddRef();
    cleanup();
    cleanup();
    EXPECT_EQ(partial->Release(), 0u);
    EXPECT_EQ(d3d, nullptr);
}

TEST_F(ViewerDevice, PaintingPassTakesOneNumberPerCellAndDrawsIntoLevelZero)
{
    initdevice(window);
    EXPECT_EQ(randoms.size(), size_t(PAINTSONBUILD * N * N)) << "painting at the end of a build";
    randoms.clear();
    cells.clear();
    do2dwork();
    expectpass(true);

    // The cell that covers texel (64, 10) carries its colour into the texture.
    const int covering = settings.cells == 39 ? 0 : 9; // cell (0, 0) in dorvast, (1, 0) in Orbenta
    int rgb[3];
    const bool drawn = rule(randoms[covering], rgb);
    D3DLOCKED_RECT rect;
    ASSERT_TRUE(SUCCEEDED(painted->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)));
    // Pitch counts bytes, so dividing by 4 gives texels per row; the mask drops alpha. The value
    // is copied out because rect is valid only until UnlockRect.
    const DWORD texel = static_cast<const DWORD *>(rect.pBits)[10 * rect.Pitch / 4 + 64] & 0xFFFFFF;
    painted->UnlockRect(0);
    // A cell left alone has no colour of its own to compare, so the texel is checked only when the
    // rule drew it.
    if (drawn) {
        EXPECT_EQ(texel, DWORD(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
    }
}

TEST_F(ViewerDevice, MissingImagesLeaveTheirSlotsEmptyAndNothingBreaks)
{
    char temp[MAX_PATH], previous[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The process id keeps runs at the same time from sharing the folder.
    const std::string empty = std::string(temp) + "noimages-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(empty.c_str(), nullptr);
    SetCurrentDirectoryA(empty.c_str());
    initdevice(window);
    // Go back first: Windows does not remove a folder that is a process's current one.
    SetCurrentDirectoryA(previous);
    RemoveDirectoryA(empty.c_str());

    EXPECT_TRUE(d3d && device && buffer);
    EXPECT_EQ(painted, nullptr);
    EXPECT_EQ(other, nullptr);
    // Only the numbers are emptied. Cells drawn during the build would still be in the record, so
    // the checks below cover the build as well.
    randoms.clear();
    do2dwork();
    expectpass(false);
    EXPECT_TRUE(cells.empty()) << "no painting of a missing texture";
    for (int i = 0; i < 3; i++)
        settings.render();
    cleanup();
    for (int i = 0; i < 3; i++)
        settings.render(); // no device at all: frames are skipped
}

} // namespace
