// The generator's run, driven in-process with its platform calls watched (and,
// for failures the platform will not produce on demand, made to fail) through
// this module's import table.
#include "bmpfiles.h"
#include "iathook.h"
#include "velquarun.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <set>

namespace {

// The calls of one run in order. The hooks add an entry before calling on, so a call that is made
// to fail is still listed. The tests compare the whole list: a missing, extra or swapped call
// fails them.
std::vector<std::string> trace;
std::vector<std::pair<int, int>> cells;
std::vector<SHELLEXECUTEINFOA> shells;
std::vector<std::string> shellfiles; // lpFile lives only for the call
std::vector<BITMAPINFOHEADER> captures;
std::vector<UINT> boxflags;
// Open handles that came from the CreateFileA hook. They tell the CloseHandle hook which closes
// are of files and get an entry; other handles close unrecorded.
std::set<HANDLE> files;
// The bitmap LoadImageA last returned, kept so that the GDI hooks can tell it from other objects
// without putting handle values, which differ between runs, in the trace.
HBITMAP loaded;
// Counted up before being compared with the two numbers below, so the first call is 1 and a
// setting of 0 matches none.
int getdibitscalls, writecalls;
int failgetdibits, failwrite; // which call fails (1-based), 0 for none
// shortwrite only changes how the write picked by failwrite fails; with failwrite 0 it does
// nothing. failcreate refuses out.bmp alone, so temp.bmp can still be opened on the way there.
bool shortwrite, failcreate;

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
void(__cdecl *realsystemhex)(HDC, int, int, int, int, int, int, int, int, int, int, int, int);

BOOL WINAPI hookShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    // Copied before the real call, so the test sees the structure as the run passed it, without
    // the process handle that Windows fills in.
    shells.push_back(*info);
    shellfiles.push_back(info->lpFile);
    trace.push_back(std::string("ShellExecuteExA ") + info->lpParameters);
    return realShellExecuteExA(info);
}
HANDLE WINAPI hookCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                              DWORD flags, HANDLE templ)
{
    trace.push_back(std::string("CreateFileA ") + name);
    if (failcreate && std::string(name) == "out.bmp") {
        // The real function is skipped here, so the error code it would have left has to be set by
        // hand.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = realCreateFileA(name, access, share, sa, disposition, flags, templ);
    files.insert(h);
    return h;
}
BOOL WINAPI hookCloseHandle(HANDLE h)
{
    // Erased on close because Windows may give the same value to a later handle, which would then
    // pass for a file.
    if (files.erase(h))
        trace.push_back("CloseHandle file");
    return realCloseHandle(h);
}
BOOL WINAPI hookWriteFile(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    trace.push_back("WriteFile " + std::to_string(size));
    // A plain failure returns FALSE with nothing written. A short one passes on size - 1: for
    // write 1, the 14-byte header, the call reports success with 13 bytes, so the run notices only
    // if it compares the count as well as the result.
    if (++writecalls == failwrite) {
        if (!shortwrite)
            return FALSE;
        return realWriteFile(h, data, size - 1, written, overlapped); // succeeds, one byte short
    }
    return realWriteFile(h, data, size, written, overlapped);
}
HANDLE WINAPI hookLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int w, int h, UINT flags)
{
    // A space, 0x, up to eight hex digits and the terminator take 12 bytes at most.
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
    // No expected trace holds an "other" entry, so selecting any object but the loaded bitmap
    // fails the comparison; the same goes for DeleteObject.
    trace.push_back(obj == loaded ? "SelectObject bitmap" : "SelectObject other");
    return realSelectObject(dc, obj);
}
int WINAPI hookGetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage)
{
    trace.push_back(bits ? "GetDIBits pixels" : "GetDIBits size");
    // Copied before the real call can write to the header: the first copy is the run's own
    // request, the second shows what it passed on to get the pixels.
    captures.push_back(info->bmiHeader);
    EXPECT_EQ(bitmap, loaded);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(usage, UINT(DIB_RGB_COLORS));
    EXPECT_EQ(int(lines), info->bmiHeader.biHeight);
    if (++getdibitscalls == failgetdibits)
        return 0;
    return realGetDIBits(dc, bitmap, start, lines, bits, info, usage);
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
    // No box is shown, as a real one would hold the run until somebody pressed a button. The text
    // goes into the trace to fix its place among the calls, the flags into a list of their own.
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
    // Calls in a row share one entry, so 1365 cells show as a single "systemhex". Any recorded
    // call between two cells would split it and fail the comparison.
    if (trace.empty() || trace.back() != "systemhex")
        trace.push_back("systemhex");
    cells.push_back({column, row});
    realsystemhex(dc, ox, oy, size, fr, fg, fb, column, row, lr, lg, lb, antialias);
}

