// Writes template bitmaps of any depth and reads back the generator's output.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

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
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    std::vector<unsigned char> file(offset);
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            file[at + i] = v >> (8 * i) & 0xFF;
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, offset + std::uint32_t(pixels.size()), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, topdown ? -height : height, 4);
    put(26, 1, 2);
    put(28, depth, 2);
    put(34, std::uint32_t(pixels.size()), 4);
    put(46, colours, 4);
    for (std::uint32_t i = 0; i < colours; i++)
        put(54 + 4 * i, palette[i], 4); // RGBQUAD: blue, green, red, 0
    file.insert(file.end(), pixels.begin(), pixels.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

inline std::vector<unsigned char> readfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::uint32_t le(const std::vector<unsigned char> &b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
    return v;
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
