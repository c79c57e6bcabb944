// The command interpreter (cmd.exe) as Velqua's run starts it, modelled for
// the calls tests: how each start fares (started, refused, started without a
// process, or a process that fails), what its "copy" and "del" do in the folder
// it works in, and a stand-in that never ends.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// How the interpreter for one command (its parameters) fares.
enum class Start {
    RUNS,       // as asked
    NOT_FOUND,  // the shell fails: no such program
    BLOCKED,    // the shell fails: access denied, as where policy blocks the interpreter
    NO_PROCESS, // the shell reports success but hands back no process (it passed the request on)
    FAILS,      // a process that ends with `exitcode` without doing the command
};

// What the interpreters of one run do; each run starts from `interpreter = Interpreter{}`.
struct Interpreter {
    bool windowscommands = false;   // "copy" and "del" act as Windows' interpreter does
    bool copyrefuseshidden = false; // ... and its "copy" refuses a hidden or system source
    bool endedcommands = false; // every "del" and "copy" acts so here and hands back an ended process
    std::string unusual;        // the command whose interpreter fares as `start` says
    Start start = Start::RUNS;
    DWORD exitcode = 1; // Start::FAILS: the code its process ends with
    std::vector<std::string> folders; // the folder each interpreter started works in
    // With windowscommands: Windows' interpreter takes no network path as its
    // current folder ("CMD does not support UNC paths as current directories")
    // and works in the Windows folder instead; this folder stands for it.
    std::string windowsfolder;

    // The command that never ends.
    std::string stuckcommand;  // its parameters
    HANDLE stuckrun = nullptr; // the run's own handle on its process, until the first wait on it
    HANDLE stuck = nullptr;    // the test's own handle on that process
};
extern Interpreter interpreter;

constexpr DWORD NO_FILE = INVALID_FILE_ATTRIBUTES;

// Starts the interpreter `info` asks for as the model says, through the
// shell's own `realshell` where a real one runs; the shell's result.
BOOL startinterpreter(SHELLEXECUTEINFOA *info, decltype(&ShellExecuteExA) realshell);

// Ends the command that never ends, if it was started.
void endstuck();
