// The check made before a template is loaded: every header layout the loader
// takes is let through when its pixels are all there, and refused when the
// file ends before them or its sizes only fit by wrapping around, each refusal
// by the rule it names; each rule from both sides of its bound, with the
// platform's own load answering for the side the check lets through; and the
// output file's size fields at the edge of 32 bits.
#include "templatecheck.h"
#include "scratchfolder.h"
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

const char *refusal(const std::vector<unsigned char> &file)
{
    return templaterefusal(file.data(), std::min(file.size(), TEMPLATE_HEAD_BYTES), file.size());
}

// Whether the platform loads the file the way the generator loads its template.
bool platformloads(const std::vector<unsigned char> &file)
{
    const ScratchFolder folder("templateload");
    EXPECT_TRUE(folder.entered()) << folder.path();
    const std::string path = folder.at("template.bmp");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());
    HANDLE bitmap = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    DeleteObject(bitmap);
    return bitmap != nullptr;
}

// A row's verdict: the rule that refuses the file, or null; for a file the
// check lets through, the platform's own load answers (it is never handed a
// file the check refuses: it could read past the end).
constexpr bool LOADS = true, LOADER_REFUSES = false;
void expectverdict(const std::vector<unsigned char> &file, const char *rule, bool loads = LOADS)
{
    const char *got = refusal(file);
    EXPECT_STREQ(got, rule);
    EXPECT_EQ(plausible(file), got == nullptr);
    if (!got && !rule) {
        EXPECT_EQ(platformloads(file), loads) << "the platform's load";
    }
}

TEST(TemplateCheck, AcceptsEveryHeaderLayoutWithItsPixelsComplete)
{
    for (const Layout &l : GOOD) {
        SCOPED_TRACE(l.name);
        EXPECT_TRUE(plausible(bmp(l)));
        EXPECT_STREQ(refusal(bmp(l)), nullptr);
        EXPECT_TRUE(plausible(bmp(l, 3))) << "with spare bytes after the pixels";
        EXPECT_STREQ(refusal(bmp(l, 3)), nullptr) << "with spare bytes after the pixels";
    }
}

TEST(TemplateCheck, RefusesEveryLayoutWithItsPixelsCutShortByOneByte)
{
    for (const Layout &l : GOOD) {
        SCOPED_TRACE(l.name);
        std::vector<unsigned char> file = bmp(l);
        file.pop_back();
        EXPECT_FALSE(plausible(file));
        EXPECT_STREQ(refusal(file), l.compression == 1 || l.compression == 2 ? "RLE stream past the end"
                                                                              : "pixel rows past the end");
    }
}

// The fixtures are files the platform's loader takes, the way the generator loads its template.
TEST(TemplateCheck, AcceptedFixturesLoadAsBitmaps)
{
    const ScratchFolder folder("templatecheck");
    ASSERT_TRUE(folder.entered()) << folder.path();
    const std::string path = folder.at("fixture.bmp");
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
        const char *rule;
    } cases[] = {
        // 2^27 pixels of 32 bits: 2^32 bits in a row, zero in 32-bit arithmetic.
        {"row of 2^32 bits", {"", 40, 0x08000000, 1, 32, 0, 0, 48}, 0, 0, 0, "pixel rows past the end"},
        // 2^30 + 1 rows of 4 bytes: 2^32 + 4 bytes, 4 in 32-bit arithmetic.
        {"2^30 + 1 rows", {"", 40, 1, 0x40000001, 24, 0, 0, 48}, 0, 0, 0, "pixel rows past the end"},
        {"2^31 rows top-down", {"", 40, 1, INT32_MIN, 24, 0, 0, 48}, 0, 0, 0, "pixel rows past the end"},
        {"2^31 - 1 rows", {"", 40, 1, INT32_MAX, 24, 0, 0, 48}, 0, 0, 0, "pixel rows past the end"},
        {"width 2^31 - 1", {"", 40, INT32_MAX, 1, 24, 0, 0, 48}, 0, 0, 0, "pixel rows past the end"},
        // The RLE stream's length plus its offset wraps to less than the file.
        {"RLE stream of 2^32 - 1 bytes", rle, 34, 0xFFFFFFFF, 4, "RLE stream past the end"},
        {"core header 65535 x 65535", core, 18, 0xFFFFFFFF, 4, "pixel rows past the end"},
        {"pixel offset past the end", rgb, 10, 14 + 40 + 48 + 1, 4, "pixel rows past the end"},
        {"pixel offset 2^32 - 1", rgb, 10, 0xFFFFFFFF, 4, "pixel rows past the end"},
        // 2^32 - 1 entries of 4 bytes: 2^34 - 4 bytes, 2^32 - 4 in 32-bit arithmetic.
        {"24-bit, biClrUsed 2^32 - 1", rgb, 46, 0xFFFFFFFF, 4, "masks or colour table past the end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> file = bmp(c.layout);
        if (c.n)
            putle(file, c.at, c.value, c.n);
        EXPECT_FALSE(plausible(file));
        EXPECT_STREQ(refusal(file), c.rule);
    }
}

