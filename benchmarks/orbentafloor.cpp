// Orbenta's floor: a build loads the image twice, fills the buffer and sets
// the states with the fixed camera; a frame paints the sides, then tumbles.
#include "tumble.h"
#include "viewerfloor.h"

#include <initializer_list>

namespace {

void loadhexgrid()
{
    floorfirst = floorloadtexture("Orbenta.png", 512);
}

// A second texture from the same file, because paintsides paints on floorfirst alone; with one
// texture shared, the painting would show on the top and bottom too.
void loadplain()
{
    floorsecond = floorloadtexture("Orbenta.png", 512);
}

void makebuffer()
{
    floormakebuffer(cubevertices, sizeof cubevertices);
}

// The view and projection set here stay on the device, so the frame sets only the world matrix.
void setstates()
{
    floorsetstates(100.0f, true);
}

void paintsides()
{
    floorpaint(floorfirst, cubefield);
}

void render()
{
    static float speed = CUBE_START_SPEED, index = 0;
    floordevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    floordevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Comes before the draws that use floorfirst, so the sides show this frame's painting, and
    // outside the scene, which begins after it.
    paintsides();
    floordevice->BeginScene();
    cubestep(&speed, &index);
    D3DXMATRIX world;
    // Yaw turns four times as fast as pitch and roll: index 2 gives 2, 0.5 and 0.5 radians.
    floord3dx.MatrixRotationYawPitchRoll(&world, index, index / 4, index / 4);
    floordevice->SetTransform(D3DTS_WORLD, &world);
    floordevice->SetStreamSource(0, floorbuffer, 0, sizeof(SceneVertex));
    floordevice->SetTexture(0, floorsecond);
    // The two faces with the unpainted texture, vertices 8 to 11 and 16 to 19.
    floordevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 8, 2);
    floordevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 16, 2);
    floordevice->SetTexture(0, floorfirst);
    floordevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    floordevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // The other four faces, four vertices each; with the two above they use vertices 0 to 23.
    for (UINT first : {0u, 4u, 12u, 20u})
        floordevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, first, 2);
    floordevice->EndScene();
    floordevice->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

// The parts hold no painting pass, unlike dorvast's, since render paints in every frame.
const FloorViewer orbentafloor = {
    .program = "Orbenta",
    .classname = "OrbentaWindowClass",
    .width = 800,
    .height = 600,
    .rebuildafterstart = false,
    .translatekeys = false,
    .parts = {{"side texture loaded (Orbenta.png, 512 x 512)", loadhexgrid},
              {"top and bottom texture loaded (the same file)", loadplain},
              {"vertex buffer made and filled", makebuffer},
              {"light, material, states, view, projection", setstates}},
    .paint = paintsides,
    .render = render,
};
