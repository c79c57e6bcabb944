#include "commandinterpreter.h"
#include "boxdriver.h"

Interpreter interpreter;

namespace {

// The folder an interpreter started with `info` works in: the one the shell
// is handed, else the starting program's own current folder; for Windows'
// interpreter, the Windows folder in place of a network path.
std::string workingfolder(const SHELLEXECUTEINFOA &info)
{
    std::string folder;
    if (info.lpDirectory && *info.lpDirectory) {
        folder = info.lpDirectory;
    } else {
        char current[MAX_PATH];
        const DWORD length = GetCurrentDirectoryA(MAX_PATH, current);
        folder.assign(current, length < MAX_PATH ? length : 0);
    }
    const bool network = folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\';
    return network && interpreter.windowscommands && !interpreter.windowsfolder.empty() ? interpreter.windowsfolder
                                                                                         : folder;
}

// A command's file name as the interpreter resolves it: in the folder it works in.
std::string infolder(const std::string &folder, const std::string &name)
{
    return folder + "\\" + name;
}

// What Windows' interpreter does where Wine's does not: "copy" refuses a
// read-only or hidden destination and gives the copy the source's attributes;
// "del" refuses a read-only file and passes over a hidden or system one.
// "copy" is also widely reported to refuse a hidden or system source as if it
// were missing; `copyrefuseshidden` chooses that model. Returns the command's
// exit code.
DWORD windowscopy(const std::string &from, const std::string &to)
{
    const DWORD existing = GetFileAttributesA(to.c_str());
    if (existing != NO_FILE && (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
        return 1; // "Access is denied."
    const DWORD attributes = GetFileAttributesA(from.c_str());
    if (interpreter.copyrefuseshidden && attributes != NO_FILE &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        return 1; // "The system cannot find the file specified."
    if (attributes == NO_FILE || !CopyFileA(from.c_str(), to.c_str(), FALSE))
        return 1;
    SetFileAttributesA(to.c_str(), attributes);
    return 0;
}
DWORD windowsdel(const std::string &name)
{
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != NO_FILE &&
        !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        DeleteFileA(name.c_str());
    return 0;
}

// The run's "copy" or "del" (its interpreter's parameters) done as Windows
// does it in `folder`; the command's exit code.
DWORD windowscommand(const std::string &folder, const std::string &command)
{
    if (command == "/d /c copy blank.bmp temp.bmp")
        return windowscopy(infolder(folder, "blank.bmp"), infolder(folder, "temp.bmp"));
    if (command.rfind("/d /c del ", 0) == 0)
        return windowsdel(infolder(folder, command.substr(10)));
    return 1;
}

// A process that has already ended with `code`, one started once for each
// code: under emulation an interpreter takes seconds to start.
HANDLE endedprocess(DWORD code)
{
    static std::vector<std::pair<DWORD, HANDLE>> ended;
    HANDLE process = nullptr;
    for (const auto &e : ended)
        if (e.first == code)
            process = e.second;
    if (!process) {
        std::string command = "cmd.exe /d /c exit " + std::to_string(LONG(code));
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                            &pi))
            return nullptr;
        CloseHandle(pi.hThread);
        WaitForSingleObject(pi.hProcess, INFINITE);
        process = pi.hProcess;
        ended.push_back({code, process});
    }
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

} // namespace

BOOL startinterpreter(SHELLEXECUTEINFOA *info, decltype(&ShellExecuteExA) realshell)
{
    const std::string parameters = info->lpParameters, folder = workingfolder(*info);
    interpreter.folders.push_back(folder);
    if (interpreter.unusual == parameters && interpreter.start != Start::RUNS) {
        info->hProcess = nullptr;
        switch (interpreter.start) {
        case Start::NO_PROCESS:
            info->hInstApp = reinterpret_cast<HINSTANCE>(33); // above 32: success
            return TRUE;
        case Start::BLOCKED:
            info->hInstApp = reinterpret_cast<HINSTANCE>(SE_ERR_ACCESSDENIED);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        case Start::FAILS:
            info->hProcess = endedprocess(interpreter.exitcode);
            info->hInstApp = reinterpret_cast<HINSTANCE>(33);
            return info->hProcess != nullptr;
        default:
            info->hInstApp = reinterpret_cast<HINSTANCE>(SE_ERR_FNF);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
    }
    BOOL started;
    if (interpreter.stuckcommand == parameters) { // as an interpreter waiting for an answer
        SHELLEXECUTEINFOA standin = *info;
        const std::string program = ownfolder() + "\\stuckcmd.exe";
        standin.lpFile = program.c_str();
        standin.lpParameters = nullptr;
        started = realshell(&standin);
        info->hProcess = standin.hProcess;
        interpreter.stuckrun = info->hProcess;
        DuplicateHandle(GetCurrentProcess(), info->hProcess, GetCurrentProcess(), &interpreter.stuck, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    } else if (interpreter.windowscommands &&
               (parameters == "/d /c copy blank.bmp temp.bmp" || parameters == "/d /c del temp.bmp")) {
        // Done here as Windows does it; the interpreter only ends with that command's code.
        const DWORD code = windowscommand(folder, parameters);
        SHELLEXECUTEINFOA standin = *info;
        standin.lpParameters = code ? "/d /c exit 1" : "/d /c exit 0";
        started = realshell(&standin);
        info->hProcess = standin.hProcess;
    } else if (interpreter.endedcommands) {
        info->hProcess = endedprocess(windowscommand(folder, parameters));
        started = info->hProcess != nullptr;
    } else {
        started = realshell(info);
    }
    return started;
}

void endstuck()
{
    if (interpreter.stuck) {
        TerminateProcess(interpreter.stuck, 1);
        WaitForSingleObject(interpreter.stuck, 10000); // it works in the scratch folder, which cannot go while it runs
        CloseHandle(interpreter.stuck);
        interpreter.stuck = nullptr;
    }
}
