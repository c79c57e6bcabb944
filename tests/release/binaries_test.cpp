// The built files themselves, and the same files unpacked from the release
// zips: machine, exported names, DLLs they need and what they load at run
// time, the version resource, the application manifests, time stamps, and no
// path of the folders they were built in.
#include "expectedmanifests.h"
#include "manifestxml.h"
#include "pefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The DLLs each shipped binary loads through its import table, as read with
// objdump -p from both builds (x86-64 and 32-bit alike): the system DLLs whose
// functions it calls, the C runtime, and our own library. No binary names
// d3dx9_43.dll, which Windows does not ship: the viewers look it up at start,
// so that without it they can say so. None delay-loads anything. Imported by
// name, the system DLLs come from the system folder (most are KnownDLLs, the
// rest are found there before the current folder and PATH), and cellora.dll
// from the program's folder.
const struct {
    const char *file;
    std::set<std::string> imports;
} expectedimports[] = {
    // GDI and GDI+ for the two drawing paths.
    {"cellora.dll", {"gdi32.dll", "gdiplus.dll", "kernel32.dll", "msvcrt.dll"}},
    // The bitmap and its capture, the interpreter started hidden, the message box.
    {"Velqua.exe", {"cellora.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll"}},
    // Direct3D 9, the window, rand and exit; the library.
    {"dorvast.exe", {"cellora.dll", "d3d9.dll", "kernel32.dll", "msvcrt.dll", "user32.dll"}},
    {"Orbenta.exe", {"cellora.dll", "d3d9.dll", "kernel32.dll", "msvcrt.dll", "user32.dll"}},
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct Build {
    std::string name, dir;
    WORD machine;
    std::string absent;     // why the build is not there to read, or empty
    std::string epochfile;  // release.txt of the tree it was built in, or empty for this tree
};

// The SOURCE_DATE_EPOCH a tree was configured with, as its release.txt holds
// it (this tree's comes with the build); false when it cannot be read.
bool sourcedate(const Build &build, DWORD *epoch)
{
    if (build.epochfile.empty()) {
        *epoch = HEX_SOURCE_DATE_EPOCH;
        return true;
    }
    std::ifstream file(build.epochfile);
    for (std::string line; std::getline(file, line);)
        if (line.rfind("source_date_epoch=", 0) == 0) {
            *epoch = static_cast<DWORD>(std::strtoul(line.c_str() + 18, nullptr, 10));
            return true;
        }
    return false;
}

#ifdef HEX_STAGE
// Why PackageZipsAreMade made no zips, or empty.
std::string skipreason(const std::string &stage)
{
    std::ifstream file(stage + "/../skipped.txt");
    std::string line;
    std::getline(file, line);
    return line;
}
#endif

// This tree, the 32-bit tree (HEX_X86_BIN, from HEX_X86_TREE) and the unpacked
// release zips (the PackageZipsAreMade fixture). The others may be absent when
// this tree was configured alone; then their cases skip and say why.
std::vector<Build> builds()
{
    const WORD own = sizeof(void *) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    std::vector<Build> b = {{"thisbuild", ".", own, "", ""}};
    const char *x86 = std::getenv("HEX_X86_BIN");
    const std::string x86release = x86 ? std::string(x86) + "/../release.txt" : "";
    if (!x86)
        b.push_back({"x86", "", IMAGE_FILE_MACHINE_I386, "HEX_X86_TREE is not set (the x64 preset sets it)", ""});
    else if (GetFileAttributesA((std::string(x86) + "/cellora.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
        b.push_back({"x86", x86, IMAGE_FILE_MACHINE_I386, std::string("no 32-bit build in ") + x86, ""});
    else
        b.push_back({"x86", x86, IMAGE_FILE_MACHINE_I386, "", x86release});
#ifdef HEX_STAGE
    const std::string zips = skipreason(HEX_STAGE);
    b.push_back({"win64zip", HEX_STAGE "/hexcells-" HEX_VERSION "-win64/bin", IMAGE_FILE_MACHINE_AMD64, zips, ""});
    b.push_back(
        {"win32zip", HEX_STAGE "/hexcells-" HEX_VERSION "-win32/bin", IMAGE_FILE_MACHINE_I386, zips, x86release});
#endif
    return b;
}

void PrintTo(const Build &build, std::ostream *out)
{
    *out << build.name;
}

class Binaries : public testing::TestWithParam<Build> {
protected:
    void SetUp() override
    {
        if (!GetParam().absent.empty())
            GTEST_SKIP() << GetParam().name << ": " << GetParam().absent;
    }
};

INSTANTIATE_TEST_SUITE_P(Each, Binaries, testing::ValuesIn(builds()),
                         [](const testing::TestParamInfo<Build> &info) { return info.param.name; });

std::set<std::string> lowered(const std::vector<std::string> &names)
{
    std::set<std::string> set;
    for (const std::string &name : names)
        set.insert(lower(name));
    return set;
}

// Reads one of the build's binaries; a missing one is a failure of the case.
bool readbinary(const Build &build, const std::string &file, PeFile *pe)
{
    if (readpe(build.dir + "/" + file, pe))
        return true;
    ADD_FAILURE() << build.name << " " << file << " is missing";
    return false;
}

TEST_P(Binaries, ImportExactlyTheirOwnDllsAndDelayLoadNone)
{
    const Build &build = GetParam();
    for (const auto &binary : expectedimports) {
        const std::string where = build.name + " " + binary.file;
        PeFile pe;
        if (!readbinary(build, binary.file, &pe))
            continue;
        EXPECT_EQ(pe.machine, build.machine) << where;
        EXPECT_FALSE(pe.imports.empty()) << where << ": no import table read";
        EXPECT_EQ(lowered(pe.imports), binary.imports) << where;
        EXPECT_EQ(pe.imports.size(), binary.imports.size()) << where << ": a DLL named twice";
        EXPECT_TRUE(pe.delayimports.empty()) << where << " delay-loads " << pe.delayimports.front();
    }
}

// Which functions of kernel32 that load a library by name each binary
// imports: nothing is loaded at run time but the viewers' D3DX runtime, from
// the program's or the system folder only (LoadLibraryExA with search flags,
// LoadLibraryExW by full path where the flags are missing). The 32-bit
// toolchain's start-up code (GCC's crtbegin.o) imports LoadLibraryA into every
// 32-bit binary: it calls it only for libgcc_s_dw2-1.dll after finding that
// module already loaded, to keep it loaded, so it never searches.
TEST_P(Binaries, LoadLibrariesAtRunTimeOnlyWhereExpected)
{
    const std::set<std::string> LOADERS = {"LoadLibraryA",   "LoadLibraryW",        "LoadLibraryExA",
                                           "LoadLibraryExW", "LoadPackagedLibrary", "LoadModule"};
    const std::set<std::string> startup =
        GetParam().machine == IMAGE_FILE_MACHINE_I386 ? std::set<std::string>{"LoadLibraryA"} : std::set<std::string>{};
    const struct {
        const char *file;
        std::set<std::string> own;
    } expected[] = {{"cellora.dll", {}},
                    {"Velqua.exe", {}},
                    {"dorvast.exe", {"LoadLibraryExA", "LoadLibraryExW"}},
                    {"Orbenta.exe", {"LoadLibraryExA", "LoadLibraryExW"}}};
    const Build &build = GetParam();
    for (const auto &binary : expected) {
        const std::string where = build.name + " " + binary.file;
        PeFile pe;
        if (!readbinary(build, binary.file, &pe))
            continue;
        std::set<std::string> loaders;
        std::size_t fromkernel32 = 0;
        for (const auto &[dll, functions] : pe.importedfunctions) {
            if (lower(dll) == "kernel32.dll")
                fromkernel32 += functions.size();
            for (const std::string &function : functions)
                if (LOADERS.count(function))
                    loaders.insert(lower(dll) + "!" + function);
        }
        std::set<std::string> want;
        for (const std::set<std::string> &part : {startup, binary.own})
            for (const std::string &function : part)
                want.insert("kernel32.dll!" + function);
        EXPECT_GT(fromkernel32, 0u) << where << ": no functions read from kernel32.dll";
        EXPECT_EQ(loaders, want) << where;
    }
}

TEST_P(Binaries, CelloraExportsExactlyItsThreeNames)
{
    const Build &build = GetParam();
    PeFile pe;
    ASSERT_TRUE(readpe(build.dir + "/cellora.dll", &pe)) << build.name;
    std::sort(pe.exports.begin(), pe.exports.end());
    EXPECT_EQ(pe.exports, (std::vector<std::string>{"celloraend", "cellorastart", "systemhex"})) << build.name;
}

// GNU ld and strip write the PE header's and the export directory's time
// stamps from SOURCE_DATE_EPOCH, the build passes its own value to every
// link, and the release zip strips with it: so the header carries exactly
// that value, and every other time stamp it or 0 (none set).
TEST_P(Binaries, CarryTheSourceDateAsEveryTimeStamp)
{
    const Build &build = GetParam();
    DWORD epoch = 0;
    ASSERT_TRUE(sourcedate(build, &epoch)) << build.name << ": no source_date_epoch in " << build.epochfile;
    for (const auto &binary : expectedimports) {
        const std::string where = build.name + " " + binary.file;
        PeFile pe;
        if (!readbinary(build, binary.file, &pe))
            continue;
        EXPECT_EQ(pe.timestamp, epoch) << where << ": the file header";
        for (const auto &[name, stamp] : pe.stamps)
            EXPECT_TRUE(stamp == 0 || stamp == epoch) << where << ": the " << name << " carries " << stamp;
        if (std::string(binary.file) == "cellora.dll") {
            EXPECT_EQ(pe.stamps.front(), (std::pair<std::string, DWORD>{"export directory", epoch})) << where;
        }
    }
}

// The folders the build ran in, as the compiler and linker see them: the
// source folder, this tree and the 32-bit tree.
TEST_P(Binaries, HoldNoPathOfTheBuildFolders)
{
    std::vector<std::string> folders;
    for (const char *folder : {HEX_SOURCE_DIR, HEX_BINARY_DIR, HEX_X86_TREE_DIR})
        if (*folder)
            folders.push_back(folder);
    const Build &build = GetParam();
    for (const auto &binary : expectedimports) {
        const std::string where = build.name + " " + binary.file;
        PeFile pe;
        if (!readbinary(build, binary.file, &pe))
            continue;
        const std::string bytes(pe.bytes.begin(), pe.bytes.end());
        for (const std::string &folder : folders)
            EXPECT_EQ(bytes.find(folder), std::string::npos) << where << " holds " << folder;
    }
}

// Velqua and both viewers are Windows GUI programs (subsystem 2): started from
// Explorer or a shortcut, Windows opens no console window beside them.
TEST_P(Binaries, ProgramsAreWindowsGuiPrograms)
{
    const Build &build = GetParam();
    for (const char *file : {"Velqua.exe", "dorvast.exe", "Orbenta.exe"}) {
        PeFile pe;
        if (!readbinary(build, file, &pe))
            continue;
        EXPECT_EQ(pe.subsystem, 2u) << build.name << " " << file; // IMAGE_SUBSYSTEM_WINDOWS_GUI
    }
}

// What Explorer's Properties show: GetFileVersionInfo on the file itself.
std::string versionstring(const std::vector<char> &info, WORD language, WORD codepage, const char *name)
{
    char key[64];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", language, codepage, name);
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), key, &value, &length) || !value)
        return "<no " + std::string(name) + ">";
    return static_cast<const char *>(value);
}

TEST_P(Binaries, CarryTheProjectVersionInTheirVersionResource)
{
    const struct {
        const char *file, *description;
        DWORD type;
    } expected[] = {{"cellora.dll", "Hex cell drawing library", VFT_DLL},
                    {"Velqua.exe", "Hex grid bitmap generator", VFT_APP},
                    {"dorvast.exe", "Hex cell plane viewer", VFT_APP},
                    {"Orbenta.exe", "Hex cell cube viewer", VFT_APP}};
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(HEX_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    const Build &build = GetParam();
    for (const auto &binary : expected) {
        const std::string path = build.dir + "/" + binary.file;
        const std::string where = std::string(build.name) + " " + binary.file;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size == 0) {
            ADD_FAILURE() << where << " has no version resource";
            continue;
        }
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data())) << where;
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length)) << where;
        ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu) << where;
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(major << 16 | minor)) << where;
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(patch << 16)) << where;
        EXPECT_EQ(fixed->dwProductVersionMS, DWORD(major << 16 | minor)) << where;
        EXPECT_EQ(fixed->dwProductVersionLS, DWORD(patch << 16)) << where;
        EXPECT_EQ(fixed->dwFileType, binary.type) << where;

        WORD *translation = nullptr;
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

