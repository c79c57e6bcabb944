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
    struct Case {
        std::string name;
        int getdibits, write;
        Write how; // of the write that fails
        bool create;
        std::vector<std::string> tail; // after "GetDIBits size"
        int resize = 0;                 // this capture reports another image size
        LONG by = 0;
        int fewerrows = 0; // this capture copies one row fewer
        LONG width = 0, height = 0; // the template as GetObjectA describes it, ...
        DWORD image = 0;            // ... and its 16-bit image as the first capture reports it
    };
    std::vector<Case> cases = {
        {"first capture", 1, 0, Write::FAILS, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        {"second capture", 2, 0, Write::FAILS, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}},
        // The 100 x 50 template's 16-bit image is 10000 bytes; any other size is refused.
        {"first capture reports more", 0, 0, Write::FAILS, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 1, 4},
        {"first capture reports less", 0, 0, Write::FAILS, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 1, -200},
        {"second capture reports more", 0, 0, Write::FAILS, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 2, 4096},
        {"second capture reports less", 0, 0, Write::FAILS, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 2, -4},
        // 50 rows asked for, 49 copied: the last row would be written as it was never filled.
        {"second capture copies fewer rows", 0, 0, Write::FAILS, false,
         {"GetDIBits pixels", "MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 0, 0, 2},
        // 1 x 300,000,000: rows of 4 bytes, 1,200,000,000 in all, too large for the fixed buffer,
        // and a buffer of that size cannot be had (the allocator refuses it): no second capture.
        {"no buffer for the image", 0, 0, Write::FAILS, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 0, 0, 0, 1, 300000000, 1200000000},
        // 1 x 1,073,741,809: 4,294,967,236 bytes, the largest 16-bit image whose file (58 bytes
        // more, 4,294,967,294) still fits in 32 bits: it gets as far as asking for its buffer.
        {"no buffer for the largest image a file can hold", 0, 0, Write::FAILS, false,
         {"MessageBoxA GETDIBITS ERROR", "DeleteDC", "DeleteObject bitmap"}, 0, 0, 0, 1, 1073741809, 4294967236u},
        {"create", 0, 0, Write::FAILS, true,
         concat(capture, {"MessageBoxA FILE ERROR2", "DeleteDC", "DeleteObject bitmap"})},
    };
    // Each write of out.bmp's three pieces fails in each way a write can: the run
    // reports that piece and writes nothing after it.
    const struct {
        const char *piece, *message;
        std::vector<std::string> writes; // the writes up to the one that fails
    } pieces[] = {
        {"header", "File header error!", {"WriteFile 14"}},
        {"info", "BITMAPINFO error!", {"WriteFile 14", "WriteFile 44"}},
        {"pixel", "BUMPILE error!", {"WriteFile 14", "WriteFile 44", "WriteFile 10000"}},
    };
    const struct {
        const char *name;
        Write how;
    } ways[] = {{"write", Write::FAILS},
                {"write that fails with every byte counted", Write::FAILS_COUNTED},
                {"short write", Write::SHORT},
                {"write of nothing", Write::NOTHING}};
    for (int p = 0; p < 3; p++)
        for (const auto &w : ways)
            cases.push_back({std::string(pieces[p].piece) + " " + w.name, 0, p + 1, w.how, false,
                             concat(concat(capture, pieces[p].writes),
                                    {std::string("MessageBoxA ") + pieces[p].message, "DeleteDC",
                                     "CloseHandle file", "DeleteObject bitmap"})});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshrun());
        state.failgetdibits = c.getdibits;
        state.failwrite = c.write;
        state.writefailure = c.how;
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
