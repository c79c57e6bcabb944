// The viewers as programs: started, found by their window, sent what a user
// or the system sends, and judged by whether they keep drawing frames and how
// they end. Each runs from a folder of its own where the frame counter stands
// in for cellora.dll, so the test knows how many frames it drew and whether it
// ended through the quit request or at its 1000th frame.
#include "boxdriver.h"
#include "cellcolours.h"
#include "framecount.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Program {
    const char *file, *classname;
    int width, height;
};

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.file;
}

const char *const IMAGES[] = {"dorvast.png", "sky.png", "Orbenta.png"};

// The shipped 32-bit build runs here only under emulation, at well under a
// frame a second, and the x86-64 build of the same sources runs each case in
// full: on 32 bits a case waits for a few frames where it waits for tens on
// 64, and asserts the same.
constexpr bool EMULATED = sizeof(void *) == 4;
constexpr LONG few(LONG frames)
{
    return EMULATED ? 2 : frames;
}
// How long a viewer may take to end once asked: it takes one message a frame,
// and one asked early still has its start's messages queued before the quit.
constexpr DWORD ENDING_MS = EMULATED ? 600000 : 60000;

// The texels the frame counter reads after each painting pass: dorvast's
// column 0, rows 0 to 18 (the cells' centres lie at (64, 110.85 x row); each
// probe is at most 12.7 below one, well inside its cell).
LONG probe(int row, int axis)
{
    return axis == 0 ? 64 : 10 + 111 * row;
}

class ViewerRun : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        scratch.emplace("viewer");
        ASSERT_TRUE(scratch->entered());
        folder = scratch->path();
        ASSERT_TRUE(copy(GetParam().file, GetParam().file));
        ASSERT_TRUE(copy("framecounter.dll", "cellora.dll"));
        ASSERT_TRUE(copy("cellora.dll", "cellorareal.dll"));
    }

    void TearDown() override
    {
        stop();
        scratch.reset(); // the viewer has ended: its folder goes with everything in it
    }

    bool copy(const char *from, const char *to)
    {
        return CopyFileA((ownfolder() + "\\" + from).c_str(), (folder + "\\" + to).c_str(), FALSE);
    }

    // Starts the viewer in its folder, counting its frames from the first, and waits for its window.
    void start(bool images = true, WORD show = SW_SHOWNORMAL)
    {
        for (const char *image : IMAGES)
            ASSERT_TRUE(!images || copy(image, image));
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
        std::string program = folder + "\\" + GetParam().file, commandline = "\"" + program + "\"";
        ASSERT_TRUE(CreateProcessA(program.c_str(), &commandline[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                   nullptr, folder.c_str(), &si, &process));
        shared = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FrameCount),
                                    framecountname(process.dwProcessId).c_str());
        ASSERT_NE(shared, nullptr);
        FrameCount *record = static_cast<FrameCount *>(MapViewOfFile(shared, FILE_MAP_WRITE, 0, 0, sizeof(FrameCount)));
        ASSERT_NE(record, nullptr);
        for (int p = 0; p < PROBES; p++)
            for (int axis = 0; axis < 2; axis++)
                record->probes[p][axis] = probe(p, axis);
        count = record;
        ResumeThread(process.hThread);
        for (int i = 0; i < 400 && !window; i++) {
            Sleep(50);
            window = findprocesswindow(process.dwProcessId, GetParam().classname);
        }
        ASSERT_NE(window, nullptr) << "no window of class " << GetParam().classname;
    }

    // Ends the viewer, if it still runs, and forgets it: start() may run it again.
    void stop()
    {
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, 10000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        if (count)
            UnmapViewOfFile(const_cast<FrameCount *>(count));
        if (shared)
            CloseHandle(shared);
        process = {};
        shared = nullptr;
        count = nullptr;
        window = nullptr;
    }

    LONG frames() const { return count->frames; }

    // Waits until the viewer has drawn `n` frames in all; false when it ended
    // first (or had not got there after ten minutes: the shipped 32-bit build
    // under emulation draws a few frames a minute on a loaded machine).
    bool drawsframes(LONG n)
    {
        for (int i = 0; i < 30000 && count->frames < n; i++)
            if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
                return false;
        return count->frames >= n;
    }

    // Waits for the end and returns the exit code (or 259 when it did not
    // end in time, or drew past its 1000th frame).
    DWORD ends(DWORD milliseconds)
    {
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT)
            if (count->frames > 1000 || GetTickCount64() > deadline)
                return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }

    // Ended through the quit request, before the frames ran out.
    void expectquitending()
    {
        EXPECT_EQ(count->quit, 1) << "the loop took the quit request";
        EXPECT_LT(count->frames, 1000) << "ended by itself at its last frame instead";
    }

    std::optional<ScratchFolder> scratch; // the viewer's working folder
    std::string folder;
    PROCESS_INFORMATION process = {};
    HANDLE shared = nullptr;
    const volatile FrameCount *count = nullptr;
    HWND window = nullptr;
};

