#!/usr/bin/env python3
"""What the 32-bit route's scripts may and may not do on a user's machine:
setup-x86.sh --remove deletes only a folder that is the route's own, waits for
running 32-bit Wine, and unregisters the emulator only when the registration
is the route's; wine32.sh waits while set-up holds the route, and a tree's
started Wine holds the route until it is stopped. The removals run on folders
of their own, with a stand-in for binfmt_misc's folder (HEX_X86_BINFMT).

usage: route_test.py SOURCE_DIR"""
import fcntl
import os
import subprocess
import sys
import tempfile
import time

failures = []


def check(ok, what):
    print("%s: %s" % ("ok" if ok else "FAILED", what))
    if not ok:
        failures.append(what)


def setup(src, home, binfmt, *args, wait=True, log=subprocess.PIPE):
    env = dict(os.environ, HEX_X86_HOME=home, HEX_X86_BINFMT=binfmt)
    p = subprocess.Popen([os.path.join(src, "scripts", "setup-x86.sh")] + list(args), env=env,
                         stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, text=True)
    return p if not wait else (p.wait(timeout=120), p.stdout.read())


def saysorends(p, path, words, seconds=60):
    """True once the file `path` holds `words` while `p` still runs."""
    for _ in range(seconds * 10):
        with open(path) as f:
            if words in f.read():
                return p.poll() is None
        if p.poll() is not None:
            return False
        time.sleep(0.1)
    return False


def routefolder(base):
    """A folder as set-up leaves it: the mark, its lock, a root and the emulator."""
    home = os.path.join(base, "route")
    for sub in ("root/opt/hexcells", "tools", "logs"):
        os.makedirs(os.path.join(home, sub))
    for name in ("hexcells-x86.home", "lock", "inuse", "host-changes", "tools/qemu-i386"):
        open(os.path.join(home, name), "w").close()
    return home


def binfmtentry(base, interpreter):
    folder = os.path.join(base, "binfmt")
    os.makedirs(folder)
    with open(os.path.join(folder, "qemu-i386"), "w") as f:
        f.write("enabled\ninterpreter %s\nflags: PF\n" % interpreter)
    return folder


def entry(binfmt):
    with open(os.path.join(binfmt, "qemu-i386")) as f:
        return f.read()


def removal_cases(src):
    # A folder that is not the route's (as HEX_X86_HOME=/var/cache would be): nothing goes.
    with tempfile.TemporaryDirectory() as base:
        home = os.path.join(base, "cache")
        os.makedirs(os.path.join(home, "apt"))
        open(os.path.join(home, "lock"), "w").close()
        open(os.path.join(home, "someone-elses"), "w").close()
        binfmt = binfmtentry(base, os.path.join(home, "tools", "qemu-i386"))
        code, out = setup(src, home, binfmt, "--remove")
        check(code != 0 and sorted(os.listdir(home)) == ["apt", "lock", "someone-elses"],
              "--remove refuses a folder that is not the route's (exit %d, left %s)" % (code, os.listdir(home)))
        check(entry(binfmt).startswith("enabled"), "... and leaves the emulator's registration")

    # The route's folder, with the emulator registered by someone else: the folder goes, the entry stays.
    for whose in ("another", "the route's"):
        with tempfile.TemporaryDirectory() as base:
            home = routefolder(base)
            interpreter = "/usr/bin/qemu-i386-static" if whose == "another" else os.path.join(home, "tools",
                                                                                             "qemu-i386")
            binfmt = binfmtentry(base, interpreter)
            code, out = setup(src, home, binfmt, "--remove")
            check(code == 0 and not os.path.exists(home), "--remove deletes the route's folder (exit %d)" % code)
            kept = entry(binfmt).startswith("enabled")
            check(kept if whose == "another" else entry(binfmt).strip() == "-1",
                  "--remove %s %s registration" % ("leaves" if whose == "another" else "unregisters", whose))

    # Files put into the route's folder by someone else stay, and so does the folder.
    with tempfile.TemporaryDirectory() as base:
        home = routefolder(base)
        open(os.path.join(home, "notes.txt"), "w").close()
        os.remove(os.path.join(home, "hexcells-x86.home"))
        code, out = setup(src, home, binfmtentry(base, "/usr/bin/qemu-i386-static"), "--remove")
        check(code != 0 and os.path.exists(os.path.join(home, "notes.txt")),
              "--remove refuses an unmarked folder with other files in it (exit %d)" % code)

    # Removal waits while a 32-bit Wine holds the route.
    with tempfile.TemporaryDirectory() as base:
        home = routefolder(base)
        binfmt = binfmtentry(base, "/usr/bin/qemu-i386-static")
        holder = open(os.path.join(home, "inuse"))
        fcntl.flock(holder, fcntl.LOCK_SH)
        logpath = os.path.join(base, "remove.log")
        with open(logpath, "w") as log:
            p = setup(src, home, binfmt, "--remove", wait=False, log=log)
        check(saysorends(p, logpath, "waiting for the 32-bit Wine") and os.path.exists(os.path.join(home, "root")),
              "--remove waits while the route is in use")
        holder.close()
        code = p.wait(timeout=120)
        check(code == 0 and not os.path.exists(home), "... and removes it once the route is free (exit %d)" % code)


def lock_cases(src):
    home = os.environ.get("HEX_X86_HOME", "/var/cache/hexcells-x86")
    inuse = os.path.join(home, "inuse")
    # The tree's Wine started by scripts/test.sh (wineenvstart x86, scripts/wine-env.sh) holds the route.
    with open(inuse, "a") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            held = False
            fcntl.flock(f, fcntl.LOCK_UN)
        except BlockingIOError:
            held = True
    check(held, "a started 32-bit Wine holds the route's lock")

    # While set-up holds the route, a 32-bit program waits, then runs.
    with tempfile.TemporaryDirectory() as base:
        mine = os.path.join(base, "home")
        os.makedirs(mine)
        setuplock = open(os.path.join(mine, "inuse"), "a")
        fcntl.flock(setuplock, fcntl.LOCK_EX)
        env = dict(os.environ, HEX_X86_HOME=mine, HEX_X86_ROOT=os.path.join(home, "root"))
        logpath = os.path.join(base, "wine32.log")
        with open(logpath, "w") as log:
            p = subprocess.Popen([os.path.join(src, "scripts", "wine32.sh"), "cmd", "/c", "echo", "ran"], env=env,
                                 cwd=src, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        check(saysorends(p, logpath, "waiting for scripts/setup-x86.sh"), "wine32.sh waits while set-up holds the route")
        setuplock.close()
        p.wait(timeout=600)
        with open(logpath) as f:
            out = f.read()
        check(p.returncode == 0 and "ran" in out, "... and runs once it is free (exit %d)" % p.returncode)


def main(src):
    removal_cases(src)
    lock_cases(src)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
