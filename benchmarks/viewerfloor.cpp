#include "viewerfloor.h"
#include "cellora.h"
#include "viewer.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

FloorD3dx floord3dx;
IDirect3D9 *floord3d;
IDirect3DDevice9 *floordevice;
IDirect3DVertexBuffer9 *floorbuffer;
IDirect3DTexture9 *floorfirst, *floorsecond;

static const FloorViewer *running;

void floorbindd3dx()
{
    HMODULE library = LoadLibraryA("d3dx9_43.dll");
    auto bind = [library](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            reinterpret_cast<void *>(GetProcAddress(library, name)));
    };
    bind(floord3dx.CreateTextureFromFileExA, "D3DXCreateTextureFromFileExA");
    bind(floord3dx.MatrixLookAtLH, "D3DXMatrixLookAtLH");
    bind(floord3dx.MatrixPerspectiveFovLH, "D3DXMatrixPerspectiveFovLH");
    bind(floord3dx.MatrixRotationYawPitchRoll, "D3DXMatrixRotationYawPitchRoll");
}

// The viewers' cleanup: a slot is released only when it holds an object.
template <typename T> static void releaseslot(T *&slot)
{
    if (slot)
        slot->Release();
    slot = nullptr;
}

void floorrelease()
{
    releaseslot(floorbuffer);
    releaseslot(floorfirst);
    releaseslot(floorsecond);
    releaseslot(floordevice);
    releaseslot(floord3d);
}

void floormakedevice(HWND window, UINT width, UINT height)
{
    floord3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS present = {};
    present.BackBufferWidth = width;
    present.BackBufferHeight = height;
    present.BackBufferFormat = D3DFMT_X8R8G8B8;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.hDeviceWindow = window;
    present.Windowed = TRUE;
    present.EnableAutoDepthStencil = TRUE;
    present.AutoDepthStencilFormat = D3DFMT_D24X8; // the viewers' first choice, which this adapter takes
    floord3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &present,
                           &floordevice);
}

IDirect3DTexture9 *floorloadtexture(const char *file, UINT size)
{
    IDirect3DTexture9 *texture = nullptr;
    floord3dx.CreateTextureFromFileExA(floordevice, file, size, size, D3DX_DEFAULT, 0, D3DFMT_X8R8G8B8,
                                       D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    return texture;
}

void floormakebuffer(const void *vertices, UINT bytes)
{
    floordevice->CreateVertexBuffer(bytes, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DPOOL_MANAGED, &floorbuffer,
                                    nullptr);
    void *memory;
    floorbuffer->Lock(0, 0, &memory, 0);
    std::memcpy(memory, vertices, bytes);
    floorbuffer->Unlock();
}

void floorsetstates(float farplane, bool fixedcamera)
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
    floordevice->SetLight(0, &light);
    floordevice->LightEnable(0, TRUE);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    floordevice->SetMaterial(&material);

    floordevice->SetRenderState(D3DRS_LIGHTING, TRUE);
    floordevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    floordevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    floordevice->SetRenderState(D3DRS_AMBIENT, 0xFF8C8C8C);
    if (fixedcamera) {
        D3DXMATRIX view;
        D3DXVECTOR3 eye(0, 0, -19.5f), at(0, 0, 0), up(0, 1, 0);
        floord3dx.MatrixLookAtLH(&view, &eye, &at, &up);
        floordevice->SetTransform(D3DTS_VIEW, &view);
    }
    D3DXMATRIX projection;
    floord3dx.MatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, farplane);
    floordevice->SetTransform(D3DTS_PROJECTION, &projection);
    floordevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
}

void floorpaint(IDirect3DTexture9 *texture, const HexField &field)
{
    IDirect3DSurface9 *surface = nullptr;
    HDC dc;
    texture->GetSurfaceLevel(0, &surface);
    surface->GetDC(&dc);
    for (int column = 0; column < field.cells; column++)
        for (int row = 0; row < field.cells; row++) {
            int rgb[3];
            if (field.cellcolour(rand(), rgb))
                systemhex(dc, field.originx, field.originy, field.size, rgb[0], rgb[1], rgb[2], column, row, rgb[0],
                          rgb[1], rgb[2], field.antialias);
        }
    surface->ReleaseDC(dc);
    surface->Release();
}

void floorbuild(const FloorViewer &viewer, HWND window)
{
    floorrelease();
    floormakedevice(window, viewer.width, viewer.height);
    for (const FloorPart &part : viewer.parts)
        if (part.run)
            part.run();
}

static LRESULT CALLBACK floorwindowproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_SETFOCUS:
        floorbuild(*running, window);
        break;
    case WM_SYSCOMMAND:
        if (wparam == SC_SCREENSAVE) {
            PostQuitMessage(0);
            return 0;
        }
        break;
    case WM_DESTROY:
        celloraend();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

int floorrun(const FloorViewer &viewer, HINSTANCE instance, int show)
{
    static int framecount;
    running = &viewer;
    floorbindd3dx();
    SetProcessAffinityMask(GetCurrentProcess(), 1);
    WNDCLASSEXA windowclass = {};
    windowclass.cbSize = sizeof windowclass;
    windowclass.style = CS_HREDRAW | CS_VREDRAW;
    windowclass.lpfnWndProc = floorwindowproc;
    windowclass.hInstance = instance;
    windowclass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowclass.lpszClassName = viewer.classname;
    RegisterClassExA(&windowclass);
    HWND window = CreateWindowExA(0, viewer.classname, VIEWER_TITLE, WS_OVERLAPPED | WS_SYSMENU, 0, 0, viewer.width,
                                  viewer.height, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, show);
    cellorastart();
    if (viewer.rebuildafterstart)
        floorbuild(viewer, window);
    for (;;) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                floorrelease();
                return static_cast<int>(message.wParam);
            }
            if (viewer.translatekeys)
                TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        viewer.render();
        if (++framecount == 1000)
            exit(0);
    }
}
