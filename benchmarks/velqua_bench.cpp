// The generator's run on the template in the working folder, one run per
// process as the program makes it; the caller compares it with ImageMagick.
//   velqua_bench.exe          one run; prints the template's width and height,
//                             then seconds: the whole run, its own work
//                             (everything but the three interpreter runs), the
//                             drawing of the cells, the interpreter runs
//   velqua_bench.exe memory   one run: peak working set next to the data the
//                             run must hold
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
    if (!hookimport(self, "shell32.dll", "ShellExecuteExA", realShellExecuteExA, timedShellExecuteExA) ||
        !hookimport(self, "kernel32.dll", "WaitForSingleObject", realWaitForSingleObject, timedWaitForSingleObject) ||
        !hookimport(self, "cellora.dll", "systemhex", realsystemhex, timedsystemhex)) {
        std::printf("the run's imports were not found\n");
        return 1;
    }
    const double start = seconds();
    if (velquarun() != 0) {
        std::printf("run failed: is blank.bmp here?\n");
        return 1;
    }
    const double whole = seconds() - start;
    const Template t = readtemplate("blank.bmp");
    std::printf("%ld %ld %.4f %.4f %.4f %.4f\n", t.width, t.height, whole, whole - shelltime, drawtime, shelltime);
    return 0;
}
