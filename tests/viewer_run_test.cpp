// The viewers as programs: started, found by their window, sent what a user
// or the system sends, and judged by whether they keep running and how they end.
#include "boxdriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Width and height are those of the whole window, frame included. The class name is also what
// start searches for.
struct Program {
    const char *file, *classname;
    int width, height;
};

// GoogleTest finds this by its name and parameter type and uses it to print the parameter in its
// output.
void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.file;
}

class ViewerRun : public ::testing::TestWithParam<Program> {
protected:
    void TearDown() override
    {
        // Null when start was never reached or could not create the process. A viewer that has
        // already ended is not harmed by TerminateProcess, but its two handles still need closing.
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 255);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
    }

    // Starts the viewer in `directory` and waits for its window.
    void start(const std::string &directory, WORD show = SW_SHOWNORMAL)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        // Without this flag the system ignores wShowWindow.
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
        // The quotes keep a path with spaces together as one argument.
        std::string program = ownfolder() + "\\" + GetParam().file, commandline = "\"" + program + "\"";
        ASSERT_TRUE(CreateProcessA(program.c_str(), &commandline[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   directory.c_str(), &si, &process));
        // Polls for at most 400 * 50 ms = 20 seconds. The process id keeps a window of the same
        // class in another process from being taken.
        for (int i = 0; i < 400 && !window; i++) {
            Sleep(50);
            window = findprocesswindow(process.dwProcessId, GetParam().classname);
        }
        ASSERT_NE(window, nullptr) << "no window of class " << GetParam().classname;
    }
    // Waits out the whole time while the viewer lives, so it also serves as the pause between two
    // steps of a test.
    bool running(DWORD milliseconds) { return WaitForSingleObject(process.hProcess, milliseconds) == WAIT_TIMEOUT; }
    // Waits for the end and returns the exit code (or 259 when it did not end in time).
    DWORD ends(DWORD milliseconds)
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        return code;
    }

    PROCESS_INFORMATION process = {};
    HWND window = nullptr;
};

TEST_P(ViewerRun, OpensItsWindowAndEndsByItselfAfterItsFrames)
{
    start(ownfolder());
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Lumarest");
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, GetParam().width);
    EXPECT_EQ(r.bottom - r.top, GetParam().height);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    // WS_CAPTION is made of two bits, so a plain test for nonzero would pass with just one of them
    // set.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    DWORD_PTR mask = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(process.hProcess, &mask, &system));
    // Bit 0 stands for the first processor.
    EXPECT_EQ(mask, DWORD_PTR(1)) << "bound to the first processor";
    // Allows five minutes for the frames.
    EXPECT_EQ(ends(300000), 0u) << "1000 frames, then exit code 0";
}

TEST_P(ViewerRun, ScreenSaverCommandEndsItAndOtherCommandsDoNot)
{
    start(ownfolder());
    // SC_SCREENSAVE is 0xF140, so this sends 0xF142. It goes first because the viewer must still
    // be there to receive the bare command, which ends it.
    PostMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE + 2, 0); // passed on to the default handling
    EXPECT_TRUE(running(2000));
    PostMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_EQ(ends(30000), 0u);
}

TEST_P(ViewerRun, ClosingTheWindowEndsIt)
{
    start(ownfolder());
    // Lets the viewer run for a second, so the close does not arrive right at its start.
    ASSERT_TRUE(running(1000));
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(30000), 0u);
}

TEST_P(ViewerRun, LosingAndRegainingTheFocusKeepsItRunning)
{
    start(ownfolder());
    // Belongs to the test's own process, so activating it takes the focus away from the viewer's
    // process.
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    for (int i = 0; i < 3; i++) {
        SetForegroundWindow(other);
        MSG m;
        // The other window lives on this thread, which has to handle its messages for it to
        // respond to the activation.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        ASSERT_TRUE(running(500));
        SetForegroundWindow(window);
        // Repeated three times, so a rebuild that works once but leaves something behind has a
        // chance to show.
        ASSERT_TRUE(running(1000)) << "a rebuild of the device set ended the viewer";
    }
    DestroyWindow(other);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(30000), 0u);
}

TEST_P(ViewerRun, MissingImagesKeepItRunning)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string empty = std::string(temp) + "viewer-noimages-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(empty.c_str(), nullptr);
    // The program is started by its full path; only its working folder is the empty one.
    start(empty);
    EXPECT_TRUE(running(3000));
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(30000), 0u);
    // Comes after the end of the viewer, because the folder cannot be removed while it is a
    // running process's working folder.
    RemoveDirectoryA(empty.c_str());
}

// Without the focus no device set is built by showing the window: start-up
// builds it, so the frames are drawn rather than skipped through in a flash.
TEST_P(ViewerRun, ShownWithoutTheFocusItKeepsRunning)
{
    start(ownfolder(), SW_SHOWNOACTIVATE);
    // Skipped frames would use up the viewer's 1000 frames well within these three seconds and end
    // it.
    EXPECT_TRUE(running(3000));
    // The focus now comes late, and the viewer has to survive that too.
    SetForegroundWindow(window);
    EXPECT_TRUE(running(1500));
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(30000), 0u);
}

// GoogleTest allows only letters, digits and underscores in these names, so the file names with
// their dot cannot be used; the class name selects a plain word instead.
INSTANTIATE_TEST_SUITE_P(Viewers, ViewerRun,
                         ::testing::Values(Program{"dorvast.exe", "WindowClass", 1024, 768},
                                           Program{"Orbenta.exe", "OrbentaWindowClass", 800, 600}),
                         [](const auto &info) { return std::string(info.param.classname) == "WindowClass" ? "dorvast" : "Orbenta"; });

} // namespace
