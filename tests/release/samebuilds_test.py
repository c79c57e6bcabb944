#!/usr/bin/env python3
"""The 32-bit build and the x86-64 build must produce the same results: runs
buildoutputs.exe, Velqua.exe (on the sample template) and each viewer scene's
painting pass (painted_texture.exe plane, then cube) from both, the x86-64 build
under the host's Wine, the 32-bit one under scripts/wine32.sh, and compares the
vertex values, the pixels, out.bmp and the painted textures byte for byte.

usage: samebuilds_test.py SOURCE_DIR X64_TREE X86_TREE WORK_DIR   (WORK_DIR inside SOURCE_DIR)
Exits 77 (skipped) when there is no x86-64 tree to compare with."""
import os
import shutil
import subprocess
import sys


def run(build, src, tree, args, cwd):
    """Runs a Windows program of `build` in `cwd`; its output goes to a file
    (Wine's services may inherit it and outlive the program)."""
    if build == "x86":
        command = [os.path.join(src, "scripts", "wine32.sh")] + args
    else:
        os.environ.setdefault("WINEPREFIX", os.path.join(tree, "wineprefix"))
        command = ["wine"] + args
    log = os.path.join(cwd, "output.txt")
    with open(log, "wb") as f:
        code = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT,
                              timeout=1200).returncode
    with open(log, "rb") as f:
        text = f.read().decode(errors="replace").replace("\r", "")
    return code, text


def produce(build, src, tree, work, blank):
    bindir = os.path.join(tree, "bin")
    here = os.path.join(work, build)
    shutil.rmtree(here, ignore_errors=True)
    velqua = os.path.join(here, "velqua")
    os.makedirs(velqua)
    for name in ("buildoutputs.exe", "cellora.dll"):
        shutil.copy(os.path.join(bindir, name), here)
    code, text = run(build, src, tree, ["buildoutputs.exe", "."], here)
    assert code == 0, "%s buildoutputs.exe exited with %d: %s" % (build, code, text)
    # The scenes load their images and paint on a real device; windowsexit
    # reports the exit code Windows gives, whatever the GL teardown takes.
    for name in ("windowsexit.exe", "painted_texture.exe", "dorvast.png", "sky.png", "Orbenta.png"):
        shutil.copy(os.path.join(bindir, name), here)
    for scene in ("plane", "cube"):
        code, text = run(build, src, tree, ["windowsexit.exe", "painted_texture.exe", scene, "."], here)
        assert code == 0, "%s painted_texture.exe %s exited with %d: %s" % (build, scene, code, text)
    for name in ("Velqua.exe", "cellora.dll", "runbox.exe"):
        shutil.copy(os.path.join(bindir, name), velqua)
    shutil.copy(blank, velqua)
    code, text = run(build, src, tree, ["runbox.exe", "Velqua.exe", "900"], velqua)
    print("%s: %s" % (build, text.strip().replace("\n", "; ")))
    assert code == 0 and 'message box "Velqua.exe": DONE!' in text, "%s Velqua.exe failed" % build
    return here


def firstdifference(a, b):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            return i
    return min(len(a), len(b))


# Picture widths, for naming where pixels differ (buildoutputs' pictures are 320 wide).
WIDTHS = {"painted-dorvast.bgra": 2048, "painted-Orbenta.bgra": 512}


def compare(x64, x86, name):
    a = open(os.path.join(x64, name), "rb").read()
    b = open(os.path.join(x86, name), "rb").read()
    assert a, "x64 %s is empty" % name
    if a == b:
        print("same %s (%d bytes)" % (name, len(a)))
        return True
    at = firstdifference(a, b)
    if name.endswith(".txt"):
        line = a[:at].count(b"\n")
        la, lb = a.split(b"\n"), b.split(b"\n")
        print("%s differs from line %d on (%d lines differ):\n  x64: %s\n  x86: %s" % (
            name, line + 1, sum(1 for p, q in zip(la, lb) if p != q) + abs(len(la) - len(lb)),
            la[line].decode()[:200] if line < len(la) else "(end)",
            lb[line].decode()[:200] if line < len(lb) else "(end)"))
    elif name.endswith(".bgra"):
        pixel, width = at // 4, WIDTHS.get(name, 320)
        print("%s: %d of %d pixels differ, the first at %d,%d (%d wide)" % (
            name, sum(1 for i in range(0, min(len(a), len(b)), 4) if a[i:i + 4] != b[i:i + 4]), len(a) // 4,
            pixel % width, pixel // width, width))
    else:
        print("%s: sizes %d and %d, %d bytes differ, the first at offset %d" % (
            name, len(a), len(b), sum(1 for p, q in zip(a, b) if p != q), at))
    return False


def main(src, x64tree, x86tree, work):
    if not x64tree or not os.path.exists(os.path.join(x64tree, "bin", "buildoutputs.exe")):
        print("SKIPPED: no built x86-64 tree to compare with (HEX_X64_TREE is %r; the x86 preset sets it, "
              "and the x64 preset must be built)" % x64tree)
        return 77
    os.makedirs(work, exist_ok=True)
    blank = os.path.join(work, "blank.bmp")
    if not os.path.exists(blank):
        subprocess.run([sys.executable, os.path.join(src, "samples", "makeblank.py"), blank], check=True)
    x64 = produce("x64", src, x64tree, work, blank)
    x86 = produce("x86", src, x86tree, work, blank)
    results = [compare(x64, x86, name) for name in ("vertices.txt", "plain.bgra", "antialiased.bgra",
                                                    "painted-dorvast.bgra", "painted-Orbenta.bgra")]
    results.append(compare(os.path.join(x64, "velqua"), os.path.join(x86, "velqua"), "out.bmp"))
    print("%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
