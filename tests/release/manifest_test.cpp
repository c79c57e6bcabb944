// The programs' manifests as Windows reads them: the activation context the
// platform builds from each program's resource (the one the loader builds
// when it starts the program), asked what it holds, and the comctl32.dll
// that a load under it gets. binaries_test reads the same resources as bytes.
#include "actctx.h"
#include "boxdriver.h"
#include "expectedmanifests.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::wstring wide(const std::string &s)
{
    return std::wstring(s.begin(), s.end()); // the names here are ASCII
}

std::wstring besideme(const char *file)
{
    return wide(ownfolder() + "\\" + file);
}

// Closes the context it holds.
struct Context {
    explicit Context(const char *file) : handle(manifestcontext(besideme(file))), error(GetLastError()) {}
    ~Context()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ReleaseActCtx(handle);
    }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    HANDLE handle;
    DWORD error;
};

TEST(ProgramManifests, RunAsTheInvokingUser)
{
    for (const ExpectedManifest &program : EXPECTED_MANIFESTS) {
        Context context(program.file);
        ASSERT_NE(context.handle, INVALID_HANDLE_VALUE) << program.file << ": error " << context.error;
        ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
        SIZE_T written = 0;
        ASSERT_TRUE(QueryActCtxW(0, context.handle, nullptr, RunlevelInformationInActivationContext, &level,
                                 sizeof level, &written))
            << program.file;
        EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER) << program.file;
        EXPECT_EQ(level.UiAccess, 0u) << program.file;
    }
}

TEST(ProgramManifests, DeclareEveryWindowsFromVistaOn)
{
    for (const ExpectedManifest &program : EXPECTED_MANIFESTS) {
        Context context(program.file);
        ASSERT_NE(context.handle, INVALID_HANDLE_VALUE) << program.file << ": error " << context.error;
        std::set<std::string> oses;
        ASSERT_TRUE(supportedos(context.handle, &oses)) << program.file;
        EXPECT_EQ(oses, EVERY_WINDOWS_FROM_VISTA) << program.file;
    }
}

TEST(ProgramManifests, SetTheirDpiAwareness)
{
    const wchar_t *const SETTINGS_2005 = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
    const wchar_t *const SETTINGS_2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
    for (const ExpectedManifest &program : EXPECTED_MANIFESTS) {
        Context context(program.file);
        ASSERT_NE(context.handle, INVALID_HANDLE_VALUE) << program.file << ": error " << context.error;
        std::wstring aware, awareness;
        const bool hasaware = windowssetting(context.handle, SETTINGS_2005, L"dpiAware", &aware);
        if (program.dpiaware) {
            EXPECT_TRUE(hasaware) << program.file << ": no dpiAware";
            EXPECT_EQ(aware, wide(program.dpiaware)) << program.file;
        } else {
            EXPECT_FALSE(hasaware) << program.file << ": dpiAware is set";
        }
        ASSERT_TRUE(windowssetting(context.handle, SETTINGS_2016, L"dpiAwareness", &awareness)) << program.file;
        EXPECT_EQ(awareness, wide(program.dpiawareness)) << program.file;
    }
}

// Under each program's context a load of comctl32.dll goes to the side-by-side
// assembly Microsoft.Windows.Common-Controls, version 6; without one it is not
// redirected. (comctl32's own DllGetVersion cannot show it here: Wine's copy
// in that assembly reports 5.81, as its system folder copy does.)
TEST(ProgramManifests, SendComctl32ToCommonControls6)
{
    ACTCTX_SECTION_KEYED_DATA data = {};
    data.cbSize = sizeof data;
    ASSERT_FALSE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &data))
        << "this test program redirects comctl32.dll itself";
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    for (const ExpectedManifest &program : EXPECTED_MANIFESTS) {
        Context context(program.file);
        ASSERT_NE(context.handle, INVALID_HANDLE_VALUE) << program.file << ": error " << context.error;
        Redirection to;
        ASSERT_TRUE(dllredirection(context.handle, L"comctl32.dll", &to)) << program.file;
        const std::string identity = lowered(to.identity);
        EXPECT_EQ(identity.rfind("microsoft.windows.common-controls,", 0), 0u) << program.file << ": " << identity;
        EXPECT_NE(identity.find("version=\"6."), std::string::npos) << program.file << ": " << identity;

        ULONG_PTR cookie = 0;
        ASSERT_TRUE(ActivateActCtx(context.handle, &cookie));
        const HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
        DeactivateActCtx(0, cookie);
        ASSERT_NE(comctl32, nullptr) << program.file;
        wchar_t path[MAX_PATH] = L"";
        GetModuleFileNameW(comctl32, path, MAX_PATH);
        EXPECT_EQ(lowered(lastpart(folderof(path))), lowered(to.folder)) << program.file << ": loaded " << lowered(path);
        EXPECT_NE(lowered(folderof(path)), lowered(system)) << program.file << ": loaded " << lowered(path);
        FreeLibrary(comctl32);
    }
}

// The library has no manifest for Windows to build a context from (Windows
// reports the resource type missing; Wine 8 reports the name missing).
TEST(ProgramManifests, TheLibraryHasNone)
{
    Context context("cellora.dll");
    EXPECT_EQ(context.handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(context.error == ERROR_RESOURCE_TYPE_NOT_FOUND || context.error == ERROR_RESOURCE_NAME_NOT_FOUND)
        << "error " << context.error;
}

} // namespace
