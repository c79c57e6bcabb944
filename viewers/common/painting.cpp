// Paints hex cells onto level 0 of a texture through the surface's device context.
#include "cellora.h"
#include "viewer.h"

#include <cstdlib>

// One random number per cell, drawn or not, so the sequence advances the same
// whatever the cells hit; without a texture or context the cells are skipped.
void do2dwork(IDirect3DTexture9 *texture, const HexField &field)
{
    IDirect3DSurface9 *surface = nullptr;
    HDC dc = nullptr;
    if (texture && FAILED(texture->GetSurfaceLevel(0, &surface)))
        surface = nullptr;
    if (surface && FAILED(surface->GetDC(&dc)))
        dc = nullptr;
    for (int column = 0; column < field.cells; column++) {
        for (int row = 0; row < field.cells; row++) {
            int rgb[3];
            if (field.cellcolour(rand(), rgb) && dc)
                systemhex(dc, field.originx, field.originy, field.size, rgb[0], rgb[1], rgb[2], column, row, rgb[0],
                          rgb[1], rgb[2], field.antialias);
        }
    }
    if (dc)
        surface->ReleaseDC(dc);
    if (surface)
        surface->Release();
}
