// What a scene makes its objects with, on the device it is given, and how it
// empties their slots again. The scenes make and release their own objects.
#pragma once

#include <d3d9.h>

struct SceneVertex;

// Null when the object cannot be made (missing image, no memory).
IDirect3DTexture9 *loadtexture(IDirect3DDevice9 *device, const char *file, UINT size);
IDirect3DVertexBuffer9 *makevertexbuffer(IDirect3DDevice9 *device, const SceneVertex *vertices, UINT count);

// Releases the slot's object, if there is one, and empties the slot.
template <typename T> void release(T *&slot)
{
    if (slot) {
        slot->Release();
        slot = nullptr;
    }
}

// A scene's three slots, in the order cleanup releases them before the device.
inline void releasesceneobjects(IDirect3DVertexBuffer9 *&vertexbuffer, IDirect3DTexture9 *&firsttexture,
                                IDirect3DTexture9 *&secondtexture)
{
    release(vertexbuffer);
    release(firsttexture);
    release(secondtexture);
}
