#include "cube.h"
#include "tumble.h"

#include "d3dxruntime.h"
#include "sceneobjects.h"

#include <initializer_list>

namespace {

IDirect3DVertexBuffer9 *vbuffer;
IDirect3DTexture9 *hexgridtexture, *plainsurface;

// Both textures from the same image: the sides painted, top and bottom plain; then the six faces.
constexpr SceneFiles cubefiles = {"Orbenta.png", 512, "Orbenta.png", 512, cubevertices, 24};

void initgraphics()
{
    makesceneobjects(device, cubefiles, vbuffer, hexgridtexture, plainsurface);
}

void releasegraphics()
{
    releasesceneobjects(vbuffer, hexgridtexture, plainsurface);
}

// Without a device set the frame is skipped (the tumbling goes on).
void render()
{
    static float speed = CUBE_START_SPEED, index = 0;
    if (device) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        do2dwork(hexgridtexture, cubefield);
        device->BeginScene();
    }
    cubestep(&speed, &index);
    if (!device)
        return;
    D3DXMATRIX world;
    d3dx.MatrixRotationYawPitchRoll(&world, index, index / 4, index / 4);
    device->SetTransform(D3DTS_WORLD, &world);
    if (vbuffer)
        device->SetStreamSource(0, vbuffer, 0, sizeof(SceneVertex));
    device->SetTexture(0, plainsurface);
    if (vbuffer) {
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 8, 2);  // top
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 16, 2); // bottom
    }
    device->SetTexture(0, hexgridtexture);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    if (vbuffer)
        for (UINT first : {0u, 4u, 12u, 20u}) // front, back, right, left
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, first, 2);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

const ViewerSettings orbentasettings = {
    .classname = "OrbentaWindowClass",
    .width = 800,
    .height = 600,
    .rebuildafterstart = false,
    .translatekeys = false,
    .farplane = 100.0f,
    .fixedcamera = true,
    .initgraphics = initgraphics,
    .releasegraphics = releasegraphics,
    .paintonbuild = nullptr, // render paints every frame
    .render = render,
};

const SceneSlots orbentaslots = {vbuffer, hexgridtexture, plainsurface};
