#!/usr/bin/env python3
"""Reads the release zips that CPack made: the exact file list, the version in
the zip's name and in the package's version file, the sample template
(the bytes samples/makeblank.py writes), and cellora.lib in the
import-library format of Microsoft's linker, which an MSVC-style linker
(lld-link) then links a caller against, importing the three names from
cellora.dll. The binaries inside are read by binaries_test.

usage: package_test.py PACKAGEDIR VERSION SOURCEDIR"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

SHIPPED = ["README.txt",
           "bin/cellora.dll", "bin/Velqua.exe", "bin/dorvast.exe", "bin/Orbenta.exe",
           "bin/dorvast.png", "bin/sky.png", "bin/Orbenta.png", "bin/blank.bmp",
           "include/cellora.h",
           "lib/libcellora.dll.a", "lib/cellora.lib",
           "lib/cmake/cellora/celloraConfig.cmake", "lib/cmake/cellora/celloraConfigVersion.cmake",
           "lib/cmake/cellora/celloraTargets.cmake", "lib/cmake/cellora/celloraTargets-release.cmake"]
EXPORTS = {"cellorastart", "celloraend", "systemhex"}
# platform: (machine in the import objects, clang target, lld-link machine, decoration of C names)
PLATFORMS = {"win32": (0x14C, "i686-pc-windows-msvc", "x86", "_"),
             "win64": (0x8664, "x86_64-pc-windows-msvc", "x64", "")}


def archive_members(data):
    assert data[:8] == b"!<arch>\n", "not an archive"
    at = 8
    while at + 60 <= len(data):
        name, size = data[at:at + 16].decode().strip(), int(data[at + 48:at + 58])
        yield name, data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)


def short_imports(lib):
    """(machine, symbol, dll) of each short import object: the form lib.exe writes."""
    found = []
    for name, body in archive_members(lib):
        if name in ("/", "//"):
            continue
        sig1, sig2, _, machine = struct.unpack_from("<HHHH", body)
        if sig1 == 0 and sig2 == 0xFFFF:
            symbol, dll = body[20:].split(b"\0")[:2]
            found.append((machine, symbol.decode(), dll.decode()))
    return found


def check_msvc_implib(lib, platform, source, work):
    machine, target, lldmachine, prefix = PLATFORMS[platform]
    imports = short_imports(lib)
    assert {m for m, _, _ in imports} == {machine}, "machine types %s" % {hex(m) for m, _, _ in imports}
    assert {s for _, s, _ in imports} == {prefix + e for e in EXPORTS}, [s for _, s, _ in imports]
    assert {d for _, _, d in imports} == {"cellora.dll"}
    libpath = os.path.join(work, "cellora.lib")
    open(libpath, "wb").write(lib)
    obj, exe = os.path.join(work, "msvccaller.obj"), os.path.join(work, "msvccaller.exe")
    subprocess.run(["clang", "--target=" + target, "-O1", "-c", os.path.join(source, "tests", "release", "msvccaller.c"),
                    "-o", obj], check=True)
    subprocess.run(["lld-link", "/nologo", "/nodefaultlib", "/entry:start", "/subsystem:console",
                    "/machine:" + lldmachine, obj, libpath, "/out:" + exe], check=True)
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True,
                          check=True).stdout
    table = dump.split("DLL Name: cellora.dll")[1].split("DLL Name:")[0]
    names = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", table, re.M))
    assert names == EXPORTS, "the caller imports %s from cellora.dll" % names


def main(packages, version, source):
    skipped = os.path.join(packages, "skipped.txt")
    if os.path.exists(skipped):
        print("SKIPPED: no release zips:", open(skipped).read().strip())
        sys.exit(77)
    failed = 0
    for platform in sorted(PLATFORMS):
        top = "hexcells-%s-%s" % (version, platform)
        path = os.path.join(packages, top + ".zip")
        try:
            assert os.path.exists(path), "no " + path
            with zipfile.ZipFile(path) as z:
                files = sorted(n for n in z.namelist() if not n.endswith("/"))
                assert files == sorted(top + "/" + f for f in SHIPPED), \
                    "extra %s, missing %s" % (sorted(set(files) - {top + "/" + f for f in SHIPPED}),
                                              sorted({top + "/" + f for f in SHIPPED} - set(files)))
                versionfile = z.read(top + "/lib/cmake/cellora/celloraConfigVersion.cmake").decode()
                assert 'set(PACKAGE_VERSION "%s")' % version in versionfile, "version file of another version"
                with tempfile.TemporaryDirectory() as work:
                    sample = os.path.join(work, "blank.bmp")
                    subprocess.run([sys.executable, os.path.join(source, "samples", "makeblank.py"), sample],
                                   check=True)
                    assert z.read(top + "/bin/blank.bmp") == open(sample, "rb").read(), \
                        "bin/blank.bmp is not the sample template"
                    assert b"already holds a sample blank.bmp" in z.read(top + "/README.txt"), \
                        "README.txt does not say that bin holds the sample template"
                    check_msvc_implib(z.read(top + "/lib/cellora.lib"), platform, source, work)
            print("passed:", top)
        except AssertionError as e:
            print("FAILED: %s: %s" % (top, e))
            failed += 1
    print("%d passed, %d failed" % (len(PLATFORMS) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(*sys.argv[1:4])
