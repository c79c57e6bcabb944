// A folder of a test's own: made under the temporary folder and entered; on
// destruction left (back to the folder it was entered from) and removed with
// everything in it.
#pragma once

#include <string>

class ScratchFolder {
public:
    // `prefix` names the folder; the process id and a count make it unique.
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

// Removes `dir` and everything in it, whatever the files' attributes.
void removetree(const std::string &dir);
