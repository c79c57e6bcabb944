// windowsexit PROGRAM [ARGUMENTS...]: runs PROGRAM with its arguments on this
// process's standard handles and ends with the exit code Windows reports for it.
//
// Tests that load Direct3D in their own process run through it. Wine gives a
// process one second from leaving its server to its Unix exit, then kills it;
// the GL driver's teardown runs in that second, so on a loaded machine a test
// that passed and returned 0 could show up killed. This process loads no
// driver, and its exit code is the one the test program ended with.
#include <windows.h>

#include <cstdio>

namespace {

// The command line after this program's own name, as it was given.
char *arguments(char *line)
{
    bool quoted = false;
    for (; *line && (quoted || (*line != ' ' && *line != '\t')); ++line)
        if (*line == '"')
            quoted = !quoted;
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

} // namespace

int main()
{
    char *command = arguments(GetCommandLineA());
    if (!*command) {
        std::fprintf(stderr, "usage: windowsexit PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    // If this process is ended (a test timeout), the job's last handle goes
    // with it and the program ends too instead of running on unseen.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit = {};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "windowsexit: cannot start %s (error %lu)\n", command, GetLastError());
        return 2;
    }
    if (job)
        AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
