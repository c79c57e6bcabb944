// What each program's application manifest must say, for the tests that read
// it from the binaries and the tests that ask Windows what it made of it.
#pragma once

#include <set>
#include <string>

// The supportedOS GUIDs of Microsoft's documentation ("Application
// manifests", the compatibility element): every Windows from Vista on.
inline const std::set<std::string> EVERY_WINDOWS_FROM_VISTA = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", // Windows Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // Windows 10 and 11
};

// Every program runs as the invoking user (asInvoker, no UI access) and
// depends on Common Controls 6; their DPI settings differ. dpiAware null:
// the manifest has no such element (Windows 7 would take any as "aware").
const struct ExpectedManifest {
    const char *file;
    const char *dpiaware;     // http://schemas.microsoft.com/SMI/2005/WindowsSettings
    const char *dpiawareness; // http://schemas.microsoft.com/SMI/2016/WindowsSettings
} EXPECTED_MANIFESTS[] = {
    // Only a message box: sharp at every scale.
    {"Velqua.exe", "true", "PerMonitorV2, System"},
    // Fixed-size Direct3D windows: scaled by the system.
    {"dorvast.exe", nullptr, "unaware"},
    {"Orbenta.exe", nullptr, "unaware"},
};
