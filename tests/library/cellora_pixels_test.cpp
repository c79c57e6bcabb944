// What one cell leaves in a real 32-bit DIB section, on both paths.
#include "cellora.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

constexpr int W = 160, H = 160;
constexpr std::uint32_t BACKGROUND = 0x123456, FILL = 0xC86432, LINE = 0x0A141E;

class CelloraPixels : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { cellorastart(); }
    void SetUp() override
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = W;
        info.bmiHeader.biHeight = -H; // top-down: pixels[y * W + x]
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void *bits = nullptr;
        dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        pixels = static_cast<std::uint32_t *>(bits);
        for (int i = 0; i < W * H; i++)
            pixels[i] = BACKGROUND;
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, dib);
    }
    void TearDown() override
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(dib);
    }
    std::uint32_t at(int x, int y) { return pixels[y * W + x] & 0xFFFFFF; }
    void draw(int ox, int oy, int size, int fr, int fg, int fb, int column, int row, int lr, int lg, int lb)
    {
        systemhex(dc, ox, oy, size, fr, fg, fb, column, row, lr, lg, lb, GetParam());
        GdiFlush(); // the pixels are read straight from the section
    }
    bool lineat(int x, int y0, int y1)
    {
        for (int y = y0; y <= y1; y++)
            if (at(x, y) == LINE)
                return true;
        return false;
    }

    HBITMAP dib;
    HDC dc;
    HGDIOBJ old;
    std::uint32_t *pixels;
};

// Cell (0, 0) of a grid at (20, 80) with side 40: x 20..100, y 45.36..114.64.
TEST_P(CelloraPixels, FillsTheInteriorOutlinesTheEdgeAndTouchesNothingElse)
{
    draw(20, 80, 40, 200, 100, 50, 0, 0, 10, 20, 30);
    EXPECT_EQ(at(60, 80), FILL);
    EXPECT_EQ(at(30, 80), FILL);
    EXPECT_EQ(at(60, 50), FILL);
    EXPECT_TRUE(lineat(60, 114, 115)) << "bottom edge";
    EXPECT_TRUE(lineat(60, 45, 46)) << "top edge";
    EXPECT_TRUE(at(20, 80) == LINE || at(21, 80) == LINE) << "west corner";
    EXPECT_TRUE(at(100, 80) == LINE || at(99, 80) == LINE) << "east corner";
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (x < 18 || x > 102 || y < 43 || y > 117) {
                ASSERT_EQ(at(x, y), BACKGROUND) << x << "," << y;
            }
    // Outside the slanted edges, inside the bounding box.
    for (auto [x, y] : {std::pair{24, 50}, {96, 50}, {24, 110}, {96, 110}})
        EXPECT_EQ(at(x, y), BACKGROUND) << x << "," << y;
}

// Cell (1, 0) sits half a row lower and one and a half sides to the right.
TEST_P(CelloraPixels, PlacesOddColumnsHalfARowLower)
{
    draw(-40, 40, 40, 200, 100, 50, 1, 0, 200, 100, 50);
    // Anchor (20, 74.64): centre (60, 74.64), top edge 40, bottom edge 109.28.
    EXPECT_EQ(at(60, 75), FILL);
    EXPECT_EQ(at(60, 42), FILL);
    EXPECT_EQ(at(60, 107), FILL);
    EXPECT_EQ(at(60, 38), BACKGROUND);
    EXPECT_EQ(at(60, 112), BACKGROUND);
}

// Cells at every kind of place and size the placement's arithmetic tells
// apart: a negative origin (the cell clipped at the bitmap's corner), odd and
// even sides, 0, 1 and 2, a negative side (the hexagon turned half a turn to
// the left of its point), even and odd columns with negative columns and rows,
// and the integers' extremes, which meet only in doubles: from origin
// (2^31 - 1, -2^31), columns 15 apart at side 10 and rows 17.320508075688775
// apart come back onto the bitmap. Each row: the interior pixel that is filled
// (none for the smallest), and the box outside which nothing is drawn, the
// hexagon's extent worked out by hand and widened by two pixels.
TEST_P(CelloraPixels, DrawsEachKindOfCellWhereItsArithmeticPutsIt)
{
    const struct {
        const char *name;
        int ox, oy, size, column, row;
        int insidex, insidey;             // -1: too small to have an interior
        int left, top, right, bottom; // nothing drawn outside
    } cases[] = {
        {"origin (-20, -10): west -20, centre (20, -10)", -20, -10, 40, 0, 0, 20, 5, -22, -47, 62, 27},
        {"odd side 21: x 30..72, y 11.8..48.2", 30, 30, 21, 0, 0, 51, 30, 28, 9, 74, 51},
        {"column -2, row -1: anchor (70, 82.68)", 100, 100, 10, -2, -1, 80, 83, 68, 72, 92, 94},
        {"column -3, row -1: anchor (55, 91.34), half a row lower", 100, 100, 10, -3, -1, 65, 91, 53, 80, 77, 102},
        {"column 5, row 2, side 7: anchor (52.5, 30.31)", 0, 0, 7, 5, 2, 59, 30, 50, 22, 69, 39},
        {"side 2: x 120..124", 120, 20, 2, 0, 0, -1, -1, 118, 16, 126, 24},
        {"side 1: x 140..142", 140, 140, 1, 0, 0, -1, -1, 138, 137, 144, 143},
        {"side 0: the one point (150, 20)", 150, 20, 0, 0, 0, -1, -1, 148, 18, 152, 22},
        {"side -10: x 60..80, left of (80, 130)", 80, 130, -10, 0, 0, 70, 130, 58, 119, 82, 141},
        {"even column -143165570, row 123985033: anchor (97, 117.34)", INT_MAX, INT_MIN, 10, -143165570, 123985033, 107,
         117, 95, 106, 119, 129},
        {"odd column -143165571, row 123985031: anchor (82, 91.36)", INT_MAX, INT_MIN, 10, -143165571, 123985031, 92, 91,
         80, 80, 104, 103},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < W * H; i++)
            pixels[i] = BACKGROUND;
        draw(c.ox, c.oy, c.size, 200, 100, 50, c.column, c.row, 10, 20, 30);
        if (c.insidex >= 0) {
            EXPECT_EQ(at(c.insidex, c.insidey), FILL);
        }
        bool drawn = false;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const bool inbox = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                if (!inbox) {
                    ASSERT_EQ(at(x, y), BACKGROUND) << x << "," << y;
                }
                drawn = drawn || (inbox && at(x, y) != BACKGROUND);
            }
        if (c.size != 0) {
            EXPECT_TRUE(drawn) << "nothing drawn in the box";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CelloraPixels, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param ? "Antialiased" : "Plain"; });

} // namespace
