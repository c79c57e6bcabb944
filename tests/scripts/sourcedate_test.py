#!/usr/bin/env python3
"""Where a build's time stamp comes from (cmake/sourcedate.cmake, run by CMake
in script mode, nothing built): SOURCE_DATE_EPOCH from the environment when
set; when unset or empty, the time of the commit checked out (as `git log`
gives it); outside a repository, 0; anything but a whole number from 0 to
4294967295 refused with a message.

usage: sourcedate_test.py SOURCEDIR"""
import os
import shutil
import subprocess
import sys
import tempfile


def decide(module, scratch, folder, value):
    """(exit code, the value decided or CMake's message) for the given folder,
    with SOURCE_DATE_EPOCH set to value, or unset when value is None."""
    script = os.path.join(scratch, "decide.cmake")
    with open(script, "w") as f:
        f.write('include("%s")\nhex_source_date_epoch(epoch "%s")\nmessage("epoch=${epoch}")\n' % (module, folder))
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    if value is not None:
        env["SOURCE_DATE_EPOCH"] = value
    if folder == scratch:  # not inside a repository, wherever the temporary folder is
        env["GIT_CEILING_DIRECTORIES"] = os.path.dirname(scratch)
    run = subprocess.run(["cmake", "-P", script], env=env, capture_output=True, text=True)
    out = run.stdout + run.stderr
    return run.returncode, out.split("epoch=")[1].strip() if run.returncode == 0 and "epoch=" in out else out


def main(source):
    module = os.path.join(source, "cmake", "sourcedate.cmake")
    commit = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True,
                            text=True).stdout.strip()
    # (folder, SOURCE_DATE_EPOCH, the value wanted, or None for a refusal)
    outside = tempfile.mkdtemp(prefix="sourcedate-test-")
    cases = [(source, "1234567890", "1234567890"),
             (source, "0", "0"),
             (source, "0000000042", "42"),
             (source, "4294967295", "4294967295"),
             (outside, "1700000000", "1700000000"),
             (outside, None, "0"),
             (outside, "", "0"),
             (source, "4294967296", None),
             (source, "99999999999999999999", None),
             (source, "-1", None),
             (source, "12x", None),
             (source, "1.5", None)]
    if commit:
        cases += [(source, None, commit), (source, "", commit)]
    else:
        print("note: %s is not a git checkout: the commit's time is not tried" % source)
    failed = 0
    try:
        for folder, value, wanted in cases:
            code, got = decide(module, outside, folder, value)
            name = "%s, SOURCE_DATE_EPOCH=%r" % ("repository" if folder == source else "no repository", value)
            ok = (code == 0 and got == wanted) if wanted is not None else (code != 0 and "SOURCE_DATE_EPOCH" in got)
            print("%s: %s -> %s" % ("passed" if ok else "FAILED", name, got if code == 0 else "refused"))
            if not ok:
                print("  wanted %s; got exit %d: %s" % (wanted or "a refusal", code, got))
                failed += 1
    finally:
        shutil.rmtree(outside, ignore_errors=True)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
