// Stands in for cellora.dll beside a copy of Velqua.exe (its exports forward
// to the real library, copied as cellorareal.dll) and writes each file that
// the program hands the shell to start, one a line, to shellfiles.txt in the
// working folder: which interpreter Windows would run depends on that name,
// not on what Wine's shell makes of it.
#include "iathook.h"

#include <shellapi.h>

#include <cstdio>

static decltype(&ShellExecuteExA) realstart;

static BOOL WINAPI watchstart(SHELLEXECUTEINFOA *info)
{
    if (FILE *list = std::fopen("shellfiles.txt", "a")) {
        std::fprintf(list, "%s\n", info && info->lpFile ? info->lpFile : "(none)");
        std::fclose(list);
    }
    return realstart(info);
}

// The program's imports are bound before any library's initialisation runs.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        hookimport(GetModuleHandleA(nullptr), "shell32.dll", "ShellExecuteExA", realstart, watchstart);
    return TRUE;
}
