/* Draws a few hex cells with cellora, antialiased on the left and plain on
   the right, into a DIB section, and writes the picture to hexpicture.bmp. */
#include <cellora.h>

#include <stdio.h>
#include <string.h>

#define WIDTH 240
#define HEIGHT 110
#define STRIDE ((WIDTH * 3 + 3) & ~3) /* bytes per row of 24-bit pixels */

static const int cells[][2] = {{0, 0}, {1, 0}, {0, 1}}; /* column, row */

/* Cells of side 20 from a grid origin; red cells on one path, blue on the other. */
static void drawcells(HDC dc, int originX, int antialias)
{
    size_t i;
    for (i = 0; i < sizeof cells / sizeof cells[0]; i++) {
        if (antialias)
            systemhex(dc, originX, 30, 20, 200, 40, 40, cells[i][0], cells[i][1], 0, 0, 0, 1);
        else
            systemhex(dc, originX, 30, 20, 40, 80, 200, cells[i][0], cells[i][1], 0, 0, 0, 0);
    }
}

/* A 24-bit top-down bitmap file: file header, info header, the section's pixels. */
static int writebmp(const char *name, const BITMAPINFOHEADER *info, const void *pixels)
{
    const DWORD bytes = STRIDE * HEIGHT;
    BITMAPFILEHEADER header;
    FILE *file = fopen(name, "wb");
    size_t written;
    if (!file)
        return 0;
    memset(&header, 0, sizeof header);
    header.bfType = 0x4D42; /* "BM" */
    header.bfOffBits = sizeof header + sizeof *info;
    header.bfSize = header.bfOffBits + bytes;
    written = fwrite(&header, sizeof header, 1, file) + fwrite(info, sizeof *info, 1, file) +
              fwrite(pixels, bytes, 1, file);
    return fclose(file) == 0 && written == 3;
}

int main(void)
{
    BITMAPINFO info;
    void *pixels = NULL;
    HBITMAP dib;
    HDC dc;
    HGDIOBJ old;
    int ok;

    if (cellorastart() != 0) { /* GDI+, for the antialiased path */
        fprintf(stderr, "GDI+ did not start\n");
        return 1;
    }
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = WIDTH;
    info.bmiHeader.biHeight = -HEIGHT; /* top-down */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    dib = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &pixels, NULL, 0);
    if (!dib) {
        fprintf(stderr, "no DIB section\n");
        celloraend();
        return 1;
    }
    memset(pixels, 0xFF, STRIDE * HEIGHT); /* white */
    dc = CreateCompatibleDC(NULL);
    old = SelectObject(dc, dib);

    drawcells(dc, 10, 1);
    drawcells(dc, 130, 0);
    celloraend();
    GdiFlush(); /* the pixels are read straight from the section */

    ok = writebmp("hexpicture.bmp", &info.bmiHeader, pixels);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    if (!ok) {
        fprintf(stderr, "cannot write hexpicture.bmp\n");
        return 1;
    }
    printf("wrote hexpicture.bmp\n");
    return 0;
}
