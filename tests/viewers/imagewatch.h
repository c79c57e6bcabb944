// The record that a viewer run under the image watcher shares with its test.
#pragma once

#include <windows.h>

#include <string>

constexpr int WATCHED_LOADS = 8;

// One texture the viewer loaded from a file, as its level 0 holds it.
struct WatchedLoad {
    LONG result;         // what D3DXCreateTextureFromFileExA returned
    UINT width, height;  // level 0's size
    DWORD corner, centre; // the texels at (0, 0) and at the middle, red-green-blue
};

struct ImageWatch {
    wchar_t self[MAX_PATH]; // the cellora.dll the viewer loaded: the watcher's own path
    wchar_t d3dx[MAX_PATH]; // the module the viewer's D3DXCreateTextureFromFileExA came from
    LONG loads;             // may exceed WATCHED_LOADS: the loads past it are not kept
    WatchedLoad images[WATCHED_LOADS];
    volatile LONG loopstarted; // 1 once the frame loop asked for its first message
};

// The name of the shared record of the viewer process `pid`.
inline std::string imagewatchname(DWORD pid)
{
    return "hexcells-viewer-images-" + std::to_string(pid);
}

// Makes the record of the viewer process `pid`, started suspended, zeroed;
// null on failure. `mapping` keeps it; close it after unmapping the view.
inline ImageWatch *shareimagewatch(DWORD pid, HANDLE *mapping)
{
    *mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ImageWatch),
                                  imagewatchname(pid).c_str());
    return *mapping ? static_cast<ImageWatch *>(MapViewOfFile(*mapping, FILE_MAP_WRITE, 0, 0, sizeof(ImageWatch)))
                    : nullptr;
}
