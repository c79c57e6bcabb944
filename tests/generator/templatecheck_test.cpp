// The check made before a template is loaded: every header layout the loader
// takes is let through when its pixels are all there, and refused when the
// file ends before them or its sizes only fit by wrapping around.
#include "templatecheck.h"
#include "templatefixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace templatefixtures;

bool plausible(const std::vector<unsigned char> &file)
{
    return templateplausible(file.data(), std::min(file.size(), TEMPLATE_HEAD_BYTES), file.size());
}

TEST(TemplateCheck, AcceptsEveryHeaderLayoutWithItsPixelsComplete)
{
    for (const Layout &l : GOOD) {
        SCOPED_TRACE(l.name);
        EXPECT_TRUE(plausible(bmp(l)));
        EXPECT_TRUE(plausible(bmp(l, 3))) << "with spare bytes after the pixels";
    }
}

TEST(TemplateCheck, RefusesEveryLayoutWithItsPixelsCutShortByOneByte)
{
    for (const Layout &l : GOOD) {
        SCOPED_TRACE(l.name);
        std::vector<unsigned char> file = bmp(l);
        file.pop_back();
        EXPECT_FALSE(plausible(file));
    }
}

// The fixtures are files the platform's loader takes, the way the generator loads its template.
TEST(TemplateCheck, AcceptedFixturesLoadAsBitmaps)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "templatecheck-" + std::to_string(GetCurrentProcessId()) + ".bmp";
    for (const Layout &l : GOOD) {
        SCOPED_TRACE(l.name);
        const std::vector<unsigned char> file = bmp(l);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());
        HANDLE bitmap = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        EXPECT_NE(bitmap, nullptr);
        BITMAP bm = {};
        GetObjectA(bitmap, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, l.width);
        EXPECT_EQ(bm.bmHeight, l.height < 0 ? -l.height : l.height);
        DeleteObject(bitmap);
    }
    DeleteFileA(path.c_str());
}

TEST(TemplateCheck, RefusesSizesThatOnlyFitByWrappingAround)
{
    const Layout rgb = {"", 40, 5, 3, 24, 0, 0, 3 * 16}, rle = {"", 40, 4, 2, 8, 1, 256 * 4, 2 * 4},
                 core = {"", 12, 5, 3, 24, 0, 0, 3 * 16};
    const struct {
        const char *name;
        Layout layout;
        std::uint32_t at, value;
        int n;
    } cases[] = {
        // 2^27 pixels of 32 bits: 2^32 bits in a row, zero in 32-bit arithmetic.
        {"row of 2^32 bits", {"", 40, 0x08000000, 1, 32, 0, 0, 48}, 0, 0, 0},
        // 2^30 + 1 rows of 4 bytes: 2^32 + 4 bytes, 4 in 32-bit arithmetic.
        {"2^30 + 1 rows", {"", 40, 1, 0x40000001, 24, 0, 0, 48}, 0, 0, 0},
        {"2^31 rows top-down", {"", 40, 1, INT32_MIN, 24, 0, 0, 48}, 0, 0, 0},
        {"width 2^31 - 1", {"", 40, INT32_MAX, 1, 24, 0, 0, 48}, 0, 0, 0},
        // The RLE stream's length plus its offset wraps to less than the file.
        {"RLE stream of 2^32 - 1 bytes", rle, 34, 0xFFFFFFFF, 4},
        {"core header 65535 x 65535", core, 18, 0xFFFFFFFF, 4},
        {"pixel offset past the end", rgb, 10, 14 + 40 + 48 + 1, 4},
        {"pixel offset 2^32 - 1", rgb, 10, 0xFFFFFFFF, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> file = bmp(c.layout);
        if (c.n)
            put(file, c.at, c.value, c.n);
        EXPECT_FALSE(plausible(file));
    }
}

TEST(TemplateCheck, RefusesHeadersCutShortOrNotABitmap)
{
    for (const Layout &l : GOOD) {
        SCOPED_TRACE(l.name);
        std::vector<unsigned char> file = bmp(l);
        file.resize(14 + l.header - 1);
        EXPECT_FALSE(plausible(file)) << "header one byte short";
        file = bmp(l);
        file[1] = 'A';
        EXPECT_FALSE(plausible(file)) << "no BM signature";
    }
    EXPECT_FALSE(plausible({}));
}

} // namespace
