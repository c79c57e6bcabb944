// A folder of a test's own: made under the temporary folder and entered; on
// destruction left (back to the folder it was entered from) and removed with
// everything in it. Its name and paths are UTF-8, so that a test can name it
// outside the system's code page (USER_FOLDER_NAME); the folder is made and
// entered through the wide calls whatever the program's code page.
#pragma once

#include <string>

class ScratchFolder {
public:
    // `prefix` (UTF-8) names the folder; the process id and a count make it unique.
    explicit ScratchFolder(const char *prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    bool entered() const { return isentered; }
    const std::string &path() const { return dir; }
    std::string at(const std::string &name) const { return dir + "\\" + name; }

private:
    std::string dir, previous;
    bool isentered = false;
};

// Names as users give their folders: letters outside every ANSI code page
// (Japanese, Russian, an emoji), spaces and the command interpreter's special
// characters. A program that builds a path through an ANSI call gets "?" for
// each of the letters, and that path names no file.
#define USER_FOLDER_NAME "作業 フォルダ & (1) 100% ^!"
#define USER_PROGRAM_FOLDER_NAME "программы 😀 & (x86) %PATH% ^!"

// `path` (UTF-8) for the wide calls.
std::wstring widepath(const std::string &path);

// Removes `dir` (UTF-8) and everything in it, whatever the files' attributes.
void removetree(const std::string &dir);
