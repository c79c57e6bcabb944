// The viewer's window class as this process reads it from the window it
// created (another process cannot read all of it under Wine), and the icon of
// a message box the viewer shows.
#include "iathook.h"
#include "spy.h"

namespace {

decltype(&CreateWindowExA) realcreatewindow;
decltype(&MessageBoxA) realbox;

HWND WINAPI watchedcreatewindow(DWORD exstyle, LPCSTR classname, LPCSTR title, DWORD style, int x, int y, int width,
                                int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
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

// The icon the box's icon control shows once the box has set itself up.
LONG iconof(HWND box)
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

LRESULT CALLBACK watchedboxmessage(int code, WPARAM wparam, LPARAM lparam)
{
    const auto *sent = reinterpret_cast<const CWPRETSTRUCT *>(lparam);
    if (code == HC_ACTION && sent->message == WM_INITDIALOG && count->boxicon == BOX_NOT_SEEN)
        InterlockedExchange(&count->boxicon, iconof(sent->hwnd));
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

int WINAPI watchedbox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, watchedboxmessage, nullptr, GetCurrentThreadId());
    const int result = realbox(owner, text, caption, type);
    if (hook)
        UnhookWindowsHookEx(hook);
    return result;
}

} // namespace

void installwindow(HMODULE program)
{
    hookimport(program, "user32.dll", "CreateWindowExA", realcreatewindow, watchedcreatewindow);
    hookimport(program, "user32.dll", "MessageBoxA", realbox, watchedbox);
}
