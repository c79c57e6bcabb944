// The floor of a viewer: the calls its start-up and its frames are required to
// make, in their order, with the arguments they must pass, and nothing else -
// no check of a result, a format or a library, no message, no table but the
// ones the calls read. What a viewer takes beyond its floor is its own cost.
// It assumes a machine where every call succeeds, as the benchmark's is.
// The two viewers' floors (dorvastfloor.cpp, orbentafloor.cpp) share the
// parts here; the memory breakdown adds the same parts one at a time.
#pragma once

#include "hexfield.h"

#include <d3d9.h>
#include <d3dx9.h>

// The runtime library's four functions, bound at start as the viewers bind them.
struct FloorD3dx {
    decltype(&D3DXCreateTextureFromFileExA) CreateTextureFromFileExA;
    decltype(&D3DXMatrixLookAtLH) MatrixLookAtLH;
    decltype(&D3DXMatrixPerspectiveFovLH) MatrixPerspectiveFovLH;
    decltype(&D3DXMatrixRotationYawPitchRoll) MatrixRotationYawPitchRoll;
};
extern FloorD3dx floord3dx;
void floorbindd3dx();

// The device set's five slots; the first texture is the painted one.
extern IDirect3D9 *floord3d;
extern IDirect3DDevice9 *floordevice;
extern IDirect3DVertexBuffer9 *floorbuffer;
extern IDirect3DTexture9 *floorfirst, *floorsecond;

// Releases what the slots hold: buffer, first and second texture, device, Direct3D object.
void floorrelease();
// The Direct3D object and the windowed device with the viewers' present parameters.
void floormakedevice(HWND window, UINT width, UINT height);
IDirect3DTexture9 *floorloadtexture(const char *file, UINT size);
// The buffer made, then filled through Lock from the scene's table.
void floormakebuffer(const void *vertices, UINT bytes);
// Light, material, the four render states, the fixed view when asked for, the projection, the vertex format.
void floorsetstates(float farplane, bool fixedcamera);
// One painting pass of `field` on level 0 of `texture`.
void floorpaint(IDirect3DTexture9 *texture, const HexField &field);

// One step of a build of the device set, named for the memory breakdown.
struct FloorPart {
    const char *name;
    void (*run)();
};

struct FloorViewer {
    const char *program, *classname;
    int width, height;
    bool rebuildafterstart, translatekeys;
    // A build after the device: textures, buffer, states and, in dorvast, the painting pass.
    FloorPart parts[5];
    void (*paint)(); // the painting pass, as the build or the frame makes it
    void (*render)();
};

extern const FloorViewer dorvastfloor, orbentafloor;

// Releases the set and builds it anew for the window: the device, then the viewer's parts.
void floorbuild(const FloorViewer &viewer, HWND window);

// The program: the runtime library bound, one processor, the window shown
// (its focus builds the set), the library started, dorvast's set built again,
// then the frame loop. Returns as the viewers do; the 1000th frame ends the process.
int floorrun(const FloorViewer &viewer, HINSTANCE instance, int show);
