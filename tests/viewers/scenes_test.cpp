// The scenes' pure parts: motion, vertex tables and colour rules. Each motion
// starts from the scene's own start speed, which the first frame's values pin.
#include "flight.h"
#include "tumble.h"
#include "vertextables.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(SceneVertex, IsThirtyTwoBytesOfFloatsInFormat0x112)
{
    EXPECT_EQ(sizeof(SceneVertex), 32u);
    EXPECT_EQ(offsetof(SceneVertex, x), 0u);
    EXPECT_EQ(offsetof(SceneVertex, nx), 12u);
    EXPECT_EQ(offsetof(SceneVertex, u), 24u);
    EXPECT_EQ(offsetof(SceneVertex, v), 28u);
    EXPECT_EQ(SCENE_FVF, 0x112u);
    EXPECT_EQ(sizeof planevertices, 256u);
    EXPECT_EQ(sizeof cubevertices, 768u);
}

// With the left-handed view and counter-clockwise culling, a triangle shows
// its front where (v1 - v0) x (v2 - v0) points: that must be the normal's side.
void expectfacesitsnormal(const SceneVertex *q, const char *name)
{
    const float ax = q[1].x - q[0].x, ay = q[1].y - q[0].y, az = q[1].z - q[0].z;
    const float bx = q[2].x - q[0].x, by = q[2].y - q[0].y, bz = q[2].z - q[0].z;
    const float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    EXPECT_GT(cx * q[0].nx + cy * q[0].ny + cz * q[0].nz, 0) << name;
    for (int i = 1; i < 4; i++)
        EXPECT_TRUE(q[i].nx == q[0].nx && q[i].ny == q[0].ny && q[i].nz == q[0].nz) << name;
    // The whole texture once, in strip order.
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(q[i].u == uv[i][0] && q[i].v == uv[i][1]) << name << " vertex " << i;
}

// Every field of every record, against the table typed out in vertextables.h.
void expecttable(const SceneVertex *got, const float (*want)[8], int count, const char *scene)
{
    const char *const fields[] = {"x", "y", "z", "normal x", "normal y", "normal z", "u", "v"};
    for (int i = 0; i < count; i++) {
        const float row[8] = {got[i].x, got[i].y, got[i].z, got[i].nx, got[i].ny, got[i].nz, got[i].u, got[i].v};
        for (int f = 0; f < 8; f++)
            EXPECT_EQ(row[f], want[i][f]) << scene << " vertex " << i << " " << fields[f];
    }
}

TEST(PlaneScene, VertexTableIsTheSkyThenTheGround)
{
    expecttable(planevertices, PLANE_VERTICES, 8, "plane");
}

TEST(CubeScene, VertexTableIsTheSixFaces)
{
    expecttable(cubevertices, CUBE_VERTICES, 24, "cube");
}

TEST(PlaneScene, EachQuadFacesWhereItsNormalPoints)
{
    expectfacesitsnormal(planevertices, "sky");
    expectfacesitsnormal(planevertices + 4, "ground");
    EXPECT_EQ(planevertices[0].nz, -1.0f); // the sky faces the camera
    EXPECT_EQ(planevertices[4].ny, 1.0f);  // the ground faces up
}

TEST(CubeScene, EachFaceFacesOutward)
{
    const char *names[] = {"front", "back", "top", "right", "bottom", "left"};
    for (int f = 0; f < 6; f++) {
        const SceneVertex *q = cubevertices + 4 * f;
        expectfacesitsnormal(q, names[f]);
        // Outward: every vertex lies at +5 along its normal.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(q[i].x * q[i].nx + q[i].y * q[i].ny + q[i].z * q[i].nz, 5.0f) << names[f];
    }
}

TEST(PlaneScene, FlightAcceleratesCapsAndRestarts)
{
    float speed = PLANE_START_SPEED, index = 0;
    std::vector<int> resets;
    int capframe = 0;
    float beforereset = 0;
    for (int frame = 1; frame <= 1000; frame++) {
        const float previous = index;
        planestep(&speed, &index);
        if (frame == 1) {
            EXPECT_NEAR(speed, 0.000587813, 5e-10); // as given, to nine decimals
            EXPECT_EQ(index, speed);
        }
        if (!capframe && speed == 0.2f)
            capframe = frame;
        if (index == 0) {
            resets.push_back(frame);
            EXPECT_EQ(speed, 0.0005225f); // the start speed again
            if (resets.size() == 1)
                beforereset = previous;
        }
    }
    EXPECT_EQ(capframe, 51);
    EXPECT_EQ(resets, (std::vector<int>{292, 584, 876}));
    EXPECT_FLOAT_EQ(beforereset, 49.893482f);
}

