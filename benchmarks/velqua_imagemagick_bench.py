#!/usr/bin/env python3
"""Velqua against its peer: ImageMagick, from Debian's packages, drawing the
generator's 1365 antialiased hexagons (same vertices, white fill, black
one-pixel outline) over the same blank.bmp and writing a 16-bit BMP.

    velqua_imagemagick_bench.py FOLDER RUNS

FOLDER holds blank.bmp, velqua_bench.exe and cellora.dll; Wine is ready. The
two alternate, one whole process each, so that the load of the moment falls
on both alike; the first round only warms the file cache. Prints the medians
as ratios to ImageMagick's time, then how far apart the two pictures are.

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


def rounds(folder, runs):
    """Seconds per round: ImageMagick's process, then Velqua's run: whole, its
    own work, its drawing, its interpreter runs. Also the template's size."""
    args = command(folder)
    times = []
    for _ in range(runs + 1):
        start = time.perf_counter()
        subprocess.run(args, check=True)
        imagemagick = time.perf_counter() - start
        run = subprocess.run(["wine", "velqua_bench.exe"], cwd=folder, capture_output=True, text=True)
        fields = run.stdout.split()
        if run.returncode != 0 or len(fields) != 6:
            sys.exit("velqua_bench.exe: " + run.stdout)
        size = "%s x %s" % (fields[0], fields[1])
        times.append([imagemagick] + [float(v) for v in fields[2:]])
    return size, times[1:]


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
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, runs = sys.argv[1], int(sys.argv[2])
    size, times = rounds(folder, runs)
    imagemagick, whole, own, draw, shell = (statistics.median(column) for column in zip(*times))
    print("Velqua on the %s template against ImageMagick drawing the same 1365 cells, median of %d runs each:"
          % (size, runs))
    print("  ImageMagick (convert: start, load, draw, write 16-bit)  %.3f s" % imagemagick)
    print("  Velqua's own work (load, draw, capture, write)          %.3f s   ratio %.2f" % (own, own / imagemagick))
    print("    of which drawing the 1365 cells                       %.3f s   ratio %.2f" % (draw, draw / imagemagick))
    print("  Velqua's whole run (with the three cmd.exe runs)        %.3f s   ratio %.2f" % (whole, whole / imagemagick))
    print("    of which the three interpreter runs                   %.3f s" % shell)
    print("  same grid: %.2f%% of the pixels of ImageMagick's picture and Velqua's out.bmp differ (by more than 20%%"
          " after a 1-pixel blur; 3%% would mean a grid 1 pixel aside)" % (100 * compare(folder)))


if __name__ == "__main__":
    main()
