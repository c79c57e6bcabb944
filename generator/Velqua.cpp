// Velqua.exe: covers a copy of blank.bmp with a grid of white hex cells and
// writes it as the 16-bit bitmap out.bmp, reporting in one message box.
#include "velquarun.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return velquarun();
}
