/* Planted by viewer_files_test where a viewer must not load it: as
   d3dx9_43.dll (plantedd3dx.dll, exporting the four functions the viewers
   look up) and as cellora.dll (plantedcellora.dll, exporting the library's
   three). A process that loads it leaves a mark beside it, its own name with
   ".loaded" appended, holding the program's path; whichever of its functions
   a viewer calls first ends that viewer with exit code PLANTED_EXIT, so a run
   shows the library loaded, bound and called. */
#include "planted.h"

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t mark[MAX_PATH + 8], program[MAX_PATH];
        const DWORD length = GetModuleFileNameW(self, mark, MAX_PATH);
        const DWORD programlength = GetModuleFileNameW(NULL, program, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcpyW(mark + length, L".loaded");
            HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD written;
                WriteFile(file, program, programlength * sizeof(wchar_t), &written, NULL);
                CloseHandle(file);
            }
        }
    }
    return TRUE;
}

/* Never returns: what it is called with does not matter. */
void planted(void)
{
    ExitProcess(PLANTED_EXIT);
}
