// A PNG file of one colour, written from the PNG standard (second edition,
// ISO/IEC 15948; zlib, RFC 1950; deflate, RFC 1951): 8-bit RGB, no
// interlace, every row with filter type 0, the image data in one stored
// (uncompressed) deflate block.
#pragma once

#include <cstdint>
#include <string>

inline std::string bigendian32(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// CRC-32 of the chunk's type and data (polynomial 0xEDB88320, reflected).
inline uint32_t pngcrc(const std::string &bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline std::string pngchunk(const char *type, const std::string &data)
{
    const std::string body = type + data;
    return bigendian32(static_cast<uint32_t>(data.size())) + body + bigendian32(pngcrc(body));
}

// A width x height picture (at most 64 x 64) of the colour red, green, blue.
inline std::string solidpng(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    std::string rows;
    for (int y = 0; y < height; y++) {
        rows += '\0';
        for (int x = 0; x < width; x++)
            rows += {char(red), char(green), char(blue)};
    }
    uint32_t a = 1, b = 0; // Adler-32 of the uncompressed data
    for (unsigned char byte : rows) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const uint16_t length = static_cast<uint16_t>(rows.size());
    std::string zlib = {'\x78', '\x01', '\x01', char(length & 0xFF), char(length >> 8), char(~length & 0xFF),
                        char((~length >> 8) & 0xFF)}; // header; final stored block, LEN, NLEN
    zlib += rows + bigendian32((b << 16) | a);
    const std::string header = bigendian32(width) + bigendian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngchunk("IHDR", header) + pngchunk("IDAT", zlib) +
           pngchunk("IEND", "");
}
