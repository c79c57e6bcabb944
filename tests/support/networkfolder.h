// What the tests of a working folder given by a network path share: the
// machine's administrative share that reaches a local folder, and what the
// run must say there.
#pragma once

#include <windows.h>

#include <string>

inline bool underwine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// `local` ("C:\...") by the administrative share of its drive
// ("\\localhost\C$\..."): Windows' own, and under Wine the prefix's
// dosdevices/unc, which scripts/wine-env.sh maps to drive C. Empty for a
// path that names no drive.
inline std::string administrativeshare(const std::string &local)
{
    if (local.size() < 3 || local.compare(1, 2, ":\\") != 0)
        return "";
    return "\\\\localhost\\" + local.substr(0, 1) + "$" + local.substr(2);
}

// The one box of a run started in such a folder.
inline const char NETWORK_FOLDER_BOX[] =
    "FOLDER ERROR\n\nThe working folder is a network path (\\\\server\\share). The command interpreter cannot work "
    "there. Map the share to a drive letter, or copy the files to a local folder, and start Velqua.exe there.";