// F is deduced from both pointers, so a replacement with another signature does not compile.
// ASSERT_TRUE leaves only this function: after a failed hook the remaining ones are still tried.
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
    }
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetCurrentDirectoryA(MAX_PATH, previous);
        dir = std::string(temp) + "velquacalls-" + std::to_string(GetCurrentProcessId());
        // The folder may exist already, since the failure test calls SetUp again for each case;
        // only entering it is asserted.
        CreateDirectoryA(dir.c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
        // A failed run leaves temp.bmp behind. Without this the next case would find the old one,
        // and its check that the file stays would prove nothing.
        for (const char *f : {"out.bmp", "temp.bmp"})
            DeleteFileA(f);
        // 100 pixels at 16 bits are 200 bytes, already a multiple of 4, so a row needs no padding
        // and 50 rows give the 10000 bytes the tests expect for biSizeImage and the pixel write.
        ASSERT_TRUE(writebmp("blank.bmp", 100, 50, 24, [](int x, int y) { return std::uint32_t(x * y); }));
        // Reset after the preparations, so that the records hold only what the run does. The
        // counters must be 0 again for failgetdibits and failwrite to count from its first call.
        trace.clear();
        cells.clear();
        shells.clear();
        shellfiles.clear();
        captures.clear();
        boxflags.clear();
        getdibitscalls = writecalls = failgetdibits = failwrite = 0;
        shortwrite = failcreate = false;
    }
    void TearDown() override
    {
        for (const char *f : {"out.bmp", "temp.bmp", "blank.bmp"})
            DeleteFileA(f);
        SetCurrentDirectoryA(previous);
        RemoveDirectoryA(dir.c_str());
    }
    std::string dir;
    char previous[MAX_PATH];
};

// Shared by the successful run and every failure case, since the earliest failure caused is in the
// first GetDIBits. That call is logged before it fails, so its entry belongs here too.
const std::vector<std::string> opening = {
    "ShellExecuteExA /c del out.bmp", "ShellExecuteExA /c copy blank.bmp temp.bmp", "CreateFileA temp.bmp",
    "CloseHandle file", "LoadImageA temp.bmp 0x2010", "GetDC screen", "CreateCompatibleDC", "ReleaseDC",
    "SelectObject bitmap", "systemhex", "GetDIBits size"};

// The first list is taken by value, so the shared beginnings stay unchanged for the next case.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(VelquaCalls, SuccessfulRunCallsInOrder)
{
    EXPECT_EQ(velquarun(), 0);
    EXPECT_EQ(trace, concat(opening, {"GetDIBits pixels", "CreateFileA out.bmp", "WriteFile 14", "WriteFile 44",
                                      "WriteFile 10000", "DeleteDC", "CloseHandle file",
                                      "ShellExecuteExA /c del temp.bmp", "DeleteObject bitmap", "MessageBoxA DONE!"}));
    // A list of one element, so exactly one box. Only success asks for MB_SYSTEMMODAL; the failure
    // boxes are expected without it.
    EXPECT_EQ(boxflags, std::vector<UINT>{MB_SETFOREGROUND | MB_SYSTEMMODAL});

    // The grid: column by column, each column from row 0 down.
    ASSERT_EQ(cells.size(), 1365u);
    // 1365 is 35 columns of 39 rows: i = 38 is column 0, row 38, and i = 39 starts column 1 at row
    // 0.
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

    // The interpreter is started hidden, by its full path in the system directory.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_EQ(shells.size(), 3u);
    for (const SHELLEXECUTEINFOA &s : shells) {
        EXPECT_EQ(s.cbSize, sizeof s);
        EXPECT_EQ(s.fMask, ULONG(SEE_MASK_NOCLOSEPROCESS));
        EXPECT_EQ(s.hwnd, nullptr);
        EXPECT_STREQ(s.lpVerb, "OPEN");
        EXPECT_EQ(s.lpDirectory, nullptr);
        EXPECT_EQ(s.nShow, SW_HIDE);
    }
    for (const std::string &file : shellfiles)
        EXPECT_EQ(file, std::string(system) + "\\cmd.exe");
}

// Each case makes one call fail and expects a return of 1 and a message box ahead of the clean-up.
// The file handle is closed only where out.bmp was opened, and the interpreter is not started to
// delete temp.bmp.
TEST_F(VelquaCalls, EachFailureShowsItsMessageThenGivesBackWhatItHolds)
{
    const std::vector<std::string> capture = {"GetDIBits pixels", "CreateFileA out.bmp"};
    const struct {
        const char *name;
        // The number of the call to fail, 0 for none: getdibits 1 is the size request and 2 the
        // pixels; write 1, 2 and 3 are the header, the info and the pixels.
        int getdibits, write;
        bool shortwrite, create;
        const char *message;
        std::vector<std::string> tail; // after "GetDIBits size"
    } cases[] = {
        {"first capture", 1, 0, false, false, "GETDIBITS ERROR",
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        {"second capture", 2, 0, false, false, "GETDIBITS ERROR",
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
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
        // Google Test has called this once already; calling it again gives each case empty records
        // and a folder without old output. It also clears the failure switches, so they must be
        // set after it.
        SetUp();
        failgetdibits = c.getdibits;
        failwrite = c.write;
        shortwrite = c.shortwrite;
        failcreate = c.create;
        EXPECT_EQ(velquarun(), 1);
        EXPECT_EQ(trace, concat(opening, c.tail));
        EXPECT_EQ(boxflags, std::vector<UINT>{MB_SETFOREGROUND});
        EXPECT_NE(GetFileAttributesA("temp.bmp"), INVALID_FILE_ATTRIBUTES) << "temp.bmp stays after a failure";
    }
}

} // namespace
