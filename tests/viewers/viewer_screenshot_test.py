#!/usr/bin/env python3
"""Runs a viewer under Wine, photographs the X screen during its run (as a
person would see it) until the hex cells show, and checks their colours:
dorvast's ground shows red, green and blue cells; Orbenta's cube shows shades
of red. Then the viewer must end with exit code 0 and no message box: by
itself after its 1000 frames under the host's Wine; the shipped 32-bit build,
run through scripts/wine32.sh (well under a frame a second there), ends when
its window is closed once the cells have shown.

The exit code is the one Windows reports (runbox.exe reads it with
GetExitCodeProcess), not the Unix status of Wine's loader: Wine gives a process
one second from leaving its server to its Unix exit and then kills it, so on a
loaded machine a viewer that ended with 0 can show up as killed (-9).

usage: viewer_screenshot_test.py BINDIR dorvast|Orbenta OUTDIR [WINE]   (WINE: wine or scripts/wine32.sh)"""
import os
import re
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


def main(bindir, program, outdir, wine="wine"):
    os.makedirs(outdir, exist_ok=True)
    size, check = ((1024, 768), plane_ok) if program == "dorvast" else ((800, 600), cube_ok)
    emulated = os.path.basename(wine) == "wine32.sh"
    viewer = subprocess.Popen([wine, "runbox.exe", program + ".exe", "600" if emulated else "240"], cwd=bindir,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    # Photograph until the cells show or the run ends: how soon they show
    # depends on the machine, not on the program.
    seen, n, shot = False, 0, os.path.join(outdir, program + ".png")
    try:
        while not seen and viewer.poll() is None:
            time.sleep(1)
            n += 1
            seen = check(shoot(shot, *size))
        print("saved", shot)
        if seen and emulated:
            classname = "WindowClass" if program == "dorvast" else "OrbentaWindowClass"
            closed = subprocess.run([wine, "closeviewer.exe", classname], cwd=bindir, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300).returncode
            assert closed == 0, "the viewer's window could not be closed"
        report = viewer.communicate(timeout=300)[0].replace("\r", "")
    finally:
        if viewer.poll() is None:
            viewer.kill()
    print(report, end="")
    assert seen, "the hex cells did not show in any of %d screenshots" % n
    assert "message box" not in report and "did not end" not in report, report
    code = re.search(r"^exit code (\d+)$", report, re.M)
    assert code and code.group(1) == "0", "the viewer did not end with exit code 0"
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(*sys.argv[1:5])
