// What one cell leaves in a real 32-bit DIB section, on both paths.
#include "cellora.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Paths, CelloraPixels, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param ? "Antialiased" : "Plain"; });

} // namespace
