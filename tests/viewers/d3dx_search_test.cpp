// Where the viewers look for the D3DX runtime, d3dx9_43.dll: beside the
// program and in the system folder, never in the working folder or a folder
// on PATH, where anyone who can leave a file would have it run with the
// viewer's rights. The tests plant plantedd3dx.dll under that name: loaded,
// it leaves a mark beside itself, and the first of its functions a viewer
// calls ends the viewer with PLANTED_EXIT.
//
// A system with a d3dx9_43.dll of its own would be searched first: under
// Wine the test runs with d3dx9_43 set to native only (WINEDLLOVERRIDES), so
// Wine's built-in copy is never taken; elsewhere the cases skip. Wine's
// system folder still holds a file of that name (its built-in's stand-in):
// native only, the loader refuses it, and its search ends there, before the
// working folder and PATH. A plain LoadLibrary would then fail like the
// viewers' search, and the runs could not tell them apart. So for the runs
// that plant in the working folder the test turns Wine's SafeDllSearchMode
// off (a documented Windows setting; off, the working folder comes before
// the system folder): a plain search now reaches the planted copy, as it
// would on a Windows without the runtime, and the viewers' never does.
#include "actctx.h"
#include "boxdriver.h"
#include "framecount.h"
#include "libraryload.h"
#include "planted.h"
#include "scratchfolder.h"
#include "searchfolders.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The folder of the comctl32.dll loaded in `process`, or empty; `error` is
// why its modules could not be listed, or 0.
std::wstring comctl32folder(HANDLE process, DWORD *error)
{
    HMODULE modules[1024];
    DWORD needed = 0;
    *error = 0;
    if (!EnumProcessModulesEx(process, modules, sizeof modules, &needed, LIST_MODULES_ALL)) {
        *error = GetLastError();
        return L"";
    }
    for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; i++) {
        wchar_t path[MAX_PATH] = L"";
        GetModuleFileNameExW(process, modules[i], path, MAX_PATH);
        if (lowered(lastpart(path)) == "comctl32.dll")
            return folderof(path);
    }
    return L"";
}

// A viewer run from `directory`: its message boxes, where its comctl32.dll
// came from while its first box showed, and how it ended.
struct ViewerRun : BoxRun {
    std::wstring comctl32;
    DWORD moduleserror = 0; // why the viewer's modules could not be listed, or 0
};

ViewerRun runviewer(const std::string &program, const std::string &directory, int seconds,
                    const std::function<void(DWORD pid)> &beforestart = {})
{
    ViewerRun run;
    bool first = true;
    static_cast<BoxRun &>(run) = runwithboxes(
        program, directory, seconds,
        [&](HANDLE process, const Box &) {
            if (first)
                run.comctl32 = comctl32folder(process, &run.moduleserror);
            first = false;
        },
        beforestart);
    return run;
}

const char *iconname(LONG icon)
{
    const char *const names[] = {"no box seen", "no icon", "the error icon", "the warning icon",
                                 "the information icon", "the question icon", "an icon of its own"};
    return icon >= 0 && icon <= BOX_OTHER_ICON ? names[icon] : "?";
}

class D3dxSearch : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (systemhasd3dx())
            GTEST_SKIP() << "this system has a d3dx9_43.dll of its own, which the viewers take first";
        folders.emplace("d3dxsearch");
        ASSERT_TRUE(folders->ok());
        for (const char *file : {GetParam(), "cellora.dll"})
            ASSERT_TRUE(besideprogram(file, file)) << file;
        viewer = folders->program + "\\" + GetParam();
    }

    // This program's `file` copied into the viewer's folder as `name`.
    bool besideprogram(const char *file, const char *name) const
    {
        return CopyFileA((ownfolder() + "\\" + file).c_str(), (folders->program + "\\" + name).c_str(), FALSE);
    }

    std::optional<Folders> folders;
    std::string viewer;
};

