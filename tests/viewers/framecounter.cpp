// Stands in for cellora.dll beside a copy of a viewer (its exports forward to
// the real library, copied as cellorareal.dll) and counts the viewer's frames
// into the record its test shares: every pass of the frame loop takes at most
// one message through one PeekMessageA call, and renders unless it took the
// quit request. So the count is exact and needs no clock. It also counts the
// focus gains, which the window procedure hands on to DefWindowProcA after
// building the device set, and, until the first of them, the frames and the
// presents of the viewer's device (through the device's method table, reached
// from Direct3DCreate9 and CreateDevice).
#include "framecount.h"
#include "iathook.h"

#include <d3d9.h>

static FrameCount *count;
static decltype(&PeekMessageA) realpeek;
static decltype(&DefWindowProcA) realdefault;
static IDirect3D9 *(WINAPI *realcreate)(UINT);
static HRESULT(STDMETHODCALLTYPE *realcreatedevice)(IDirect3D9 *, UINT, D3DDEVTYPE, HWND, DWORD,
                                                    D3DPRESENT_PARAMETERS *, IDirect3DDevice9 **);
static HRESULT(STDMETHODCALLTYPE *realpresent)(IDirect3DDevice9 *, const RECT *, const RECT *, HWND, const RGNDATA *);

// Method numbers, fixed by the interfaces.
enum { CREATEDEVICE = 16, PRESENT = 17 };

static BOOL WINAPI countedpeek(MSG *message, HWND window, UINT first, UINT last, UINT remove)
{
    const BOOL taken = realpeek(message, window, first, last, remove);
    if (taken && message->message == WM_QUIT)
        InterlockedExchange(&count->quit, 1);
    else if (!count->quit) {
        InterlockedIncrement(&count->frames);
        if (!count->focused)
            InterlockedIncrement(&count->framesbeforefocus);
    }
    return taken;
}

static LRESULT WINAPI counteddefault(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_SETFOCUS)
        InterlockedIncrement(&count->focused);
    return realdefault(window, message, wparam, lparam);
}

static HRESULT STDMETHODCALLTYPE countedpresent(IDirect3DDevice9 *self, const RECT *from, const RECT *to, HWND window,
                                                const RGNDATA *region)
{
    const HRESULT result = realpresent(self, from, to, window, region);
    if (SUCCEEDED(result) && !count->focused)
        InterlockedIncrement(&count->presentedbeforefocus);
    return result;
}

// The method tables belong to the classes: hooked once, they serve every
// device set the viewer builds later.
static HRESULT STDMETHODCALLTYPE counteddevice(IDirect3D9 *self, UINT adapter, D3DDEVTYPE type, HWND window,
                                               DWORD flags, D3DPRESENT_PARAMETERS *present, IDirect3DDevice9 **device)
{
    const HRESULT result = realcreatedevice(self, adapter, type, window, flags, present, device);
    if (SUCCEEDED(result) && *device && !realpresent)
        hookmethod(*device, PRESENT, realpresent, countedpresent);
    return result;
}

static IDirect3D9 *WINAPI countedcreate(UINT version)
{
    IDirect3D9 *d3d = realcreate(version);
    if (d3d && !realcreatedevice)
        hookmethod(d3d, CREATEDEVICE, realcreatedevice, counteddevice);
    return d3d;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    // The program's imports are bound before any library's start-up runs.
    if (HANDLE shared = OpenFileMappingA(FILE_MAP_WRITE, FALSE, framecountname(GetCurrentProcessId()).c_str())) {
        count = static_cast<FrameCount *>(MapViewOfFile(shared, FILE_MAP_WRITE, 0, 0, sizeof(FrameCount)));
        if (count) {
            const HMODULE program = GetModuleHandleA(nullptr);
            hookimport(program, "user32.dll", "PeekMessageA", realpeek, countedpeek);
            hookimport(program, "user32.dll", "DefWindowProcA", realdefault, counteddefault);
            hookimport(program, "d3d9.dll", "Direct3DCreate9", realcreate, countedcreate);
        }
    }
    return TRUE;
}
