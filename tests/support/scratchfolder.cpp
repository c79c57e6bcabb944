#include "scratchfolder.h"

#include <windows.h>

void removetree(const std::string &dir)
{
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); // read-only ones would stay
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removetree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

ScratchFolder::ScratchFolder(const char *prefix)
{
    static unsigned made = 0; // one process may make several in turn
    char temp[MAX_PATH], current[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    GetCurrentDirectoryA(MAX_PATH, current);
    previous = current;
    dir = std::string(temp) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made);
    removetree(dir); // left over by a process of the same id that did not end well
    isentered = CreateDirectoryA(dir.c_str(), nullptr) && SetCurrentDirectoryA(dir.c_str());
}

ScratchFolder::~ScratchFolder()
{
    // A process's working folder cannot be removed (sharing violation): leave
    // it first. A console program started here has a console host that may
    // still work here for a moment after the program has ended (seen under
    // Wine with cmd.exe), so the removal is tried for up to five seconds.
    SetCurrentDirectoryA(previous.c_str());
    for (int tries = 0; tries < 100; tries++) {
        removetree(dir);
        if (GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES)
            return;
        Sleep(50);
    }
}
