// The files a viewer opens, all at once: started in another folder than its
// own, with every image and library it uses also lying, as pictures of other
// colours and as libraries that mark their load, beside the program, in the
// working folder and on PATH, a viewer takes
// - its images from the working folder (D3DXCreateTextureFromFileExA with a
//   bare name: the file system resolves it against the working folder, on
//   Windows as under Wine; no folder is searched);
// - cellora.dll from the program's folder (its import table: the loader's
//   standard search puts the program's folder first);
// - d3dx9_43.dll from the program's or the system folder (here the system's:
//   Wine's own D3DX, by Wine's default order, stands for an installed
//   runtime).
// The spy (framecounter.dll, asked to watch the files) stands in for
// cellora.dll beside the program: it reports its own path, the D3DX module's,
// and the texels of each texture as loaded, and as the frame loop starts it
// hands the viewer the quit request, on which it ends with exit code 0. The run has SafeDllSearchMode off, so a plain
// search for either library would reach the working folder's copy first.
// Afterwards every folder holds exactly the files put there, each byte for
// byte.

#include "actctx.h"
#include "framecount.h"
#include "searchfolders.h"
#include "solidpng.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>

namespace {

const char *const IMAGES[] = {"dorvast.png", "sky.png", "Orbenta.png"};
enum Place { WORKING, PROGRAM, ONPATH, PLACES };
const char *const PLACENAMES[] = {"the working folder", "the program's folder", "a folder on PATH", "none of the test's"};

// Each copy of each image is a picture of one colour of its own.
DWORD colourof(int place, int image)
{
    return DWORD(0x30 + 0x60 * place) << 16 | DWORD(0x30 + 0x60 * image) << 8 | 0x5A;
}

// The place whose copy of `image` has the colour `texel` (each channel within
// 2 of it: a scaling filter may round), or PLACES.
int whence(DWORD texel, int image)
{
    for (int place = 0; place < PLACES; place++) {
        bool close = true;
        for (int shift = 0; shift < 24; shift += 8)
            close = close && std::abs(int(texel >> shift & 0xFF) - int(colourof(place, image) >> shift & 0xFF)) <= 2;
        if (close)
            return place;
    }
    return PLACES;
}

bool readfile(const std::string &path, std::string *bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bytes->clear();
    char buffer[65536];
    DWORD got = 0;
    bool ok;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
        bytes->append(buffer, got);
    CloseHandle(file);
    return ok;
}

bool writefile(const std::string &path, const std::string &bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::set<std::string> listing(const std::string &folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
            names.insert(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

std::string longpath(const std::wstring &path)
{
    wchar_t full[MAX_PATH] = L"";
    const DWORD length = GetLongPathNameW(path.c_str(), full, MAX_PATH);
    return lowered(length > 0 && length < MAX_PATH ? std::wstring(full) : path);
}

// A viewer and the images one build of its device set loads, in order, with
// their textures' sizes.
struct ViewerImages {
    const char *program;
    int images[2];
    UINT sizes[2];
};

class ViewerFiles : public testing::TestWithParam<ViewerImages> {};

TEST_P(ViewerFiles, OpensTheWorkingFoldersImagesAndItsOwnLibraries)
{
    if (!underwine() && !systemhasd3dx())
        GTEST_SKIP() << "this system has no D3DX runtime, without which the viewers load no image";
    const ViewerImages &viewer = GetParam();
    Folders folders("viewerfiles");
    ASSERT_TRUE(folders.ok());
    const std::string places[PLACES] = {folders.working, folders.program, folders.onpath};

    // Everything put in the three folders, by path, with its bytes.
    std::map<std::string, std::string> placed;
    const auto copied = [&](const std::string &file, const std::string &folder, const std::string &name) {
        const std::string path = folder + "\\" + name;
        return CopyFileA((ownfolder() + "\\" + file).c_str(), path.c_str(), TRUE) && readfile(path, &placed[path]);
    };
    for (int place = 0; place < PLACES; place++)
        for (int image = 0; image < 3; image++) {
            const DWORD c = colourof(place, image);
            const std::string path = places[place] + "\\" + IMAGES[image];
            placed[path] = solidpng(8, 8, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
            ASSERT_TRUE(writefile(path, placed[path])) << path;
        }
    ASSERT_TRUE(copied(viewer.program, folders.program, viewer.program));
    ASSERT_TRUE(copied("cellora.dll", folders.program, "cellorareal.dll"));
    ASSERT_TRUE(copied("framecounter.dll", folders.program, "cellora.dll"));
    for (const std::string &decoys : {folders.working, folders.onpath}) {
        ASSERT_TRUE(copied("plantedcellora.dll", decoys, "cellora.dll"));
        ASSERT_TRUE(copied("plantedd3dx.dll", decoys, "d3dx9_43.dll"));
    }

    HANDLE mapping = nullptr;
    FrameCount *record = nullptr;
    BoxRun run;
    {
        PathFirst path(folders.onpath);
        WorkingFolderFirst unsafe;
        ASSERT_TRUE(unsafe.ok()) << "SafeDllSearchMode could not be turned off";
        run = runwithboxes(folders.program + "\\" + viewer.program, folders.working, 900, {},
                           [&](DWORD pid) {
                               record = sharerecord(pid, &mapping);
                               if (record)
                                   record->watch = WATCH_FILES;
                           });
    }
    FileWatch seen = {};
    if (record) {
        seen = record->files;
        UnmapViewOfFile(record);
    }
    if (mapping)
        CloseHandle(mapping);
    ASSERT_TRUE(run.started);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(run.finished) << "still running after 900 s";
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;

    for (const std::string &decoys : {folders.working, folders.onpath}) {
        EXPECT_FALSE(Folders::loaded(decoys, "cellora.dll")) << "cellora.dll loaded from " << decoys;
        EXPECT_FALSE(Folders::loaded(decoys)) << "d3dx9_43.dll loaded from " << decoys;
    }
    EXPECT_EQ(longpath(seen.self), longpath(widepath(folders.program) + L"\\cellora.dll"))
        << "the spy is not the cellora.dll the viewer loaded";
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    // A 32-bit program on 64-bit Windows takes its system libraries from the
    // 32-bit system folder (SysWOW64), and its module paths name that folder.
    wchar_t wow64[MAX_PATH] = L"";
    if (sizeof(void *) == 4 && GetSystemWow64DirectoryW(wow64, MAX_PATH) > 0 &&
        longpath(seen.d3dx) == longpath(std::wstring(wow64) + L"\\d3dx9_43.dll"))
        std::wcscpy(system, wow64);
    EXPECT_EQ(longpath(seen.d3dx), longpath(std::wstring(system) + L"\\d3dx9_43.dll"));
    EXPECT_EQ(seen.loopstarted, 1) << "the viewer did not reach its frame loop";
    EXPECT_EQ(run.exitcode, 0u);

    // Start-up builds the device set once or more; each build loads the same images.
    EXPECT_GE(seen.loads, 2);
    for (LONG n = 0; n < seen.loads && n < WATCHED_LOADS; n++) {
        const int image = viewer.images[n % 2];
        const WatchedLoad &load = seen.images[n];
        SCOPED_TRACE("load " + std::to_string(n + 1) + ", " + IMAGES[image]);
        EXPECT_EQ(load.result, S_OK);
        EXPECT_EQ(load.width, viewer.sizes[n % 2]);
        EXPECT_STREQ(PLACENAMES[whence(load.corner, image)], PLACENAMES[WORKING]) << std::hex << load.corner;
        EXPECT_STREQ(PLACENAMES[whence(load.centre, image)], PLACENAMES[WORKING]) << std::hex << load.centre;
    }

    // Nothing written, nothing changed, nothing removed.
    for (const std::string &folder : places) {
        std::set<std::string> expected;
        for (const auto &file : placed)
            if (file.first.compare(0, folder.size() + 1, folder + "\\") == 0)
                expected.insert(file.first.substr(folder.size() + 1));
        EXPECT_EQ(listing(folder), expected) << folder;
    }
    for (const auto &file : placed) {
        std::string now;
        EXPECT_TRUE(readfile(file.first, &now) && now == file.second) << file.first << " changed";
    }
}

const ViewerImages VIEWERIMAGES[] = {{"dorvast.exe", {0, 1}, {2048, 512}}, {"Orbenta.exe", {2, 2}, {512, 512}}};

INSTANTIATE_TEST_SUITE_P(Viewers, ViewerFiles, testing::ValuesIn(VIEWERIMAGES), [](const auto &info) {
    return std::string(info.param.program).substr(0, std::string(info.param.program).size() - 4);
});

} // namespace
