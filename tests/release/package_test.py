#!/usr/bin/env python3
"""Reads the release zips that packaging/release_zip.py made: the exact file
list, the version in the zip's name and in the package's version file, the
sample template (the bytes samples/makeblank.py writes), and cellora.lib in
the import-library format of Microsoft's linker, which an MSVC-style linker
(lld-link) then links a caller against, importing the three names from
cellora.dll. What makes a zip the same on every packing: each entry dated
with its tree's SOURCE_DATE_EPOCH (as the tree's release.txt records it), no
extra fields, fixed modes, entries in byte order, and no path of the source
or build folders in any file. SHA256SUMS beside the zips lists exactly them
and `sha256sum -c` accepts it. The binaries inside are read by binaries_test.

usage: package_test.py PACKAGEDIR VERSION SOURCEDIR TREE X86TREE"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

from ziprecords import dos_words, records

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


def tree_epoch(tree):
    """The SOURCE_DATE_EPOCH the tree was configured with."""
    with open(os.path.join(tree, "release.txt")) as f:
        return int(re.search(r"^source_date_epoch=(\d+)$", f.read(), re.M).group(1))


def expected_dos(epoch):
    """The zip's date and time for it: UTC, and 1980-01-01 00:00:00, where DOS
    time begins, for anything earlier."""
    t = time.gmtime(epoch)
    return dos_words(*t[:6]) if t.tm_year >= 1980 else dos_words(1980, 1, 1, 0, 0, 0)


def check_reproducible(data, z, epoch, folders):
    found = records(data)
    names = [r["name"] for r in found]
    assert names == sorted(names, key=str.encode), "entries not in byte order: %s" % names
    want = expected_dos(epoch)
    for r in found:
        where = r["name"]
        assert r["central_date_time"] == r["local_date_time"] == want, "%s dated %s, not %s (SOURCE_DATE_EPOCH %d)" % (
            where, [hex(v) for v in r["central_date_time"]], [hex(v) for v in want], epoch)
        assert r["central_extra"] == r["local_extra"] == 0, "%s has extra fields" % where
        assert r["made_by"] >> 8 == 3, "%s made on system %d" % (where, r["made_by"] >> 8)
        mode = 0o40755 << 16 | 0x10 if where.endswith("/") else \
            (0o100755 if where.endswith((".exe", ".dll")) else 0o100644) << 16
        assert r["external"] == mode, "%s: mode %o and DOS attributes %#x, not %o %#x" % (
            where, r["external"] >> 16, r["external"] & 0xFFFF, mode >> 16, mode & 0xFFFF)
        if not where.endswith("/"):
            body = z.read(where)
            for folder in folders:
                assert folder.encode() not in body, "%s holds the build path %s" % (where, folder)


def check_sums(packages, zips):
    with open(os.path.join(packages, "SHA256SUMS")) as f:
        lines = f.read().splitlines()
    assert [re.fullmatch(r"[0-9a-f]{64}  (\S+)", line) is not None for line in lines] == [True] * len(lines), \
        "not the form hash, two spaces, name: %s" % lines
    assert sorted(line[66:] for line in lines) == sorted(zips), "SHA256SUMS lists %s" % [line[66:] for line in lines]
    run = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=packages, capture_output=True, text=True)
    assert run.returncode == 0, "sha256sum -c refuses SHA256SUMS:\n" + run.stdout + run.stderr


def main(packages, version, source, tree, x86tree):
    skipped = os.path.join(packages, "skipped.txt")
    if os.path.exists(skipped):
        print("SKIPPED: no release zips:", open(skipped).read().strip())
        sys.exit(77)
    failed = 0
    trees = {"win64": tree, "win32": x86tree}
    folders = {f for given in (source, tree, x86tree) if given for f in (given, os.path.realpath(given))}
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
                    assert b"certutil -hashfile %s.zip SHA256\r\n" % top.encode() in z.read(top + "/README.txt"), \
                        "README.txt does not say how to hash this zip on Windows"
                    check_msvc_implib(z.read(top + "/lib/cellora.lib"), platform, source, work)
                with open(path, "rb") as f:
                    check_reproducible(f.read(), z, tree_epoch(trees[platform]), folders)
            print("passed:", top)
        except AssertionError as e:
            print("FAILED: %s: %s" % (top, e))
            failed += 1
    try:
        check_sums(packages, ["hexcells-%s-%s.zip" % (version, p) for p in PLATFORMS])
        print("passed: SHA256SUMS")
    except AssertionError as e:
        print("FAILED: SHA256SUMS: %s" % e)
        failed += 1
    print("%d passed, %d failed" % (len(PLATFORMS) + 1 - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(*sys.argv[1:6])
