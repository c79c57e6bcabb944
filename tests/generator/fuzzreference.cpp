// The references a case's out.bmp is judged by, made apart from the run.
#include "fuzzreference.h"
#include "cellora.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <tuple>

namespace {

BITMAPINFOHEADER infoheader(std::int64_t width, std::int64_t height, WORD bitcount, DWORD compression)
{
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = static_cast<LONG>(width);
    h.biHeight = static_cast<LONG>(height);
    h.biPlanes = 1;
    h.biBitCount = bitcount;
    h.biCompression = compression;
    return h;
}

// `bitmap` (selected into no context) captured at 16 bits, top row first.
bool capture16(HBITMAP bitmap, std::int64_t width, std::int64_t height, fuzz::Picture16 &pic)
{
    union {
        BITMAPINFO info;
        BYTE room[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)];
    } record = {};
    record.info.bmiHeader = infoheader(width, height, 16, BI_RGB);
    const std::size_t rowwords = static_cast<std::size_t>((width * 16 + 31) / 32 * 2);
    std::vector<std::uint16_t> rows(rowwords * static_cast<std::size_t>(height));
    HDC dc = CreateCompatibleDC(nullptr);
    const int got = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), rows.data(), &record.info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (got != height)
        return false;
    pic.width = width;
    pic.height = height;
    pic.px.resize(static_cast<std::size_t>(width * height));
    for (std::int64_t y = 0; y < height; y++) // the capture's rows are bottom-up
        for (std::int64_t x = 0; x < width; x++)
            pic.px[static_cast<std::size_t>(y * width + x)] = // bit 15 carries nothing
                rows[static_cast<std::size_t>(height - 1 - y) * rowwords + x] & 0x7FFF;
    return true;
}

} // namespace

// Whether the first capture at 16 bits (no pixel buffer) takes `bitmap` and
// reports its size, and that many bytes could be had.
static fuzz::Load capturesize(HBITMAP bitmap, std::int64_t width, std::int64_t height)
{
    BITMAPINFO info = {};
    info.bmiHeader = infoheader(width, height, 16, BI_RGB);
    HDC dc = CreateCompatibleDC(nullptr);
    const int got = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), nullptr, &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (!got || info.bmiHeader.biSizeImage == 0)
        return fuzz::Load::capturerefused;
    std::unique_ptr<unsigned char[]> room(new (std::nothrow) unsigned char[info.bmiHeader.biSizeImage]);
    return room ? fuzz::Load::loaded : fuzz::Load::nomemory;
}

fuzz::Load platformload(decltype(&LoadImageA) load, const char *name, std::uint64_t maxpixels, fuzz::Picture16 &pic,
                        Format &format)
{
    HBITMAP bitmap =
        static_cast<HBITMAP>(load(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap)
        return fuzz::Load::refused;
    DIBSECTION ds = {};
    if (GetObjectA(bitmap, sizeof ds, &ds) != sizeof ds) {
        DeleteObject(bitmap);
        return fuzz::Load::refused; // no DIB section: not the run's kind of load
    }
    const std::int64_t width = ds.dsBm.bmWidth, height = ds.dsBm.bmHeight;
    if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) > maxpixels / static_cast<std::uint64_t>(height)) {
        const fuzz::Load answer = width > 0 && height > 0 ? capturesize(bitmap, width, height) : fuzz::Load::capturerefused;
        pic = {width, height, {}};
        DeleteObject(bitmap);
        return answer;
    }
    if (!capture16(bitmap, width, height, pic)) {
        DeleteObject(bitmap);
        return fuzz::Load::capturerefused;
    }
    BITMAPINFOHEADER h =
        infoheader(1, 1, ds.dsBmih.biBitCount, ds.dsBmih.biCompression == BI_BITFIELDS ? BI_BITFIELDS : BI_RGB);
    RGBQUAD table[256] = {};
    UINT colours = 0;
    if (h.biBitCount <= 8) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        colours = GetDIBColorTable(dc, 0, 256, table);
        SelectObject(dc, old);
        DeleteDC(dc);
        h.biClrUsed = colours;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&h);
    format.info.assign(p, p + sizeof h);
    if (h.biCompression == BI_BITFIELDS)
        p = reinterpret_cast<const unsigned char *>(ds.dsBitfields), format.info.insert(format.info.end(), p, p + 12);
    p = reinterpret_cast<const unsigned char *>(table);
    format.info.insert(format.info.end(), p, p + colours * sizeof(RGBQUAD));
    DeleteObject(bitmap);
    return fuzz::Load::loaded;
}

void drawgridon(HBITMAP bitmap)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int column = 0; column <= 34; column++)
        for (int row = 0; row <= 38; row++)
            systemhex(dc, -32, -16, 32, 255, 255, 255, column, row, 0, 0, 0, 1);
    SelectObject(dc, old);
    DeleteDC(dc);
    GdiFlush();
}

