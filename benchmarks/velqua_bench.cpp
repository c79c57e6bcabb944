// The generator's run on the template in the working folder, one run per
// process as the program makes it; the callers compare it with ImageMagick
// and with its floor (velquafloor.cpp).
//   velqua_bench.exe          one run; prints the template's width and height,
//                             then seconds: the whole run, its own work
//                             (everything but the three interpreter runs), the
//                             drawing of the cells, the interpreter runs
//   velqua_bench.exe memory   one run: peak working set next to the data the
//                             run must hold
//   velqua_bench.exe velqua   one run of the generator, or of its floor: the
//   velqua_bench.exe floor    template's width and height; seconds of the
//                             whole run, of its own work and of the interpreter
//                             runs; processor seconds of the run's thread in
//                             the whole run and in its own work; then the
//                             process's peak working set and peak pagefile
//                             usage in MB
//   velqua_bench.exe steps velqua|floor
//                             one run: milliseconds and calls in each platform
//                             call the run makes, and in the run's own code
// The run is the generator's own code, or the floor's; both are linked into
// this program, so hooks on its imports act on both alike: they answer the
// message box at once and clock the interpreter runs (ShellExecuteExA and the
// wait for the interpreter to end), and, for "steps", every call.
#include "benchclock.h"
#include "benchmemory.h"
#include "bmplayout.h"
#include "cellora.h"
#include "iathook.h"
#include "velquafloor.h"
#include "velquarun.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

static double shelltime, drawtime; // seconds spent in the hooked calls
static double shellcpu;            // processor seconds of this thread in the interpreter calls

static int WINAPI answerok(HWND, LPCSTR, LPCSTR, UINT)
{
    return IDOK;
}

static BOOL(WINAPI *realShellExecuteExA)(SHELLEXECUTEINFOA *);
static BOOL WINAPI timedShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    const double start = seconds(), cpu = cpuseconds();
    const BOOL result = realShellExecuteExA(info);
    shelltime += seconds() - start;
    shellcpu += cpuseconds() - cpu;
    return result;
}

static DWORD(WINAPI *realWaitForSingleObject)(HANDLE, DWORD);
static DWORD WINAPI timedWaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    const double start = seconds(), cpu = cpuseconds();
    const DWORD result = realWaitForSingleObject(handle, milliseconds);
    shelltime += seconds() - start;
    shellcpu += cpuseconds() - cpu;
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

// A run of the generator or of its floor, by name; null for another name.
static int (*runbyname(const char *name))()
{
    return std::strcmp(name, "velqua") == 0 ? velquarun : std::strcmp(name, "floor") == 0 ? velquafloor : nullptr;
}

static int against(int (*run)())
{
    const double start = seconds(), cpu = cpuseconds();
    if (run() != 0) {
        std::printf("run failed: is blank.bmp here?\n");
        return 1;
    }
    const double whole = seconds() - start, wholecpu = cpuseconds() - cpu;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    const Template t = readtemplate("blank.bmp");
    std::printf("%ld %ld %.4f %.4f %.4f %.4f %.4f %.2f %.2f\n", t.width, t.height, whole, whole - shelltime, shelltime,
                wholecpu, wholecpu - shellcpu, counters.PeakWorkingSetSize / 1e6, counters.PeakPagefileUsage / 1e6);
    return 0;
}

// Time in each platform call of the run, through a hook on its import.
struct Step {
    const char *function;
    void *real;
    double seconds;
    int calls;
};
static Step steps[32];
static int stepcount;

template <int N> struct StepClock {
    const double start = seconds();
    ~StepClock()
    {
        steps[N].seconds += seconds() - start;
        steps[N].calls++;
    }
};

template <int N, typename F> struct Timed;
template <int N, typename R, typename... A> struct Timed<N, R(WINAPI *)(A...)> {
    static R WINAPI call(A... a)
    {
        StepClock<N> clock;
        return reinterpret_cast<R(WINAPI *)(A...)>(steps[N].real)(a...);
    }
};

template <int N, typename F> static void timestep(const char *dll, const char *function, F)
{
    steps[N] = {function, nullptr, 0, 0};
    steps[N].real = hookimport(GetModuleHandleA(nullptr), dll, function, reinterpret_cast<void *>(Timed<N, F>::call));
    stepcount = std::max(stepcount, N + 1);
}

