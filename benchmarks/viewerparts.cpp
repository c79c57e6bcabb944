// Where a viewer's memory goes: its floor's parts added one at a time in one
// process, each line what the part adds to the working set now and to its
// peak, and who holds what it adds now (resident() below).
#include "benchmemory.h"
#include "cellora.h"
#include "iathook.h"
#include "testwindow.h"
#include "viewerfloor.h"
#include "viewerrun.h"
#include "viewerscenes.h"

#include <cstdio>
#include <cstring>

namespace {

// The working set by holder (MB). Under Wine, from the process's map as Linux
// keeps it, read through Wine's Z: drive: each mapping's resident pages, as
// Windows lists the mapping (committed private or mapped memory: heaps,
// VirtualAlloc, DIB sections; images: programs and libraries) or, where it
// lists none, as the Unix side's: libLLVM's code (the compiler Mesa's
// software driver runs on every shader), other libraries and files, and
// anonymous memory (the C library's heaps, the GL driver's data). Wine's
// server opens files, so /proc/self would be the server's: the process's Unix
// id comes from the command line (the shell's $$ before it execs Wine).
// Without it (on Windows): the Windows columns from QueryWorkingSetEx, the
// rest as anonymous.
struct Resident {
    double windowsprivate, windowsimages, llvm, files, anonymous;
};
const char *unixpid;

Resident resident()
{
    char path[64];
    std::snprintf(path, sizeof path, "Z:\\proc\\%s\\smaps", unixpid ? unixpid : "");
    std::FILE *map = unixpid ? std::fopen(path, "r") : nullptr;
    if (!map) {
        const WindowsResident windows = windowsresident();
        return {windows.privatemb, windows.imagemb, 0, 0,
                workingset().now - windows.privatemb - windows.imagemb};
    }
    Resident total = {0, 0, 0, 0, 0};
    char text[512];
    double *into = nullptr, kb;
    unsigned long long start, end;
    while (std::fgets(text, sizeof text, map)) {
        char name[400] = "";
        if (std::sscanf(text, "%llx-%llx %*s %*s %*s %*s %399s", &start, &end, name) >= 2) {
            // The first line of a mapping: its range, ..., its file.
            MEMORY_BASIC_INFORMATION region;
            const bool windows = VirtualQuery(reinterpret_cast<void *>(start), &region, sizeof region) &&
                                 region.State == MEM_COMMIT;
            into = windows && region.Type == MEM_IMAGE ? &total.windowsimages
                   : windows                           ? &total.windowsprivate
                   : std::strstr(name, "libLLVM")      ? &total.llvm
                   : name[0] == '/'                    ? &total.files
                                                       : &total.anonymous;
        } else if (into && std::sscanf(text, "Rss: %lf kB", &kb) == 1) {
            *into += kb * 1024 / 1e6;
        }
    }
    std::fclose(map);
    return total;
}

// Waits until the device has carried out every call made so far: Wine's
// Direct3D hands the calls to a thread of its own, which would otherwise
// spend a step's memory after the step was measured (each step waits so).
void finish()
{
    IDirect3DQuery9 *query = nullptr;
    if (FAILED(floordevice->CreateQuery(D3DQUERYTYPE_EVENT, &query)))
        return;
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        Sleep(1);
    query->Release();
}

WorkingSet last;
Resident lastheld;

void step(const char *part)
{
    if (floordevice)
        finish();
    const WorkingSet now = workingset();
    const Resident held = resident();
    std::printf("  %-60s %6.1f %+6.1f %6.1f %+6.1f %+8.1f %+7.1f %+6.1f %+6.1f %+6.1f\n", part, now.now,
                now.now - last.now, now.peak, now.peak - last.peak, held.windowsprivate - lastheld.windowsprivate,
                held.windowsimages - lastheld.windowsimages, held.llvm - lastheld.llvm, held.files - lastheld.files,
                held.anonymous - lastheld.anonymous);
    last = now;
    lastheld = held;
}


// The first painting pass is cut in three at the surface's GetDC and ReleaseDC.
enum { SURFACE_GETDC = 15, SURFACE_RELEASEDC = 16 }; // IDirect3DSurface9's method numbers
bool watchpass;
HRESULT(STDMETHODCALLTYPE *realgetdc)(IDirect3DSurface9 *, HDC *);
HRESULT(STDMETHODCALLTYPE *realreleasedc)(IDirect3DSurface9 *, HDC);

HRESULT STDMETHODCALLTYPE watchedgetdc(IDirect3DSurface9 *surface, HDC *dc)
{
    const HRESULT result = realgetdc(surface, dc);
    if (watchpass)
        step("painting pass: level 0 lends its device context (GetDC)");
    return result;
}

HRESULT STDMETHODCALLTYPE watchedreleasedc(IDirect3DSurface9 *surface, HDC dc)
{
    if (watchpass)
        step("painting pass: the cells drawn on it (systemhex)");
    return realreleasedc(surface, dc);
}

void watchpainting(IDirect3DTexture9 *texture)
{
    IDirect3DSurface9 *surface = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &surface)))
        return;
    hookmethod(surface, SURFACE_GETDC, realgetdc, watchedgetdc);
    hookmethod(surface, SURFACE_RELEASEDC, realreleasedc, watchedreleasedc);
    surface->Release();
    watchpass = true;
}

