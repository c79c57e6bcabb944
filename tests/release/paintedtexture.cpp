// painted_texture plane|cube FOLDER: builds the scene's device set for a
// window, as the viewer does with the library started, lets one painting pass
// run (dorvast's runs at the end of the build, Orbenta's is called here once),
// and writes level 0 of the painted texture to FOLDER\painted-<scene>.bgra,
// rows top to bottom, 4 bytes a texel with the unused X byte set to 0. The
// painting goes through GDI or GDI+ alone, so both builds must give the same
// bytes; samebuilds_test.py compares them.
#include "cellora.h"
#include "d3dxruntime.h"
#include "testwindow.h"
#include "viewer.h"
#include "viewerscenes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const ViewerScene *scene = argc == 3 ? findscene(argv[1]) : nullptr;
    if (!scene) {
        std::fprintf(stderr, "usage: %s plane|cube FOLDER\n", argv[0]);
        return 2;
    }
    const ViewerSettings &settings = scene->settings;
    viewer = &settings;
    HWND window = testwindow("PaintedTexture", settings.width, settings.height);
    if (!window || !bindd3dx() || cellorastart() != 0)
        return 1;
    initdevice(window);
    if (!settings.paintonbuild)
        do2dwork(scene->slots.painted, scene->field);
    IDirect3DTexture9 *texture = scene->slots.painted;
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
    closetestwindow(window, "PaintedTexture");
    celloraend();

    const std::string path = std::string(argv[2]) + "\\painted-" + scene->program + ".bgra";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 1;
    const bool written = std::fwrite(texels.data(), 1, texels.size(), f) == texels.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
