// The platform calls cellora.dll makes for one cell, watched through its import
// table: which objects it creates, what it passes, and what it gives back; on
// a context as it comes (every setting at its default) and on one whose every
// setting a caller has changed.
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

// The parameter: whether the context's settings are a caller's (true) or as it comes (false).
class CelloraCalls : public ::testing::TestWithParam<bool> {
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
        HDC fresh = CreateCompatibleDC(nullptr);
        if (GetParam()) {
            bitmap = CreateCompatibleBitmap(dc, 64, 64);
            oldbitmap = SelectObject(dc, bitmap);
            mypen = CreatePen(PS_DOT, 1, RGB(1, 1, 1));
            mybrush = CreateSolidBrush(RGB(2, 2, 2));
            SelectObject(dc, mypen);
            SelectObject(dc, mybrush);
            givesettings(dc, &objects);
            settings = dcsettings(dc);
            // Every setting is one a call could disturb unseen: none is the default.
            for (const auto &[name, value] : dcsettings(fresh))
                EXPECT_NE(settings.at(name), value) << name << " is the default";
        } else {
            settings = dcsettings(dc);
            // As it comes: its own one-pixel bitmap, the stock pen and brush, every default.
            for (const auto &[name, value] : dcsettings(fresh))
                EXPECT_EQ(settings.at(name), value) << name << " is not the default";
            EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
            EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
        }
        DeleteDC(fresh);
        beforepen = static_cast<HPEN>(GetCurrentObject(dc, OBJ_PEN));
        beforebrush = static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH));
        if (GetParam()) {
            EXPECT_EQ(beforepen, mypen);
            EXPECT_EQ(beforebrush, mybrush);
        }
        calls.clear();
    }
    void TearDown() override
    {
        if (GetParam())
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
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldbitmap = nullptr;
    HPEN mypen = nullptr;     // the caller's own, in an arranged context
    HBRUSH mybrush = nullptr;
    HPEN beforepen;           // selected before the call: the caller's, or the stock ones
    HBRUSH beforebrush;
    DcObjects objects;
    DcSettings settings; // the context's settings before the call
};

TEST_P(CelloraCalls, PlainPathCallsInOrderAndLeavesTheContextAsItFoundIt)
{
    const struct {
        int ox, oy, size, column, row;
        std::vector<double> points;
    } cases[] = {
        {0, 0, 64, 0, 0, {0, 0, 32, 55, 96, 55, 128, 0, 96, -54, 32, -54}},
        {-42, -42, 42, 0, 0, {-41, -41, -20, -5, 21, -5, 42, -41, 21, -77, -20, -77}},
        {-64, 0, 64, 1, -1, {32, -54, 64, 0, 128, 0, 160, -54, 128, -110, 64, -110}}, // anchor (32, -55.43)
        // An odd negative column and a negative row at an odd side: anchor (-148.5, -85.74).
        {0, 0, 33, -3, -2, {-148, -85, -131, -56, -98, -56, -82, -85, -98, -113, -131, -113}},
        // An even column, a negative row, the generator's side: anchor (96, -55.43).
        {0, 0, 32, 2, -1, {96, -54, 112, -27, 144, -27, 160, -54, 144, -82, 112, -82}},
        // Side 1 from a negative origin, odd column -1 and row -1: anchor (-2.5, -1.87).
        {-1, -1, 1, -1, -1, {-2, -1, -1, 0, 0, 0, 0, -1, 0, -2, -1, -2}},
        // The extreme origins reach the corners as exact doubles (a float would
        // make 2^31 of 2^31 - 1, which converts to no int).
        {INT_MAX, INT_MIN, 0, 0, 0,
         {INT_MAX, -INT_MAX, INT_MAX, -INT_MAX, INT_MAX, -INT_MAX, INT_MAX, -INT_MAX, INT_MAX, -INT_MAX, INT_MAX,
          -INT_MAX}},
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
        EXPECT_EQ(calls[1].result, u(beforebrush));           // ... replacing the caller's
        EXPECT_EQ(calls[2].a, u(PS_SOLID));                   // pen style
        EXPECT_EQ(calls[2].b, 1u);                            // width
        EXPECT_EQ(calls[2].c, 0x00030201u);                   // line colour
        EXPECT_EQ(calls[3].b, pen);
        EXPECT_EQ(calls[3].result, u(beforepen));
        EXPECT_EQ(calls[4].a, u(dc));
        EXPECT_EQ(calls[4].b, 6u);
        EXPECT_EQ(calls[4].points, c.points);
        EXPECT_EQ(calls[5].b, u(beforepen));                  // pen back first
        EXPECT_EQ(calls[6].b, u(beforebrush));                // then the brush
        EXPECT_EQ(calls[7].a, brush);                         // delete brush, then pen
        EXPECT_EQ(calls[8].a, pen);
        EXPECT_TRUE(calls[7].result && calls[8].result);      // neither was still selected
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), beforepen);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), beforebrush);
        EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(brush)), 0u);
        EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(pen)), 0u);
        expectsettingsasbefore();
    }
}

