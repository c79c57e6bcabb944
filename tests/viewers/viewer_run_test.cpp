// The viewers as programs: started, found by their window, sent what a user
// or the system sends, and judged by whether they keep drawing frames and how
// they end. Each runs from a folder of its own where the frame counter stands
// in for cellora.dll, so the test knows how many frames it drew and whether it
// ended through the quit request or at its 1000th frame.
#include "boxdriver.h"
#include "cellcolours.h"
#include "framecount.h"
#include "scratchfolder.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Program {
    const char *file, *classname;
    int width, height;
    // Each build of the device set loads these two, in this order.
    struct {
        LONG image;
        UINT size;
    } textures[2];
};

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.file;
}

const char *const IMAGES[] = {"dorvast.png", "sky.png", "Orbenta.png"};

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

// The texels the frame counter reads after each painting pass: dorvast's
// column 0, rows 0 to 18 (the cells' centres lie at (64, 110.85 x row); each
// probe is at most 12.7 below one, well inside its cell).
LONG probe(int row, int axis)
{
    return axis == 0 ? 64 : 10 + 111 * row;
}

const char *imagename(LONG image)
{
    const char *const names[] = {"no image of the viewer", "dorvast.png", "sky.png", "Orbenta.png"};
    return image >= 0 && image < 4 ? names[image] : "?";
}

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

    // The calls that built the device sets, as the viewer made them: the
    // Direct3D object for SDK version 32, each device on the default adapter,
    // hardware, for the window, with software vertex processing and the
    // present parameters of the design (read as handed over, not from the
    // device: on a 24-bit screen another back buffer format reads back the
    // same), and in each build the scene's two textures, loaded with every
    // argument as designed (Wine's D3DX ignores some of them, so only the
    // call shows them).
    void expectdevicecalls(bool imagesthere)
    {
        const FrameCount &seen = *const_cast<const FrameCount *>(count);
        ASSERT_GE(seen.direct3dcalls, 1);
        ASSERT_LE(seen.direct3dcalls, CREATIONS) << "calls were lost";
        for (LONG i = 0; i < seen.direct3dcalls; i++)
            EXPECT_EQ(seen.sdkversions[i], 32) << "Direct3DCreate9 call " << i + 1 << ": SDK version";

        ASSERT_GE(seen.creationcount, 1);
        ASSERT_LE(seen.creationcount, CREATIONS) << "calls were lost";
        const LONG depthformats[] = {D3DFMT_D16_LOCKABLE, D3DFMT_D32,     D3DFMT_D15S1,        D3DFMT_D24S8,
                                     D3DFMT_D24X8,        D3DFMT_D24X4S4, D3DFMT_D16,          D3DFMT_D32F_LOCKABLE,
                                     D3DFMT_D24FS8,       D3DFMT_D32_LOCKABLE};
        const LONGLONG handle = reinterpret_cast<LONG_PTR>(window);
        for (LONG i = 0; i < seen.creationcount; i++) {
            const DeviceCreation &c = seen.creations[i];
            const D3DPRESENT_PARAMETERS &p = c.present;
            SCOPED_TRACE("CreateDevice call " + std::to_string(i + 1));
            const struct {
                const char *argument;
                LONGLONG got, expected;
            } rows[] = {
                {"adapter: the default one", c.adapter, D3DADAPTER_DEFAULT},
                {"device type: hardware", c.type, D3DDEVTYPE_HAL},
                {"focus window: the viewer's", c.window, handle},
                {"behaviour: software vertex processing alone", c.flags, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
                {"BackBufferWidth: the window's outer width", p.BackBufferWidth, GetParam().width},
                {"BackBufferHeight: the window's outer height", p.BackBufferHeight, GetParam().height},
                {"BackBufferFormat", p.BackBufferFormat, D3DFMT_X8R8G8B8},
                {"BackBufferCount: 0, one back buffer", p.BackBufferCount, 0},
                {"MultiSampleType: none", p.MultiSampleType, D3DMULTISAMPLE_NONE},
                {"MultiSampleQuality", p.MultiSampleQuality, 0},
                {"SwapEffect", p.SwapEffect, D3DSWAPEFFECT_DISCARD},
                {"hDeviceWindow: the viewer's", reinterpret_cast<LONG_PTR>(p.hDeviceWindow), handle},
                {"Windowed", p.Windowed, TRUE},
                {"EnableAutoDepthStencil", p.EnableAutoDepthStencil, TRUE},
                {"Flags: none", p.Flags, 0},
                {"FullScreen_RefreshRateInHz: none, windowed", p.FullScreen_RefreshRateInHz, 0},
                {"PresentationInterval: the default", p.PresentationInterval, 0},
                {"the device was made (the adapter takes that depth format with that back buffer)",
                 SUCCEEDED(c.result) && c.device != 0, true},
            };
            for (const auto &row : rows)
                EXPECT_EQ(row.got, row.expected) << row.argument;
            EXPECT_NE(std::find(std::begin(depthformats), std::end(depthformats), LONG(p.AutoDepthStencilFormat)),
                      std::end(depthformats))
                << "AutoDepthStencilFormat " << p.AutoDepthStencilFormat << " is no depth format";
        }

        // Two loads per device made, in the scene's order, on that device.
        std::vector<LONGLONG> devices;
        for (LONG i = 0; i < seen.creationcount; i++)
            if (seen.creations[i].device)
                devices.push_back(seen.creations[i].device);
        ASSERT_EQ(seen.loadcount, LONG(2 * devices.size())) << "texture loads: two per device set built";
        for (LONG i = 0; i < seen.loadcount; i++) {
            const TextureLoad &l = seen.loads[i];
            const auto &texture = GetParam().textures[i % 2];
            SCOPED_TRACE("texture load " + std::to_string(i + 1));
            const struct {
                const char *argument;
                LONGLONG got, expected;
            } rows[] = {
                {"device: the one just made", l.device, devices[i / 2]},
                {"file", l.image, texture.image},
                {"width", l.width, texture.size},
                {"height", l.height, texture.size},
                {"mip levels: D3DX_DEFAULT", l.levels, D3DX_DEFAULT},
                {"usage", l.usage, 0},
                {"format", l.format, D3DFMT_X8R8G8B8},
                {"pool", l.pool, D3DPOOL_MANAGED},
                {"filter: D3DX_DEFAULT", l.filter, D3DX_DEFAULT},
                {"mip filter: D3DX_DEFAULT", l.mipfilter, D3DX_DEFAULT},
                {"colour key: none", l.colourkey, 0},
                {"source information: none", l.info, 0},
                {"palette: none", l.palette, 0},
                {"a texture made: only when its image is there", l.made, imagesthere},
            };
            for (const auto &row : rows)
                EXPECT_EQ(row.got, row.expected) << row.argument;
        }
    }

    // The window and its class as the platform reports them. Another
    // process's class is read from here where the platform answers; Wine
    // answers only the style, the extra bytes and the instance across
    // processes (it fails the rest with ERROR_INVALID_HANDLE), so the frame
    // counter reads every fact in the viewer's own process too, as the window
    // is created.
    void expectwindowandclass()
    {
        const ClassFacts &inviewer = const_cast<const ClassFacts &>(count->classfacts);
        ASSERT_EQ(inviewer.read, 1) << "the viewer's process did not read its class";
        ASSERT_NE(inviewer.arrow, 0);
        const struct {
            const char *fact;
            int index;
            LONG_PTR here;                     // expected when read from this process
            LONGLONG inviewer, expectedthere; // read in the viewer, and expected there
        } classrows[] = {
            {"style CS_HREDRAW | CS_VREDRAW and nothing else", GCL_STYLE, CS_HREDRAW | CS_VREDRAW, inviewer.style,
             CS_HREDRAW | CS_VREDRAW},
            {"cursor: the standard arrow", GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_ARROW)),
             inviewer.cursor, inviewer.arrow},
            {"no icon", GCLP_HICON, 0, inviewer.icon, 0},
            {"no small icon", GCLP_HICONSM, 0, inviewer.smallicon, 0},
            {"no background brush", GCLP_HBRBACKGROUND, 0, inviewer.background, 0},
            {"no menu", GCLP_MENUNAME, 0, inviewer.menuname, 0},
            {"no extra class bytes", GCL_CBCLSEXTRA, 0, inviewer.classextra, 0},
            {"no extra window bytes", GCL_CBWNDEXTRA, 0, inviewer.windowextra, 0},
            {"the program's instance", GCLP_HMODULE, static_cast<LONG_PTR>(inviewer.program), inviewer.instance,
             inviewer.program},
        };
        for (const auto &row : classrows) {
            SetLastError(0);
            const LONG_PTR here = GetClassLongPtrA(window, row.index);
            const bool answered = here != 0 || GetLastError() == 0;
            if (answered) {
                EXPECT_EQ(here, row.here) << row.fact << ", read from the test";
            }
            EXPECT_EQ(row.inviewer, row.expectedthere) << row.fact << ", read in the viewer";
        }

        char title[64] = "";
        GetWindowTextA(window, title, sizeof title);
        EXPECT_STREQ(title, "Lumarest");
        RECT r = {};
        GetWindowRect(window, &r);
        DWORD_PTR mask = 0, system = 0;
        EXPECT_TRUE(GetProcessAffinityMask(process.hProcess, &mask, &system));
        // A window that is neither a child nor a pop-up always gets a caption
        // and clips its siblings; a captioned one gets the raised edge as its
        // extended style (CreateWindowEx; Wine's conformance tests, run on Windows).
        const struct {
            const char *fact;
            LONGLONG got, expected;
        } windowrows[] = {
            {"left", r.left, 0},
            {"top", r.top, 0},
            {"outer width", r.right - r.left, GetParam().width},
            {"outer height", r.bottom - r.top, GetParam().height},
            {"style: a visible overlapped window with a system menu", GetWindowLongA(window, GWL_STYLE),
             WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU},
            {"no extended style of its own", GetWindowLongA(window, GWL_EXSTYLE), WS_EX_WINDOWEDGE},
            {"no owner", reinterpret_cast<LONG_PTR>(GetWindow(window, GW_OWNER)), 0},
            {"no parent", reinterpret_cast<LONG_PTR>(GetAncestor(window, GA_PARENT)),
             reinterpret_cast<LONG_PTR>(GetDesktopWindow())},
            {"no menu", reinterpret_cast<LONG_PTR>(GetMenu(window)), 0},
            {"bound to the first processor", static_cast<LONGLONG>(mask), 1},
        };
        for (const auto &row : windowrows)
            EXPECT_EQ(row.got, row.expected) << row.fact;
    }

    // dorvast's start: showing the window gives it the focus, which builds the
    // device set and paints the ground before the library has started; start-up
    // then releases the set and builds it again, so that the ground the first
    // frame draws is painted with the library started. Watched inside the viewer
    // by the frame counter: each device context a texture's surface lent, the
    // texture by the image it was loaded from, the start, the numbers and cells
    // of each pass and its texels, and the textures the first frame draws. (Wine's
    // GDI+ draws without being started, so the pixels alone cannot tell the two
    // passes apart here; the start is seen through the viewer's import table.)
    void expectfirstframedrawsthegroundpaintedafterthestart()
    {
        const FrameCount &seen = *const_cast<const FrameCount *>(count); // all written before the first Present
        const int N = 39 * 39;                                            // numbers a pass takes
        ASSERT_EQ(seen.passcount, 2) << "painting passes before the first frame: the focus gain's, then start-up's";
        const std::vector<int> numbers = unseeded(2 * N);
        for (int p = 0; p < 2; p++) {
            const PaintPass &pass = seen.passes[p];
            SCOPED_TRACE(p == 0 ? "the focus gain's pass" : "start-up's pass");
            ASSERT_TRUE(pass.texture > 0 && pass.texture <= seen.textures) << "a texture not loaded from an image";
            EXPECT_STREQ(imagename(seen.images[pass.texture]), "dorvast.png") << "the texture painted";
            EXPECT_EQ(pass.level, 0);
            EXPECT_EQ(pass.started, p) << "the library had been started";
            EXPECT_EQ(pass.randomsbefore, N * p);
            int drawn = 0;
            for (int i = 0; i < N; i++) {
                int rgb[3];
                drawn += planecell(numbers[N * p + i], rgb);
            }
            EXPECT_EQ(pass.cells, drawn) << "cells drawn through the surface's context";
        }
        // Start-up's pass shows its cells in the ground texture.
        const PaintPass &painted = seen.passes[1];
        int checked = 0;
        for (int row = 0; row < PROBES; row++) {
            int rgb[3];
            if (!planecell(numbers[N + row], rgb))
                continue;
            EXPECT_EQ(painted.texels[row], DWORD(rgb[0] << 16 | rgb[1] << 8 | rgb[2]))
                << "texel (" << probe(row, 0) << ", " << probe(row, 1) << ")";
            checked++;
        }
        EXPECT_GT(checked, 0);
        EXPECT_EQ(seen.strays, 0) << "cells drawn through other contexts";

        // The first frame draws the sky from sky.png at vertex 0 and, at vertex
        // 4, the ground that start-up painted.
        ASSERT_EQ(seen.drawcount, 2);
        EXPECT_EQ(seen.draws[0][0], 0);
        EXPECT_STREQ(imagename(seen.images[seen.draws[0][1]]), "sky.png");
        EXPECT_EQ(seen.draws[1][0], 4);
        EXPECT_EQ(seen.draws[1][1], painted.texture) << "the ground drawn is not the texture start-up painted";
    }

    // Every focus gain after the first, three times (once under emulation):
    // another window takes the focus and gives it back, and the viewer keeps
    // drawing across each rebuild of its device set.
    void losesandregainsthefocus()
    {
        HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100,
                                     nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < (EMULATED ? 1 : 3); i++) {
            SetForegroundWindow(other);
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            ASSERT_TRUE(drawsframes(frames() + few(10)));
            SetForegroundWindow(window);
            ASSERT_TRUE(drawsframes(frames() + few(10))) << "a rebuild of the device set ended the viewer";
        }
        DestroyWindow(other);
    }

    // Each focus gain: the device set released and built again, then the
    // default handling, whose result the procedure returns. The first gain,
    // while the window is shown, finds no set to release.
    void expectfocusgainsrebuild(size_t atleast)
    {
        const std::string rebuilt = "device created, default handling, returned the default handling's result";
        const std::vector<std::string> gains = handlings(WM_SETFOCUS);
        ASSERT_GE(gains.size(), atleast) << "focus gains seen";
        for (size_t i = 0; i < gains.size(); i++) {
            if (i > 0 || gains[i] != rebuilt) {
                EXPECT_EQ(gains[i], "device released, " + rebuilt) << "focus gain " << i;
            }
        }
    }

    // dorvast translates every message it takes before dispatching it, so a
    // key press gives its window a character; Orbenta dispatches them
    // untranslated. 'A' pressed (scan code 0x1E, once), then released: any
    // character the press gave was queued before the release and is handled
    // before it.
    void expectonlydorvasttranslates()
    {
        const bool translates = std::string(GetParam().file) == "dorvast.exe";
        PostMessageA(window, WM_KEYDOWN, 'A', 0x001E0001);
        ASSERT_TRUE(handles(WM_KEYDOWN, 'A'));
        PostMessageA(window, WM_KEYUP, 'A', 0xC01E0001);
        ASSERT_TRUE(handles(WM_KEYUP, 'A'));
        const size_t characters = handlings(WM_CHAR).size() + handlings(WM_SYSCHAR).size();
        EXPECT_EQ(characters, translates ? 1u : 0u) << "characters the key press gave";
    }

    // Key presses of every kind whose default handling changes nothing: the
    // viewers have no keyboard input of their own, so each key message, and
    // each character dorvast's translation makes of one, goes to the default
    // handling, whose result the procedure returns, and nothing else happens:
    // no rebuild, no quit, no library stop, the window as it was, frames
    // going on. Left out, since the default handling acts on them: Alt alone,
    // F10, and Alt with a character key (the keyboard menu), Alt+F4 (closes
    // the window: the designed way out, through the default handling).
    void expectkeyschangenothing()
    {
        const struct {
            const char *key;
            UINT vk, scan;
            bool extended, alt;
        } keys[] = {
            {"letter Q", 'Q', 0x10, false, false},        {"digit 7", '7', 0x08, false, false},
            {"space", VK_SPACE, 0x39, false, false},      {"Enter", VK_RETURN, 0x1C, false, false},
            {"Escape", VK_ESCAPE, 0x01, false, false},    {"Tab", VK_TAB, 0x0F, false, false},
            {"Backspace", VK_BACK, 0x0E, false, false},   {"left", VK_LEFT, 0x4B, true, false},
            {"up", VK_UP, 0x48, true, false},             {"right", VK_RIGHT, 0x4D, true, false},
            {"down", VK_DOWN, 0x50, true, false},         {"Home", VK_HOME, 0x47, true, false},
            {"End", VK_END, 0x4F, true, false},           {"Page Up", VK_PRIOR, 0x49, true, false},
            {"Page Down", VK_NEXT, 0x51, true, false},    {"Insert", VK_INSERT, 0x52, true, false},
            {"Delete", VK_DELETE, 0x53, true, false},     {"F1", VK_F1, 0x3B, false, false},
            {"F5", VK_F5, 0x3F, false, false},            {"F12", VK_F12, 0x58, false, false},
            {"Shift", VK_SHIFT, 0x2A, false, false},      {"Control", VK_CONTROL, 0x1D, false, false},
            {"keypad 5", VK_NUMPAD5, 0x4C, false, false}, {"keypad *", VK_MULTIPLY, 0x37, false, false},
            {"Alt+F2", VK_F2, 0x3C, false, true},         {"Alt+Tab", VK_TAB, 0x0F, false, true},
        };
        // Characters that come as messages of their own: a character, a dead key.
        const struct {
            const char *key;
            UINT message;
            WPARAM character;
            LPARAM lparam;
        } characters[] = {{"character x", WM_CHAR, 'x', 0x002D0001}, {"dead key ^", WM_DEADCHAR, '^', 0x00290001}};
        for (const auto &k : keys) {
            const LPARAM down = 1 | LPARAM(k.scan) << 16 | LPARAM(k.extended) << 24 | LPARAM(k.alt) << 29;
            PostMessageA(window, k.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, k.vk, down);
            PostMessageA(window, k.alt ? WM_SYSKEYUP : WM_KEYUP, k.vk, down | 0xC0000000);
        }
        for (const auto &c : characters)
            PostMessageA(window, c.message, c.character, c.lparam);
        // The characters dorvast's translation posts come after all these:
        // one more message, posted once they have all been handled, comes
        // after those characters too.
        ASSERT_TRUE(handles(WM_DEADCHAR, '^'));
        PostMessageA(window, WM_DEADCHAR, '~', 0x00290001);
        ASSERT_TRUE(handles(WM_DEADCHAR, '~'));

        const std::vector<std::string> passedon{"default handling, returned the default handling's result"};
        for (const auto &k : keys) {
            EXPECT_EQ(handlings(k.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, k.vk), passedon) << k.key << " pressed";
            EXPECT_EQ(handlings(k.alt ? WM_SYSKEYUP : WM_KEYUP, k.vk), passedon) << k.key << " released";
        }
        for (const auto &c : characters)
            EXPECT_EQ(handlings(c.message, c.character), passedon) << c.key;
        for (UINT message : {WM_CHAR, WM_SYSCHAR, WM_DEADCHAR, WM_SYSDEADCHAR})
            for (const std::string &handling : handlings(message))
                EXPECT_EQ(handling, passedon[0]) << "character message " << message;
        EXPECT_EQ(windowstate(), normalstate());
        EXPECT_EQ(count->quit, 0);
        EXPECT_TRUE(drawsframes(frames() + few(5)));
    }

    // Every system command Windows defines but the two that end the viewer
    // (the screen saver's, and SC_CLOSE, taken elsewhere), and commands that
    // differ from the screen saver's in one bit: each goes to the default
    // handling, whose result the procedure returns, and the window then shows
    // what that handling did. Commands that start a loop of their own in the
    // default handling (moving and sizing by keyboard, the menus, context
    // help on Windows) are ended by Escape, as a user would; where no loop
    // starts, the Escape is a key press like the others. SC_MONITORPOWER
    // carries -1 (display on: a no-op on Windows). Not 0xF141: Wine's default
    // handling opens its About box for that one and the viewer waits there;
    // on Windows it is the screen saver's command with a low bit set, which
    // the default handling takes as the screen saver's (the four low bits are
    // the system's own).
    void expectsystemcommandsgotothedefaulthandling()
    {
        const std::string normal = normalstate();
        const struct {
            const char *command;
            WPARAM wparam;
            LPARAM lparam;
            bool escape;
            std::string after;
        } commands[] = {
            {"SC_SIZE", SC_SIZE, 0, true, normal},
            {"SC_MOVE", SC_MOVE, 0, true, normal},
            {"SC_MINIMIZE", SC_MINIMIZE, 0, false, "minimized"},
            {"SC_RESTORE, minimized", SC_RESTORE, 0, false, normal},
            {"SC_MAXIMIZE", SC_MAXIMIZE, 0, false, "maximized"},
            {"SC_RESTORE, maximized", SC_RESTORE, 0, false, normal},
            {"SC_RESTORE, normal", SC_RESTORE, 0, false, normal},
            {"SC_NEXTWINDOW", SC_NEXTWINDOW, 0, false, normal},
            {"SC_PREVWINDOW", SC_PREVWINDOW, 0, false, normal},
            {"SC_VSCROLL", SC_VSCROLL, 0, false, normal},
            {"SC_HSCROLL", SC_HSCROLL, 0, false, normal},
            {"SC_MOUSEMENU", SC_MOUSEMENU, 0, true, normal},
            {"SC_KEYMENU", SC_KEYMENU, 0, true, normal},
            {"SC_ARRANGE", SC_ARRANGE, 0, false, normal},
            {"SC_TASKLIST", SC_TASKLIST, 0, false, normal},
            {"SC_HOTKEY", SC_HOTKEY, 0, false, normal},
            {"SC_DEFAULT", SC_DEFAULT, 0, false, normal},
            {"SC_MONITORPOWER", SC_MONITORPOWER, -1, false, normal},
            {"SC_CONTEXTHELP", SC_CONTEXTHELP, 0, true, normal},
            {"SC_SEPARATOR", SC_SEPARATOR, 0, true, normal},
            {"SC_SCREENSAVE | 2", SC_SCREENSAVE | 2, 0, false, normal},
            {"SC_SCREENSAVE | 8", SC_SCREENSAVE | 8, 0, false, normal},
            {"SC_SCREENSAVE & ~0x8000", SC_SCREENSAVE & ~0x8000, 0, false, normal},
            {"SC_SCREENSAVE | 0x10000", SC_SCREENSAVE | 0x10000, 0, false, normal},
        };
        for (const auto &c : commands) {
            const LONG before = returnscount(WM_SYSCOMMAND, c.wparam);
            PostMessageA(window, WM_SYSCOMMAND, c.wparam, c.lparam);
            if (c.escape)
                PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            ASSERT_TRUE(handles(WM_SYSCOMMAND, c.wparam, before + 1)) << c.command;
            EXPECT_EQ(windowstate(), c.after) << "after " << c.command;
        }
        for (const auto &c : commands) {
            // Each command handled once for each row that posts it (SC_RESTORE: three).
            size_t posted = 0;
            for (const auto &other : commands)
                posted += other.wparam == c.wparam;
            const std::vector<std::string> handled = handlings(WM_SYSCOMMAND, c.wparam);
            EXPECT_EQ(handled.size(), posted) << c.command;
            for (const std::string &handling : handled)
                EXPECT_EQ(handling, "default handling, returned the default handling's result") << c.command;
        }
        EXPECT_EQ(count->quit, 0);
        EXPECT_TRUE(drawsframes(frames() + few(20))) << "the viewer stopped drawing";
    }

    std::optional<ScratchFolder> scratch; // the viewer's working folder
    std::string folder;
    PROCESS_INFORMATION process = {};
    HANDLE shared = nullptr;
    const volatile FrameCount *count = nullptr;
    HWND window = nullptr;
};

