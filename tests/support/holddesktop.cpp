// holddesktop: holds Wine's desktop for a whole test run. Wine ends its desktop
// process a few seconds after the last program using the desktop has gone and
// starts it again for the next one, which hands it its standard error. Started
// by the first test that draws, the desktop process would keep that test's
// output pipe open, and CTest waits for the pipe: a test of milliseconds then
// lasted as long as the rest of the run. This program, started once before
// the tests with its output going nowhere, keeps the desktop in use with a
// window that is never shown, until the run's Wine server ends.
//   holddesktop [READYFILE]   READYFILE is made once the desktop is up, so the
//                             starter can wait for it before any test runs.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandline, int)
{
    // Its first window makes Wine start the desktop and wait until it is ready.
    if (!CreateWindowExA(0, "STATIC", "holddesktop", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr))
        return 1;
    if (*commandline) {
        HANDLE ready = CreateFileA(commandline, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE)
            CloseHandle(ready);
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
