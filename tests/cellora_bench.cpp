// Time per systemhex cell on both paths, against a floor that draws the same
// polygons with objects created once and reused.
#include "benchclock.h"
#include "cellora.h"
#include "hexgeometry.h"

#include <gdiplus.h>

#include <cstdio>

using namespace Gdiplus;

// One timing covers 4 x 35 x 39 = 5460 cells.
static const int COLUMNS = 35, ROWS = 39, PASSES = 4;

// The clock is read only before and after the whole loop, so its own cost and resolution are
// spread over all the cells. The result is the mean in seconds for one cell.
static double timecells(HDC dc, int antialias)
{
    const double start = seconds();
    for (int pass = 0; pass < PASSES; pass++)
        for (int c = 0; c < COLUMNS; c++)
            for (int r = 0; r < ROWS; r++)
                systemhex(dc, -32, -16, 32, 255, 255, 255, c, r, 0, 0, 0, antialias);
    return (seconds() - start) / (PASSES * COLUMNS * ROWS);
}

// Brushes and pens for both paths are made before the clock starts and deleted after it stops, so
// the time holds just the geometry and the drawing.
static double timefloor(HDC dc, int antialias)
{
    Graphics graphics(dc);
    SolidBrush brush(Color(255, 255, 255, 255));
    Pen pen(Color(255, 0, 0, 0), 1.0f);
    graphics.SetSmoothingMode(SmoothingModeAntiAlias);
    HBRUSH gdibrush = CreateSolidBrush(RGB(255, 255, 255));
    HPEN gdipen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldbrush = SelectObject(dc, gdibrush), oldpen = SelectObject(dc, gdipen);
    const double start = seconds();
    for (int pass = 0; pass < PASSES; pass++) {
        for (int c = 0; c < COLUMNS; c++) {
            for (int r = 0; r < ROWS; r++) {
                double x, y, v[6][2];
                // The origin and size are the ones timecells passes to systemhex, so both loops
                // cover the same grid.
                cellanchor(-32, -16, 32, c, r, &x, &y);
                hexvertices(x, y, 32, v);
                if (antialias) {
                    PointF p[6];
                    for (int i = 0; i < 6; i++)
                        p[i] = PointF(float(v[i][0]), float(v[i][1]));
                    // The fill comes first so that the outline lies on top of it, as GDI's Polygon
                    // does in its single call below.
                    graphics.FillPolygon(&brush, p, 6);
                    graphics.DrawPolygon(&pen, p, 6);
                } else {
                    POINT p[6];
                    for (int i = 0; i < 6; i++)
                        p[i] = {pixelrule(v[i][0]), pixelrule(v[i][1])};
                    Polygon(dc, p, 6);
                }
            }
        }
    }
    const double t = (seconds() - start) / (PASSES * COLUMNS * ROWS);
    // GDI does not delete a pen or brush while it is selected into a DC, so the old ones go back
    // first.
    SelectObject(dc, oldpen);
    SelectObject(dc, oldbrush);
    DeleteObject(gdibrush);
    DeleteObject(gdipen);
    return t;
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
    // CreateDIBSection needs somewhere to return the pixel address, but the pixels are never read
    // here; only the time counts.
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    std::printf("cellora: %d cells per pass, %d passes, 1700 x 2160 24-bit DIB\n", COLUMNS * ROWS, PASSES);
    for (int antialias = 1; antialias >= 0; antialias--) {
        // The first run's result is thrown away, so one-time costs such as first use of code and
        // memory stay out of the figures.
        timecells(dc, antialias); // warm up
        const double cell = timecells(dc, antialias), floor = timefloor(dc, antialias);
        // Seconds become microseconds, and the ratio is systemhex over the floor: 3 us against 2
        // us prints 1.50.
        std::printf("%-11s systemhex %8.2f us/cell   floor %8.2f us/cell   ratio %.2f\n",
                    antialias ? "antialiased" : "plain", cell * 1e6, floor * 1e6, cell / floor);
    }
    // The bitmap must leave the DC before it can be deleted, hence this order.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    return 0;
}
