#!/usr/bin/env python3
"""Writes the sample template blank.bmp: 1600 x 2100, 24-bit, a soft diagonal
gradient. The same bytes every time, so the sample output is reproducible.
An optional width and height give the same gradient at another size."""
import struct
import sys

WIDTH, HEIGHT = 1600, 2100


def main(path, width=WIDTH, height=HEIGHT):
    row = (width * 3 + 3) & ~3
    size = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, size, 2835, 2835, 0, 0)
    pixels = bytearray(size)
    for y in range(height):  # bottom-up rows
        top = height - 1 - y
        line = bytearray()
        for x in range(width):
            line += bytes((200 + (x * 55) // width, 170 + (top * 60) // height, 120 + ((x + top) * 40) // (width + height)))
        pixels[y * row:y * row + len(line)] = line
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "blank.bmp", *(int(v) for v in sys.argv[2:4]))
