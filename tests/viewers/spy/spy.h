// What the spy's jobs share: the record, the events, the image names, and the
// two places where several jobs watch one thing (the texture loader the viewer
// looks up, and the methods of its device).
#pragma once

#include "framecount.h"

#include <d3dx9.h>

#include <cstring>

extern FrameCount *count; // the record of this process

// Each job hooks what it watches in the program's import table; a job
// installed later is called first where two hook the same import.
void installdevices(HMODULE program);  // spydevices.cpp
void installpainting(HMODULE program); // spypainting.cpp
void installmessages(HMODULE program); // spymessages.cpp
void installwindow(HMODULE program);   // spywindow.cpp
void installframes(HMODULE program);   // spyframes.cpp
void installfiles(HMODULE self, HMODULE program); // spyfiles.cpp
void installlookup(HMODULE program);   // spylookup.cpp: after the jobs that watch the texture loader

// The events of the record, in order (spymessages.cpp).
bool watched(UINT message);
void note(EventKind kind, UINT message = 0, WPARAM wparam = 0, LONGLONG value = 0);

// The viewer looks D3DXCreateTextureFromFileExA up at start (spylookup.cpp):
// it is handed over wrapped by each watcher, the one added last called first,
// each given in `real` what it calls; `lookedup` (if any) learns the module.
using TextureLoader = decltype(&D3DXCreateTextureFromFileExA);
void watchtextureloader(TextureLoader &real, TextureLoader watcher, void (*lookedup)(HMODULE) = nullptr);

// The device's methods (spydevices.cpp): hooked on the first device made,
// they serve every device set the viewer builds later.
enum { RELEASE = 2, CREATEDEVICE = 16, PRESENT = 17, SETTEXTURE = 65, DRAWPRIMITIVE = 81 }; // fixed by the interfaces
void watchdevicemethod(int index, void **real, void *watcher);
template <typename F> void watchdevicemethod(int index, F &real, F watcher)
{
    watchdevicemethod(index, reinterpret_cast<void **>(&real), reinterpret_cast<void *>(watcher));
}

// The image a texture file is, by its name.
inline LONG imageof(const char *file)
{
    const char *name = std::strrchr(file, '\\') ? std::strrchr(file, '\\') + 1 : file;
    if (lstrcmpiA(name, "dorvast.png") == 0)
        return DORVAST_PNG;
    if (lstrcmpiA(name, "sky.png") == 0)
        return SKY_PNG;
    if (lstrcmpiA(name, "Orbenta.png") == 0)
        return ORBENTA_PNG;
    return OTHER_IMAGE;
}