// cellora's two functions are cdecl, which differs from WINAPI on 32-bit x86.
static int(__cdecl *realcellorastart)(void);
static double startseconds;
static int __cdecl timedcellorastart(void)
{
    const double start = seconds();
    const int result = realcellorastart();
    startseconds += seconds() - start;
    return result;
}

static int stepsof(int (*run)())
{
    timestep<0>("shell32.dll", "ShellExecuteExA", &ShellExecuteExA);
    timestep<1>("kernel32.dll", "WaitForSingleObject", &WaitForSingleObject);
    timestep<2>("kernel32.dll", "GetExitCodeProcess", &GetExitCodeProcess);
    timestep<3>("kernel32.dll", "GetSystemDirectoryA", &GetSystemDirectoryA);
    timestep<4>("kernel32.dll", "GetFileAttributesA", &GetFileAttributesA);
    timestep<5>("kernel32.dll", "SetFileAttributesA", &SetFileAttributesA);
    timestep<6>("kernel32.dll", "SetEnvironmentVariableA", &SetEnvironmentVariableA);
    timestep<7>("kernel32.dll", "CreateFileA", &CreateFileA);
    timestep<8>("kernel32.dll", "ReadFile", &ReadFile);
    timestep<9>("kernel32.dll", "GetFileSizeEx", &GetFileSizeEx);
    timestep<10>("kernel32.dll", "WriteFile", &WriteFile);
    timestep<11>("kernel32.dll", "CloseHandle", &CloseHandle);
    timestep<12>("user32.dll", "LoadImageA", &LoadImageA);
    timestep<13>("gdi32.dll", "GetObjectA", &GetObjectA);
    timestep<14>("user32.dll", "GetDC", &GetDC);
    timestep<15>("gdi32.dll", "CreateCompatibleDC", &CreateCompatibleDC);
    timestep<16>("user32.dll", "ReleaseDC", &ReleaseDC);
    timestep<17>("gdi32.dll", "SelectObject", &SelectObject);
    timestep<18>("gdi32.dll", "GetDIBits", &GetDIBits);
    timestep<19>("gdi32.dll", "DeleteDC", &DeleteDC);
    timestep<20>("gdi32.dll", "DeleteObject", &DeleteObject);
    const HMODULE self = GetModuleHandleA(nullptr);
    hookimport(self, "cellora.dll", "cellorastart", realcellorastart, timedcellorastart);
    hookimport(self, "cellora.dll", "systemhex", realsystemhex, timedsystemhex);

    const double start = seconds();
    if (run() != 0) {
        std::printf("run failed: is blank.bmp here?\n");
        return 1;
    }
    const double whole = seconds() - start;
    double calls = startseconds + drawtime;
    std::printf("%-24s %10.3f ms\n", "whole run", whole * 1e3);
    std::printf("%-24s %10.3f ms  1 call\n", "cellorastart", startseconds * 1e3);
    std::printf("%-24s %10.3f ms  1365 calls\n", "systemhex", drawtime * 1e3);
    for (int i = 0; i < stepcount; i++) {
        if (!steps[i].calls)
            continue;
        std::printf("%-24s %10.3f ms  %d calls\n", steps[i].function, steps[i].seconds * 1e3, steps[i].calls);
        calls += steps[i].seconds;
    }
    std::printf("%-24s %10.3f ms\n", "own code", (whole - calls) * 1e3);
    return 0;
}

int main(int argc, char **argv)
{
    // Runs in a folder holding blank.bmp; the message box is answered at once.
    const HMODULE self = GetModuleHandleA(nullptr);
    hookimport(self, "user32.dll", "MessageBoxA", reinterpret_cast<void *>(answerok));
    if (argc > 1 && std::strcmp(argv[1], "memory") == 0)
        return memory();
    if (argc > 2 && std::strcmp(argv[1], "steps") == 0 && runbyname(argv[2]))
        return stepsof(runbyname(argv[2]));
    if (!hookimport(self, "shell32.dll", "ShellExecuteExA", realShellExecuteExA, timedShellExecuteExA) ||
        !hookimport(self, "kernel32.dll", "WaitForSingleObject", realWaitForSingleObject, timedWaitForSingleObject)) {
        std::printf("the run's imports were not found\n");
        return 1;
    }
    if (argc > 1) {
        if (!runbyname(argv[1])) {
            std::printf("usage: velqua_bench.exe [memory | velqua | floor | steps velqua | steps floor]\n");
            return 2;
        }
        return against(runbyname(argv[1]));
    }
    if (!hookimport(self, "cellora.dll", "systemhex", realsystemhex, timedsystemhex)) {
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
