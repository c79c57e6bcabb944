// The record that a viewer run under the frame counter shares with its test.
#pragma once

#include <windows.h>

#include <string>

constexpr int PROBES = 19, PASSES = 8, DRAWS = 8, TEXTURES = 32, EVENTS = 256;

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

// What happened while the window procedure handled a watched message (the
// system commands, focus gain, destruction and key messages), and the loop's
// end, in the order it happened.
enum EventKind : LONG {
    HANDLING,        // the window procedure entered with `message`, `wparam`
    RETURNED,        // ... and returned `value`
    DEFAULT,         // DefWindowProcA called with `message`, `wparam`
    DEVICE_CREATED,  // CreateDevice made a device
    DEVICE_RELEASED, // the device's last reference was released
    LIBRARY_STOPPED, // celloraend
    QUIT_POSTED,     // PostQuitMessage(`value`)
    QUIT_TAKEN,      // the loop's PeekMessageA took WM_QUIT
};

struct Event {
    LONG kind;
    LONG depth; // window procedure calls under way (nested ones count)
    LONG message;
    LONGLONG wparam, value;
};

// What the spy's DefWindowProcA returns for a focus gain or a system command
// (the platform's answer is 0 and ignored by the system), so the record shows
// whether the window procedure returned the default handling's result.
constexpr LONGLONG DEFAULT_RESULT = 0x5EEDF00D;

// The viewer's window class as the viewer's own process reads it from the
// window it created (GetClassLongPtrA), beside the values it should match there.
struct ClassFacts {
    LONGLONG read; // 1 once read
    LONGLONG style, cursor, icon, smallicon, background, menuname, classextra, windowextra, instance;
    LONGLONG arrow;   // LoadCursorA(nullptr, IDC_ARROW) in the viewer
    LONGLONG program; // the program's module handle
};

// The icon of a message box the viewer showed, as the box's icon control
// holds it, told apart from the system's four by LoadIconA(nullptr, ...).
enum : LONG { BOX_NOT_SEEN, BOX_NO_ICON, BOX_ERROR_ICON, BOX_WARNING_ICON, BOX_INFORMATION_ICON, BOX_QUESTION_ICON,
              BOX_OTHER_ICON };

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

    // The loop: PeekMessageA calls with any window filter, message range or
    // flag but (null, 0, 0, PM_REMOVE); the most calls between two presents
    // (a pass takes at most one message and then renders); presents after
    // the quit request was taken.
    volatile LONG oddpeeks, mostpeeksperframe, presentsafterquit;
    // The messages dispatched, and of them those translated just before
    // (TranslateMessage on the same message since it was taken); all calls
    // to TranslateMessage.
    volatile LONG dispatched, translatedfirst, translations;
    volatile LONG eventcount; // may exceed EVENTS: the events past it are lost
    Event events[EVENTS];
    ClassFacts classfacts;
    volatile LONG boxicon;
};

// The name of the shared record of the viewer process `pid`.
inline std::string framecountname(DWORD pid)
{
    return "hexcells-viewer-frames-" + std::to_string(pid);
}

// Makes the record of the viewer process `pid`, started suspended (its
// frame counter maps it as the program loads), zeroed; null on failure.
// `mapping` keeps it; close it after unmapping the view.
inline FrameCount *sharerecord(DWORD pid, HANDLE *mapping)
{
    *mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FrameCount),
                                  framecountname(pid).c_str());
    return *mapping ? static_cast<FrameCount *>(MapViewOfFile(*mapping, FILE_MAP_WRITE, 0, 0, sizeof(FrameCount)))
                    : nullptr;
}
