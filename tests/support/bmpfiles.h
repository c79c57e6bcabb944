// Writes bitmap files (every header layout, template pictures of any depth)
// and reads back the generator's output.
#pragma once

#include "lebytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// The fields of a bitmap file's headers that the tests set; the rest stay 0.
struct BmpHeaders {
    std::uint32_t header = 40;          // biSize: 12 (core), 40, 108 (V4) or 124 (V5)
    std::int32_t width = 0, height = 0; // height < 0: top-down (not in a core header)
    int bitcount = 24;
    std::uint32_t compression = 0; // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    std::uint32_t sizeimage = 0;   // biSizeImage
    std::uint32_t colours = 0;     // biClrUsed
    std::uint32_t masks[3] = {};   // red, green, blue: with bit fields, at offset 54 (after a 40-byte header)
};

// A bitmap file of the format's layout: the file header, the info header,
// `extra` bytes (palette or masks) and `rest` bytes (pixels and anything
// after them), both zero but for the masks, which the caller then fills.
// bfOffBits points past `extra`; bfSize is the whole file.
inline std::vector<unsigned char> bmpfile(const BmpHeaders &h, std::uint32_t extra, std::size_t rest)
{
    const std::uint32_t offbits = 14 + h.header + extra;
    std::vector<unsigned char> b(offbits + rest);
    b[0] = 'B';
    b[1] = 'M';
    putle(b, 2, std::uint32_t(b.size()), 4);
    putle(b, 10, offbits, 4);
    putle(b, 14, h.header, 4);
    if (h.header == 12) { // BITMAPCOREHEADER: 16-bit fields, nothing after the depth
        putle(b, 18, std::uint32_t(h.width), 2);
        putle(b, 20, std::uint32_t(h.height), 2);
        putle(b, 22, 1, 2);
        putle(b, 24, std::uint32_t(h.bitcount), 2);
        return b;
    }
    putle(b, 18, std::uint32_t(h.width), 4);
    putle(b, 22, std::uint32_t(h.height), 4);
    putle(b, 26, 1, 2);
    putle(b, 28, std::uint32_t(h.bitcount), 2);
    putle(b, 30, h.compression, 4);
    putle(b, 34, h.sizeimage, 4);
    putle(b, 46, h.colours, 4);
    if (h.compression == 3)
        for (int i = 0; i < 3; i++)
            putle(b, 54 + 4 * i, h.masks[i], 4);
    if (h.header >= 108)
        putle(b, 70, 0x73524742, 4); // bV4CSType: "sRGB"
    return b;
}

inline bool writebytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// colour(x, y) gives 0xRRGGBB for the pixel at column x, row y (top row 0).
// Depths 1, 4 and 8 use a palette of the first colours met (up to 2^depth).
inline bool writebmp(const std::string &path, int width, int height, int depth,
                     const std::function<std::uint32_t(int, int)> &colour, bool topdown = false)
{
    std::vector<std::uint32_t> palette;
    auto index = [&](std::uint32_t c) -> std::uint32_t {
        for (std::size_t i = 0; i < palette.size(); i++)
            if (palette[i] == c)
                return static_cast<std::uint32_t>(i);
        if (palette.size() < (1u << depth))
            palette.push_back(c);
        return static_cast<std::uint32_t>(palette.size() - 1);
    };
    const std::size_t row = ((std::size_t(width) * depth + 31) / 32) * 4;
    std::vector<unsigned char> pixels(row * height);
    for (int y = 0; y < height; y++) {
        unsigned char *line = &pixels[(topdown ? y : height - 1 - y) * row];
        for (int x = 0; x < width; x++) {
            const std::uint32_t c = colour(x, y);
            const unsigned r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            switch (depth) {
            case 1: line[x / 8] |= index(c) << (7 - x % 8); break;
            case 4: line[x / 2] |= index(c) << (x % 2 ? 0 : 4); break;
            case 8: line[x] = static_cast<unsigned char>(index(c)); break;
            case 16: {
                const unsigned w = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                line[2 * x] = w & 0xFF;
                line[2 * x + 1] = w >> 8;
                break;
            }
            default: {
                const int n = depth / 8;
                line[n * x] = b;
                line[n * x + 1] = g;
                line[n * x + 2] = r;
            }
            }
        }
    }
    const std::uint32_t colours = depth <= 8 ? (1u << depth) : 0;
    palette.resize(colours);
    BmpHeaders h;
    h.width = width;
    h.height = topdown ? -height : height;
    h.bitcount = depth;
    h.sizeimage = std::uint32_t(pixels.size());
    h.colours = colours;
    std::vector<unsigned char> file = bmpfile(h, 4 * colours, pixels.size());
    for (std::uint32_t i = 0; i < colours; i++)
        putle(file, 54 + 4 * i, palette[i], 4); // RGBQUAD: blue, green, red, 0
    std::copy(pixels.begin(), pixels.end(), file.end() - std::ptrdiff_t(pixels.size()));
    return writebytes(path, file);
}

inline std::vector<unsigned char> readfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A 16-bit bottom-up picture as the generator writes it; pixel(x, y) counts y from the top.
struct Out16 {
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
    std::size_t row = 0;
    std::uint16_t pixel(int x, int y) const
    {
        return static_cast<std::uint16_t>(le(bytes, 58 + (height - 1 - y) * row + 2 * x, 2));
    }
};
