// The record that a viewer run under the frame counter shares with its test.
#pragma once

#include <windows.h>

#include <string>

struct FrameCount {
    volatile LONG frames;    // passes of the frame loop that went on to render
    volatile LONG quit;      // 1 once a pass took the quit request
    volatile LONG focused;   // focus gains the window procedure passed on to DefWindowProcA
    // Before the first focus gain: frames counted as above, and frames that
    // the viewer's device presented (Present succeeded).
    volatile LONG framesbeforefocus;
    volatile LONG presentedbeforefocus;
};

// The name of the shared record of the viewer process `pid`.
inline std::string framecountname(DWORD pid)
{
    return "hexcells-viewer-frames-" + std::to_string(pid);
}
