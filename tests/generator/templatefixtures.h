// Small template files of every header layout the platform's loader takes,
// their byte counts worked out by hand, for the template check's tests and as
// the fuzz campaign's seeds.
#pragma once

#include "bmpfiles.h"
#include "lebytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace templatefixtures {

struct Layout {
    const char *name;
    std::uint32_t header; // 12 (core), 40, 108 (V4) or 124 (V5)
    std::int32_t width, height;
    int bitcount, compression; // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    std::uint32_t extra;       // palette or masks between the headers and the pixels
    std::uint32_t pixels;      // rows padded to four bytes, or the RLE stream
    const char *stream = nullptr; // an RLE stream written out (hex bytes, `pixels` of them)
};

// Good files, their byte counts worked out by hand.
inline const Layout GOOD[] = {
    {"40-byte header, 24-bit, rows padded 15 to 16", 40, 5, 3, 24, 0, 0, 3 * 16},
    {"40-byte header, 24-bit, top-down", 40, 5, -3, 24, 0, 0, 3 * 16},
    {"40-byte header, 1-bit, palette of 2", 40, 9, 2, 1, 0, 2 * 4, 2 * 4},
    {"40-byte header, 4-bit, palette of 16", 40, 3, 3, 4, 0, 16 * 4, 3 * 4},
    {"40-byte header, 8-bit, palette of 256", 40, 6, 2, 8, 0, 256 * 4, 2 * 8},
    {"40-byte header, 16-bit", 40, 3, 2, 16, 0, 0, 2 * 8},
    {"40-byte header, 32-bit", 40, 3, 2, 32, 0, 0, 2 * 12},
    {"40-byte header, 16-bit bit fields, masks after it", 40, 3, 2, 16, 3, 3 * 4, 2 * 8},
    {"40-byte header, 32-bit bit fields, masks after it", 40, 3, 2, 32, 3, 3 * 4, 2 * 12},
    {"40-byte header, RLE8", 40, 4, 2, 8, 1, 256 * 4, 2 * 4},
    {"40-byte header, RLE4", 40, 4, 2, 4, 2, 16 * 4, 2 * 4},
    {"core 12-byte header, 24-bit", 12, 5, 3, 24, 0, 0, 3 * 16},
    {"core 12-byte header, 1-bit, palette of 2 triples", 12, 9, 2, 1, 0, 2 * 3, 2 * 4},
    {"core 12-byte header, 8-bit, palette of 256 triples", 12, 6, 2, 8, 0, 256 * 3, 2 * 8},
    {"V4 header, 32-bit bit fields", 108, 3, 2, 32, 3, 0, 2 * 12},
    {"V4 header, 24-bit top-down", 108, 5, -3, 24, 0, 0, 3 * 16},
    {"V5 header, 16-bit bit fields", 124, 3, 2, 16, 3, 0, 2 * 8},
    {"V5 header, 24-bit", 124, 5, 3, 24, 0, 0, 3 * 16},
    {"V5 header, RLE8", 124, 4, 2, 8, 1, 256 * 4, 2 * 4},
    {"40-byte header, 1-bit, top-down", 40, 9, -2, 1, 0, 2 * 4, 2 * 4},
    {"40-byte header, 4-bit, top-down", 40, 3, -3, 4, 0, 16 * 4, 3 * 4},
    {"40-byte header, 8-bit, top-down", 40, 6, -2, 8, 0, 256 * 4, 2 * 8},
    {"40-byte header, 16-bit, top-down", 40, 3, -2, 16, 0, 0, 2 * 8},
    {"40-byte header, 32-bit, top-down", 40, 3, -2, 32, 0, 0, 2 * 12},
    {"40-byte header, 16-bit bit fields, top-down", 40, 3, -2, 16, 3, 3 * 4, 2 * 8},
    {"core 12-byte header, 4-bit, palette of 16 triples", 12, 3, 3, 4, 0, 16 * 3, 3 * 4},
    // Larger than the grid one way: the template shows beside or below it.
    {"40-byte header, 24-bit, wider than the grid", 40, 1700, 3, 24, 0, 0, 3 * 5100},
    {"40-byte header, 1-bit, taller than the grid", 40, 8, 2300, 1, 0, 2 * 4, 2300 * 4},
    // Rows: 3 encoded + 5 absolute (padded), end of line; 2 encoded, delta 3
    // right, 3 encoded, end of line; 3 absolute (padded) + 5 encoded, end of bitmap.
    {"40-byte header, RLE8, runs of both kinds and a delta", 40, 8, 3, 8, 1, 256 * 4, 32,
     "03 05  00 05 10 11 12 13 14 00  00 00  02 07  00 02 03 00  03 08  00 00  00 03 20 21 22 00  05 09  00 01"},
    // 3 encoded + 5 absolute (3 bytes, padded), end of line; delta 4 right, 4 encoded, end of bitmap.
    {"40-byte header, RLE4, runs of both kinds and a delta", 40, 8, 2, 4, 2, 16 * 4, 18,
     "03 12  00 05 34 56 70 00  00 00  00 02 04 00  04 9A  00 01"},
    // One row of 300: an absolute run of 255 (padded), 45 encoded, end of bitmap.
    {"40-byte header, RLE8, an absolute run of 255", 40, 300, 1, 8, 1, 256 * 4, 262,
     "00 FF "
     "03 0A 11 18 1F 26 2D 34 3B 42 49 50 57 5E 65 6C 73 7A 81 88 8F 96 9D A4 AB B2 B9 C0 C7 CE D5 DC "
     "E3 EA F1 F8 FF 06 0D 14 1B 22 29 30 37 3E 45 4C 53 5A 61 68 6F 76 7D 84 8B 92 99 A0 A7 AE B5 BC "
     "C3 CA D1 D8 DF E6 ED F4 FB 02 09 10 17 1E 25 2C 33 3A 41 48 4F 56 5D 64 6B 72 79 80 87 8E 95 9C "
     "A3 AA B1 B8 BF C6 CD D4 DB E2 E9 F0 F7 FE 05 0C 13 1A 21 28 2F 36 3D 44 4B 52 59 60 67 6E 75 7C "
     "83 8A 91 98 9F A6 AD B4 BB C2 C9 D0 D7 DE E5 EC F3 FA 01 08 0F 16 1D 24 2B 32 39 40 47 4E 55 5C "
     "63 6A 71 78 7F 86 8D 94 9B A2 A9 B0 B7 BE C5 CC D3 DA E1 E8 EF F6 FD 04 0B 12 19 20 27 2E 35 3C "
     "43 4A 51 58 5F 66 6D 74 7B 82 89 90 97 9E A5 AC B3 BA C1 C8 CF D6 DD E4 EB F2 F9 00 07 0E 15 1C "
     "23 2A 31 38 3F 46 4D 54 5B 62 69 70 77 7E 85 8C 93 9A A1 A8 AF B6 BD C4 CB D2 D9 E0 E7 EE F5 "
     "00  2D 07  00 01"},
};

