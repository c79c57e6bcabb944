// Whether a bitmap file's headers describe pixels that its length can hold.
// The platform's loader is not trusted with a file that promises more bytes
// than it has (it reads past the end), so the run checks this first.
#pragma once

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
    const std::uint32_t offbits = le(10, 4), infosize = le(14, 4);
    std::int64_t width, height;
    std::uint32_t planes, bitcount, compression = 0, sizeimage = 0;
    if (infosize == 12) { // OS/2 core header
        width = le(18, 2);
        height = le(20, 2);
        planes = le(22, 2);
        bitcount = le(24, 2);
    } else if (infosize >= 40 && infosize <= 124 && headbytes >= 14 + infosize) {
        width = static_cast<std::int32_t>(le(18, 4));
        height = static_cast<std::int32_t>(le(22, 4));
        planes = le(26, 2);
        bitcount = le(28, 2);
        compression = le(30, 4);
        sizeimage = le(34, 4);
    } else {
        return false;
    }
    if (width <= 0 || height == 0 || planes != 1 || offbits < 14 + infosize || offbits > filesize)
        return false;
    if (height < 0)
        height = -height;
    switch (compression) {
    case 0: // BI_RGB
    case 3: // BI_BITFIELDS
        if (bitcount != 1 && bitcount != 4 && bitcount != 8 && bitcount != 16 && bitcount != 24 && bitcount != 32)
            return false;
        { // rows * height <= bytes after offbits, without overflow
            const std::uint64_t row = static_cast<std::uint64_t>((width * bitcount + 31) / 32) * 4;
            return row <= (filesize - offbits) / static_cast<std::uint64_t>(height);
        }
    case 1: // BI_RLE8
    case 2: // BI_RLE4
        return bitcount == (compression == 1 ? 8u : 4u) && sizeimage > 0 && offbits + std::uint64_t(sizeimage) <= filesize;
    default:
        return false;
    }
}