// A compressed bitmap is bottom-up by definition; uncompressed ones may be either.
TEST(TemplateCheck, RefusesRunLengthTemplatesStoredTopDown)
{
    for (const Layout &l : GOOD) {
        if (l.compression != 1 && l.compression != 2)
            continue;
        SCOPED_TRACE(l.name);
        Layout topdown = l;
        topdown.height = -l.height;
        EXPECT_FALSE(plausible(bmp(topdown)));
        EXPECT_STREQ(refusal(bmp(topdown)), "top-down RLE");
    }
    const Layout bitfields = {"", 40, 3, -2, 32, 3, 3 * 4, 2 * 12};
    EXPECT_TRUE(plausible(bmp(bitfields))) << "bit fields, top-down";
    // The bound at height 0, from both sides, and the heights' extremes. One
    // row of 4 pixels in RLE8 (4 bytes: a run, end of bitmap) or RLE4.
    const Layout rle8 = {"", 40, 4, 1, 8, 1, 256 * 4, 4}, rle4 = {"", 40, 4, 1, 4, 2, 16 * 4, 4};
    const struct {
        const char *name;
        Layout layout;
        std::int32_t height;
        const char *rule;
        bool loads = LOADS; // when the check lets it through
    } cases[] = {
        {"bit fields, top-down", bitfields, -2, nullptr, LOADS},
        {"RLE8, 1 row", rle8, 1, nullptr, LOADS},
        {"RLE8, 1 row top-down", rle8, -1, "top-down RLE"},
        {"RLE4, 1 row top-down", rle4, -1, "top-down RLE"},
        {"RLE8, 2^31 rows top-down", rle8, INT32_MIN, "top-down RLE"},
        // No rows: nothing to decode into, the loader's to answer.
        {"RLE8, no rows", rle8, 0, nullptr, LOADER_REFUSES},
        {"RLE4, no rows", rle4, 0, nullptr, LOADER_REFUSES},
        // The stream bounds what is read, whatever the height; no width, no picture.
        {"RLE8, no width, 2^31 - 1 rows", {"", 40, 0, 1, 8, 1, 256 * 4, 4}, INT32_MAX, nullptr, LOADER_REFUSES},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> file = bmp(c.layout);
        putle(file, 22, static_cast<std::uint32_t>(c.height), 4);
        expectverdict(file, c.rule, c.loads);
    }
}

