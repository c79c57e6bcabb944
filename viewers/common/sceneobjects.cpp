#include "sceneobjects.h"

#include "d3dxruntime.h"
#include "scenevertex.h"

#include <cstring>

// Null when the texture cannot be made (missing image, no memory).
static IDirect3DTexture9 *loadtexture(IDirect3DDevice9 *device, const char *file, UINT size)
{
    IDirect3DTexture9 *texture = nullptr;
    if (FAILED(d3dx.CreateTextureFromFileExA(device, file, size, size, D3DX_DEFAULT, 0, D3DFMT_X8R8G8B8,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                            &texture)))
        return nullptr;
    return texture;
}

// Copies the table first, then fills the buffer from the copy through Lock.
static IDirect3DVertexBuffer9 *makevertexbuffer(IDirect3DDevice9 *device, const SceneVertex *vertices, UINT count)
{
    SceneVertex copy[24];
    if (count > 24)
        return nullptr;
    std::memcpy(copy, vertices, count * sizeof(SceneVertex));
    IDirect3DVertexBuffer9 *buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(count * sizeof(SceneVertex), 0, SCENE_FVF, D3DPOOL_MANAGED, &buffer,
                                          nullptr)))
        return nullptr;
    void *memory;
    if (SUCCEEDED(buffer->Lock(0, 0, &memory, 0))) {
        std::memcpy(memory, copy, count * sizeof(SceneVertex));
        buffer->Unlock();
    }
    return buffer;
}

void makesceneobjects(IDirect3DDevice9 *device, const SceneFiles &files, IDirect3DVertexBuffer9 *&vertexbuffer,
                      IDirect3DTexture9 *&firsttexture, IDirect3DTexture9 *&secondtexture)
{
    firsttexture = loadtexture(device, files.firstimage, files.firstsize);
    secondtexture = loadtexture(device, files.secondimage, files.secondsize);
    vertexbuffer = makevertexbuffer(device, files.vertices, files.count);
}
