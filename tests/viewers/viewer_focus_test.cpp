// The viewers as programs (viewerrun.h) and the focus: dorvast's first frame
// drawing the ground painted after the library started, each focus gain
// rebuilding the device set, the system menu's close ending the viewer, and a
// viewer shown without the focus running all the same.
#include "viewerrun.h"
#include "cellcolours.h"

#include <cstdio>

namespace viewerrun {

// dorvast's start: showing the window gives it the focus, which builds the
// device set and paints the ground before the library has started; start-up
// then releases the set and builds it again, so that the ground the first
// frame draws is painted with the library started. Watched inside the viewer
// by the frame counter: each device context a texture's surface lent, the
// texture by the image it was loaded from, the start, the numbers and cells
// of each pass and its texels, and the textures the first frame draws. (Wine's
// GDI+ draws without being started, so the pixels alone cannot tell the two
// passes apart here; the start is seen through the viewer's import table.)
void ViewerRun::expectfirstframedrawsthegroundpaintedafterthestart()
{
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
}

// Every focus gain after the first, three times (once under emulation):
// another window takes the focus and gives it back, and the viewer keeps
// drawing across each rebuild of its device set.
void ViewerRun::losesandregainsthefocus()
{
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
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
}

namespace {

// One run with the images: dorvast's first frame, the focus lost and regained
// (each gain rebuilds the whole set), the calls that built the sets, then the
// system menu's close: the default handling closes the window, which, as it is
// destroyed, stops the library and then posts the quit request.
TEST_P(ViewerRun, FocusGainsRebuildItThenClosingEndsIt)
{
    if (std::string(GetParam().file) == "dorvast.exe") {
        // Another program's window may hold on to the focus while this one
        // starts, or hand it over again as it closes (a second gain paints a
        // third time): then it is started again.
        for (int run = 0; run < 3 && (!count || count->focused != 1 || count->framesbeforefocus); run++) {
            stop();
            ASSERT_NO_FATAL_FAILURE(start());
            ASSERT_TRUE(drawsframes(2));
        }
        ASSERT_TRUE(count->focused && !count->framesbeforefocus) << "showing the window never gave it the focus";
        expectfirstframedrawsthegroundpaintedafterthestart();
    } else {
        start();
    }
    losesandregainsthefocus();
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
    EXPECT_EQ(handlings(WM_SYSCOMMAND, SC_CLOSE),
              std::vector<std::string>{"default handling, returned the default handling's result"});
    EXPECT_EQ(handlings(WM_DESTROY), std::vector<std::string>{"library stopped, quit posted (0), returned 0"});
    expectfocusgainsrebuild(EMULATED ? 1 : 3);
    expectdevicecalls(true);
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

} // namespace
} // namespace viewerrun
