// Runs a program the way a user would, answering its message boxes with OK.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct Box {
    std::string caption, text;
    bool topmost = false;     // a system-modal box stays on top
    std::vector<int> buttons; // the ids of its visible buttons (IDOK to IDCONTINUE), in order
};

struct BoxRun {
    bool started = false, finished = false; // finished: ended within the time allowed
    DWORD exitcode = 0;
    std::vector<Box> boxes;
};

// A visible top-level window of class `classname` owned by process `pid`, or null.
HWND findprocesswindow(DWORD pid, const char *classname);

// The folder of the running program (where the built programs sit beside it).
std::string ownfolder();

// Starts `program` in `directory`, presses OK on every message box it shows
// (once `onbox`, when given, has seen the process and the box), and waits up
// to `seconds` for it to end (then ends it and says so). `beforestart`, when
// given, sees the process started suspended, before any of its code runs.
BoxRun runwithboxes(const std::string &program, const std::string &directory, int seconds = 120,
                    const std::function<void(HANDLE process, const Box &box)> &onbox = {},
                    const std::function<void(DWORD pid)> &beforestart = {});
