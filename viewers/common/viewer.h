// The frame both viewers share: window and loop, device set, lighting and hex
// texture painting. What differs between the viewers is their ViewerSettings,
// and the scene behind its four functions.
#pragma once

#include "hexfield.h"

#include <d3d9.h>

// Both viewers' windows carry this title; a helper that finds a viewer's window looks for it.
constexpr char VIEWER_TITLE[] = "Lumarest";

struct ViewerSettings {
    const char *classname;
    int width, height;      // window outer size, and the back buffer's
    bool rebuildafterstart; // build the device set again once the library runs
    bool translatekeys;     // TranslateMessage before dispatch
    float farplane;
    bool fixedcamera;       // initdevice sets the view once (eye 0, 0, -19.5)
    // The scene, paired in its own file: initgraphics makes its vertex buffer
    // and two textures on `device`; releasegraphics releases them in the order
    // cleanup starts with (vertex buffer, first texture, second texture).
    void (*initgraphics)();
    void (*releasegraphics)();
    void (*paintonbuild)(); // the last step of initdevice; null when the scene paints in render
    void (*render)();
};

// A scene's three slots, read only: what the tests name and look into. The
// viewer itself reaches them only through the scene's functions.
struct SceneSlots {
    IDirect3DVertexBuffer9 *const &vertexbuffer;
    IDirect3DTexture9 *const &painted; // the first texture, the one the painting pass paints
    IDirect3DTexture9 *const &other;
};

extern const ViewerSettings *viewer; // the running viewer's settings
extern IDirect3D9 *d3d;
extern IDirect3DDevice9 *device;

void initdevice(HWND window);
void initlights();
void cleanup();
void restoresurfaces(HWND window);
// One painting pass of `field` onto level 0 of `texture`; null: numbers taken, nothing drawn.
void do2dwork(IDirect3DTexture9 *texture, const HexField &field);
LRESULT CALLBACK windowproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The program: window, library start, frame loop. Returns the exit code; the
// 1000th frame ends the process itself.
int runviewer(const ViewerSettings &settings, HINSTANCE instance, int show);
