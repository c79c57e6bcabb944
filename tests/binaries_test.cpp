// The built files themselves, and the same files unpacked from the release
// zips: machine, exported names, DLLs they need, and the version resource.
#include "pefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// Everything a shipped binary may load through its import table: the DLLs that
// come with Windows and our own library. Not d3dx9_43.dll, which Windows does
// not ship: the viewers look it up at start, so that without it they can say so.
const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "gdi32.dll",    "gdiplus.dll", "shell32.dll",
                                       "msvcrt.dll",   "d3d9.dll",  "advapi32.dll", "cellora.dll"};

// The names in allowed are all lower case while an import table may spell a DLL as KERNEL32.dll,
// so names are folded before the lookup.
std::string lower(std::string s)
{
    // Taking each character as unsigned char matters: std::tolower is undefined for a negative
    // value, which a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// One folder of binaries to check. The name only labels failure messages, dir gets "/" and a file
// name appended, and machine is what each PE header there must state.
struct Build {
    const char *name;
    std::string dir;
    WORD machine;
};

std::vector<Build> builds()
{
    // The first folder is relative, so the tests must run with the x64 binaries in the working
    // directory. The x86 folder joins only when HEX_X86_BIN is set; without it that build is left
    // out, not failed.
    std::vector<Build> b = {{"x64", ".", IMAGE_FILE_MACHINE_AMD64}};
    if (const char *x86 = std::getenv("HEX_X86_BIN"))
        b.push_back({"x86", x86, IMAGE_FILE_MACHINE_I386});
#ifdef HEX_STAGE
    // Unpacked by the PackageZipsAreMade fixture.
    b.push_back({"win64 zip", HEX_STAGE "/hexcells-" HEX_VERSION "-win64/bin", IMAGE_FILE_MACHINE_AMD64});
    // The path is joined from adjacent literals at compile time, so HEX_STAGE and HEX_VERSION must
    // both be quoted string macros.
    b.push_back({"win32 zip", HEX_STAGE "/hexcells-" HEX_VERSION "-win32/bin", IMAGE_FILE_MACHINE_I386});
#endif
    return b;
}

// The version test keeps its own table of these same four files, so a new binary has to be added
// in both places.
const char *const binaries[] = {"cellora.dll", "Velqua.exe", "dorvast.exe", "Orbenta.exe"};

TEST(Binaries, NeedOnlySystemDllsAndCellora)
{
    for (const Build &build : builds()) {
        for (const char *file : binaries) {
            PeFile pe;
            // A missing file is recorded and skipped, so one gap does not hide the results for the
            // other files and builds.
            if (!readpe(build.dir + "/" + file, &pe)) {
                ADD_FAILURE() << build.name << " " << file << " is missing";
                continue;
            }
            EXPECT_EQ(pe.machine, build.machine) << build.name << " " << file;
            for (const std::string &dll : pe.imports)
                EXPECT_TRUE(allowed.count(lower(dll))) << build.name << " " << file << " needs " << dll;
        }
    }
}

TEST(Binaries, CelloraExportsExactlyItsThreeNames)
{
    for (const Build &build : builds()) {
        PeFile pe;
        ASSERT_TRUE(readpe(build.dir + "/cellora.dll", &pe)) << build.name;
        // Sorting makes the order of the export table irrelevant. Comparing whole vectors then
        // catches an extra or repeated name as well as a missing one.
        std::sort(pe.exports.begin(), pe.exports.end());
        EXPECT_EQ(pe.exports, (std::vector<std::string>{"celloraend", "cellorastart", "systemhex"})) << build.name;
    }
}

#ifdef HEX_VERSION
// What Explorer's Properties show: GetFileVersionInfo on the file itself.
std::string versionstring(const std::vector<char> &info, WORD language, WORD codepage, const char *name)
{
    char key[64];
    // Language 0x0409 with code page 0x04b0 and "FileVersion" gives
    // \StringFileInfo\040904b0\FileVersion. The part before the name takes 25 characters, so 64
    // bytes leave room for a name of up to 38.
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", language, codepage, name);
    void *value = nullptr;
    UINT length = 0;
    // An absent string comes back as text such as "<no FileVersion>", so the caller's comparison
    // fails with a readable message and no null pointer is read.
    if (!VerQueryValueA(info.data(), key, &value, &length) || !value)
        return "<no " + std::string(name) + ">";
    // The value points into info; returning std::string copies it, so the result does not depend
    // on that buffer.
    return static_cast<const char *>(value);
}

TEST(Binaries, CarryTheProjectVersionInTheirVersionResource)
{
    const struct {
        const char *file, *description;
        DWORD type;
    } expected[] = {{"cellora.dll", "Hex cell drawing library", VFT_DLL},
                    {"Velqua.exe", "Hex grid bitmap generator", VFT_APP},
                    {"dorvast.exe", "Hex cell plane viewer", VFT_APP},
                    {"Orbenta.exe", "Hex cell cube viewer", VFT_APP}};
    unsigned major = 0, minor = 0, patch = 0;
    // All three numbers must parse, because the packed words compared below are built from them.
    ASSERT_EQ(std::sscanf(HEX_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    for (const Build &build : builds()) {
        for (const auto &binary : expected) {
            const std::string path = build.dir + "/" + binary.file;
            const std::string where = std::string(build.name) + " " + binary.file;
            DWORD ignored = 0;
            const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
            if (size == 0) {
                ADD_FAILURE() << where << " has no version resource";
                continue;
            }
            // fixed and translation below point into this buffer, so it has to stay alive and
            // unresized until the last check of this file.
            std::vector<char> info(size);
            ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data())) << where;
            VS_FIXEDFILEINFO *fixed = nullptr;
            UINT length = 0;
            ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length)) << where;
            // The signature is checked before the other fields, so a wrong block stops the test
            // here.
            ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu) << where;
            EXPECT_EQ(fixed->dwFileVersionMS, DWORD(major << 16 | minor)) << where;
            // Each DWORD packs two 16-bit parts: 1.2.3 gives 0x00010002 in MS and 0x00030000 in
            // LS, whose low half, the fourth part, must be 0.
            EXPECT_EQ(fixed->dwFileVersionLS, DWORD(patch << 16)) << where;
            EXPECT_EQ(fixed->dwProductVersionMS, DWORD(major << 16 | minor)) << where;
            EXPECT_EQ(fixed->dwProductVersionLS, DWORD(patch << 16)) << where;
            EXPECT_EQ(fixed->dwFileType, binary.type) << where;

            WORD *translation = nullptr;
            // The block is a list of language and code page WORD pairs. Four bytes are one pair,
            // and only the first pair is used to look up the strings.
            ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                                       reinterpret_cast<void **>(&translation), &length) &&
                        length >= 4)
                << where;
            auto text = [&](const char *name) { return versionstring(info, translation[0], translation[1], name); };
            EXPECT_EQ(text("FileVersion"), HEX_VERSION) << where;
            EXPECT_EQ(text("ProductVersion"), HEX_VERSION) << where;
            EXPECT_EQ(text("OriginalFilename"), binary.file) << where;
            EXPECT_EQ(text("FileDescription"), binary.description) << where;
        }
    }
}
#endif

} // namespace
