// Stands in for cellora.dll beside a copy of a viewer (its exports forward to
// the real library, copied as cellorareal.dll) and counts the viewer's frames
// into the record its test shares: every pass of the frame loop takes at most
// one message through one PeekMessageA call, and renders unless it took the
// quit request. So the count is exact and needs no clock. It also counts the
// focus gains, which the window procedure hands on to DefWindowProcA after
// building the device set, and, until the first of them, the frames and the
// presents of the viewer's device (through the device's method table, reached
// from Direct3DCreate9 and CreateDevice).
//
// Until the first frame has been presented it also watches the painting: the
// textures the viewer loads (through the D3DX function it looks up), each
// device context their surfaces lend, the library's start, rand() and the
// systemhex calls through the program's import table, the texels a pass
// leaves, and the textures the first frame draws with.
//
// Throughout the run it also keeps the arguments of each Direct3DCreate9,
// CreateDevice and texture load call as the viewer passed them, and counts
// every Present; on the test's request it refuses the device set (the first
// Direct3DCreate9 gives nothing, every CreateDevice fails).
//
// Throughout the run it also keeps what the window procedure does with the
// messages the tests send (the procedure wrapped as the class is registered,
// and the platform calls it makes through the import table, in order), how
// the loop takes, translates and dispatches messages, the class of the window
// as this process reads it, and the icon of a message box.
#include "framecount.h"
#include "iathook.h"

#include <d3dx9.h>

#include <cstring>

static FrameCount *count;
static decltype(&PeekMessageA) realpeek;
static decltype(&DefWindowProcA) realdefault;
static IDirect3D9 *(WINAPI *realcreate)(UINT);
static HRESULT(STDMETHODCALLTYPE *realcreatedevice)(IDirect3D9 *, UINT, D3DDEVTYPE, HWND, DWORD,
                                                    D3DPRESENT_PARAMETERS *, IDirect3DDevice9 **);
static HRESULT(STDMETHODCALLTYPE *realpresent)(IDirect3DDevice9 *, const RECT *, const RECT *, HWND, const RGNDATA *);
static ULONG(STDMETHODCALLTYPE *realdevicerelease)(IDirect3DDevice9 *);
static decltype(&RegisterClassExA) realregister;
static decltype(&CreateWindowExA) realcreatewindow;
static decltype(&TranslateMessage) realtranslate;
static decltype(&DispatchMessageA) realdispatch;
static decltype(&PostQuitMessage) realpostquit;
static decltype(&MessageBoxA) realbox;
static void(__cdecl *realend)();
static WNDPROC realprocedure;

// Method numbers, fixed by the interfaces.
enum { RELEASE = 2, CREATEDEVICE = 16, PRESENT = 17, SETTEXTURE = 65, DRAWPRIMITIVE = 81, GETDC = 15, RELEASEDC = 16 };

static LONG started, randoms, stagezero;
static HDC passdc; // the context of the pass being watched
static IDirect3DTexture9 *loaded[TEXTURES + 1]; // by number; an address may come back for a later texture
static int(__cdecl *realstart)();
static int(__cdecl *realrand)();
static void(__cdecl *realsystemhex)(HDC, int, int, int, int, int, int, int, int, int, int, int, int);
static decltype(&GetProcAddress) reallookup;
static decltype(&D3DXCreateTextureFromFileExA) realcreatetexture;
static HRESULT(STDMETHODCALLTYPE *realgetdc)(IDirect3DSurface9 *, HDC *);
static HRESULT(STDMETHODCALLTYPE *realreleasedc)(IDirect3DSurface9 *, HDC);
static HRESULT(STDMETHODCALLTYPE *realsettexture)(IDirect3DDevice9 *, DWORD, IDirect3DBaseTexture9 *);
static HRESULT(STDMETHODCALLTYPE *realdraw)(IDirect3DDevice9 *, D3DPRIMITIVETYPE, UINT, UINT);

static bool watching()
{
    return !count->presented;
}

// The newest texture at that address; 0 for one not loaded from a file.
static LONG numberof(const void *texture)
{
    for (LONG n = count->textures < TEXTURES ? count->textures : TEXTURES; texture && n > 0; n--)
        if (loaded[n] == texture)
            return n;
    return 0;
}