const char *const ASM_V1 = "urn:schemas-microsoft-com:asm.v1";
const char *const ASM_V2 = "urn:schemas-microsoft-com:asm.v2";
const char *const ASM_V3 = "urn:schemas-microsoft-com:asm.v3";
const char *const COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1";
const char *const SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const char *const SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings";

// The elements at `path` below `root`, each step a namespace and a name.
std::vector<const XmlElement *> select(const XmlElement &root,
                                       std::initializer_list<std::pair<const char *, const char *>> path)
{
    std::vector<const XmlElement *> level = {&root};
    for (const auto &[ns, name] : path) {
        std::vector<const XmlElement *> next;
        for (const XmlElement *element : level)
            for (const XmlElement *child : element->all(ns, name))
                next.push_back(child);
        level = next;
    }
    return level;
}

// The application manifest as Windows finds it: resource 1 of type 24
// (RT_MANIFEST), the only one of that type (a program's own is 1; 2 and 3
// are for DLLs). Read from the file's resource directory, parsed with
// namespaces, and checked where Windows looks for each setting.
TEST_P(Binaries, ProgramsCarryTheirApplicationManifestAndTheLibraryNone)
{
    const Build &build = GetParam();
    const char *const architecture = build.machine == IMAGE_FILE_MACHINE_I386 ? "x86" : "amd64";
    for (const ExpectedManifest &program : EXPECTED_MANIFESTS) {
        const std::string where = build.name + " " + program.file;
        PeFile pe;
        if (!readbinary(build, program.file, &pe))
            continue;
        std::vector<const PeResource *> manifests;
        for (const PeResource &resource : pe.resources)
            if (resource.type == "#24")
                manifests.push_back(&resource);
        ASSERT_EQ(manifests.size(), 1u) << where << ": manifest resources";
        EXPECT_EQ(manifests[0]->name, "#1") << where;
        const std::string text(manifests[0]->data.begin(), manifests[0]->data.end());
        XmlElement root;
        std::string error;
        ASSERT_TRUE(parsexml(text, &root, &error)) << where << ": " << error << "\n" << text;
        EXPECT_EQ(root.ns, ASM_V1) << where;
        EXPECT_EQ(root.name, "assembly") << where;
        EXPECT_EQ(root.attribute("manifestVersion"), "1.0") << where;

        // The program's own identity: its name and the project's version.
        const auto identity = select(root, {{ASM_V1, "assemblyIdentity"}});
        ASSERT_EQ(identity.size(), 1u) << where;
        const std::string stem = std::string(program.file).substr(0, std::string(program.file).size() - 4);
        EXPECT_EQ(identity[0]->attribute("name"), "Hexcells." + stem) << where;
        EXPECT_EQ(identity[0]->attribute("version"), HEX_VERSION ".0") << where;
        EXPECT_EQ(identity[0]->attribute("type"), "win32") << where;

        // Execution level: trustInfo in either namespace Windows reads it in.
        std::vector<const XmlElement *> levels;
        for (const char *ns : {ASM_V2, ASM_V3})
            for (const XmlElement *level : select(root, {{ns, "trustInfo"},
                                                        {ns, "security"},
                                                        {ns, "requestedPrivileges"},
                                                        {ns, "requestedExecutionLevel"}}))
                levels.push_back(level);
        ASSERT_EQ(levels.size(), 1u) << where << ": requestedExecutionLevel elements";
        EXPECT_EQ(levels[0]->attribute("level"), "asInvoker") << where;
        EXPECT_EQ(levels[0]->attribute("uiAccess"), "false") << where;

        std::vector<std::string> oses;
        for (const XmlElement *os :
             select(root, {{COMPATIBILITY, "compatibility"}, {COMPATIBILITY, "application"}, {COMPATIBILITY, "supportedOS"}}))
            oses.push_back(lower(os->attribute("Id")));
        EXPECT_EQ(std::set<std::string>(oses.begin(), oses.end()), EVERY_WINDOWS_FROM_VISTA) << where;
        EXPECT_EQ(oses.size(), EVERY_WINDOWS_FROM_VISTA.size()) << where << ": a supportedOS named twice";

        const auto dependencies = select(root, {{ASM_V1, "dependency"}, {ASM_V1, "dependentAssembly"}, {ASM_V1, "assemblyIdentity"}});
        ASSERT_EQ(dependencies.size(), 1u) << where << ": dependent assemblies";
        const XmlElement &controls = *dependencies[0];
        EXPECT_EQ(controls.attribute("type"), "win32") << where;
        EXPECT_EQ(controls.attribute("name"), "Microsoft.Windows.Common-Controls") << where;
        EXPECT_EQ(controls.attribute("version"), "6.0.0.0") << where;
        EXPECT_EQ(controls.attribute("publicKeyToken"), "6595b64144ccf1df") << where;
        const std::string arch = controls.attribute("processorArchitecture");
        EXPECT_TRUE(arch == "*" || arch == architecture) << where << ": processorArchitecture " << arch;

        const auto settings = select(root, {{ASM_V3, "application"}, {ASM_V3, "windowsSettings"}});
        ASSERT_EQ(settings.size(), 1u) << where << ": windowsSettings elements";
        const auto dpiaware = settings[0]->all(SETTINGS_2005, "dpiAware");
        const auto dpiawareness = settings[0]->all(SETTINGS_2016, "dpiAwareness");
        if (program.dpiaware) {
            ASSERT_EQ(dpiaware.size(), 1u) << where;
            EXPECT_EQ(dpiaware[0]->text, program.dpiaware) << where;
        } else {
            EXPECT_EQ(dpiaware.size(), 0u) << where << ": a dpiAware element";
        }
        ASSERT_EQ(dpiawareness.size(), 1u) << where;
        EXPECT_EQ(dpiawareness[0]->text, program.dpiawareness) << where;
    }

    PeFile library;
    ASSERT_TRUE(readpe(build.dir + "/cellora.dll", &library)) << build.name;
    EXPECT_FALSE(library.resources.empty()) << build.name << ": no resources read from cellora.dll";
    for (const PeResource &resource : library.resources)
        EXPECT_NE(resource.type, "#24") << build.name << " cellora.dll has a manifest, resource " << resource.name;
}

} // namespace

// Started as `binaries_test machine FILE...`, the program is the example
// test's reader of PE files: it prints each file's machine as a hex number, a
// line each, and ends with 1 when a file is not a PE image.
int main(int argc, char **argv)
{
    if (argc >= 2 && std::string(argv[1]) == "machine") {
        int code = 0;
        for (int i = 2; i < argc; i++) {
            PeFile pe;
            if (readpe(argv[i], &pe))
                std::printf("%s 0x%X\n", argv[i], pe.machine);
            else
                code = 1;
        }
        return code;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
