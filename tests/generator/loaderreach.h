// How far the platform's loader reads into a BMP file, worked out by the fuzz
// verdict on its own from the format's documentation (the file header, the
// info headers, masks, colour tables, rows and RLE streams) and from what
// Wine's loader is known to read besides: a colour table of up to 256
// entries whatever the depth, the byte after it, and pixels right after the
// table when bfOffBits is 0. Each stretch the loader reads is listed with its
// offset, then every one is held against the file's length. Kept apart from
// the generator's template check, which it judges. Pure.
#pragma once

#include "lebytes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct Reach {
    // What makes loading the file unsafe: a stretch past the file's end, a
    // size that wraps, a layout whose extent the format does not give; "" when
    // every byte the loader reads lies in the file.
    std::string unsafe;
    bool topdownrle = false; // compressed and top-down: Windows' loader refuses it
    std::int64_t width = 0, height = 0; // the picture by its header, height in rows
    // Where the furthest stretch ends (one past its last byte), when every
    // stretch up to the answer has an extent; else `extent` is false.
    bool extent = false;
    std::uint64_t end = 0;
};

inline Reach loaderreach(const std::vector<unsigned char> &b)
{
    Reach r;
    const std::uint64_t length = b.size();
    auto unsafe = [&](std::string why) {
        r.unsafe = std::move(why);
        return r;
    };
    struct Stretch {
        const char *what;
        std::uint64_t at, count, each; // count items of `each` bytes from offset `at`
    };
    // Past the end when at + count * each > length, worked out without
    // overflow; a stretch of no bytes reads nothing.
    auto past = [&](const Stretch &s) {
        return s.count && s.each && (s.at > length || s.count > (length - s.at) / s.each);
    };
    // A stretch's end, counted towards the furthest one.
    auto reach = [&](std::uint64_t at, std::uint64_t count, std::uint64_t each) {
        r.extent = true;
        const bool beyond = count && each && (each > UINT64_MAX / count || count * each > UINT64_MAX - at);
        r.end = std::max(r.end, beyond ? UINT64_MAX : at + count * each);
    };
    if (past({"", 0, 18, 1})) {
        reach(0, 18, 1);
        return unsafe("the file header and the header size past the end");
    }
    if (b[0] != 'B' || b[1] != 'M')
        return unsafe("no BM signature: not the layout whose extent this works out");
    const std::uint64_t header = le(b, 14, 4);
    // BITMAPCOREHEADER 12, BITMAPINFOHEADER 40, BITMAPV4HEADER 108, BITMAPV5HEADER 124.
    if (header != 12 && header != 40 && header != 108 && header != 124)
        return unsafe("a header size the format does not document");
    if (past({"", 14, header, 1})) {
        reach(0, 14 + header, 1);
        return unsafe("the info header past the end");
    }

    const bool core = header == 12;
    std::int64_t width, height;
    std::uint64_t bits, compression = 0, image = 0, used = 0;
    if (core) { // unsigned 16-bit width and height, always uncompressed
        width = le(b, 18, 2);
        height = le(b, 20, 2);
        bits = le(b, 24, 2);
    } else {
        width = static_cast<std::int32_t>(le(b, 18, 4));
        height = static_cast<std::int32_t>(le(b, 22, 4));
        bits = le(b, 28, 2);
        compression = le(b, 30, 4);
        image = le(b, 34, 4);
        used = le(b, 46, 4);
    }
    r.width = width;
    r.height = height < 0 ? -height : height;
    if (width < 0)
        return unsafe("a negative width: the row length wraps");
    // BI_RGB 0, BI_RLE8 1, BI_RLE4 2, BI_BITFIELDS 3: the others' pixel data has no documented extent.
    if (compression > 3)
        return unsafe("a compression whose extent the format does not give");
    const bool rle = compression == 1 || compression == 2;
    // "Top-down DIBs cannot be compressed": Windows' loader refuses them.
    r.topdownrle = rle && height < 0;

    std::vector<Stretch> reads;
    std::uint64_t after = 14 + header; // the end of what precedes the pixels
    if (compression == 3 && header == 40) { // three DWORD masks follow the 40-byte header
        reads.push_back({"the bit-field masks", after, 3, 4});
        after += 12;
    }
    // The colour table, RGBTRIPLEs after the core header, RGBQUADs otherwise,
    // read as far as either loader reads it:
    // - Windows, by the documentation of BITMAPINFOHEADER: at 8 bits or fewer
    //   the table holds 2^n entries, or biClrUsed when that is set and smaller
    //   (a larger biClrUsed is taken as the largest table the depth allows);
    //   above 8 bits biClrUsed entries of an optional table. A core header
    //   always has 2^n below 9 bits.
    // - Wine's loader (user32's BITMAP_Load): biClrUsed entries up to 256, or
    //   2^n when it is 0 below 9 bits, and the byte right after them, which it
    //   reads as the first pixel.
    const std::uint64_t depthentries = bits <= 8 ? std::uint64_t(1) << bits : 0;
    const std::uint64_t documented = core || used == 0 ? depthentries : bits <= 8 ? std::min(used, depthentries) : used;
    const std::uint64_t wine = core || used == 0 ? depthentries : std::min<std::uint64_t>(used, 256);
    const std::uint64_t entry = core ? 3 : 4;
    reads.push_back({"the colour table", after, documented, entry});
    reads.push_back({"the colour table", after, wine, entry});
    reads.push_back({"the byte after the colour table", after + wine * entry, 1, 1});
    // Where the pixels begin when bfOffBits is 0: after the table as far as it is read.
    after += std::max(documented, wine) * entry;

    const std::uint64_t offbits = le(b, 10, 4);
    // Wine's loader takes bfOffBits less the file header's 14 bytes.
    if (offbits != 0 && offbits < 14)
        return unsafe("a pixel offset inside the file header: the loader's offset wraps");
    const std::uint64_t from = offbits ? offbits : after; // 0: Wine's loader takes the pixels after the table
    if (rle) {
        if (image == 0)
            return unsafe("an RLE stream of no stated length");
        reads.push_back({"the RLE stream", from, image, 1});
    } else {
        // Rows of width x bits, padded to whole DWORDs.
        const std::uint64_t row = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
        reads.push_back({"the pixel rows", from, static_cast<std::uint64_t>(r.height), row});
    }
    for (const Stretch &s : reads)
        reach(s.at, s.count, s.each);
    for (const Stretch &s : reads)
        if (past(s))
            return unsafe(std::string(s.what) + " past the end");
    return r;
}

} // namespace fuzz
