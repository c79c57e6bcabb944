// The frame both viewers share: window and loop, device set, lighting and hex
// texture painting. What differs between the viewers is the data in ViewerSettings.
#pragma once

#include <d3d9.h>

struct ViewerSettings {
    const char *classname;
    int width, height;       // window outer size, and the back buffer's
    bool rebuildafterstart;  // build the device set again once the library runs
    bool translatekeys;      // TranslateMessage before dispatch
    float farplane;
    bool fixedcamera;        // initdevice sets the view once (eye 0, 0, -19.5)
    bool paintonbuild;       // initdevice ends with do2dwork
    // The scene's slots, in the order cleanup releases them (before device and d3d).
    IDirect3DVertexBuffer9 **vertexbuffer;
    IDirect3DTexture9 **painted; // the texture do2dwork paints
    IDirect3DTexture9 **other;
    // The painting pass: cells x cells grid, colour from one random number.
    int cells, originx, originy, size, antialias;
    bool (*cellcolour)(int random, int rgb[3]); // false: leave the cell alone
    void (*initgraphics)();
    void (*render)();
};

extern const ViewerSettings *viewer; // the running viewer's settings
extern IDirect3D9 *d3d;
extern IDirect3DDevice9 *device;

// Scene resources on `device`; null when they cannot be made (missing image, no memory).
IDirect3DTexture9 *loadtexture(const char *file, UINT size);
IDirect3DVertexBuffer9 *makevertexbuffer(const struct SceneVertex *vertices, UINT count);

void initdevice(HWND window);
void initlights();
void cleanup();
void restoresurfaces(HWND window);
void do2dwork();
LRESULT CALLBACK windowproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The program: window, library start, frame loop. Returns the exit code; the
// 1000th frame ends the process itself.
int runviewer(const ViewerSettings &settings, HINSTANCE instance, int show);
