// Reads the machine, the subsystem, export names, imported DLLs (bound at load time and
// delay-loaded) with the functions taken from each, the resources and the
// time stamps of a PE file on disk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One resource: type and name as Windows writes them, "#24" for a number,
// else the name itself; its language and its bytes.
struct PeResource {
    std::string type, name;
    WORD language = 0;
    std::vector<unsigned char> data;
};

struct PeFile {
    std::vector<unsigned char> bytes;
    WORD machine = 0;
    WORD subsystem = 0; // the optional header's Subsystem; 0 when its magic is neither PE32's nor PE32+'s
    std::vector<std::string> exports;
    std::vector<std::string> imports;      // the import directory's DLLs
    std::vector<std::string> delayimports; // the delay-load directory's DLLs
    DWORD timestamp = 0;                   // the file header's TimeDateStamp
    // Every other TimeDateStamp field found, named by where it is: the export
    // directory, each resource directory, each debug directory entry, the load
    // configuration, each import and delay-load descriptor.
    std::vector<std::pair<std::string, DWORD>> stamps;
    // Per imported DLL (as `imports` names it), the functions taken from it:
    // by name, or "#N" for ordinal N.
    std::map<std::string, std::vector<std::string>> importedfunctions;
    std::vector<PeResource> resources;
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

// A resource directory entry's type, name or language: a number, or (high
// bit set) the offset of a counted UTF-16 string from the directory's start.
inline std::string resourcename(const std::vector<unsigned char> &b, std::size_t base, DWORD field)
{
    if (!(field & 0x80000000u))
        return std::string("#").append(std::to_string(field));
    WORD length = 0;
    std::size_t at = base + (field & 0x7FFFFFFFu);
    read(b, at, &length);
    std::string s;
    for (WORD i = 0; i < length; i++) {
        WORD c = 0;
        read(b, at + 2 + 2 * i, &c);
        s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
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
    // Subsystem lies at the same offset in both forms of the optional header.
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC || magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        read(b, optional + offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem), &pe->subsystem);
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
    const bool wide = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    IMAGE_IMPORT_DESCRIPTOR imp;
    for (std::size_t at = offset(importdir.VirtualAddress); importdir.VirtualAddress && read(b, at, &imp) && imp.Name;
         at += sizeof imp) {
        const std::string dll = cstring(b, offset(imp.Name));
        pe->imports.push_back(dll);
        pe->stamps.push_back({"import descriptor " + dll, imp.TimeDateStamp});
        // The lookup table ends with a zero entry; each entry is an ordinal
        // (top bit set) or the address of a hint and a name.
        auto &functions = pe->importedfunctions[dll];
        const DWORD table = imp.OriginalFirstThunk ? imp.OriginalFirstThunk : imp.FirstThunk;
        for (std::size_t entry = offset(table);; entry += wide ? 8 : 4) {
            ULONGLONG thunk = 0;
            DWORD thunk32 = 0;
            if (wide ? !read(b, entry, &thunk) : !read(b, entry, &thunk32))
                break;
            if (!wide)
                thunk = thunk32;
            if (!thunk)
                break;
            const ULONGLONG ordinalflag = wide ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
            if (thunk & ordinalflag)
                functions.push_back(std::string("#").append(std::to_string(thunk & 0xFFFF)));
            else
                functions.push_back(cstring(b, offset(static_cast<DWORD>(thunk)) + 2));
        }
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
    // Resources: a tree of three directories, type, name and language, whose
    // offsets count from the tree's start; the leaves give the data's address.
    // Each directory carries a time stamp.
    const std::size_t root = offset(resourcedir.VirtualAddress);
    auto entries = [&](std::size_t directory) {
        std::vector<IMAGE_RESOURCE_DIRECTORY_ENTRY> list;
        IMAGE_RESOURCE_DIRECTORY header;
        if (!read(b, directory, &header))
            return list;
        pe->stamps.push_back({"resource directory at " + std::to_string(directory - root), header.TimeDateStamp});
        const std::size_t count = header.NumberOfNamedEntries + header.NumberOfIdEntries;
        for (std::size_t i = 0; i < count; i++) {
            IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
            if (!read(b, directory + sizeof header + i * sizeof entry, &entry))
                break;
            list.push_back(entry);
        }
        return list;
    };
    constexpr DWORD SUBDIRECTORY = 0x80000000u;
    if (resourcedir.VirtualAddress && root < b.size())
        for (const auto &type : entries(root))
            if (type.OffsetToData & SUBDIRECTORY)
                for (const auto &name : entries(root + (type.OffsetToData & ~SUBDIRECTORY)))
                    if (name.OffsetToData & SUBDIRECTORY)
                        for (const auto &language : entries(root + (name.OffsetToData & ~SUBDIRECTORY))) {
                            IMAGE_RESOURCE_DATA_ENTRY leaf;
                            if (language.OffsetToData & SUBDIRECTORY ||
                                !read(b, root + language.OffsetToData, &leaf))
                                continue;
                            PeResource resource;
                            resource.type = resourcename(b, root, type.Name);
                            resource.name = resourcename(b, root, name.Name);
                            resource.language = static_cast<WORD>(language.Name);
                            const std::size_t data = offset(leaf.OffsetToData);
                            if (data <= b.size() && b.size() - data >= leaf.Size)
                                resource.data.assign(b.begin() + data, b.begin() + data + leaf.Size);
                            pe->resources.push_back(resource);
                        }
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
