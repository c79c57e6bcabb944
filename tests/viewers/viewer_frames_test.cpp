// Both viewers' frames, in-process on the platform's Direct3D 9, once per
// scene (devicewatch.h): each frame's drawing calls in order, and the motion
// of frames 1 and 37, its matrices worked out here by hand from the scenes'
// numbers.
#include "devicewatch.h"

#include <cstring>

namespace devicewatch {
namespace {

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

// A frame of the scene, by its number, worked out by hand.
struct Matrices {
    int frame;
    Motion motion;
    float world[16];
    float view[16];
};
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

// The case's scene's frame and its frames 1 and 37.
std::vector<std::string> expectedframe()
{
    return std::strcmp(scene->parts.program, "dorvast") == 0 ? planeframe() : cubeframe();
}
const Matrices *expectedmatrices()
{
    return std::strcmp(scene->parts.program, "dorvast") == 0 ? PLANE_MATRICES : CUBE_MATRICES;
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
        EXPECT_EQ(seen.trace, expectedframe()) << "frame " << scene->rendered;
    }
    for (int m = 0; m < 2; m++) {
        const Matrices &want = expectedmatrices()[m];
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

} // namespace
} // namespace devicewatch
