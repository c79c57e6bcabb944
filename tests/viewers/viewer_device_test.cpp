// Both viewers' device sets, in-process on the platform's Direct3D 9, once
// per scene (devicewatch.h): the whole set as built, its rebuild and the focus
// gain's, cleanup of a full, partial or empty set, and a set built without the
// scene's images. The expected values are the scenes' own numbers, written out
// here (the vertex records in vertextables.h), never read from the viewer's
// headers or settings.
#include "devicewatch.h"
#include "scratchfolder.h"

#include <algorithm>

namespace devicewatch {

// The whole set as built for the window: objects, present parameters,
// states, light, material, transforms.
void ViewerDevice::expectdesignedset()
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
void ViewerDevice::expectbuildcalls(size_t builds)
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

namespace {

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

} // namespace
} // namespace devicewatch
