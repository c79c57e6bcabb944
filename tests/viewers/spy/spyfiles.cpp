// Which files the viewer's start-up took: the spy's own path (so which
// cellora.dll was loaded), the module the viewer's texture loader came from
// (so which d3dx9_43.dll), and for every texture the viewer loads from a file
// the texels its level 0 holds once loaded (so which picture). When the frame
// loop asks for its first message every start-up load is done: the spy has
// the viewer quit there.
#include "iathook.h"
#include "spy.h"

namespace {

decltype(&PeekMessageA) realpeek;
TextureLoader realcreatetexture;

DWORD texel(const D3DLOCKED_RECT &rect, UINT x, UINT y)
{
    return static_cast<const DWORD *>(rect.pBits)[y * (rect.Pitch / 4) + x] & 0xFFFFFF;
}

HRESULT WINAPI watchedcreatetexture(IDirect3DDevice9 *device, LPCSTR file, UINT width, UINT height, UINT levels,
                                    DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipfilter,
                                    D3DCOLOR key, D3DXIMAGE_INFO *info, PALETTEENTRY *palette,
                                    IDirect3DTexture9 **texture)
{
    const HRESULT result = realcreatetexture(device, file, width, height, levels, usage, format, pool, filter,
                                             mipfilter, key, info, palette, texture);
    FileWatch &files = count->files;
    const LONG n = files.loads++;
    if (n >= WATCHED_LOADS)
        return result;
    WatchedLoad &load = files.images[n];
    load.result = result;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT rect;
    if (SUCCEEDED(result) && *texture && SUCCEEDED((*texture)->GetLevelDesc(0, &desc)) &&
        desc.Format == D3DFMT_X8R8G8B8 && SUCCEEDED((*texture)->LockRect(0, &rect, nullptr, D3DLOCK_READONLY))) {
        load.width = desc.Width;
        load.height = desc.Height;
        load.corner = texel(rect, 0, 0);
        load.centre = texel(rect, desc.Width / 2, desc.Height / 2);
        (*texture)->UnlockRect(0);
    }
    return result;
}

void lookedup(HMODULE module)
{
    GetModuleFileNameW(module, count->files.d3dx, MAX_PATH);
}

// The first request of the loop is answered with the quit request: the
// viewer ends as it does when its window is closed, after a frame or two.
BOOL WINAPI quittingpeek(MSG *message, HWND window, UINT first, UINT last, UINT remove)
{
    if (!count->files.loopstarted) {
        InterlockedExchange(&count->files.loopstarted, 1);
        PostQuitMessage(0);
    }
    return realpeek(message, window, first, last, remove);
}

} // namespace

void installfiles(HMODULE self, HMODULE program)
{
    GetModuleFileNameW(self, count->files.self, MAX_PATH);
    watchtextureloader(realcreatetexture, watchedcreatetexture, lookedup);
    hookimport(program, "user32.dll", "PeekMessageA", realpeek, quittingpeek);
}
