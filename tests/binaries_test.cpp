// The built files themselves: machine, exported names, and DLLs they need.
#include "pefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

namespace {

// Everything a shipped binary may load: the system's DLLs and our own library.
const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "gdi32.dll",  "gdiplus.dll",
                                       "shell32.dll",  "msvcrt.dll", "d3d9.dll",   "d3dx9_43.dll",
                                       "advapi32.dll", "cellora.dll"};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct Build {
    const char *name;
    std::string dir;
    WORD machine;
};

std::vector<Build> builds()
{
    std::vector<Build> b = {{"x64", ".", IMAGE_FILE_MACHINE_AMD64}};
    if (const char *x86 = std::getenv("HEX_X86_BIN"))
        b.push_back({"x86", x86, IMAGE_FILE_MACHINE_I386});
    return b;
}

const char *const binaries[] = {"cellora.dll", "Velqua.exe", "dorvast.exe", "Orbenta.exe"};

TEST(Binaries, NeedOnlySystemDllsAndCellora)
{
    for (const Build &build : builds()) {
        for (const char *file : binaries) {
            PeFile pe;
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
        std::sort(pe.exports.begin(), pe.exports.end());
        EXPECT_EQ(pe.exports, (std::vector<std::string>{"celloraend", "cellorastart", "systemhex"})) << build.name;
    }
}

} // namespace