TEST_P(CelloraCalls, AntialiasedPathCallsInOrderAndLeavesTheContextAsItFoundIt)
{
    const float h = 55.42562584220407f;
    // Each corner narrowed to the nearest float.
    const struct {
        int ox, oy, size, column, row;
        std::vector<double> points;
    } cases[] = {
        {0, 0, 64, 0, 0, {0, 0, 32, h, 96, h, 128, 0, 96, -h, 32, -h}},
        // An odd negative column and a negative row at an odd side: anchor (-148.5, -85.73651497465941).
        {0, 0, 33, -3, -2,
         {-148.5, -85.73651123046875, -132.0, -57.157676696777344, -99.0, -57.157676696777344, -82.5,
          -85.73651123046875, -99.0, -114.31535339355469, -132.0, -114.31535339355469}},
        // Side 1 from a negative origin, odd column -1 and row -1: anchor (-2.5, -1.8660254037844386).
        {-1, -1, 1, -1, -1,
         {-2.5, -1.866025447845459, -2.0, -1.0, -1.0, -1.0, -0.5, -1.866025447845459, -1.0, -2.732050895690918, -2.0,
          -2.732050895690918}},
        // The extreme origins: 2^31 - 1 and -2^31 as floats.
        {INT_MAX, INT_MIN, 0, 0, 0,
         {2147483648.0, -2147483648.0, 2147483648.0, -2147483648.0, 2147483648.0, -2147483648.0, 2147483648.0,
          -2147483648.0, 2147483648.0, -2147483648.0, 2147483648.0, -2147483648.0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        calls.clear();
        systemhex(dc, c.ox, c.oy, c.size, 255, 0, 0, c.column, c.row, 256, -1, 300, 1);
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
        EXPECT_EQ(calls[4].a, graphics);
        EXPECT_EQ(calls[4].b, brush);
        EXPECT_EQ(calls[4].c, u(FillModeAlternate));
        EXPECT_EQ(calls[4].result, 6u);
        EXPECT_EQ(calls[4].points, c.points);
        EXPECT_EQ(calls[5].a, graphics);
        EXPECT_EQ(calls[5].b, pen);
        EXPECT_EQ(calls[5].result, 6u);
        EXPECT_EQ(calls[5].points, c.points);
        EXPECT_EQ(calls[6].a, pen);
        EXPECT_EQ(calls[7].a, brush);
        EXPECT_EQ(calls[8].a, graphics);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), beforepen);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), beforebrush);
        expectsettingsasbefore();
    }
}

TEST_P(CelloraCalls, AnyNonzeroFlagSelectsTheAntialiasedPath)
{
    for (int flag : {1, 2, -1, INT_MIN, INT_MAX, 0}) {
        calls.clear();
        systemhex(dc, 0, 0, 8, 1, 2, 3, 0, 0, 4, 5, 6, flag);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().name, flag ? "GdipCreateFromHDC" : "CreateSolidBrush") << flag;
        expectsettingsasbefore();
    }
}

TEST_P(CelloraCalls, ZeroSizeStillCreatesUsesAndReleasesEveryObject)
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

INSTANTIATE_TEST_SUITE_P(Contexts, CelloraCalls, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Arranged" : "AsItComes"; });

} // namespace
