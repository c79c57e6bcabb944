// Loading a library that must come from the program's own folder or from
// the system folder, never from the current folder or a folder on PATH,
// where anyone who can leave a file would have their code run.
#pragma once

#include <windows.h>

// Loads `name` (a file name, no folder) from the program's folder, else from
// the system folder; null when neither has it (GetLastError says why).
HMODULE loadfromprogramorsystem(const char *name);

// The same by full paths, for systems whose loader cannot restrict its
// search (loadfromprogramorsystem uses it there).
HMODULE loadbyfullpath(const char *name);
