// A reader of BMP files written from the format's documentation (the file
// header, the 12-byte core header, the 40-byte info header and its V4/V5
// successors, colour tables, bit-field masks, RLE8 and RLE4), on purpose
// apart from the generator's own template check: the fuzz verdict judges the
// run by it, so the two must not share a rule. It says why a file is not a
// valid bitmap, or gives every pixel as 8-bit RGB. Pure.
//
// Where the documentation leaves a pixel's value open (a palette index past
// the table, a pixel an RLE stream skips or never reaches, anything after the
// stream leaves its rows) the pixel is undefined, not a claim.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bmpdecode {

struct Rgb {
    std::uint8_t r, g, b;
};

struct Decoded {
    std::string invalid;             // why the file is no valid bitmap; "" when it is one
    std::int64_t width = 0, height = 0; // height as a count of rows
    bool topdown = false;
    std::uint32_t header = 0, bitcount = 0, compression = 0;
    bool pixelsknown = false;        // false when valid but past the caller's pixel limit
    std::vector<Rgb> pixels;         // width x height, top row first
    std::vector<std::uint8_t> defined; // per pixel: 0 where the documentation leaves it open
    bool rle8absolute255 = false;    // an RLE8 absolute run of 255 pixels was read
    bool rlenoend = false;           // the RLE stream ran out before its end of bitmap
    bool rleleft = false;            // the RLE stream drew past its row's end or above the top row
};

namespace detail {

inline std::uint32_t le(const std::vector<unsigned char> &b, std::uint64_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | b[at + i];
    return v;
}

// An n-bit channel as 8 bits: its bits repeated down to the last, so that
// 0 stays 0, the largest value becomes 255 and the top bits stay the value's.
inline std::uint8_t widen(std::uint32_t value, int n)
{
    if (n <= 0)
        return 0;
    if (n >= 8)
        return static_cast<std::uint8_t>(value >> (n - 8));
    std::uint32_t out = 0;
    int have = 0;
    while (have < 8) {
        out = out << n | value;
        have += n;
    }
    return static_cast<std::uint8_t>(out >> (have - 8));
}

struct Mask {
    std::uint32_t bits;
    int shift, length;
};

// A bit-field mask, or false when its set bits are not one contiguous run.
inline bool readmask(std::uint32_t m, Mask &out)
{
    out = {m, 0, 0};
    if (!m)
        return true;
    while (!(m >> out.shift & 1))
        out.shift++;
    while (out.shift + out.length < 32 && (m >> (out.shift + out.length) & 1))
        out.length++;
    return (m >> out.shift) == (out.length == 32 ? 0xFFFFFFFFu : (1u << out.length) - 1);
}

inline std::uint8_t field(std::uint32_t pixel, const Mask &m)
{
    return widen((pixel & m.bits) >> m.shift, m.length);
}

} // namespace detail