// Everything between the headers and the pixels that the loader reads: the
// colour table (biClrUsed entries, or 2^bitcount when it is 0 at 8 bits or
// fewer; 4 bytes each, 3 after a core header) and the three masks after a
// 40-byte bit-field header. Sizes worked out by hand.
TEST(TemplateCheck, RefusesColourTablesAndMasksPastTheEnd)
{
    const char *const TABLE = "masks or colour table past the end", *const ROWS = "pixel rows past the end";
    const struct {
        const char *name;
        Layout layout;
        std::uint32_t at, value; // a 4-byte field set after the file is made
        std::size_t keep;        // the file cut to this many bytes, 0 to keep it
        const char *rule;        // null: let through
        bool loads = LOADS; // when the check lets it through
    } cases[] = {
        // Pixels at 54, 58 bytes: 256 entries would end at byte 54 + 1024 = 1078.
        {"8-bit, table of 256 from byte 54 in 58 bytes", {"", 40, 1, 1, 8, 0, 0, 4}, 0, 0, 0, TABLE},
        {"8-bit, biClrUsed 1, table ends at 58 where the pixels begin", {"", 40, 1, 1, 8, 0, 4, 4}, 46, 1, 0,
         nullptr},
        {"8-bit, biClrUsed 3, table would end at 66 of 62", {"", 40, 1, 1, 8, 0, 4, 4}, 46, 3, 0, TABLE},
        // More entries than the depth can index: Windows reads at most 2^n of
        // them (documented), Wine's loader min(biClrUsed, 256) and the byte
        // after them. The file need not hold the rest of the claimed table.
        {"8-bit, biClrUsed 257 with room for them", {"", 40, 1, 1, 8, 0, 257 * 4, 4}, 46, 257, 0, nullptr},
        {"8-bit, biClrUsed 256 with room for them", {"", 40, 1, 1, 8, 0, 256 * 4, 4}, 46, 256, 0, nullptr},
        {"1-bit, biClrUsed 3 with room for them", {"", 40, 1, 1, 1, 0, 3 * 4, 4}, 46, 3, 0, nullptr},
        // The table's reads end at 1078, inside the file; the pixels said to begin at 1082 do not fit.
        {"8-bit, biClrUsed 257, file cut inside the last entry", {"", 40, 1, 1, 8, 0, 257 * 4, 4}, 46, 257, 54 + 1028 - 1,
         ROWS},
        // 1 x 1 at 8 bits, pixels at 1074 inside 256 entries: Wine reads up to byte 1078, then byte 1078.
        {"8-bit, biClrUsed 257, file ends at 1079", {"", 40, 1, 1, 8, 0, 255 * 4, 4}, 46, 257, 0, TABLE},
        {"8-bit, biClrUsed 257, 256 entries and a byte in 1079", {"", 40, 1, 1, 8, 0, 255 * 4, 5}, 46, 257, 0,
         nullptr},
        {"8-bit, biClrUsed 2^32 - 1, 256 entries and a byte", {"", 40, 1, 1, 8, 0, 255 * 4, 5}, 46, 0xFFFFFFFF, 0,
         nullptr},
        {"1-bit, biClrUsed 257, 256 entries, file ends at 1078", {"", 40, 1, 1, 1, 0, 255 * 4, 4}, 46, 257, 0,
         TABLE},
        // 4-bit, biClrUsed 20: Wine reads 20 entries (to 134), Windows 16 (to 118); pixels at 118.
        {"4-bit, biClrUsed 20, file ends at 122", {"", 40, 1, 1, 4, 0, 16 * 4, 4}, 46, 20, 0, TABLE},
        {"4-bit, biClrUsed 20, file ends at 135", {"", 40, 1, 1, 4, 0, 16 * 4, 17}, 46, 20, 0, nullptr},
        // 4-bit: 16 entries of 4 bytes after the 54 bytes of headers end at 118.
        {"4-bit, 16 entries would end at 118 of 114", {"", 40, 1, 1, 4, 0, 14 * 4, 4}, 0, 0, 0, TABLE},
        {"4-bit, biClrUsed 2^32 - 1", {"", 40, 1, 1, 4, 0, 16 * 4, 4}, 46, 0xFFFFFFFF, 0, TABLE},
        // Above 8 bits biClrUsed declares an optional table of that many entries.
        {"24-bit, biClrUsed 2 and its 8 bytes", {"", 40, 1, 1, 24, 0, 8, 4}, 46, 2, 0, nullptr},
        {"24-bit, biClrUsed 3, table would end at 66 of 62", {"", 40, 1, 1, 24, 0, 0, 8}, 46, 3, 0, TABLE},
        {"24-bit, biClrUsed 2^30 (2^32 bytes)", {"", 40, 1, 1, 24, 0, 0, 4}, 46, 0x40000000, 0, TABLE},
        // The same past the 256 entries and the byte Wine's loader reads: only the documented table is too long.
        {"24-bit, biClrUsed 2^30 in 1082 bytes", {"", 40, 1, 1, 24, 0, 256 * 4, 4}, 46, 0x40000000, 0, TABLE},
        // Wine reads 256 of them (and a byte), Windows as documented all 300:
        // to byte 1254. No pixel bytes (width 0), pixels said to begin at 1250.
        {"24-bit 0 x 1, biClrUsed 300, file ends at 1253", {"", 40, 0, 1, 24, 0, 299 * 4, 3}, 46, 300, 0, TABLE},
        {"24-bit 0 x 1, biClrUsed 300, file ends at 1254", {"", 40, 0, 1, 24, 0, 299 * 4, 4}, 46, 300, 0, nullptr,
         LOADER_REFUSES},
        {"24-bit 1 x 1, biClrUsed 300, file ends at 1254", {"", 40, 1, 1, 24, 0, 299 * 4, 4}, 46, 300, 0,
         nullptr},
        // Depth 8 is the last with a table of 2^n entries by default: depth 9 has none.
        {"9-bit, no table, its row right after the header", {"", 40, 1, 1, 9, 0, 0, 4}, 0, 0, 0, nullptr,
         LOADER_REFUSES},
        // Depth 0 (the depth of a JPEG or PNG inside): a table of 2^0 = 1 entry, no pixel bytes.
        {"depth 0, its one entry and a byte", {"", 40, 1, 1, 0, 0, 4, 1}, 0, 0, 0, nullptr, LOADER_REFUSES},
        {"depth 0, file ends with its one entry", {"", 40, 1, 1, 0, 0, 4, 0}, 0, 0, 0, TABLE},
        // Depth 65535: one pixel takes a row of ((65535 + 31) / 32) * 4 = 8192 bytes.
        {"depth 65535, its row", {"", 40, 1, 1, 65535, 0, 0, 8192}, 0, 0, 0, nullptr, LOADER_REFUSES},
        {"depth 65535, its row cut by a byte", {"", 40, 1, 1, 65535, 0, 0, 8191}, 0, 0, 0, ROWS},
        // Core header: 2 entries of 3 bytes after 26 bytes of headers end at 32.
        {"core 1-bit, file cut at 31", {"", 12, 1, 1, 1, 0, 2 * 3, 0}, 10, 26, 31, TABLE},
        // The loader takes the pixels from bfOffBits, wherever the table ends.
        {"core 1-bit, pixels beginning at 30 inside the table", {"", 12, 1, 1, 1, 0, 4, 4}, 0, 0, 0, nullptr},
        // Wine's loader reads the byte after the table: 2 triples from 26 end at 32, the file too.
        {"core 1-bit, pixels inside the table, file ends with it", {"", 12, 1, 1, 1, 0, 2, 4}, 0, 0, 0, TABLE},
        {"core 1-bit, pixels right after the table at 32", {"", 12, 1, 1, 1, 0, 6, 4}, 0, 0, 0, nullptr},
        // 1 x 1 at 32 bits, pixels moved to 54 and the file cut to 58: masks end at 66.
        {"bit fields, masks cut off", {"", 40, 1, 1, 32, 3, 12, 4}, 10, 54, 58, TABLE},
        {"bit fields, masks end at 66 where the pixels begin", {"", 40, 1, 1, 32, 3, 12, 4}, 0, 0, 0, nullptr},
        // The masks, then Wine's byte after them: a file of 66 bytes ends with them.
        {"bit fields 0 x 1, file ends with the masks", {"", 40, 0, 1, 32, 3, 12, 0}, 0, 0, 0, TABLE},
        // A V4 header holds its masks: pixels right after its 108 bytes are fine.
        {"V4 bit fields, pixels at 122", {"", 108, 1, 1, 32, 3, 0, 4}, 0, 0, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> file = bmp(c.layout);
        if (c.at)
            putle(file, c.at, c.value, 4);
        if (c.keep)
            file.resize(c.keep);
        expectverdict(file, c.rule, c.loads);
    }
}

// A table claimed longer than the depth can index, in a file that ends at
// the claimed table's last entry with every byte a loader reads inside it:
// taken, and the platform loads it with the pixels its two entries give.
TEST(TemplateCheck, TakesATableClaimedLongerThanItsDepthIndexes)
{
    std::vector<unsigned char> file = claimedtable257();
    ASSERT_EQ(file.size(), 1082u);
    EXPECT_TRUE(plausible(file));
    EXPECT_STREQ(refusal(file), nullptr);
    file.pop_back();
    EXPECT_FALSE(plausible(file)) << "its last pixel row cut";
    EXPECT_STREQ(refusal(file), "pixel rows past the end") << "its last pixel row cut";

    const ScratchFolder folder("templatecheck");
    ASSERT_TRUE(folder.entered()) << folder.path();
    const std::string path = folder.at("claimed257.bmp");
    file = claimedtable257();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    BITMAPINFO to32 = {};
    to32.bmiHeader = {sizeof(BITMAPINFOHEADER), 9, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0}; // top row first
    std::uint32_t px[18] = {};
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, 2, px, &to32, DIB_RGB_COLORS), 2);
    DeleteDC(dc);
    DeleteObject(bitmap);
    // bmp()'s entry i: blue 47i + 13, green 101i + 7, red 29i + 200 (0x00RRGGBB here).
    const std::uint32_t e0 = 200u << 16 | 7u << 8 | 13u, e1 = 229u << 16 | 108u << 8 | 60u;
    const char *const rows[2] = {"101001011", "010110100"};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 9; x++)
            EXPECT_EQ(px[9 * y + x] & 0xFFFFFF, rows[y][x] == '1' ? e1 : e0) << x << "," << y;
}

