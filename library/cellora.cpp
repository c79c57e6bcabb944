// cellora.dll: draws one hexagon, or one cell of a hex grid, on a device context.
#include "cellora.h"
#include "hexgeometry.h"

#include <gdiplus.h>

static ULONG_PTR gdiplusToken;

// No status is examined: a failed creation leaves the later calls to run with
// what they were given, and the scoped objects are released in reverse order.
static void drawantialiased(HDC dc, const double v[6][2], int fillRed, int fillGreen, int fillBlue, int lineRed,
                            int lineGreen, int lineBlue)
{
    Gdiplus::Graphics graphics(dc);
    Gdiplus::SolidBrush brush(Gdiplus::Color(argbcolour(fillRed, fillGreen, fillBlue)));
    Gdiplus::Pen pen(Gdiplus::Color(argbcolour(lineRed, lineGreen, lineBlue)), 1.0f);
    Gdiplus::PointF points[6];
    for (int i = 0; i < 6; i++)
        points[i] = Gdiplus::PointF(static_cast<float>(v[i][0]), static_cast<float>(v[i][1]));
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.FillPolygon(&brush, points, 6);
    graphics.DrawPolygon(&pen, points, 6);
}

// The caller's pen and brush are selected back before our own are deleted.
static void drawplain(HDC dc, const double v[6][2], int fillRed, int fillGreen, int fillBlue, int lineRed,
                      int lineGreen, int lineBlue)
{
    HBRUSH brush = CreateSolidBrush(gdicolour(fillRed, fillGreen, fillBlue));
    HGDIOBJ oldbrush = SelectObject(dc, brush);
    HPEN pen = CreatePen(PS_SOLID, 1, gdicolour(lineRed, lineGreen, lineBlue));
    HGDIOBJ oldpen = SelectObject(dc, pen);
    POINT points[6];
    for (int i = 0; i < 6; i++) {
        points[i].x = pixelrule(v[i][0]);
        points[i].y = pixelrule(v[i][1]);
    }
    Polygon(dc, points, 6);
    SelectObject(dc, oldpen);
    SelectObject(dc, oldbrush);
    DeleteObject(brush);
    DeleteObject(pen);
}

// The one function that draws; ordinary linkage, not exported (cellora.def).
void abstracthex(HDC dc, double x, double y, double size, int fillRed, int fillGreen, int fillBlue, int lineRed,
                 int lineGreen, int lineBlue, int antialias)
{
    double v[6][2];
    hexvertices(x, y, size, v);
    if (antialias)
        drawantialiased(dc, v, fillRed, fillGreen, fillBlue, lineRed, lineGreen, lineBlue);
    else
        drawplain(dc, v, fillRed, fillGreen, fillBlue, lineRed, lineGreen, lineBlue);
}

// The cell's west vertex from the grid origin; ordinary linkage, not exported.
void innerhex(HDC dc, double originX, double originY, double size, int fillRed, int fillGreen, int fillBlue,
              int column, int row, int lineRed, int lineGreen, int lineBlue, int antialias)
{
    double x, y;
    cellanchor(originX, originY, size, column, row, &x, &y);
    abstracthex(dc, x, y, size, fillRed, fillGreen, fillBlue, lineRed, lineGreen, lineBlue, antialias);
}

extern "C" int __cdecl cellorastart(void)
{
    Gdiplus::GdiplusStartupInput input; // version 1, no callback, nothing suppressed
    return Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr);
}

extern "C" void __cdecl celloraend(void)
{
    Gdiplus::GdiplusShutdown(gdiplusToken);
}

extern "C" void __cdecl systemhex(HDC dc, int originX, int originY, int size, int fillRed, int fillGreen,
                                  int fillBlue, int column, int row, int lineRed, int lineGreen, int lineBlue,
                                  int antialias)
{
    innerhex(dc, originX, originY, size, fillRed, fillGreen, fillBlue, column, row, lineRed, lineGreen, lineBlue,
             antialias);
}
