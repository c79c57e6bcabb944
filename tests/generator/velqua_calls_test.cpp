// The generator's run, driven in-process with its platform calls watched (and,
// for failures the platform will not produce on demand, made to fail) through
// this module's import table.
#include "bmpfiles.h"
#include "boxdriver.h"
#include "iathook.h"
#include "velquarun.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr std::uint64_t FIXED_BUFFER = 6893632; // bytes of the run's static pixel buffer

std::vector<std::string> trace;
std::vector<std::pair<int, int>> cells;
std::vector<SHELLEXECUTEINFOA> shells;
std::vector<std::string> shellfiles; // lpFile lives only for the call
std::vector<BITMAPINFOHEADER> captures;
std::vector<UINT> boxflags;
std::set<HANDLE> files;
HBITMAP loaded;
int getdibitscalls, writecalls;
int failgetdibits, failwrite; // which call fails (1-based), 0 for none
bool shortwrite, failcreate, failstartup;
int resizecapture; // this capture (1-based) reports biSizeImage off by `resizeby`
LONG resizeby;

struct Creation {
    DWORD access, share, disposition, flags;
    bool security, templ;
} outcreation;

struct PixelCapture {
    bool held;   // the buffer holds the whole image
    bool zeroed; // a buffer beyond the fixed one is zero when the capture gets it
};
std::vector<PixelCapture> pixelcaptures;

std::set<HANDLE> commands;       // interpreter processes the run holds
std::vector<DWORD> commandwaits; // the time-outs of the run's waits on them
int commandsended;               // waits that ran out: a command the run had to end
DWORD waitcap;                   // no wait here lasts longer, so a fault cannot hang the suite
DWORD stuckwaitcap;              // the first wait on the command that never ends: its minute cut short
HANDLE stuckrun;                 // the run's own handle on that process, until that wait
std::string stuckcommand;        // the parameters whose command never ends
HANDLE stuck;                    // the test's own handle on that process
bool windowscommands;            // the scratch file's commands act as Windows' interpreter does

decltype(&ShellExecuteExA) realShellExecuteExA;
decltype(&CreateFileA) realCreateFileA;
decltype(&CloseHandle) realCloseHandle;
decltype(&WriteFile) realWriteFile;
decltype(&LoadImageA) realLoadImageA;
decltype(&GetDC) realGetDC;
decltype(&ReleaseDC) realReleaseDC;
decltype(&CreateCompatibleDC) realCreateCompatibleDC;
decltype(&SelectObject) realSelectObject;
decltype(&GetDIBits) realGetDIBits;
decltype(&DeleteDC) realDeleteDC;
decltype(&DeleteObject) realDeleteObject;
decltype(&MessageBoxA) realMessageBoxA; // never called: the hook answers OK itself
decltype(&WaitForSingleObject) realWaitForSingleObject;
void *(__cdecl *realmalloc)(size_t);
decltype(&Gdiplus::GdiplusStartup) realGdiplusStartup;
void(__cdecl *realsystemhex)(HDC, int, int, int, int, int, int, int, int, int, int, int, int);

constexpr DWORD NO_FILE = INVALID_FILE_ATTRIBUTES;

