// dorvast's floor: a build loads the ground and the sky, fills the buffer,
// sets the states and paints the ground; a frame flies one step.
#include "flight.h"
#include "viewerfloor.h"

namespace {

// Fills floorfirst, which paintground then paints on and render draws as the second strip.
void loadground()
{
    floorfirst = floorloadtexture("dorvast.png", 2048);
}

void loadsky()
{
    floorsecond = floorloadtexture("sky.png", 512);
}

void makebuffer()
{
    floormakebuffer(planevertices, sizeof planevertices);
}

void setstates()
{
    floorsetstates(3000.0f, false);
}

// Needs floorfirst, so it stands last in the parts, after loadground. The frame does not call it:
// the painted ground stays in the texture from frame to frame.
void paintground()
{
    floorpaint(floorfirst, planefield);
}

void render()
{
    // Static, so each frame flies on from the speed and index the last one left.
    static float speed = PLANE_START_SPEED, index = 0;
    static D3DXMATRIX rotatex;
    floordevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    floordevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    floordevice->BeginScene();
    planestep(&speed, &index);
    // Yaw and pitch are zero, leaving a roll about the z axis: index 2 gives 0.5 radians. Both
    // strips turn with it.
    floord3dx.MatrixRotationYawPitchRoll(&rotatex, 0, 0, index * 0.25f);
    floordevice->SetTransform(D3DTS_WORLD, &rotatex);
    D3DXMATRIX view;
    // The eye keeps 19.5 units behind the point it looks at, as both move 12 units per unit of
    // index: at index 2 they are at z 4.5 and 24.
    D3DXVECTOR3 eye(0, 0, static_cast<float>(12.0 * index - 19.5)), at(0, 0, 12 * index), up(0, 1, 0);
    floord3dx.MatrixLookAtLH(&view, &eye, &at, &up);
    floordevice->SetTransform(D3DTS_VIEW, &view);
    floordevice->SetStreamSource(0, floorbuffer, 0, sizeof(SceneVertex));
    floordevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    floordevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    floordevice->SetTexture(0, floorsecond);
    // Two triangles of a strip take four vertices: the sky uses 0 to 3, the ground 4 to 7.
    floordevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    floordevice->SetTexture(0, floorfirst);
    floordevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);
    floordevice->EndScene();
    floordevice->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

const FloorViewer dorvastfloor = {
    .program = "dorvast",
    .classname = "WindowClass",
    .width = 1024,
    .height = 768,
    .rebuildafterstart = true,
    .translatekeys = true,
    .parts = {{"ground texture loaded (dorvast.png, 2048 x 2048)", loadground},
              {"sky texture loaded (sky.png, 512 x 512)", loadsky},
              {"vertex buffer made and filled", makebuffer},
              {"light, material, states, projection", setstates},
              {"painting pass (ground, 1521 cells, antialiased)", paintground}},
    .paint = paintground,
    .render = render,
};
