// A viewer run as a program from a folder of its own, where the frame
// counter (framecounter.dll) stands in for cellora.dll, so that a test knows
// how many frames it drew, what its window procedure did, and whether it ended
// through the quit request or at its 1000th frame: the fixture that starts it,
// sends it what a user or the system sends, and reads the counter's record.
// Each case runs once per viewer (instantiated in viewerrun.cpp).
#pragma once

#include "boxdriver.h"
#include "framecount.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace viewerrun {

struct Program {
    const char *file, *classname;
    int width, height;
    // Each build of the device set loads these two, in this order.
    struct {
        LONG image;
        UINT size;
    } textures[2];
};

void PrintTo(const Program &p, std::ostream *os);

// The shipped 32-bit build runs here only under emulation, at well under a
// frame a second, and the x86-64 build of the same sources runs each case in
// full: on 32 bits a case waits for a few frames where it waits for tens on
// 64, and asserts the same.
constexpr bool EMULATED = sizeof(void *) == 4;
constexpr LONG few(LONG frames)
{
    return EMULATED ? 2 : frames;
}
// How long a viewer may take to end once asked: it takes one message a frame,
// and one asked early still has its start's messages queued before the quit.
constexpr DWORD ENDING_MS = EMULATED ? 600000 : 60000;

// The images start() copies into the viewer's folder.
inline const char *const IMAGES[] = {"dorvast.png", "sky.png", "Orbenta.png"};

// The texels the frame counter reads after each painting pass (see viewerrun.cpp).
LONG probe(int row, int axis);

// The image the frame counter numbers `image`.
const char *imagename(LONG image);