// Layouts the format does not describe, in files that hold all they declare:
// refused where Windows' loader is recorded to refuse them (header sizes) or
// where nothing bounds what a loader reads (compressions without an extent);
// everything else is the loader's to answer.
TEST(TemplateCheck, RefusesOnlyWhatWindowsRefusesOrWhatHasNoExtent)
{
    const Layout bitfields16 = {"", 40, 3, 2, 16, 3, 3 * 4, 2 * 8}, v4 = {"", 108, 3, 2, 32, 3, 0, 2 * 12},
                 rgb = {"", 40, 5, 3, 24, 0, 0, 3 * 16}, rle8 = {"", 40, 4, 2, 8, 1, 256 * 4, 2 * 4};
    const char *const HEADER = "header size Windows refuses", *const COMPRESSION = "compression without an extent";
    const struct {
        const char *name;
        Layout layout;
        std::uint32_t at, value; // a field set after the file is made (0: none)
        int n;
        const char *rule;    // null: let through
        bool loads = LOADS; // when the check lets it through
    } cases[] = {
        // Only the core (12), info (40), V4 (108) and V5 (124) headers are
        // documented: each from both sides, and the field's extremes.
        {"56-byte header", {"", 56, 5, 3, 24, 0, 0, 3 * 16}, 0, 0, 0, HEADER},
        {"52-byte header", {"", 52, 5, 3, 24, 0, 0, 3 * 16}, 0, 0, 0, HEADER},
        {"64-byte header (OS/2 2.x)", rgb, 14, 64, 4, HEADER},
        {"0-byte header", rgb, 14, 0, 4, HEADER},
        {"11-byte header", rgb, 14, 11, 4, HEADER},
        {"13-byte header", rgb, 14, 13, 4, HEADER},
        {"39-byte header", rgb, 14, 39, 4, HEADER},
        {"41-byte header", rgb, 14, 41, 4, HEADER},
        {"107-byte header", rgb, 14, 107, 4, HEADER},
        {"109-byte header", rgb, 14, 109, 4, HEADER},
        {"123-byte header", rgb, 14, 123, 4, HEADER},
        {"125-byte header", rgb, 14, 125, 4, HEADER},
        {"header of 2^32 - 1 bytes", rgb, 14, 0xFFFFFFFF, 4, HEADER},
        {"compression 4 (JPEG)", rgb, 30, 4, 4, COMPRESSION},
        {"compression 5 (PNG)", rgb, 30, 5, 4, COMPRESSION},
        {"compression 0xFFFFFFFF", rgb, 30, 0xFFFFFFFF, 4, COMPRESSION},
        // Rows of the width and depth the header gives, all in the file.
        {"core header, 16-bit", {"", 12, 3, 2, 16, 0, 0, 2 * 8}, 0, 0, 0, nullptr},
        {"core header, 32-bit", {"", 12, 3, 2, 32, 0, 0, 2 * 12}, 0, 0, 0, nullptr},
        // CreateDIBSection is recorded to refuse these three on Windows;
        // what Windows' loader makes of them is not, and Wine's loads them.
        {"bit fields, 24-bit", {"", 40, 5, 3, 24, 3, 3 * 4, 3 * 16}, 0, 0, 0, nullptr},
        {"bit fields, 8-bit", {"", 40, 4, 2, 8, 3, 3 * 4 + 256 * 4, 2 * 4}, 0, 0, 0, nullptr},
        {"RLE8 at 4 bits", {"", 40, 4, 2, 4, 1, 16 * 4, 2 * 4}, 0, 0, 0, nullptr},
        {"depth 2: 4 entries of table, rows of 4 bytes", rgb, 28, 2, 2, nullptr, LOADER_REFUSES},
        {"depth 7: 128 entries of table would end at 566 of 102", rgb, 28, 7, 2, "masks or colour table past the end"},
        // A DIB section has one plane (recorded on Windows too): nothing the check need refuse.
        {"planes 2", rgb, 26, 2, 2, nullptr, LOADER_REFUSES},
        {"planes 0", rgb, 26, 0, 2, nullptr, LOADER_REFUSES},
        {"planes 65535", rgb, 26, 65535, 2, nullptr, LOADER_REFUSES},
        // Fields the check does not read: the file's size and, for rows, the image's.
        {"bfSize 0", rgb, 2, 0, 4, nullptr},
        {"bfSize 2^32 - 1", rgb, 2, 0xFFFFFFFF, 4, nullptr},
        {"biSizeImage 2^32 - 1 for rows", rgb, 34, 0xFFFFFFFF, 4, nullptr},
        // GDI takes any mask but an all-zero one, one run of bits or not.
        {"red mask 0x7C01", bitfields16, 54, 0x7C01, 4, nullptr},
        {"blue mask 0x0101", bitfields16, 62, 0x0101, 4, nullptr},
        {"green mask 0", bitfields16, 58, 0, 4, nullptr},
        {"red mask 0xFFFFFFFF", {"", 40, 3, 2, 32, 3, 3 * 4, 2 * 12}, 54, 0xFFFFFFFF, 4, nullptr},
        {"V4 header, green mask 0xF0F0", v4, 58, 0xF0F0, 4, nullptr},
        // No rows, nothing read: at the other extreme of the other field too
        // (and a byte after the headers, which Wine's loader reads). No
        // picture either: a DIB section of no width or height is refused.
        {"width 0", rgb, 18, 0, 4, nullptr, LOADER_REFUSES},
        {"height 0", rgb, 22, 0, 4, nullptr, LOADER_REFUSES},
        {"width 2^31 - 1, no rows", {"", 40, INT32_MAX, 0, 24, 0, 0, 1}, 0, 0, 0, nullptr, LOADER_REFUSES},
        {"2^31 - 1 rows, no width", {"", 40, 0, INT32_MAX, 24, 0, 0, 1}, 0, 0, 0, nullptr, LOADER_REFUSES},
        {"2^31 rows top-down, no width", {"", 40, 0, INT32_MIN, 24, 0, 0, 1}, 0, 0, 0, nullptr, LOADER_REFUSES},
        // A negative width gives rows of a negative length; 0 is the bound's other side (above).
        {"width -1", rgb, 18, 0xFFFFFFFF, 4, "negative width"},
        {"width -2^31", rgb, 18, 0x80000000, 4, "negative width"},
        {"width 1", rgb, 18, 1, 4, nullptr},
        // The core header's sizes are 16 bits without a sign: 65535 is a size, not -1.
        // 1-bit rows of 65535 pixels: ((65535 + 31) / 32) * 4 = 8192 bytes.
        {"core 65535 x 1, 1-bit", {"", 12, 65535, 1, 1, 0, 2 * 3, 8192}, 0, 0, 0, nullptr},
        {"core 65535 x 1, 1-bit, a byte short", {"", 12, 65535, 1, 1, 0, 2 * 3, 8191}, 0, 0, 0,
         "pixel rows past the end"},
        {"core 1 x 65535, 1-bit", {"", 12, 1, 65535, 1, 0, 2 * 3, 65535 * 4}, 0, 0, 0, nullptr},
        {"core 0 x 1", {"", 12, 0, 1, 24, 0, 0, 1}, 0, 0, 0, nullptr, LOADER_REFUSES},
        // The picture's size is the run's to bound, not the check's: 1600 x
        // 2154 fills the generator's fixed buffer, 1600 x 2155 does not fit it.
        // 1-bit rows of 1600 pixels: 200 bytes.
        {"1-bit 1600 x 2154", {"", 40, 1600, 2154, 1, 0, 2 * 4, 2154 * 200}, 0, 0, 0, nullptr},
        {"1-bit 1600 x 2155", {"", 40, 1600, 2155, 1, 0, 2 * 4, 2155 * 200}, 0, 0, 0, nullptr},
        // Wine's loader counts the offset from byte 14: inside the file header it wraps.
        {"pixel offset 13", rgb, 10, 13, 4, "pixel offset inside the file header"},
        {"pixel offset 1", rgb, 10, 1, 4, "pixel offset inside the file header"},
        {"pixel offset 14, inside the info header", rgb, 10, 14, 4, nullptr},
        // 0: the pixels right after the table (54), where they are.
        {"pixel offset 0", rgb, 10, 0, 4, nullptr},
        // The stream's stated length, from both sides of the file's end (8 bytes from 1078 in 1086).
        {"RLE8 stream of no stated length", rle8, 34, 0, 4, "RLE stream of no stated length"},
        {"RLE8 stream of 1 byte of its 8", rle8, 34, 1, 4, nullptr},
        {"RLE8 stream of 9 bytes in 8", rle8, 34, 9, 4, "RLE stream past the end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> file = bmp(c.layout);
        if (c.n)
            putle(file, c.at, c.value, c.n);
        expectverdict(file, c.rule, c.loads);
    }
    // Pixel offset 0 with the file one byte short of the rows after the table.
    std::vector<unsigned char> file = bmp(rgb);
    putle(file, 10, 0, 4);
    file.pop_back();
    EXPECT_FALSE(plausible(file));
    EXPECT_STREQ(refusal(file), "pixel rows past the end");
}

// bfSize is the 16-bit image's bytes plus the 58-byte head, in 32 bits.
TEST(OutputLayout, FileSizeFieldsFitUpTo2To32Minus1)
{
    EXPECT_TRUE(outsizesfit(0));
    EXPECT_TRUE(outsizesfit(10000));
    EXPECT_TRUE(outsizesfit(4294967237u));         // 2^32 - 1 - 58: bfSize 4,294,967,295
    EXPECT_FALSE(outsizesfit(4294967238u));        // bfSize would wrap to 0
    EXPECT_FALSE(outsizesfit(4294967292u));        // 1 x 1,073,741,823 pixels: bfSize would wrap to 54
    EXPECT_FALSE(outsizesfit(0x100000000ull));     // biSizeImage itself would wrap
    EXPECT_EQ(outfileheader(4294967237u).bfSize, 0xFFFFFFFFu);
    EXPECT_EQ(outfileheader(10000).bfSize, 10058u); // 100 x 50: rows of 200 bytes
    // The capture's image bytes: rows of whole pixels padded to four bytes.
    EXPECT_EQ(dib16imagebytes(100, 50), 10000u);
    EXPECT_EQ(dib16imagebytes(1, 10), 40u);
    EXPECT_EQ(dib16imagebytes(3, 10), 80u);
    EXPECT_EQ(dib16imagebytes(1600, 2154), 6892800u);
    EXPECT_EQ(dib16imagebytes(1, 1073741823), 4294967292u);
}

TEST(TemplateCheck, RefusesHeadersCutShortOrNotABitmap)
{
    for (const Layout &l : GOOD) {
        SCOPED_TRACE(l.name);
        std::vector<unsigned char> file = bmp(l);
        file.resize(14 + l.header - 1);
        EXPECT_FALSE(plausible(file)) << "header one byte short";
        EXPECT_STREQ(refusal(file), "info header cut short") << "header one byte short";
        // The other side: the whole header, and then the byte Wine's loader reads after the masks and table.
        file = bmp(l);
        file.resize(14 + l.header);
        EXPECT_STREQ(refusal(file), "masks or colour table past the end") << "the header and nothing after it";
        file = bmp(l);
        file[1] = 'A';
        EXPECT_FALSE(plausible(file)) << "no BM signature";
        EXPECT_STREQ(refusal(file), "not a BM bitmap") << "no BM signature";
    }
    EXPECT_FALSE(plausible({}));
    EXPECT_STREQ(refusal({}), "not a BM bitmap");
    // The signature's two bytes, each wrong alone, swapped, and at the extremes of a byte.
    const Layout rgb = {"", 40, 5, 3, 24, 0, 0, 3 * 16};
    for (const char *signature : {"AM", "BA", "MB", "bm", "\x00\x00", "\xFF\xFF"}) {
        std::vector<unsigned char> file = bmp(rgb);
        file[0] = static_cast<unsigned char>(signature[0]);
        file[1] = static_cast<unsigned char>(signature[1]);
        EXPECT_STREQ(refusal(file), "not a BM bitmap") << int(file[0]) << " " << int(file[1]);
    }
    // The file header and the info header's size field end at byte 18: both sides.
    std::vector<unsigned char> file = bmp(rgb);
    file.resize(1);
    EXPECT_STREQ(refusal(file), "not a BM bitmap") << "only the B";
    file = bmp(rgb);
    file.resize(2);
    EXPECT_STREQ(refusal(file), "file header cut short") << "only the signature";
    file = bmp(rgb);
    file.resize(17);
    EXPECT_STREQ(refusal(file), "file header cut short") << "17 bytes";
    file = bmp(rgb);
    file.resize(18);
    EXPECT_STREQ(refusal(file), "info header cut short") << "18 bytes";
}

} // namespace
