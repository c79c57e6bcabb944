// The viewers as programs (viewerrun.h) taking what a user or the system
// sends: their window and its class as the platform reports them, key presses
// of every kind, every system command, and the screen saver's command that
// ends them.
#include "viewerrun.h"

namespace viewerrun {

// The window and its class as the platform reports them. Another
// process's class is read from here where the platform answers; Wine
// answers only the style, the extra bytes and the instance across
// processes (it fails the rest with ERROR_INVALID_HANDLE), so the frame
// counter reads every fact in the viewer's own process too, as the window
// is created.
void ViewerRun::expectwindowandclass()
{
    const ClassFacts &inviewer = const_cast<const ClassFacts &>(count->classfacts);
    ASSERT_EQ(inviewer.read, 1) << "the viewer's process did not read its class";
    ASSERT_NE(inviewer.arrow, 0);
    const struct {
        const char *fact;
        int index;
        LONG_PTR here;                     // expected when read from this process
        LONGLONG inviewer, expectedthere; // read in the viewer, and expected there
    } classrows[] = {
        {"style CS_HREDRAW | CS_VREDRAW and nothing else", GCL_STYLE, CS_HREDRAW | CS_VREDRAW, inviewer.style,
         CS_HREDRAW | CS_VREDRAW},
        {"cursor: the standard arrow", GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_ARROW)),
         inviewer.cursor, inviewer.arrow},
        {"no icon", GCLP_HICON, 0, inviewer.icon, 0},
        {"no small icon", GCLP_HICONSM, 0, inviewer.smallicon, 0},
        {"no background brush", GCLP_HBRBACKGROUND, 0, inviewer.background, 0},
        {"no menu", GCLP_MENUNAME, 0, inviewer.menuname, 0},
        {"no extra class bytes", GCL_CBCLSEXTRA, 0, inviewer.classextra, 0},
        {"no extra window bytes", GCL_CBWNDEXTRA, 0, inviewer.windowextra, 0},
        {"the program's instance", GCLP_HMODULE, static_cast<LONG_PTR>(inviewer.program), inviewer.instance,
         inviewer.program},
    };
    for (const auto &row : classrows) {
        SetLastError(0);
        const LONG_PTR here = GetClassLongPtrA(window, row.index);
        const bool answered = here != 0 || GetLastError() == 0;
        if (answered) {
            EXPECT_EQ(here, row.here) << row.fact << ", read from the test";
        }
        EXPECT_EQ(row.inviewer, row.expectedthere) << row.fact << ", read in the viewer";
    }

    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Lumarest");
    RECT r = {};
    GetWindowRect(window, &r);
    DWORD_PTR mask = 0, system = 0;
    EXPECT_TRUE(GetProcessAffinityMask(process.hProcess, &mask, &system));
    // A window that is neither a child nor a pop-up always gets a caption
    // and clips its siblings; a captioned one gets the raised edge as its
    // extended style (CreateWindowEx; Wine's conformance tests, run on Windows).
    const struct {
        const char *fact;
        LONGLONG got, expected;
    } windowrows[] = {
        {"left", r.left, 0},
        {"top", r.top, 0},
        {"outer width", r.right - r.left, GetParam().width},
        {"outer height", r.bottom - r.top, GetParam().height},
        {"style: a visible overlapped window with a system menu", GetWindowLongA(window, GWL_STYLE),
         WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU},
        {"no extended style of its own", GetWindowLongA(window, GWL_EXSTYLE), WS_EX_WINDOWEDGE},
        {"no owner", reinterpret_cast<LONG_PTR>(GetWindow(window, GW_OWNER)), 0},
        {"no parent", reinterpret_cast<LONG_PTR>(GetAncestor(window, GA_PARENT)),
         reinterpret_cast<LONG_PTR>(GetDesktopWindow())},
        {"no menu", reinterpret_cast<LONG_PTR>(GetMenu(window)), 0},
        {"bound to the first processor", static_cast<LONGLONG>(mask), 1},
    };
    for (const auto &row : windowrows)
        EXPECT_EQ(row.got, row.expected) << row.fact;
}

// dorvast translates every message it takes before dispatching it, so a
// key press gives its window a character; Orbenta dispatches them
// untranslated. 'A' pressed (scan code 0x1E, once), then released: any
// character the press gave was queued before the release and is handled
// before it.
void ViewerRun::expectonlydorvasttranslates()
{
    const bool translates = std::string(GetParam().file) == "dorvast.exe";
    PostMessageA(window, WM_KEYDOWN, 'A', 0x001E0001);
    ASSERT_TRUE(handles(WM_KEYDOWN, 'A'));
    PostMessageA(window, WM_KEYUP, 'A', 0xC01E0001);
    ASSERT_TRUE(handles(WM_KEYUP, 'A'));
    const size_t characters = handlings(WM_CHAR).size() + handlings(WM_SYSCHAR).size();
    EXPECT_EQ(characters, translates ? 1u : 0u) << "characters the key press gave";
}