class ViewerRun : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        scratch.emplace("viewer");
        ASSERT_TRUE(scratch->entered());
        folder = scratch->path();
        ASSERT_TRUE(copy(GetParam().file, GetParam().file));
        ASSERT_TRUE(copy("framecounter.dll", "cellora.dll"));
        ASSERT_TRUE(copy("cellora.dll", "cellorareal.dll"));
    }

    void TearDown() override
    {
        stop();
        scratch.reset(); // the viewer has ended: its folder goes with everything in it
    }

    bool copy(const char *from, const char *to)
    {
        return CopyFileA((ownfolder() + "\\" + from).c_str(), (folder + "\\" + to).c_str(), FALSE);
    }

    // Starts the viewer in its folder, counting its frames from the first, and waits for its window.
    void start(bool images = true, WORD show = SW_SHOWNORMAL, LONG platform = PLATFORM_AS_IS)
    {
        for (const char *image : IMAGES)
            ASSERT_TRUE(!images || copy(image, image));
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
        std::string program = folder + "\\" + GetParam().file, commandline = "\"" + program + "\"";
        ASSERT_TRUE(CreateProcessA(program.c_str(), &commandline[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                   nullptr, folder.c_str(), &si, &process))
            << "error " << GetLastError();
        FrameCount *record = sharerecord(process.dwProcessId, &shared);
        ASSERT_NE(record, nullptr);
        for (int p = 0; p < PROBES; p++)
            for (int axis = 0; axis < 2; axis++)
                record->probes[p][axis] = probe(p, axis);
        record->platform = platform;
        count = record;
        ResumeThread(process.hThread);
        for (int i = 0; i < 400 && !window; i++) {
            window = findprocesswindow(process.dwProcessId, GetParam().classname);
            if (!window && WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)
                break;
        }
        ASSERT_NE(window, nullptr) << "no window of class " << GetParam().classname;
    }

    // Ends the viewer, if it still runs, and forgets it: start() may run it again.
    void stop()
    {
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, 10000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        if (count)
            UnmapViewOfFile(const_cast<FrameCount *>(count));
        if (shared)
            CloseHandle(shared);
        process = {};
        shared = nullptr;
        count = nullptr;
        window = nullptr;
    }

    LONG frames() const { return count->frames; }

    // Waits until the viewer has drawn `n` frames in all; false when it ended
    // first (or had not got there after ten minutes: the shipped 32-bit build
    // under emulation draws a few frames a minute on a loaded machine).
    bool drawsframes(LONG n)
    {
        for (int i = 0; i < 30000 && count->frames < n; i++)
            if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
                return false;
        return count->frames >= n;
    }

    // Waits for the end and returns the exit code (or 259 when it did not
    // end in time, or drew past its 1000th frame).
    DWORD ends(DWORD milliseconds)
    {
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT)
            if (count->frames > 1000 || GetTickCount64() > deadline)
                return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }

    // Ended through the quit request, before the frames ran out: the pass
    // that took it released the device set and rendered nothing.
    void expectquitending()
    {
        EXPECT_EQ(count->quit, 1) << "the loop took the quit request";
        EXPECT_LT(count->frames, 1000) << "ended by itself at its last frame instead";
        expectloop();
        const std::vector<std::string> after = eventsafter(QUIT_TAKEN);
        EXPECT_TRUE(!after.empty() && after[0] == "device released")
            << "after the quit request was taken: " << joined(after);
        EXPECT_EQ(count->presentsafterquit, 0) << "frames presented after the quit request was taken";
        expecteverypassrendered();
    }

    // Every pass that went on to render presented a frame: the device set
    // existed throughout, so each render reached Present, once.
    void expecteverypassrendered()
    {
        EXPECT_EQ(count->presents, count->frames) << "frames presented against passes counted";
    }

    // Each pass took at most one message, for any window and of any kind, and removed it.
    void expectloop()
    {
        EXPECT_EQ(count->oddpeeks, 0) << "PeekMessageA with a window filter, a message range or other flags";
        EXPECT_EQ(count->mostpeeksperframe, 1) << "PeekMessageA calls between two frames";
    }

    const Event *events() const { return const_cast<const Event *>(count->events); }
    LONG eventcount() const { return count->eventcount < EVENTS ? count->eventcount : EVENTS; }

    // One line per handling of `message` (with `wparam`, unless any): what
    // the window procedure did itself, in order, and what it returned.
    std::vector<std::string> handlings(UINT message, std::optional<WPARAM> wparam = std::nullopt) const
    {
        EXPECT_LE(count->eventcount, EVENTS) << "events were lost";
        std::vector<std::string> found;
        const Event *e = events();
        for (LONG i = 0; i < eventcount(); i++) {
            if (e[i].kind != HANDLING || e[i].message != LONG(message) || (wparam && e[i].wparam != LONGLONG(*wparam)))
                continue;
            std::vector<std::string> done;
            for (LONG j = i + 1; j < eventcount() && e[j].depth >= e[i].depth; j++) {
                if (e[j].depth > e[i].depth) // inside a message the procedure got meanwhile
                    continue;
                done.push_back(describe(e[j], e[i]));
                if (e[j].kind == RETURNED)
                    break;
            }
            found.push_back(joined(done));
        }
        return found;
    }

    // What happened after the first event of `kind`, outside the window procedure.
    std::vector<std::string> eventsafter(EventKind kind) const
    {
        std::vector<std::string> after;
        const Event *e = events();
        LONG i = 0;
        while (i < eventcount() && e[i].kind != kind)
            i++;
        for (i++; i < eventcount(); i++)
            if (e[i].depth == 0)
                after.push_back(describe(e[i], e[i]));
        return after;
    }

    static std::string describe(const Event &e, const Event &handling)
    {
        switch (e.kind) {
        case DEFAULT:
            if (e.message == handling.message && e.wparam == handling.wparam)
                return "default handling";
            return "default handling of message " + std::to_string(e.message) + " (" + std::to_string(e.wparam) + ")";
        case RETURNED:
            return e.value == DEFAULT_RESULT ? "returned the default handling's result"
                                             : "returned " + std::to_string(e.value);
        case DEVICE_CREATED:
            return "device created";
        case DEVICE_RELEASED:
            return "device released";
        case LIBRARY_STOPPED:
            return "library stopped";
        case QUIT_POSTED:
            return "quit posted (" + std::to_string(e.value) + ")";
        case QUIT_TAKEN:
            return "quit taken";
        case HANDLING:
            break;
        }
        return "message " + std::to_string(e.message);
    }

    static std::string joined(const std::vector<std::string> &parts)
    {
        std::string all;
        for (const std::string &part : parts)
            all += (all.empty() ? "" : ", ") + part;
        return all;
    }

    // How often the window procedure has returned from `message` (with `wparam`, unless any).
    LONG returnscount(UINT message, std::optional<WPARAM> wparam = std::nullopt) const
    {
        LONG found = 0;
        const Event *e = events();
        for (LONG n = 0; n < eventcount(); n++)
            found += e[n].kind == RETURNED && e[n].message == LONG(message) &&
                     (!wparam || e[n].wparam == LONGLONG(*wparam));
        return found;
    }

    // Waits until the window procedure has returned from `message` (with
    // `wparam`, unless any) `times` times in all; false when the viewer ended
    // first or did not get there in ten minutes.
    bool handles(UINT message, std::optional<WPARAM> wparam = std::nullopt, LONG times = 1)
    {
        for (int i = 0; i < 30000; i++) {
            if (returnscount(message, wparam) >= times)
                return true;
            if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
                return false;
        }
        return false;
    }

    // The window as another program sees it: shown normally at its place
    // and size, minimized, maximized, hidden or gone.
    std::string windowstate() const
    {
        if (!IsWindow(window))
            return "gone";
        if (!IsWindowVisible(window))
            return "hidden";
        if (IsIconic(window))
            return "minimized";
        if (IsZoomed(window))
            return "maximized";
        RECT r = {};
        GetWindowRect(window, &r);
        return "normal at (" + std::to_string(r.left) + ", " + std::to_string(r.top) + "), " +
               std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top);
    }
    std::string normalstate() const
    {
        return "normal at (0, 0), " + std::to_string(GetParam().width) + " x " + std::to_string(GetParam().height);
    }

    // Checks whose cases lie apart (viewerrun.cpp): the calls that built the
    // device sets, and the focus gains' rebuilds.
    void expectdevicecalls(bool imagesthere);
    void expectfocusgainsrebuild(size_t atleast);
    // The input cases' checks (viewer_input_test.cpp).
    void expectwindowandclass();
    void expectonlydorvasttranslates();
    void expectkeyschangenothing();
    void expectsystemcommandsgotothedefaulthandling();
    // The focus cases' steps and checks (viewer_focus_test.cpp).
    void expectfirstframedrawsthegroundpaintedafterthestart();
    void losesandregainsthefocus();

    std::optional<ScratchFolder> scratch; // the viewer's working folder
    std::string folder;
    PROCESS_INFORMATION process = {};
    HANDLE shared = nullptr;
    const volatile FrameCount *count = nullptr;
    HWND window = nullptr;
};

} // namespace viewerrun
