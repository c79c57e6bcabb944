// Runs fuzz cases in this process: each case writes its template as
// blank.bmp and calls the generator's run. The interpreter runs and the
// message boxes are answered here through this module's import table, so a
// case costs only the run's own work.
#include "fuzzworker.h"
#include "fuzzverdict.h"
#include "bmpdecode.h"
#include "cellora.h"
#include "fuzzreference.h"
#include "iathook.h"
#include "scratchfolder.h"
#include "templatemutator.h"
#include "velquarun.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

// What the hooks saw of one case's run; each case starts from `state = State{}`.
struct State {
    std::vector<std::string> boxes;
    std::int64_t loadedwidth = 0, loadedheight = 0;
    int loadercalls = 0;
    std::map<HANDLE, DWORD> commands; // stand-in process handles and the exit codes they report
} state;
std::uint64_t current; // the case under way, for the crash report

decltype(&ShellExecuteExA) realShellExecuteExA;
decltype(&GetExitCodeProcess) realGetExitCodeProcess;
decltype(&CloseHandle) realCloseHandle;
decltype(&LoadImageA) realLoadImageA;
decltype(&MessageBoxA) realMessageBoxA; // never called: the hook answers OK itself

// What "cmd.exe [/d] /c del NAME" and "... /c copy FROM TO" do, or false for
// any other command line. Like the interpreter's, del ends with 0 either way,
// copy with 1 when nothing was copied.
bool answer(const std::string &parameters, DWORD &code)
{
    std::istringstream words(parameters);
    std::string word, command, a, b, rest;
    words >> word;
    if (_stricmp(word.c_str(), "/d") == 0)
        words >> word;
    if (_stricmp(word.c_str(), "/c") != 0 || !(words >> command >> a))
        return false;
    const bool two = static_cast<bool>(words >> b);
    if (words >> rest)
        return false;
    if (_stricmp(command.c_str(), "del") == 0 && !two) {
        DeleteFileA(a.c_str());
        code = 0;
        return true;
    }
    if (_stricmp(command.c_str(), "copy") == 0 && two) {
        code = CopyFileA(a.c_str(), b.c_str(), FALSE) ? 0 : 1;
        return true;
    }
    return false;
}

// The started "process" is an event already set: the run's wait on it ends at once.
BOOL WINAPI hookShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    DWORD code;
    if (!info->lpParameters || !answer(info->lpParameters, code))
        return realShellExecuteExA(info); // a command this harness does not know runs for real
    info->hProcess = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    state.commands[info->hProcess] = code;
    return TRUE;
}
BOOL WINAPI hookGetExitCodeProcess(HANDLE process, LPDWORD code)
{
    const auto found = state.commands.find(process);
    if (found == state.commands.end())
        return realGetExitCodeProcess(process, code);
    *code = found->second;
    return TRUE;
}
BOOL WINAPI hookCloseHandle(HANDLE h)
{
    state.commands.erase(h);
    return realCloseHandle(h);
}
HANDLE WINAPI hookLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int w, int h, UINT flags)
{
    state.loadercalls++;
    HANDLE image = realLoadImageA(instance, name, type, w, h, flags);
    BITMAP bm = {};
    if (image && GetObjectA(image, sizeof bm, &bm)) {
        state.loadedwidth = bm.bmWidth;
        state.loadedheight = bm.bmHeight;
    }
    return image;
}
int WINAPI hookMessageBoxA(HWND, LPCSTR text, LPCSTR, UINT)
{
    state.boxes.push_back(text ? text : "");
    return IDOK;
}


// Templates of more pixels than this get no platform load and no pixel check
// (an RLE header may claim millions of rows over a few bytes).
constexpr std::uint64_t PIXEL_CHECK_LIMIT = 1u << 22;

// A template whose furthest read, by the verdict's reckoning, ends more than
// this past the file's end gets no padded loads: a loader reading that far
// would read past the padding too.
constexpr std::uint64_t PADDING_REACH_LIMIT = 1u << 16;
// Padding beyond the reckoned reach, for reads the reckoning does not know.
constexpr std::uint64_t PADDING_SLACK = 4096;

// One line per case: index, 0 (no fault), 1 (a fault of the run) or 2 (a
// platform fault), who finds the template unsafe (fuzz::unsafeby), class.
void report(std::uint64_t index, int kind, char unsafe, const std::string &name)
{
    std::printf("%llu %d %c %s\n", static_cast<unsigned long long>(index), kind, unsafe, name.c_str());
    std::fflush(stdout);
}

// A crash is reported as the case's class, then the process ends: the
// campaign goes on in a new one.
LONG WINAPI crashed(EXCEPTION_POINTERS *e)
{
    char text[64];
    std::snprintf(text, sizeof text, "crash 0x%08lX", static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode));
    report(current, 1, '-', text);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool hookall()
{
    HMODULE self = GetModuleHandleA(nullptr);
    return hookimport(self, "shell32.dll", "ShellExecuteExA", realShellExecuteExA, hookShellExecuteExA) &&
           hookimport(self, "kernel32.dll", "GetExitCodeProcess", realGetExitCodeProcess, hookGetExitCodeProcess) &&
           hookimport(self, "kernel32.dll", "CloseHandle", realCloseHandle, hookCloseHandle) &&
           hookimport(self, "user32.dll", "LoadImageA", realLoadImageA, hookLoadImageA) &&
           hookimport(self, "user32.dll", "MessageBoxA", realMessageBoxA, hookMessageBoxA);
}

bool exists(const char *name)
{
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

bool writefile(const char *name, const std::vector<unsigned char> &bytes, std::uint64_t padding = 0,
               unsigned char pad = 0)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::vector<char> tail(static_cast<std::size_t>(padding), static_cast<char>(pad));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return static_cast<bool>(out);
}

