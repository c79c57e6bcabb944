// buildoutputs FOLDER: writes what must come out the same from the 32-bit and
// the x86-64 build, for samebuilds_test.py to compare byte for byte:
//   vertices.txt   every vertex cellora.dll hands GDI+ (floats) and GDI (ints)
//                  for the generator's grid and a few others, the same grids'
//                  anchors and corners as doubles, and the scenes' motion;
//   plain.bgra, antialiased.bgra   the pixels of those grids drawn on a DIB.
#include "cellora.h"
#include "flight.h"
#include "hexgeometry.h"
#include "iathook.h"
#include "tumble.h"

#include <gdiplus.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace {

FILE *out;

template <typename T> unsigned long long bits(T v)
{
    unsigned long long u = 0;
    std::memcpy(&u, &v, sizeof v);
    return u;
}

decltype(&Polygon) realPolygon;
decltype(&DllExports::GdipFillPolygon) realFillPolygon;

BOOL WINAPI hookPolygon(HDC dc, const POINT *points, int count)
{
    std::fprintf(out, "gdi");
    for (int i = 0; i < count; i++)
        std::fprintf(out, " %ld,%ld", points[i].x, points[i].y);
    std::fprintf(out, "\n");
    return realPolygon(dc, points, count);
}

GpStatus WINGDIPAPI hookFillPolygon(GpGraphics *graphics, GpBrush *brush, GDIPCONST GpPointF *points, INT count,
                                    GpFillMode mode)
{
    std::fprintf(out, "gdiplus");
    for (int i = 0; i < count; i++)
        std::fprintf(out, " %08llx,%08llx", bits(points[i].X), bits(points[i].Y));
    std::fprintf(out, "\n");
    return realFillPolygon(graphics, brush, points, count, mode);
}

struct Grid {
    int ox, oy, size, columns, rows;
};
// The generator's grid first, then grids of other sizes and signs, partly off the picture.
const Grid generator = {-32, -16, 32, 35, 39};
const Grid grids[] = {{-5, -3, 9, 36, 28}, {100, 50, 23, 6, 4}, {250, 200, -17, 4, 3}, {-40, 230, 41, 9, 2}};
constexpr int W = 320, H = 240;

void drawgrid(HDC dc, const Grid &g, int antialias)
{
    for (int c = 0; c < g.columns; c++)
        for (int r = 0; r < g.rows; r++)
            systemhex(dc, g.ox, g.oy, g.size, 40 * c, 255 - 9 * r, c * r, c, r, 255 - c, 7 * r, 128, antialias);
}

void writedoubles(const Grid &g)
{
    for (int c = 0; c < g.columns; c++) {
        for (int r = 0; r < g.rows; r++) {
            double x, y, v[6][2];
            cellanchor(g.ox, g.oy, g.size, c, r, &x, &y);
            hexvertices(x, y, g.size, v);
            std::fprintf(out, "cell %d,%d %016llx,%016llx", c, r, bits(x), bits(y));
            for (const auto &p : v)
                std::fprintf(out, " %016llx,%016llx", bits(p[0]), bits(p[1]));
            std::fprintf(out, "\n");
        }
    }
}

bool writefile(const std::string &path, const void *data, std::size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: buildoutputs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    out = std::fopen((folder + "\\vertices.txt").c_str(), "w");
    if (!out)
        return 1;
    HMODULE cellora = GetModuleHandleA("cellora.dll");
    if (!hookimport(cellora, "gdi32.dll", "Polygon", realPolygon, hookPolygon) ||
        !hookimport(cellora, "gdiplus.dll", "GdipFillPolygon", realFillPolygon, hookFillPolygon))
        return 1;
    if (cellorastart() != 0)
        return 1;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = W;
    info.bmiHeader.biHeight = -H;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *pixels = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dib || !dc)
        return 1;
    HGDIOBJ old = SelectObject(dc, dib);
    for (int antialias : {0, 1}) {
        std::memset(pixels, 0x5A, std::size_t(W) * H * 4);
        drawgrid(dc, generator, antialias);
        std::memset(pixels, 0x5A, std::size_t(W) * H * 4);
        for (const Grid &g : grids)
            drawgrid(dc, g, antialias);
        GdiFlush();
        if (!writefile(folder + (antialias ? "\\antialiased.bgra" : "\\plain.bgra"), pixels, std::size_t(W) * H * 4))
            return 1;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    celloraend();

    writedoubles(generator);
    for (const Grid &g : grids)
        writedoubles(g);
    float speed = PLANE_START_SPEED, index = 0, cubespeed = CUBE_START_SPEED, cubeindex = 0;
    for (int frame = 1; frame <= 1000; frame++) {
        planestep(&speed, &index);
        cubestep(&cubespeed, &cubeindex);
        std::fprintf(out, "frame %d %08llx %08llx %08llx %08llx\n", frame, bits(speed), bits(index), bits(cubespeed),
                     bits(cubeindex));
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
