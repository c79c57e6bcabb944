// What the viewers' painting passes must give, worked out by the tests
// themselves: the numbers of the runtime's rand() as it runs unseeded, and
// the cell each number makes (scenes_test pins the viewers' own rules with
// single numbers worked by hand).
#pragma once

#include <cstddef>
#include <vector>

// rand() unseeded, as documented for the C runtime: x = x * 214013 + 2531011
// from x = 1, each number bits 16 to 30 of x.
inline std::vector<int> unseeded(std::size_t count)
{
    std::vector<int> numbers;
    for (unsigned x = 1; numbers.size() < count;) {
        x = x * 214013u + 2531011u;
        numbers.push_back(static_cast<int>(x >> 16 & 0x7FFF));
    }
    return numbers;
}

// dorvast: the number mod 4 picks red, green or blue; 3 leaves the cell alone.
inline bool planecell(int random, int rgb[3])
{
    static const int colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const int k = random % 4;
    for (int c = 0; c < 3; c++)
        rgb[c] = k < 3 ? colours[k][c] : 0;
    return k < 3;
}

// Orbenta: every cell a red of shade 200 up to 255, the number mod 56 above 200.
inline bool cubecell(int random, int rgb[3])
{
    rgb[0] = 200 + random % 56;
    rgb[1] = rgb[2] = 0;
    return true;
}
