// Runs that viewer_bench.exe makes besides its frame rates.
#pragma once

#include <d3d9.h>

struct ViewerScene;

// One start-up of the viewer ("viewer") or of its floor ("floor") and the 100
// frames after its first, then the process ends. Prints on one line: seconds
// from the start to the end of the first frame, seconds per frame after it,
// processor seconds of the process for both, and the peak working set (MB)
// at the end of the first frame and after the frames. Returns 2 for another name.
int runagainstfloor(const ViewerScene &scene, const char *which);

// The floor's parts added one at a time, with what each adds to the memory;
// `unixpid`, when not null, is the process's id under Linux (for its map).
int floorparts(const ViewerScene &scene, const char *unixpid);

// Bytes of every level of a texture of four bytes a pixel, in MB.
double texturemb(IDirect3DTexture9 *texture);
