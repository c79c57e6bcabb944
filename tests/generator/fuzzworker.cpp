// Runs fuzz cases in this process: each case writes its template as
// blank.bmp and calls the generator's run. The interpreter runs and the
// message boxes are answered here through this module's import table, so a
// case costs only the run's own work.
#include "fuzzworker.h"
#include "fuzzverdict.h"
#include "bmpdecode.h"
#include "cellora.h"
#include "iathook.h"
#include "scratchfolder.h"
#include "templatemutator.h"
#include "velquarun.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <tuple>

namespace {

// What the hooks saw of one case's run; each case starts from `state = State{}`.
struct State {
    std::vector<std::string> boxes;
    std::int64_t loadedwidth = 0, loadedheight = 0;
    std::map<HANDLE, DWORD> commands; // stand-in process handles and the exit codes they report
} state;
std::uint64_t current; // the case under way, for the crash report

decltype(&ShellExecuteExA) realShellExecuteExA;
decltype(&GetExitCodeProcess) realGetExitCodeProcess;
decltype(&CloseHandle) realCloseHandle;
decltype(&LoadImageA) realLoadImageA;
decltype(&MessageBoxA) realMessageBoxA; // never called: the hook answers OK itself

// What "cmd.exe [/d] /c del NAME" and "... /c copy FROM TO" do, or false for
// any other command line. Like the interpreter's, del ends with 0 either way,
// copy with 1 when nothing was copied.
bool answer(const std::string &parameters, DWORD &code)
{
    std::istringstream words(parameters);
    std::string word, command, a, b, rest;
    words >> word;
    if (_stricmp(word.c_str(), "/d") == 0)
        words >> word;
    if (_stricmp(word.c_str(), "/c") != 0 || !(words >> command >> a))
        return false;
    const bool two = static_cast<bool>(words >> b);
    if (words >> rest)
        return false;
    if (_stricmp(command.c_str(), "del") == 0 && !two) {
        DeleteFileA(a.c_str());
        code = 0;
        return true;
    }
    if (_stricmp(command.c_str(), "copy") == 0 && two) {
        code = CopyFileA(a.c_str(), b.c_str(), FALSE) ? 0 : 1;
        return true;
    }
    return false;
}

// The started "process" is an event already set: the run's wait on it ends at once.
BOOL WINAPI hookShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    DWORD code;
    if (!info->lpParameters || !answer(info->lpParameters, code))
        return realShellExecuteExA(info); // a command this harness does not know runs for real
    info->hProcess = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    state.commands[info->hProcess] = code;
    return TRUE;
}
BOOL WINAPI hookGetExitCodeProcess(HANDLE process, LPDWORD code)
{
    const auto found = state.commands.find(process);
    if (found == state.commands.end())
        return realGetExitCodeProcess(process, code);
    *code = found->second;
    return TRUE;
}
BOOL WINAPI hookCloseHandle(HANDLE h)
{
    state.commands.erase(h);
    return realCloseHandle(h);
}
HANDLE WINAPI hookLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int w, int h, UINT flags)
{
    HANDLE image = realLoadImageA(instance, name, type, w, h, flags);
    BITMAP bm = {};
    if (image && GetObjectA(image, sizeof bm, &bm)) {
        state.loadedwidth = bm.bmWidth;
        state.loadedheight = bm.bmHeight;
    }
    return image;
}
int WINAPI hookMessageBoxA(HWND, LPCSTR text, LPCSTR, UINT)
{
    state.boxes.push_back(text ? text : "");
    return IDOK;
}


// Templates of more pixels than this get no platform load and no pixel check
// (an RLE header may claim millions of rows over a few bytes).
constexpr std::uint64_t PIXEL_CHECK_LIMIT = 1u << 22;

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

// The pixel format of a loaded bitmap: the header of a blank one like it.
struct Format {
    std::vector<unsigned char> info; // BITMAPINFOHEADER, then masks or colour table
    bool operator<(const Format &o) const { return info < o.info; }
};

