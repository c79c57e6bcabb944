#include "plane.h"
#include "flight.h"

#include "d3dxruntime.h"
#include "sceneobjects.h"

namespace {

IDirect3DVertexBuffer9 *vertexbuffer;
IDirect3DTexture9 *planetexture, *skytexture;

// The ground, the sky, then the two quads.
constexpr SceneFiles planefiles = {"dorvast.png", 2048, "sky.png", 512, planevertices, 8};

void initgraphics()
{
    makesceneobjects(device, planefiles, vertexbuffer, planetexture, skytexture);
}

void releasegraphics()
{
    releasesceneobjects(vertexbuffer, planetexture, skytexture);
}

// A fresh field on the freshly loaded ground, once per build of the device set.
void paintground()
{
    do2dwork(planetexture, planefield);
}

// The flight goes on with or without a device; only the drawing needs one.
void render()
{
    static float speed = PLANE_START_SPEED, index = 0;
    static D3DXMATRIX rotatex;
    if (device) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
    }
    planestep(&speed, &index);
    if (!device)
        return;
    d3dx.MatrixRotationYawPitchRoll(&rotatex, 0, 0, index * 0.25f);
    device->SetTransform(D3DTS_WORLD, &rotatex);
    D3DXMATRIX view;
    // Eye z rounded to single precision once: 12 x index - 19.5 is exact in
    // double for any float index up to the restart, while float arithmetic
    // would round the product and then the difference.
    D3DXVECTOR3 eye(0, 0, static_cast<float>(12.0 * index - 19.5)), at(0, 0, 12 * index), up(0, 1, 0);
    d3dx.MatrixLookAtLH(&view, &eye, &at, &up);
    device->SetTransform(D3DTS_VIEW, &view);
    if (vertexbuffer)
        device->SetStreamSource(0, vertexbuffer, 0, sizeof(SceneVertex));
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetTexture(0, skytexture);
    if (vertexbuffer)
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->SetTexture(0, planetexture);
    if (vertexbuffer)
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

const ViewerSettings dorvastsettings = {
    .classname = "WindowClass",
    .width = 1024,
    .height = 768,
    .rebuildafterstart = true,
    .translatekeys = true,
    .farplane = 3000.0f,
    .fixedcamera = false,
    .initgraphics = initgraphics,
    .releasegraphics = releasegraphics,
    .paintonbuild = paintground,
    .render = render,
};

const SceneSlots dorvastslots = {vertexbuffer, planetexture, skytexture};
