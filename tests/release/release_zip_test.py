#!/usr/bin/env python3
"""packaging/release_zip.py on a small stand-in tree (its own cmake_install.cmake
and release.txt, nothing built): for each time stamp of the table, the zip
entries' DOS dates and times (clamped to 1980, even seconds, UTC), no extra
fields, Unix modes, entries in byte order with each folder first; the same
zip again from another folder, in another time zone and umask; SHA256SUMS
accepted by `sha256sum -c`; and a SOURCE_DATE_EPOCH the tree was not
configured with refused.

usage: release_zip_test.py SOURCEDIR"""
import os
import shutil
import subprocess
import sys
import tempfile

from ziprecords import records

# SOURCE_DATE_EPOCH: (DOS date, DOS time) of every entry, worked out by hand
# from the field layout (years from 1980 << 9 | month << 5 | day;
# hour << 11 | minute << 5 | seconds / 2), the time in UTC.
DATES = {
    0: (0x0021, 0x0000),           # 1970: before DOS time, the earliest, 1980-01-01 00:00:00
    315532799: (0x0021, 0x0000),   # 1979-12-31 23:59:59: the same
    315532801: (0x0021, 0x0000),   # 1980-01-01 00:00:01: two-second steps, down
    1797521531: (0x5D91, 0x7C05),  # 2026-12-17 15:32:11 -> 15:32:10
    4294967295: (0xFC47, 0x3387),  # 2106-02-07 06:28:15, the last PE time stamp -> 06:28:14
}

# What the stand-in tree installs, and the zip's entries below its top folder:
# "lib-notes.txt" sorts before "lib/" (0x2D < 0x2F), a folder before its files.
INSTALL = """file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE PROGRAM FILES "%(src)s/tool.exe")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE FILE FILES "%(src)s/data.bin")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/cmake" TYPE FILE FILES "%(src)s/pkg.cmake")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}" TYPE FILE FILES "%(src)s/lib-notes.txt")
"""
ENTRIES = [("", 0o40755 << 16 | 0x10), ("bin/", 0o40755 << 16 | 0x10), ("bin/data.bin", 0o100644 << 16),
           ("bin/tool.exe", 0o100755 << 16), ("lib-notes.txt", 0o100644 << 16), ("lib/", 0o40755 << 16 | 0x10),
           ("lib/cmake/", 0o40755 << 16 | 0x10), ("lib/cmake/pkg.cmake", 0o100644 << 16)]
NAME = "hexcells-9.8.7-win32"


def standin(folder, epoch):
    src = os.path.join(folder, "src")
    os.makedirs(src)
    for name, data in (("tool.exe", b"MZ" + bytes(range(256))), ("data.bin", b"\0" * 3000),
                       ("pkg.cmake", b"set(x 1)\n"), ("lib-notes.txt", b"notes\r\n")):
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    tree = os.path.join(folder, "tree")
    os.makedirs(tree)
    with open(os.path.join(tree, "cmake_install.cmake"), "w") as f:
        f.write(INSTALL % {"src": src})
    with open(os.path.join(tree, "release.txt"), "w") as f:
        f.write("name=%s\nsource_date_epoch=%d\n" % (NAME, epoch))
    return tree


def pack(script, tree, out, env, umask):
    return subprocess.run([sys.executable, script, out, tree], env=env, capture_output=True, text=True,
                          preexec_fn=lambda: os.umask(umask))


def check(script, work, epoch, expected):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    zips = []
    # The second packing: a longer path, UTC+14, group-writable files, a later time.
    for n, (tz, umask) in enumerate((("UTC0", 0o022), ("LINT-14", 0o002))):
        folder = os.path.join(work, "%d-%s" % (epoch, "a" * (1 + 20 * n)))
        tree = standin(folder, epoch)
        out = os.path.join(folder, "dist")
        run = pack(script, tree, out, dict(env, TZ=tz), umask)
        assert run.returncode == 0, "release_zip.py failed:\n" + run.stdout + run.stderr
        sums = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=out, capture_output=True,
                              text=True)
        assert sums.returncode == 0 and sums.stdout == NAME + ".zip: OK\n", \
            "sha256sum -c: " + sums.stdout + sums.stderr
        with open(os.path.join(out, NAME + ".zip"), "rb") as f:
            zips.append(f.read())
    assert zips[0] == zips[1], "another folder, time zone and umask gave another zip"
    found = records(zips[0])
    assert [(r["name"], r["external"]) for r in found] == [(NAME + "/" + e, a) for e, a in ENTRIES], \
        "entries, mode and DOS attributes: %s" % ["%s %o %#x" % (r["name"], r["external"] >> 16, r["external"] & 0xFFFF)
                                                   for r in found]
    for r in found:
        assert r["central_date_time"] == r["local_date_time"] == expected, \
            "%s: date and time %s, local header %s, want %s" % (
                r["name"], [hex(v) for v in r["central_date_time"]], [hex(v) for v in r["local_date_time"]],
                [hex(v) for v in expected])
        assert r["central_extra"] == r["local_extra"] == r["comment"] == 0, "%s: extra fields or comment" % r["name"]
        assert r["made_by"] >> 8 == 3, "%s: made on system %d, not Unix" % (r["name"], r["made_by"] >> 8)
        assert r["local_name"] == r["name"]
    return zips[0]


def refuses_other_epoch(script, work):
    tree = standin(os.path.join(work, "refuse"), 1797521531)
    run = pack(script, tree, os.path.join(work, "refuse", "dist"), dict(os.environ, SOURCE_DATE_EPOCH="1797521532"),
               0o022)
    assert run.returncode != 0 and "configure it again" in run.stderr, \
        "a SOURCE_DATE_EPOCH other than the tree's was taken: %d %s" % (run.returncode, run.stderr)
    assert not os.path.exists(os.path.join(work, "refuse", "dist", NAME + ".zip")), "a zip was written anyway"


def main(source):
    script = os.path.join(source, "packaging", "release_zip.py")
    failed = 0
    work = tempfile.mkdtemp(prefix="release-zip-test-")
    try:
        cases = [(str(epoch), lambda e=epoch, d=dates: check(script, work, e, d)) for epoch, dates in DATES.items()]
        cases.append(("SOURCE_DATE_EPOCH other than the tree's", lambda: refuses_other_epoch(script, work)))
        for name, case in cases:
            try:
                case()
                print("passed:", name)
            except AssertionError as e:
                print("FAILED: %s: %s" % (name, e))
                failed += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
