// Templates Velqua's run must refuse before its loader or its writer sees
// them: kinds Windows' loader refuses or reads past the end of, and an image
// whose file size would not fit in 32 bits.
#include "bmpfiles.h"
#include "velquaplatform.h"
#include "velquarun.h"
#include "templatefixtures.h"

#include <fstream>

namespace {

// Templates that Windows' loader refuses (top-down RLE), or whose colour table
// or masks the file does not hold, are refused before the loader sees them; valid ones of the
// same kind are drawn. Each file is built byte by byte from the format's
// documentation (templatefixtures.h), its sizes worked out by hand.
TEST_F(VelquaCalls, TemplateTheLoaderMustNotBeGivenIsABitmapError)
{
    endedcommands = true;
    using templatefixtures::Layout;
    const Layout rle8 = {"", 40, 4, 2, 8, 1, 256 * 4, 2 * 4}, rle4 = {"", 40, 4, 2, 4, 2, 16 * 4, 2 * 4};
    const struct {
        const char *name;
        Layout layout;
        std::int32_t height; // replaces the layout's: negative is top-down
        std::uint32_t at = 0, value = 0; // a 4-byte field set after the file is made
        bool done = false;
        std::size_t keep = 0; // the file cut to this many bytes
    } cases[] = {
        // A compressed bitmap cannot be top-down.
        {"RLE8 top-down", rle8, -2},
        {"RLE4 top-down", rle4, -2},
        {"RLE8 bottom-up", rle8, 2, 0, 0, true},
        {"bit fields top-down", {"", 40, 3, 2, 32, 3, 3 * 4, 2 * 12}, -2, 0, 0, true},
        // 1 x 1 at 8 bits, pixels at byte 54, 58 bytes in all: its 256-entry table would end at byte 1078.
        {"colour table past the end", {"", 40, 1, 1, 8, 0, 0, 4}, 1},
        // biClrUsed 1: a table of 4 bytes at 54, pixels at 58, 62 bytes in all.
        {"colour table of one entry", {"", 40, 1, 1, 8, 0, 4, 4}, 1, 46, 1, true},
        // 1 x 1 at 32 bits with bit fields, pixels moved to 54 and the file cut to 58 bytes:
        // the masks after the header would end at byte 66.
        {"masks past the end", {"", 40, 1, 1, 32, 3, 12, 4}, 1, 10, 54, false, 58},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshrun());
        ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
        Layout layout = c.layout;
        layout.height = c.height;
        std::vector<unsigned char> file = templatefixtures::bmp(layout);
        if (c.at)
            putle(file, c.at, c.value, 4);
        if (c.keep)
            file.resize(c.keep);
        std::ofstream("blank.bmp", std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        EXPECT_EQ(velquarun(), c.done ? 0 : 1);
        EXPECT_EQ(state.trace.back(), c.done ? "MessageBoxA DONE!" : "MessageBoxA BITMAP ERROR");
        EXPECT_EQ(traced("LoadImageA"), c.done);
        EXPECT_EQ(GetFileAttributesA("out.bmp") != NO_FILE, c.done);
    }
}

// The 16-bit image of a template 1 pixel wide and 1,073,741,823 high is
// 4 x 1,073,741,823 = 4,294,967,292 bytes: biSizeImage holds it, but bfSize,
// 58 more, would wrap around to 54. The run refuses it at the capture, before
// it asks for a buffer or creates out.bmp. So too the smallest such image, 1
// x 1,073,741,810 (4,294,967,240 bytes, a file of 4,294,967,298); one row
// fewer fits and gets as far as its buffer (EachFailureShowsItsMessage...).
// (The platform is told to describe the template so; no such picture is made.)
TEST_F(VelquaCalls, ImageWhoseFileSizeWouldNotFitIn32BitsIsRefusedBeforeAnythingIsWritten)
{
    const struct {
        LONG height;
        DWORD image;
    } cases[] = {{1073741823, 4294967292u}, {1073741810, 4294967240u}};
    for (const auto &c : cases) {
        SCOPED_TRACE("1 x " + std::to_string(c.height));
        ASSERT_NO_FATAL_FAILURE(freshrun());
        state.reportwidth = 1;
        state.reportheight = c.height;
        state.reportimage = c.image;
        EXPECT_EQ(velquarun(), 1);
        EXPECT_EQ(state.trace, concat(opening, {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}));
        EXPECT_TRUE(state.hugerequests.empty()) << "a buffer was asked for";
        EXPECT_EQ(GetFileAttributesA("out.bmp"), NO_FILE);
    }
}

} // namespace
