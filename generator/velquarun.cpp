#include "velquarun.h"
#include "bmplayout.h"
#include "cellora.h"
#include "templatecheck.h"
#include "workingfolder.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <memory>
#include <new>

static const char CAPTION[] = "Velqua.exe";
static const char NETWORK_FOLDER_TEXT[] =
    "FOLDER ERROR\n\nThe working folder is a network path (\\\\server\\share). The command interpreter cannot "
    "work there. Map the share to a drive letter, or copy the files to a local folder, and start Velqua.exe there.";

static BITMAP bm;
static BYTE picturecopy[6893632];

// Longer than any real copy of a template takes; an interpreter still running
// after it is waiting for an answer that no one can give in its hidden window.
constexpr DWORD COMMAND_WAIT_MS = 60000;

// Runs `program` from the system directory with `parameters`, hidden, and waits
// up to a minute for it to end. Returns its exit code, or STILL_ACTIVE when it
// did not start or did not end in time (it is then ended).
static DWORD synchexec(const char *program, const char *parameters)
{
    // By full path: a program of the same name in the working directory must not run instead.
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + 1 + std::strlen(program) >= MAX_PATH)
        return STILL_ACTIVE;
    std::strcat(std::strcat(path, "\\"), program);

    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    // No error boxes of the shell's own (where policy blocks the interpreter):
    // a run shows one box, Velqua's.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "OPEN";
    info.lpFile = path;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    ShellExecuteExA(&info);
    if (!info.hProcess)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info.hProcess, COMMAND_WAIT_MS) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &code);
    } else {
        // Ended here, so that it no longer holds the files it works on.
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, COMMAND_WAIT_MS);
    }
    CloseHandle(info.hProcess);
    return code;
}

// WriteFile that counts only a write of every byte asked for as success.
static bool writeall(HANDLE file, const void *data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// The loader reads past the end of a file whose headers promise more pixels
// than it holds, so such a file is refused before it is loaded.
static bool templatesound(const char *name)
{
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    unsigned char head[TEMPLATE_HEAD_BYTES] = {};
    DWORD got = 0;
    LARGE_INTEGER size = {};
    const bool sound = ReadFile(file, head, sizeof head, &got, nullptr) && GetFileSizeEx(file, &size) &&
                       templateplausible(head, got, static_cast<std::uint64_t>(size.QuadPart));
    CloseHandle(file);
    return sound;
}

// temp.bmp is this program's scratch file, so it never keeps attributes that
// Windows' commands act on: "copy" gives the copy the template's read-only or
// hidden attribute and refuses to replace a read-only or hidden file, and
// "del" refuses read-only files and passes over hidden and system ones.
static void plainscratch()
{
    constexpr DWORD IN_THE_WAY = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD attributes = GetFileAttributesA("temp.bmp");
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & IN_THE_WAY))
        return;
    const DWORD rest = attributes & ~IN_THE_WAY;
    SetFileAttributesA("temp.bmp", rest ? rest : FILE_ATTRIBUTE_NORMAL);
}

// The scratch copy, named relative to the working folder. LoadImageA looks a
// bare name up along a search path (Wine's takes the program's folder first);
// a name that begins with .\ is looked up in the current folder only, so
// the check and the loader both open the one file the copy made. No path is
// built from the folder's name: an ANSI call that returns one gives "?" for
// every letter outside the code page, and that path names no file.
static const char SCRATCH[] = ".\\temp.bmp";

// Whether the process works in a folder given by a network path.
static bool innetworkfolder()
{
    // Not std::vector: its length error alone would link in libstdc++'s
    // random_device and with it a LoadLibrary call the program never makes.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::unique_ptr<wchar_t[]> folder(new (std::nothrow) wchar_t[size + 1]());
    const DWORD length = folder ? GetCurrentDirectoryW(size + 1, folder.get()) : 0;
    return length > 0 && length <= size && networkfolder(folder.get());
}

static int failure(const char *text)
{
    MessageBoxA(nullptr, text, CAPTION, MB_SETFOREGROUND);
    return 1;
}

// A failure after the bitmap is loaded: the box first, then the objects are
// released in the order of a finished run (file only once it is open).
static int failureafterload(const char *text, HDC dc, HANDLE file, HBITMAP bitmap)
{
    failure(text);
    DeleteDC(dc);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    DeleteObject(bitmap);
    return 1;
}

static void drawgrid(HDC dc)
{
    for (int column = 0; column <= 34; column++)
        for (int row = 0; row <= 38; row++)
            systemhex(dc, -32, -16, 32, 255, 255, 255, column, row, 0, 0, 0, 1);
}