TEST_P(ViewerRun, OpensItsWindowAndEndsByItselfAfterItsFrames)
{
    start();
    // The bound only catches a viewer that never ends; how fast it draws is a
    // benchmark's business. A dorvast frame takes 0.12 s here alone, and 1000
    // of them took 297 s beside another Direct3D test (load average 3), so the
    // bound sits well above that and inside CTest's 30 minutes for the case.
    EXPECT_EQ(ends(1500000), 0u) << "1000 frames, then exit code 0";
    EXPECT_EQ(frames(), 1000);
    EXPECT_EQ(count->quit, 0) << "ended at its 1000th frame, not through a quit request";
    expectloop();
    expecteverypassrendered();
}

// Without Direct3D (no object the first time, no device after) every pass
// still counts, though nothing is drawn: the viewer ends by itself after its
// 1000 passes, with exit code 0. dorvast builds twice as it starts (the focus
// gain's build, refused its Direct3D object, and start-up's, refused its
// device), so both failures are taken.
TEST_P(ViewerRun, WithoutADeviceSetItStillEndsAfterItsPasses)
{
    start(false, SW_SHOWNORMAL, REFUSE_DEVICE_SET);
    EXPECT_EQ(ends(ENDING_MS), 0u) << "1000 passes, then exit code 0";
    EXPECT_EQ(frames(), 1000);
    EXPECT_EQ(count->quit, 0) << "ended at its 1000th pass, not through a quit request";
    EXPECT_EQ(count->presents, 0);
    // (No presents to count the peeks between: each pass's one peek is in the count of passes.)
    EXPECT_EQ(count->oddpeeks, 0) << "PeekMessageA with a window filter, a message range or other flags";
    EXPECT_GE(count->direct3dcalls, 1);
    if (std::string(GetParam().file) == "dorvast.exe" && count->focused) {
        EXPECT_GE(count->creationcount, 1) << "no build went on to CreateDevice";
    }
}

