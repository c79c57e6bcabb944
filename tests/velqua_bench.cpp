// The generator end to end on the sample template, and its split: the three
// interpreter runs, drawing the 1365 cells, and capture plus write.
#include "benchclock.h"
#include "cellora.h"
#include "iathook.h"
#include "velquarun.h"

#include <cstdio>
#include <vector>

static int WINAPI answerok(HWND, LPCSTR, LPCSTR, UINT)
{
    return IDOK;
}

int main()
{
    // Runs in a folder holding blank.bmp; the message box is answered at once.
    hookimport(GetModuleHandleA(nullptr), "user32.dll", "MessageBoxA", reinterpret_cast<void *>(answerok));
    const int RUNS = 3;
    double total = 0;
    for (int i = 0; i < RUNS; i++) {
        const double start = seconds();
        if (velquarun() != 0) {
            std::printf("run failed: is blank.bmp here?\n");
            return 1;
        }
        total += seconds() - start;
    }

    double shell = seconds();
    synchexec("cmd.exe", "/c del out.bmp");
    synchexec("cmd.exe", "/c copy blank.bmp temp.bmp");
    synchexec("cmd.exe", "/c del temp.bmp");
    shell = seconds() - shell;

    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(nullptr, "blank.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    BITMAP bm;
    GetObjectA(bitmap, sizeof bm, &bm);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    double draw = seconds();
    for (int column = 0; column <= 34; column++)
        for (int row = 0; row <= 38; row++)
            systemhex(dc, -32, -16, 32, 255, 255, 255, column, row, 0, 0, 0, 1);
    draw = seconds() - draw;

    double capture = seconds();
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info = {};
    info.header = {sizeof info.header, bm.bmWidth, bm.bmHeight, 1, 16, BI_RGB, 0, 7560, 7560, 0, 0};
    GetDIBits(dc, bitmap, 0, bm.bmHeight, nullptr, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
    std::vector<BYTE> pixels(info.header.biSizeImage);
    GetDIBits(dc, bitmap, 0, bm.bmHeight, pixels.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
    HANDLE file = CreateFileA("bench.bmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    BITMAPFILEHEADER header = {19778, info.header.biSizeImage + 58, 0, 0, 58};
    writeall(file, &header, 14);
    writeall(file, &info, 44);
    writeall(file, pixels.data(), info.header.biSizeImage);
    CloseHandle(file);
    capture = seconds() - capture;
    DeleteFileA("bench.bmp");
    DeleteDC(dc);
    DeleteObject(bitmap);

    std::printf("Velqua on a %ld x %ld template, mean of %d runs: %.3f s\n", bm.bmWidth, bm.bmHeight, RUNS,
                total / RUNS);
    std::printf("  three interpreter runs  %.3f s\n", shell);
    std::printf("  drawing 1365 cells      %.3f s (%.1f us/cell)\n", draw, draw / 1365 * 1e6);
    std::printf("  capture and write       %.3f s\n", capture);
    return 0;
}