namespace {

// The grid drawn on a picture of `format` and this size whose pixel bytes
// are all `fill`, captured at 16 bits before and after the drawing.
bool drawnover(std::vector<unsigned char> info, std::int64_t width, std::int64_t height, unsigned char fill,
               fuzz::Picture16 &before, fuzz::Picture16 &after)
{
    BITMAPINFOHEADER h;
    std::memcpy(&h, info.data(), sizeof h);
    h.biWidth = static_cast<LONG>(width);
    h.biHeight = static_cast<LONG>(height);
    std::memcpy(info.data(), &h, sizeof h);
    info.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    void *bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO *>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return false;
    const std::size_t rowbytes = static_cast<std::size_t>((width * h.biBitCount + 31) / 32 * 4);
    std::memset(bits, fill, rowbytes * static_cast<std::size_t>(height));
    bool ok = capture16(bitmap, width, height, before);
    drawgridon(bitmap);
    ok = ok && capture16(bitmap, width, height, after);
    DeleteObject(bitmap);
    return ok;
}

// The library's grid drawn on a blank 32-bit picture filled with `background`;
// its pixels, bottom row first.
std::vector<std::uint32_t> grid32(std::int64_t width, std::int64_t height, std::uint32_t background)
{
    const BITMAPINFOHEADER h = infoheader(width, height, 32, BI_RGB);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO *>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return {};
    std::uint32_t *px = static_cast<std::uint32_t *>(bits);
    std::fill(px, px + width * height, background);
    drawgridon(bitmap);
    std::vector<std::uint32_t> pixels(px, px + width * height);
    DeleteObject(bitmap);
    return pixels;
}

// The grid on a blank picture: 0 where nothing lands, else 0x01RRGGBB, the
// colour drawn there. The background is neither white nor black nor any
// blend of them with it, so any pixel drawn on differs from it. The drawing
// starts at the top-left corner and does not depend on the picture's size
// (VelquaFuzz.GridOnAPictureIsTheCornerOfTheGridOnALargerOne), so a picture
// up to CANVAS pixels either way takes its corner of one drawing made once.
struct GridReference {
    std::int64_t width = 0, height = 0;
    std::vector<std::uint32_t> px; // top row first
};
constexpr std::int64_t CANVAS = 2048;
constexpr std::uint32_t BACKGROUND = 0x00123456;

GridReference drawnreference(std::int64_t width, std::int64_t height)
{
    GridReference g{width, height, {}};
    const std::vector<std::uint32_t> bottomup = grid32(width, height, BACKGROUND);
    if (bottomup.empty())
        return g;
    g.px.resize(bottomup.size());
    for (std::int64_t y = 0; y < height; y++)
        for (std::int64_t x = 0; x < width; x++) {
            const std::uint32_t c = bottomup[static_cast<std::size_t>((height - 1 - y) * width + x)] & 0xFFFFFF;
            g.px[static_cast<std::size_t>(y * width + x)] = c == BACKGROUND ? 0 : 0x01000000 | c;
        }
    return g;
}

} // namespace

std::vector<std::uint32_t> gridreference(std::int64_t width, std::int64_t height)
{
    static const GridReference canvas = drawnreference(CANVAS, CANVAS);
    if (width > CANVAS || height > CANVAS || canvas.px.empty())
        return drawnreference(width, height).px;
    std::vector<std::uint32_t> corner(static_cast<std::size_t>(width * height));
    for (std::int64_t y = 0; y < height; y++)
        std::copy_n(&canvas.px[static_cast<std::size_t>(y * CANVAS)], width, &corner[static_cast<std::size_t>(y * width)]);
    return corner;
}

GridExpectation gridexpectation(const Format &format, std::int64_t width, std::int64_t height)
{
    static std::map<std::tuple<std::int64_t, std::int64_t, Format>, GridExpectation> cache;
    const auto key = std::make_tuple(width, height, format);
    const auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    GridExpectation g;
    fuzz::Picture16 before[2], after[2];
    if (drawnover(format.info, width, height, 0x5A, before[0], after[0]) &&
        drawnover(format.info, width, height, 0xA5, before[1], after[1])) {
        const std::vector<std::uint32_t> reference = gridreference(width, height);
        g.drawn.resize(reference.size());
        g.colour.resize(reference.size());
        for (std::size_t i = 0; i < reference.size(); i++) {
            // The drawing leaves one colour where it lands, so over two fills of
            // different colours it changes at least one: where neither changed,
            // it did not land on this format, wherever it lands on 32 bits (an
            // 8-bit picture takes some of the outline's pixels apart from a
            // 32-bit one). Only where the fills look alike does the 32-bit
            // drawing tell.
            const bool a = after[0].px[i] != before[0].px[i], b = after[1].px[i] != before[1].px[i];
            const bool alike = before[0].px[i] == before[1].px[i];
            g.drawn[i] = a || b || (alike && reference[i] != 0);
            g.colour[i] = a || !b ? after[0].px[i] : after[1].px[i];
        }
    }
    return cache.emplace(key, std::move(g)).first->second;
}