inline Decoded decode(const std::vector<unsigned char> &b, std::uint64_t maxpixels = 1u << 24)
{
    using detail::le;
    Decoded d;
    auto invalid = [&](std::string why) {
        d.invalid = std::move(why);
        return d;
    };
    const std::uint64_t size = b.size();
    if (size < 18)
        return invalid("shorter than the file header and the header size");
    if (b[0] != 'B' || b[1] != 'M')
        return invalid("no BM signature");
    const std::uint64_t offbits = le(b, 10, 4);
    d.header = le(b, 14, 4);
    // The documented headers: BITMAPCOREHEADER, BITMAPINFOHEADER, V4, V5.
    const bool core = d.header == 12;
    if (!core && d.header != 40 && d.header != 108 && d.header != 124)
        return invalid("header size none of 12, 40, 108, 124");
    if (14 + d.header > size)
        return invalid("info header runs past the end");
    std::int64_t height;
    std::uint32_t planes, sizeimage = 0, clrused = 0;
    if (core) { // BITMAPCOREHEADER: unsigned 16-bit sizes, no compression, no top-down
        d.width = le(b, 18, 2);
        height = le(b, 20, 2);
        planes = le(b, 22, 2);
        d.bitcount = le(b, 24, 2);
    } else {
        d.width = static_cast<std::int32_t>(le(b, 18, 4));
        height = static_cast<std::int32_t>(le(b, 22, 4));
        planes = le(b, 26, 2);
        d.bitcount = le(b, 28, 2);
        d.compression = le(b, 30, 4);
        sizeimage = le(b, 34, 4);
        clrused = le(b, 46, 4);
    }
    if (planes != 1)
        return invalid("planes not 1");
    if (d.width <= 0)
        return invalid("width not positive");
    if (height == 0)
        return invalid("height 0");
    d.topdown = height < 0;
    d.height = d.topdown ? -height : height;
    const std::uint32_t bits = d.bitcount, compression = d.compression;
    const bool rle = compression == 1 || compression == 2;
    if (core) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return invalid("core header with a bit count other than 1, 4, 8, 24");
    } else if (compression == 0) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return invalid("uncompressed with a bit count other than 1, 4, 8, 16, 24, 32");
    } else if (compression == 1 || compression == 2) {
        if (bits != (compression == 1 ? 8u : 4u))
            return invalid(compression == 1 ? "RLE8 with a bit count other than 8" : "RLE4 with a bit count other than 4");
        if (d.topdown)
            return invalid("top-down RLE bitmap");
    } else if (compression == 3) {
        if (bits != 16 && bits != 32)
            return invalid("bit fields with a bit count other than 16, 32");
    } else {
        return invalid("compression none of RGB, RLE8, RLE4, bit fields");
    }

    // Masks: the 12 bytes after a 40-byte header, inside V4 and V5.
    detail::Mask masks[3] = {};
    std::uint64_t headersend = 14 + d.header;
    if (compression == 3) {
        if (14 + 40 + 12 > size)
            return invalid("bit-field masks run past the end");
        headersend = std::max<std::uint64_t>(headersend, 14 + 40 + 12);
        for (int i = 0; i < 3; i++)
            if (!detail::readmask(le(b, 54 + 4 * i, 4), masks[i]))
                return invalid("bit-field mask is not contiguous");
    } else if (compression == 0 && bits == 16) { // 5-5-5
        masks[0] = {0x7C00, 10, 5};
        masks[1] = {0x03E0, 5, 5};
        masks[2] = {0x001F, 0, 5};
    }

    // The colour table starts right after the info header: 2^n triples after
    // the core header; biClrUsed quads (2^n when 0) after the others.
    std::uint64_t colours = 0;
    const std::uint64_t entrybytes = core ? 3 : 4;
    if (bits <= 8)
        colours = core || clrused == 0 ? (1u << bits) : clrused;
    const std::uint64_t table = 14 + d.header;
    if (table + colours * entrybytes > size)
        return invalid("colour table runs past the end");
    headersend += colours * entrybytes;
    if (offbits < headersend)
        return invalid("pixels (bfOffBits) begin inside the headers or colour table");
    if (offbits > size)
        return invalid("bfOffBits past the end");

    const std::uint64_t rowbytes = (static_cast<std::uint64_t>(d.width) * bits + 31) / 32 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(d.height);
    if (rle) {
        if (sizeimage == 0)
            return invalid("RLE bitmap without biSizeImage");
        if (offbits + sizeimage > size)
            return invalid("RLE stream (biSizeImage) runs past the end");
    } else if (rowbytes > (size - offbits) / rows) {
        return invalid("pixel rows run past the end");
    }

    if (static_cast<std::uint64_t>(d.width) > maxpixels / rows)
        return d; // valid; too large to list its pixels
    d.pixelsknown = true;
    const std::size_t count = static_cast<std::size_t>(d.width * d.height);
    d.pixels.assign(count, Rgb{0, 0, 0});
    d.defined.assign(count, 0);
    // Row `r` counted from the first stored row: the top one only when top-down.
    auto set = [&](std::int64_t x, std::int64_t r, Rgb c) {
        const std::size_t at = static_cast<std::size_t>((d.topdown ? r : d.height - 1 - r) * d.width + x);
        d.pixels[at] = c;
        d.defined[at] = 1;
    };
    auto setindex = [&](std::int64_t x, std::int64_t r, std::uint32_t index) {
        if (index >= colours)
            return; // past the table: open
        const std::uint64_t at = table + index * entrybytes; // blue, green, red
        set(x, r, Rgb{b[at + 2], b[at + 1], b[at]});
    };

    if (!rle) {
        for (std::int64_t r = 0; r < d.height; r++) {
            const std::uint64_t row = offbits + static_cast<std::uint64_t>(r) * rowbytes;
            for (std::int64_t x = 0; x < d.width; x++) {
                switch (bits) {
                case 1: setindex(x, r, b[row + x / 8] >> (7 - x % 8) & 1); break;
                case 4: setindex(x, r, b[row + x / 2] >> (x % 2 ? 0 : 4) & 15); break;
                case 8: setindex(x, r, b[row + x]); break;
                case 24: set(x, r, Rgb{b[row + 3 * x + 2], b[row + 3 * x + 1], b[row + 3 * x]}); break;
                case 32:
                    if (compression == 0) {
                        set(x, r, Rgb{b[row + 4 * x + 2], b[row + 4 * x + 1], b[row + 4 * x]});
                        break;
                    }
                    [[fallthrough]];
                default: { // 16 bits, or 32 with masks
                    const std::uint32_t p = le(b, row + x * (bits / 8), bits / 8);
                    set(x, r, Rgb{detail::field(p, masks[0]), detail::field(p, masks[1]), detail::field(p, masks[2])});
                }
                }
            }
        }
        return d;
    }

    // RLE: commands of two bytes; the stream is biSizeImage bytes from bfOffBits.
    // The decoding stops where the stream leaves the documented ground (a run
    // past the row's end or above the top row, a command cut off by the
    // stream's end); every pixel not yet drawn stays open.
    const bool rle8 = compression == 1;
    const std::uint64_t end = offbits + sizeimage;
    std::uint64_t i = offbits;
    std::int64_t x = 0, r = 0;
    auto index = [&](std::uint32_t byte, std::int64_t k) { return rle8 ? byte : (k % 2 ? byte & 15 : byte >> 4); };
    d.rlenoend = true; // until its end of bitmap is read
    while (i + 2 <= end) {
        const std::uint32_t first = b[i], second = b[i + 1];
        i += 2;
        if (first > 0) { // encoded: `first` pixels from the second byte
            if (r >= d.height || x + first > d.width) {
                d.rleleft = true;
                break;
            }
            for (std::uint32_t k = 0; k < first; k++)
                setindex(x + k, r, index(second, k));
            x += first;
        } else if (second == 0) { // end of line
            x = 0;
            r++;
        } else if (second == 1) { // end of bitmap
            d.rlenoend = false;
            break;
        } else if (second == 2) { // delta: right, then up
            if (i + 2 > end)
                break;
            x += b[i];
            r += b[i + 1];
            i += 2;
        } else { // absolute: `second` pixels, their bytes padded to a word
            const std::uint64_t bytes = rle8 ? second : (second + 1) / 2;
            if (rle8 && second == 255)
                d.rle8absolute255 = true;
            if (i + bytes > end)
                break;
            if (r >= d.height || x + second > d.width) {
                d.rleleft = true;
                break;
            }
            for (std::uint32_t k = 0; k < second; k++)
                setindex(x + k, r, index(b[i + (rle8 ? k : k / 2)], k));
            x += second;
            i += bytes + (bytes & 1);
        }
    }
    return d;
}

} // namespace bmpdecode
