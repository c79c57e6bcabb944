// Whether a bitmap file may be handed to the platform's loader. The loader is
// not trusted with a file that promises more than it holds (it reads past the
// end), so the run checks first that everything the loader reads lies inside
// the file and that no size it works out wraps around. Beyond that the check
// refuses only what Windows' own loader is recorded to refuse while Wine's
// takes it; every other answer is the loader's. Each rule below names the
// reason it serves, and a refusal says which rule made it (a short text, for
// whoever reads the program under a debugger or a test). All sizes are
// computed in 64 bits.
#pragma once

#include "bmplayout.h"

#include <cstddef>
#include <cstdint>

// Bytes of the file that the check needs to see: file header and the largest info header.
constexpr std::size_t TEMPLATE_HEAD_BYTES = 14 + 124;

// `head` holds the first min(TEMPLATE_HEAD_BYTES, filesize) bytes of the file.
// Returns the rule that refuses the file, or null when the loader may have it.
inline const char *templaterefusal(const unsigned char *head, std::size_t headbytes, std::uint64_t filesize)
{
    auto le = [&](std::size_t at, int n) -> std::uint32_t {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; i--)
            v = v << 8 | head[at + i];
        return v;
    };
    // Outside the file: the file header and the info header's size field.
    // A file that is no "BM" bitmap has none of the layout below, so nothing
    // here could bound what a loader reads of it.
    if (headbytes < 2 || head[0] != 'B' || head[1] != 'M')
        return "not a BM bitmap";
    if (headbytes < 14 + 4)
        return "file header cut short";
    const std::uint64_t offbits = le(10, 4), infosize = le(14, 4);
    const bool core = infosize == 12; // OS/2 core header: 16-bit sizes, no compression, 3-byte colour entries
    // Refused by Windows' loader: header sizes other than the core, info, V4
    // and V5 headers (recorded by Wine's conformance tests of LoadImage). Where
    // the masks and the colour table sit depends on it, too.
    if (!core && infosize != 40 && infosize != 108 && infosize != 124)
        return "header size Windows refuses";
    // Outside the file: the info header itself.
    if (headbytes < 14 + infosize)
        return "info header cut short";
    std::int64_t width, height;
    std::uint32_t bitcount, compression = 0, sizeimage = 0, clrused = 0;
    if (core) {
        width = le(18, 2);
        height = le(20, 2);
        bitcount = le(24, 2);
    } else {
        width = static_cast<std::int32_t>(le(18, 4));
        height = static_cast<std::int32_t>(le(22, 4));
        bitcount = le(28, 2);
        compression = le(30, 4);
        sizeimage = le(34, 4);
        clrused = le(46, 4);
    }
    // A size that wraps: a negative width gives rows of a negative length.
    if (width < 0)
        return "negative width";
    const bool rle = compression == 1 || compression == 2; // BI_RLE8, BI_RLE4
    // Outside the file: the format says how far the pixels reach only for
    // rows (BI_RGB, BI_BITFIELDS) and for RLE streams; for any other
    // compression nothing bounds what a loader reads.
    if (compression > 3)
        return "compression without an extent";
    // Refused by Windows' loader, taken by Wine's: a compressed bitmap cannot
    // be top-down (a negative height with RLE).
    if (rle && height < 0)
        return "top-down RLE";

    // Outside the file: the masks and the colour table, read from right
    // after the info header wherever the pixels begin. BI_BITFIELDS after a
    // 40-byte header adds its three 4-byte masks (longer headers hold them).
    // How many entries are read depends on the loader, so the table must lie
    // in the file as far as either reads it:
    // - Windows, as documented: at 8 bits or fewer the table holds at most
    //   2^bitcount entries (biClrUsed when smaller and not 0); above that,
    //   biClrUsed entries of an optional table.
    // - Wine's loader: min(biClrUsed, 256) entries, or 2^bitcount when
    //   biClrUsed is 0 at 8 bits or fewer, and then the byte right after them
    //   (its first pixel, for LR_LOADTRANSPARENT), wherever the pixels begin.
    // A core header has no biClrUsed: 2^bitcount triples up to 8 bits.
    const std::uint64_t masks = compression == 3 && infosize == 40 ? 12 : 0;
    const std::uint64_t most = bitcount <= 8 ? std::uint64_t(1) << bitcount : 0;
    const std::uint64_t documented = core || clrused == 0 ? most : bitcount <= 8 && clrused > most ? most : clrused;
    const std::uint64_t wine = core || clrused == 0 ? most : clrused < 256 ? clrused : 256;
    const std::uint64_t entry = core ? 3 : 4, tablestart = 14 + infosize + masks;
    const std::uint64_t documentedend = tablestart + documented * entry, wineend = tablestart + wine * entry;
    if (documentedend > filesize || wineend >= filesize)
        return "masks or colour table past the end";
    const std::uint64_t tableend = documentedend > wineend ? documentedend : wineend;

    // A size that wraps: Wine's loader counts bfOffBits from the end of the
    // file header, so an offset inside it wraps around. An offset of 0 makes
    // it take the pixels from right after the table (the later of the two ends).
    if (offbits != 0 && offbits < 14)
        return "pixel offset inside the file header";
    const std::uint64_t pixels = offbits ? offbits : tableend;
    if (rle) { // Outside the file: the stream is biSizeImage bytes; without that count nothing ends it.
        if (sizeimage == 0)
            return "RLE stream of no stated length";
        return pixels + sizeimage <= filesize ? nullptr : "RLE stream past the end";
    }
    // Outside the file: rows * height bytes from the pixel offset, without overflow.
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t rowbytes = dibrowbytes(width, static_cast<int>(bitcount));
    if (rows == 0 || rowbytes == 0)
        return nullptr; // no pixel bytes to read
    return pixels <= filesize && rowbytes <= (filesize - pixels) / rows ? nullptr : "pixel rows past the end";
}

inline bool templateplausible(const unsigned char *head, std::size_t headbytes, std::uint64_t filesize)
{
    return templaterefusal(head, headbytes, filesize) == nullptr;
}
