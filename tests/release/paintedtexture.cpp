// plane_painted / cube_painted FOLDER: builds the scene's device set for a
// window, as the viewer does with the library started, lets one painting pass
// run (dorvast's runs at the end of the build, Orbenta's is called here once),
// and writes level 0 of the painted texture to FOLDER\painted-<scene>.bgra,
// rows top to bottom, 4 bytes a texel with the unused X byte set to 0. The
// painting goes through GDI or GDI+ alone, so both builds must give the same
// bytes; samebuilds_test.py compares them.
#include "cellora.h"
#include "d3dxruntime.h"
#include "viewer.h"
#ifdef PLANE
#include "plane.h"
#else
#include "cube.h"
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef PLANE
static const ViewerSettings &settings = dorvastsettings;
static const char *const SCENE = "dorvast";
#else
static const ViewerSettings &settings = orbentasettings;
static const char *const SCENE = "Orbenta";
#endif

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    viewer = &settings;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PaintedTexture";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "painted", WS_OVERLAPPEDWINDOW, 0, 0, settings.width,
                                  settings.height, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window || !bindd3dx() || cellorastart() != 0)
        return 1;
    initdevice(window);
    if (!settings.paintonbuild)
        do2dwork();
    IDirect3DTexture9 *texture = *settings.painted;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT rect;
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) ||
        FAILED(texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY)))
        return 1;
    std::vector<unsigned char> texels(std::size_t(desc.Width) * desc.Height * 4);
    for (UINT y = 0; y < desc.Height; y++)
        std::memcpy(&texels[std::size_t(y) * desc.Width * 4], static_cast<const char *>(rect.pBits) + y * rect.Pitch,
                    desc.Width * 4);
    texture->UnlockRect(0);
    for (std::size_t i = 3; i < texels.size(); i += 4)
        texels[i] = 0;
    cleanup();
    DestroyWindow(window);
    celloraend();

    const std::string path = std::string(argv[1]) + "\\painted-" + SCENE + ".bgra";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 1;
    const bool written = std::fwrite(texels.data(), 1, texels.size(), f) == texels.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
