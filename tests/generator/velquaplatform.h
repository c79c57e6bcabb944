// Velqua's run driven in-process with its platform calls watched (and, for
// failures the platform will not produce on demand, made to fail) through
// this module's import table: what the hooks record, what they make fail, and
// the fixture that hooks them once and gives each run a fresh folder.
#pragma once

#include "commandinterpreter.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

constexpr std::uint64_t FIXED_BUFFER = 6893632; // bytes of the run's static pixel buffer

struct Creation {
    DWORD access, share, disposition, flags;
    bool security, templ;
};

struct PixelCapture {
    bool held;   // the buffer holds the whole image
    bool zeroed; // a buffer beyond the fixed one is zero when the capture gets it
};

// How the write the hooks make fail fails: each a failure the run must see.
enum class Write {
    FAILS,            // returns FALSE, nothing written
    FAILS_COUNTED,    // returns FALSE, though its count says every byte was written
    SHORT,            // succeeds one byte short
    NOTHING,          // succeeds with nothing written
};

// Everything the hooks record and every failure they are told to make, for
// one run; each run starts from `state = State{}`.
struct State {
    // What the run did.
    std::vector<std::string> trace;
    std::vector<std::pair<int, int>> cells;
    std::vector<SHELLEXECUTEINFOA> shells;
    std::vector<std::string> shellfiles; // lpFile lives only for the call
    std::vector<BITMAPINFOHEADER> captures;
    std::vector<PixelCapture> pixelcaptures;
    std::vector<UINT> boxflags;
    Creation outcreation = {};
    std::set<HANDLE> files;          // files the run holds open
    HBITMAP loaded = nullptr;        // the template as loaded
    HGDIOBJ replaced = nullptr;      // what selecting the template into its context replaced
    std::vector<std::uint64_t> hugerequests; // allocations larger than any template the tests load needs
    int getdibitscalls = 0, writecalls = 0;
    std::set<HANDLE> commands;       // interpreter processes the run holds
    std::vector<DWORD> commandwaits; // the time-outs of the run's waits on them
    int commandsended = 0;           // waits that ran out: a command the run had to end

    // What the hooks make fail.
    int failgetdibits = 0, failwrite = 0; // which call fails (1-based), 0 for none
    Write writefailure = Write::FAILS; // how the failing write fails
    bool failcreate = false, failstartup = false;
    int resizecapture = 0; // this capture (1-based) reports biSizeImage off by `resizeby`
    LONG resizeby = 0;
    int fewerrows = 0;     // this capture (1-based) reports one row fewer than it was asked for
    // GetObjectA describes the template as this large, and the first capture reports its
    // 16-bit image as this many bytes, without the platform making such a picture.
    LONG reportwidth = 0, reportheight = 0;
    DWORD reportimage = 0;
    // The first wait on this command's interpreter (its parameters) fails
    // (WAIT_FAILED) at once, as a wait on a handle the platform refuses.
    std::string failwaitcommand;
    HANDLE failwaitrun = nullptr; // the run's handle on that interpreter, until the wait
    // The waits. No wait here lasts longer, so a fault cannot hang the suite; the run's own
    // bound, so normal commands are never cut short here.
    DWORD waitcap = 60000;
    DWORD stuckwaitcap = 60000; // the first wait on the stuck command: its minute cut short
};
extern State state;

// Under emulation an interpreter takes seconds to start. Where the commands
// are not what a test is about, the shipped build's run is handed a process
// that has already ended with the command's code.
constexpr bool EMULATED = sizeof(void *) == 4;

class VelquaCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override { freshrun(); }
    void TearDown() override
    {
        endstuck();
        scratch.reset();
    }

    // A run from nothing: the hooks' state and the interpreter's as new and a
    // new scratch folder, entered, that holds only the 100 x 50 template. Each
    // case of a table starts with one.
    void freshrun();

    std::optional<ScratchFolder> scratch;
    bool endedcommands = false; // the shipped build's cases run without starting interpreters
};

// The calls every run that gets as far as the first capture begins with.
extern const std::vector<std::string> opening;

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b);

// Whether the run made a call whose trace begins with `call`.
bool traced(const std::string &call);

// Every wait on an interpreter is bounded, and long enough for any real copy.
void expectboundedwaits();
