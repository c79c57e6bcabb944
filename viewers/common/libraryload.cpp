#include "libraryload.h"

// LOAD_LIBRARY_SEARCH_APPLICATION_DIR and LOAD_LIBRARY_SEARCH_SYSTEM32
// restrict the search to exactly those two folders, for the library and its
// own imports. Windows 8 and later have them; Vista, 7, Server 2008 and 2008
// R2 only with update KB2533623, the update that also adds AddDllDirectory to
// kernel32, whose presence is the documented test. Without the update
// LoadLibraryEx refuses the flags (ERROR_INVALID_PARAMETER) and the plain
// search would also look in the current folder and on PATH: there the
// library is loaded by full paths instead.
HMODULE loadfromprogramorsystem(const char *name)
{
    if (!GetProcAddress(GetModuleHandleA("kernel32.dll"), "AddDllDirectory"))
        return loadbyfullpath(name);
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// `folder` (a path ending in a backslash, `length` characters) with `name`
// appended, loaded; its own imports are then searched from its folder first.
static HMODULE loadfrom(wchar_t *folder, DWORD length, DWORD size, const char *name)
{
    for (const char *c = name; *c; c++) {
        if (length + 1 >= size)
            return nullptr;
        folder[length++] = static_cast<unsigned char>(*c); // file names here are ASCII
    }
    folder[length] = 0;
    return LoadLibraryExW(folder, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE loadbyfullpath(const char *name)
{
    // Wide paths: a program folder with characters outside the ANSI code page still loads.
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        while (length > 0 && path[length - 1] != L'\\')
            length--;
        // Never a bare name, which would be searched for.
        if (length > 0)
            if (HMODULE library = loadfrom(path, length, MAX_PATH, name))
                return library;
    }
    length = GetSystemDirectoryW(path, MAX_PATH - 1);
    if (length == 0 || length >= MAX_PATH - 1)
        return nullptr;
    path[length++] = L'\\';
    return loadfrom(path, length, MAX_PATH, name);
}
