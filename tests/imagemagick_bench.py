#!/usr/bin/env python3
"""The peer of the generator's benchmark: ImageMagick, from Debian's packages,
drawing the generator's 1365 antialiased hexagons (same vertices, white fill,
black one-pixel outline) over blank.bmp and writing a 16-bit BMP.

    imagemagick_bench.py time FOLDER RUNS   prints the median seconds of RUNS runs
    imagemagick_bench.py compare FOLDER     how far its picture is from Velqua's out.bmp

The vertices follow the drawing's own arithmetic in IEEE doubles, narrowed to
single precision as the antialiased path hands them to GDI+."""
import os
import statistics
import struct
import subprocess
import sys
import time

# /usr/local/bin may hold stand-ins of the same names: use Debian's own.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
COMPARE = "/usr/bin/compare" if os.path.exists("/usr/bin/compare") else "compare"

COS_HEX_ANGLE = 0.5000000000000001
SIN_HEX_ANGLE = 0.8660254037844386
ORIGIN_X, ORIGIN_Y, SIZE, COLUMNS, ROWS = -32.0, -16.0, 32.0, 35, 39


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def hexagon(column, row):
    """The six corners of cell (column, row), west corner first, in drawing order."""
    x = ORIGIN_X + column * ((COS_HEX_ANGLE * SIZE) + SIZE)
    r = row + 0.5 if column & 1 else float(row)
    y = ORIGIN_Y + ((SIZE + SIZE) * SIN_HEX_ANGLE) * r
    a = COS_HEX_ANGLE * SIZE
    h = SIN_HEX_ANGLE * SIZE
    x1, y1 = x + a, y + h
    x2, y2 = x1 + SIZE, y - h
    return [(x, y), (x1, y1), (x2, y1), (x2 + a, y), (x2, y2), (x1, y2)]


def command(folder):
    """convert over blank.bmp, cells column by column as the generator draws them.
    Debian's policy refuses -draw @file, and one argument may not exceed 128 KiB,
    so each column is one -draw of 39 polygons."""
    args = [CONVERT, os.path.join(folder, "blank.bmp"), "-fill", "white", "-stroke", "black", "-strokewidth", "1"]
    for column in range(COLUMNS):
        args += ["-draw", " ".join(
            "polygon " + " ".join("%r,%r" % (single(x), single(y)) for x, y in hexagon(column, row))
            for row in range(ROWS))]
    # The template's alpha-less pixels stay so; the 16-bit layout as the generator's.
    return args + ["-alpha", "off", "-define", "bmp:subtype=RGB555", os.path.join(folder, "imagemagick.bmp")]


def timed(folder, runs):
    args = command(folder)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def compare(folder):
    """Share of pixels in which the two pictures differ by more than a fifth of
    full scale once a one-pixel blur has evened out how each antialiases its
    outlines: about 0.1% for the same grid, 3% for one drawn a pixel aside."""
    run = subprocess.run([CONVERT, os.path.join(folder, "out.bmp"), os.path.join(folder, "imagemagick.bmp"),
                          "-blur", "0x1", "-compose", "difference", "-composite", "-colorspace", "gray",
                          "-threshold", "20%", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, check=True)
    return float(run.stdout)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "time":
        print("%.4f" % timed(sys.argv[2], int(sys.argv[3])))
    elif len(sys.argv) == 3 and sys.argv[1] == "compare":
        print("  same grid: %.2f%% of the pixels of ImageMagick's picture and Velqua's out.bmp differ (by more "
              "than 20%% after a 1-pixel blur; 3%% would mean a grid 1 pixel aside)" % (100 * compare(sys.argv[2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
