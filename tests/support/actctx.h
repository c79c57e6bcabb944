// What Windows makes of a program's application manifest: the activation
// context it builds from the program's resource 1 of type RT_MANIFEST, as
// the loader does when it starts the program, and what that context says.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// The context built from `file`'s manifest resource 1, or INVALID_HANDLE_VALUE
// (GetLastError says why). ReleaseActCtx it.
inline HANDLE manifestcontext(const std::wstring &file)
{
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = file.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    return CreateActCtxW(&request);
}

inline std::string guidtext(const GUID &g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// The operating systems the context declares support for, as GUID texts in
// lower case; false when the query fails or its answer has neither layout.
// Each element is a GUID and a type, and from Windows 10 1903 on (and in
// Wine 8) also a 64-bit MaxVersionTested, which pads the count before the
// elements to 8 bytes: the answer's size tells which.
inline bool supportedos(HANDLE context, std::set<std::string> *guids)
{
    std::vector<unsigned char> answer(4096);
    SIZE_T written = 0;
    if (!QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, answer.data(), answer.size(),
                      &written) ||
        written < 4)
        return false;
    DWORD count = 0;
    std::memcpy(&count, answer.data(), 4);
    std::size_t header, size;
    if (written == 4 + 20 * std::size_t(count))
        header = 4, size = 20;
    else if (written == 8 + 32 * std::size_t(count))
        header = 8, size = 32;
    else
        return false;
    for (DWORD i = 0; i < count; i++) {
        GUID id;
        DWORD type;
        std::memcpy(&id, answer.data() + header + i * size, sizeof id);
        std::memcpy(&type, answer.data() + header + i * size + sizeof id, sizeof type);
        if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
            guids->insert(guidtext(id));
    }
    return true;
}

// A setting of the manifest's windowsSettings; false when it has none.
inline bool windowssetting(HANDLE context, const wchar_t *ns, const wchar_t *name, std::wstring *value)
{
    wchar_t text[256] = L"";
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, ns, name, text, 256, &written))
        return false;
    *value = text;
    return true;
}

// The side-by-side assembly that the context sends a load of `dll` to: its
// identity ("Name,processorArchitecture=...,version=...") and the name of its
// folder under WinSxS. False when the context does not redirect `dll`.
struct Redirection {
    std::wstring identity, folder;
};

inline bool dllredirection(HANDLE context, const wchar_t *dll, Redirection *redirection)
{
    ULONG_PTR cookie = 0;
    if (!ActivateActCtx(context, &cookie))
        return false;
    ACTCTX_SECTION_KEYED_DATA data = {};
    data.cbSize = sizeof data;
    const bool found = FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, dll, &data);
    DeactivateActCtx(0, cookie);
    if (!found)
        return false;
    DWORD index = data.ulAssemblyRosterIndex;
    SIZE_T needed = 0;
    QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0, &needed);
    std::vector<unsigned char> answer(needed + 16);
    if (!QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext, answer.data(), answer.size(),
                      &needed))
        return false;
    const auto *assembly = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION *>(answer.data());
    redirection->identity = assembly->lpAssemblyEncodedAssemblyIdentity ? assembly->lpAssemblyEncodedAssemblyIdentity : L"";
    redirection->folder = assembly->lpAssemblyDirectoryName ? assembly->lpAssemblyDirectoryName : L"";
    return true;
}

// Lower case, as narrow text for comparisons and messages (what is compared
// here is ASCII; anything else shows as '?').
inline std::string lowered(const std::wstring &s)
{
    std::string out;
    for (wchar_t c : s)
        out.push_back(c >= L'A' && c <= L'Z' ? static_cast<char>(c - L'A' + 'a') : c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The folder part of a module's path, and its last component.
inline std::wstring folderof(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}
inline std::wstring lastpart(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