void paintwatched(const FloorViewer &floor)
{
    floor.paint();
    step("painting pass: context given back (ReleaseDC), surface released");
    watchpass = false;
}

void frames(const FloorViewer &floor, int count)
{
    for (int i = 0; i < count; i++) {
        MSG m;
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        floor.render();
    }
}

} // namespace

double texturemb(IDirect3DTexture9 *texture)
{
    double bytes = 0;
    for (DWORD level = 0; texture && level < texture->GetLevelCount(); level++) {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            bytes += 4.0 * desc.Width * desc.Height;
    }
    return bytes / 1e6;
}

int floorparts(const ViewerScene &scene, const char *unixprocess)
{
    unixpid = unixprocess;
    const FloorViewer &floor = std::strcmp(scene.scene, "plane") == 0 ? dorvastfloor : orbentafloor;
    std::printf("%s's floor part by part (%d x %d), one process; working set in MB, the part's addition now and to "
                "the peak,\nthen who holds its addition now: Windows' private memory (heaps, VirtualAlloc, DIB "
                "sections) and images;\nthe Unix side: libLLVM's code, other libraries and files, anonymous memory "
                "(C heaps, the GL driver's data)\n",
                floor.program, floor.width, floor.height);
    std::printf("  %-60s %6s %6s %6s %6s %8s %7s %6s %6s %6s\n", "part", "now", "+now", "peak", "+peak", "+private",
                "+images", "+LLVM", "+files", "+anon");
    SetProcessAffinityMask(GetCurrentProcess(), 1);
    last = workingset();
    lastheld = resident();
    step("the process before any part");
    HWND window = testwindow("ViewerParts", floor.width, floor.height, WS_OVERLAPPED | WS_SYSMENU | WS_VISIBLE);
    floormakedevice(window, floor.width, floor.height);
    step("window and device alone");
    floorbindd3dx();
    step("D3DX bound (d3dx9_43.dll)");
    cellorastart();
    step("GDI+ started (cellorastart)");
    for (const FloorPart &part : floor.parts) {
        if (!part.run)
            break;
        if (part.run == floor.paint) {
            paintwatched(floor);
            continue;
        }
        part.run();
        step(part.name);
        if (part.run == floor.parts[0].run)
            watchpainting(floorfirst);
    }
    if (floor.rebuildafterstart) {
        floorbuild(floor, window);
        step("device set released and built again (start-up's second build)");
    } else {
        paintwatched(floor);
    }
    frames(floor, 1);
    step("first frame");
    frames(floor, 99);
    step("99 more frames");
    D3DSURFACE_DESC top = {};
    floorfirst->GetLevelDesc(0, &top);
    std::printf("  textures (every level, four bytes a pixel): first %.1f MB, second %.1f MB; level 0 of the painted "
                "one %.1f MB\n",
                texturemb(floorfirst), texturemb(floorsecond), 4.0 * top.Width * top.Height / 1e6);
    floorrelease();
    step("device set released");
    celloraend();
    return 0;
}
