// The generator's run, driven in-process with its platform calls watched (and,
// for failures the platform will not produce on demand, made to fail) through
// this module's import table.
#include "bmpfiles.h"
#include "boxdriver.h"
#include "iathook.h"
#include "scratchfolder.h"
#include "templatefixtures.h"
#include "velquarun.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace {

constexpr std::uint64_t FIXED_BUFFER = 6893632; // bytes of the run's static pixel buffer

struct Creation {
    DWORD access, share, disposition, flags;
    bool security, templ;
};

struct PixelCapture {
    bool held;   // the buffer holds the whole image
    bool zeroed; // a buffer beyond the fixed one is zero when the capture gets it
};

// Everything the hooks record and every failure they are told to make, for
// one run; each run starts from `state = State{}`.
struct State {
    // What the run did.
    std::vector<std::string> trace;
    std::vector<std::pair<int, int>> cells;
    std::vector<SHELLEXECUTEINFOA> shells;
    std::vector<std::string> shellfiles; // lpFile lives only for the call
    std::vector<BITMAPINFOHEADER> captures;
    std::vector<PixelCapture> pixelcaptures;
    std::vector<UINT> boxflags;
    Creation outcreation = {};
    std::set<HANDLE> files;          // files the run holds open
    HBITMAP loaded = nullptr;        // the template as loaded
    HGDIOBJ replaced = nullptr;      // what selecting the template into its context replaced
    std::vector<std::uint64_t> hugerequests; // allocations larger than any template the tests load needs
    int getdibitscalls = 0, writecalls = 0;
    std::set<HANDLE> commands;       // interpreter processes the run holds
    std::vector<DWORD> commandwaits; // the time-outs of the run's waits on them
    int commandsended = 0;           // waits that ran out: a command the run had to end

    // What the hooks make fail.
    int failgetdibits = 0, failwrite = 0; // which call fails (1-based), 0 for none
    bool shortwrite = false, failcreate = false, failstartup = false;
    int resizecapture = 0; // this capture (1-based) reports biSizeImage off by `resizeby`
    LONG resizeby = 0;
    int fewerrows = 0;     // this capture (1-based) reports one row fewer than it was asked for
    // GetObjectA describes the template as this large, and the first capture reports its
    // 16-bit image as this many bytes, without the platform making such a picture.
    LONG reportwidth = 0, reportheight = 0;
    DWORD reportimage = 0;
    bool windowscommands = false; // the scratch file's commands act as Windows' interpreter does
    bool copyrefuseshidden = false; // ... and its "copy" refuses a hidden or system source
    bool endedcommands = false; // every "del" and "copy" acts so here and hands back an ended process
    // The interpreter for this command (its parameters) cannot be started: the
    // shell fails, or, with `startedwithoutprocess`, reports success but hands
    // back no process (as when it passed the request on to a running program).
    std::string unstarted;
    bool startedwithoutprocess = false;

    // The command that never ends.
    std::string stuckcommand;  // its parameters
    HANDLE stuckrun = nullptr; // the run's own handle on its process, until the first wait on it
    HANDLE stuck = nullptr;    // the test's own handle on that process
    // No wait here lasts longer, so a fault cannot hang the suite; the run's own
    // bound, so normal commands are never cut short here.
    DWORD waitcap = 60000;
    DWORD stuckwaitcap = 60000; // the first wait on the stuck command: its minute cut short
} state;