TEST(PlaneScene, ExactlyFiftyDoesNotRestart)
{
    float speed = 0.125f, index = 49.859375f; // 0.125 * 1.125 = 0.140625, all exact
    planestep(&speed, &index);
    EXPECT_EQ(index, 50.0f);
    EXPECT_EQ(speed, 0.140625f);
    planestep(&speed, &index);
    EXPECT_EQ(index, 0.0f);
}

TEST(CubeScene, TumblingAcceleratesToItsCapAndNeverWraps)
{
    float speed = CUBE_START_SPEED, index = 0;
    int capframe = 0;
    for (int frame = 1; frame <= 1000; frame++) {
        const float previous = index;
        cubestep(&speed, &index);
        if (frame == 1) {
            EXPECT_NEAR(speed, 0.000535563, 5e-10);
            EXPECT_EQ(index, speed);
        }
        if (!capframe && speed == 0.16f)
            capframe = frame;
        EXPECT_GT(index, previous);
    }
    EXPECT_EQ(capframe, 232);
    EXPECT_EQ(speed, 0.16f);
    EXPECT_NEAR(index, 129.448, 0.001);
}

// Cells from single random numbers, worked out by hand: dorvast takes the
// number mod 4 (0 red, 1 green, 2 blue, 3 no cell); Orbenta's shade is 200 plus
// the number mod 56.
TEST(PaintingRules, ColourFromOneRandomNumber)
{
    const struct {
        int random;
        bool drawn;
        int rgb[3];
    } plane[] = {
        {0, true, {255, 0, 0}},       // 0 mod 4 = 0
        {1, true, {0, 255, 0}},       // 1 mod 4 = 1
        {2, true, {0, 0, 255}},       // 2 mod 4 = 2
        {3, false, {0, 0, 0}},        // 3 mod 4 = 3
        {5, true, {0, 255, 0}},       // 5 = 4 + 1
        {10, true, {0, 0, 255}},      // 10 = 8 + 2
        {41, true, {0, 255, 0}},      // 41 = 40 + 1 (the unseeded sequence's first number)
        {18467, false, {0, 0, 0}},    // 18467 = 4 x 4616 + 3 (its second)
        {32764, true, {255, 0, 0}},   // 32764 = 4 x 8191
        {32767, false, {0, 0, 0}},    // 32767 = 4 x 8191 + 3
    };
    for (const auto &c : plane) {
        int rgb[3] = {-1, -1, -1};
        EXPECT_EQ(planecellcolour(c.random, rgb), c.drawn) << c.random;
        if (c.drawn) {
            EXPECT_EQ(rgb[0], c.rgb[0]) << c.random;
            EXPECT_EQ(rgb[1], c.rgb[1]) << c.random;
            EXPECT_EQ(rgb[2], c.rgb[2]) << c.random;
        }
    }
    const struct {
        int random, shade;
    } cube[] = {
        {0, 200},     // 0 mod 56 = 0
        {1, 201},     // 1 mod 56 = 1
        {55, 255},    // 55 mod 56 = 55: the brightest
        {56, 200},    // 56 mod 56 = 0
        {111, 255},   // 111 = 56 + 55
        {112, 200},   // 112 = 2 x 56
        {41, 241},    // 41 mod 56 = 41
        {18467, 243}, // 18467 = 56 x 329 + 43 (56 x 329 = 18424)
        {32767, 207}, // 32767 = 56 x 585 + 7 (56 x 585 = 32760)
    };
    for (const auto &c : cube) {
        int rgb[3] = {-1, -1, -1};
        EXPECT_TRUE(cubecellcolour(c.random, rgb)) << c.random;
        EXPECT_EQ(rgb[0], c.shade) << c.random;
        EXPECT_EQ(rgb[1], 0) << c.random;
        EXPECT_EQ(rgb[2], 0) << c.random;
    }
    // Every number rand can return gives a drawn cell of a red from 200 to 255.
    for (int random = 0; random <= 32767; random++) {
        int rgb[3];
        ASSERT_TRUE(cubecellcolour(random, rgb));
        ASSERT_TRUE(rgb[0] >= 200 && rgb[0] <= 255 && rgb[1] == 0 && rgb[2] == 0) << random;
    }
}

} // namespace
