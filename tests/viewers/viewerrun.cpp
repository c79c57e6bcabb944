#include "viewerrun.h"

#include <d3dx9.h>

#include <algorithm>
#include <iterator>

namespace viewerrun {

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.file;
}

// The texels the frame counter reads after each painting pass: dorvast's
// column 0, rows 0 to 18 (the cells' centres lie at (64, 110.85 x row); each
// probe is at most 12.7 below one, well inside its cell).
LONG probe(int row, int axis)
{
    return axis == 0 ? 64 : 10 + 111 * row;
}

const char *imagename(LONG image)
{
    const char *const names[] = {"no image of the viewer", "dorvast.png", "sky.png", "Orbenta.png"};
    return image >= 0 && image < 4 ? names[image] : "?";
}

// The calls that built the device sets, as the viewer made them: the
// Direct3D object for SDK version 32, each device on the default adapter,
// hardware, for the window, with software vertex processing and the
// present parameters of the design (read as handed over, not from the
// device: on a 24-bit screen another back buffer format reads back the
// same), and in each build the scene's two textures, loaded with every
// argument as designed (Wine's D3DX ignores some of them, so only the
// call shows them).
void ViewerRun::expectdevicecalls(bool imagesthere)
{
    const FrameCount &seen = *const_cast<const FrameCount *>(count);
    ASSERT_GE(seen.direct3dcalls, 1);
    ASSERT_LE(seen.direct3dcalls, CREATIONS) << "calls were lost";
    for (LONG i = 0; i < seen.direct3dcalls; i++)
        EXPECT_EQ(seen.sdkversions[i], 32) << "Direct3DCreate9 call " << i + 1 << ": SDK version";

    ASSERT_GE(seen.creationcount, 1);
    ASSERT_LE(seen.creationcount, CREATIONS) << "calls were lost";
    const LONG depthformats[] = {D3DFMT_D16_LOCKABLE, D3DFMT_D32,     D3DFMT_D15S1,        D3DFMT_D24S8,
                                 D3DFMT_D24X8,        D3DFMT_D24X4S4, D3DFMT_D16,          D3DFMT_D32F_LOCKABLE,
                                 D3DFMT_D24FS8,       D3DFMT_D32_LOCKABLE};
    const LONGLONG handle = reinterpret_cast<LONG_PTR>(window);
    for (LONG i = 0; i < seen.creationcount; i++) {
        const DeviceCreation &c = seen.creations[i];
        const D3DPRESENT_PARAMETERS &p = c.present;
        SCOPED_TRACE("CreateDevice call " + std::to_string(i + 1));
        const struct {
            const char *argument;
            LONGLONG got, expected;
        } rows[] = {
            {"adapter: the default one", c.adapter, D3DADAPTER_DEFAULT},
            {"device type: hardware", c.type, D3DDEVTYPE_HAL},
            {"focus window: the viewer's", c.window, handle},
            {"behaviour: software vertex processing alone", c.flags, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
            {"BackBufferWidth: the window's outer width", p.BackBufferWidth, GetParam().width},
            {"BackBufferHeight: the window's outer height", p.BackBufferHeight, GetParam().height},
            {"BackBufferFormat", p.BackBufferFormat, D3DFMT_X8R8G8B8},
            {"BackBufferCount: 0, one back buffer", p.BackBufferCount, 0},
            {"MultiSampleType: none", p.MultiSampleType, D3DMULTISAMPLE_NONE},
            {"MultiSampleQuality", p.MultiSampleQuality, 0},
            {"SwapEffect", p.SwapEffect, D3DSWAPEFFECT_DISCARD},
            {"hDeviceWindow: the viewer's", reinterpret_cast<LONG_PTR>(p.hDeviceWindow), handle},
            {"Windowed", p.Windowed, TRUE},
            {"EnableAutoDepthStencil", p.EnableAutoDepthStencil, TRUE},
            {"Flags: none", p.Flags, 0},
            {"FullScreen_RefreshRateInHz: none, windowed", p.FullScreen_RefreshRateInHz, 0},
            {"PresentationInterval: the default", p.PresentationInterval, 0},
            {"the device was made (the adapter takes that depth format with that back buffer)",
             SUCCEEDED(c.result) && c.device != 0, true},
        };
        for (const auto &row : rows)
            EXPECT_EQ(row.got, row.expected) << row.argument;
        EXPECT_NE(std::find(std::begin(depthformats), std::end(depthformats), LONG(p.AutoDepthStencilFormat)),
                  std::end(depthformats))
            << "AutoDepthStencilFormat " << p.AutoDepthStencilFormat << " is no depth format";
    }

    // Two loads per device made, in the scene's order, on that device.
    std::vector<LONGLONG> devices;
    for (LONG i = 0; i < seen.creationcount; i++)
        if (seen.creations[i].device)
            devices.push_back(seen.creations[i].device);
    ASSERT_EQ(seen.loadcount, LONG(2 * devices.size())) << "texture loads: two per device set built";
    for (LONG i = 0; i < seen.loadcount; i++) {
        const TextureLoad &l = seen.loads[i];
        const auto &texture = GetParam().textures[i % 2];
        SCOPED_TRACE("texture load " + std::to_string(i + 1));
        const struct {
            const char *argument;
            LONGLONG got, expected;
        } rows[] = {
            {"device: the one just made", l.device, devices[i / 2]},
            {"file", l.image, texture.image},
            {"width", l.width, texture.size},
            {"height", l.height, texture.size},
            {"mip levels: D3DX_DEFAULT", l.levels, D3DX_DEFAULT},
            {"usage", l.usage, 0},
            {"format", l.format, D3DFMT_X8R8G8B8},
            {"pool", l.pool, D3DPOOL_MANAGED},
            {"filter: D3DX_DEFAULT", l.filter, D3DX_DEFAULT},
            {"mip filter: D3DX_DEFAULT", l.mipfilter, D3DX_DEFAULT},
            {"colour key: none", l.colourkey, 0},
            {"source information: none", l.info, 0},
            {"palette: none", l.palette, 0},
            {"a texture made: only when its image is there", l.made, imagesthere},
        };
        for (const auto &row : rows)
            EXPECT_EQ(row.got, row.expected) << row.argument;
    }
}

// Each focus gain: the device set released and built again, then the
// default handling, whose result the procedure returns. The first gain,
// while the window is shown, finds no set to release.
void ViewerRun::expectfocusgainsrebuild(size_t atleast)
{
    const std::string rebuilt = "device created, default handling, returned the default handling's result";
    const std::vector<std::string> gains = handlings(WM_SETFOCUS);
    ASSERT_GE(gains.size(), atleast) << "focus gains seen";
    for (size_t i = 0; i < gains.size(); i++) {
        if (i > 0 || gains[i] != rebuilt) {
            EXPECT_EQ(gains[i], "device released, " + rebuilt) << "focus gain " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, ViewerRun,
    ::testing::Values(Program{"dorvast.exe", "WindowClass", 1024, 768, {{DORVAST_PNG, 2048}, {SKY_PNG, 512}}},
                      Program{"Orbenta.exe", "OrbentaWindowClass", 800, 600, {{ORBENTA_PNG, 512}, {ORBENTA_PNG, 512}}}),
    [](const auto &info) { return std::string(info.param.classname) == "WindowClass" ? "dorvast" : "Orbenta"; });

} // namespace viewerrun
