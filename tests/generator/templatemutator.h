// Malformed templates made from good ones: header fields set to edge values,
// signs flipped, the file cut or padded, random bytes. Pure and reproducible:
// case `index` of campaign `seed` is always the same file.
#pragma once

#include "templatefixtures.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz
{

// splitmix64: small, fast, and the same on every compiler.
struct Rng {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t n) { return n ? static_cast<std::uint32_t>(next() % n) : 0; }
    template <typename T, std::size_t N> T pick(const T (&values)[N]) { return values[below(N)]; }
};

struct Template {
    std::vector<unsigned char> bytes;
    std::string what; // the seed's name and each mutation, for the fault list
};

enum class FieldKind { size, offset, bitcount, compression, count, mask, planes };

struct Field {
    const char *name;
    std::uint32_t at;
    int bytes;
    FieldKind kind;
};

inline std::vector<Field> concat(std::vector<Field> a, const std::vector<Field> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where the fields sit: the file header, then the core or the longer info header.
inline std::vector<Field> fieldsof(std::uint32_t header)
{
    std::vector<Field> f = {{"bfSize", 2, 4, FieldKind::size},
                            {"bfOffBits", 10, 4, FieldKind::offset},
                            {"biSize", 14, 4, FieldKind::offset}};
    if (header == 12)
        return concat(f, {{"bcWidth", 18, 2, FieldKind::size},
                          {"bcHeight", 20, 2, FieldKind::size},
                          {"bcPlanes", 22, 2, FieldKind::planes},
                          {"bcBitCount", 24, 2, FieldKind::bitcount}});
    const std::vector<Field> info = {{"biWidth", 18, 4, FieldKind::size},
                                     {"biHeight", 22, 4, FieldKind::size},
                                     {"biPlanes", 26, 2, FieldKind::planes},
                                     {"biBitCount", 28, 2, FieldKind::bitcount},
                                     {"biCompression", 30, 4, FieldKind::compression},
                                     {"biSizeImage", 34, 4, FieldKind::size},
                                     {"biClrUsed", 46, 4, FieldKind::count},
                                     {"biClrImportant", 50, 4, FieldKind::count},
                                     {"red mask", 54, 4, FieldKind::mask},
                                     {"green mask", 58, 4, FieldKind::mask},
                                     {"blue mask", 62, 4, FieldKind::mask},
                                     {"alpha mask", 66, 4, FieldKind::mask}};
    f.insert(f.end(), info.begin(), info.end());
    return f;
}

inline std::uint32_t edgevalue(FieldKind kind, std::uint32_t old, Rng &rng)
{
    // Edges of the arithmetic a reader does: zero, one, row padding, the
    // fixed buffer's bounds, 16-bit and 32-bit limits and their signs.
    static const std::uint32_t sizes[] = {
        0,      1,      2,       3,          4,          7,          8,          15,         16,        17,   31,
        32,     33,     64,      255,        256,        1000,       1601,       2154,       2155,      4096, 0x7FFF,
        0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFF8000};
    static const std::uint32_t offsets[] = {0,   1,   12,  13,  14,   26,   40,         54,         66,        70,
                                            108, 122, 124, 138, 1078, 4096, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    static const std::uint32_t bitcounts[] = {0, 1, 2, 3, 4, 5, 8, 15, 16, 24, 32, 48, 64, 0x8000, 0xFFFF};
    static const std::uint32_t compressions[] = {0, 1, 2, 3, 4, 5, 6, 11, 0x7FFFFFFF, 0xFFFFFFFF};
    static const std::uint32_t counts[] = {0, 1, 2, 15, 16, 17, 255, 256, 257, 0x10000, 0x40000000, 0xFFFFFFFF};
    static const std::uint32_t masks[] = {0,          1,          0x1F,       0x3E0,      0x7C00,
                                          0x7E0,      0xF800,     0xFF,       0xFF00,     0xFF0000,
                                          0xFF000000, 0x80000000, 0xFFFFFFFF, 0x0F0F0F0F, 0xF0F0F0F0};
    static const std::uint32_t planes[] = {0, 1, 2, 0xFFFF};
    switch (rng.below(4)) {
    case 0: return ~old + 1;                               // sign flipped
    case 1: return old + (rng.below(33) - 16);             // nudged by up to 16
    case 2: return static_cast<std::uint32_t>(rng.next()); // anything
    default:
        switch (kind) {
        case FieldKind::size: return rng.pick(sizes);
        case FieldKind::offset: return rng.pick(offsets);
        case FieldKind::bitcount: return rng.pick(bitcounts);
        case FieldKind::compression: return rng.pick(compressions);
        case FieldKind::count: return rng.pick(counts);
        case FieldKind::mask: return rng.pick(masks);
        case FieldKind::planes: return rng.pick(planes);
        }
    }
    return old;
}

inline std::string hex(std::uint32_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        s += digits[v >> shift & 15];
    return s;
}

// One mutation of `b` (whose info header is `header` bytes), described in `what`.
inline void mutateonce(std::vector<unsigned char> &b, std::uint32_t header, Rng &rng, std::string &what)
{
    const std::uint32_t kind = rng.below(10);
    if (kind < 5) { // a header field
        const std::vector<Field> fields = fieldsof(header);
        const Field f = fields[rng.below(static_cast<std::uint32_t>(fields.size()))];
        if (f.at + f.bytes > b.size())
            return;
        std::uint32_t old = 0;
        for (int i = f.bytes - 1; i >= 0; i--)
            old = old << 8 | b[f.at + i];
        std::uint32_t value = edgevalue(f.kind, old, rng);
        if (f.bytes == 2)
            value &= 0xFFFF;
        templatefixtures::put(b, f.at, value, f.bytes);
        what += std::string("; ") + f.name + "=" + hex(value);
    } else if (kind < 7) { // the length
        const std::uint32_t how = rng.below(4);
        const std::size_t size = b.size();
        if (how == 0 && size) { // cut a little from the end
            b.resize(size - std::min<std::size_t>(size, 1 + rng.below(16)));
            what += "; cut to " + std::to_string(b.size());
        } else if (how == 1) { // cut anywhere
            b.resize(rng.below(static_cast<std::uint32_t>(size) + 1));
            what += "; cut to " + std::to_string(b.size());
        } else { // padded, with zeros or noise
            const std::size_t extra = 1 + rng.below(how == 2 ? 16 : 4096);
            const bool noise = rng.below(2);
            for (std::size_t i = 0; i < extra; i++)
                b.push_back(noise ? static_cast<unsigned char>(rng.next()) : 0);
            what += "; padded to " + std::to_string(b.size()) + (noise ? " with noise" : " with zeros");
        }
    } else if (!b.empty()) { // random bytes: mostly in the headers, some anywhere
        const std::uint32_t n = 1 + rng.below(8);
        const std::uint32_t span =
            static_cast<std::uint32_t>(rng.below(2) ? std::min<std::size_t>(b.size(), 14 + header) : b.size());
        what += "; " + std::to_string(n) + " random bytes";
        for (std::uint32_t i = 0; i < n; i++) {
            const std::uint32_t at = rng.below(span);
            b[at] = rng.below(2) ? static_cast<unsigned char>(rng.next()) : b[at] ^ (1u << rng.below(8));
            what += " @" + std::to_string(at);
        }
    }
}

// Case `index` of the campaign started with `seed`: a good template with one to four mutations.
inline Template mutatedtemplate(std::uint64_t seed, std::uint64_t index)
{
    Rng rng{seed * 0x100000001B3ull ^ index};
    rng.next();
    const auto &seeds = templatefixtures::GOOD;
    const templatefixtures::Layout &layout = seeds[rng.below(std::size(seeds))];
    Template t{templatefixtures::bmp(layout), layout.name};
    const std::uint32_t mutations = 1 + rng.below(4);
    for (std::uint32_t i = 0; i < mutations; i++)
        mutateonce(t.bytes, layout.header, rng, t.what);
    return t;
}

} // namespace fuzz