// Planted in the working folder and on PATH it is not loaded: the viewer
// reports the runtime missing in its own box, an error box with one OK
// button, and ends with exit code 1. The box is drawn with Common Controls 6,
// as the viewer's manifest asks: its comctl32.dll comes from the side-by-side
// assembly the manifest names. The box's icon is read in the viewer's process
// (another process's icon handle means nothing under Wine) by the frame
// counter, standing in for cellora.dll.
TEST_P(D3dxSearch, PlantedInTheWorkingFolderOrOnPathItIsNotLoaded)
{
    ASSERT_TRUE(Folders::plant(folders->working));
    ASSERT_TRUE(Folders::plant(folders->onpath));
    ASSERT_TRUE(besideprogram("cellora.dll", "cellorareal.dll"));
    ASSERT_TRUE(besideprogram("framecounter.dll", "cellora.dll"));
    HANDLE mapping = nullptr;
    FrameCount *record = nullptr;
    ViewerRun run;
    {
        PathFirst path(folders->onpath);
        WorkingFolderFirst unsafe;
        ASSERT_TRUE(unsafe.ok()) << "SafeDllSearchMode could not be turned off";
        run = runviewer(viewer, folders->working, 300, [&](DWORD pid) { record = sharerecord(pid, &mapping); });
    }
    const LONG icon = record ? record->boxicon : BOX_NOT_SEEN;
    if (record)
        UnmapViewOfFile(record);
    if (mapping)
        CloseHandle(mapping);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.finished) << "still running: it took the planted library";
    EXPECT_FALSE(Folders::loaded(folders->working)) << "loaded from the working folder";
    EXPECT_FALSE(Folders::loaded(folders->onpath)) << "loaded from a folder on PATH";
    EXPECT_EQ(run.exitcode, 1u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, GetParam());
    EXPECT_EQ(run.boxes[0].text, std::string("d3dx9_43.dll was not found.\n\nInstall the DirectX End-User Runtime, "
                                             "then start ") +
                                     GetParam() + " again.");
    EXPECT_EQ(run.boxes[0].buttons, std::vector<int>{IDOK}) << "the box's buttons";
    EXPECT_STREQ(iconname(icon), "the error icon");

    // Under the emulated 32-bit route no process can read another's memory
    // (ReadProcessMemory and EnumProcessModulesEx fail with access denied),
    // so the viewer's modules cannot be listed there; manifest_test shows the
    // same redirection in its own process on both builds.
    if (run.moduleserror == ERROR_ACCESS_DENIED && sizeof(void *) == 4) {
        std::printf("The viewer's modules cannot be listed here (access denied): its comctl32.dll is not checked.\n");
        return;
    }
    ASSERT_EQ(run.moduleserror, 0u) << "the viewer's modules could not be listed";
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_FALSE(run.comctl32.empty()) << "no comctl32.dll in the viewer while its box showed";
    EXPECT_NE(lowered(run.comctl32), lowered(system)) << "comctl32.dll from the system folder";
    const HANDLE context = manifestcontext(widepath(viewer));
    ASSERT_NE(context, INVALID_HANDLE_VALUE);
    Redirection controls;
    const bool redirected = dllredirection(context, L"comctl32.dll", &controls);
    ReleaseActCtx(context);
    ASSERT_TRUE(redirected);
    EXPECT_EQ(lowered(lastpart(run.comctl32)), lowered(controls.folder)) << "comctl32.dll from " << lowered(run.comctl32);
}

// The control: beside the program the same file is loaded, bound and called,
// so the runs above would have seen a load.
TEST_P(D3dxSearch, PlantedBesideTheProgramItIsLoaded)
{
    ASSERT_TRUE(Folders::plant(folders->program));
    const ViewerRun run = runviewer(viewer, folders->working, 900);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(Folders::loaded(folders->program));
    EXPECT_EQ(run.exitcode, DWORD(PLANTED_EXIT)) << "the viewer did not call the planted library";
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
}

INSTANTIATE_TEST_SUITE_P(Viewers, D3dxSearch, testing::Values("dorvast.exe", "Orbenta.exe"),
                         [](const auto &info) { return std::string(info.param).substr(0, std::string(info.param).size() - 4); });

// The viewers' loader in this process, both ways: with the search flags and
// by full paths (the way taken where the flags are missing). A library
// planted in the working folder and on PATH is not loaded; the same one in
// the program's folder (this test program's) is; a library only the system
// folder has comes from there.
TEST(LibraryLoad, OnlyFromTheProgramOrTheSystemFolder)
{
    const struct {
        const char *way;
        HMODULE (*load)(const char *);
    } ways[] = {{"search flags", loadfromprogramorsystem}, {"full paths", loadbyfullpath}};
    Folders folders("d3dxsearch");
    ASSERT_TRUE(folders.ok());
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        const std::string name =
            "plantedload-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(&way - ways) + ".dll";
        ASSERT_TRUE(Folders::plant(folders.working, name));
        ASSERT_TRUE(Folders::plant(folders.onpath, name));
        ASSERT_TRUE(SetCurrentDirectoryA(folders.working.c_str()));
        {
            PathFirst path(folders.onpath);
            EXPECT_EQ(way.load(name.c_str()), nullptr);
        }
        EXPECT_FALSE(Folders::loaded(folders.working, name));
        EXPECT_FALSE(Folders::loaded(folders.onpath, name));

        // This program's folder is shared with the other tests: the name is
        // this process's own, and it goes again at once.
        ASSERT_TRUE(Folders::plant(ownfolder(), name));
        HMODULE beside = way.load(name.c_str());
        EXPECT_NE(beside, nullptr);
        EXPECT_TRUE(Folders::loaded(ownfolder(), name));
        if (beside)
            FreeLibrary(beside);
        DeleteFileA((ownfolder() + "\\" + name).c_str());
        DeleteFileA((ownfolder() + "\\" + name + ".loaded").c_str());

        EXPECT_EQ(way.load("kernel32.dll"), GetModuleHandleA("kernel32.dll"));
    }
    SetCurrentDirectoryA(folders.scratch.path().c_str());
}

} // namespace
