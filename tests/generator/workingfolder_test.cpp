// Which working folders the run refuses before it starts a command: those the
// command interpreter cannot take as its current folder.
#include "workingfolder.h"

#include <gtest/gtest.h>

// Network paths (UNC, "\\server\share\..."), and the device and long-path
// forms, which also begin with two separators; every drive path is taken.
TEST(WorkingFolder, NetworkPathsAreRefusedDrivePathsTaken)
{
    const struct {
        const wchar_t *folder;
        bool refused;
    } cases[] = {
        {L"\\\\server\\share\\hex", true},
        {L"\\\\server\\share", true},
        {L"\\\\localhost\\C$\\Users\\me", true},
        {L"//server/share/hex", true},
        {L"\\/server\\share", true},
        {L"\\\\?\\UNC\\server\\share", true},
        {L"\\\\?\\C:\\hex", true},
        {L"\\\\.\\C:\\hex", true},
        {L"C:\\Users\\me\\作業 フォルダ", false},
        {L"Z:\\", false},
        {L"C:", false},
        {L"\\hex", false},
        {L"/hex", false},
        {L"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(networkfolder(c.folder), c.refused) << testing::PrintToString(std::wstring(c.folder));
}
