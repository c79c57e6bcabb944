// The generator's run: blank.bmp -> out.bmp with the hex grid drawn on it.
#pragma once

#include <windows.h>

// Runs `program` from the system directory with `parameters`, hidden, and waits
// up to a minute for it to end. Returns its exit code, or STILL_ACTIVE when it
// did not start or did not end in time (it is then ended).
DWORD synchexec(const char *program, const char *parameters);

// WriteFile that counts only a write of every byte asked for as success.
bool writeall(HANDLE file, const void *data, DWORD size);

// The whole run in the working directory; returns the exit code (0 after "DONE!").
int velquarun();
