// What the tests of the viewers' files share: a scratch folder with a
// program's folder, a working folder and a folder put first on PATH in it;
// planted libraries (planted.c) and their marks; PATH for the processes a
// test starts; the prefix's SafeDllSearchMode turned off under Wine.
#pragma once

#include "boxdriver.h"
#include "networkfolder.h"
#include "scratchfolder.h"

#include <windows.h>

#include <string>

inline const char PLANTED[] = "plantedd3dx.dll";

inline bool exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A scratch folder (the test's working folder) with three folders in it: the
// program's, the one the program runs in, and one put first on its PATH. The
// program's and the working folder are named as users name theirs (letters
// outside the system's code page, spaces, the interpreter's characters): the
// test programs that use them take their paths in UTF-8 (their manifest's code
// page), while the viewers run in the system's.
class Folders {
public:
    explicit Folders(const char *name)
        : scratch(name), program(scratch.at(USER_PROGRAM_FOLDER_NAME)), working(scratch.at(USER_FOLDER_NAME)),
          onpath(scratch.at("onpath"))
    {
        made = scratch.entered();
        for (const std::string &folder : {program, working, onpath})
            made = made && CreateDirectoryA(folder.c_str(), nullptr);
    }
    bool ok() const { return made; }

    // plantedd3dx.dll copied into `folder` as `name`.
    static bool plant(const std::string &folder, const std::string &name = "d3dx9_43.dll")
    {
        return CopyFileA((ownfolder() + "\\" + PLANTED).c_str(), (folder + "\\" + name).c_str(), FALSE);
    }
    // Whether a process loaded what was planted in `folder` as `name`.
    static bool loaded(const std::string &folder, const std::string &name = "d3dx9_43.dll")
    {
        return exists(folder + "\\" + name + ".loaded");
    }

    ScratchFolder scratch;
    const std::string program, working, onpath;

private:
    bool made = false;
};

// PATH with `folder` first while it lives.
class PathFirst {
public:
    explicit PathFirst(const std::string &folder)
    {
        char value[32767] = "";
        had = GetEnvironmentVariableA("PATH", value, sizeof value) > 0;
        before = value;
        SetEnvironmentVariableA("PATH", (folder + ";" + before).c_str());
    }
    ~PathFirst() { SetEnvironmentVariableA("PATH", had ? before.c_str() : nullptr); }
    PathFirst(const PathFirst &) = delete;
    PathFirst &operator=(const PathFirst &) = delete;

private:
    std::string before;
    bool had = false;
};

// Under Wine, SafeDllSearchMode off for the processes started while it
// lives, then back to Wine's default (no value: on). Read by each process as
// it starts; the cases that use it hold a CTest resource lock, so no two
// overlap.
class WorkingFolderFirst {
public:
    WorkingFolderFirst()
    {
        if (!underwine() || RegCreateKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                            &key, nullptr) != ERROR_SUCCESS)
            return;
        const DWORD off = 0;
        set = RegSetValueExA(key, "SafeDllSearchMode", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&off), sizeof off) ==
              ERROR_SUCCESS;
    }
    ~WorkingFolderFirst()
    {
        if (set)
            RegDeleteValueA(key, "SafeDllSearchMode");
        if (key)
            RegCloseKey(key);
    }
    WorkingFolderFirst(const WorkingFolderFirst &) = delete;
    WorkingFolderFirst &operator=(const WorkingFolderFirst &) = delete;
    bool ok() const { return set || !underwine(); }

private:
    static constexpr const char *SESSION_MANAGER = "System\\CurrentControlSet\\Control\\Session Manager";
    HKEY key = nullptr;
    bool set = false;
};

// A system d3dx9_43.dll would be found by the viewers before anything planted.
inline bool systemhasd3dx()
{
    HMODULE system = LoadLibraryExA("d3dx9_43.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (system)
        FreeLibrary(system);
    return system != nullptr;
}
