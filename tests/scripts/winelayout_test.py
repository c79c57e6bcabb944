#!/usr/bin/env python3
"""The Wine processes of a test run, and the processes they start, run with
the kernel's address randomization off (personality flag ADDR_NO_RANDOMIZE,
0x0040000 in linux/personality.h), so that each one's heap starts right
after Wine's loader, which is a program at a fixed address: a heap placed at
random could cover the page Wine maps at 0x7ffe0000 and end the process as it
starts. Read from /proc for windowsexit.exe (started as CTest starts a test)
and the program it starts through CreateProcess, while both run.

usage: winelayout_test.py BIN_DIR"""
import os
import signal
import subprocess
import sys
import time
import uuid

ADDR_NO_RANDOMIZE = 0x0040000


def processes(token):
    """{first word of the command line: Unix pid} of the processes whose command line holds token."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                words = f.read().replace(b"\0", b" ").decode(errors="replace").split()
        except OSError:
            continue
        # Only once Wine's loader has taken the process over (before, it runs /usr/bin/wine's shell).
        if token in words and words[0].lower().endswith(".exe"):
            found[words[0]] = int(pid)
    return found


def layout(pid):
    """(personality, start of the heap, end of the loader's last mapping) of a running process."""
    with open("/proc/%d/personality" % pid) as f:
        personality = int(f.read(), 16)
    heap = loader_end = None
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if fields[-1] == "[heap]":
                heap = start
            elif os.path.basename(fields[-1]) == "wine64":
                loader_end = end
    return personality, heap, loader_end


def main(bindir):
    token = uuid.uuid4().hex
    run = subprocess.Popen(["wine", "windowsexit.exe", "stuckcmd.exe", token], cwd=bindir,
                           stdin=subprocess.DEVNULL)
    found = {}
    try:
        for _ in range(600):
            found = processes(token)
            if len(found) == 2 or run.poll() is not None:
                break
            time.sleep(0.1)
        if len(found) != 2:
            print("FAILED: windowsexit.exe and stuckcmd.exe did not both start: %s (exit code %s)"
                  % (found, run.poll()))
            return 1
        failed = False
        for name, pid in sorted(found.items()):
            personality, heap, loader_end = layout(pid)
            ok = personality & ADDR_NO_RANDOMIZE and heap is not None and heap == loader_end
            failed |= not ok
            print("%s: %s personality %08x, heap at %s, loader ends at %s" % (
                "ok" if ok else "FAILED", name, personality,
                hex(heap) if heap is not None else "none", hex(loader_end) if loader_end else "none"))
        if failed:
            print("Wine ran with address randomization on: run the tests through scripts/test.sh")
        return 1 if failed else 0
    finally:
        for pid in found.values():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        run.kill()
        run.wait()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
