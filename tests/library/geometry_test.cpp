// Exact geometry of the hexagon and the grid, checked bit for bit.
#include "hexgeometry.h"

#include <gtest/gtest.h>

#include <cstring>

static std::uint64_t bits(double d)
{
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

TEST(Geometry, ConstantsHaveTheirExactBitPatterns)
{
    EXPECT_EQ(bits(COS_HEX_ANGLE), 0x3FE0000000000001u);
    EXPECT_EQ(bits(SIN_HEX_ANGLE), 0x3FEBB67AE8584CAAu);
    EXPECT_EQ(PIXEL_OFFSET, 0.5);
}

struct PlainCase {
    double x, y, size;
    int expected[6][2];
};

TEST(Geometry, PlainVerticesFollowThePixelRule)
{
    const PlainCase cases[] = {
        {0, 0, 64, {{0, 0}, {32, 55}, {96, 55}, {128, 0}, {96, -54}, {32, -54}}},
        {-42, -42, 42, {{-41, -41}, {-20, -5}, {21, -5}, {42, -41}, {21, -77}, {-20, -77}}},
        {10, 20, 1, {{10, 20}, {11, 21}, {12, 21}, {12, 20}, {12, 19}, {11, 19}}},
        {7, -3, 0, {{7, -2}, {7, -2}, {7, -2}, {7, -2}, {7, -2}, {7, -2}}},
        // Odd and even sides: 33 (half side 16.5 and one ulp), 2, and the generator's 32 at its origin.
        {0, 0, 33, {{0, 0}, {17, 29}, {50, 29}, {66, 0}, {50, -28}, {17, -28}}},
        {0, 0, 2, {{0, 0}, {1, 2}, {3, 2}, {4, 0}, {3, -1}, {1, -1}}},
        {-32, -16, 32, {{-31, -15}, {-15, 12}, {16, 12}, {32, -15}, {16, -43}, {-15, -43}}},
        // Cell (-1, 0) of side 64: a negative x with a fraction-free west corner, a real y.
        {-96, 55.42562584220407, 64, {{-95, 55}, {-63, 111}, {0, 111}, {32, 55}, {0, 0}, {-63, 0}}},
        // Small negative corners: truncation toward zero, not floor (-1.37 -> -1, -0.5 -> 0).
        {-1, -1, 1, {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, -1}, {0, -1}}},
        {-3, -5, 3, {{-2, -4}, {0, -1}, {2, -1}, {3, -4}, {2, -7}, {0, -7}}},
        // A negative side, and the largest corners the rule still converts.
        {0, 0, -10, {{0, 0}, {-4, -8}, {-14, -8}, {-19, 0}, {-14, 9}, {-4, 9}}},
        {2147483647, -2147483648.0, 0,
         {{2147483647, -2147483647}, {2147483647, -2147483647}, {2147483647, -2147483647}, {2147483647, -2147483647},
          {2147483647, -2147483647}, {2147483647, -2147483647}}},
    };
    for (const PlainCase &c : cases) {
        double v[6][2];
        hexvertices(c.x, c.y, c.size, v);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(pixelrule(v[i][0]), c.expected[i][0]) << "x of vertex " << i << " size " << c.size;
            EXPECT_EQ(pixelrule(v[i][1]), c.expected[i][1]) << "y of vertex " << i << " size " << c.size;
        }
    }
}

TEST(Geometry, RealVerticesKeepTheRoundedDerivedValues)
{
    double v[6][2];
    hexvertices(0, 0, 64, v);
    EXPECT_EQ(v[1][0], 32.00000000000001);
    EXPECT_EQ(v[1][1], 55.42562584220407);
    EXPECT_EQ(v[3][0], 128.0); // x2 + a, not x + 2 * size
    EXPECT_EQ(v[4][1], -55.42562584220407);
    EXPECT_EQ(static_cast<float>(v[1][0]), 32.0f);
    EXPECT_EQ(static_cast<float>(v[1][1]), 55.425625f);
}

// The east corner is the stored x2 plus the stored half side, not x + 2 * size.
// With size 42: a = 42 * (0.5 + 2^-53) = 21 + 1.3125 * 2^-48, rounded to 21 + 2^-48
// (one unit in the last place at 21); x1 = -21 + 2^-48 and x2 = 21 + 2^-48 are
// exact, and x2 + a = 42 + 2^-47 is one unit in the last place above 42. With
// size 32 (the generator's cells) every step is exact: x2 + a = 32 + 2^-47.
TEST(Geometry, EastCornerIsX2PlusHalfSideToTheLastBit)
{
    const struct {
        double x, size;
        std::uint64_t east;
    } cases[] = {
        {-42, 42, 0x4045000000000001u}, // 42.00000000000001
        {-32, 32, 0x4040000000000001u}, // 32.00000000000001
        {0, 64, 0x4060000000000000u},   // 128 both ways
    };
    for (const auto &c : cases) {
        double v[6][2];
        hexvertices(c.x, -c.size, c.size, v);
        EXPECT_EQ(bits(v[3][0]), c.east) << "x " << c.x << " size " << c.size;
        EXPECT_EQ(bits(v[3][1]), bits(-c.size)) << "the east corner lies at the west corner's y";
    }
    // The first two cases tell the two ways apart; x + 2 * size gives whole numbers there.
    EXPECT_NE(bits(-42.0 + 2 * 42.0), cases[0].east);
    EXPECT_NE(bits(-32.0 + 2 * 32.0), cases[1].east);
}