static LONG imageof(const char *file)
{
    const char *name = std::strrchr(file, '\\') ? std::strrchr(file, '\\') + 1 : file;
    if (lstrcmpiA(name, "dorvast.png") == 0)
        return DORVAST_PNG;
    if (lstrcmpiA(name, "sky.png") == 0)
        return SKY_PNG;
    if (lstrcmpiA(name, "Orbenta.png") == 0)
        return ORBENTA_PNG;
    return OTHER_IMAGE;
}

static int __cdecl watchedstart()
{
    const int result = realstart();
    started = 1;
    return result;
}

static int __cdecl watchedrand()
{
    randoms++;
    return realrand();
}

static void __cdecl watchedsystemhex(HDC dc, int a, int b, int c, int d, int e, int f, int g, int h, int i, int j,
                                     int k, int l)
{
    if (watching()) {
        if (passdc && dc == passdc)
            count->passes[count->passcount - 1].cells++;
        else
            count->strays++;
    }
    realsystemhex(dc, a, b, c, d, e, f, g, h, i, j, k, l);
}

static HRESULT STDMETHODCALLTYPE watchedgetdc(IDirect3DSurface9 *surface, HDC *dc)
{
    const HRESULT result = realgetdc(surface, dc);
    if (SUCCEEDED(result) && watching() && count->passcount < PASSES) {
        PaintPass &pass = count->passes[count->passcount];
        pass.level = -1;
        IDirect3DTexture9 *texture = nullptr;
        if (SUCCEEDED(surface->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void **>(&texture))) &&
            texture) {
            pass.texture = numberof(texture);
            for (DWORD i = 0; i < texture->GetLevelCount(); i++) {
                IDirect3DSurface9 *level = nullptr;
                if (SUCCEEDED(texture->GetSurfaceLevel(i, &level)) && level) {
                    if (level == surface)
                        pass.level = static_cast<LONG>(i);
                    level->Release();
                }
            }
            texture->Release();
        }
        pass.started = started;
        pass.randomsbefore = randoms;
        passdc = *dc;
        count->passcount++;
    }
    return result;
}

// Once the context is given back, the pass's pixels are in level 0.
static HRESULT STDMETHODCALLTYPE watchedreleasedc(IDirect3DSurface9 *surface, HDC dc)
{
    const HRESULT result = realreleasedc(surface, dc);
    if (!passdc || dc != passdc)
        return result;
    passdc = nullptr;
    PaintPass &pass = count->passes[count->passcount - 1];
    IDirect3DTexture9 *texture = nullptr;
    if (FAILED(surface->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void **>(&texture))) || !texture)
        return result;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT rect;
    if (SUCCEEDED(texture->GetLevelDesc(0, &desc)) &&
        SUCCEEDED(texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY))) {
        for (int p = 0; p < PROBES; p++) {
            const LONG x = count->probes[p][0], y = count->probes[p][1];
            pass.texels[p] = x >= 0 && y >= 0 && UINT(x) < desc.Width && UINT(y) < desc.Height
                                 ? static_cast<const DWORD *>(rect.pBits)[y * rect.Pitch / 4 + x] & 0xFFFFFF
                                 : 0xFFFFFFFF;
        }
        texture->UnlockRect(0);
    }
    texture->Release();
    return result;
}

static HRESULT WINAPI watchedcreatetexture(IDirect3DDevice9 *device, LPCSTR file, UINT width, UINT height,
                                           UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                           DWORD mipfilter, D3DCOLOR key, D3DXIMAGE_INFO *info,
                                           PALETTEENTRY *palette, IDirect3DTexture9 **texture)
{
    const LONG call = count->loadcount;
    if (call < TEXTURES)
        count->loads[call] = {reinterpret_cast<LONG_PTR>(device),
                              imageof(file),
                              width,
                              height,
                              levels,
                              usage,
                              static_cast<LONG>(format),
                              static_cast<LONG>(pool),
                              filter,
                              mipfilter,
                              key,
                              reinterpret_cast<LONG_PTR>(info),
                              reinterpret_cast<LONG_PTR>(palette),
                              0};
    const HRESULT result = realcreatetexture(device, file, width, height, levels, usage, format, pool, filter,
                                             mipfilter, key, info, palette, texture);
    if (call < TEXTURES)
        count->loads[call].made = SUCCEEDED(result) && *texture;
    InterlockedIncrement(&count->loadcount);
    if (FAILED(result) || !*texture || !watching() || count->textures >= TEXTURES)
        return result;
    const LONG n = ++count->textures;
    loaded[n] = *texture;
    count->images[n] = imageof(file);
    IDirect3DSurface9 *surface = nullptr;
    if (!realgetdc && SUCCEEDED((*texture)->GetSurfaceLevel(0, &surface)) && surface) {
        hookmethod(surface, GETDC, realgetdc, watchedgetdc); // every surface's table
        hookmethod(surface, RELEASEDC, realreleasedc, watchedreleasedc);
        surface->Release();
    }
    return result;
}

