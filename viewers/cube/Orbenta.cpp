// Orbenta.exe: a cube tumbling before a fixed camera, its sides repainted with red hex cells every frame.
#include "cube.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    return runviewer(orbentasettings, instance, show);
}