TEST_P(ViewerRun, OpensItsWindowAndEndsByItselfAfterItsFrames)
{
    start();
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Lumarest");
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, GetParam().width);
    EXPECT_EQ(r.bottom - r.top, GetParam().height);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    DWORD_PTR mask = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(process.hProcess, &mask, &system));
    EXPECT_EQ(mask, DWORD_PTR(1)) << "bound to the first processor";
    EXPECT_EQ(ends(300000), 0u) << "1000 frames, then exit code 0";
    EXPECT_EQ(frames(), 1000);
    EXPECT_EQ(count->quit, 0) << "ended at its 1000th frame, not through a quit request";
}

TEST_P(ViewerRun, ScreenSaverCommandEndsItAndOtherCommandsDoNot)
{
    start();
    PostMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE + 2, 0); // passed on to the default handling
    EXPECT_TRUE(drawsframes(frames() + few(20)));
    PostMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
}

TEST_P(ViewerRun, ClosingTheWindowEndsIt)
{
    start();
    ASSERT_TRUE(drawsframes(few(10)));
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
}

TEST_P(ViewerRun, LosingAndRegainingTheFocusKeepsItRunning)
{
    start();
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    // Each regained focus rebuilds the whole device set: three times, once under emulation.
    for (int i = 0; i < (EMULATED ? 1 : 3); i++) {
        SetForegroundWindow(other);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        ASSERT_TRUE(drawsframes(frames() + few(10)));
        SetForegroundWindow(window);
        ASSERT_TRUE(drawsframes(frames() + few(10))) << "a rebuild of the device set ended the viewer";
    }
    DestroyWindow(other);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
}

TEST_P(ViewerRun, MissingImagesKeepItRunning)
{
    start(false);
    EXPECT_TRUE(drawsframes(few(30)));
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
}

// Without the focus no device set is built by showing the window: start-up
// builds it, so every frame from the first is presented before the window
// ever gains the focus.
TEST_P(ViewerRun, ShownWithoutTheFocusItKeepsRunning)
{
    // When another program's active window closes (another test's), this one
    // may be handed the focus while it starts: then it is started again.
    for (int run = 0; run < 3 && (!count || count->framesbeforefocus < 2); run++) {
        if (run > 0) // where the time went, when a test takes long
            std::printf("run %d gained the focus after %ld frames: started again\n", run, count->framesbeforefocus);
        stop();
        ASSERT_NO_FATAL_FAILURE(start(true, SW_SHOWNOACTIVATE));
        EXPECT_TRUE(drawsframes(EMULATED ? 3 : 30)); // 2 at least before any focus gain
    }
    // Read in this order: the frame last counted may still be on its way to Present.
    const LONG drawn = count->framesbeforefocus, presented = count->presentedbeforefocus;
    ASSERT_GE(drawn, 2) << "each run gained the focus before its second frame";
    EXPECT_GE(presented, drawn - 1) << "frames drawn without a device set before the first focus gain";
    SetForegroundWindow(window);
    EXPECT_TRUE(drawsframes(frames() + few(10)));
    EXPECT_GE(count->focused, 1) << "the focus gain was not seen";
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
}

