// The record that a viewer run under the frame counter shares with its test.
#pragma once

#include <windows.h>

#include <string>

constexpr int PROBES = 19, PASSES = 8, DRAWS = 8, TEXTURES = 32;

// The images a texture can be loaded from, as the record numbers them.
enum : LONG { OTHER_IMAGE, DORVAST_PNG, SKY_PNG, ORBENTA_PNG };

// One device context that a texture's surface lent, and what went through it.
struct PaintPass {
    LONG texture;         // the texture's number (textures counted from 1 as they are loaded)
    LONG level;           // the surface's level in that texture; -1: none found
    LONG started;         // 1 when cellorastart had been called before the context was lent
    LONG randomsbefore;   // numbers the process had taken from rand() before
    LONG cells;           // systemhex calls through the context
    DWORD texels[PROBES]; // level 0 at the probes (red, green, blue), once the context was given back
};

struct FrameCount {
    volatile LONG frames;    // passes of the frame loop that went on to render
    volatile LONG quit;      // 1 once a pass took the quit request
    volatile LONG focused;   // focus gains the window procedure passed on to DefWindowProcA
    // Before the first focus gain: frames counted as above, and frames that
    // the viewer's device presented (Present succeeded).
    volatile LONG framesbeforefocus;
    volatile LONG presentedbeforefocus;

    // The painting until the first frame has been presented. The test sets
    // the probes (x, y) before the viewer runs, and reads the rest once the
    // viewer has gone on to its second frame.
    LONG probes[PROBES][2];
    LONG textures;        // textures loaded from files so far
    LONG images[TEXTURES + 1];     // the image of each texture by its number
    LONG passcount;       // device contexts lent by texture surfaces
    PaintPass passes[PASSES];
    LONG strays;          // systemhex calls through any other context
    LONG drawcount;       // the first frame's draws: start vertex and the
    LONG draws[DRAWS][2];          // number of the texture on stage 0
    volatile LONG presented;       // 1 once the first frame was presented
};

// The name of the shared record of the viewer process `pid`.
inline std::string framecountname(DWORD pid)
{
    return "hexcells-viewer-frames-" + std::to_string(pid);
}
