// The frame count: every pass of the frame loop takes at most one message
// through one PeekMessageA call, and renders unless it took the quit request,
// so the count is exact and needs no clock. Also the focus gains, which the
// window procedure hands on to DefWindowProcA after building the device set,
// and, until the first of them, the frames and the presents of the viewer's
// device; every Present, and the loop's shape (odd peeks, the most peeks
// between two presents, presents after the quit request).
#include "iathook.h"
#include "spy.h"

namespace {

decltype(&PeekMessageA) realpeek;
decltype(&DefWindowProcA) realdefault;
HRESULT(STDMETHODCALLTYPE *realpresent)(IDirect3DDevice9 *, const RECT *, const RECT *, HWND, const RGNDATA *);

LONG peeksthisframe;

BOOL WINAPI countedpeek(MSG *message, HWND window, UINT first, UINT last, UINT remove)
{
    const BOOL taken = realpeek(message, window, first, last, remove);
    if (window || first || last || remove != PM_REMOVE)
        InterlockedIncrement(&count->oddpeeks);
    peeksthisframe++;
    if (taken && message->message == WM_QUIT) {
        InterlockedExchange(&count->quit, 1);
    } else if (!count->quit) {
        InterlockedIncrement(&count->frames);
        if (!count->focused)
            InterlockedIncrement(&count->framesbeforefocus);
    }
    return taken;
}

LRESULT WINAPI counteddefault(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_SETFOCUS)
        InterlockedIncrement(&count->focused);
    return realdefault(window, message, wparam, lparam);
}

HRESULT STDMETHODCALLTYPE countedpresent(IDirect3DDevice9 *self, const RECT *from, const RECT *to, HWND window,
                                         const RGNDATA *region)
{
    InterlockedIncrement(&count->presents);
    const HRESULT result = realpresent(self, from, to, window, region);
    if (SUCCEEDED(result) && !count->focused)
        InterlockedIncrement(&count->presentedbeforefocus);
    if (count->quit)
        InterlockedIncrement(&count->presentsafterquit);
    if (peeksthisframe > count->mostpeeksperframe)
        InterlockedExchange(&count->mostpeeksperframe, peeksthisframe);
    peeksthisframe = 0;
    InterlockedExchange(&count->presented, 1);
    return result;
}

} // namespace

void installframes(HMODULE program)
{
    hookimport(program, "user32.dll", "PeekMessageA", realpeek, countedpeek);
    hookimport(program, "user32.dll", "DefWindowProcA", realdefault, counteddefault);
    watchdevicemethod(PRESENT, realpresent, countedpresent);
}
