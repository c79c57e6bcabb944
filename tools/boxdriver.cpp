#include "boxdriver.h"

namespace {

struct Search {
    DWORD pid;
    const char *classname;
    HWND found;
};

BOOL CALLBACK findwindow(HWND window, LPARAM param)
{
    auto *search = reinterpret_cast<Search *>(param);
    DWORD pid = 0;
    char cls[64] = "";
    GetWindowThreadProcessId(window, &pid);
    GetClassNameA(window, cls, sizeof cls);
    if (pid == search->pid && lstrcmpA(cls, search->classname) == 0 && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

Box readbox(HWND box)
{
    char text[1024] = "", caption[256] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    GetWindowTextA(box, caption, sizeof caption);
    std::vector<int> buttons;
    for (int id = IDOK; id <= IDCONTINUE; id++)
        if (IsWindowVisible(GetDlgItem(box, id)))
            buttons.push_back(id);
    return {caption, text, (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, buttons};
}

} // namespace

HWND findprocesswindow(DWORD pid, const char *classname)
{
    Search search = {pid, classname, nullptr};
    EnumWindows(findwindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ownfolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string s = path;
    return s.substr(0, s.find_last_of("\\/"));
}

BoxRun runwithboxes(const std::string &program, const std::string &directory, int seconds,
                    const std::function<void(HANDLE process, const Box &box)> &onbox,
                    const std::function<void(DWORD pid)> &beforestart)
{
    BoxRun run;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string commandline = "\"" + program + "\"";
    if (!CreateProcessA(program.c_str(), &commandline[0], nullptr, nullptr, FALSE, beforestart ? CREATE_SUSPENDED : 0,
                        nullptr, directory.empty() ? nullptr : directory.c_str(), &si, &pi))
        return run;
    run.started = true;
    if (beforestart) {
        beforestart(pi.dwProcessId);
        ResumeThread(pi.hThread);
    }
    const ULONGLONG deadline = GetTickCount64() + 1000ull * seconds;
    while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
        if (GetTickCount64() > deadline) {
            TerminateProcess(pi.hProcess, 255);
            WaitForSingleObject(pi.hProcess, INFINITE);
            break;
        }
        HWND box = findprocesswindow(pi.dwProcessId, "#32770");
        if (!box)
            continue;
        run.boxes.push_back(readbox(box));
        if (onbox)
            onbox(pi.hProcess, run.boxes.back());
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        // Wait for this box to go before looking for another.
        while (IsWindow(box) && WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT &&
               GetTickCount64() < deadline) {
        }
    }
    run.finished = GetTickCount64() <= deadline;
    GetExitCodeProcess(pi.hProcess, &run.exitcode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return run;
}