// The viewer looks the D3DX functions up at start: the texture loader is handed over watched.
static FARPROC WINAPI watchedlookup(HMODULE module, LPCSTR name)
{
    const FARPROC function = reallookup(module, name);
    if (!function || reinterpret_cast<ULONG_PTR>(name) >> 16 == 0 ||
        std::strcmp(name, "D3DXCreateTextureFromFileExA") != 0)
        return function;
    realcreatetexture = reinterpret_cast<decltype(realcreatetexture)>(reinterpret_cast<void *>(function));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(watchedcreatetexture));
}

static HRESULT STDMETHODCALLTYPE watchedsettexture(IDirect3DDevice9 *self, DWORD stage, IDirect3DBaseTexture9 *texture)
{
    if (stage == 0)
        stagezero = numberof(texture);
    return realsettexture(self, stage, texture);
}

static HRESULT STDMETHODCALLTYPE watcheddraw(IDirect3DDevice9 *self, D3DPRIMITIVETYPE type, UINT first, UINT count_)
{
    if (watching() && count->drawcount < DRAWS) {
        count->draws[count->drawcount][0] = static_cast<LONG>(first);
        count->draws[count->drawcount][1] = stagezero;
        count->drawcount++;
    }
    return realdraw(self, type, first, count_);
}

static LONG depth, peeksthisframe;
static MSG translated; // the last message translated since one was taken
static bool translatedpending;

static void note(EventKind kind, UINT message = 0, WPARAM wparam = 0, LONGLONG value = 0)
{
    const LONG n = count->eventcount;
    if (n < EVENTS)
        count->events[n] = {kind, depth, static_cast<LONG>(message), static_cast<LONGLONG>(wparam), value};
    InterlockedIncrement(&count->eventcount); // the one writer: the slot is filled before it is counted
}

static bool watched(UINT message)
{
    switch (message) {
    case WM_SETFOCUS:
    case WM_SYSCOMMAND:
    case WM_DESTROY:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
        return true;
    }
    return false;
}

static LRESULT CALLBACK watchedprocedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    depth++;
    if (watched(message))
        note(HANDLING, message, wparam);
    const LRESULT result = realprocedure(window, message, wparam, lparam);
    if (watched(message))
        note(RETURNED, message, wparam, result);
    depth--;
    return result;
}

static ATOM WINAPI watchedregister(const WNDCLASSEXA *record)
{
    WNDCLASSEXA wrapped = *record;
    realprocedure = record->lpfnWndProc;
    wrapped.lpfnWndProc = watchedprocedure;
    return realregister(&wrapped);
}

// The class as the viewer's process reads it from the window; another
// process cannot read all of it under Wine.
static HWND WINAPI watchedcreatewindow(DWORD exstyle, LPCSTR classname, LPCSTR title, DWORD style, int x, int y,
                                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID parameter)
{
    const HWND window = realcreatewindow(exstyle, classname, title, style, x, y, width, height, parent, menu, instance,
                                         parameter);
    ClassFacts &facts = count->classfacts;
    if (!window || facts.read)
        return window;
    const auto read = [window](int index) { return static_cast<LONGLONG>(GetClassLongPtrA(window, index)); };
    facts.style = read(GCL_STYLE);
    facts.cursor = read(GCLP_HCURSOR);
    facts.icon = read(GCLP_HICON);
    facts.smallicon = read(GCLP_HICONSM);
    facts.background = read(GCLP_HBRBACKGROUND);
    facts.menuname = read(GCLP_MENUNAME);
    facts.classextra = read(GCL_CBCLSEXTRA);
    facts.windowextra = read(GCL_CBWNDEXTRA);
    facts.instance = read(GCLP_HMODULE);
    facts.arrow = reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_ARROW));
    facts.program = reinterpret_cast<LONG_PTR>(GetModuleHandleA(nullptr));
    facts.read = 1;
    return window;
}

