// The viewer program: one window, the library started, and a loop that takes
// at most one message and renders one frame per pass, for 1000 frames.
#include "cellora.h"
#include "d3dxruntime.h"
#include "viewer.h"

#include <cstdlib>
#include <cstring>

// The one box of a viewer that cannot run, captioned with the program's file name.
static void reportmissingd3dx()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char *name = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
    // A plain buffer, not std::string: that alone would link in libstdc++'s
    // random_device and with it a LoadLibrary call the viewers never make.
    char text[sizeof D3DX_LIBRARY + 80 + MAX_PATH] = "";
    std::strcat(text, D3DX_LIBRARY);
    std::strcat(text, " was not found.\n\nInstall the DirectX End-User Runtime, then start ");
    std::strcat(text, name);
    std::strcat(text, " again.");
    MessageBoxA(nullptr, text, name, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

LRESULT CALLBACK windowproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_SETFOCUS:
        restoresurfaces(window);
        break;
    case WM_SYSCOMMAND:
        if (wparam == SC_SCREENSAVE) { // exactly: the screen saver does not start, the viewer ends
            PostQuitMessage(0);
            return 0;
        }
        break;
    case WM_DESTROY:
        celloraend();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

int runviewer(const ViewerSettings &settings, HINSTANCE instance, int show)
{
    static int framecount;
    // The runtime's library first: nothing after this can go without it.
    if (!bindd3dx()) {
        reportmissingd3dx();
        return 1;
    }
    viewer = &settings;
    SetProcessAffinityMask(GetCurrentProcess(), 1);

    WNDCLASSEXA windowclass = {};
    windowclass.cbSize = sizeof windowclass;
    windowclass.style = CS_HREDRAW | CS_VREDRAW;
    windowclass.lpfnWndProc = windowproc;
    windowclass.hInstance = instance;
    windowclass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowclass.lpszClassName = settings.classname;
    RegisterClassExA(&windowclass);
    HWND window = CreateWindowExA(0, settings.classname, VIEWER_TITLE, WS_OVERLAPPED | WS_SYSMENU, 0, 0, settings.width,
                                  settings.height, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, show); // gaining the focus builds the device set
    cellorastart();
    // dorvast repaints its ground now that the library runs; a window shown
    // without the focus has no device set yet, so it is built here too.
    if (settings.rebuildafterstart || !device)
        restoresurfaces(window);

    for (;;) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                cleanup();
                return static_cast<int>(message.wParam);
            }
            if (settings.translatekeys)
                TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        settings.render();
        if (++framecount == 1000)
            exit(0);
    }
}
