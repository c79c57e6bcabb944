#!/usr/bin/env python3
"""scripts/fuzz.sh refuses a count or a seed that is not plain decimal digits
before it does anything: usage on stderr, exit code 2, nothing set up, no
folder removed or made. The script runs from a copy in a folder of its own,
whose stand-in scripts/setup.sh only leaves a mark and stops the script.

usage: fuzz_args_test.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    print("%s: %s" % ("ok" if ok else "FAILED", what))
    if not ok:
        failures.append(what)


def main(src):
    with tempfile.TemporaryDirectory() as base:
        tree = os.path.join(base, "tree")
        os.makedirs(os.path.join(tree, "scripts"))
        shutil.copy(os.path.join(src, "scripts", "fuzz.sh"), os.path.join(tree, "scripts"))
        mark = os.path.join(base, "setup-ran")
        with open(os.path.join(tree, "scripts", "setup.sh"), "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\nexit 1\n" % mark)
        os.chmod(os.path.join(tree, "scripts", "setup.sh"), 0o755)
        # What "../x" and friends would reach from run/fuzz-faults/seed-SEED.
        keep = os.path.join(tree, "run", "fuzz-faults", "x", "keep")
        os.makedirs(os.path.dirname(keep))
        open(keep, "w").close()

        def run(*args):
            if os.path.exists(mark):
                os.remove(mark)
            p = subprocess.run([os.path.join(tree, "scripts", "fuzz.sh")] + list(args), stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=60)
            return p.returncode, p.stderr, os.path.exists(mark)

        refused = [(), ("5", "../x"), ("5", "seed-../../x"), ("../x",), ("x64", "5", "../x"), ("-1",), ("5", "-1"),
                   ("1e3",), ("0",), ("000",), ("",), ("5", ""), ("5", "7", "9"), ("5", "0x10"), ("5", " 7"),
                   ("5", "7\n"), ("5", "7/"), ("5", "\u0663"), ("5", "12345678901234567890"), ("x86", "abc")]
        for args in refused:
            code, err, ran = run(*args)
            check(code == 2 and "usage: scripts/fuzz.sh" in err and not ran,
                  "refused %r: exit %d, usage %s, set-up %s" % (args, code, "shown" if "usage" in err else "missing",
                                                               "ran" if ran else "not run"))
        check(os.path.exists(keep), "nothing outside run/fuzz-faults/seed-SEED was removed")
        check(sorted(os.listdir(os.path.join(tree, "run", "fuzz-faults"))) == ["x"], "no fault folder was made")
        # Plain numbers pass the check and reach set-up.
        for args in [("5",), ("5", "7"), ("x64", "20000", "7"), ("1", "0"), ("1", "1234567890123456789")]:
            code, err, ran = run(*args)
            check(ran and "usage" not in err, "accepted %r" % (args,))
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