// Key presses of every kind whose default handling changes nothing: the
// viewers have no keyboard input of their own, so each key message, and
// each character dorvast's translation makes of one, goes to the default
// handling, whose result the procedure returns, and nothing else happens:
// no rebuild, no quit, no library stop, the window as it was, frames
// going on. Left out, since the default handling acts on them: Alt alone,
// F10, and Alt with a character key (the keyboard menu), Alt+F4 (closes
// the window: the designed way out, through the default handling).
void ViewerRun::expectkeyschangenothing()
{
    const struct {
        const char *key;
        UINT vk, scan;
        bool extended, alt;
    } keys[] = {
        {"letter Q", 'Q', 0x10, false, false},        {"digit 7", '7', 0x08, false, false},
        {"space", VK_SPACE, 0x39, false, false},      {"Enter", VK_RETURN, 0x1C, false, false},
        {"Escape", VK_ESCAPE, 0x01, false, false},    {"Tab", VK_TAB, 0x0F, false, false},
        {"Backspace", VK_BACK, 0x0E, false, false},   {"left", VK_LEFT, 0x4B, true, false},
        {"up", VK_UP, 0x48, true, false},             {"right", VK_RIGHT, 0x4D, true, false},
        {"down", VK_DOWN, 0x50, true, false},         {"Home", VK_HOME, 0x47, true, false},
        {"End", VK_END, 0x4F, true, false},           {"Page Up", VK_PRIOR, 0x49, true, false},
        {"Page Down", VK_NEXT, 0x51, true, false},    {"Insert", VK_INSERT, 0x52, true, false},
        {"Delete", VK_DELETE, 0x53, true, false},     {"F1", VK_F1, 0x3B, false, false},
        {"F5", VK_F5, 0x3F, false, false},            {"F12", VK_F12, 0x58, false, false},
        {"Shift", VK_SHIFT, 0x2A, false, false},      {"Control", VK_CONTROL, 0x1D, false, false},
        {"keypad 5", VK_NUMPAD5, 0x4C, false, false}, {"keypad *", VK_MULTIPLY, 0x37, false, false},
        {"Alt+F2", VK_F2, 0x3C, false, true},         {"Alt+Tab", VK_TAB, 0x0F, false, true},
    };
    // Characters that come as messages of their own: a character, a dead key.
    const struct {
        const char *key;
        UINT message;
        WPARAM character;
        LPARAM lparam;
    } characters[] = {{"character x", WM_CHAR, 'x', 0x002D0001}, {"dead key ^", WM_DEADCHAR, '^', 0x00290001}};
    for (const auto &k : keys) {
        const LPARAM down = 1 | LPARAM(k.scan) << 16 | LPARAM(k.extended) << 24 | LPARAM(k.alt) << 29;
        PostMessageA(window, k.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, k.vk, down);
        PostMessageA(window, k.alt ? WM_SYSKEYUP : WM_KEYUP, k.vk, down | 0xC0000000);
    }
    for (const auto &c : characters)
        PostMessageA(window, c.message, c.character, c.lparam);
    // The characters dorvast's translation posts come after all these:
    // one more message, posted once they have all been handled, comes
    // after those characters too.
    ASSERT_TRUE(handles(WM_DEADCHAR, '^'));
    PostMessageA(window, WM_DEADCHAR, '~', 0x00290001);
    ASSERT_TRUE(handles(WM_DEADCHAR, '~'));

    const std::vector<std::string> passedon{"default handling, returned the default handling's result"};
    for (const auto &k : keys) {
        EXPECT_EQ(handlings(k.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, k.vk), passedon) << k.key << " pressed";
        EXPECT_EQ(handlings(k.alt ? WM_SYSKEYUP : WM_KEYUP, k.vk), passedon) << k.key << " released";
    }
    for (const auto &c : characters)
        EXPECT_EQ(handlings(c.message, c.character), passedon) << c.key;
    for (UINT message : {WM_CHAR, WM_SYSCHAR, WM_DEADCHAR, WM_SYSDEADCHAR})
        for (const std::string &handling : handlings(message))
            EXPECT_EQ(handling, passedon[0]) << "character message " << message;
    EXPECT_EQ(windowstate(), normalstate());
    EXPECT_EQ(count->quit, 0);
    EXPECT_TRUE(drawsframes(frames() + few(5)));
}

