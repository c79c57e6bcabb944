#!/usr/bin/env python3
"""Writes the release zips of built trees and their sums: for each TREE,
installs its install rules, the binaries stripped of their symbol tables
(about a third of the size), into TREE/package/<name>/ and zips that
folder into OUTDIR/<name>.zip, where <name> (hexcells-<version>-win32 or
-win64) and the time stamp come from TREE/release.txt, which the
configuration writes; then OUTDIR/SHA256SUMS, one line per zip written, in the
form `sha256sum -c` reads: the hash, two spaces, the zip's name.

The same tree gives the same zip, byte for byte, wherever and whenever it is
packed: entries in byte order of their paths, each folder before what it
holds; every entry dated with the tree's SOURCE_DATE_EPOCH; modes 0755 for
folders and executables and 0644 for other files, marked as made on Unix;
no extra fields (no owner ids, no access or change times); deflate at level 9.
Strip rewrites the PE header's time stamp, so it runs with SOURCE_DATE_EPOCH
set to the tree's value too.

usage: release_zip.py OUTDIR TREE..."""
import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile

# A zip entry's date is a DOS date and time: local time, whole even seconds,
# years 1980 to 2107. The UTC time is written, so that the zip does not depend
# on the packer's time zone; an earlier time is written as the earliest,
# 1980-01-01 00:00:00. (A 32-bit PE time stamp ends in 2106, inside the range.)
DOS_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def dos_date_time(epoch):
    t = time.gmtime(max(epoch, DOS_EPOCH))
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def read_release(tree):
    path = os.path.join(tree, "release.txt")
    try:
        with open(path) as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        return fields["name"], int(fields["source_date_epoch"])
    except (OSError, KeyError, ValueError) as e:
        sys.exit("release_zip.py: %s: %s (configure the tree first: cmake --preset x86|x64)" % (path, e))


def entries(top):
    """(path inside the zip, path on disk) of every folder and file under top,
    the folder itself first, in byte order of the zip paths."""
    name = os.path.basename(top)
    found = [(name + "/", top)]
    for folder, dirs, files in os.walk(top):
        below = os.path.relpath(folder, top)
        inside = name if below == "." else name + "/" + below.replace(os.sep, "/")
        found += [(inside + "/" + d + "/", os.path.join(folder, d)) for d in dirs]
        found += [(inside + "/" + f, os.path.join(folder, f)) for f in files]
    return sorted(found, key=lambda e: e[0].encode())


def write_zip(top, zippath, epoch):
    date_time = dos_date_time(epoch)
    partial = zippath + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        for inside, disk in entries(top):
            info = zipfile.ZipInfo(inside, date_time)
            info.create_system = 3  # Unix: the high 16 bits of the attributes are the mode
            if inside.endswith("/"):
                info.external_attr = 0o40755 << 16 | 0x10  # and the DOS folder flag
                z.writestr(info, b"")
                continue
            executable = os.stat(disk).st_mode & 0o100
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(disk, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, zippath)


def pack(tree, outdir):
    name, epoch = read_release(tree)
    # A SOURCE_DATE_EPOCH in the environment that the tree was not configured
    # with would give a zip that is not the one asked for.
    wanted = os.environ.get("SOURCE_DATE_EPOCH", "")
    if wanted and (not wanted.isdigit() or int(wanted) != epoch):
        sys.exit("release_zip.py: %s was configured with SOURCE_DATE_EPOCH=%d, the environment holds %s: "
                 "configure it again" % (tree, epoch, wanted))
    stage = os.path.join(tree, "package", name)
    shutil.rmtree(os.path.join(tree, "package"), ignore_errors=True)
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    subprocess.run(["cmake", "--install", tree, "--prefix", stage, "--strip"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    zippath = os.path.join(outdir, name + ".zip")
    write_zip(stage, zippath, epoch)
    print("wrote", os.path.relpath(zippath))
    return zippath


def write_sums(outdir, zips):
    lines = []
    for path in sorted(zips, key=lambda p: os.path.basename(p).encode()):
        with open(path, "rb") as f:
            lines.append("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), os.path.basename(path)))
    sums = os.path.join(outdir, "SHA256SUMS")
    with open(sums + ".partial", "w", newline="\n") as f:
        f.writelines(lines)
    os.replace(sums + ".partial", sums)
    print("wrote", os.path.relpath(sums))


def main(outdir, trees):
    outdir = os.path.abspath(outdir)
    os.makedirs(outdir, exist_ok=True)
    write_sums(outdir, [pack(os.path.abspath(tree), outdir) for tree in trees])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
