// Velqua's commands ("del out.bmp", "copy blank.bmp temp.bmp", "del
// temp.bmp") run by an interpreter that never ends, cannot start, or acts as
// Windows' does on files with attributes and on folders: only the copy
// decides the run (commandinterpreter.h models the interpreter).
#include "bmpfiles.h"
#include "networkfolder.h"
#include "velquaplatform.h"
#include "velquarun.h"

#include <fstream>
#include <set>

namespace {

// How a run ends when one command counts as not done: only the copy decides,
// since out.bmp is replaced anyway and temp.bmp is scratch.
const struct {
    const char *command;
    int code;
    const char *message;
} NOT_DONE[] = {
    {"/d /c del out.bmp", 0, "DONE!"},
    {"/d /c copy blank.bmp temp.bmp", 1, "BITMAP ERROR"},
    {"/d /c del temp.bmp", 0, "DONE!"},
};

// An interpreter waiting for an answer in its hidden window is ended after a
// minute (here the wait is cut short); only the copy decides the outcome:
// out.bmp is replaced anyway, and temp.bmp is scratch. A copy that was cut
// off never counts as made: the older temp.bmp of an earlier run, there each
// time, is never loaded in its place.
TEST_F(VelquaCalls, CommandThatNeverEndsIsEnded)
{
    for (const auto &c : NOT_DONE) {
        SCOPED_TRACE(c.command);
        ASSERT_NO_FATAL_FAILURE(freshrun());
        ASSERT_TRUE(writebmp("temp.bmp", 30, 20, 24, [](int, int) { return 0xFF0000u; }));
        interpreter.stuckcommand = c.command;
        state.stuckwaitcap = 2000;
        EXPECT_EQ(velquarun(), c.code);
        EXPECT_EQ(state.trace.back(), std::string("MessageBoxA ") + c.message);
        EXPECT_EQ(traced("LoadImageA"), c.code == 0) << "the older temp.bmp was loaded";
        EXPECT_EQ(state.boxflags.size(), 1u);
        expectboundedwaits();
        EXPECT_EQ(state.commandsended, 1);
        ASSERT_NE(interpreter.stuck, nullptr);
        EXPECT_EQ(WaitForSingleObject(interpreter.stuck, 0), WAIT_OBJECT_0) << "the run left it running";
        endstuck();
    }
}

// An interpreter that cannot be started (the shell fails: no such program,
// or access denied as where policy blocks it; or it reports success but hands
// back no process), or one whose process ends in failure (any code but 0:
// 1, 2, 259, which a process can end with though it reads as still running,
// and -1) runs no command. A copy that was never made is a "BITMAP ERROR":
// the older temp.bmp of an earlier run, there each time, is never loaded in
// its place. The deletions decide nothing: out.bmp is replaced anyway (10,058
// bytes: the 100 x 50 template at 16 bits and its 58 bytes of headers), and
// temp.bmp is scratch.
TEST_F(VelquaCalls, InterpreterThatCannotStartIsNeverACopyMade)
{
    endedcommands = true;
    const struct {
        const char *command;
        int code;
        const char *message;
        bool tempstays;
    } commands[] = {
        {"/d /c del out.bmp", 0, "DONE!", false},
        {"/d /c copy blank.bmp temp.bmp", 1, "BITMAP ERROR", true},
        {"/d /c del temp.bmp", 0, "DONE!", true},
    };
    const struct {
        const char *name;
        Start start;
        DWORD exitcode = 1;
    } starts[] = {
        {"not started: no such program", Start::NOT_FOUND},
        {"not started: access denied", Start::BLOCKED},
        {"started without a process", Start::NO_PROCESS},
        {"ended with code 1", Start::FAILS, 1},
        {"ended with code 2", Start::FAILS, 2},
        {"ended with code 259", Start::FAILS, STILL_ACTIVE},
        {"ended with code -1", Start::FAILS, 0xFFFFFFFF},
    };
    for (const auto &c : commands)
        for (const auto &s : starts) {
            SCOPED_TRACE(std::string(c.command) + ", " + s.name);
            ASSERT_NO_FATAL_FAILURE(freshrun());
            ASSERT_TRUE(writebmp("temp.bmp", 30, 20, 24, [](int, int) { return 0xFF0000u; }));
            ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
            interpreter.unusual = c.command;
            interpreter.start = s.start;
            interpreter.exitcode = s.exitcode;
            EXPECT_EQ(velquarun(), c.code);
            EXPECT_EQ(state.trace.back(), std::string("MessageBoxA ") + c.message);
            EXPECT_EQ(state.boxflags.size(), 1u);
            EXPECT_EQ(traced("LoadImageA"), c.code == 0) << "the older temp.bmp was loaded";
            if (c.code == 0) {
                EXPECT_TRUE(!state.captures.empty() && state.captures[0].biWidth == 100)
                    << "drawn over the template, not an older copy";
                EXPECT_EQ(readfile("out.bmp").size(), 10058u);
            }
            EXPECT_EQ(GetFileAttributesA("temp.bmp") != NO_FILE, c.tempstays);
        }
}

// A wait on an interpreter that fails (WAIT_FAILED) counts as one that ran
// out: the interpreter is ended and its command counts as not done, even
// where it was done (here each command is, and its process has ended with
// code 0). Only the copy decides: a "BITMAP ERROR", the copy never loaded.
TEST_F(VelquaCalls, WaitThatFailsCountsAsACommandNotDone)
{
    for (const auto &c : NOT_DONE) {
        SCOPED_TRACE(c.command);
        ASSERT_NO_FATAL_FAILURE(freshrun());
        interpreter.endedcommands = true; // the command done, its process ended with its code
        state.failwaitcommand = c.command;
        EXPECT_EQ(velquarun(), c.code);
        EXPECT_EQ(state.trace.back(), std::string("MessageBoxA ") + c.message);
        EXPECT_EQ(state.boxflags.size(), 1u);
        EXPECT_EQ(traced("LoadImageA"), c.code == 0) << "a copy whose wait failed was loaded";
        EXPECT_EQ(state.failwaitrun, nullptr) << "the failing wait never came";
        expectboundedwaits();
    }
}

// A read-only, hidden or system template, or such a scratch copy left by an
// earlier run, under Windows' rules for "copy" and "del": the run still
// succeeds and leaves no temp.bmp, and the template keeps its attributes.
TEST_F(VelquaCalls, ScratchCopyAttributesNeverStopTheRunOrKeepTheCopy)
{
    const struct {
        const char *file;
        DWORD attribute;
    } cases[] = {
        {"blank.bmp", FILE_ATTRIBUTE_READONLY},   {"blank.bmp", FILE_ATTRIBUTE_HIDDEN},
        {"blank.bmp", FILE_ATTRIBUTE_SYSTEM},     {"temp.bmp", FILE_ATTRIBUTE_READONLY},
        {"temp.bmp", FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with attribute " + std::to_string(c.attribute));
        ASSERT_NO_FATAL_FAILURE(freshrun());
        interpreter.windowscommands = true;
        if (std::string(c.file) == "temp.bmp") { // an older copy of another picture
            ASSERT_TRUE(writebmp("temp.bmp", 30, 20, 24, [](int, int) { return 0xFF0000u; }));
        }
        ASSERT_TRUE(SetFileAttributesA(c.file, c.attribute));
        ASSERT_EQ(GetFileAttributesA(c.file) & c.attribute, c.attribute) << "the attribute did not hold";
        EXPECT_EQ(velquarun(), 0);
        EXPECT_EQ(state.trace.back(), "MessageBoxA DONE!");
        EXPECT_EQ(GetFileAttributesA("temp.bmp"), NO_FILE) << "temp.bmp stayed behind";
        if (std::string(c.file) == "blank.bmp") {
            EXPECT_EQ(GetFileAttributesA("blank.bmp") & c.attribute, c.attribute) << "the template was changed";
        }
        EXPECT_TRUE(!state.captures.empty() && state.captures[0].biWidth == 100)
            << "drawn over the template, not an older copy";
    }
}

// "copy" would put the template inside a folder named temp.bmp; the run
// fails before any copy and leaves the folder as it was.
TEST_F(VelquaCalls, ScratchCopyThatIsAFolderIsABitmapErrorAndTheFolderStaysAsItWas)
{
    ASSERT_TRUE(CreateDirectoryA("temp.bmp", nullptr));
    std::ofstream("temp.bmp\\kept.txt") << "kept\n";
    EXPECT_EQ(velquarun(), 1);
    EXPECT_EQ(state.trace.back(), "MessageBoxA BITMAP ERROR");
    EXPECT_FALSE(traced("ShellExecuteExA /d /c copy"));
    EXPECT_FALSE(traced("LoadImageA"));
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA("temp.bmp\\*", &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::set<std::string> names;
    do
        names.insert(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "kept.txt"}));
}

// Where Windows' "copy" refuses a hidden or system template (the model
// chosen here; the other, a copy with the template's attributes, is
// ScratchCopyAttributesNeverStopTheRunOrKeepTheCopy), the run is a
// "BITMAP ERROR" that leaves neither temp.bmp nor out.bmp, and the template
// keeps its attributes.
TEST_F(VelquaCalls, HiddenOrSystemTemplateThatCopyRefusesIsABitmapErrorAndLeavesNothing)
{
    for (const DWORD attribute : {DWORD(FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM)}) {
        SCOPED_TRACE("blank.bmp with attribute " + std::to_string(attribute));
        ASSERT_NO_FATAL_FAILURE(freshrun());
        interpreter.windowscommands = true;
        interpreter.copyrefuseshidden = true;
        ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0x123456u; })); // an earlier run's
        ASSERT_TRUE(SetFileAttributesA("blank.bmp", attribute));
        EXPECT_EQ(velquarun(), 1);
        EXPECT_EQ(state.trace.back(), "MessageBoxA BITMAP ERROR");
        EXPECT_EQ(GetFileAttributesA("temp.bmp"), NO_FILE);
        EXPECT_EQ(GetFileAttributesA("out.bmp"), NO_FILE);
        EXPECT_EQ(GetFileAttributesA("blank.bmp") & attribute, attribute) << "the template was changed";
    }
}

