// Velqua's run as it succeeds: every platform call in order, with its
// arguments, for the template of every test (100 x 50) and for one larger than
// the run's fixed pixel buffer. The calls are watched in-process
// (velquaplatform.h).
#include "bmpfiles.h"
#include "velquaplatform.h"
#include "velquarun.h"

namespace {

TEST_F(VelquaCalls, SuccessfulRunCallsInOrder)
{
    EXPECT_EQ(velquarun(), 0);
    EXPECT_EQ(state.trace,
              concat(opening, {"GetDIBits pixels", "CreateFileA out.bmp", "WriteFile 14", "WriteFile 44",
                               "WriteFile 10000", "DeleteDC", "CloseHandle file", "ShellExecuteExA /d /c del temp.bmp",
                               "DeleteObject bitmap", "MessageBoxA DONE!"}));
    EXPECT_EQ(state.boxflags, std::vector<UINT>{MB_SETFOREGROUND | MB_SYSTEMMODAL});

    // out.bmp: read and write, shared with no one, replaced when present, plain attributes.
    EXPECT_EQ(state.outcreation.access, DWORD(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(state.outcreation.share, 0u);
    EXPECT_FALSE(state.outcreation.security);
    EXPECT_EQ(state.outcreation.disposition, DWORD(CREATE_ALWAYS));
    EXPECT_EQ(state.outcreation.flags, DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(state.outcreation.templ);

    // The grid: column by column, each column from row 0 down.
    ASSERT_EQ(state.cells.size(), 1365u);
    for (int i = 0; i < 1365; i++)
        EXPECT_EQ(state.cells[i], std::make_pair(i / 39, i % 39)) << i;

    // Both captures get the record set up for a 16-bit picture of the template's size.
    ASSERT_EQ(state.captures.size(), 2u);
    const BITMAPINFOHEADER &h = state.captures[0];
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 100);
    EXPECT_EQ(h.biHeight, 50);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 16);
    EXPECT_EQ(h.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(h.biXPelsPerMeter, 7560);
    EXPECT_EQ(h.biYPelsPerMeter, 7560);
    EXPECT_EQ(state.captures[1].biSizeImage, 10000u);

    // The interpreter is started hidden, by its full path in the system directory,
    // without the shell's own error boxes; every command line starts with /d.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_EQ(state.shells.size(), 3u);
    for (const SHELLEXECUTEINFOA &s : state.shells) {
        EXPECT_EQ(s.cbSize, sizeof s);
        EXPECT_EQ(s.fMask, ULONG(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI));
        EXPECT_EQ(s.hwnd, nullptr);
        EXPECT_STREQ(s.lpVerb, "OPEN");
        EXPECT_EQ(s.lpDirectory, nullptr);
        EXPECT_EQ(s.nShow, SW_HIDE);
    }
    for (const std::string &file : state.shellfiles)
        EXPECT_EQ(file, std::string(system) + "\\cmd.exe");
    EXPECT_EQ(state.commandwaits.size(), 3u);
    expectboundedwaits();
    EXPECT_EQ(state.commandsended, 0);
}

// A template whose 16-bit image exceeds the fixed buffer is captured into one
// that holds it, zeroed like the fixed one, and exactly that image is written.
TEST_F(VelquaCalls, LargerTemplateIsCapturedIntoABufferThatHoldsIt)
{
    // 1600 x 2155: rows of 3200 bytes, 6,896,000 bytes in all, 2,368 more than the fixed buffer holds.
    ASSERT_TRUE(writebmp("blank.bmp", 1600, 2155, 24, [](int x, int y) { return std::uint32_t(x ^ y); }));
    EXPECT_EQ(velquarun(), 0);
    EXPECT_EQ(state.trace,
              concat(opening, {"GetDIBits pixels", "CreateFileA out.bmp", "WriteFile 14", "WriteFile 44",
                               "WriteFile 6896000", "DeleteDC", "CloseHandle file",
                               "ShellExecuteExA /d /c del temp.bmp", "DeleteObject bitmap", "MessageBoxA DONE!"}));
    ASSERT_EQ(state.pixelcaptures.size(), 1u);
    EXPECT_TRUE(state.pixelcaptures[0].held) << "the capture ran past its buffer's end";
    EXPECT_TRUE(state.pixelcaptures[0].zeroed);
}

} // namespace
