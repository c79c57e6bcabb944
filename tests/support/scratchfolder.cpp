#include "scratchfolder.h"

#include <windows.h>

// Paths are UTF-8 here and wide at every call, so a folder named outside the
// system's code page works in any test program, whatever its code page.
std::wstring widepath(const std::string &text)
{
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], int(wide.size()));
    wide.resize(n > 0 ? n : 0);
    return wide;
}

static std::string narrow(const wchar_t *text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

static void removetree(const std::wstring &dir)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = dir + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); // read-only ones would stay
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removetree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

void removetree(const std::string &dir)
{
    removetree(widepath(dir));
}

ScratchFolder::ScratchFolder(const char *prefix)
{
    static unsigned made = 0; // one process may make several in turn
    wchar_t temp[MAX_PATH + 1], current[32768];
    GetTempPathW(MAX_PATH + 1, temp);
    GetCurrentDirectoryW(32768, current);
    previous = narrow(current);
    dir = narrow(temp) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
    removetree(dir); // left over by a process of the same id that did not end well
    isentered = CreateDirectoryW(widepath(dir).c_str(), nullptr) && SetCurrentDirectoryW(widepath(dir).c_str());
}

ScratchFolder::~ScratchFolder()
{
    // A process's working folder cannot be removed (sharing violation): leave
    // it first. A console program started here has a console host that may
    // still work here for a moment after the program has ended (seen under
    // Wine with cmd.exe), so the removal is tried for up to five seconds.
    SetCurrentDirectoryW(widepath(previous).c_str());
    for (int tries = 0; tries < 100; tries++) {
        removetree(dir);
        if (GetFileAttributesW(widepath(dir).c_str()) == INVALID_FILE_ATTRIBUTES)
            return;
        Sleep(50);
    }
}
