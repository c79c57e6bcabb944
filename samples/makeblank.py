#!/usr/bin/env python3
"""Writes the sample template blank.bmp: 1600 x 2100, 24-bit, a soft diagonal
gradient. The same bytes every time, so the sample output is reproducible."""
import struct
import sys

WIDTH, HEIGHT = 1600, 2100


def main(path):
    row = (WIDTH * 3 + 3) & ~3
    size = row * HEIGHT
    header = struct.pack("<2sIHHI", b"BM", 54 + size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, size, 2835, 2835, 0, 0)
    pixels = bytearray(size)
    for y in range(HEIGHT):  # bottom-up rows
        top = HEIGHT - 1 - y
        line = bytearray()
        for x in range(WIDTH):
            line += bytes((200 + (x * 55) // WIDTH, 170 + (top * 60) // HEIGHT, 120 + ((x + top) * 40) // (WIDTH + HEIGHT)))
        pixels[y * row:y * row + len(line)] = line
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "blank.bmp")