// Every system command Windows defines but the two that end the viewer
// (the screen saver's, and SC_CLOSE, taken elsewhere), and commands that
// differ from the screen saver's in one bit: each goes to the default
// handling, whose result the procedure returns, and the window then shows
// what that handling did. Commands that start a loop of their own in the
// default handling (moving and sizing by keyboard, the menus, context
// help on Windows) are ended by Escape, as a user would; where no loop
// starts, the Escape is a key press like the others. SC_MONITORPOWER
// carries -1 (display on: a no-op on Windows). Not 0xF141: Wine's default
// handling opens its About box for that one and the viewer waits there;
// on Windows it is the screen saver's command with a low bit set, which
// the default handling takes as the screen saver's (the four low bits are
// the system's own).
void ViewerRun::expectsystemcommandsgotothedefaulthandling()
{
    const std::string normal = normalstate();
    const struct {
        const char *command;
        WPARAM wparam;
        LPARAM lparam;
        bool escape;
        std::string after;
    } commands[] = {
        {"SC_SIZE", SC_SIZE, 0, true, normal},
        {"SC_MOVE", SC_MOVE, 0, true, normal},
        {"SC_MINIMIZE", SC_MINIMIZE, 0, false, "minimized"},
        {"SC_RESTORE, minimized", SC_RESTORE, 0, false, normal},
        {"SC_MAXIMIZE", SC_MAXIMIZE, 0, false, "maximized"},
        {"SC_RESTORE, maximized", SC_RESTORE, 0, false, normal},
        {"SC_RESTORE, normal", SC_RESTORE, 0, false, normal},
        {"SC_NEXTWINDOW", SC_NEXTWINDOW, 0, false, normal},
        {"SC_PREVWINDOW", SC_PREVWINDOW, 0, false, normal},
        {"SC_VSCROLL", SC_VSCROLL, 0, false, normal},
        {"SC_HSCROLL", SC_HSCROLL, 0, false, normal},
        {"SC_MOUSEMENU", SC_MOUSEMENU, 0, true, normal},
        {"SC_KEYMENU", SC_KEYMENU, 0, true, normal},
        {"SC_ARRANGE", SC_ARRANGE, 0, false, normal},
        {"SC_TASKLIST", SC_TASKLIST, 0, false, normal},
        {"SC_HOTKEY", SC_HOTKEY, 0, false, normal},
        {"SC_DEFAULT", SC_DEFAULT, 0, false, normal},
        {"SC_MONITORPOWER", SC_MONITORPOWER, -1, false, normal},
        {"SC_CONTEXTHELP", SC_CONTEXTHELP, 0, true, normal},
        {"SC_SEPARATOR", SC_SEPARATOR, 0, true, normal},
        {"SC_SCREENSAVE | 2", SC_SCREENSAVE | 2, 0, false, normal},
        {"SC_SCREENSAVE | 8", SC_SCREENSAVE | 8, 0, false, normal},
        {"SC_SCREENSAVE & ~0x8000", SC_SCREENSAVE & ~0x8000, 0, false, normal},
        {"SC_SCREENSAVE | 0x10000", SC_SCREENSAVE | 0x10000, 0, false, normal},
    };
    for (const auto &c : commands) {
        const LONG before = returnscount(WM_SYSCOMMAND, c.wparam);
        PostMessageA(window, WM_SYSCOMMAND, c.wparam, c.lparam);
        if (c.escape)
            PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        ASSERT_TRUE(handles(WM_SYSCOMMAND, c.wparam, before + 1)) << c.command;
        EXPECT_EQ(windowstate(), c.after) << "after " << c.command;
    }
    for (const auto &c : commands) {
        // Each command handled once for each row that posts it (SC_RESTORE: three).
        size_t posted = 0;
        for (const auto &other : commands)
            posted += other.wparam == c.wparam;
        const std::vector<std::string> handled = handlings(WM_SYSCOMMAND, c.wparam);
        EXPECT_EQ(handled.size(), posted) << c.command;
        for (const std::string &handling : handled)
            EXPECT_EQ(handling, "default handling, returned the default handling's result") << c.command;
    }
    EXPECT_EQ(count->quit, 0);
    EXPECT_TRUE(drawsframes(frames() + few(20))) << "the viewer stopped drawing";
}

namespace {

// One run without the images: the window and its class, the calls that built
// the device set, a key press translated (dorvast) or not, key presses of
// every kind, the system commands, and at last the screen saver's command
// (0xF140 exactly), which ends the viewer and is not passed on: on Windows
// the default handling would start the screen saver. Missing images keep it
// running all the while.
TEST_P(ViewerRun, WindowKeysAndSystemCommandsThenTheScreenSaverEndsIt)
{
    start(false);
    expectwindowandclass();
    ASSERT_TRUE(drawsframes(few(10))); // and so past its start's messages
    expectonlydorvasttranslates();
    expectkeyschangenothing();
    expectsystemcommandsgotothedefaulthandling();
    PostMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
    EXPECT_EQ(handlings(WM_SYSCOMMAND, SC_SCREENSAVE), std::vector<std::string>{"quit posted (0), returned 0"});
    expectdevicecalls(false);
    expectfocusgainsrebuild(1);
    ASSERT_GT(count->dispatched, 0);
    if (std::string(GetParam().file) == "dorvast.exe")
        EXPECT_EQ(count->translatedfirst, count->dispatched) << "messages dispatched without being translated first";
    else
        EXPECT_EQ(count->translations, 0) << "messages translated";
}

} // namespace
} // namespace viewerrun