TEST(Geometry, NegativeSizeTurnsTheHexagonHalfATurn)
{
    double pos[6][2], neg[6][2];
    hexvertices(0, 0, 10, pos);
    hexvertices(0, 0, -10, neg);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(neg[i][0], -pos[i][0]) << i;
        EXPECT_EQ(neg[i][1], -pos[i][1]) << i;
    }
    EXPECT_LT(neg[3][0], 0.0); // lies left of the west point
}

TEST(Geometry, PixelRuleAddsHalfAndTruncatesTowardZero)
{
    const struct {
        double in;
        int out;
    } cases[] = {
        {55.43, 55}, {10.5, 11}, {-0.5, 0},    {-0.7, 0},        {-1.0, 0},       {-42.0, -41},
        {-41.5, -41}, {-55.43, -54}, {2147483646.0, 2147483646}, {3e9, INT_MIN}, {-3e9, INT_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pixelrule(c.in), c.out) << c.in;
}

TEST(Geometry, ColoursUseTheLowEightBitsOfEachComponent)
{
    EXPECT_EQ(argbcolour(256, -1, 300), 0xFF00FF2Cu);
    EXPECT_EQ(gdicolour(256, -1, 300), 0x002CFF00u);
    EXPECT_EQ(argbcolour(255, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(gdicolour(255, 0, 0), 255u);
    EXPECT_EQ(argbcolour(1, 2, 3), 0xFF010203u);
    EXPECT_EQ(gdicolour(1, 2, 3), 0x00030201u);
}

TEST(Geometry, CellAnchorsAreExact)
{
    const struct {
        double ox, oy, size;
        int column, row;
        double x, y;
    } cases[] = {
        {0, 0, 64, 0, 0, 0, 0},
        {-42, -42, 42, 0, 0, -42, -42},
        {0, 0, 64, 1, 0, 96, 55.42562584220407},
        {0, 0, 64, 2, 0, 192, 0},
        {0, 0, 64, 0, 1, 0, 110.85125168440814},
        {0, 0, 64, 1, 1, 96, 166.27687752661222},
        {0, 0, 64, -1, 0, -96, 55.42562584220407},
        {0, 0, 64, -2, 0, -192, 0},
        {-32, -16, 32, 34, 38, 1600, 2090.1737820037547},
        // Negative rows with odd and even columns, odd and small sides, side 0.
        {-1, -1, 1, -1, -1, -2.5, -1.8660254037844386},
        {0, 0, 33, 3, -2, 148.5, -85.73651497465941},
        {0, 0, 33, -3, 2, -148.5, 142.89419162443235},
        {0, 0, 1, 1, 0, 1.5, 0.8660254037844386},
        {0, 0, 0, 5, 7, 0, 0},
        // The extremes of the integers: every step is done in doubles, so
        // nothing wraps. Columns 96 apart and rows 110.85125168440814 at side 64;
        // -2^31 is even and 2^31 - 1 odd (half a row lower).
        {2147483647, 0, 64, 0, 0, 2147483647, 0},
        {0, 0, 64, 2147483647, 0, 206158430112.0, 55.42562584220407},
        {0, 0, 64, -2147483647 - 1, 0, -206158430208.0, 0},
        {0, 0, 64, 0, 2147483647, 0, 238051250241.74768},
        {0, 0, 64, 0, -2147483647 - 1, 0, -238051250352.59894},
        {0, 0, 64, 2147483647, 2147483647, 206158430112.0, 238051250297.1733},
        {0, 0, 64, -2147483647, -2147483647 - 1, -206158430112.0, -238051250297.1733},
        {2147483647, -2147483648.0, 2147483647, 1, 1, 5368709117.5, 3431842529.5409613},
        {-2147483648.0, 2147483647, 2147483647, -1, -1, -5368709118.5, 287708254.48634624},
    };
    for (const auto &c : cases) {
        double x, y;
        cellanchor(c.ox, c.oy, c.size, c.column, c.row, &x, &y);
        EXPECT_EQ(x, c.x) << c.column << "," << c.row;
        EXPECT_EQ(y, c.y) << c.column << "," << c.row;
    }
}

// Odd and even, negative and positive columns and rows, at odd, even and
// small sides and from positive and negative origins.
TEST(Geometry, NeighbouringCellsMeetEdgeToEdge)
{
    const struct {
        double ox, oy, size;
    } grids[] = {{10, 20, 64}, {-32, -16, 32}, {-42, -42, 42}, {0, 0, 33}, {-7, 3, 1}};
    for (const auto &g : grids) {
        for (int c = -3; c <= 3; c++) {
            for (int r = -2; r <= 2; r++) {
                double x, y, v[6][2], nx, ny;
                cellanchor(g.ox, g.oy, g.size, c, r, &x, &y);
                hexvertices(x, y, g.size, v);
                const bool odd = c & 1;
                cellanchor(g.ox, g.oy, g.size, c + 1, odd ? r + 1 : r, &nx, &ny);
                EXPECT_NEAR(v[2][0], nx, 1e-9) << "size " << g.size << " cell " << c << "," << r;
                EXPECT_NEAR(v[2][1], ny, 1e-9) << "size " << g.size << " cell " << c << "," << r;
                cellanchor(g.ox, g.oy, g.size, c + 1, odd ? r : r - 1, &nx, &ny);
                EXPECT_NEAR(v[4][0], nx, 1e-9) << "size " << g.size << " cell " << c << "," << r;
                EXPECT_NEAR(v[4][1], ny, 1e-9) << "size " << g.size << " cell " << c << "," << r;
            }
        }
    }
}
