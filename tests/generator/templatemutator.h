// Malformed templates made from good ones: header fields set to edge values,
// signs flipped, the file cut or padded, random bytes, and commands edited
// inside an RLE stream; some cases keep their seed unchanged. Pure and
// reproducible: case `index` of campaign `seed` is always the same file.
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

// Where each command of an RLE stream (bytes `from` to `end` of `b`) starts
// and how long it is: encoded runs and escapes 2 bytes, a delta 4, an
// absolute run 2 + its pixel bytes padded to a word. The last may be cut by `end`.
struct Command {
    std::size_t at, size;
};
inline std::vector<Command> rlecommands(const std::vector<unsigned char> &b, bool rle8, std::size_t from,
                                        std::size_t end)
{
    std::vector<Command> list;
    for (std::size_t i = from; i + 2 <= end;) {
        std::size_t size = 2;
        if (b[i] == 0 && b[i + 1] == 2)
            size = 4;
        else if (b[i] == 0 && b[i + 1] >= 3) {
            const std::size_t bytes = rle8 ? b[i + 1] : (b[i + 1] + 1u) / 2;
            size = 2 + bytes + (bytes & 1);
        }
        size = std::min(size, end - i);
        list.push_back({i, size});
        i += size;
    }
    return list;
}

// One edit of a command inside the RLE stream of `b`, whose biSizeImage
// (and bfSize) follow the stream's new length. False when `b` holds no
// stream to edit.
inline bool mutaterle(std::vector<unsigned char> &b, Rng &rng, std::string &what)
{
    if (b.size() < 54 || le(b, 14, 4) < 40 || (le(b, 30, 4) != 1 && le(b, 30, 4) != 2))
        return false;
    const bool rle8 = le(b, 30, 4) == 1;
    const std::size_t from = le(b, 10, 4), length = le(b, 34, 4);
    if (from > b.size() || length > b.size() - from)
        return false;
    const std::vector<Command> list = rlecommands(b, rle8, from, from + length);
    const std::size_t n = list.size();
    const std::size_t pick = rng.below(static_cast<std::uint32_t>(n + 1)); // n: at the stream's end
    const std::size_t at = pick < n ? list[pick].at : from + length;
    std::size_t removed = 0; // bytes of the stream replaced from `at`
    std::vector<unsigned char> put;
    static const std::uint32_t runs[] = {1, 2, 3, 4, 5, 127, 128, 252, 253, 254, 255};
    auto count = [&] { return rng.below(3) ? rng.pick(runs) : 1 + rng.below(255); };
    const std::uint32_t edit = rng.below(7);
    std::string said;
    if (edit == 0) { // an encoded run in place of a command
        const std::uint32_t c = count();
        put = {static_cast<unsigned char>(c), static_cast<unsigned char>(rng.next())};
        removed = pick < n ? list[pick].size : 0;
        said = "encoded run of " + std::to_string(c);
    } else if (edit == 1) { // an absolute run in place of a command
        const std::uint32_t c = count();
        const std::size_t bytes = rle8 ? c : (c + 1) / 2;
        put = {0, static_cast<unsigned char>(c)};
        for (std::size_t i = 0; i < bytes + (bytes & 1); i++)
            put.push_back(static_cast<unsigned char>(rng.next()));
        removed = pick < n ? list[pick].size : 0;
        said = "absolute run of " + std::to_string(c);
    } else if (edit == 2) { // a delta, also past the edges
        static const std::uint32_t moves[] = {0, 1, 2, 7, 8, 9, 255};
        const std::uint32_t right = rng.below(2) ? rng.pick(moves) : rng.below(256);
        const std::uint32_t up = rng.below(2) ? rng.pick(moves) : rng.below(256);
        put = {0, 2, static_cast<unsigned char>(right), static_cast<unsigned char>(up)};
        removed = pick < n && rng.below(2) ? list[pick].size : 0;
        said = "delta " + std::to_string(right) + " right " + std::to_string(up) + " up";
    } else if (edit == 3 || edit == 4) { // an end of line or of bitmap, early
        put = {0, static_cast<unsigned char>(edit == 3 ? 0 : 1)};
        said = edit == 3 ? "end of line inserted" : "end of bitmap early";
    } else { // an end of line or of bitmap missing
        const unsigned char which = edit == 5 ? 0 : 1;
        std::vector<std::size_t> found;
        for (const Command &c : list)
            if (c.size == 2 && b[c.at] == 0 && b[c.at + 1] == which)
                found.push_back(c.at);
        if (found.empty())
            return false;
        const std::size_t gone = found[rng.below(static_cast<std::uint32_t>(found.size()))];
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(gone), b.begin() + static_cast<std::ptrdiff_t>(gone) + 2);
        putle(b, 34, static_cast<std::uint32_t>(length - 2), 4);
        putle(b, 2, static_cast<std::uint32_t>(b.size()), 4);
        what += std::string("; RLE: ") + (which ? "end of bitmap" : "end of line") + " removed @" + std::to_string(gone);
        return true;
    }
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + removed));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), put.begin(), put.end());
    putle(b, 34, static_cast<std::uint32_t>(length - removed + put.size()), 4);
    putle(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    what += "; RLE: " + said + " @" + std::to_string(at);
    return true;
}

// One mutation of `b` (whose info header is `header` bytes), described in `what`.
inline void mutateonce(std::vector<unsigned char> &b, std::uint32_t header, Rng &rng, std::string &what)
{
    // Half of the mutations of an RLE template edit its stream.
    const bool rle = b.size() >= 54 && header >= 40 && (le(b, 30, 4) == 1 || le(b, 30, 4) == 2);
    const std::uint32_t kind = rng.below(rle ? 20 : 10);
    if (kind >= 10) {
        mutaterle(b, rng, what);
    } else if (kind < 5) { // a header field
        const std::vector<Field> fields = fieldsof(header);
        const Field f = fields[rng.below(static_cast<std::uint32_t>(fields.size()))];
        if (f.at + f.bytes > b.size())
            return;
        std::uint32_t value = edgevalue(f.kind, le(b, f.at, f.bytes), rng);
        if (f.bytes == 2)
            value &= 0xFFFF;
        putle(b, f.at, value, f.bytes);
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

// Case `index` of the campaign started with `seed`: a good template, in one
// case of eight as it is, else with one to four mutations.
inline Template mutatedtemplate(std::uint64_t seed, std::uint64_t index)
{
    Rng rng{seed * 0x100000001B3ull ^ index};
    rng.next();
    const auto &seeds = templatefixtures::GOOD;
    const templatefixtures::Layout &layout = seeds[rng.below(std::size(seeds))];
    Template t{templatefixtures::bmp(layout), layout.name};
    const std::uint32_t mutations = rng.below(8) == 0 ? 0 : 1 + rng.below(4);
    for (std::uint32_t i = 0; i < mutations; i++)
        mutateonce(t.bytes, layout.header, rng, t.what);
    return t;
}

} // namespace fuzz