static BOOL WINAPI watchedtranslate(const MSG *message)
{
    InterlockedIncrement(&count->translations);
    translated = *message;
    translatedpending = true;
    return realtranslate(message);
}

static LRESULT WINAPI watcheddispatch(const MSG *message)
{
    InterlockedIncrement(&count->dispatched);
    if (translatedpending && translated.hwnd == message->hwnd && translated.message == message->message &&
        translated.wParam == message->wParam && translated.lParam == message->lParam)
        InterlockedIncrement(&count->translatedfirst);
    translatedpending = false;
    return realdispatch(message);
}

static void WINAPI watchedpostquit(int code)
{
    note(QUIT_POSTED, 0, 0, code);
    realpostquit(code);
}

static void __cdecl watchedend()
{
    note(LIBRARY_STOPPED);
    realend();
}

// The icon the box's icon control shows once the box has set itself up.
static LONG iconof(HWND box)
{
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char classname[16] = "";
        GetClassNameA(child, classname, sizeof classname);
        if (lstrcmpiA(classname, "Static") != 0 || (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
            continue;
        const HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        if (!icon)
            continue;
        const struct {
            LPCSTR name;
            LONG seen;
        } icons[] = {{IDI_ERROR, BOX_ERROR_ICON},
                     {IDI_WARNING, BOX_WARNING_ICON},
                     {IDI_INFORMATION, BOX_INFORMATION_ICON},
                     {IDI_QUESTION, BOX_QUESTION_ICON}};
        for (const auto &known : icons)
            if (icon == LoadIconA(nullptr, known.name))
                return known.seen;
        return BOX_OTHER_ICON;
    }
    return BOX_NO_ICON;
}

static LRESULT CALLBACK watchedboxmessage(int code, WPARAM wparam, LPARAM lparam)
{
    const auto *sent = reinterpret_cast<const CWPRETSTRUCT *>(lparam);
    if (code == HC_ACTION && sent->message == WM_INITDIALOG && count->boxicon == BOX_NOT_SEEN)
        InterlockedExchange(&count->boxicon, iconof(sent->hwnd));
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

static int WINAPI watchedbox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, watchedboxmessage, nullptr, GetCurrentThreadId());
    const int result = realbox(owner, text, caption, type);
    if (hook)
        UnhookWindowsHookEx(hook);
    return result;
}

static BOOL WINAPI countedpeek(MSG *message, HWND window, UINT first, UINT last, UINT remove)
{
    const BOOL taken = realpeek(message, window, first, last, remove);
    if (window || first || last || remove != PM_REMOVE)
        InterlockedIncrement(&count->oddpeeks);
    peeksthisframe++;
    translatedpending = false;
    if (taken && message->message == WM_QUIT) {
        InterlockedExchange(&count->quit, 1);
        note(QUIT_TAKEN);
    } else if (!count->quit) {
        InterlockedIncrement(&count->frames);
        if (!count->focused)
            InterlockedIncrement(&count->framesbeforefocus);
    }
    return taken;
}

static LRESULT WINAPI counteddefault(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_SETFOCUS)
        InterlockedIncrement(&count->focused);
    if (watched(message))
        note(DEFAULT, message, wparam);
    const LRESULT result = realdefault(window, message, wparam, lparam);
    return watched(message) && message != WM_DESTROY ? DEFAULT_RESULT : result;
}

static HRESULT STDMETHODCALLTYPE countedpresent(IDirect3DDevice9 *self, const RECT *from, const RECT *to, HWND window,
                                                const RGNDATA *region)
{
    InterlockedIncrement(&count->presents);
    const HRESULT result = realpresent(self, from, to, window, region);
    if (SUCCEEDED(result) && !count->focused)
        InterlockedIncrement(&count->presentedbeforefocus);
    if (count->quit)
        InterlockedIncrement(&count->presentsafterquit);
    if (peeksthisframe > count->mostpeeksperframe)
        InterlockedExchange(&count->mostpeeksperframe, peeksthisframe);
    peeksthisframe = 0;
    InterlockedExchange(&count->presented, 1);
    return result;
}

