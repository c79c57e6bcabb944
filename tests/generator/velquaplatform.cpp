#include "velquaplatform.h"
#include "bmpfiles.h"
#include "iathook.h"

#include <gdiplus.h>

#include <algorithm>
#include <cstring>

State state;

namespace {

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

BOOL WINAPI hookShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    state.shells.push_back(*info);
    state.shellfiles.push_back(info->lpFile);
    state.trace.push_back(std::string("ShellExecuteExA ") + info->lpParameters);
    const BOOL started = startinterpreter(info, realShellExecuteExA);
    if (state.failwaitcommand == info->lpParameters)
        state.failwaitrun = info->hProcess;
    if (info->hProcess)
        state.commands.insert(info->hProcess);
    return started;
}
DWORD WINAPI hookWaitForSingleObject(HANDLE h, DWORD ms)
{
    if (!state.commands.count(h))
        return realWaitForSingleObject(h, ms);
    state.commandwaits.push_back(ms);
    if (h == state.failwaitrun) {
        state.failwaitrun = nullptr;
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // Only the first wait on the stuck command is cut short: under emulation a
    // real interpreter, or one being ended, may take seconds to go.
    DWORD cap = state.waitcap;
    if (h == interpreter.stuckrun) {
        cap = state.stuckwaitcap;
        interpreter.stuckrun = nullptr;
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
        switch (state.writefailure) {
        case Write::FAILS:
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        case Write::FAILS_COUNTED:
            realWriteFile(h, data, size, written, overlapped);
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        case Write::SHORT:
            return realWriteFile(h, data, size - 1, written, overlapped);
        case Write::NOTHING:
            return realWriteFile(h, data, 0, written, overlapped);
        }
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

template <typename F> void hook(const char *dll, const char *name, F &real, F replacement)
{
    ASSERT_TRUE(hookimport(GetModuleHandleA(nullptr), dll, name, real, replacement)) << name;
}


} // namespace

void VelquaCalls::SetUpTestSuite()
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

void VelquaCalls::freshrun()
{
    endstuck();
    scratch.reset(); // the previous folder is left and removed first
    scratch.emplace("velquacalls");
    ASSERT_TRUE(scratch->entered()) << scratch->path();
    state = State{};
    interpreter = Interpreter{};
    interpreter.endedcommands = EMULATED && endedcommands;
    ASSERT_TRUE(writebmp("blank.bmp", 100, 50, 24, [](int x, int y) { return std::uint32_t(x * y); }));
}

const std::vector<std::string> opening = {
    "GdiplusStartup", "ShellExecuteExA /d /c del out.bmp", "ShellExecuteExA /d /c copy blank.bmp temp.bmp", "CreateFileA .\\temp.bmp",
    "CloseHandle file", "LoadImageA .\\temp.bmp 0x2010", "GetDC screen", "CreateCompatibleDC", "ReleaseDC",
    "SelectObject bitmap", "systemhex", "SelectObject original", "GetDIBits size"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool traced(const std::string &call)
{
    return std::any_of(state.trace.begin(), state.trace.end(),
                       [&](const std::string &t) { return t.compare(0, call.size(), call) == 0; });
}

void expectboundedwaits()
{
    EXPECT_FALSE(state.commandwaits.empty());
    for (DWORD ms : state.commandwaits) {
        EXPECT_NE(ms, INFINITE);
        EXPECT_GE(ms, 60000u) << "a minute at least";
    }
}