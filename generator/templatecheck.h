// Whether a bitmap file is one the platform's loader may be given: its headers
// describe a valid bitmap, and everything the loader reads (headers, colour
// masks, colour table, pixels) lies inside the file. The loader is not
// trusted with anything else (it reads past the end of a file that promises
// more than it holds, and some loaders take layouts the format forbids), so
// the run checks this first. All sizes are computed in 64 bits.
#pragma once

#include "bmplayout.h"

#include <cstddef>
#include <cstdint>

// Bytes of the file that the check needs to see: file header and the largest info header.
constexpr std::size_t TEMPLATE_HEAD_BYTES = 14 + 124;

// `head` holds the first min(TEMPLATE_HEAD_BYTES, filesize) bytes of the file.
inline bool templateplausible(const unsigned char *head, std::size_t headbytes, std::uint64_t filesize)
{
    auto le = [&](std::size_t at, int n) -> std::uint32_t {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; i--)
            v = v << 8 | head[at + i];
        return v;
    };
    if (headbytes < 14 + 12 || head[0] != 'B' || head[1] != 'M')
        return false;
    const std::uint64_t offbits = le(10, 4), infosize = le(14, 4);
    const bool core = infosize == 12; // OS/2 core header: 16-bit sizes, no compression, 3-byte colour entries
    // The documented info headers: BITMAPINFOHEADER, BITMAPV4HEADER, BITMAPV5HEADER.
    const bool info = infosize == 40 || infosize == 108 || infosize == 124;
    std::int64_t width, height;
    std::uint32_t planes, bitcount, compression = 0, sizeimage = 0, clrused = 0;
    if (core) {
        width = le(18, 2);
        height = le(20, 2);
        planes = le(22, 2);
        bitcount = le(24, 2);
    } else if (info && headbytes >= 14 + infosize) {
        width = static_cast<std::int32_t>(le(18, 4));
        height = static_cast<std::int32_t>(le(22, 4));
        planes = le(26, 2);
        bitcount = le(28, 2);
        compression = le(30, 4);
        sizeimage = le(34, 4);
        clrused = le(46, 4);
    } else {
        return false;
    }
    if (width <= 0 || height == 0 || planes != 1 || offbits < 14 + infosize || offbits > filesize)
        return false;
    const bool rle = compression == 1 || compression == 2; // BI_RLE8, BI_RLE4
    if (rle ? bitcount != (compression == 1 ? 8u : 4u) : compression != 0 && compression != 3)
        return false;
    if (bitcount != 1 && bitcount != 4 && bitcount != 8 && bitcount != 16 && bitcount != 24 && bitcount != 32)
        return false;
    if ((core && (bitcount == 16 || bitcount == 32)) || (compression == 3 && bitcount != 16 && bitcount != 32))
        return false; // the core header knows no 16 or 32 bits; bit fields are for 16 and 32 bits only
    // A compressed bitmap is bottom-up by definition: a negative height with RLE is invalid.
    if (rle && height < 0)
        return false;

    // The colour masks and table follow the info header, wherever the pixels begin.
    // BI_BITFIELDS after a 40-byte header adds its three 4-byte masks (longer
    // headers hold them). The table holds biClrUsed entries, or 2^bitcount when
    // that is 0 at 8 bits or fewer. At 8 bits or fewer the format allows up to
    // 2^bitcount entries: a larger count declares a table that no pixel can
    // index and that no valid file holds, so it is refused. Above 8 bits
    // biClrUsed declares an optional table of that many entries.
    const std::uint64_t masks = compression == 3 && infosize == 40 ? 12 : 0;
    if (compression == 3) { // red, green, blue: each mask's bits must be one run
        for (std::size_t at = 54; at < 66; at += 4) {
            if (headbytes < at + 4)
                return false;
            const std::uint32_t mask = le(at, 4);
            const std::uint32_t low = mask & (~mask + 1); // its lowest set bit
            if (mask && ((mask + low) & mask))
                return false;
        }
    }
    const std::uint64_t most = bitcount <= 8 ? std::uint64_t(1) << bitcount : 0;
    if (bitcount <= 8 && clrused > most)
        return false;
    const std::uint64_t colours = clrused ? clrused : most;
    const std::uint64_t headersend = 14 + infosize + masks + colours * (core ? 3 : 4);
    // All of it lies in the file, before the pixels.
    if (headersend > filesize || offbits < headersend)
        return false;

    if (rle) // the stream is biSizeImage bytes from the pixel offset
        return sizeimage > 0 && offbits + sizeimage <= filesize;
    // rows * height <= bytes after offbits, without overflow
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    return dibrowbytes(width, static_cast<int>(bitcount)) <= (filesize - offbits) / rows;
}
