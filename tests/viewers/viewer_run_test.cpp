// The viewers as programs, started from a folder of their own under the frame
// counter (viewerrun.h), ending: by themselves after their 1000 frames, and
// after their 1000 passes when no device set can be built.
#include "viewerrun.h"

namespace viewerrun {
namespace {

TEST_P(ViewerRun, OpensItsWindowAndEndsByItselfAfterItsFrames)
{
    start();
    // The bound only catches a viewer that never ends; how fast it draws is a
    // benchmark's business. A dorvast frame takes 0.12 s here alone, and 1000
    // of them took 297 s beside another Direct3D test (load average 3), so the
    // bound sits well above that and inside CTest's 30 minutes for the case.
    EXPECT_EQ(ends(1500000), 0u) << "1000 frames, then exit code 0";
    EXPECT_EQ(frames(), 1000);
    EXPECT_EQ(count->quit, 0) << "ended at its 1000th frame, not through a quit request";
    expectloop();
    expecteverypassrendered();
}

// Without Direct3D (no object the first time, no device after) every pass
// still counts, though nothing is drawn: the viewer ends by itself after its
// 1000 passes, with exit code 0. dorvast builds twice as it starts (the focus
// gain's build, refused its Direct3D object, and start-up's, refused its
// device), so both failures are taken.
TEST_P(ViewerRun, WithoutADeviceSetItStillEndsAfterItsPasses)
{
    start(false, SW_SHOWNORMAL, REFUSE_DEVICE_SET);
    EXPECT_EQ(ends(ENDING_MS), 0u) << "1000 passes, then exit code 0";
    EXPECT_EQ(frames(), 1000);
    EXPECT_EQ(count->quit, 0) << "ended at its 1000th pass, not through a quit request";
    EXPECT_EQ(count->presents, 0);
    // (No presents to count the peeks between: each pass's one peek is in the count of passes.)
    EXPECT_EQ(count->oddpeeks, 0) << "PeekMessageA with a window filter, a message range or other flags";
    EXPECT_GE(count->direct3dcalls, 1);
    if (std::string(GetParam().file) == "dorvast.exe" && count->focused) {
        EXPECT_GE(count->creationcount, 1) << "no build went on to CreateDevice";
    }
}

} // namespace
} // namespace viewerrun