// The platform's own load of the file `name`, nothing of the run's: captured
// at 16 bits, and its format. False when the loader refuses the file.
bool platformload(const char *name, fuzz::Picture16 &pic, Format &format)
{
    HBITMAP bitmap =
        static_cast<HBITMAP>(realLoadImageA(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap)
        return false;
    DIBSECTION ds = {};
    bool ok = GetObjectA(bitmap, sizeof ds, &ds) == sizeof ds &&
              capture16(bitmap, ds.dsBm.bmWidth, ds.dsBm.bmHeight, pic);
    if (ok) {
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
    }
    DeleteObject(bitmap);
    return ok;
}

void drawgrid(HDC dc)
{
    for (int column = 0; column <= 34; column++)
        for (int row = 0; row <= 38; row++)
            systemhex(dc, -32, -16, 32, 255, 255, 255, column, row, 0, 0, 0, 1);
}

// A blank DIB section of `format` (its width and height replaced), with the
// library's grid drawn on it; null when it cannot be made.
HBITMAP gridpicture(std::vector<unsigned char> info, std::int64_t width, std::int64_t height, void **bits)
{
    BITMAPINFOHEADER h;
    std::memcpy(&h, info.data(), sizeof h);
    h.biWidth = static_cast<LONG>(width);
    h.biHeight = static_cast<LONG>(height);
    std::memcpy(info.data(), &h, sizeof h);
    info.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    HBITMAP bitmap =
        CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO *>(info.data()), DIB_RGB_COLORS, bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    drawgrid(dc);
    SelectObject(dc, old);
    DeleteDC(dc);
    GdiFlush();
    return bitmap;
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
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    drawgrid(dc);
    SelectObject(dc, old);
    DeleteDC(dc);
    GdiFlush();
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

// The grid's reference for a picture of this size, top row first.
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

// The grid as drawn on a blank picture of this size and format, captured at
// 16 bits: drawn once per size and format, but for 24 and 32 bits, where the
// picture keeps the drawn colours as they are, taken from `reference`.
std::vector<std::uint16_t> gridcolours(const Format &format, std::int64_t width, std::int64_t height,
                                       const std::vector<std::uint32_t> &reference)
{
    BITMAPINFOHEADER h;
    std::memcpy(&h, format.info.data(), sizeof h);
    if (h.biCompression == BI_RGB && (h.biBitCount == 24 || h.biBitCount == 32)) {
        std::vector<std::uint16_t> colours(reference.size());
        for (std::size_t i = 0; i < reference.size(); i++) {
            const std::uint32_t c = reference[i];
            colours[i] = fuzz::to555({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                      static_cast<std::uint8_t>(c)});
        }
        return colours;
    }
    static std::map<std::tuple<std::int64_t, std::int64_t, Format>, std::vector<std::uint16_t>> cache;
    const auto key = std::make_tuple(width, height, format);
    const auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    fuzz::Picture16 pic;
    void *bits = nullptr;
    if (HBITMAP bitmap = gridpicture(format.info, width, height, &bits)) {
        capture16(bitmap, width, height, pic);
        DeleteObject(bitmap);
    }
    return cache.emplace(key, std::move(pic.px)).first->second;
}

// One line per case: index, 0 (no fault), 1 (a fault of the run) or 2 (a platform fault), class.
void report(std::uint64_t index, int kind, const std::string &name)
{
    std::printf("%llu %d %s\n", static_cast<unsigned long long>(index), kind, name.c_str());
    std::fflush(stdout);
}

// A crash is reported as the case's class, then the process ends: the
// campaign goes on in a new one.
LONG WINAPI crashed(EXCEPTION_POINTERS *e)
{
    char text[64];
    std::snprintf(text, sizeof text, "crash 0x%08lX", static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode));
    report(current, 1, text);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool hookall()
{
    HMODULE self = GetModuleHandleA(nullptr);
    return hookimport(self, "shell32.dll", "ShellExecuteExA", realShellExecuteExA, hookShellExecuteExA) &&
           hookimport(self, "kernel32.dll", "GetExitCodeProcess", realGetExitCodeProcess, hookGetExitCodeProcess) &&
           hookimport(self, "kernel32.dll", "CloseHandle", realCloseHandle, hookCloseHandle) &&
           hookimport(self, "user32.dll", "LoadImageA", realLoadImageA, hookLoadImageA) &&
           hookimport(self, "user32.dll", "MessageBoxA", realMessageBoxA, hookMessageBoxA);
}

bool exists(const char *name)
{
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

bool writefile(const char *name, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

fuzz::Verdict runcase(const std::vector<unsigned char> &blank)
{
    // An older out.bmp, which the run must remove or replace.
    if (!writefile("blank.bmp", blank) || !writefile("out.bmp", {'o', 'l', 'd'}))
        return {"harness could not write its files", true};
    state = State{};
    fuzz::Outcome o;
    o.exitcode = velquarun();
    o.boxes = state.boxes;
    o.outexists = exists("out.bmp");
    if (o.outexists) {
        std::ifstream in("out.bmp", std::ios::binary);
        o.out.assign(std::istreambuf_iterator<char>(in), {});
    }
    o.tempexists = exists("temp.bmp");
    o.loadedwidth = state.loadedwidth;
    o.loadedheight = state.loadedheight;
    // The template judged apart from the run: the reader, the platform's own
    // load (blank.bmp is as the case wrote it) and the library's own grid on
    // a blank picture.
    const bmpdecode::Decoded d = bmpdecode::decode(blank, PIXEL_CHECK_LIMIT);
    o.invalid = d.invalid;
    if (d.invalid.empty() && d.pixelsknown) {
        Format format;
        const bool loaded = platformload("blank.bmp", o.loaded, format);
        o.platform = fuzz::platformproblem(d, loaded, o.loaded);
        const std::int64_t w = o.loaded.width, h = o.loaded.height;
        if (loaded && o.boxes.size() == 1 && o.boxes[0] == "DONE!" && w > 0 && h > 0 &&
            static_cast<std::uint64_t>(w * h) <= PIXEL_CHECK_LIMIT) {
            const std::vector<std::uint32_t> reference = gridreference(w, h);
            o.drawn.resize(reference.size());
            for (std::size_t i = 0; i < reference.size(); i++)
                o.drawn[i] = reference[i] != 0;
            o.gridcolour = gridcolours(format, w, h, reference);
            o.pixelcheck = o.gridcolour.size() == o.drawn.size();
        }
    }
    return fuzz::judge(o);
}

int fuzzworker(std::uint64_t seed, std::uint64_t first, std::uint64_t count, const Plant &plant)
{
    // No error dialog on Windows: a crash must end this process, not wait for a user.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(crashed);
    if (!hookall()) {
        std::fprintf(stderr, "fuzz worker: an import to answer is missing\n");
        return 2;
    }
    const ScratchFolder folder("velquafuzz");
    if (!folder.entered())
        return 2;
    for (std::uint64_t i = first; i < first + count; i++) {
        current = i;
        if (i == plant.crash)
            *static_cast<volatile int *>(nullptr) = 0;
        if (i == plant.hang)
            Sleep(INFINITE);
        const fuzz::Verdict v = runcase(fuzz::mutatedtemplate(seed, i).bytes);
        report(i, v.fault ? 1 : v.platform ? 2 : 0, v.name);
    }
    return 0;
}
