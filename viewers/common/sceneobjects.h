// What a scene makes its objects with, on the device it is given, and how it
// empties their slots again. The scenes make and release their own objects.
#pragma once

#include <d3d9.h>

struct SceneVertex;

// Releases the slot's object, if there is one, and empties the slot.
template <typename T> void release(T *&slot)
{
    if (slot) {
        slot->Release();
        slot = nullptr;
    }
}

// What a scene's initgraphics makes: its first and second texture from image
// files (each size x size), then its vertex buffer from its table.
struct SceneFiles {
    const char *firstimage;
    UINT firstsize;
    const char *secondimage;
    UINT secondsize;
    const SceneVertex *vertices;
    UINT count;
};

// Fills a scene's three empty slots in that order; a slot whose object cannot
// be made stays empty.
void makesceneobjects(IDirect3DDevice9 *device, const SceneFiles &files, IDirect3DVertexBuffer9 *&vertexbuffer,
                      IDirect3DTexture9 *&firsttexture, IDirect3DTexture9 *&secondtexture);

// A scene's three slots, in the order cleanup releases them before the device.
inline void releasesceneobjects(IDirect3DVertexBuffer9 *&vertexbuffer, IDirect3DTexture9 *&firsttexture,
                                IDirect3DTexture9 *&secondtexture)
{
    release(vertexbuffer);
    release(firsttexture);
    release(secondtexture);
}
