#!/usr/bin/env python3
"""Builds examples/ as a user would: a separate CMake project that finds
cellora through the package in the unpacked release zip, with the same cross
compilers. The 64-bit program then runs under Wine and its picture is read:
the centre of each cell has the cell's fill colour, its top edge is outlined
in black, the rest stays white. The 32-bit one is built (and read as a PE
file by binaries_test.exe, the tests' one PE reader, started with
"machine"); a 64-bit build must refuse the 32-bit package.

usage: example_test.py SOURCEDIR STAGEDIR WORKDIR VERSION BINARIES_TEST"""
import math
import os
import shutil
import struct
import subprocess
import sys

WHITE, BLACK = (255, 255, 255), (0, 0, 0)
RED, BLUE = (200, 40, 40), (40, 80, 200)  # antialiased cells, plain cells
SIDE, ORIGIN_Y = 20, 30
CELLS = [(0, 0), (1, 0), (0, 1)]


def configure(source, stage, build, toolchain):
    return subprocess.run(["cmake", "-S", os.path.join(source, "examples"), "-B", build, "-G", "Ninja",
                           "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_TOOLCHAIN_FILE=" + toolchain,
                           "-DCMAKE_PREFIX_PATH=" + stage], capture_output=True, text=True)


def build(source, stage, work, platform, toolchain):
    folder = os.path.join(work, platform)
    shutil.rmtree(folder, ignore_errors=True)
    run = configure(source, stage, folder, toolchain)
    assert run.returncode == 0, "configure failed:\n" + run.stdout + run.stderr
    subprocess.run(["cmake", "--build", folder], check=True)
    return folder


def machines(reader, folder, files):
    """Each file's machine field as the tests' PE reader reads it."""
    run = subprocess.run(["wine", reader, "machine"] + files, cwd=folder, capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, "the PE reader failed (exit code %d):\n%s%s" % (run.returncode, run.stdout, run.stderr)
    read = dict(line.split() for line in run.stdout.replace("\r", "").splitlines() if line.strip())
    return {name: int(read[name], 16) for name in files}


def read_bmp(path):
    """The 24-bit top-down file that the example writes: (width, height, pixel(x, y))."""
    data = open(path, "rb").read()
    assert data[:2] == b"BM"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24 and height < 0, (bits, height)
    stride = (width * 3 + 3) & ~3

    def pixel(x, y):
        b, g, r = data[offset + y * stride + 3 * x:offset + y * stride + 3 * x + 3]
        return (r, g, b)
    return width, -height, pixel


def check_picture(path):
    width, height, pixel = read_bmp(path)
    assert (width, height) == (240, 110), (width, height)
    h = math.sqrt(3) / 2 * SIDE
    for origin_x, fill in ((10, RED), (130, BLUE)):
        for column, row in CELLS:
            # west corner: columns 1.5 sides apart, rows 2h, odd columns h lower
            west_x = origin_x + 1.5 * SIDE * column
            west_y = ORIGIN_Y + 2 * h * (row + (0.5 if column % 2 else 0))
            cx, cy = round(west_x + SIDE), round(west_y)
            assert pixel(cx, cy) == fill, "cell %s at (%d, %d): %s" % ((column, row), cx, cy, pixel(cx, cy))
            top = [pixel(cx, y) for y in range(math.floor(west_y - h) - 1, math.ceil(west_y - h) + 2)]
            assert BLACK in top, "no outline above cell %s at x %d: %s" % ((column, row), cx, top)
    for x, y in ((115, 5), (235, 100), (5, 105)):
        assert pixel(x, y) == WHITE, "(%d, %d) is %s" % (x, y, pixel(x, y))


def main(source, stage, work, version, reader):
    skipped = os.path.join(os.path.dirname(stage), "skipped.txt")
    if os.path.exists(skipped):
        print("SKIPPED: no release zips:", open(skipped).read().strip())
        sys.exit(77)
    os.makedirs(work, exist_ok=True)
    toolchains = {p: os.path.join(source, "cmake", t) for p, t in
                  (("win64", "mingw-x86_64.cmake"), ("win32", "mingw-i686.cmake"))}
    release = {p: os.path.join(stage, "hexcells-%s-%s" % (version, p)) for p in toolchains}

    win64 = build(source, release["win64"], work, "win64", toolchains["win64"])
    run = subprocess.run(["wine", "hexpicture.exe"], cwd=win64, capture_output=True, text=True, timeout=120)
    print(run.stdout.replace("\r", ""), run.stderr.replace("\r", ""), end="")
    assert run.returncode == 0, "exit code %d" % run.returncode
    check_picture(os.path.join(win64, "hexpicture.bmp"))

    win32 = build(source, release["win32"], work, "win32", toolchains["win32"])
    # IMAGE_FILE_MACHINE_I386
    read = machines(reader, win32, ["hexpicture.exe", "cellora.dll"])
    assert read == {"hexpicture.exe": 0x14C, "cellora.dll": 0x14C}, read

    shutil.rmtree(os.path.join(work, "wrong"), ignore_errors=True)
    wrong = configure(source, release["win32"], os.path.join(work, "wrong"), toolchains["win64"])
    assert wrong.returncode != 0, "a 64-bit build took the 32-bit package"
    assert "%s (32bit)" % version in wrong.stderr, wrong.stderr
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(*sys.argv[1:6])