// One run without the images: the window and its class, the calls that built
// the device set, a key press translated (dorvast) or not, key presses of
// every kind, the system commands, and at last the screen saver's command
// (0xF140 exactly), which ends the viewer and is not passed on: on Windows
// the default handling would start the screen saver. Missing images keep it
// running all the while.
TEST_P(ViewerRun, WindowKeysAndSystemCommandsThenTheScreenSaverEndsIt)
{
    start(false);
    expectwindowandclass();
    ASSERT_TRUE(drawsframes(few(10))); // and so past its start's messages
    expectonlydorvasttranslates();
    expectkeyschangenothing();
    expectsystemcommandsgotothedefaulthandling();
    PostMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
    EXPECT_EQ(handlings(WM_SYSCOMMAND, SC_SCREENSAVE), std::vector<std::string>{"quit posted (0), returned 0"});
    expectdevicecalls(false);
    expectfocusgainsrebuild(1);
    ASSERT_GT(count->dispatched, 0);
    if (std::string(GetParam().file) == "dorvast.exe")
        EXPECT_EQ(count->translatedfirst, count->dispatched) << "messages dispatched without being translated first";
    else
        EXPECT_EQ(count->translations, 0) << "messages translated";
}

// One run with the images: dorvast's first frame, the focus lost and regained
// (each gain rebuilds the whole set), the calls that built the sets, then the
// system menu's close: the default handling closes the window, which, as it is
// destroyed, stops the library and then posts the quit request.
TEST_P(ViewerRun, FocusGainsRebuildItThenClosingEndsIt)
{
    if (std::string(GetParam().file) == "dorvast.exe") {
        // Another program's window may hold on to the focus while this one
        // starts, or hand it over again as it closes (a second gain paints a
        // third time): then it is started again.
        for (int run = 0; run < 3 && (!count || count->focused != 1 || count->framesbeforefocus); run++) {
            stop();
            ASSERT_NO_FATAL_FAILURE(start());
            ASSERT_TRUE(drawsframes(2));
        }
        ASSERT_TRUE(count->focused && !count->framesbeforefocus) << "showing the window never gave it the focus";
        expectfirstframedrawsthegroundpaintedafterthestart();
    } else {
        start();
    }
    losesandregainsthefocus();
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
    EXPECT_EQ(handlings(WM_SYSCOMMAND, SC_CLOSE),
              std::vector<std::string>{"default handling, returned the default handling's result"});
    EXPECT_EQ(handlings(WM_DESTROY), std::vector<std::string>{"library stopped, quit posted (0), returned 0"});
    expectfocusgainsrebuild(EMULATED ? 1 : 3);
    expectdevicecalls(true);
}

