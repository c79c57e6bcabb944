#!/usr/bin/env python3
"""Runs a viewer under Wine, photographs the X screen during its run (as a
person would see it) until the hex cells show, and checks their colours:
dorvast's ground shows red, green and blue cells; Orbenta's cube shows shades
of red. Then the viewer must end by itself with exit code 0.

usage: viewer_screenshot_test.py BINDIR dorvast|Orbenta OUTDIR"""
import os
import subprocess
import sys
import time

IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"


def shoot(path, width, height):
    subprocess.run([IMPORT, "-window", "root", "-crop", "%dx%d+0+0" % (width, height), path], check=True)
    raw = subprocess.run([CONVERT, path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def plane_ok(pixels):
    counts = [0, 0, 0]
    for p in pixels:
        for c in range(3):
            if p[c] > 90 and all(p[o] < 40 for o in range(3) if o != c):
                counts[c] += 1
    print("red, green, blue cell pixels:", counts)
    return all(n > 2000 for n in counts)


def cube_ok(pixels):
    reds = [p[0] for p in pixels if p[0] > 90 and p[1] < 30 and p[2] < 30]
    shades = len(set(reds))
    print("red pixels: %d in %d shades" % (len(reds), shades))
    return len(reds) > 20000 and shades >= 10


def main(bindir, program, outdir):
    os.makedirs(outdir, exist_ok=True)
    size, check = ((1024, 768), plane_ok) if program == "dorvast" else ((800, 600), cube_ok)
    viewer = subprocess.Popen(["wine", program + ".exe"], cwd=bindir, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    # Photograph until the cells show or the run ends: how soon they show
    # depends on the machine, not on the program.
    seen, n, shot = False, 0, os.path.join(outdir, program + ".png")
    try:
        while not seen and viewer.poll() is None:
            time.sleep(1)
            n += 1
            seen = check(shoot(shot, *size))
        print("saved", shot)
        code = viewer.wait(timeout=240)
    finally:
        if viewer.poll() is None:
            viewer.kill()
    assert seen, "the hex cells did not show in any of %d screenshots" % n
    assert code == 0, "exit code %d" % code
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(*sys.argv[1:4])
