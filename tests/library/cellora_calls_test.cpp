// The platform calls cellora.dll makes for one cell, watched through its import
// table: which objects it creates, what it passes, and what it gives back.
#include "cellora.h"
#include "dcsettings.h"
#include "iathook.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace {

struct Call {
    std::string name;
    std::uintptr_t a = 0, b = 0, c = 0, result = 0; // arguments and result, as integers
    std::vector<double> points;                       // x0, y0, x1, y1 ...
};
std::vector<Call> calls;

template <typename T> std::uintptr_t u(T v) { return (std::uintptr_t)(v); }
void record(const char *name, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t result)
{
    calls.push_back({name, a, b, c, result, {}});
}
template <typename P> void recordpoints(const P *points, int count)
{
    for (int i = 0; i < count; i++) {
        calls.back().points.push_back(points[i].X);
        calls.back().points.push_back(points[i].Y);
    }
}

decltype(&CreateSolidBrush) realCreateSolidBrush;
decltype(&CreatePen) realCreatePen;
decltype(&SelectObject) realSelectObject;
decltype(&Polygon) realPolygon;
decltype(&DeleteObject) realDeleteObject;
decltype(&DllExports::GdipCreateFromHDC) realCreateFromHDC;
decltype(&DllExports::GdipCreateSolidFill) realCreateSolidFill;
decltype(&DllExports::GdipCreatePen1) realCreatePen1;
decltype(&DllExports::GdipSetSmoothingMode) realSetSmoothingMode;
decltype(&DllExports::GdipFillPolygon) realFillPolygon;
decltype(&DllExports::GdipDrawPolygon) realDrawPolygon;
decltype(&DllExports::GdipDeletePen) realDeletePen;
decltype(&DllExports::GdipDeleteBrush) realDeleteBrush;
decltype(&DllExports::GdipDeleteGraphics) realDeleteGraphics;

HBRUSH WINAPI hookCreateSolidBrush(COLORREF colour)
{
    HBRUSH r = realCreateSolidBrush(colour);
    record("CreateSolidBrush", colour, 0, 0, u(r));
    return r;
}
HPEN WINAPI hookCreatePen(int style, int width, COLORREF colour)
{
    HPEN r = realCreatePen(style, width, colour);
    record("CreatePen", style, width, colour, u(r));
    return r;
}
HGDIOBJ WINAPI hookSelectObject(HDC dc, HGDIOBJ obj)
{
    HGDIOBJ r = realSelectObject(dc, obj);
    record("SelectObject", u(dc), u(obj), 0, r ? u(r) : 0);
    return r;
}
BOOL WINAPI hookPolygon(HDC dc, const POINT *points, int count)
{
    BOOL r = realPolygon(dc, points, count);
    record("Polygon", u(dc), count, 0, r);
    for (int i = 0; i < count; i++) {
        calls.back().points.push_back(points[i].x);
        calls.back().points.push_back(points[i].y);
    }
    return r;
}
BOOL WINAPI hookDeleteObject(HGDIOBJ obj)
{
    BOOL r = realDeleteObject(obj);
    record("DeleteObject", u(obj), 0, 0, r);
    return r;
}
GpStatus WINGDIPAPI hookCreateFromHDC(HDC dc, GpGraphics **graphics)
{
    GpStatus r = realCreateFromHDC(dc, graphics);
    record("GdipCreateFromHDC", u(dc), 0, 0, u(*graphics));
    return r;
}
GpStatus WINGDIPAPI hookCreateSolidFill(ARGB colour, GpSolidFill **brush)
{
    GpStatus r = realCreateSolidFill(colour, brush);
    record("GdipCreateSolidFill", colour, 0, 0, u(*brush));
    return r;
}
GpStatus WINGDIPAPI hookCreatePen1(ARGB colour, REAL width, GpUnit unit, GpPen **pen)
{
    GpStatus r = realCreatePen1(colour, width, unit, pen);
    record("GdipCreatePen1", colour, u(width * 1000), unit, u(*pen));
    return r;
}
GpStatus WINGDIPAPI hookSetSmoothingMode(GpGraphics *graphics, SmoothingMode mode)
{
    record("GdipSetSmoothingMode", u(graphics), mode, 0, 0);
    return realSetSmoothingMode(graphics, mode);
}
GpStatus WINGDIPAPI hookFillPolygon(GpGraphics *graphics, GpBrush *brush, GDIPCONST GpPointF *points, INT count,
                                    GpFillMode mode)
{
    record("GdipFillPolygon", u(graphics), u(brush), mode, count);
    recordpoints(points, count);
    return realFillPolygon(graphics, brush, points, count, mode);
}
GpStatus WINGDIPAPI hookDrawPolygon(GpGraphics *graphics, GpPen *pen, GDIPCONST GpPointF *points, INT count)
{
    record("GdipDrawPolygon", u(graphics), u(pen), 0, count);
    recordpoints(points, count);
    return realDrawPolygon(graphics, pen, points, count);
}
GpStatus WINGDIPAPI hookDeletePen(GpPen *pen)
{
    record("GdipDeletePen", u(pen), 0, 0, 0);
    return realDeletePen(pen);
}
GpStatus WINGDIPAPI hookDeleteBrush(GpBrush *brush)
{
    record("GdipDeleteBrush", u(brush), 0, 0, 0);
    return realDeleteBrush(brush);
}
GpStatus WINGDIPAPI hookDeleteGraphics(GpGraphics *graphics)
{
    record("GdipDeleteGraphics", u(graphics), 0, 0, 0);
    return realDeleteGraphics(graphics);
}

