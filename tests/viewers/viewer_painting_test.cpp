// Both viewers' painting passes, in-process on the platform's Direct3D 9,
// once per scene (devicewatch.h): one random number per cell, drawn into
// level 0 of the painted texture through that surface's device context, the
// other texture left as its image, and rand's unseeded sequence taken in turn
// by every pass of the process. The expected colours are the cells of a random
// number in cellcolours.h, the probed texels worked out here.
#include "cellcolours.h"
#include "devicewatch.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace devicewatch {
namespace {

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

// The probes of the case's scene.
struct Probes {
    const Probe *at;
    size_t count;
};
Probes probes()
{
    if (std::strcmp(scene->parts.program, "dorvast") == 0)
        return {PLANE_PROBES, std::size(PLANE_PROBES)};
    return {CUBE_PROBES, std::size(CUBE_PROBES)};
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
    const Probes all = probes();
    for (size_t p = 0; p < all.count; p++) {
        const Probe &probe = all.at[p];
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

} // namespace
} // namespace devicewatch