// The whole file: headers, palette or masks, then the pixels (a pattern of
// bytes, or for RLE the stream written out or one run of colour 1 per row),
// then `trailing` spare bytes. Palette entries and pixels vary, so that a
// reader that mixes up rows, channels or entries shows it.
inline std::vector<unsigned char> bmp(const Layout &l, std::size_t trailing = 0)
{
    BmpHeaders h;
    h.header = l.header;
    h.width = l.width;
    h.height = l.height;
    h.bitcount = l.bitcount;
    h.compression = std::uint32_t(l.compression);
    h.sizeimage = l.compression == 1 || l.compression == 2 ? l.pixels : 0;
    const bool five = l.bitcount == 16; // masks: in the V4 and V5 headers, else after the header
    h.masks[0] = five ? 0x7C00 : 0xFF0000;
    h.masks[1] = five ? 0x03E0 : 0x00FF00;
    h.masks[2] = five ? 0x001F : 0x0000FF;
    std::vector<unsigned char> b = bmpfile(h, l.extra, l.pixels + trailing);
    const std::uint32_t offbits = 14 + l.header + l.extra;
    if (l.compression != 3) // a palette: entry i, blue, green, red (and 0 in a quad)
        for (std::uint32_t at = 14 + l.header, i = 0; at < offbits; i++) {
            const int n = l.header == 12 ? 3 : 4;
            b[at] = static_cast<unsigned char>(47 * i + 13);
            b[at + 1] = static_cast<unsigned char>(101 * i + 7);
            b[at + 2] = static_cast<unsigned char>(29 * i + 200);
            at += n;
        }
    if (l.compression == 0)
        for (std::uint32_t k = 0; k < l.pixels; k++)
            b[offbits + k] = static_cast<unsigned char>(73 * k + 41);
    if (l.header == 12)
        return b;
    if (l.stream) {
        std::size_t at = offbits;
        for (const char *c = l.stream; *c; c++)
            if (*c != ' ') {
                b[at++] = static_cast<unsigned char>(std::stoul(std::string(c, 2), nullptr, 16));
                c++;
            }
    } else if (l.compression == 1 || l.compression == 2) {
        const std::int32_t rows = l.height < 0 ? -l.height : l.height;
        for (std::int32_t r = 0; r < rows; r++) { // a run of `width` pixels, then end of line or of bitmap
            const std::size_t at = offbits + 4 * r;
            b[at] = static_cast<unsigned char>(l.width);
            b[at + 1] = l.compression == 1 ? 1 : 0x11;
            b[at + 3] = r + 1 == rows ? 1 : 0;
        }
    }
    return b;
}

// A colour table claimed longer than the depth can index: a 1-bit 9 x 2
// picture with biClrUsed 257, the file ending at the claimed table's last
// entry (54 + 257 * 4 = 1082 bytes), its two rows of 4 bytes the table's last
// 8 bytes (bfOffBits 1074). Wine's loader reads min(257, 256) entries and the
// byte after them (to byte 1079), Windows as documented at most 2^1: every
// byte either reads lies in the file. Entries 0 and 1 are bmp()'s; the top
// row is 10100101 1, the bottom one 01011010 0 (first pixel leftmost).
inline std::vector<unsigned char> claimedtable257()
{
    std::vector<unsigned char> b = bmp({"", 40, 9, 2, 1, 0, 257 * 4, 0});
    putle(b, 10, 1074, 4);
    putle(b, 46, 257, 4);
    const unsigned char rows[8] = {0x5A, 0x00, 0x00, 0x00, 0xA5, 0x80, 0x00, 0x00}; // bottom row first
    for (int i = 0; i < 8; i++)
        b[1074 + i] = rows[i];
    return b;
}

} // namespace templatefixtures