static ULONG STDMETHODCALLTYPE watcheddevicerelease(IDirect3DDevice9 *self)
{
    const ULONG left = realdevicerelease(self);
    if (left == 0)
        note(DEVICE_RELEASED);
    return left;
}

// The method tables belong to the classes: hooked once, they serve every
// device set the viewer builds later.
static HRESULT STDMETHODCALLTYPE counteddevice(IDirect3D9 *self, UINT adapter, D3DDEVTYPE type, HWND window,
                                               DWORD flags, D3DPRESENT_PARAMETERS *present, IDirect3DDevice9 **device)
{
    const LONG call = count->creationcount;
    if (call < CREATIONS) {
        DeviceCreation &seen = count->creations[call];
        seen.adapter = static_cast<LONG>(adapter);
        seen.type = type;
        seen.window = reinterpret_cast<LONG_PTR>(window);
        seen.flags = flags;
        if (present)
            seen.present = *present;
    }
    InterlockedIncrement(&count->creationcount);
    if (count->platform == REFUSE_DEVICE_SET) {
        *device = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    const HRESULT result = realcreatedevice(self, adapter, type, window, flags, present, device);
    if (call < CREATIONS) {
        count->creations[call].result = result;
        count->creations[call].device = SUCCEEDED(result) ? reinterpret_cast<LONG_PTR>(*device) : 0;
    }
    if (SUCCEEDED(result) && *device)
        note(DEVICE_CREATED);
    if (SUCCEEDED(result) && *device && !realpresent) {
        hookmethod(*device, RELEASE, realdevicerelease, watcheddevicerelease);
        hookmethod(*device, PRESENT, realpresent, countedpresent);
        hookmethod(*device, SETTEXTURE, realsettexture, watchedsettexture);
        hookmethod(*device, DRAWPRIMITIVE, realdraw, watcheddraw);
    }
    return result;
}

static IDirect3D9 *WINAPI countedcreate(UINT version)
{
    const LONG call = InterlockedIncrement(&count->direct3dcalls) - 1;
    if (call < CREATIONS)
        count->sdkversions[call] = static_cast<LONG>(version);
    if (count->platform == REFUSE_DEVICE_SET && call == 0)
        return nullptr;
    IDirect3D9 *d3d = realcreate(version);
    if (d3d && !realcreatedevice)
        hookmethod(d3d, CREATEDEVICE, realcreatedevice, counteddevice);
    return d3d;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    // The program's imports are bound before any library's start-up runs.
    if (HANDLE shared = OpenFileMappingA(FILE_MAP_WRITE, FALSE, framecountname(GetCurrentProcessId()).c_str())) {
        count = static_cast<FrameCount *>(MapViewOfFile(shared, FILE_MAP_WRITE, 0, 0, sizeof(FrameCount)));
        if (count) {
            const HMODULE program = GetModuleHandleA(nullptr);
            hookimport(program, "user32.dll", "PeekMessageA", realpeek, countedpeek);
            hookimport(program, "user32.dll", "DefWindowProcA", realdefault, counteddefault);
            hookimport(program, "d3d9.dll", "Direct3DCreate9", realcreate, countedcreate);
            hookimport(program, "cellora.dll", "cellorastart", realstart, watchedstart);
            hookimport(program, "cellora.dll", "systemhex", realsystemhex, watchedsystemhex);
            hookimport(program, "msvcrt.dll", "rand", realrand, watchedrand);
            hookimport(program, "kernel32.dll", "GetProcAddress", reallookup, watchedlookup);
            hookimport(program, "user32.dll", "RegisterClassExA", realregister, watchedregister);
            hookimport(program, "user32.dll", "CreateWindowExA", realcreatewindow, watchedcreatewindow);
            hookimport(program, "user32.dll", "TranslateMessage", realtranslate, watchedtranslate);
            hookimport(program, "user32.dll", "DispatchMessageA", realdispatch, watcheddispatch);
            hookimport(program, "user32.dll", "PostQuitMessage", realpostquit, watchedpostquit);
            hookimport(program, "user32.dll", "MessageBoxA", realbox, watchedbox);
            hookimport(program, "cellora.dll", "celloraend", realend, watchedend);
        }
    }
    return TRUE;
}
