// Stands in for cellora.dll beside a copy of a viewer (its exports forward to
// the real library, copied as cellorareal.dll) and tells its test which files
// the viewer's start-up took: its own path (so which cellora.dll was loaded),
// the module the viewer's texture loader came from (so which d3dx9_43.dll),
// and for every texture the viewer loads from a file the texels its level 0
// holds once loaded (so which picture). When the frame loop asks for its
// first message every start-up load is done: the watcher has it quit there.
#include "imagewatch.h"
#include "iathook.h"

#include <d3dx9.h>

#include <cstring>

static ImageWatch *record;
static decltype(&GetProcAddress) reallookup;
static decltype(&PeekMessageA) realpeek;
static decltype(&D3DXCreateTextureFromFileExA) realcreatetexture;

static DWORD texel(const D3DLOCKED_RECT &rect, UINT x, UINT y)
{
    return static_cast<const DWORD *>(rect.pBits)[y * (rect.Pitch / 4) + x] & 0xFFFFFF;
}

static HRESULT WINAPI watchedcreatetexture(IDirect3DDevice9 *device, LPCSTR file, UINT width, UINT height,
                                           UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                           DWORD mipfilter, D3DCOLOR key, D3DXIMAGE_INFO *info,
                                           PALETTEENTRY *palette, IDirect3DTexture9 **texture)
{
    const HRESULT result = realcreatetexture(device, file, width, height, levels, usage, format, pool, filter,
                                             mipfilter, key, info, palette, texture);
    const LONG n = record->loads++;
    if (n >= WATCHED_LOADS)
        return result;
    WatchedLoad &load = record->images[n];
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

// The viewer looks its D3DX functions up at start: the texture loader is
// handed over watched, and the library it came from noted.
static FARPROC WINAPI watchedlookup(HMODULE module, LPCSTR name)
{
    const FARPROC function = reallookup(module, name);
    if (!function || reinterpret_cast<ULONG_PTR>(name) >> 16 == 0 ||
        std::strcmp(name, "D3DXCreateTextureFromFileExA") != 0)
        return function;
    GetModuleFileNameW(module, record->d3dx, MAX_PATH);
    realcreatetexture = reinterpret_cast<decltype(realcreatetexture)>(reinterpret_cast<void *>(function));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(watchedcreatetexture));
}

// The first request of the loop is answered with the quit request: the
// viewer ends as it does when its window is closed, after a frame or two.
static BOOL WINAPI watchedpeek(MSG *message, HWND window, UINT first, UINT last, UINT remove)
{
    if (!record->loopstarted) {
        InterlockedExchange(&record->loopstarted, 1);
        PostQuitMessage(0);
    }
    return realpeek(message, window, first, last, remove);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    // The program's imports are bound before any library's start-up runs.
    if (HANDLE shared = OpenFileMappingA(FILE_MAP_WRITE, FALSE, imagewatchname(GetCurrentProcessId()).c_str())) {
        record = static_cast<ImageWatch *>(MapViewOfFile(shared, FILE_MAP_WRITE, 0, 0, sizeof(ImageWatch)));
        if (record) {
            GetModuleFileNameW(self, record->self, MAX_PATH);
            const HMODULE program = GetModuleHandleA(nullptr);
            hookimport(program, "kernel32.dll", "GetProcAddress", reallookup, watchedlookup);
            hookimport(program, "user32.dll", "PeekMessageA", realpeek, watchedpeek);
        }
    }
    return TRUE;
}
