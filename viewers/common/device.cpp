// The device set: built for the window, put into the fixed-function state
// both scenes draw with, and released slot by slot. The scene makes and
// releases its own objects; this file makes and releases the device and the
// Direct3D object around them.
#include "scenevertex.h"
#include "viewer.h"

#include "d3dxruntime.h"
#include "sceneobjects.h"

#include <initializer_list>

const ViewerSettings *viewer;
IDirect3D9 *d3d;
IDirect3DDevice9 *device;

// The scene's objects first, then the device and the Direct3D object.
void cleanup()
{
    viewer->releasegraphics();
    release(device);
    release(d3d);
}

static D3DFORMAT depthformat(D3DFORMAT backbuffer)
{
    for (D3DFORMAT f : {D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32})
        if (SUCCEEDED(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, backbuffer,
                                             D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, backbuffer, backbuffer, f)))
            return f;
    return D3DFMT_D16;
}

void initlights()
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = {1, 1, 1, 1};
    light.Ambient = {1, 1, 1, 1};
    light.Position = {0, 0, -40};
    light.Direction = {0, 0, 1};
    light.Range = 60;
    light.Falloff = 1;
    light.Attenuation1 = 0.01f;
    light.Theta = 0.405f;
    light.Phi = 0.425f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);

    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    device->SetMaterial(&material);
}

// Every slot is empty on entry. A creation that fails leaves its slot empty,
// and nothing is then done through it.
void initdevice(HWND window)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return;
    D3DPRESENT_PARAMETERS present = {};
    present.BackBufferWidth = viewer->width;
    present.BackBufferHeight = viewer->height;
    present.BackBufferFormat = D3DFMT_X8R8G8B8;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.hDeviceWindow = window;
    present.Windowed = TRUE;
    present.EnableAutoDepthStencil = TRUE;
    present.AutoDepthStencilFormat = depthformat(D3DFMT_X8R8G8B8);
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &present, &device)))
        device = nullptr;
    if (!device)
        return;

    viewer->initgraphics();
    initlights();
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF8C8C8C);
    if (viewer->fixedcamera) {
        D3DXMATRIX view;
        D3DXVECTOR3 eye(0, 0, -19.5f), at(0, 0, 0), up(0, 1, 0);
        d3dx.MatrixLookAtLH(&view, &eye, &at, &up);
        device->SetTransform(D3DTS_VIEW, &view);
    }
    D3DXMATRIX projection;
    d3dx.MatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, viewer->farplane);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetFVF(SCENE_FVF);
    if (viewer->paintonbuild)
        viewer->paintonbuild();
}

void restoresurfaces(HWND window)
{
    cleanup();
    initdevice(window);
}