// What Windows' interpreter does where Wine's does not: "copy" refuses a
// read-only or hidden destination and gives the copy the source's attributes;
// "del" refuses a read-only file and passes over a hidden or system one.
// Returns the command's exit code.
DWORD windowscopy(const char *from, const char *to)
{
    const DWORD existing = GetFileAttributesA(to);
    if (existing != NO_FILE && (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
        return 1; // "Access is denied."
    const DWORD attributes = GetFileAttributesA(from);
    if (attributes == NO_FILE || !CopyFileA(from, to, FALSE))
        return 1;
    SetFileAttributesA(to, attributes);
    return 0;
}
DWORD windowsdel(const char *name)
{
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes != NO_FILE &&
        !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        DeleteFileA(name);
    return 0;
}

BOOL WINAPI hookShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    shells.push_back(*info);
    shellfiles.push_back(info->lpFile);
    trace.push_back(std::string("ShellExecuteExA ") + info->lpParameters);
    BOOL started;
    if (stuckcommand == info->lpParameters) { // as an interpreter waiting for an answer
        SHELLEXECUTEINFOA standin = *info;
        const std::string program = ownfolder() + "\\stuckcmd.exe";
        standin.lpFile = program.c_str();
        standin.lpParameters = nullptr;
        started = realShellExecuteExA(&standin);
        info->hProcess = standin.hProcess;
        stuckrun = info->hProcess;
        DuplicateHandle(GetCurrentProcess(), info->hProcess, GetCurrentProcess(), &stuck, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    } else if (windowscommands && (std::string(info->lpParameters) == "/d /c copy blank.bmp temp.bmp" ||
                                   std::string(info->lpParameters) == "/d /c del temp.bmp")) {
        // Done here as Windows does it; the interpreter only ends with that command's code.
        const DWORD code = std::string(info->lpParameters).find("copy") != std::string::npos
                               ? windowscopy("blank.bmp", "temp.bmp")
                               : windowsdel("temp.bmp");
        SHELLEXECUTEINFOA standin = *info;
        standin.lpParameters = code ? "/d /c exit 1" : "/d /c exit 0";
        started = realShellExecuteExA(&standin);
        info->hProcess = standin.hProcess;
    } else {
        started = realShellExecuteExA(info);
    }
    if (info->hProcess)
        commands.insert(info->hProcess);
    return started;
}
DWORD WINAPI hookWaitForSingleObject(HANDLE h, DWORD ms)
{
    if (!commands.count(h))
        return realWaitForSingleObject(h, ms);
    commandwaits.push_back(ms);
    // Only the first wait on the stuck command is cut short: under emulation a
    // real interpreter, or one being ended, may take seconds to go.
    DWORD cap = waitcap;
    if (h == stuckrun) {
        cap = stuckwaitcap;
        stuckrun = nullptr;
    }
    const DWORD result = realWaitForSingleObject(h, std::min(ms, cap));
    if (result == WAIT_TIMEOUT)
        commandsended++;
    return result;
}
// A large block as the heap may hand it back after earlier use: not zero.
void *__cdecl hookmalloc(size_t size)
{
    void *block = realmalloc(size);
    if (block && size > FIXED_BUFFER)
        std::memset(block, 0xA5, size);
    return block;
}
Gdiplus::Status WINAPI hookGdiplusStartup(ULONG_PTR *token, const Gdiplus::GdiplusStartupInput *input,
                                          Gdiplus::GdiplusStartupOutput *output)
{
    trace.push_back("GdiplusStartup");
    return failstartup ? Gdiplus::GenericError : realGdiplusStartup(token, input, output);
}
HANDLE WINAPI hookCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                              DWORD flags, HANDLE templ)
{
    trace.push_back(std::string("CreateFileA ") + name);
    if (std::string(name) == "out.bmp")
        outcreation = {access, share, disposition, flags, sa != nullptr, templ != nullptr};
    if (failcreate && std::string(name) == "out.bmp") {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = realCreateFileA(name, access, share, sa, disposition, flags, templ);
    files.insert(h);
    return h;
}
BOOL WINAPI hookCloseHandle(HANDLE h)
{
    if (files.erase(h))
        trace.push_back("CloseHandle file");
    commands.erase(h);
    return realCloseHandle(h);
}
BOOL WINAPI hookWriteFile(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    trace.push_back("WriteFile " + std::to_string(size));
    if (++writecalls == failwrite) {
        if (!shortwrite)
            return FALSE;
        return realWriteFile(h, data, size - 1, written, overlapped); // succeeds, one byte short
    }
    return realWriteFile(h, data, size, written, overlapped);
}
HANDLE WINAPI hookLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int w, int h, UINT flags)
{
    char flagtext[16];
    wsprintfA(flagtext, " 0x%x", flags);
    trace.push_back(std::string("LoadImageA ") + name + flagtext);
    loaded = static_cast<HBITMAP>(realLoadImageA(instance, name, type, w, h, flags));
    return loaded;
}
HDC WINAPI hookGetDC(HWND window)
{
    trace.push_back(window ? "GetDC window" : "GetDC screen");
    return realGetDC(window);
}
int WINAPI hookReleaseDC(HWND window, HDC dc)
{
    trace.push_back("ReleaseDC");
    return realReleaseDC(window, dc);
}
HDC WINAPI hookCreateCompatibleDC(HDC dc)
{
    trace.push_back("CreateCompatibleDC");
    return realCreateCompatibleDC(dc);
}
HGDIOBJ WINAPI hookSelectObject(HDC dc, HGDIOBJ obj)
{
    trace.push_back(obj == loaded ? "SelectObject bitmap" : "SelectObject other");
    return realSelectObject(dc, obj);
}
// Whether `size` bytes from `p` lie in one buffer. A static one, inside this
// program's image, is the run's fixed buffer; any other must be writable
// memory of one allocation up to the end.
bool holds(const void *p, std::uint64_t size)
{
    auto *image = reinterpret_cast<const BYTE *>(GetModuleHandleA(nullptr));
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
        image + reinterpret_cast<const IMAGE_DOS_HEADER *>(image)->e_lfanew);
    auto *at = static_cast<const BYTE *>(p);
    if (at >= image && at < image + nt->OptionalHeader.SizeOfImage)
        return size <= FIXED_BUFFER;
    MEMORY_BASIC_INFORMATION first = {};
    VirtualQuery(at, &first, sizeof first);
    for (const BYTE *end = at + size; at < end;) {
        MEMORY_BASIC_INFORMATION m = {};
        if (!VirtualQuery(at, &m, sizeof m) || m.AllocationBase != first.AllocationBase || m.State != MEM_COMMIT ||
            !(m.Protect & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE)))
            return false;
        at = static_cast<const BYTE *>(m.BaseAddress) + m.RegionSize;
    }
    return true;
}

