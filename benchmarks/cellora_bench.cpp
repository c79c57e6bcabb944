// Time per systemhex cell on both paths, against two floors that draw the same
// polygons on the same DIB: one with its drawing objects made once and reused
// (what no per-cell call can beat), one making for every cell the calls the
// library must make (create, select, draw, restore, delete) directly in a
// loop, so that its ratio is the library's own overhead.
#include "benchclock.h"
#include "cellora.h"
#include "hexgeometry.h"

#include <gdiplus.h>

#include <cstdio>
#include <vector>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

static const int COLUMNS = 35, ROWS = 39, PASSES = 7;

// Calls `cell` for every cell of the generator's grid; seconds per cell.
template <typename F> static double pass(F cell)
{
    const double start = seconds();
    for (int c = 0; c < COLUMNS; c++) {
        for (int r = 0; r < ROWS; r++) {
            double x, y, v[6][2];
            cellanchor(-32, -16, 32, c, r, &x, &y);
            hexvertices(x, y, 32, v);
            cell(c, r, v);
        }
    }
    return (seconds() - start) / (COLUMNS * ROWS);
}

static void topointf(const double v[6][2], PointF p[6])
{
    for (int i = 0; i < 6; i++)
        p[i] = PointF(float(v[i][0]), float(v[i][1]));
}

static void topoint(const double v[6][2], POINT p[6])
{
    for (int i = 0; i < 6; i++)
        p[i] = {pixelrule(v[i][0]), pixelrule(v[i][1])};
}

struct Times {
    std::vector<double> systemhex, reused, percell;
};

static void measure(HDC dc, int antialias, Times *t)
{
    t->systemhex.push_back(pass([&](int c, int r, const double(*)[2]) {
        systemhex(dc, -32, -16, 32, 255, 255, 255, c, r, 0, 0, 0, antialias);
    }));

    if (antialias) {
        GpGraphics *graphics;
        GpSolidFill *brush;
        GpPen *pen;
        GdipCreateFromHDC(dc, &graphics);
        GdipCreateSolidFill(0xFFFFFFFF, &brush);
        GdipCreatePen1(0xFF000000, 1.0f, UnitWorld, &pen);
        GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
        t->reused.push_back(pass([&](int, int, const double v[6][2]) {
            PointF p[6];
            topointf(v, p);
            GdipFillPolygon(graphics, brush, p, 6, FillModeAlternate);
            GdipDrawPolygon(graphics, pen, p, 6);
        }));
        GdipDeletePen(pen);
        GdipDeleteBrush(brush);
        GdipDeleteGraphics(graphics);

        t->percell.push_back(pass([&](int, int, const double v[6][2]) {
            GpGraphics *graphics;
            GpSolidFill *brush;
            GpPen *pen;
            GdipCreateFromHDC(dc, &graphics);
            GdipCreateSolidFill(0xFFFFFFFF, &brush);
            GdipCreatePen1(0xFF000000, 1.0f, UnitWorld, &pen);
            PointF p[6];
            topointf(v, p);
            GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
            GdipFillPolygon(graphics, brush, p, 6, FillModeAlternate);
            GdipDrawPolygon(graphics, pen, p, 6);
            GdipDeletePen(pen);
            GdipDeleteBrush(brush);
            GdipDeleteGraphics(graphics);
        }));
    } else {
        HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        HGDIOBJ oldbrush = SelectObject(dc, brush), oldpen = SelectObject(dc, pen);
        t->reused.push_back(pass([&](int, int, const double v[6][2]) {
            POINT p[6];
            topoint(v, p);
            Polygon(dc, p, 6);
        }));
        SelectObject(dc, oldpen);
        SelectObject(dc, oldbrush);
        DeleteObject(brush);
        DeleteObject(pen);

        t->percell.push_back(pass([&](int, int, const double v[6][2]) {
            HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
            HGDIOBJ oldbrush = SelectObject(dc, brush);
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
            HGDIOBJ oldpen = SelectObject(dc, pen);
            POINT p[6];
            topoint(v, p);
            Polygon(dc, p, 6);
            SelectObject(dc, oldpen);
            SelectObject(dc, oldbrush);
            DeleteObject(brush);
            DeleteObject(pen);
        }));
    }
}

int main()
{
    cellorastart();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 1700;
    info.bmiHeader.biHeight = 2160;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void *bits;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    std::printf("cellora: the generator's %d cells on a 1700 x 2160 24-bit DIB, median of %d passes\n",
                COLUMNS * ROWS, PASSES);
    std::printf("  floor 1: objects made once and reused; floor 2: the calls each cell must make, in a loop\n");
    for (int antialias = 1; antialias >= 0; antialias--) {
        Times warmup, t;
        measure(dc, antialias, &warmup);
        for (int i = 0; i < PASSES; i++) // interleaved, so that a noisy moment hits all three alike
            measure(dc, antialias, &t);
        const double cell = median(t.systemhex), reused = median(t.reused), percell = median(t.percell);
        std::printf("  %-11s systemhex %7.2f us/cell   floor 1 %7.2f us (ratio %.2f)   floor 2 %7.2f us (ratio %.2f)\n",
                    antialias ? "antialiased" : "plain", cell * 1e6, reused * 1e6, cell / reused, percell * 1e6,
                    cell / percell);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    return 0;
}
