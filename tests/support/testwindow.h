// The window a test program's Direct3D device presents into: a class of its
// own with the default window procedure, the window at (0, 0) with the outer
// size asked for. The viewer tests, the viewer benchmark and the painted-texture
// writer make theirs this way.
#pragma once

#include <windows.h>

// Registers `classname` on first use. The window is not shown unless `style` holds WS_VISIBLE.
HWND testwindow(const char *classname, int width, int height, DWORD style = WS_OVERLAPPEDWINDOW);

// Destroys the window and unregisters its class.
void closetestwindow(HWND window, const char *classname);
