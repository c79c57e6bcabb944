// Time per systemhex cell on both paths, against two floors that draw the same
// polygons on the same DIB: one with its drawing objects made once and reused
// (what no per-cell call can beat), one making for every cell the calls the
// library must make (create, select, draw, restore, delete) directly in a
// loop, so that its ratio is the library's own overhead.
//
// The machine's load changes faster than a whole grid is drawn, so the three
// take turns column by column: a round is one column of 39 cells drawn by
// each, in an order that rotates from round to round (so that none always
// finds the pixels in the cache first), and each ratio is taken within its
// round. Printed: the median of the rounds' ratios, and the median over the
// columns of the ratio of each column's fastest passes (the least disturbed
// by other processes), with the load average (read through Wine's drive Z:,
// where there is one) before and after.
#include "benchclock.h"
#include "cellora.h"
#include "hexgeometry.h"

#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

static const int COLUMNS = 35, ROWS = 39;
// Passes over the grid per path, the first of which only warms up: a plain
// cell takes a twentieth of an antialiased one, so its rounds are short and
// more of them are needed for as steady a median.
static int passes(int antialias)
{
    return antialias ? 6 : 41;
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

// The vertices of cell (column, row) of the generator's grid.
static void vertices(int column, int row, double v[6][2])
{
    double x, y;
    cellanchor(-32, -16, 32, column, row, &x, &y);
    hexvertices(x, y, 32, v);
}

// The floors' drawing objects, made once for the whole measurement (floor 1).
struct Reused {
    GpGraphics *graphics;
    GpSolidFill *fill;
    GpPen *pen;
    HBRUSH brush;
    HPEN gdipen;
};

enum Way { SYSTEMHEX, FLOOR1, FLOOR2, WAYS };

// Draws column `column` one way; seconds it took.
static double drawcolumn(HDC dc, int antialias, Way way, int column, const Reused &reused)
{
    const double start = seconds();
    for (int row = 0; row < ROWS; row++) {
        if (way == SYSTEMHEX) {
            systemhex(dc, -32, -16, 32, 255, 255, 255, column, row, 0, 0, 0, antialias);
            continue;
        }
        double v[6][2];
        vertices(column, row, v);
        if (antialias) {
            PointF p[6];
            topointf(v, p);
            if (way == FLOOR1) {
                GdipFillPolygon(reused.graphics, reused.fill, p, 6, FillModeAlternate);
                GdipDrawPolygon(reused.graphics, reused.pen, p, 6);
                continue;
            }
            GpGraphics *graphics;
            GpSolidFill *fill;
            GpPen *pen;
            GdipCreateFromHDC(dc, &graphics);
            GdipCreateSolidFill(0xFFFFFFFF, &fill);
            GdipCreatePen1(0xFF000000, 1.0f, UnitWorld, &pen);
            GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
            GdipFillPolygon(graphics, fill, p, 6, FillModeAlternate);
            GdipDrawPolygon(graphics, pen, p, 6);
            GdipDeletePen(pen);
            GdipDeleteBrush(fill);
            GdipDeleteGraphics(graphics);
        } else {
            POINT p[6];
            topoint(v, p);
            if (way == FLOOR1) { // floor 1's pen and brush stay selected: systemhex restores what it finds
                Polygon(dc, p, 6);
                continue;
            }
            HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
            HGDIOBJ oldbrush = SelectObject(dc, brush);
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
            HGDIOBJ oldpen = SelectObject(dc, pen);
            Polygon(dc, p, 6);
            SelectObject(dc, oldpen);
            SelectObject(dc, oldbrush);
            DeleteObject(brush);
            DeleteObject(pen);
        }
    }
    return seconds() - start;
}

// The 1-minute load average under Wine, or "n/a" where there is no /proc.
static std::string loadaverage()
{
    char text[64] = "";
    HANDLE file = CreateFileA("Z:\\proc\\loadavg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    if (file == INVALID_HANDLE_VALUE)
        return "n/a";
    const bool read = ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    const std::string s(text, read ? got : 0);
    return s.empty() ? "n/a" : s.substr(0, s.find(' '));
}

static void measure(HDC dc, int antialias)
{
    Reused reused = {};
    HGDIOBJ oldbrush = nullptr, oldpen = nullptr;
    if (antialias) {
        GdipCreateFromHDC(dc, &reused.graphics);
        GdipCreateSolidFill(0xFFFFFFFF, &reused.fill);
        GdipCreatePen1(0xFF000000, 1.0f, UnitWorld, &reused.pen);
        GdipSetSmoothingMode(reused.graphics, SmoothingModeAntiAlias);
    } else {
        reused.brush = CreateSolidBrush(RGB(255, 255, 255));
        reused.gdipen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        oldbrush = SelectObject(dc, reused.brush);
        oldpen = SelectObject(dc, reused.gdipen);
    }

    const std::string loadbefore = loadaverage();
    // t[column][way]: that column's time in each pass but the first
    std::vector<double> t[COLUMNS][WAYS], percell[WAYS], ratio1, ratio2;
    int round = 0;
    for (int pass = 0; pass < passes(antialias); pass++) {
        for (int column = 0; column < COLUMNS; column++, round++) {
            double now[WAYS];
            for (int k = 0; k < WAYS; k++) {
                const Way way = Way((round + k) % WAYS);
                now[way] = drawcolumn(dc, antialias, way, column, reused);
            }
            if (pass == 0)
                continue;
            for (int way = 0; way < WAYS; way++) {
                t[column][way].push_back(now[way]);
                percell[way].push_back(now[way] / ROWS);
            }
            ratio1.push_back(now[SYSTEMHEX] / now[FLOOR1]);
            ratio2.push_back(now[SYSTEMHEX] / now[FLOOR2]);
        }
    }
    // Each column's fastest pass of each way: the time least disturbed by others.
    std::vector<double> fastest1, fastest2;
    for (int column = 0; column < COLUMNS; column++) {
        double least[WAYS];
        for (int way = 0; way < WAYS; way++)
            least[way] = *std::min_element(t[column][way].begin(), t[column][way].end());
        fastest1.push_back(least[SYSTEMHEX] / least[FLOOR1]);
        fastest2.push_back(least[SYSTEMHEX] / least[FLOOR2]);
    }
    const std::string loadafter = loadaverage();

    if (antialias) {
        GdipDeletePen(reused.pen);
        GdipDeleteBrush(reused.fill);
        GdipDeleteGraphics(reused.graphics);
    } else {
        SelectObject(dc, oldpen);
        SelectObject(dc, oldbrush);
        DeleteObject(reused.brush);
        DeleteObject(reused.gdipen);
    }

    std::printf("  %-11s systemhex %7.2f us/cell   floor 1 %7.2f us (ratio %.2f, fastest %.2f)   "
                "floor 2 %7.2f us (ratio %.2f, fastest %.2f)   load %s to %s\n",
                antialias ? "antialiased" : "plain", median(percell[SYSTEMHEX]) * 1e6, median(percell[FLOOR1]) * 1e6,
                median(ratio1), median(fastest1), median(percell[FLOOR2]) * 1e6, median(ratio2), median(fastest2),
                loadbefore.c_str(), loadafter.c_str());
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
    std::printf("cellora: the generator's %d cells on a 1700 x 2160 24-bit DIB, the three taking turns column by\n"
                "  column, %d rounds of %d cells (%d plain); ratio: the median of the rounds' ratios; fastest: the\n"
                "  median over the columns of the ratio of their fastest passes; load: the 1-minute load average\n",
                COLUMNS * ROWS, COLUMNS * (passes(1) - 1), ROWS, COLUMNS * (passes(0) - 1));
    std::printf("  floor 1: objects made once and reused; floor 2: the calls each cell must make, in a loop\n");
    for (int antialias = 1; antialias >= 0; antialias--)
        measure(dc, antialias);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    return 0;
}