int WINAPI hookGetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage)
{
    trace.push_back(bits ? "GetDIBits pixels" : "GetDIBits size");
    captures.push_back(info->bmiHeader);
    EXPECT_EQ(bitmap, loaded);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(usage, UINT(DIB_RGB_COLORS));
    EXPECT_EQ(int(lines), info->bmiHeader.biHeight);
    if (bits) { // what the capture writes: 16-bit rows padded to four bytes
        const BITMAPINFOHEADER &h = info->bmiHeader;
        const std::uint64_t size = std::uint64_t((h.biWidth * 16 + 31) / 32 * 4) * std::uint64_t(std::abs(h.biHeight));
        const auto *b = static_cast<const BYTE *>(bits);
        pixelcaptures.push_back({holds(bits, size), size <= FIXED_BUFFER || std::all_of(b, b + size, [](BYTE v) {
                                                        return v == 0;
                                                    })});
        if (!pixelcaptures.back().held)
            return 0; // refused rather than overrun this process's memory
    }
    if (++getdibitscalls == failgetdibits)
        return 0;
    const int result = realGetDIBits(dc, bitmap, start, lines, bits, info, usage);
    if (getdibitscalls == resizecapture)
        info->bmiHeader.biSizeImage += resizeby;
    return result;
}
BOOL WINAPI hookDeleteDC(HDC dc)
{
    trace.push_back("DeleteDC");
    return realDeleteDC(dc);
}
BOOL WINAPI hookDeleteObject(HGDIOBJ obj)
{
    trace.push_back(obj == loaded ? "DeleteObject bitmap" : "DeleteObject other");
    return realDeleteObject(obj);
}
int WINAPI hookMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags)
{
    EXPECT_EQ(owner, nullptr);
    EXPECT_STREQ(caption, "Velqua.exe");
    boxflags.push_back(flags);
    trace.push_back(std::string("MessageBoxA ") + text);
    return IDOK; // the user pressed OK
}
void __cdecl hooksystemhex(HDC dc, int ox, int oy, int size, int fr, int fg, int fb, int column, int row, int lr,
                           int lg, int lb, int antialias)
{
    EXPECT_TRUE(ox == -32 && oy == -16 && size == 32 && fr == 255 && fg == 255 && fb == 255 && lr == 0 &&
                lg == 0 && lb == 0 && antialias == 1);
    if (trace.empty() || trace.back() != "systemhex")
        trace.push_back("systemhex");
    cells.push_back({column, row});
    realsystemhex(dc, ox, oy, size, fr, fg, fb, column, row, lr, lg, lb, antialias);
}

