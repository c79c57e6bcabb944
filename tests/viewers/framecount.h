// The record that a viewer run under the spy (framecounter.dll, copied as
// cellora.dll beside it) shares with its test, and what the test asks of the
// spy: count the frames and watch the run (the record's first part), or only
// watch which files the viewer takes (its last).
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <string>

// Every focus gain builds a device set, and how often the window gains the focus is the desktop's
// to say (one emulated run of the key and command tables built 22 sets), so the records hold far
// more builds, and their events, than a run is expected to make.
constexpr int PROBES = 19, PASSES = 8, DRAWS = 8, TEXTURES = 256, EVENTS = 8192, CREATIONS = 128;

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

// What the spy's DefWindowProcA returns for a watched message (a focus gain,
// a system command, a key message) in place of the platform's answer, which
// the system ignores for these, so the record shows whether the window
// procedure returned the default handling's result.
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

// One D3DXCreateTextureFromFileExA call as the viewer made it (before the
// call), and whether it made a texture.
struct TextureLoad {
    LONGLONG device;      // the device passed
    LONG image;           // the file passed, by the images above
    UINT width, height, levels;
    DWORD usage;
    LONG format, pool;
    DWORD filter, mipfilter;
    DWORD colourkey;
    LONGLONG info, palette; // the pointers passed
    LONG made;
};

// One IDirect3D9::CreateDevice call: its arguments and the present
// parameters as handed over (before the call, which may change them), and
// the device it made (0: none).
struct DeviceCreation {
    LONG adapter, type;
    LONGLONG window;
    DWORD flags;
    D3DPRESENT_PARAMETERS present;
    LONGLONG device;
    LONG result;
};

// What the test asks of the platform for the run: REFUSE_DEVICE_SET makes
// the first Direct3DCreate9 call give no object and every CreateDevice call
// fail, as on a machine without Direct3D.
enum : LONG { PLATFORM_AS_IS, REFUSE_DEVICE_SET };

// One texture the viewer loaded from a file, as its level 0 holds it.
constexpr int WATCHED_LOADS = 8;
struct WatchedLoad {
    LONG result;          // what D3DXCreateTextureFromFileExA returned
    UINT width, height;   // level 0's size
    DWORD corner, centre; // the texels at (0, 0) and at the middle, red-green-blue
};

// The files the viewer's start-up took.
struct FileWatch {
    wchar_t self[MAX_PATH]; // the cellora.dll the viewer loaded: the spy's own path
    wchar_t d3dx[MAX_PATH]; // the module the viewer's D3DXCreateTextureFromFileExA came from
    LONG loads;             // may exceed WATCHED_LOADS: the loads past it are not kept
    WatchedLoad images[WATCHED_LOADS];
    volatile LONG loopstarted; // 1 once the frame loop asked for its first message
};

// The spy's work, set by the test before the viewer runs. COUNT_FRAMES: every
// part of the record but `files`. WATCH_FILES: only `files`; the spy hands the
// viewer the quit request as its frame loop asks for its first message, when
// every start-up load is done.
enum : LONG { COUNT_FRAMES, WATCH_FILES };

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

    LONG platform;              // set by the test before the viewer runs
    volatile LONG presents;     // calls of the device's Present, whatever they returned
    LONG sdkversions[CREATIONS]; // each Direct3DCreate9 call's SDK version (calls past the last lost)
    volatile LONG direct3dcalls;
    DeviceCreation creations[CREATIONS];
    volatile LONG creationcount;
    TextureLoad loads[TEXTURES];
    volatile LONG loadcount;

    LONG watch; // set by the test before the viewer runs
    FileWatch files;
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
