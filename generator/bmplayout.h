// Layout of the 16-bit bitmap file the generator writes: pure arithmetic.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr std::uint32_t OUT_PIXEL_OFFSET = 14 + 44; // file header, info record with one colour entry

// Bytes in one row of a DIB: whole pixels, padded to a multiple of four.
inline std::uint64_t dibrowbytes(std::int64_t width, int bitcount)
{
    return static_cast<std::uint64_t>((width * bitcount + 31) / 32) * 4;
}

// Bytes of a whole 16-bit image, as the capture writes them.
inline std::uint64_t dib16imagebytes(std::int64_t width, std::int64_t height)
{
    return dibrowbytes(width, 16) * static_cast<std::uint64_t>(height < 0 ? -height : height);
}

// Whether the file's 32-bit size fields can say how long it is: bfSize holds
// the image's bytes plus the head, and must not wrap around.
constexpr bool outsizesfit(std::uint64_t imagebytes)
{
    return imagebytes <= 0xFFFFFFFFu - OUT_PIXEL_OFFSET;
}

// The file header that goes in front of `imagebytes` pixel bytes.
inline BITMAPFILEHEADER outfileheader(DWORD imagebytes)
{
    BITMAPFILEHEADER header = {};
    header.bfType = 19778; // "BM"
    header.bfSize = imagebytes + OUT_PIXEL_OFFSET;
    header.bfOffBits = OUT_PIXEL_OFFSET;
    return header;
}