void endstuck()
{
    if (stuck) {
        TerminateProcess(stuck, 1);
        CloseHandle(stuck);
        stuck = nullptr;
    }
}

template <typename F> void hook(const char *dll, const char *name, F &real, F replacement)
{
    ASSERT_TRUE(hookimport(GetModuleHandleA(nullptr), dll, name, real, replacement)) << name;
}

class VelquaCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hook("shell32.dll", "ShellExecuteExA", realShellExecuteExA, hookShellExecuteExA);
        hook("kernel32.dll", "CreateFileA", realCreateFileA, hookCreateFileA);
        hook("kernel32.dll", "CloseHandle", realCloseHandle, hookCloseHandle);
        hook("kernel32.dll", "WriteFile", realWriteFile, hookWriteFile);
        hook("user32.dll", "LoadImageA", realLoadImageA, hookLoadImageA);
        hook("user32.dll", "GetDC", realGetDC, hookGetDC);
        hook("user32.dll", "ReleaseDC", realReleaseDC, hookReleaseDC);
        hook("user32.dll", "MessageBoxA", realMessageBoxA, hookMessageBoxA);
        hook("gdi32.dll", "CreateCompatibleDC", realCreateCompatibleDC, hookCreateCompatibleDC);
        hook("gdi32.dll", "SelectObject", realSelectObject, hookSelectObject);
        hook("gdi32.dll", "GetDIBits", realGetDIBits, hookGetDIBits);
        hook("gdi32.dll", "DeleteDC", realDeleteDC, hookDeleteDC);
        hook("gdi32.dll", "DeleteObject", realDeleteObject, hookDeleteObject);
        hook("cellora.dll", "systemhex", realsystemhex, hooksystemhex);
        hook("kernel32.dll", "WaitForSingleObject", realWaitForSingleObject, hookWaitForSingleObject);
        hook("msvcrt.dll", "malloc", realmalloc, hookmalloc);
        ASSERT_TRUE(hookimport(GetModuleHandleA("cellora.dll"), "gdiplus.dll", "GdiplusStartup", realGdiplusStartup,
                               hookGdiplusStartup));
    }
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetCurrentDirectoryA(MAX_PATH, previous);
        dir = std::string(temp) + "velquacalls-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir.c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
        for (const char *f : {"out.bmp", "temp.bmp"}) {
            SetFileAttributesA(f, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f);
        }
        ASSERT_TRUE(writebmp("blank.bmp", 100, 50, 24, [](int x, int y) { return std::uint32_t(x * y); }));
        trace.clear();
        cells.clear();
        shells.clear();
        shellfiles.clear();
        captures.clear();
        boxflags.clear();
        getdibitscalls = writecalls = failgetdibits = failwrite = resizecapture = 0;
        resizeby = 0;
        shortwrite = failcreate = failstartup = false;
        outcreation = {};
        pixelcaptures.clear();
        commandwaits.clear();
        commandsended = 0;
        waitcap = stuckwaitcap = 60000; // the run's own bound: normal commands are never cut short here
        stuckrun = nullptr;
        stuckcommand.clear();
        windowscommands = false;
    }
    void TearDown() override
    {
        endstuck();
        for (const char *f : {"out.bmp", "temp.bmp", "blank.bmp"}) {
            SetFileAttributesA(f, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f);
        }
        SetCurrentDirectoryA(previous);
        RemoveDirectoryA(dir.c_str());
    }
    std::string dir;
    char previous[MAX_PATH];
};

