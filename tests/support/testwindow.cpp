/*
 * Creates a window of a class that is looked up before it is registered, since registering the
 * same name twice fails; a null result reports failure.
 */
#include "testwindow.h"

HWND testwindow(const char *classname, int width, int height, DWORD style)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    if (!GetClassInfoA(instance, classname, &wc)) {
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = instance;
        wc.lpszClassName = classname;
        if (!RegisterClassA(&wc))
            return nullptr;
    }
    return CreateWindowExA(0, classname, classname, style, 0, 0, width, height, nullptr, nullptr, instance, nullptr);
}

void closetestwindow(HWND window, const char *classname)
{
    // Windows will not unregister a class that still has a window, hence this order.
    DestroyWindow(window);
    UnregisterClassA(classname, GetModuleHandleA(nullptr));
}