// A file of the current folder, by a name that no search looks up elsewhere:
// the platform's loader given a bare name may look beside the program first.
// No full path: the case's folder is named outside the code page, where an
// ANSI call that returns a path gives "?" for its letters.
std::string here(const char *name)
{
    return std::string(".\\") + name;
}

// The template loaded by the platform alone twice more, followed by padding
// of 0x00 and of 0xFF bytes reaching past every read the reckoning knows;
// untried where the reckoning gives no extent or one too far past the end.
fuzz::Padded paddedloads(const std::vector<unsigned char> &blank, const fuzz::Reach &reach)
{
    if (!reach.extent || reach.end > blank.size() + PADDING_REACH_LIMIT)
        return fuzz::Padded::untried;
    const std::uint64_t padding = (reach.end > blank.size() ? reach.end - blank.size() : 0) + PADDING_SLACK;
    fuzz::Load load[2];
    fuzz::Picture16 pic[2];
    for (int i = 0; i < 2; i++) {
        const std::string name = here(i ? "padded255.bmp" : "padded0.bmp");
        Format format;
        if (!writefile(name.c_str(), blank, padding, i ? 0xFF : 0x00))
            return fuzz::Padded::untried;
        load[i] = platformload(realLoadImageA, name.c_str(), PIXEL_CHECK_LIMIT, pic[i], format);
    }
    const bool same = load[0] == load[1] && pic[0].width == pic[1].width && pic[0].height == pic[1].height &&
                      pic[0].px == pic[1].px;
    if (!same)
        return fuzz::Padded::differ;
    return load[0] == fuzz::Load::refused ? fuzz::Padded::refused : fuzz::Padded::agree;
}

} // namespace

fuzz::Verdict runcase(const std::vector<unsigned char> &blank)
{
    // An older out.bmp, which the run must remove or replace.
    if (!writefile("blank.bmp", blank) || !writefile("out.bmp", {'o', 'l', 'd'}))
        return {"harness could not write its files", true};
    state = State{};
    fuzz::Outcome o;
    o.exitcode = velquarun();
    o.boxes = state.boxes;
    o.outexists = exists("out.bmp");
    if (o.outexists) {
        std::ifstream in("out.bmp", std::ios::binary);
        o.out.assign(std::istreambuf_iterator<char>(in), {});
    }
    o.tempexists = exists("temp.bmp");
    o.loadedwidth = state.loadedwidth;
    o.loadedheight = state.loadedheight;
    o.loadercalls = state.loadercalls;
    // The template judged apart from the run: how far the loader reads into
    // it, the reader, the platform's own load (blank.bmp is as the case wrote
    // it) and the library's own grid on a blank picture.
    o.reach = fuzz::loaderreach(blank);
    const bmpdecode::Decoded d = bmpdecode::decode(blank, PIXEL_CHECK_LIMIT);
    const bool readervalid = d.invalid.empty() && d.pixelsknown;
    const bool done = o.boxes.size() == 1 && o.boxes[0] == "DONE!";
    // A refusal that the template alone does not explain is judged by the platform's load.
    const bool refused = o.boxes.size() == 1 && fuzz::isfailure(o.boxes[0]) && fuzz::templatereason(o.reach).empty();
    const std::int64_t w = o.reach.width, h = o.reach.height;
    const bool small = w > 0 && h > 0 && static_cast<std::uint64_t>(w * h) <= PIXEL_CHECK_LIMIT;
    if (readervalid || (done && small) || refused) {
        Format format;
        o.load = platformload(realLoadImageA, here("blank.bmp").c_str(), PIXEL_CHECK_LIMIT, o.loaded, format);
        if (readervalid)
            o.platform = fuzz::platformproblem(d, o.load == fuzz::Load::loaded, o.loaded);
        const std::int64_t lw = o.loaded.width, lh = o.loaded.height;
        if (o.load == fuzz::Load::loaded && done && !o.loaded.px.empty()) {
            GridExpectation g = gridexpectation(format, lw, lh);
            o.drawn = std::move(g.drawn);
            o.gridcolour = std::move(g.colour);
            o.pixelcheck = !o.drawn.empty() && o.gridcolour.size() == o.drawn.size();
        }
    }
    // Whether the loader reads past the end, asked of the platform where the
    // answer decides something: the template is unsafe by the reckoning, or
    // the run refused it, or drew on it.
    if (!o.reach.unsafe.empty() || done || (o.boxes.size() == 1 && fuzz::isfailure(o.boxes[0])))
        o.padded = paddedloads(blank, o.reach);
    return fuzz::judge(o);
}

int fuzzworker(std::uint64_t seed, std::uint64_t first, std::uint64_t count, const Plant &plant)
{
    // No error dialog on Windows: a crash must end this process, not wait for a user.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(crashed);
    if (!hookall()) {
        std::fprintf(stderr, "fuzz worker: an import to answer is missing\n");
        return 2;
    }
    // Cases run in a folder named as users name theirs: a run that reaches its
    // files by a path built from the folder's name misses them there.
    const ScratchFolder folder("velquafuzz " USER_FOLDER_NAME);
    if (!folder.entered())
        return 2;
    // The work of a worker's first case that no other case repeats.
    cellorastart();
    gridreference(1, 1);
    Sleep(plant.slowstartms);
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::uint64_t i = first; i < first + count; i++) {
        current = i;
        if (i == plant.crash)
            *static_cast<volatile int *>(nullptr) = 0;
        if (i == plant.hang)
            Sleep(INFINITE);
        const fuzz::Verdict v = runcase(fuzz::mutatedtemplate(seed, i).bytes);
        report(i, v.fault ? 1 : v.platform ? 2 : 0, v.unsafe, v.name);
    }
    return 0;
}
