// Throughout the run: the arguments of each Direct3DCreate9, CreateDevice and
// texture load call as the viewer passed them, and what each made; on the
// test's request the device set refused (the first Direct3DCreate9 gives
// nothing, every CreateDevice fails). The first device made gets the method
// hooks the other jobs asked for.
#include "iathook.h"
#include "spy.h"

namespace {

// These hold what each hook calls on to. realcreatedevice stays null until a Direct3D object has
// been hooked, and keptcreate takes that null as the sign that the hook is still to be made.
IDirect3D9 *(WINAPI *realcreate)(UINT);
HRESULT(STDMETHODCALLTYPE *realcreatedevice)(IDirect3D9 *, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS *,
                                             IDirect3DDevice9 **);
TextureLoader realcreatetexture;

// A request kept until a device exists. `real` points at the asking job's own pointer, which is
// filled only when keptdevice hooks the first device.
struct Method {
    int index;
    void **real;
    void *watcher;
};
Method methods[8];
int methodcount;
bool methodshooked;

// The arguments are stored before the load and the outcome after it, and loadcount rises last, so
// each record it counts is finished. Loads past TEXTURES are still counted and passed on, but not
// stored.
HRESULT WINAPI keptcreatetexture(IDirect3DDevice9 *device, LPCSTR file, UINT width, UINT height, UINT levels,
                                 DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipfilter,
                                 D3DCOLOR key, D3DXIMAGE_INFO *info, PALETTEENTRY *palette,
                                 IDirect3DTexture9 **texture)
{
    const LONG call = count->loadcount;
    if (call < TEXTURES)
        count->loads[call] = {reinterpret_cast<LONG_PTR>(device),
                              imageof(file),
                              width,
                              height,
                              levels,
                              usage,
                              static_cast<LONG>(format),
                              static_cast<LONG>(pool),
                              filter,
                              mipfilter,
                              key,
                              reinterpret_cast<LONG_PTR>(info),
                              reinterpret_cast<LONG_PTR>(palette),
                              0};
    const HRESULT result = realcreatetexture(device, file, width, height, levels, usage, format, pool, filter,
                                             mipfilter, key, info, palette, texture);
    if (call < TEXTURES)
        count->loads[call].made = SUCCEEDED(result) && *texture;
    InterlockedIncrement(&count->loadcount);
    return result;
}

// The method tables belong to the classes: hooked once, they serve every
// device set the viewer builds later.
HRESULT STDMETHODCALLTYPE keptdevice(IDirect3D9 *self, UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags,
                                     D3DPRESENT_PARAMETERS *present, IDirect3DDevice9 **device)
{
    // The parameters are copied before the real call, because CreateDevice may write the back
    // buffer's size, format and count into the same structure.
    const LONG call = count->creationcount;
    if (call < CREATIONS) {
        DeviceCreation &seen = count->creations[call];
        seen.adapter = static_cast<LONG>(adapter);
        seen.type = type;
        seen.window = reinterpret_cast<LONG_PTR>(window);
        seen.flags = flags;
        if (present)
            seen.present = *present;
    }
    InterlockedIncrement(&count->creationcount);
    // A refused call has already been counted with its arguments, but returns before `result` and
    // `device` of its record are written.
    if (count->platform == REFUSE_DEVICE_SET) {
        *device = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    const HRESULT result = realcreatedevice(self, adapter, type, window, flags, present, device);
    if (call < CREATIONS) {
        count->creations[call].result = result;
        count->creations[call].device = SUCCEEDED(result) ? reinterpret_cast<LONG_PTR>(*device) : 0;
    }
    if (SUCCEEDED(result) && *device)
        note(DEVICE_CREATED);
    // The hooks go in before the viewer receives the device, so its first call through them is
    // already watched.
    if (SUCCEEDED(result) && *device && !methodshooked) {
        methodshooked = true;
        for (int i = 0; i < methodcount; i++)
            *methods[i].real = hookmethod(*device, methods[i].index, methods[i].watcher);
    }
    return result;
}

IDirect3D9 *WINAPI keptcreate(UINT version)
{
    // The increment returns the new count, so the first call gets 1 - 1 = 0. Under
    // REFUSE_DEVICE_SET only call 0 gives nothing; call 1 yields a real object, whose CreateDevice
    // keptdevice then refuses.
    const LONG call = InterlockedIncrement(&count->direct3dcalls) - 1;
    if (call < CREATIONS)
        count->sdkversions[call] = static_cast<LONG>(version);
    if (count->platform == REFUSE_DEVICE_SET && call == 0)
        return nullptr;
    IDirect3D9 *d3d = realcreate(version);
    if (d3d && !realcreatedevice)
        hookmethod(d3d, CREATEDEVICE, realcreatedevice, keptdevice);
    return d3d;
}

} // namespace

// Requests must come before the first device is made, as the list is walked only once. One that
// finds all eight places taken is dropped, and its `real` is never filled.
void watchdevicemethod(int index, void **real, void *watcher)
{
    if (methodcount < int(sizeof methods / sizeof *methods))
        methods[methodcount++] = {index, real, watcher};
}

void installdevices(HMODULE program)
{
    hookimport(program, "d3d9.dll", "Direct3DCreate9", realcreate, keptcreate);
    // Added before the other job's watcher, this one sits innermost and records the arguments that
    // reach the real loader.
    watchtextureloader(realcreatetexture, keptcreatetexture);
}
