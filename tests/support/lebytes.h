// Little-endian fields in byte buffers, as bitmap files store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The n-byte field (n <= 4) at `at`; bytes past the end of `b` read as zero.
inline std::uint32_t le(const std::vector<unsigned char> &b, std::size_t at, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

// Writes the low n bytes of `value` (n <= 4) at `at`, which `b` must hold.
inline void putle(std::vector<unsigned char> &b, std::size_t at, std::uint32_t value, int n)
{
    for (int i = 0; i < n; i++)
        b[at + i] = value >> (8 * i) & 0xFF;
}