const std::vector<std::string> opening = {
    "GdiplusStartup", "ShellExecuteExA /d /c del out.bmp", "ShellExecuteExA /d /c copy blank.bmp temp.bmp", "CreateFileA temp.bmp",
    "CloseHandle file", "LoadImageA temp.bmp 0x2010", "GetDC screen", "CreateCompatibleDC", "ReleaseDC",
    "SelectObject bitmap", "systemhex", "GetDIBits size"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every wait on an interpreter is bounded, and long enough for any real copy.
void expectboundedwaits()
{
    EXPECT_FALSE(commandwaits.empty());
    for (DWORD ms : commandwaits) {
        EXPECT_NE(ms, INFINITE);
        EXPECT_GE(ms, 60000u) << "a minute at least";
    }
}

TEST_F(VelquaCalls, SuccessfulRunCallsInOrder)
{
    EXPECT_EQ(velquarun(), 0);
    EXPECT_EQ(trace, concat(opening, {"GetDIBits pixels", "CreateFileA out.bmp", "WriteFile 14", "WriteFile 44",
                                      "WriteFile 10000", "DeleteDC", "CloseHandle file",
                                      "ShellExecuteExA /d /c del temp.bmp", "DeleteObject bitmap", "MessageBoxA DONE!"}));
    EXPECT_EQ(boxflags, std::vector<UINT>{MB_SETFOREGROUND | MB_SYSTEMMODAL});

    // out.bmp: read and write, shared with no one, replaced when present, plain attributes.
    EXPECT_EQ(outcreation.access, DWORD(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(outcreation.share, 0u);
    EXPECT_FALSE(outcreation.security);
    EXPECT_EQ(outcreation.disposition, DWORD(CREATE_ALWAYS));
    EXPECT_EQ(outcreation.flags, DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(outcreation.templ);

    // The grid: column by column, each column from row 0 down.
    ASSERT_EQ(cells.size(), 1365u);
    for (int i = 0; i < 1365; i++)
        EXPECT_EQ(cells[i], std::make_pair(i / 39, i % 39)) << i;

    // Both captures get the record set up for a 16-bit picture of the template's size.
    ASSERT_EQ(captures.size(), 2u);
    const BITMAPINFOHEADER &h = captures[0];
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 100);
    EXPECT_EQ(h.biHeight, 50);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 16);
    EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(h.biXPelsPerMeter, 7560);
    EXPECT_EQ(h.biYPelsPerMeter, 7560);
    EXPECT_EQ(captures[1].biSizeImage, 10000u);

    // The interpreter is started hidden, by its full path in the system directory,
    // without the shell's own error boxes; every command line starts with /d.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_EQ(shells.size(), 3u);
    for (const SHELLEXECUTEINFOA &s : shells) {
        EXPECT_EQ(s.cbSize, sizeof s);
        EXPECT_EQ(s.fMask, ULONG(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI));
        EXPECT_EQ(s.hwnd, nullptr);
        EXPECT_STREQ(s.lpVerb, "OPEN");
        EXPECT_EQ(s.lpDirectory, nullptr);
        EXPECT_EQ(s.nShow, SW_HIDE);
    }
    for (const std::string &file : shellfiles)
        EXPECT_EQ(file, std::string(system) + "\\cmd.exe");
    EXPECT_EQ(commandwaits.size(), 3u);
    expectboundedwaits();
    EXPECT_EQ(commandsended, 0);
}

TEST_F(VelquaCalls, EachFailureShowsItsMessageThenGivesBackWhatItHolds)
{
    const std::vector<std::string> capture = {"GetDIBits pixels", "CreateFileA out.bmp"};
    const struct {
        const char *name;
        int getdibits, write;
        bool shortwrite, create;
        const char *message;
        std::vector<std::string> tail; // after "GetDIBits size"
        int resize = 0;                 // this capture reports another image size
        LONG by = 0;
    } cases[] = {
        {"first capture", 1, 0, false, false, "GETDIBITS ERROR",
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        {"second capture", 2, 0, false, false, "GETDIBITS ERROR",
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        // The 100 x 50 template's 16-bit image is 10000 bytes; any other size is refused.
        {"first capture reports more", 0, 0, false, false, "GETDIBITS ERROR",
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 1, 4},
        {"first capture reports less", 0, 0, false, false, "GETDIBITS ERROR",
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 1, -200},
        {"second capture reports more", 0, 0, false, false, "GETDIBITS ERROR",
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 2, 4096},
        {"create", 0, 0, false, true, "FILE ERROR2",
         concat(capture, {"MessageBoxA FILE ERROR2", "DeleteDC", "DeleteObject bitmap"})},
        {"header write", 0, 1, false, false, "File header error!",
         concat(capture, {"WriteFile 14", "MessageBoxA File header error!", "DeleteDC", "CloseHandle file",
                          "DeleteObject bitmap"})},
        {"short header write", 0, 1, true, false, "File header error!",
         concat(capture, {"WriteFile 14", "MessageBoxA File header error!", "DeleteDC", "CloseHandle file",
                          "DeleteObject bitmap"})},
        {"info write", 0, 2, false, false, "BITMAPINFO error!",
         concat(capture, {"WriteFile 14", "WriteFile 44", "MessageBoxA BITMAPINFO error!", "DeleteDC",
                          "CloseHandle file", "DeleteObject bitmap"})},
        {"short info write", 0, 2, true, false, "BITMAPINFO error!",
         concat(capture, {"WriteFile 14", "WriteFile 44", "MessageBoxA BITMAPINFO error!", "DeleteDC",
                          "CloseHandle file", "DeleteObject bitmap"})},
        {"pixel write", 0, 3, false, false, "BUMPILE error!",
         concat(capture, {"WriteFile 14", "WriteFile 44", "WriteFile 10000", "MessageBoxA BUMPILE error!",
                          "DeleteDC", "CloseHandle file", "DeleteObject bitmap"})},
        {"short pixel write", 0, 3, true, false, "BUMPILE error!",
         concat(capture, {"WriteFile 14", "WriteFile 44", "WriteFile 10000", "MessageBoxA BUMPILE error!",
                          "DeleteDC", "CloseHandle file", "DeleteObject bitmap"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        failgetdibits = c.getdibits;
        failwrite = c.write;
        shortwrite = c.shortwrite;
        failcreate = c.create;
        resizecapture = c.resize;
        resizeby = c.by;
        EXPECT_EQ(velquarun(), 1);
        EXPECT_EQ(trace, concat(opening, c.tail));
        EXPECT_EQ(boxflags, std::vector<UINT>{MB_SETFOREGROUND});
        EXPECT_NE(GetFileAttributesA("temp.bmp"), INVALID_FILE_ATTRIBUTES) << "temp.bmp stays after a failure";
    }
}

// A template whose 16-bit image exceeds the fixed buffer is captured into one
// that holds it, zeroed like the fixed one, and exactly that image is written.
TEST_F(VelquaCalls, LargerTemplateIsCapturedIntoABufferThatHoldsIt)
{
    // 1600 x 2155: rows of 3200 bytes, 6,896,000 bytes in all, 2,368 more than the fixed buffer holds.
    ASSERT_TRUE(writebmp("blank.bmp", 1600, 2155, 24, [](int x, int y) { return std::uint32_t(x ^ y); }));
    EXPECT_EQ(velquarun(), 0);
    EXPECT_EQ(trace, concat(opening, {"GetDIBits pixels", "CreateFileA out.bmp", "WriteFile 14", "WriteFile 44",
                                      "WriteFile 6896000", "DeleteDC", "CloseHandle file",
                                      "ShellExecuteExA /d /c del temp.bmp", "DeleteObject bitmap", "MessageBoxA DONE!"}));
    ASSERT_EQ(pixelcaptures.size(), 1u);
    EXPECT_TRUE(pixelcaptures[0].held) << "the capture ran past its buffer's end";
    EXPECT_TRUE(pixelcaptures[0].zeroed);
}

TEST_F(VelquaCalls, GdiplusThatDoesNotStartIsReportedAndNothingIsTouched)
{
    ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
    const auto before = readfile("out.bmp");
    failstartup = true;
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"GdiplusStartup", "MessageBoxA GDIPLUS ERROR"}));
    EXPECT_EQ(boxflags, std::vector<UINT>{MB_SETFOREGROUND});
    EXPECT_EQ(readfile("out.bmp"), before);
}

// An interpreter waiting for an answer in its hidden window is ended after a
// minute (here the wait is cut short); only the copy decides the outcome:
// out.bmp is replaced anyway, and temp.bmp is scratch.
TEST_F(VelquaCalls, CommandThatNeverEndsIsEnded)
{
    const struct {
        const char *command;
        int code;
        const char *message;
    } cases[] = {
        {"/d /c del out.bmp", 0, "DONE!"},
        {"/d /c copy blank.bmp temp.bmp", 1, "BITMAP ERROR"},
        {"/d /c del temp.bmp", 0, "DONE!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        SetUp();
        stuckcommand = c.command;
        stuckwaitcap = 2000;
        EXPECT_EQ(velquarun(), c.code);
        EXPECT_EQ(trace.back(), std::string("MessageBoxA ") + c.message);
        EXPECT_EQ(boxflags.size(), 1u);
        expectboundedwaits();
        EXPECT_EQ(commandsended, 1);
        ASSERT_NE(stuck, nullptr);
        EXPECT_EQ(WaitForSingleObject(stuck, 0), WAIT_OBJECT_0) << "the run left it running";
        endstuck();
    }
}

// A read-only, hidden or system template, or such a scratch copy left by an
// earlier run, under Windows' rules for "copy" and "del": the run still
// succeeds and leaves no temp.bmp, and the template keeps its attributes.
TEST_F(VelquaCalls, ScratchCopyAttributesNeverStopTheRunOrKeepTheCopy)
{
    const struct {
        const char *file;
        DWORD attribute;
    } cases[] = {
        {"blank.bmp", FILE_ATTRIBUTE_READONLY},   {"blank.bmp", FILE_ATTRIBUTE_HIDDEN},
        {"blank.bmp", FILE_ATTRIBUTE_SYSTEM},     {"temp.bmp", FILE_ATTRIBUTE_READONLY},
        {"temp.bmp", FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with attribute " + std::to_string(c.attribute));
        SetUp();
        windowscommands = true;
        if (std::string(c.file) == "temp.bmp") { // an older copy of another picture
            ASSERT_TRUE(writebmp("temp.bmp", 30, 20, 24, [](int, int) { return 0xFF0000u; }));
        }
        ASSERT_TRUE(SetFileAttributesA(c.file, c.attribute));
        ASSERT_EQ(GetFileAttributesA(c.file) & c.attribute, c.attribute) << "the attribute did not hold";
        EXPECT_EQ(velquarun(), 0);
        EXPECT_EQ(trace.back(), "MessageBoxA DONE!");
        EXPECT_EQ(GetFileAttributesA("temp.bmp"), NO_FILE) << "temp.bmp stayed behind";
        if (std::string(c.file) == "blank.bmp") {
            EXPECT_EQ(GetFileAttributesA("blank.bmp") & c.attribute, c.attribute) << "the template was changed";
        }
        EXPECT_TRUE(!captures.empty() && captures[0].biWidth == 100) << "drawn over the template, not an older copy";
        SetFileAttributesA(c.file, FILE_ATTRIBUTE_NORMAL);
    }
}

// "del" asks before it empties a folder; one named out.bmp can never become the
// output, so the run fails at its creation and asks nothing.
TEST_F(VelquaCalls, OutputThatIsAFolderIsFileError2AndNothingAsks)
{
    ASSERT_TRUE(CreateDirectoryA("out.bmp", nullptr));
    std::ofstream("out.bmp\\kept.txt") << "kept\n";
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(trace.back(), "DeleteObject bitmap");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "MessageBoxA FILE ERROR2"), trace.end());
    EXPECT_EQ(commandsended, 0) << "a command waited for an answer";
    EXPECT_NE(GetFileAttributesA("out.bmp\\kept.txt"), INVALID_FILE_ATTRIBUTES);
    DeleteFileA("out.bmp\\kept.txt");
    RemoveDirectoryA("out.bmp");
}

} // namespace
