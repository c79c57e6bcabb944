#!/usr/bin/env python3
"""scripts/package.sh --verify: shows that the release is reproducible. Packs
the release here (scripts/package.sh), then clones the same commit into a
fresh folder with a path of another length and packs it there, later, with
another time zone and umask; both dist/ folders must hold the same files,
byte for byte, and `sha256sum -c SHA256SUMS` must accept each. Differing zips
are compared entry by entry to say where they differ.

Tracked files must be committed: the clone sees only the commit. The clone is
deleted when both match and kept for a look when not. Needs git, and some
tens of MB in the temporary folder ($TMPDIR or /tmp) for the clone's two
build trees (they build only what the zips hold)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def git(*args):
    return subprocess.run(["git", "-C", ROOT] + list(args), check=True, capture_output=True,
                          text=True).stdout.strip()


def package(folder, env=None, umask=None):
    began = time.monotonic()
    code = subprocess.run([os.path.join(folder, "scripts", "package.sh")], cwd=folder, env=env,
                          preexec_fn=(lambda: os.umask(umask)) if umask is not None else None).returncode
    print("packed in %s: %.0f s" % (folder, time.monotonic() - began), flush=True)
    if code != 0:
        sys.exit("verify: scripts/package.sh failed in %s (exit %d)" % (folder, code))
    return os.path.join(folder, "dist")


def entries(path):
    with zipfile.ZipFile(path) as z:
        return [(i.filename, i.date_time, i.external_attr, i.create_system, i.extra, z.read(i)) for i in z.infolist()]


def explain(a, b):
    """Where two zips of the same name differ."""
    try:
        ea, eb = entries(a), entries(b)
        if zipfile.ZipFile(a).comment != zipfile.ZipFile(b).comment:
            print("  the zip comments")
    except zipfile.BadZipFile as e:
        print("  not a zip: %s" % e)
        return
    if [e[0] for e in ea] != [e[0] for e in eb]:
        print("  entries differ:\n    %s\n    %s" % ([e[0] for e in ea], [e[0] for e in eb]))
        return
    fields = ("date and time", "attributes", "made on", "extra fields", "bytes")
    for x, y in zip(ea, eb):
        differ = [f for f, p, q in zip(fields, x[1:], y[1:]) if p != q]
        if differ:
            print("  %s: %s" % (x[0], ", ".join(differ)))


def compare(here, there):
    names = sorted(os.listdir(here))
    same = names == sorted(os.listdir(there))
    if not same:
        print("verify: the folders hold different files:\n  %s: %s\n  %s: %s"
              % (here, names, there, sorted(os.listdir(there))))
    for name in names:
        a, b = os.path.join(here, name), os.path.join(there, name)
        if not os.path.exists(b):
            continue
        if open(a, "rb").read() == open(b, "rb").read():
            print("same: %s (%d bytes)" % (name, os.path.getsize(a)))
        else:
            same = False
            print("DIFFERENT: %s" % name)
            if name.endswith(".zip"):
                explain(a, b)
    return same


def sums_accepted(dist):
    run = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=dist, capture_output=True, text=True)
    print("sha256sum -c in %s:\n  %s" % (dist, (run.stdout + run.stderr).strip().replace("\n", "\n  ")))
    return run.returncode == 0


def main():
    if git("status", "--porcelain", "--untracked-files=no"):
        sys.exit("verify: commit (or stash) the changes first: the clone to compare with sees only the commit")
    commit = git("rev-parse", "HEAD")
    began = time.monotonic()
    here = package(ROOT)
    work = tempfile.mkdtemp(prefix="hexcells-verify-")
    clone = os.path.join(work, "another-folder-at-another-depth")
    # Far from this machine's time zone (UTC+14), and a umask that leaves
    # files group-writable: neither may reach the zips.
    umask = lambda: os.umask(0o002)
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", ROOT, clone], check=True, preexec_fn=umask)
    subprocess.run(["git", "-C", clone, "checkout", "--quiet", "--detach", commit], check=True, preexec_fn=umask)
    there = package(clone, env=dict(os.environ, TZ="LINT-14"), umask=0o002)
    same = compare(here, there)
    accepted = [sums_accepted(d) for d in (here, there)]
    print("commit %s, %.0f s in all" % (commit[:12], time.monotonic() - began))
    if same and all(accepted):
        shutil.rmtree(work)
        print("reproducible: both folders gave the same release")
        return 0
    print("NOT reproducible (or sums refused); the clone is kept in %s" % clone)
    return 1


if __name__ == "__main__":
    sys.exit(main())
