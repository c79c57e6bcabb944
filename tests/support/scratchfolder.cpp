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
    // A process's working folder cannot be removed on Windows: leave it first.
    SetCurrentDirectoryA(previous.c_str());
    removetree(dir);
}
