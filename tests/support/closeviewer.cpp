// closeviewer CLASSNAME: closes the viewer window of that class as a user's
// click on its close box would (WM_CLOSE). Exit code 0 when a window took it.
#include "viewer.h"

#include <windows.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: closeviewer CLASSNAME\n");
        return 2;
    }
    HWND window = FindWindowA(argv[1], VIEWER_TITLE);
    return window && PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
}