const char *imagename(LONG image)
{
    const char *const names[] = {"no image of the viewer", "dorvast.png", "sky.png", "Orbenta.png"};
    return image >= 0 && image < 4 ? names[image] : "?";
}

// dorvast's start: showing the window gives it the focus, which builds the
// device set and paints the ground before the library has started; start-up
// then releases the set and builds it again, so that the ground the first
// frame draws is painted with the library started. Watched inside the viewer
// by the frame counter: each device context a texture's surface lent, the
// texture by the image it was loaded from, the start, the numbers and cells
// of each pass and its texels, and the textures the first frame draws. (Wine's
// GDI+ draws without being started, so the pixels alone cannot tell the two
// passes apart here; the start is seen through the viewer's import table.)
TEST_P(ViewerRun, FirstFrameDrawsTheGroundPaintedAfterTheLibraryStart)
{
    if (std::string(GetParam().file) != "dorvast.exe")
        GTEST_SKIP() << "Orbenta paints in its frames; viewer_device_test traces that pass";
    // Another program's window may hold on to the focus while this one
    // starts, or hand it over again as it closes (a second gain paints a
    // third time): then it is started again.
    for (int run = 0; run < 3 && (!count || count->focused != 1 || count->framesbeforefocus); run++) {
        stop();
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(drawsframes(2));
    }
    ASSERT_TRUE(count->focused && !count->framesbeforefocus) << "showing the window never gave it the focus";

    const FrameCount &seen = *const_cast<const FrameCount *>(count); // all written before the first Present
    const int N = 39 * 39;                                            // numbers a pass takes
    ASSERT_EQ(seen.passcount, 2) << "painting passes before the first frame: the focus gain's, then start-up's";
    const std::vector<int> numbers = unseeded(2 * N);
    for (int p = 0; p < 2; p++) {
        const PaintPass &pass = seen.passes[p];
        SCOPED_TRACE(p == 0 ? "the focus gain's pass" : "start-up's pass");
        ASSERT_TRUE(pass.texture > 0 && pass.texture <= seen.textures) << "a texture not loaded from an image";
        EXPECT_STREQ(imagename(seen.images[pass.texture]), "dorvast.png") << "the texture painted";
        EXPECT_EQ(pass.level, 0);
        EXPECT_EQ(pass.started, p) << "the library had been started";
        EXPECT_EQ(pass.randomsbefore, N * p);
        int drawn = 0;
        for (int i = 0; i < N; i++) {
            int rgb[3];
            drawn += planecell(numbers[N * p + i], rgb);
        }
        EXPECT_EQ(pass.cells, drawn) << "cells drawn through the surface's context";
    }
    // Start-up's pass shows its cells in the ground texture.
    const PaintPass &painted = seen.passes[1];
    int checked = 0;
    for (int row = 0; row < PROBES; row++) {
        int rgb[3];
        if (!planecell(numbers[N + row], rgb))
            continue;
        EXPECT_EQ(painted.texels[row], DWORD(rgb[0] << 16 | rgb[1] << 8 | rgb[2]))
            << "texel (" << probe(row, 0) << ", " << probe(row, 1) << ")";
        checked++;
    }
    EXPECT_GT(checked, 0);
    EXPECT_EQ(seen.strays, 0) << "cells drawn through other contexts";

    // The first frame draws the sky from sky.png at vertex 0 and, at vertex
    // 4, the ground that start-up painted.
    ASSERT_EQ(seen.drawcount, 2);
    EXPECT_EQ(seen.draws[0][0], 0);
    EXPECT_STREQ(imagename(seen.images[seen.draws[0][1]]), "sky.png");
    EXPECT_EQ(seen.draws[1][0], 4);
    EXPECT_EQ(seen.draws[1][1], painted.texture) << "the ground drawn is not the texture start-up painted";

    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
}

INSTANTIATE_TEST_SUITE_P(Viewers, ViewerRun,
                         ::testing::Values(Program{"dorvast.exe", "WindowClass", 1024, 768},
                                           Program{"Orbenta.exe", "OrbentaWindowClass", 800, 600}),
                         [](const auto &info) { return std::string(info.param.classname) == "WindowClass" ? "dorvast" : "Orbenta"; });

} // namespace