// In a working folder given by a network path, Windows' interpreter would
// work in the Windows folder (modelled here by a folder that holds a template
// and an old output of its own): the run starts no interpreter there, shows
// one box and leaves both folders as they were.
TEST_F(VelquaCalls, NetworkFolderStartsNoCommand)
{
    const std::string local = scratch->path();
    const std::string share = administrativeshare(local);
    ASSERT_FALSE(share.empty()) << local;
    if (GetFileAttributesA(share.c_str()) == NO_FILE) {
        if (underwine())
            FAIL() << "the prefix maps no " << share << " (scripts/wine-env.sh and scripts/wine32.sh make it)";
        GTEST_SKIP() << "no administrative share reaches " << local;
    }
    const std::string windows = scratch->at("windows");
    ASSERT_TRUE(CreateDirectoryA(windows.c_str(), nullptr));
    ASSERT_TRUE(writebmp(windows + "\\blank.bmp", 40, 30, 24, [](int, int) { return 0x00FF00u; }));
    ASSERT_TRUE(writebmp(windows + "\\out.bmp", 3, 3, 24, [](int, int) { return 0u; }));
    ASSERT_TRUE(writebmp("out.bmp", 3, 3, 24, [](int, int) { return 0u; }));
    interpreter.windowscommands = true;
    interpreter.windowsfolder = windows;
    const auto windowsbefore = std::make_pair(readfile(windows + "\\blank.bmp"), readfile(windows + "\\out.bmp"));
    const auto workingbefore = std::make_pair(readfile("blank.bmp"), readfile("out.bmp"));

    ASSERT_TRUE(SetCurrentDirectoryA(share.c_str()));
    const int code = velquarun();
    SetCurrentDirectoryA(local.c_str());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(state.trace,
              (std::vector<std::string>{"GdiplusStartup", std::string("MessageBoxA ") + NETWORK_FOLDER_BOX}));
    EXPECT_TRUE(interpreter.folders.empty()) << "an interpreter started in " << interpreter.folders.front();
    EXPECT_EQ(std::make_pair(readfile(windows + "\\blank.bmp"), readfile(windows + "\\out.bmp")), windowsbefore);
    EXPECT_EQ(std::make_pair(readfile("blank.bmp"), readfile("out.bmp")), workingbefore);
    EXPECT_EQ(GetFileAttributesA("temp.bmp"), NO_FILE);
    EXPECT_EQ(GetFileAttributesA((windows + "\\temp.bmp").c_str()), NO_FILE);
}

} // namespace
