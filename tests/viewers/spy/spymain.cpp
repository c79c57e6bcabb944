// Stands in for cellora.dll beside a copy of a viewer (its exports forward to
// the real library, copied as cellorareal.dll) and watches the viewer for its
// test, through the record the test made for this process (framecount.h): by
// the record's `watch`, the jobs that count the frames and keep the run
// (spyframes, spypainting, spydevices, spymessages, spywindow), or the one
// that keeps which files the viewer took (spyfiles).
#include "spy.h"

FrameCount *count;

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    // The program's imports are bound before any library's start-up runs.
    HANDLE shared = OpenFileMappingA(FILE_MAP_WRITE, FALSE, framecountname(GetCurrentProcessId()).c_str());
    if (!shared)
        return TRUE;
    count = static_cast<FrameCount *>(MapViewOfFile(shared, FILE_MAP_WRITE, 0, 0, sizeof(FrameCount)));
    if (!count)
        return TRUE;
    const HMODULE program = GetModuleHandleA(nullptr);
    if (count->watch == WATCH_FILES) {
        installfiles(self, program);
    } else {
        // In this order: the frame count sees each call first, the device calls' record last.
        installdevices(program);
        installpainting(program);
        installmessages(program);
        installwindow(program);
        installframes(program);
    }
    installlookup(program);
    return TRUE;
}