template <typename F> void hook(const char *dll, const char *name, F &real, F replacement)
{
    ASSERT_TRUE(hookimport(GetModuleHandleA("cellora.dll"), dll, name, real, replacement)) << name;
}

std::vector<std::string> names()
{
    std::vector<std::string> n;
    for (const Call &c : calls)
        n.push_back(c.name);
    return n;
}

class CelloraCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hook("gdi32.dll", "CreateSolidBrush", realCreateSolidBrush, hookCreateSolidBrush);
        hook("gdi32.dll", "CreatePen", realCreatePen, hookCreatePen);
        hook("gdi32.dll", "SelectObject", realSelectObject, hookSelectObject);
        hook("gdi32.dll", "Polygon", realPolygon, hookPolygon);
        hook("gdi32.dll", "DeleteObject", realDeleteObject, hookDeleteObject);
        hook("gdiplus.dll", "GdipCreateFromHDC", realCreateFromHDC, hookCreateFromHDC);
        hook("gdiplus.dll", "GdipCreateSolidFill", realCreateSolidFill, hookCreateSolidFill);
        hook("gdiplus.dll", "GdipCreatePen1", realCreatePen1, hookCreatePen1);
        hook("gdiplus.dll", "GdipSetSmoothingMode", realSetSmoothingMode, hookSetSmoothingMode);
        hook("gdiplus.dll", "GdipFillPolygon", realFillPolygon, hookFillPolygon);
        hook("gdiplus.dll", "GdipDrawPolygon", realDrawPolygon, hookDrawPolygon);
        hook("gdiplus.dll", "GdipDeletePen", realDeletePen, hookDeletePen);
        hook("gdiplus.dll", "GdipDeleteBrush", realDeleteBrush, hookDeleteBrush);
        hook("gdiplus.dll", "GdipDeleteGraphics", realDeleteGraphics, hookDeleteGraphics);
        cellorastart();
    }

    void SetUp() override
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, 64, 64);
        oldbitmap = SelectObject(dc, bitmap);
        mypen = CreatePen(PS_DOT, 1, RGB(1, 1, 1));
        mybrush = CreateSolidBrush(RGB(2, 2, 2));
        SelectObject(dc, mypen);
        SelectObject(dc, mybrush);
        givesettings(dc, &objects);
        settings = dcsettings(dc);
        // Every setting is one a call could disturb unseen: none is the default.
        HDC fresh = CreateCompatibleDC(nullptr);
        for (const auto &[name, value] : dcsettings(fresh))
            EXPECT_NE(settings.at(name), value) << name << " is the default";
        DeleteDC(fresh);
        calls.clear();
    }
    void TearDown() override
    {
        SelectObject(dc, oldbitmap);
        DeleteDC(dc);
        DeleteObject(bitmap);
        DeleteObject(mypen);
        DeleteObject(mybrush);
        objects.release();
    }

    // The context as the call found it, every setting read back from the platform.
    void expectsettingsasbefore()
    {
        const DcSettings now = dcsettings(dc);
        for (const auto &[name, value] : settings)
            EXPECT_EQ(now.at(name), value) << name;
    }

    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ oldbitmap;
    HPEN mypen;
    HBRUSH mybrush;
    DcObjects objects;
    DcSettings settings; // the context's settings before the call
};

