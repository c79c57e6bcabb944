// Velqua's run when a platform call fails: the message each failure shows,
// and what the run gives back after it (velquaplatform.h makes the calls fail).
#include "bmpfiles.h"
#include "velquaplatform.h"
#include "velquarun.h"

#include <algorithm>
#include <fstream>

namespace {

TEST_F(VelquaCalls, EachFailureShowsItsMessageThenGivesBackWhatItHolds)
{
    endedcommands = true;
    const std::vector<std::string> capture = {"GetDIBits pixels", "CreateFileA out.bmp"};
    const struct {
        const char *name;
        int getdibits, write;
        bool shortwrite, create;
        std::vector<std::string> tail; // after "GetDIBits size"
        int resize = 0;                 // this capture reports another image size
        LONG by = 0;
        int fewerrows = 0; // this capture copies one row fewer
        LONG width = 0, height = 0; // the template as GetObjectA describes it, ...
        DWORD image = 0;            // ... and its 16-bit image as the first capture reports it
    } cases[] = {
        {"first capture", 1, 0, false, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        {"second capture", 2, 0, false, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        // The 100 x 50 template's 16-bit image is 10000 bytes; any other size is refused.
        {"first capture reports more", 0, 0, false, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 1, 4},
        {"first capture reports less", 0, 0, false, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 1, -200},
        {"second capture reports more", 0, 0, false, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 2, 4096},
        // 50 rows asked for, 49 copied: the last row would be written as it was never filled.
        {"second capture copies fewer rows", 0, 0, false, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 0, 0, 2},
        // 1 x 300,000,000: rows of 4 bytes, 1,200,000,000 in all, too large for the fixed buffer,
        // and a buffer of that size cannot be had (the allocator refuses it): no second capture.
        {"no buffer for the image", 0, 0, false, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 0, 0, 0, 1, 300000000, 1200000000},
        {"create", 0, 0, false, true,
         concat(capture, {"MessageBoxA FILE ERROR2", "DeleteDC", "DeleteObject bitmap"})},
        {"header write", 0, 1, false, false,
         concat(capture, {"WriteFile 14", "MessageBoxA File header error!", "DeleteDC", "CloseHandle file",
                          "DeleteObject bitmap"})},
        {"short header write", 0, 1, true, false,
         concat(capture, {"WriteFile 14", "MessageBoxA File header error!", "DeleteDC", "CloseHandle file",
                          "DeleteObject bitmap"})},
        {"info write", 0, 2, false, false,
         concat(capture, {"WriteFile 14", "WriteFile 44", "MessageBoxA BITMAPINFO error!", "DeleteDC",
                          "CloseHandle file", "DeleteObject bitmap"})},
        {"short info write", 0, 2, true, false,
         concat(capture, {"WriteFile 14", "WriteFile 44", "MessageBoxA BITMAPINFO error!", "DeleteDC",
                          "CloseHandle file", "DeleteObject bitmap"})},
        {"pixel write", 0, 3, false, false,
         concat(capture, {"WriteFile 14", "WriteFile 44", "WriteFile 10000", "MessageBoxA BUMPILE error!",
                          "DeleteDC", "CloseHandle file", "DeleteObject bitmap"})},
        {"short pixel write", 0, 3, true, false,
         concat(capture, {"WriteFile 14", "WriteFile 44", "WriteFile 10000", "MessageBoxA BUMPILE error!",
                          "DeleteDC", "CloseHandle file", "DeleteObject bitmap"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshrun());
        state.failgetdibits = c.getdibits;
        state.failwrite = c.write;
        state.shortwrite = c.shortwrite;
        state.failcreate = c.create;
        state.resizecapture = c.resize;
        state.resizeby = c.by;
        state.fewerrows = c.fewerrows;
        state.reportwidth = c.width;
        state.reportheight = c.height;
        state.reportimage = c.image;
        EXPECT_EQ(velquarun(), 1);
        EXPECT_EQ(state.trace, concat(opening, c.tail));
        EXPECT_EQ(state.hugerequests, c.image ? std::vector<std::uint64_t>{c.image} : std::vector<std::uint64_t>{})
            << "the buffers asked for";
        EXPECT_EQ(state.boxflags, std::vector<UINT>{MB_SETFOREGROUND});
        EXPECT_NE(GetFileAttributesA("temp.bmp"), INVALID_FILE_ATTRIBUTES) << "temp.bmp stays after a failure";
    }
}

TEST_F(VelquaCalls, GdiplusThatDoesNotStartIsReportedAndNothingIsTouched)
{
    ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
    const auto before = readfile("out.bmp");
    state.failstartup = true;
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(state.trace, (std::vector<std::string>{"GdiplusStartup", "MessageBoxA GDIPLUS ERROR"}));
    EXPECT_EQ(state.boxflags, std::vector<UINT>{MB_SETFOREGROUND});
    EXPECT_EQ(readfile("out.bmp"), before);
}

// "del" asks before it empties a folder; one named out.bmp can never become the
// output, so the run fails at its creation and asks nothing.
TEST_F(VelquaCalls, OutputThatIsAFolderIsFileError2AndNothingAsks)
{
    ASSERT_TRUE(CreateDirectoryA("out.bmp", nullptr));
    std::ofstream("out.bmp\\kept.txt") << "kept\n";
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(state.trace.back(), "DeleteObject bitmap");
    EXPECT_NE(std::find(state.trace.begin(), state.trace.end(), "MessageBoxA FILE ERROR2"), state.trace.end());
    EXPECT_EQ(state.commandsended, 0) << "a command waited for an answer";
    EXPECT_NE(GetFileAttributesA("out.bmp\\kept.txt"), INVALID_FILE_ATTRIBUTES);
}

} // namespace
