// Stands in for cellora.dll beside a copy of a viewer (its exports forward to
// the real library, copied as cellorareal.dll) and counts the viewer's frames
// into the record its test shares: every pass of the frame loop takes at most
// one message through one PeekMessageA call, and renders unless it took the
// quit request. So the count is exact and needs no clock.
#include "framecount.h"
#include "iathook.h"

static FrameCount *count;
static decltype(&PeekMessageA) realpeek;

static BOOL WINAPI countedpeek(MSG *message, HWND window, UINT first, UINT last, UINT remove)
{
    const BOOL taken = realpeek(message, window, first, last, remove);
    if (taken && message->message == WM_QUIT)
        InterlockedExchange(&count->quit, 1);
    else if (!count->quit)
        InterlockedIncrement(&count->frames);
    return taken;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    // The program's imports are bound before any library's start-up runs.
    if (HANDLE shared = OpenFileMappingA(FILE_MAP_WRITE, FALSE, framecountname(GetCurrentProcessId()).c_str())) {
        count = static_cast<FrameCount *>(MapViewOfFile(shared, FILE_MAP_WRITE, 0, 0, sizeof(FrameCount)));
        if (count)
            hookimport(GetModuleHandleA(nullptr), "user32.dll", "PeekMessageA", realpeek, countedpeek);
    }
    return TRUE;
}