TEST_F(CelloraCalls, PlainPathCallsInOrderAndLeavesTheContextAsItFoundIt)
{
    const struct {
        int ox, oy, size, column, row;
        std::vector<double> points;
    } cases[] = {
        {0, 0, 64, 0, 0, {0, 0, 32, 55, 96, 55, 128, 0, 96, -54, 32, -54}},
        {-42, -42, 42, 0, 0, {-41, -41, -20, -5, 21, -5, 42, -41, 21, -77, -20, -77}},
        {-64, 0, 64, 1, -1, {32, -54, 64, 0, 128, 0, 160, -54, 128, -110, 64, -110}}, // anchor (32, -55.43)
    };
    for (const auto &c : cases) {
        calls.clear();
        systemhex(dc, c.ox, c.oy, c.size, 256, -1, 300, c.column, c.row, 1, 2, 3, 0);
        ASSERT_EQ(names(), (std::vector<std::string>{"CreateSolidBrush", "SelectObject", "CreatePen", "SelectObject",
                                                     "Polygon", "SelectObject", "SelectObject", "DeleteObject",
                                                     "DeleteObject"}));
        const std::uintptr_t brush = calls[0].result, pen = calls[2].result;
        EXPECT_EQ(calls[0].a, 0x002CFF00u);                   // fill, low eight bits
        EXPECT_EQ(calls[1].b, brush);                         // brush selected
        EXPECT_EQ(calls[1].result, u(mybrush));               // ... replacing the caller's
        EXPECT_EQ(calls[2].a, u(PS_SOLID));                   // pen style
        EXPECT_EQ(calls[2].b, 1u);                            // width
        EXPECT_EQ(calls[2].c, 0x00030201u);                   // line colour
        EXPECT_EQ(calls[3].b, pen);
        EXPECT_EQ(calls[3].result, u(mypen));
        EXPECT_EQ(calls[4].a, u(dc));
        EXPECT_EQ(calls[4].b, 6u);
        EXPECT_EQ(calls[4].points, c.points);
        EXPECT_EQ(calls[5].b, u(mypen));                      // pen back first
        EXPECT_EQ(calls[6].b, u(mybrush));                    // then the brush
        EXPECT_EQ(calls[7].a, brush);                         // delete brush, then pen
        EXPECT_EQ(calls[8].a, pen);
        EXPECT_TRUE(calls[7].result && calls[8].result);      // neither was still selected
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), mypen);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), mybrush);
        EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(brush)), 0u);
        EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(pen)), 0u);
        expectsettingsasbefore();
    }
}

TEST_F(CelloraCalls, AntialiasedPathCallsInOrderAndLeavesTheContextAsItFoundIt)
{
    systemhex(dc, 0, 0, 64, 255, 0, 0, 0, 0, 256, -1, 300, 1);
    ASSERT_EQ(names(), (std::vector<std::string>{"GdipCreateFromHDC", "GdipCreateSolidFill", "GdipCreatePen1",
                                                 "GdipSetSmoothingMode", "GdipFillPolygon", "GdipDrawPolygon",
                                                 "GdipDeletePen", "GdipDeleteBrush", "GdipDeleteGraphics"}));
    const std::uintptr_t graphics = calls[0].result, brush = calls[1].result, pen = calls[2].result;
    EXPECT_EQ(calls[0].a, u(dc));
    EXPECT_EQ(calls[1].a, 0xFFFF0000u);          // fill: alpha 255, red 255
    EXPECT_EQ(calls[2].a, 0xFF00FF2Cu);          // line: 256, -1, 300 -> 0, 255, 44
    EXPECT_EQ(calls[2].b, 1000u);                // width 1.0
    EXPECT_EQ(calls[2].c, u(UnitWorld));
    EXPECT_EQ(calls[3].a, graphics);
    EXPECT_EQ(calls[3].b, 4u);                   // SmoothingModeAntiAlias
    const float h = 55.42562584220407f;
    const std::vector<double> points = {0, 0, 32, h, 96, h, 128, 0, 96, -h, 32, -h};
    EXPECT_EQ(calls[4].a, graphics);
    EXPECT_EQ(calls[4].b, brush);
    EXPECT_EQ(calls[4].c, u(FillModeAlternate));
    EXPECT_EQ(calls[4].result, 6u);
    EXPECT_EQ(calls[4].points, points);
    EXPECT_EQ(calls[5].a, graphics);
    EXPECT_EQ(calls[5].b, pen);
    EXPECT_EQ(calls[5].result, 6u);
    EXPECT_EQ(calls[5].points, points);
    EXPECT_EQ(calls[6].a, pen);
    EXPECT_EQ(calls[7].a, brush);
    EXPECT_EQ(calls[8].a, graphics);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), mypen);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), mybrush);
    expectsettingsasbefore();
}

TEST_F(CelloraCalls, AnyNonzeroFlagSelectsTheAntialiasedPath)
{
    for (int flag : {1, 2, -1, INT_MIN, INT_MAX, 0}) {
        calls.clear();
        systemhex(dc, 0, 0, 8, 1, 2, 3, 0, 0, 4, 5, 6, flag);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().name, flag ? "GdipCreateFromHDC" : "CreateSolidBrush") << flag;
        expectsettingsasbefore();
    }
}

TEST_F(CelloraCalls, ZeroSizeStillCreatesUsesAndReleasesEveryObject)
{
    systemhex(dc, 7, -3, 0, 1, 2, 3, 5, 5, 4, 5, 6, 0);
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[4].points, (std::vector<double>{7, -2, 7, -2, 7, -2, 7, -2, 7, -2, 7, -2}));
    expectsettingsasbefore();
    calls.clear();
    systemhex(dc, 7, -3, 0, 1, 2, 3, 5, 5, 4, 5, 6, 1);
    EXPECT_EQ(calls.size(), 9u);
    expectsettingsasbefore();
}

} // namespace
