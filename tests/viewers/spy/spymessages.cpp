// Throughout the run: what the window procedure does with the messages the
// tests send (the procedure wrapped as the class is registered, and the
// platform calls it makes through the import table, in order), the device's
// creation and release and the library's end among them, and how the loop
// takes, translates and dispatches messages.
#include "iathook.h"
#include "spy.h"

namespace {

decltype(&DefWindowProcA) realdefault;
decltype(&RegisterClassExA) realregister;
decltype(&TranslateMessage) realtranslate;
decltype(&DispatchMessageA) realdispatch;
decltype(&PostQuitMessage) realpostquit;
decltype(&PeekMessageA) realpeek;
void(__cdecl *realend)();
WNDPROC realprocedure;
ULONG(STDMETHODCALLTYPE *realdevicerelease)(IDirect3DDevice9 *);

LONG depth;
MSG translated; // the last message translated since one was taken
bool translatedpending;

LRESULT CALLBACK watchedprocedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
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

ATOM WINAPI watchedregister(const WNDCLASSEXA *record)
{
    WNDCLASSEXA wrapped = *record;
    realprocedure = record->lpfnWndProc;
    wrapped.lpfnWndProc = watchedprocedure;
    return realregister(&wrapped);
}

// What the spy's DefWindowProcA returns for a watched message: see DEFAULT_RESULT.
LRESULT WINAPI watcheddefault(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (watched(message))
        note(DEFAULT, message, wparam);
    const LRESULT result = realdefault(window, message, wparam, lparam);
    return watched(message) && message != WM_DESTROY ? DEFAULT_RESULT : result;
}

BOOL WINAPI watchedtranslate(const MSG *message)
{
    InterlockedIncrement(&count->translations);
    translated = *message;
    translatedpending = true;
    return realtranslate(message);
}

LRESULT WINAPI watcheddispatch(const MSG *message)
{
    InterlockedIncrement(&count->dispatched);
    if (translatedpending && translated.hwnd == message->hwnd && translated.message == message->message &&
        translated.wParam == message->wParam && translated.lParam == message->lParam)
        InterlockedIncrement(&count->translatedfirst);
    translatedpending = false;
    return realdispatch(message);
}

BOOL WINAPI watchedpeek(MSG *message, HWND window, UINT first, UINT last, UINT remove)
{
    const BOOL taken = realpeek(message, window, first, last, remove);
    translatedpending = false;
    if (taken && message->message == WM_QUIT)
        note(QUIT_TAKEN);
    return taken;
}

void WINAPI watchedpostquit(int code)
{
    note(QUIT_POSTED, 0, 0, code);
    realpostquit(code);
}

void __cdecl watchedend()
{
    note(LIBRARY_STOPPED);
    realend();
}

ULONG STDMETHODCALLTYPE watcheddevicerelease(IDirect3DDevice9 *self)
{
    const ULONG left = realdevicerelease(self);
    if (left == 0)
        note(DEVICE_RELEASED);
    return left;
}

} // namespace

bool watched(UINT message)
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

void note(EventKind kind, UINT message, WPARAM wparam, LONGLONG value)
{
    const LONG n = count->eventcount;
    if (n < EVENTS)
        count->events[n] = {kind, depth, static_cast<LONG>(message), static_cast<LONGLONG>(wparam), value};
    InterlockedIncrement(&count->eventcount); // the one writer: the slot is filled before it is counted
}

void installmessages(HMODULE program)
{
    hookimport(program, "user32.dll", "PeekMessageA", realpeek, watchedpeek);
    hookimport(program, "user32.dll", "DefWindowProcA", realdefault, watcheddefault);
    hookimport(program, "user32.dll", "RegisterClassExA", realregister, watchedregister);
    hookimport(program, "user32.dll", "TranslateMessage", realtranslate, watchedtranslate);
    hookimport(program, "user32.dll", "DispatchMessageA", realdispatch, watcheddispatch);
    hookimport(program, "user32.dll", "PostQuitMessage", realpostquit, watchedpostquit);
    hookimport(program, "cellora.dll", "celloraend", realend, watchedend);
    watchdevicemethod(RELEASE, realdevicerelease, watcheddevicerelease);
}
