// Reads the machine, export names, imported DLLs (bound at load time and
// delay-loaded) and time stamps of a PE file on disk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

struct PeFile {
    std::vector<unsigned char> bytes;
    WORD machine = 0;
    std::vector<std::string> exports;
    std::vector<std::string> imports;      // the import directory's DLLs
    std::vector<std::string> delayimports; // the delay-load directory's DLLs
    DWORD timestamp = 0;                   // the file header's TimeDateStamp
    // Every other TimeDateStamp field found, named by where it is: the export
    // directory, each resource directory, each debug directory entry, the load
    // configuration, each import and delay-load descriptor.
    std::vector<std::pair<std::string, DWORD>> stamps;
};

namespace pe_detail {
template <typename T> bool read(const std::vector<unsigned char> &b, std::size_t at, T *out)
{
    if (at > b.size() || b.size() - at < sizeof(T))
        return false;
    std::memcpy(out, b.data() + at, sizeof(T));
    return true;
}
inline std::string cstring(const std::vector<unsigned char> &b, std::size_t at)
{
    std::string s;
    while (at < b.size() && b[at])
        s.push_back(static_cast<char>(b[at++]));
    return s;
}
} // namespace pe_detail

// Works for PE32 (x86) and PE32+ (x86-64) alike; false when the file is not a PE image.
inline bool readpe(const std::string &path, PeFile *pe)
{
    using namespace pe_detail;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    pe->bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto &b = pe->bytes;
    IMAGE_DOS_HEADER dos;
    DWORD signature;
    IMAGE_FILE_HEADER file;
    WORD magic;
    if (!read(b, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || !read(b, dos.e_lfanew, &signature) ||
        signature != IMAGE_NT_SIGNATURE || !read(b, dos.e_lfanew + 4, &file))
        return false;
    const std::size_t optional = dos.e_lfanew + 4 + sizeof file;
    if (!read(b, optional, &magic))
        return false;
    pe->machine = file.Machine;
    // The preferred load address: old-style delay-load descriptors hold addresses, not RVAs.
    ULONGLONG base = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        read(b, optional + offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase), &base);
    } else {
        DWORD base32 = 0;
        read(b, optional + offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase), &base32);
        base = base32;
    }
    const std::size_t dirs =
        optional + (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                                           : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
    std::vector<IMAGE_SECTION_HEADER> sections(file.NumberOfSections);
    for (std::size_t i = 0; i < sections.size(); i++)
        if (!read(b, optional + file.SizeOfOptionalHeader + i * sizeof(IMAGE_SECTION_HEADER), &sections[i]))
            return false;
    auto offset = [&](DWORD rva) -> std::size_t {
        for (const auto &s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        return b.size();
    };
    pe->timestamp = file.TimeDateStamp;
    IMAGE_DATA_DIRECTORY exportdir = {}, importdir = {}, delaydir = {}, resourcedir = {}, debugdir = {},
                         loadconfigdir = {};
    read(b, dirs + IMAGE_DIRECTORY_ENTRY_EXPORT * sizeof exportdir, &exportdir);
    read(b, dirs + IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof importdir, &importdir);
    read(b, dirs + IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT * sizeof delaydir, &delaydir);
    read(b, dirs + IMAGE_DIRECTORY_ENTRY_RESOURCE * sizeof resourcedir, &resourcedir);
    read(b, dirs + IMAGE_DIRECTORY_ENTRY_DEBUG * sizeof debugdir, &debugdir);
    read(b, dirs + IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG * sizeof loadconfigdir, &loadconfigdir);
    IMAGE_EXPORT_DIRECTORY ex;
    if (exportdir.VirtualAddress && read(b, offset(exportdir.VirtualAddress), &ex)) {
        pe->stamps.push_back({"export directory", ex.TimeDateStamp});
        for (DWORD i = 0; i < ex.NumberOfNames; i++) {
            DWORD name;
            if (read(b, offset(ex.AddressOfNames) + 4 * i, &name))
                pe->exports.push_back(cstring(b, offset(name)));
        }
        if (ex.NumberOfFunctions != ex.NumberOfNames)
            pe->exports.push_back("<unnamed exports>");
    }
    IMAGE_IMPORT_DESCRIPTOR imp;
    for (std::size_t at = offset(importdir.VirtualAddress); importdir.VirtualAddress && read(b, at, &imp) && imp.Name;
         at += sizeof imp) {
        pe->imports.push_back(cstring(b, offset(imp.Name)));
        pe->stamps.push_back({"import descriptor " + pe->imports.back(), imp.TimeDateStamp});
    }
    // Delay-load descriptors end with an all-zero one; bit 0 of the attributes
    // clear marks the old form.
    IMAGE_DELAYLOAD_DESCRIPTOR delay;
    for (std::size_t at = offset(delaydir.VirtualAddress);
         delaydir.VirtualAddress && read(b, at, &delay) && delay.DllNameRVA; at += sizeof delay) {
        const DWORD name = delay.Attributes.AllAttributes & 1 ? delay.DllNameRVA
                                                              : static_cast<DWORD>(delay.DllNameRVA - base);
        pe->delayimports.push_back(cstring(b, offset(name)));
        pe->stamps.push_back({"delay-load descriptor " + pe->delayimports.back(), delay.TimeDateStamp});
    }
    // The resource tree: type, name and language levels; an entry's high bit
    // marks a subdirectory, at an offset from the tree's start.
    const std::size_t resources = offset(resourcedir.VirtualAddress);
    auto walk = [&](auto &&self, std::size_t at, const std::string &where, int depth) -> void {
        IMAGE_RESOURCE_DIRECTORY dir;
        if (depth > 3 || !read(b, at, &dir))
            return;
        pe->stamps.push_back({"resource directory" + where, dir.TimeDateStamp});
        for (int i = 0; i < dir.NumberOfNamedEntries + dir.NumberOfIdEntries; i++) {
            IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
            if (read(b, at + sizeof dir + i * sizeof entry, &entry) && entry.DataIsDirectory)
                self(self, resources + entry.OffsetToDirectory, where + " " + std::to_string(i), depth + 1);
        }
    };
    if (resourcedir.VirtualAddress)
        walk(walk, resources, "", 0);
    IMAGE_DEBUG_DIRECTORY debug;
    for (std::size_t i = 0; debugdir.VirtualAddress && i < debugdir.Size / sizeof debug &&
                            read(b, offset(debugdir.VirtualAddress) + i * sizeof debug, &debug);
         i++)
        pe->stamps.push_back({"debug directory entry " + std::to_string(i), debug.TimeDateStamp});
    // Both forms of the load configuration start with Size, then TimeDateStamp.
    DWORD loadconfigstamp;
    if (loadconfigdir.VirtualAddress && read(b, offset(loadconfigdir.VirtualAddress) + 4, &loadconfigstamp))
        pe->stamps.push_back({"load configuration", loadconfigstamp});
    return true;
}