// Writes the three pieces of out.bmp; returns the failed step's message, or null.
static const char *writeoutbmp(HANDLE file, const BITMAPINFO *info, const BYTE *pixels)
{
    const BITMAPFILEHEADER header = outfileheader(info->bmiHeader.biSizeImage);
    if (!writeall(file, &header, 14))
        return "File header error!";
    if (!writeall(file, info, 44))
        return "BITMAPINFO error!";
    if (!writeall(file, pixels, info->bmiHeader.biSizeImage))
        return "BUMPILE error!";
    return nullptr;
}

int velquarun()
{
    // Without GDI+ every cell would silently draw nothing over the template.
    if (cellorastart() != 0)
        return failure("GDIPLUS ERROR");
    // Before any command: in a network folder they would act on another folder's files.
    if (innetworkfolder())
        return failure(NETWORK_FOLDER_TEXT);
    // Every command starts with /d: the user's AutoRun commands, which may
    // change the folder, must not run before it.
    // "del" asks before it empties a folder: one named out.bmp is left to
    // fail its creation below.
    const DWORD outattributes = GetFileAttributesA("out.bmp");
    if (outattributes == INVALID_FILE_ATTRIBUTES || !(outattributes & FILE_ATTRIBUTE_DIRECTORY))
        synchexec("cmd.exe", "/d /c del out.bmp");
    // "copy" asks before it overwrites temp.bmp, which every failed run leaves
    // behind, unless COPYCMD holds /Y; the interpreter inherits it from here.
    SetEnvironmentVariableA("COPYCMD", "/Y");
    // "copy" would put the template inside a folder named temp.bmp.
    const DWORD tempattributes = GetFileAttributesA("temp.bmp");
    if (tempattributes != INVALID_FILE_ATTRIBUTES && (tempattributes & FILE_ATTRIBUTE_DIRECTORY))
        return failure("BITMAP ERROR");
    plainscratch();
    // A failed copy (or one ended by the wait's bound) would leave an older
    // temp.bmp to be loaded in its place.
    if (synchexec("cmd.exe", "/d /c copy blank.bmp temp.bmp") != 0)
        return failure("BITMAP ERROR");
    plainscratch(); // so that the del below removes it

    if (!templatesound(SCRATCH))
        return failure("BITMAP ERROR");
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, SCRATCH, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap)
        return failure("BITMAP ERROR");
    GetObjectA(bitmap, sizeof(BITMAP), &bm);

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ original = SelectObject(dc, bitmap);
    drawgrid(dc);
    // GetDIBits needs the bitmap not selected into any context.
    SelectObject(dc, original);

    // The record is 44 bytes in the file; the room after it takes whatever
    // colour masks or table a capture might add.
    union {
        BITMAPINFO info;
        BYTE room[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)];
    } record = {};
    BITMAPINFOHEADER &ih = record.info.bmiHeader;
    ih.biSize = 40;
    ih.biWidth = bm.bmWidth;
    ih.biHeight = bm.bmHeight;
    ih.biPlanes = 1;
    ih.biBitCount = 16;
    ih.biCompression = BI_RGB;
    ih.biXPelsPerMeter = 7560;
    ih.biYPelsPerMeter = 7560;

    // The pixels go to picturecopy, or to a buffer of the captured size when
    // the template is too large for it; never past a buffer's end.
    std::unique_ptr<BYTE[]> larger;
    BYTE *pixels = picturecopy;
    bool captured = GetDIBits(dc, bitmap, 0, bm.bmHeight, nullptr, &record.info, DIB_RGB_COLORS) != 0;
    const std::uint64_t needed = dib16imagebytes(bm.bmWidth, bm.bmHeight);
    // out.bmp's size fields are 32 bits: a larger image is refused before anything is written.
    captured = captured && ih.biSizeImage == needed && outsizesfit(needed);
    if (captured && needed > sizeof picturecopy) {
        larger.reset(new (std::nothrow) BYTE[needed]()); // zeroed, as picturecopy is
        pixels = larger.get();
        captured = pixels != nullptr;
    }
    // The second capture reports the rows it copied: every row, or the file would hold rows never filled.
    captured = captured && GetDIBits(dc, bitmap, 0, bm.bmHeight, pixels, &record.info, DIB_RGB_COLORS) == bm.bmHeight;
    // The pixel write takes its length from the record: it must still be the size checked.
    captured = captured && ih.biSizeImage == needed;
    if (!captured)
        return failureafterload("GETDIBITS ERROR", dc, INVALID_HANDLE_VALUE, bitmap);

    HANDLE file = CreateFileA("out.bmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failureafterload("FILE ERROR2", dc, file, bitmap);
    if (const char *error = writeoutbmp(file, &record.info, pixels))
        return failureafterload(error, dc, file, bitmap);

    DeleteDC(dc);
    CloseHandle(file);
    synchexec("cmd.exe", "/d /c del temp.bmp");
    DeleteObject(bitmap);
    MessageBoxA(nullptr, "DONE!", CAPTION, MB_SETFOREGROUND | MB_SYSTEMMODAL);
    return 0;
}