// Without the focus no device set is built by showing the window: start-up
// builds it, so every frame from the first is presented before the window
// ever gains the focus.
TEST_P(ViewerRun, ShownWithoutTheFocusItKeepsRunning)
{
    // When another program's active window closes (another test's), this one
    // may be handed the focus while it starts: then it is started again.
    for (int run = 0; run < 3 && (!count || count->framesbeforefocus < 2); run++) {
        if (run > 0) // where the time went, when a test takes long
            std::printf("run %d gained the focus after %ld frames: started again\n", run, count->framesbeforefocus);
        stop();
        ASSERT_NO_FATAL_FAILURE(start(true, SW_SHOWNOACTIVATE));
        EXPECT_TRUE(drawsframes(EMULATED ? 3 : 30)); // 2 at least before any focus gain
    }
    // Read in this order: the frame last counted may still be on its way to Present.
    const LONG drawn = count->framesbeforefocus, presented = count->presentedbeforefocus;
    ASSERT_GE(drawn, 2) << "each run gained the focus before its second frame";
    EXPECT_GE(presented, drawn - 1) << "frames drawn without a device set before the first focus gain";
    SetForegroundWindow(window);
    EXPECT_TRUE(drawsframes(frames() + few(10)));
    EXPECT_GE(count->focused, 1) << "the focus gain was not seen";
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ends(ENDING_MS), 0u);
    expectquitending();
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, ViewerRun,
    ::testing::Values(Program{"dorvast.exe", "WindowClass", 1024, 768, {{DORVAST_PNG, 2048}, {SKY_PNG, 512}}},
                      Program{"Orbenta.exe", "OrbentaWindowClass", 800, 600, {{ORBENTA_PNG, 512}, {ORBENTA_PNG, 512}}}),
    [](const auto &info) { return std::string(info.param.classname) == "WindowClass" ? "dorvast" : "Orbenta"; });

} // namespace
