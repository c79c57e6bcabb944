// The generator's run on the template in the working folder, against
// ImageMagick drawing the same grid over the same template (timed by the
// caller, whose median seconds come as the argument):
//   velqua_bench.exe SECONDS   whole run, its own work (everything but the
//                              three interpreter runs) and its drawing, as
//                              ratios to ImageMagick's time
//   velqua_bench.exe memory    one run in a fresh process: peak working set
//                              next to the data the run must hold
// The run is the generator's own code; hooks on its imports answer the
// message box and clock the interpreter runs and the cells.
#include "benchclock.h"
#include "benchmemory.h"
#include "bmplayout.h"
#include "cellora.h"
#include "iathook.h"
#include "velquarun.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static double shelltime, drawtime; // seconds spent in the hooked calls

static int WINAPI answerok(HWND, LPCSTR, LPCSTR, UINT)
{
    return IDOK;
}

static BOOL(WINAPI *realShellExecuteExA)(SHELLEXECUTEINFOA *);
static BOOL WINAPI timedShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    const double start = seconds();
    const BOOL result = realShellExecuteExA(info);
    shelltime += seconds() - start;
    return result;
}

static DWORD(WINAPI *realWaitForSingleObject)(HANDLE, DWORD);
static DWORD WINAPI timedWaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    const double start = seconds();
    const DWORD result = realWaitForSingleObject(handle, milliseconds);
    shelltime += seconds() - start;
    return result;
}

static void(__cdecl *realsystemhex)(HDC, int, int, int, int, int, int, int, int, int, int, int, int);
static void __cdecl timedsystemhex(HDC dc, int ox, int oy, int size, int fr, int fg, int fb, int column, int row,
                                   int lr, int lg, int lb, int antialias)
{
    const double start = seconds();
    realsystemhex(dc, ox, oy, size, fr, fg, fb, column, row, lr, lg, lb, antialias);
    drawtime += seconds() - start;
}

struct Template {
    long width = 0, height = 0, filebytes = 0;
    int bitcount = 0;
};

static Template readtemplate(const char *name)
{
    Template t;
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return t;
    unsigned char head[14 + 40] = {};
    DWORD got = 0;
    if (ReadFile(file, head, sizeof head, &got, nullptr) && got == sizeof head) {
        BITMAPINFOHEADER info;
        std::memcpy(&info, head + 14, sizeof info);
        t.width = info.biWidth;
        t.height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
        t.bitcount = info.biBitCount;
    }
    t.filebytes = static_cast<long>(GetFileSize(file, nullptr));
    CloseHandle(file);
    return t;
}

static int memory()
{
    const WorkingSet before = workingset();
    if (velquarun() != 0) {
        std::printf("run failed: is blank.bmp here?\n");
        return 1;
    }
    const WorkingSet after = workingset();
    const Template t = readtemplate("blank.bmp");
    const double pixels = dibrowbytes(t.width, t.bitcount) * t.height / 1e6,
                 copy = dib16imagebytes(t.width, t.height) / 1e6;
    std::printf("Velqua on a %ld x %ld %d-bit template: peak working set %.1f MB, %.1f MB above the %.1f MB "
                "before the run,\n  for %.1f MB of data: the template's pixels %.1f MB and their 16-bit copy %.1f MB "
                "(ratio %.2f)\n",
                t.width, t.height, t.bitcount, after.peak, after.peak - before.now, before.now, pixels + copy, pixels,
                copy, (after.peak - before.now) / (pixels + copy));
    return 0;
}

int main(int argc, char **argv)
{
    // Runs in a folder holding blank.bmp; the message box is answered at once.
    const HMODULE self = GetModuleHandleA(nullptr);
    hookimport(self, "user32.dll", "MessageBoxA", reinterpret_cast<void *>(answerok));
    if (argc > 1 && std::strcmp(argv[1], "memory") == 0)
        return memory();
    const double imagemagick = argc > 1 ? std::atof(argv[1]) : 0;
    if (!(imagemagick > 0)) {
        std::printf("usage: velqua_bench.exe IMAGEMAGICK_SECONDS | memory\n");
        return 2;
    }
    if (!hookimport(self, "shell32.dll", "ShellExecuteExA", realShellExecuteExA, timedShellExecuteExA) ||
        !hookimport(self, "kernel32.dll", "WaitForSingleObject", realWaitForSingleObject, timedWaitForSingleObject) ||
        !hookimport(self, "cellora.dll", "systemhex", realsystemhex, timedsystemhex)) {
        std::printf("the run's imports were not found\n");
        return 1;
    }

    const int RUNS = 5;
    std::vector<double> whole, own, shell, draw;
    for (int i = 0; i <= RUNS; i++) {
        shelltime = drawtime = 0;
        const double start = seconds();
        if (velquarun() != 0) {
            std::printf("run failed: is blank.bmp here?\n");
            return 1;
        }
        const double total = seconds() - start;
        if (i == 0)
            continue; // warm-up: the file cache, the first start of the graphics library
        whole.push_back(total);
        own.push_back(total - shelltime);
        shell.push_back(shelltime);
        draw.push_back(drawtime);
    }
    const Template t = readtemplate("blank.bmp");
    const double w = median(whole), o = median(own), s = median(shell), d = median(draw);
    std::printf("Velqua on the %ld x %ld template against ImageMagick drawing the same 1365 cells, median of %d "
                "runs each:\n",
                t.width, t.height, RUNS);
    std::printf("  ImageMagick (convert: load, draw, write 16-bit)  %.3f s\n", imagemagick);
    std::printf("  Velqua's own work (load, draw, capture, write)   %.3f s   ratio %.2f\n", o, o / imagemagick);
    std::printf("    of which drawing the 1365 cells                %.3f s   ratio %.2f\n", d, d / imagemagick);
    std::printf("  Velqua's whole run (with the three cmd.exe runs) %.3f s   ratio %.2f\n", w, w / imagemagick);
    std::printf("    of which the three interpreter runs            %.3f s\n", s);
    return 0;
}
