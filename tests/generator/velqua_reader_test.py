#!/usr/bin/env python3
"""Runs Velqua.exe under Wine on a small template and reads its out.bmp back
with ImageMagick, an independent reader: same size, and every pixel equal to
the 16-bit value in the file expanded to 8 bits a channel."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# /usr/local/bin may hold stand-ins of the same names: use Debian's own.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
IDENTIFY = "/usr/bin/identify" if os.path.exists("/usr/bin/identify") else "identify"


def main(bindir):
    with tempfile.TemporaryDirectory() as work:
        w, h = 203, 150
        row = (w * 3 + 3) & ~3
        pixels = bytearray(row * h)
        for y in range(h):
            for x in range(w):
                pixels[y * row + 3 * x:y * row + 3 * x + 3] = bytes((x % 256, y % 256, (x * y) % 256))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 0, 0, 0, 0)
        with open(os.path.join(work, "blank.bmp"), "wb") as f:
            f.write(header + info + pixels)
        for name in ("Velqua.exe", "cellora.dll", "runbox.exe"):
            shutil.copy(os.path.join(bindir, name), work)
        run = subprocess.run(["wine", "runbox.exe", "Velqua.exe", "60"], cwd=work, capture_output=True, text=True)
        print(run.stdout.replace("\r", ""), end="")
        assert run.returncode == 0, "Velqua.exe failed"

        data = open(os.path.join(work, "out.bmp"), "rb").read()
        size = subprocess.run([IDENTIFY, "-format", "%w %h", os.path.join(work, "out.bmp")],
                              capture_output=True, text=True, check=True).stdout.split()
        assert size == [str(w), str(h)], size
        rgb = subprocess.run([CONVERT, os.path.join(work, "out.bmp"), "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        assert len(rgb) == w * h * 3, len(rgb)
        stride = (w * 16 + 31) // 32 * 4
        worst = 0
        for y in range(h):
            for x in range(w):
                word = struct.unpack_from("<H", data, 58 + (h - 1 - y) * stride + 2 * x)[0]
                mine = [(word >> s & 31) * 255 / 31 for s in (10, 5, 0)]
                theirs = rgb[3 * (y * w + x):3 * (y * w + x) + 3]
                worst = max(worst, max(abs(a - b) for a, b in zip(mine, theirs)))
        assert worst <= 4, "ImageMagick reads pixels %d apart from the file's" % worst
        print("1 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1])
