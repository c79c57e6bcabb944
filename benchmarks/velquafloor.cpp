// The least a generator run can do: the calls the run is required to make, in
// its order, with the arguments it must pass, and nothing between them - no
// check of a template, a result or an attribute, no message but the last box,
// no buffer but the one the capture fills. What the generator takes beyond
// this is its own cost. It assumes a template that loads and a folder where
// every step succeeds, as the benchmark's is.
#include "velquafloor.h"
#include "cellora.h"

#include <shellapi.h>

#include <memory>

static BITMAP bm;
static BYTE picturecopy[6893632];

static void synchexec(const char *program, const char *parameters)
{
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "OPEN";
    info.lpFile = program;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    ShellExecuteExA(&info);
    WaitForSingleObject(info.hProcess, INFINITE);
}

int velquafloor()
{
    cellorastart();
    synchexec("cmd.exe", "/c del out.bmp");
    synchexec("cmd.exe", "/c copy blank.bmp temp.bmp");
    char scratch[MAX_PATH]; // by full path: a bare name is searched for along a path
    GetFullPathNameA("temp.bmp", MAX_PATH, scratch, nullptr);
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, scratch, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    GetObjectA(bitmap, sizeof(BITMAP), &bm);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ original = SelectObject(dc, bitmap);
    for (int column = 0; column <= 34; column++)
        for (int row = 0; row <= 38; row++)
            systemhex(dc, -32, -16, 32, 255, 255, 255, column, row, 0, 0, 0, 1);
    SelectObject(dc, original); // the capture needs the bitmap selected into no context

    BITMAPFILEHEADER header = {};
    header.bfType = 19778;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = bm.bmWidth;
    info.bmiHeader.biHeight = bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biXPelsPerMeter = 7560;
    info.bmiHeader.biYPelsPerMeter = 7560;
    GetDIBits(dc, bitmap, 0, bm.bmHeight, nullptr, &info, DIB_RGB_COLORS);
    // A template too large for the fixed buffer (the tests' largest is) is
    // captured whole, as the generator does, into one of the captured size.
    std::unique_ptr<BYTE[]> larger;
    BYTE *pixels = picturecopy;
    if (info.bmiHeader.biSizeImage > sizeof picturecopy) {
        larger.reset(new BYTE[info.bmiHeader.biSizeImage]);
        pixels = larger.get();
    }
    GetDIBits(dc, bitmap, 0, bm.bmHeight, pixels, &info, DIB_RGB_COLORS);

    HANDLE file = CreateFileA("out.bmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    header.bfSize = info.bmiHeader.biSizeImage + 58;
    header.bfOffBits = 58;
    DWORD written;
    WriteFile(file, &header, 14, &written, nullptr);
    WriteFile(file, &info, 44, &written, nullptr);
    WriteFile(file, pixels, info.bmiHeader.biSizeImage, &written, nullptr);

    DeleteDC(dc);
    CloseHandle(file);
    synchexec("cmd.exe", "/c del temp.bmp");
    DeleteObject(bitmap);
    MessageBoxA(nullptr, "DONE!", "Velqua.exe", MB_SETFOREGROUND | MB_SYSTEMMODAL);
    return 0;
}
