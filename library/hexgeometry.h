// Hexagon geometry, pixel conversion and colour packing: pure arithmetic, no
// platform calls, so the drawing code and the tests share one definition.
//
// Every value below is rounded to IEEE double at each step (SSE2 on x86, and
// no contraction into fused multiply-adds), which the exact vertex values rely on.
#pragma once

#include <climits>
#include <cstdint>

// cos 60 degrees as double arithmetic produces it: one ulp above 0.5.
constexpr double COS_HEX_ANGLE = 0.5000000000000001;
constexpr double SIN_HEX_ANGLE = 0.8660254037844386;
constexpr double PIXEL_OFFSET = 0.5;

// The six corners of a flat-topped hexagon whose west corner is (x, y), in
// drawing order: west, bottom-left, bottom-right, east, top-right, top-left.
// The derived values are each rounded once and reused, as the drawing expects.
inline void hexvertices(double x, double y, double size, double v[6][2])
{
    const double a = COS_HEX_ANGLE * size;
    const double h = SIN_HEX_ANGLE * size;
    const double x1 = x + a;
    const double y1 = y + h;
    const double x2 = x1 + size;
    const double y2 = y - h;
    v[0][0] = x;      v[0][1] = y;
    v[1][0] = x1;     v[1][1] = y1;
    v[2][0] = x2;     v[2][1] = y1;
    v[3][0] = x2 + a; v[3][1] = y;
    v[4][0] = x2;     v[4][1] = y2;
    v[5][0] = x1;     v[5][1] = y2;
}

// Add one half and drop the fraction toward zero (not floor): -55.43 -> -54.
// Values whose result would not fit an int get INT_MIN, the processor's own
// answer for an out-of-range conversion, instead of undefined behaviour.
inline int pixelrule(double value)
{
    const double shifted = value + PIXEL_OFFSET;
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(shifted);
}

// GDI+ ARGB with alpha 255; each component reduced to its low eight bits.
inline std::uint32_t argbcolour(int red, int green, int blue)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(red) & 0xFF) << 16 |
           (static_cast<std::uint32_t>(green) & 0xFF) << 8 | (static_cast<std::uint32_t>(blue) & 0xFF);
}

// GDI COLORREF: red low, blue high, top byte zero.
inline std::uint32_t gdicolour(int red, int green, int blue)
{
    return (static_cast<std::uint32_t>(red) & 0xFF) | (static_cast<std::uint32_t>(green) & 0xFF) << 8 |
           (static_cast<std::uint32_t>(blue) & 0xFF) << 16;
}

// West corner of grid cell (column, row). Columns are one and a half sides
// apart, rows one hexagon height, and odd columns (lowest bit set, so -1 too)
// sit half a row lower.
inline void cellanchor(double originX, double originY, double size, int column, int row, double *x, double *y)
{
    *x = originX + column * ((COS_HEX_ANGLE * size) + size);
    const double r = (column & 1) ? row + 0.5 : row;
    *y = originY + ((size + size) * SIN_HEX_ANGLE) * r;
}
