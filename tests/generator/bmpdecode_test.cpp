// The fuzz verdict's own BMP reader against files made by hand from the
// format's documentation, their pixels written out.
#include "bmpdecode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace
{

// Bytes from hex digits; spaces only group fields (little-endian as stored).
std::vector<unsigned char> bytes(const std::string &hex)
{
    // Digits are gathered across the whole text before being paired, so spacing has no effect on
    // the bytes: "0100 18" and "01 00 18" are the same.
    std::vector<unsigned char> b;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    // A last digit without a partner is dropped, so a case must be written with whole bytes.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return b;
}

// A table of `n` quads (or triples) whose entry i is grey i: blue, green, red i.
std::string greys(int n, bool quads = true)
{
    // Entry 0x1E becomes "1E1E1E00 " as a quad. A table of 256 quads is 1024 bytes, so pixels
    // after a 40-byte header start at 14 + 40 + 1024 = 1078, written 36040000. With 256 triples
    // and a core header it is 14 + 12 + 768 = 794, written 1A030000.
    static const char digit[] = "0123456789ABCDEF";
    std::string t;
    for (int i = 0; i < n; i++) {
        // The braces make a string of these two characters; parentheses would select the
        // constructor taking a count and a character.
        const std::string v{digit[i >> 4 & 15], digit[i & 15]};
        t += v + v + v + (quads ? "00 " : " ");
    }
    return t;
}

// The top byte is set, which no 0xRRGGBB colour has, so an open pixel cannot be mistaken for a
// drawn one, not even for black.
constexpr std::uint32_t OPEN = 0xFF000000; // a pixel the documentation leaves open

// File header with bfOffBits; bfSize is not read by a loader and left 0.
std::string fileheader(const char *offbits) { return std::string("424D 00000000 0000 0000 ") + offbits + " "; }

// RLE streams from "Bitmap Compression": its two examples.
const char RLE8_EXAMPLE[] = "03 04  05 06  00 03 45 56 67 00  02 78  00 02 05 01  02 78  00 00  09 1E  00 01";
// Both streams are 24 bytes, the 18000000 given as biSizeImage. Here 00 06 announces six pixels,
// which fill three bytes (45 56 67), so a fourth byte pads them to a word. In the RLE8 stream 00
// 03 announces three pixels with the same bytes and the same padding.
const char RLE4_EXAMPLE[] = "03 04  05 06  00 06 45 56 67 00  04 78  00 02 05 01  04 78  00 00  09 1E  00 01";

// One bitmap and what decode must make of it. The file is kept as hex text and turned into bytes
// only when the case runs.
struct Case {
    const char *name;
    std::string file;
    std::int64_t width, height;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB, top row first
};

// Joins two pixel lists end to end. The first is taken by value because it is extended and
// returned; nested calls build a picture from its top row down.
std::vector<std::uint32_t> row(std::vector<std::uint32_t> a, const std::vector<std::uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<std::uint32_t> open(int n) { return std::vector<std::uint32_t>(n, OPEN); }

// Expected values are worked out by hand. 5-5-5 pixel 0x0421 has 1 in each channel: 00001 repeated
// is 0000100001, whose top eight bits are 0x08. A 6-bit green of 1 gives 0x04. In the RLE8 example
// the bottom row gets 3 + 5 + 3 + 2 = 13 pixels, the delta moves to x 18 one row up, two more
// reach the width of 20, and after the end of line nine pixels start the top row.
TEST(BmpDecode, ValidFilesGiveTheirPixels)
{
    // info header: size, width, height, planes, bit count, compression, image size, 2 x resolution, colours used, important
    const Case cases[] = {
        {"24-bit, bottom-up: the first stored row is the bottom one",
         fileheader("36000000") + "28000000 02000000 02000000 0100 1800 00000000 00000000 00000000 00000000 00000000 00000000" +
             "0000FF 00FF00 0000  FF0000 FFFFFF 0000",
         2, 2, {0x0000FF, 0xFFFFFF, 0xFF0000, 0x00FF00}},
        {"24-bit, top-down: negative height, the first stored row is the top one",
         fileheader("36000000") + "28000000 02000000 FEFFFFFF 0100 1800 00000000 00000000 00000000 00000000 00000000 00000000" +
             "0000FF 00FF00 0000  FF0000 FFFFFF 0000",
         2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
        {"1-bit, colours used 0: a table of 2, the first pixel in the top bit",
         fileheader("3E000000") + "28000000 03000000 02000000 0100 0100 00000000 00000000 00000000 00000000 00000000 00000000" +
             "00000000 30201000  A0000000 40000000",
         3, 2, {0x000000, 0x102030, 0x000000, 0x102030, 0x000000, 0x102030}},
        {"4-bit, colours used 3: index 3 is past the table",
         fileheader("42000000") + "28000000 03000000 01000000 0100 0400 00000000 00000000 00000000 00000000 03000000 00000000" +
             "0000FF00 00FF0000 FF000000  01300000",
         3, 1, {0xFF0000, 0x00FF00, OPEN}},
        {"8-bit, colours used 0: a table of 256",
         fileheader("36040000") + "28000000 03000000 01000000 0100 0800 00000000 00000000 00000000 00000000 00000000 00000000" +
             greys(256) + "00 7F FF 00",
         3, 1, {0x000000, 0x7F7F7F, 0xFFFFFF}},
        {"core header, 1-bit: a table of 2 triples",
         fileheader("20000000") + "0C000000 0200 0100 0100 0100" + "0000FF FF0000" + "40000000", 2, 1,
         {0xFF0000, 0x0000FF}},
        {"core header, 8-bit: a table of 256 triples",
         fileheader("1A030000") + "0C000000 0300 0100 0100 0800" + greys(256, false) + "01 02 FE 00", 3, 1,
         {0x010101, 0x020202, 0xFEFEFE}},
        {"16-bit: 5-5-5, blue lowest, each channel's 5 bits repeated into 8",
         fileheader("36000000") + "28000000 03000000 01000000 0100 1000 00000000 00000000 00000000 00000000 00000000 00000000" +
             "007C 2104 FF7F 0000",
         3, 1, {0xFF0000, 0x080808, 0xFFFFFF}},
        {"16-bit bit fields 5-6-5, the masks after the 40-byte header",
         fileheader("42000000") + "28000000 03000000 01000000 0100 1000 03000000 00000000 00000000 00000000 00000000 00000000" +
             "00F80000 E0070000 1F000000  00F8 2000 1F00 0000",
         3, 1, {0xFF0000, 0x000400, 0x0000FF}},
        {"32-bit bit fields in a V4 header: red lowest, blue third",
         fileheader("7A000000") + "6C000000 01000000 01000000 0100 2000 03000000 00000000 00000000 00000000 00000000 00000000" +
             "FF000000 00FF0000 0000FF00 00000000" + std::string(52 * 2, '0') + "11223300",
         1, 1, {0x112233}},
        {"32-bit uncompressed: blue, green, red, unused",
         fileheader("36000000") + "28000000 01000000 01000000 0100 2000 00000000 00000000 00000000 00000000 00000000 00000000" +
             "332211FF",
         1, 1, {0x112233}},
        {"RLE8, the documentation's example: runs, an absolute run padded to a word, a delta, end of line and of bitmap",
         fileheader("36040000") + "28000000 14000000 03000000 0100 0800 01000000 18000000 00000000 00000000 00000000 00000000" +
             greys(256) + RLE8_EXAMPLE,
         20, 3,
         row(row(row(std::vector<std::uint32_t>(9, 0x1E1E1E), open(11)), row(open(18), {0x787878, 0x787878})),
             row({0x040404, 0x040404, 0x040404, 0x060606, 0x060606, 0x060606, 0x060606, 0x060606, 0x454545, 0x565656,
                  0x676767, 0x787878, 0x787878},
                 open(7)))},
        {"RLE4, the documentation's example: two indexes a byte, high nibble first",
         fileheader("76000000") + "28000000 1B000000 03000000 0100 0400 02000000 18000000 00000000 00000000 00000000 00000000" +
             greys(16) + RLE4_EXAMPLE,
         27, 3,
         row(row(row({0x010101, 0x0E0E0E, 0x010101, 0x0E0E0E, 0x010101, 0x0E0E0E, 0x010101, 0x0E0E0E, 0x010101}, open(18)),
                 row(open(23), {0x070707, 0x080808, 0x070707, 0x080808})),
             row({0, 0x040404, 0, 0, 0x060606, 0, 0x060606, 0, 0x040404, 0x050505, 0x050505, 0x060606, 0x060606,
                  0x070707, 0x070707, 0x080808, 0x070707, 0x080808},
                 open(9)))},
        {"RLE8: a run past the row's end leaves the rest open",
         fileheader("36040000") + "28000000 02000000 02000000 0100 0800 01000000 08000000 00000000 00000000 00000000 00000000" +
             greys(256) + "01 05  03 06  00 00  00 01",
         2, 2, row(open(2), {0x050505, OPEN})},
        {"RLE8: a stream without end of bitmap ends at biSizeImage",
         fileheader("36040000") + "28000000 02000000 01000000 0100 0800 01000000 02000000 00000000 00000000 00000000 00000000" +
             greys(256) + "01 05  01 06  00 01",
         2, 1, {0x050505, OPEN}},
    };
    for (const Case &c : cases) {
        // Adds the case's name to each failure below, since the loop shares the same lines between
        // all cases.
        SCOPED_TRACE(c.name);
        const bmpdecode::Decoded d = bmpdecode::decode(bytes(c.file));
        ASSERT_EQ(d.invalid, "");
        // decode leaves the pixel list empty when the picture is past its limit, so this has to
        // hold before pixels are compared.
        ASSERT_TRUE(d.pixelsknown);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        // An assertion and not an expectation, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(d.pixels.size(), c.pixels.size());
        for (std::size_t i = 0; i < d.pixels.size(); i++) {
            const bmpdecode::Rgb p = d.pixels[i];
            // An open pixel is stored as black by decode, so defined must be consulted first.
            // Without it, a skipped pixel would pass as a drawn 000000.
            const std::uint32_t got = d.defined[i] ? std::uint32_t(p.r) << 16 | p.g << 8 | p.b : OPEN;
            // The index is turned back into column and row, counted from the top left: with width
            // 3, pixel 4 is reported as 1,1.
            EXPECT_EQ(got, c.pixels[i]) << "pixel " << i % c.width << "," << i / c.width;
        }
    }
}

TEST(BmpDecode, RLE8AbsoluteRunOf255IsNoticed)
{
    // 255 is the longest absolute run one count byte can announce, and being odd it needs a
    // padding byte after its pixels.
    std::string run = "00 FF";
    for (int i = 0; i < 255; i++)
        run += " 07";
    // The width is 255 so that the run exactly fills the row. The stream is 2 + 255 + 1 + 2 = 260
    // bytes, which is the 04010000 in biSizeImage.
    const bmpdecode::Decoded d = bmpdecode::decode(bytes(
        fileheader("36040000") + "28000000 FF000000 01000000 0100 0800 01000000 04010000 00000000 00000000 00000000 00000000" +
        greys(256) + run + " 00  00 01"));
    ASSERT_EQ(d.invalid, "");
    EXPECT_TRUE(d.rle8absolute255);
    // This also proves that the padding byte is skipped: read as a command, it would pair with the
    // next 00 as an end of line, leaving a lone 01 and no end of bitmap.
    EXPECT_FALSE(d.rlenoend);
    EXPECT_FALSE(d.rleleft);
    // Pixel 254 is the last of the run, so its value shows that the run was drawn to its end.
    EXPECT_TRUE(d.defined[254]);
    EXPECT_EQ(d.pixels[254].r, 7);
}

// How a stream ends names the kind of a loader's misreading: at its end of
// bitmap, at biSizeImage without one, or at a run that leaves the picture.
TEST(BmpDecode, RLEStreamsEndingSoAreNoticed)
{
    // The picture is 2 x 2 with an 8-byte stream, so each stream below must be eight bytes long: a
    // shorter one would make the file invalid, and bytes past the eighth would not be read.
    const std::string head = fileheader("36040000") +
                             "28000000 02000000 02000000 0100 0800 01000000 08000000 00000000 00000000 00000000 00000000" +
                             greys(256);
    // The first stream fills both rows and ends properly. The second fills them too but runs out
    // after its last pixel. The third asks for three pixels at x 2, already the end of the row.
    // The fourth moves up two rows to row 2, which does not exist, and the run there is what sets
    // left.
    const struct {
        const char *stream;
        // left comes with noend in these cases because decode stops at the offending run, so the
        // end of bitmap in the third stream is never reached.
        bool noend, left;
    } cases[] = {
        {"02 05  00 00  02 06  00 01", false, false},
        {"02 05  00 00  01 06  01 07", true, false},
        {"02 05  03 06  00 00  00 01", true, true},
        {"02 05  00 02 00 02  01 06", true, true}, // a delta above the top row, then a run
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stream);
        const bmpdecode::Decoded d = bmpdecode::decode(bytes(head + c.stream));
        // Leaving the picture or lacking an end does not make a file invalid; decode reports these
        // through flags and keeps the pixels drawn so far.
        ASSERT_EQ(d.invalid, "");
        EXPECT_EQ(d.rlenoend, c.noend);
        EXPECT_EQ(d.rleleft, c.left);
    }
}

// decode returns at its first failed check, so each file has to pass all the checks before the one
// it is meant for. Moving a check in decode can therefore change which reason a file gets.
TEST(BmpDecode, InvalidFilesSayWhy)
{
    // The 28 bytes of an info header from planes onward, for one plane of 24 bits with the rest
    // zero. The header size, width and height put before it make up 40 bytes.
    const std::string info24 = "0100 1800 00000000 00000000 00000000 00000000 00000000 00000000";
    // A complete header for 20 x 3 pixels in RLE8 that promises 24 bytes of stream. Cutting the
    // example at 60 characters leaves 18 bytes, so the stream runs past the end.
    const std::string rle8 = "28000000 14000000 03000000 0100 0800 01000000 18000000 00000000 00000000 00000000 00000000";
    // Many files miss validity narrowly. Header size 7D is 125, one above the V5 size. The 2 x 2
    // picture needs two rows of 8 bytes and has 15. The table of 255 quads lacks one entry, and
    // the masks stop after 10 of 12 bytes. The mask 0x0F0F has two runs of set bits, and the 1-bit
    // file puts its pixels at 54 although its table ends at 62.
    const struct {
        std::string file;
        // Only the beginning of the message; it must be long enough to tell this reason from the
        // others decode can give.
        const char *reason;
    } cases[] = {
        {"424D 00000000 0000 0000 36000000 28", "shorter than the file header"},
        {fileheader("36000000") + "0C000000", "info header runs past the end"},
        {"424C 00000000 0000 0000 36000000 28000000 01000000 01000000" + info24 + "00000000", "no BM signature"},
        {fileheader("36000000") + "7D000000 01000000 01000000" + info24 + "00 00000000", "header size none of"},
        {fileheader("38000000") + "2A000000 01000000 01000000" + info24 + "0000 00000000", "header size none of"},
        {fileheader("5A000000") + "4C000000 01000000 01000000" + info24 + std::string(36 * 2, '0') + "00000000",
         "header size none of"},
        {fileheader("36000000") + "28000000 01000000 01000000 0200 1800 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
         "planes not 1"},
        {fileheader("36000000") + "28000000 00000000 01000000" + info24 + "00000000", "width not positive"},
        {fileheader("36000000") + "28000000 01000000 00000000" + info24 + "00000000", "height 0"},
        {fileheader("36000000") + "28000000 02000000 02000000" + info24 + "0000FF 00FF00 0000  FF0000 FFFFFF 00",
         "pixel rows run past the end"},
        {fileheader("36040000") + "28000000 14000000 FDFFFFFF 0100 0800 01000000 18000000 00000000 00000000 00000000 00000000" +
             greys(256) + RLE8_EXAMPLE,
         "top-down RLE bitmap"},
        {fileheader("36040000") + rle8 + greys(256) + std::string(RLE8_EXAMPLE).substr(0, 60),
         "RLE stream (biSizeImage) runs past the end"},
        {fileheader("36040000") + "28000000 14000000 03000000 0100 0800 01000000 00000000 00000000 00000000 00000000 00000000" +
             greys(256) + RLE8_EXAMPLE,
         "RLE bitmap without biSizeImage"},
        {fileheader("36040000") + "28000000 01000000 01000000 0100 0800 00000000 00000000 00000000 00000000 00000000 00000000" +
             greys(255),
         "colour table runs past the end"},
        {fileheader("42000000") + "28000000 01000000 01000000 0100 1000 03000000 00000000 00000000 00000000 00000000 00000000" +
             "00F80000 E0070000 1F00",
         "bit-field masks run past the end"},
        {fileheader("42000000") + "28000000 01000000 01000000 0100 1000 03000000 00000000 00000000 00000000 00000000 00000000" +
             "0F0F0000 E0070000 1F000000 0000 0000",
         "bit-field mask is not contiguous"},
        {fileheader("42000000") + "28000000 01000000 01000000 0100 1800 03000000 00000000 00000000 00000000 00000000 00000000" +
             "00F80000 E0070000 1F000000 00000000",
         "bit fields with a bit count other than 16, 32"},
        {fileheader("1A000000") + "0C000000 0100 0100 0100 1000 0000 0000", "core header with a bit count other than"},
        {fileheader("36000000") + "28000000 01000000 01000000 0100 0200 00000000 00000000 00000000 00000000 00000000 00000000" +
             "00000000 00000000 00000000 00000000 00000000",
         "uncompressed with a bit count other than"},
        {fileheader("36000000") + "28000000 01000000 01000000 0100 1800 04000000 00000000 00000000 00000000 00000000 00000000" +
             "00000000",
         "compression none of"},
        {fileheader("36000000") + "28000000 01000000 01000000 0100 0100 00000000 00000000 00000000 00000000 00000000 00000000" +
             "00000000 FFFFFF00 80000000",
         "pixels (bfOffBits) begin inside"},
        {fileheader("40000000") + "28000000 01000000 01000000" + info24 + "00000000", "bfOffBits past the end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        const bmpdecode::Decoded d = bmpdecode::decode(bytes(c.file));
        // Only as many characters as the expected reason has are compared, and the full message is
        // printed on failure. A file wrongly taken as valid has an empty reason, which matches
        // none of these.
        EXPECT_EQ(d.invalid.substr(0, std::string(c.reason).size()), c.reason) << d.invalid;
    }
}

} // namespace
