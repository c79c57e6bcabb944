// Public interface of cellora.dll: draws cells of a grid of flat-topped hexagons.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Starts GDI+ for the process (needed by the antialiased path); returns the
// GDI+ status, 0 on success. A second start replaces the token of the first.
int __cdecl cellorastart(void);

// Shuts GDI+ down with the token of the latest start (0 if there was none).
void __cdecl celloraend(void);

// Draws cell (column, row) of the grid whose cell (0, 0) has its west corner at
// (originX, originY), side length `size`, onto whatever bitmap `dc` holds.
// Colour components use their low eight bits; antialias != 0 draws through
// GDI+ with real corners, 0 through GDI with whole-pixel corners. The pen and
// brush selected in `dc` are left as they were.
void __cdecl systemhex(HDC dc, int originX, int originY, int size, int fillRed, int fillGreen, int fillBlue,
                       int column, int row, int lineRed, int lineGreen, int lineBlue, int antialias);

#ifdef __cplusplus
}
#endif
