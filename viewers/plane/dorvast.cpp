// dorvast.exe: flies over a ground of red, green and blue hex cells under a sky.
#include "plane.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    return runviewer(dorvastsettings, instance, show);
}
