#!/usr/bin/env python3
"""Two test runs started at the same moment on one machine, each without a
display, each get one of their own from scripts/wine-env.sh: two different
display numbers, each answered by its own Xvfb while both runs hold them
(xdpyinfo reads the server's vendor and screen). Several pairs are started,
each pair at once.

usage: winedisplay_test.py SOURCE_DIR"""
import os
import subprocess
import sys
import tempfile

PAIRS = 4
# Sourced as scripts/test.sh does, then holding its display until its input closes.
RUN = '. scripts/wine-env.sh --settings; wineenvdisplay; echo "display $DISPLAY"; read -r _'


def answers(display):
    """True when an X server answers on display, as a client sees it."""
    probe = subprocess.run(["xdpyinfo", "-display", display], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=30)
    return probe.returncode == 0 and "screen #0" in probe.stdout


def main(source):
    failures = 0
    with tempfile.TemporaryDirectory() as prefix:
        # A prefix of its own: a run's stop ends the Wine of its prefix, not the test run's.
        env = dict(os.environ, HEX_ROOT=source, WINEPREFIX=prefix)
        env.pop("DISPLAY", None)
        for pair in range(PAIRS):
            runs = [subprocess.Popen(["bash", "-c", RUN], cwd=source, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True) for _ in range(2)]
            try:
                displays = []
                for run in runs:
                    line = run.stdout.readline().split()
                    displays.append(line[1] if len(line) == 2 and line[0] == "display" else None)
                ok = None not in displays and displays[0] != displays[1] and all(map(answers, displays))
                print("%s: pair %d started at once got displays %s" % ("ok" if ok else "FAILED", pair + 1,
                                                                       " and ".join(map(str, displays))))
                failures += not ok
            finally:
                for run in runs:
                    run.stdin.close()
                for run in runs:
                    run.wait(timeout=60)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