decltype(&ShellExecuteExA) realShellExecuteExA;
decltype(&CreateFileA) realCreateFileA;
decltype(&CloseHandle) realCloseHandle;
decltype(&WriteFile) realWriteFile;
decltype(&LoadImageA) realLoadImageA;
decltype(&GetDC) realGetDC;
decltype(&ReleaseDC) realReleaseDC;
decltype(&CreateCompatibleDC) realCreateCompatibleDC;
decltype(&SelectObject) realSelectObject;
decltype(&GetObjectA) realGetObjectA;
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
// "copy" is also widely reported to refuse a hidden or system source as if it
// were missing; `copyrefuseshidden` chooses that model. Returns the command's
// exit code.
DWORD windowscopy(const char *from, const char *to)
{
    const DWORD existing = GetFileAttributesA(to);
    if (existing != NO_FILE && (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
        return 1; // "Access is denied."
    const DWORD attributes = GetFileAttributesA(from);
    if (state.copyrefuseshidden && attributes != NO_FILE &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        return 1; // "The system cannot find the file specified."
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

// The run's "copy" or "del" (its interpreter's parameters) done as Windows
// does it; the command's exit code.
DWORD windowscommand(const std::string &command)
{
    if (command == "/d /c copy blank.bmp temp.bmp")
        return windowscopy("blank.bmp", "temp.bmp");
    if (command.rfind("/d /c del ", 0) == 0)
        return windowsdel(command.c_str() + 10);
    return 1;
}

// Under emulation an interpreter takes seconds to start. Where the commands
// are not what a test is about, the shipped build's run is handed a process
// that has already ended with the command's code, one of two started once.
constexpr bool EMULATED = sizeof(void *) == 4;
HANDLE endedprocess(DWORD code)
{
    static HANDLE ended[2];
    if (!ended[code]) {
        char command[] = "cmd.exe /d /c exit 0";
        command[sizeof command - 2] = static_cast<char>('0' + code);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
            return nullptr;
        CloseHandle(pi.hThread);
        realWaitForSingleObject(pi.hProcess, INFINITE);
        ended[code] = pi.hProcess;
    }
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), ended[code], GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

BOOL WINAPI hookShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    state.shells.push_back(*info);
    state.shellfiles.push_back(info->lpFile);
    state.trace.push_back(std::string("ShellExecuteExA ") + info->lpParameters);
    BOOL started;
    if (state.unstarted == info->lpParameters) {
        info->hProcess = nullptr;
        if (state.startedwithoutprocess) {
            info->hInstApp = reinterpret_cast<HINSTANCE>(33); // above 32: success
            return TRUE;
        }
        info->hInstApp = reinterpret_cast<HINSTANCE>(SE_ERR_FNF);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (state.stuckcommand == info->lpParameters) { // as an interpreter waiting for an answer
        SHELLEXECUTEINFOA standin = *info;
        const std::string program = ownfolder() + "\\stuckcmd.exe";
        standin.lpFile = program.c_str();
        standin.lpParameters = nullptr;
        started = realShellExecuteExA(&standin);
        info->hProcess = standin.hProcess;
        state.stuckrun = info->hProcess;
        DuplicateHandle(GetCurrentProcess(), info->hProcess, GetCurrentProcess(), &state.stuck, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    } else if (state.windowscommands && (std::string(info->lpParameters) == "/d /c copy blank.bmp temp.bmp" ||
                                         std::string(info->lpParameters) == "/d /c del temp.bmp")) {
        // Done here as Windows does it; the interpreter only ends with that command's code.
        const DWORD code = windowscommand(info->lpParameters);
        SHELLEXECUTEINFOA standin = *info;
        standin.lpParameters = code ? "/d /c exit 1" : "/d /c exit 0";
        started = realShellExecuteExA(&standin);
        info->hProcess = standin.hProcess;
    } else if (state.endedcommands) {
        info->hProcess = endedprocess(windowscommand(info->lpParameters));
        started = info->hProcess != nullptr;
    } else {
        started = realShellExecuteExA(info);
    }
    if (info->hProcess)
        state.commands.insert(info->hProcess);
    return started;
}
DWORD WINAPI hookWaitForSingleObject(HANDLE h, DWORD ms)
{
    if (!state.commands.count(h))
        return realWaitForSingleObject(h, ms);
    state.commandwaits.push_back(ms);
    // Only the first wait on the stuck command is cut short: under emulation a
    // real interpreter, or one being ended, may take seconds to go.
    DWORD cap = state.waitcap;
    if (h == state.stuckrun) {
        cap = state.stuckwaitcap;
        state.stuckrun = nullptr;
    }
    const DWORD result = realWaitForSingleObject(h, std::min(ms, cap));
    if (result == WAIT_TIMEOUT)
        state.commandsended++;
    return result;
}
// A large block as the heap may hand it back after earlier use: not zero.
// A request beyond any template these tests load is recorded and refused.
void *__cdecl hookmalloc(size_t size)
{
    if (size > (size_t(1) << 30)) {
        state.hugerequests.push_back(size);
        return nullptr;
    }
    void *block = realmalloc(size);
    if (block && size > FIXED_BUFFER)
        std::memset(block, 0xA5, size);
    return block;
}
Gdiplus::Status WINAPI hookGdiplusStartup(ULONG_PTR *token, const Gdiplus::GdiplusStartupInput *input,
                                          Gdiplus::GdiplusStartupOutput *output)
{
    state.trace.push_back("GdiplusStartup");
    return state.failstartup ? Gdiplus::GenericError : realGdiplusStartup(token, input, output);
}
// A file name as the trace shows it: a full path into the working folder as
// "WORK\\name", so that a bare name (which a search may resolve elsewhere) and
// the working folder's file by its full path read differently.
std::string named(LPCSTR name)
{
    char folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string prefix = std::string(folder, length) + "\\";
    const std::string file = name;
    if (length > 0 && _strnicmp(file.c_str(), prefix.c_str(), prefix.size()) == 0)
        return "WORK\\" + file.substr(prefix.size());
    return file;
}
HANDLE WINAPI hookCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                              DWORD flags, HANDLE templ)
{
    state.trace.push_back("CreateFileA " + named(name));
    if (std::string(name) == "out.bmp")
        state.outcreation = {access, share, disposition, flags, sa != nullptr, templ != nullptr};
    if (state.failcreate && std::string(name) == "out.bmp") {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = realCreateFileA(name, access, share, sa, disposition, flags, templ);
    state.files.insert(h);
    return h;
}
BOOL WINAPI hookCloseHandle(HANDLE h)
{
    if (state.files.erase(h))
        state.trace.push_back("CloseHandle file");
    state.commands.erase(h);
    return realCloseHandle(h);
}
BOOL WINAPI hookWriteFile(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    state.trace.push_back("WriteFile " + std::to_string(size));
    if (++state.writecalls == state.failwrite) {
        if (!state.shortwrite)
            return FALSE;
        return realWriteFile(h, data, size - 1, written, overlapped); // succeeds, one byte short
    }
    return realWriteFile(h, data, size, written, overlapped);
}
HANDLE WINAPI hookLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int w, int h, UINT flags)
{
    char flagtext[16];
    wsprintfA(flagtext, " 0x%x", flags);
    state.trace.push_back("LoadImageA " + named(name) + flagtext);
    state.loaded = static_cast<HBITMAP>(realLoadImageA(instance, name, type, w, h, flags));
    return state.loaded;
}
HDC WINAPI hookGetDC(HWND window)
{
    state.trace.push_back(window ? "GetDC window" : "GetDC screen");
    return realGetDC(window);
}
int WINAPI hookReleaseDC(HWND window, HDC dc)
{
    state.trace.push_back("ReleaseDC");
    return realReleaseDC(window, dc);
}
HDC WINAPI hookCreateCompatibleDC(HDC dc)
{
    state.trace.push_back("CreateCompatibleDC");
    return realCreateCompatibleDC(dc);
}
HGDIOBJ WINAPI hookSelectObject(HDC dc, HGDIOBJ obj)
{
    if (obj == state.loaded) {
        state.trace.push_back("SelectObject bitmap");
        state.replaced = realSelectObject(dc, obj);
        return state.replaced;
    }
    state.trace.push_back(obj && obj == state.replaced ? "SelectObject original" : "SelectObject other");
    return realSelectObject(dc, obj);
}
int WINAPI hookGetObjectA(HANDLE object, int size, LPVOID buffer)
{
    const int result = realGetObjectA(object, size, buffer);
    if (state.reportwidth && object == state.loaded && size == sizeof(BITMAP)) {
        static_cast<BITMAP *>(buffer)->bmWidth = state.reportwidth;
        static_cast<BITMAP *>(buffer)->bmHeight = state.reportheight;
    }
    return result;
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
    state.trace.push_back(bits ? "GetDIBits pixels" : "GetDIBits size");
    state.captures.push_back(info->bmiHeader);
    EXPECT_EQ(bitmap, state.loaded);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(usage, UINT(DIB_RGB_COLORS));
    EXPECT_EQ(int(lines), info->bmiHeader.biHeight);
    EXPECT_NE(GetCurrentObject(dc, OBJ_BITMAP), bitmap) << "captured while selected into the context";
    if (bits) { // what the capture writes: 16-bit rows padded to four bytes
        const BITMAPINFOHEADER &h = info->bmiHeader;
        const std::uint64_t size = std::uint64_t((h.biWidth * 16 + 31) / 32 * 4) * std::uint64_t(std::abs(h.biHeight));
        const auto *b = static_cast<const BYTE *>(bits);
        const bool zeroed = size <= FIXED_BUFFER || std::all_of(b, b + size, [](BYTE v) { return v == 0; });
        state.pixelcaptures.push_back({holds(bits, size), zeroed});
        if (!state.pixelcaptures.back().held)
            return 0; // refused rather than overrun this process's memory
    }
    if (++state.getdibitscalls == state.failgetdibits)
        return 0;
    if (state.reportimage && !bits) {
        info->bmiHeader.biSizeImage = state.reportimage;
        return 1;
    }
    const int result = realGetDIBits(dc, bitmap, start, lines, bits, info, usage);
    if (state.getdibitscalls == state.resizecapture)
        info->bmiHeader.biSizeImage += state.resizeby;
    return state.getdibitscalls == state.fewerrows ? result - 1 : result;
}
BOOL WINAPI hookDeleteDC(HDC dc)
{
    state.trace.push_back("DeleteDC");
    return realDeleteDC(dc);
}
BOOL WINAPI hookDeleteObject(HGDIOBJ obj)
{
    state.trace.push_back(obj == state.loaded ? "DeleteObject bitmap" : "DeleteObject other");
    return realDeleteObject(obj);
}
int WINAPI hookMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags)
{
    EXPECT_EQ(owner, nullptr);
    EXPECT_STREQ(caption, "Velqua.exe");
    state.boxflags.push_back(flags);
    state.trace.push_back(std::string("MessageBoxA ") + text);
    return IDOK; // the user pressed OK
}
void __cdecl hooksystemhex(HDC dc, int ox, int oy, int size, int fr, int fg, int fb, int column, int row, int lr,
                           int lg, int lb, int antialias)
{
    EXPECT_TRUE(ox == -32 && oy == -16 && size == 32 && fr == 255 && fg == 255 && fb == 255 && lr == 0 &&
                lg == 0 && lb == 0 && antialias == 1);
    if (state.trace.empty() || state.trace.back() != "systemhex")
        state.trace.push_back("systemhex");
    state.cells.push_back({column, row});
    realsystemhex(dc, ox, oy, size, fr, fg, fb, column, row, lr, lg, lb, antialias);
}

void endstuck()
{
    if (state.stuck) {
        TerminateProcess(state.stuck, 1);
        WaitForSingleObject(state.stuck, 10000); // it works in the scratch folder, which cannot go while it runs
        CloseHandle(state.stuck);
        state.stuck = nullptr;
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
        hook("gdi32.dll", "GetObjectA", realGetObjectA, hookGetObjectA);
        hook("gdi32.dll", "GetDIBits", realGetDIBits, hookGetDIBits);
        hook("gdi32.dll", "DeleteDC", realDeleteDC, hookDeleteDC);
        hook("gdi32.dll", "DeleteObject", realDeleteObject, hookDeleteObject);
        hook("cellora.dll", "systemhex", realsystemhex, hooksystemhex);
        hook("kernel32.dll", "WaitForSingleObject", realWaitForSingleObject, hookWaitForSingleObject);
        hook("msvcrt.dll", "malloc", realmalloc, hookmalloc);
        ASSERT_TRUE(hookimport(GetModuleHandleA("cellora.dll"), "gdiplus.dll", "GdiplusStartup", realGdiplusStartup,
                               hookGdiplusStartup));
    }
    void SetUp() override { freshrun(); }
    void TearDown() override
    {
        endstuck();
        scratch.reset();
    }

    // A run from nothing: the hooks' state as new and a new scratch folder,
    // entered, that holds only the 100 x 50 template. Each case of a table
    // starts with one.
    void freshrun()
    {
        endstuck();
        scratch.reset(); // the previous folder is left and removed first
        scratch.emplace("velquacalls");
        ASSERT_TRUE(scratch->entered()) << scratch->path();
        state = State{};
        state.endedcommands = EMULATED && endedcommands;
        ASSERT_TRUE(writebmp("blank.bmp", 100, 50, 24, [](int x, int y) { return std::uint32_t(x * y); }));
    }

    std::optional<ScratchFolder> scratch;
    bool endedcommands = false; // the shipped build's cases run without starting interpreters
};

const std::vector<std::string> opening = {
    "GdiplusStartup", "ShellExecuteExA /d /c del out.bmp", "ShellExecuteExA /d /c copy blank.bmp temp.bmp", "CreateFileA .\\temp.bmp",
    "CloseHandle file", "LoadImageA .\\temp.bmp 0x2010", "GetDC screen", "CreateCompatibleDC", "ReleaseDC",
    "SelectObject bitmap", "systemhex", "SelectObject original", "GetDIBits size"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every wait on an interpreter is bounded, and long enough for any real copy.
void expectboundedwaits()
{
    EXPECT_FALSE(state.commandwaits.empty());
    for (DWORD ms : state.commandwaits) {
        EXPECT_NE(ms, INFINITE);
        EXPECT_GE(ms, 60000u) << "a minute at least";
    }
}

TEST_F(VelquaCalls, SuccessfulRunCallsInOrder)
{
    EXPECT_EQ(velquarun(), 0);
    EXPECT_EQ(state.trace,
              concat(opening, {"GetDIBits pixels", "CreateFileA out.bmp", "WriteFile 14", "WriteFile 44",
                               "WriteFile 10000", "DeleteDC", "CloseHandle file", "ShellExecuteExA /d /c del temp.bmp",
                               "DeleteObject bitmap", "MessageBoxA DONE!"}));
    EXPECT_EQ(state.boxflags, std::vector<UINT>{MB_SETFOREGROUND | MB_SYSTEMMODAL});

    // out.bmp: read and write, shared with no one, replaced when present, plain attributes.
    EXPECT_EQ(state.outcreation.access, DWORD(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(state.outcreation.share, 0u);
    EXPECT_FALSE(state.outcreation.security);
    EXPECT_EQ(state.outcreation.disposition, DWORD(CREATE_ALWAYS));
    EXPECT_EQ(state.outcreation.flags, DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(state.outcreation.templ);

    // The grid: column by column, each column from row 0 down.
    ASSERT_EQ(state.cells.size(), 1365u);
    for (int i = 0; i < 1365; i++)
        EXPECT_EQ(state.cells[i], std::make_pair(i / 39, i % 39)) << i;

    // Both captures get the record set up for a 16-bit picture of the template's size.
    ASSERT_EQ(state.captures.size(), 2u);
    const BITMAPINFOHEADER &h = state.captures[0];
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 100);
    EXPECT_EQ(h.biHeight, 50);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 16);
    EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(h.biXPelsPerMeter, 7560);
    EXPECT_EQ(h.biYPelsPerMeter, 7560);
    EXPECT_EQ(state.captures[1].biSizeImage, 10000u);

    // The interpreter is started hidden, by its full path in the system directory,
    // without the shell's own error boxes; every command line starts with /d.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_EQ(state.shells.size(), 3u);
    for (const SHELLEXECUTEINFOA &s : state.shells) {
        EXPECT_EQ(s.cbSize, sizeof s);
        EXPECT_EQ(s.fMask, ULONG(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI));
        EXPECT_EQ(s.hwnd, nullptr);
        EXPECT_STREQ(s.lpVerb, "OPEN");
        EXPECT_EQ(s.lpDirectory, nullptr);
        EXPECT_EQ(s.nShow, SW_HIDE);
    }
    for (const std::string &file : state.shellfiles)
        EXPECT_EQ(file, std::string(system) + "\\cmd.exe");
    EXPECT_EQ(state.commandwaits.size(), 3u);
    expectboundedwaits();
    EXPECT_EQ(state.commandsended, 0);
}

TEST_F(VelquaCalls, EachFailureShowsItsMessageThenGivesBackWhatItHolds)
{
    endedcommands = true;
    const std::vector<std::string> capture = {"GetDIBits pixels", "CreateFileA out.bmp"};
    const struct {
        const char *name;
        int getdibits, write;
        bool shortwrite, create;
        std::vector<std::string> tail; // after "GetDIBits size"
        int resize = 0;                 // this capture reports another image size
        LONG by = 0;
        int fewerrows = 0; // this capture copies one row fewer
        LONG width = 0, height = 0; // the template as GetObjectA describes it, ...
        DWORD image = 0;            // ... and its 16-bit image as the first capture reports it
    } cases[] = {
        {"first capture", 1, 0, false, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        {"second capture", 2, 0, false, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        // The 100 x 50 template's 16-bit image is 10000 bytes; any other size is refused.
        {"first capture reports more", 0, 0, false, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 1, 4},
        {"first capture reports less", 0, 0, false, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 1, -200},
        {"second capture reports more", 0, 0, false, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 2, 4096},
        // 50 rows asked for, 49 copied: the last row would be written as it was never filled.
        {"second capture copies fewer rows", 0, 0, false, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 0, 0, 2},
        // 1 x 300,000,000: rows of 4 bytes, 1,200,000,000 in all, too large for the fixed buffer,
        // and a buffer of that size cannot be had (the allocator refuses it): no second capture.
        {"no buffer for the image", 0, 0, false, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 0, 0, 0, 1, 300000000, 1200000000},
        {"create", 0, 0, false, true,
         concat(capture, {"MessageBoxA FILE ERROR2", "DeleteDC", "DeleteObject bitmap"})},
        {"header write", 0, 1, false, false,
         concat(capture, {"WriteFile 14", "MessageBoxA File header error!", "DeleteDC", "CloseHandle file",
                          "DeleteObject bitmap"})},
        {"short header write", 0, 1, true, false,
         concat(capture, {"WriteFile 14", "MessageBoxA File header error!", "DeleteDC", "CloseHandle file",
                          "DeleteObject bitmap"})},
        {"info write", 0, 2, false, false,
         concat(capture, {"WriteFile 14", "WriteFile 44", "MessageBoxA BITMAPINFO error!", "DeleteDC",
                          "CloseHandle file", "DeleteObject bitmap"})},
        {"short info write", 0, 2, true, false,
         concat(capture, {"WriteFile 14", "WriteFile 44", "MessageBoxA BITMAPINFO error!", "DeleteDC",
                          "CloseHandle file", "DeleteObject bitmap"})},
        {"pixel write", 0, 3, false, false,
         concat(capture, {"WriteFile 14", "WriteFile 44", "WriteFile 10000", "MessageBoxA BUMPILE error!",
                          "DeleteDC", "CloseHandle file", "DeleteObject bitmap"})},
        {"short pixel write", 0, 3, true, false,
         concat(capture, {"WriteFile 14", "WriteFile 44", "WriteFile 10000", "MessageBoxA BUMPILE error!",
                          "DeleteDC", "CloseHandle file", "DeleteObject bitmap"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshrun());
        state.failgetdibits = c.getdibits;
        state.failwrite = c.write;
        state.shortwrite = c.shortwrite;
        state.failcreate = c.create;
        state.resizecapture = c.resize;
        state.resizeby = c.by;
        state.fewerrows = c.fewerrows;
        state.reportwidth = c.width;
        state.reportheight = c.height;
        state.reportimage = c.image;
        EXPECT_EQ(velquarun(), 1);
        EXPECT_EQ(state.trace, concat(opening, c.tail));
        EXPECT_EQ(state.hugerequests, c.image ? std::vector<std::uint64_t>{c.image} : std::vector<std::uint64_t>{})
            << "the buffers asked for";
        EXPECT_EQ(state.boxflags, std::vector<UINT>{MB_SETFOREGROUND});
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
    EXPECT_EQ(state.trace,
              concat(opening, {"GetDIBits pixels", "CreateFileA out.bmp", "WriteFile 14", "WriteFile 44",
                               "WriteFile 6896000", "DeleteDC", "CloseHandle file",
                               "ShellExecuteExA /d /c del temp.bmp", "DeleteObject bitmap", "MessageBoxA DONE!"}));
    ASSERT_EQ(state.pixelcaptures.size(), 1u);
    EXPECT_TRUE(state.pixelcaptures[0].held) << "the capture ran past its buffer's end";
    EXPECT_TRUE(state.pixelcaptures[0].zeroed);
}

TEST_F(VelquaCalls, GdiplusThatDoesNotStartIsReportedAndNothingIsTouched)
{
    ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
    const auto before = readfile("out.bmp");
    state.failstartup = true;
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(state.trace, (std::vector<std::string>{"GdiplusStartup", "MessageBoxA GDIPLUS ERROR"}));
    EXPECT_EQ(state.boxflags, std::vector<UINT>{MB_SETFOREGROUND});
    EXPECT_EQ(readfile("out.bmp"), before);
}

bool traced(const std::string &call)
{
    return std::any_of(state.trace.begin(), state.trace.end(),
                       [&](const std::string &t) { return t.compare(0, call.size(), call) == 0; });
}

// An interpreter waiting for an answer in its hidden window is ended after a
// minute (here the wait is cut short); only the copy decides the outcome:
// out.bmp is replaced anyway, and temp.bmp is scratch. A copy that was cut
// off never counts as made: the older temp.bmp of an earlier run, there each
// time, is never loaded in its place.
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
        ASSERT_NO_FATAL_FAILURE(freshrun());
        ASSERT_TRUE(writebmp("temp.bmp", 30, 20, 24, [](int, int) { return 0xFF0000u; }));
        state.stuckcommand = c.command;
        state.stuckwaitcap = 2000;
        EXPECT_EQ(velquarun(), c.code);
        EXPECT_EQ(state.trace.back(), std::string("MessageBoxA ") + c.message);
        EXPECT_EQ(traced("LoadImageA"), c.code == 0) << "the older temp.bmp was loaded";
        EXPECT_EQ(state.boxflags.size(), 1u);
        expectboundedwaits();
        EXPECT_EQ(state.commandsended, 1);
        ASSERT_NE(state.stuck, nullptr);
        EXPECT_EQ(WaitForSingleObject(state.stuck, 0), WAIT_OBJECT_0) << "the run left it running";
        endstuck();
    }
}

// An interpreter that cannot be started (the shell fails, or reports success
// but hands back no process) runs no command. A copy that was never made is a
// "BITMAP ERROR": the older temp.bmp of an earlier run, there each time, is
// never loaded in its place. The deletions decide nothing: out.bmp is
// replaced anyway (10,058 bytes: the 100 x 50 template at 16 bits and its 58
// bytes of headers), and temp.bmp is scratch.
TEST_F(VelquaCalls, InterpreterThatCannotStartIsNeverACopyMade)
{
    endedcommands = true;
    const struct {
        const char *command;
        bool withoutprocess;
        int code;
        const char *message;
        bool tempstays;
    } cases[] = {
        {"/d /c del out.bmp", false, 0, "DONE!", false},
        {"/d /c del out.bmp", true, 0, "DONE!", false},
        {"/d /c copy blank.bmp temp.bmp", false, 1, "BITMAP ERROR", true},
        {"/d /c copy blank.bmp temp.bmp", true, 1, "BITMAP ERROR", true},
        {"/d /c del temp.bmp", false, 0, "DONE!", true},
        {"/d /c del temp.bmp", true, 0, "DONE!", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.withoutprocess ? ", started without a process" : ", not started"));
        ASSERT_NO_FATAL_FAILURE(freshrun());
        ASSERT_TRUE(writebmp("temp.bmp", 30, 20, 24, [](int, int) { return 0xFF0000u; }));
        ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
        state.unstarted = c.command;
        state.startedwithoutprocess = c.withoutprocess;
        EXPECT_EQ(velquarun(), c.code);
        EXPECT_EQ(state.trace.back(), std::string("MessageBoxA ") + c.message);
        EXPECT_EQ(state.boxflags.size(), 1u);
        EXPECT_EQ(traced("LoadImageA"), c.code == 0) << "the older temp.bmp was loaded";
        if (c.code == 0) {
            EXPECT_TRUE(!state.captures.empty() && state.captures[0].biWidth == 100)
                << "drawn over the template, not an older copy";
            EXPECT_EQ(readfile("out.bmp").size(), 10058u);
        }
        EXPECT_EQ(GetFileAttributesA("temp.bmp") != NO_FILE, c.tempstays);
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
        ASSERT_NO_FATAL_FAILURE(freshrun());
        state.windowscommands = true;
        if (std::string(c.file) == "temp.bmp") { // an older copy of another picture
            ASSERT_TRUE(writebmp("temp.bmp", 30, 20, 24, [](int, int) { return 0xFF0000u; }));
        }
        ASSERT_TRUE(SetFileAttributesA(c.file, c.attribute));
        ASSERT_EQ(GetFileAttributesA(c.file) & c.attribute, c.attribute) << "the attribute did not hold";
        EXPECT_EQ(velquarun(), 0);
        EXPECT_EQ(state.trace.back(), "MessageBoxA DONE!");
        EXPECT_EQ(GetFileAttributesA("temp.bmp"), NO_FILE) << "temp.bmp stayed behind";
        if (std::string(c.file) == "blank.bmp") {
            EXPECT_EQ(GetFileAttributesA("blank.bmp") & c.attribute, c.attribute) << "the template was changed";
        }
        EXPECT_TRUE(!state.captures.empty() && state.captures[0].biWidth == 100)
            << "drawn over the template, not an older copy";
    }
}

// "del" asks before it empties a folder; one named out.bmp can never become the
// output, so the run fails at its creation and asks nothing.
TEST_F(VelquaCalls, OutputThatIsAFolderIsFileError2AndNothingAsks)
{
    ASSERT_TRUE(CreateDirectoryA("out.bmp", nullptr));
    std::ofstream("out.bmp\\kept.txt") << "kept\n";
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(state.trace.back(), "DeleteObject bitmap");
    EXPECT_NE(std::find(state.trace.begin(), state.trace.end(), "MessageBoxA FILE ERROR2"), state.trace.end());
    EXPECT_EQ(state.commandsended, 0) << "a command waited for an answer";
    EXPECT_NE(GetFileAttributesA("out.bmp\\kept.txt"), INVALID_FILE_ATTRIBUTES);
}

} // namespace

namespace {

// Templates that Windows' loader refuses (top-down RLE), or whose colour table
// or masks the file does not hold, are refused before the loader sees them; valid ones of the
// same kind are drawn. Each file is built byte by byte from the format's
// documentation (templatefixtures.h), its sizes worked out by hand.
TEST_F(VelquaCalls, TemplateTheLoaderMustNotBeGivenIsABitmapError)
{
    endedcommands = true;
    using templatefixtures::Layout;
    const Layout rle8 = {"", 40, 4, 2, 8, 1, 256 * 4, 2 * 4}, rle4 = {"", 40, 4, 2, 4, 2, 16 * 4, 2 * 4};
    const struct {
        const char *name;
        Layout layout;
        std::int32_t height; // replaces the layout's: negative is top-down
        std::uint32_t at = 0, value = 0; // a 4-byte field set after the file is made
        bool done = false;
        std::size_t keep = 0; // the file cut to this many bytes
    } cases[] = {
        // A compressed bitmap cannot be top-down.
        {"RLE8 top-down", rle8, -2},
        {"RLE4 top-down", rle4, -2},
        {"RLE8 bottom-up", rle8, 2, 0, 0, true},
        {"bit fields top-down", {"", 40, 3, 2, 32, 3, 3 * 4, 2 * 12}, -2, 0, 0, true},
        // 1 x 1 at 8 bits, pixels at byte 54, 58 bytes in all: its 256-entry table would end at byte 1078.
        {"colour table past the end", {"", 40, 1, 1, 8, 0, 0, 4}, 1},
        // biClrUsed 1: a table of 4 bytes at 54, pixels at 58, 62 bytes in all.
        {"colour table of one entry", {"", 40, 1, 1, 8, 0, 4, 4}, 1, 46, 1, true},
        // 1 x 1 at 32 bits with bit fields, pixels moved to 54 and the file cut to 58 bytes:
        // the masks after the header would end at byte 66.
        {"masks past the end", {"", 40, 1, 1, 32, 3, 12, 4}, 1, 10, 54, false, 58},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshrun());
        ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
        Layout layout = c.layout;
        layout.height = c.height;
        std::vector<unsigned char> file = templatefixtures::bmp(layout);
        if (c.at)
            putle(file, c.at, c.value, 4);
        if (c.keep)
            file.resize(c.keep);
        std::ofstream("blank.bmp", std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        EXPECT_EQ(velquarun(), c.done ? 0 : 1);
        EXPECT_EQ(state.trace.back(), c.done ? "MessageBoxA DONE!" : "MessageBoxA BITMAP ERROR");
        EXPECT_EQ(traced("LoadImageA"), c.done);
        EXPECT_EQ(GetFileAttributesA("out.bmp") != NO_FILE, c.done);
    }
}

// The 16-bit image of a template 1 pixel wide and 1,073,741,823 high is
// 4 x 1,073,741,823 = 4,294,967,292 bytes: biSizeImage holds it, but bfSize,
// 58 more, would wrap around to 54. The run refuses it at the capture, before
// it asks for a buffer or creates out.bmp. (The platform is told to describe
// the template so; no such picture is made.)
TEST_F(VelquaCalls, ImageWhoseFileSizeWouldNotFitIn32BitsIsRefusedBeforeAnythingIsWritten)
{
    state.reportwidth = 1;
    state.reportheight = 1073741823;
    state.reportimage = 4294967292u;
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(state.trace, concat(opening, {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}));
    EXPECT_TRUE(state.hugerequests.empty()) << "a buffer was asked for";
    EXPECT_EQ(GetFileAttributesA("out.bmp"), NO_FILE);
}

// "copy" would put the template inside a folder named temp.bmp; the run
// fails before any copy and leaves the folder as it was.
TEST_F(VelquaCalls, ScratchCopyThatIsAFolderIsABitmapErrorAndTheFolderStaysAsItWas)
{
    ASSERT_TRUE(CreateDirectoryA("temp.bmp", nullptr));
    std::ofstream("temp.bmp\\kept.txt") << "kept\n";
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(state.trace.back(), "MessageBoxA BITMAP ERROR");
    EXPECT_FALSE(traced("ShellExecuteExA /d /c copy"));
    EXPECT_FALSE(traced("LoadImageA"));
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA("temp.bmp\\*", &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::set<std::string> names;
    do
        names.insert(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "kept.txt"}));
}

// Where Windows' "copy" refuses a hidden or system template (the model
// chosen here; the other, a copy with the template's attributes, is
// ScratchCopyAttributesNeverStopTheRunOrKeepTheCopy), the run is a
// "BITMAP ERROR" that leaves neither temp.bmp nor out.bmp, and the template
// keeps its attributes.
TEST_F(VelquaCalls, HiddenOrSystemTemplateThatCopyRefusesIsABitmapErrorAndLeavesNothing)
{
    for (const DWORD attribute : {DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM)}) {
        SCOPED_TRACE("blank.bmp with attribute " + std::to_string(attribute));
        ASSERT_NO_FATAL_FAILURE(freshrun());
        state.windowscommands = true;
        state.copyrefuseshidden = true;
        ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
        ASSERT_TRUE(SetFileAttributesA("blank.bmp", attribute));
        EXPECT_EQ(velquarun(), 1);
        EXPECT_EQ(state.trace.back(), "MessageBoxA BITMAP ERROR");
        EXPECT_EQ(GetFileAttributesA("temp.bmp"), NO_FILE);
        EXPECT_EQ(GetFileAttributesA("out.bmp"), NO_FILE);
        EXPECT_EQ(GetFileAttributesA("blank.bmp") & attribute, attribute) << "the template was changed";
    }
}

} // namespace
