#!/usr/bin/env python3
"""Writes the viewers' images: dorvast.png (ground), sky.png and Orbenta.png.
Plain zlib PNG encoding of fixed patterns: the same bytes every time."""
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ground(x, y):  # dark earth with a faint grid
    line = x % 32 == 0 or y % 32 == 0
    return (70, 60, 45) if line else (96, 84, 64)


def sky(x, y):  # light blue at the top to pale at the horizon
    return (90 + y // 2, 140 + y // 3, 230)


def cube(x, y):  # grey and gold checks
    return (212, 175, 55) if (x // 16 + y // 16) % 2 else (128, 128, 128)


def main(folder):
    png(os.path.join(folder, "dorvast.png"), 256, 256, ground)
    png(os.path.join(folder, "sky.png"), 128, 128, sky)
    png(os.path.join(folder, "Orbenta.png"), 128, 128, cube)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
