#!/usr/bin/env python3
"""What ctest chooses in this tree, as ctest lists it (--show-only=json-v1):
a case chosen alone (-R '^NAME$') runs without its program's run, which its
test then does not need (it runs the case in a process of its own); in the whole set every case's test comes after its
program's run (DEPENDS) and reads its result from it; on the 32-bit tree the
x86 preset leaves out the viewers' 1000-frame ending, and so does the run of
their program.

usage: caseselect_test.py SOURCE_DIR BUILD_DIR PRESET"""
import fnmatch
import json
import re
import subprocess
import sys

failures = []
ENDING = "EndsByItselfAfterItsFrames"


def check(ok, what):
    print("%s: %s" % ("ok" if ok else "FAILED", what))
    if not ok:
        failures.append(what)


def listing(source, *args):
    out = subprocess.run(["ctest", "--show-only=json-v1"] + list(args), cwd=source, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["tests"]


def picks(gfilter, case):
    """Whether a GoogleTest filter (positive patterns, then "-" and negative ones) picks the case."""
    positive, _, negative = gfilter.partition("-")
    matches = lambda patterns: any(fnmatch.fnmatchcase(case, p) for p in patterns.split(":") if p)
    return matches(positive or "*") and not matches(negative)


def case_of(test):
    return next(a.split("=", 1)[1] for a in test["command"] if a.startswith("--gtest_filter="))


def prop(test, name):
    return next((p["value"] for p in test.get("properties", []) if p["name"] == name), None)


def main(source, build, preset):
    tests = listing(source, "--test-dir", build)
    runs = {t["name"]: t for t in tests if any(a.endswith("caserun.py") for a in t.get("command", []))}
    cases = [t for t in tests if any(a.endswith("caseresult.sh") for a in t.get("command", []))]
    check(runs and cases, "%d programs' runs and %d cases' tests in %s" % (len(runs), len(cases), build))
    for name, run in sorted(runs.items()):
        results = run["command"][run["command"].index("--") - 3]
        own = [c for c in cases if results in c["command"]]
        # Each program's first case, chosen alone by name.
        if own:
            alone = [t["name"] for t in listing(source, "--test-dir", build, "-R", "^%s$" % re.escape(own[0]["name"]))]
            check(own[0]["name"] in alone and name not in alone,
                  "%s chosen alone: ctest runs %s, not its program's run" % (own[0]["name"], alone))
        gfilter = run["command"][run["command"].index("--") - 1]
        late = [c["name"] for c in own if picks(gfilter, case_of(c)) and name not in (prop(c, "DEPENDS") or [])]
        check(own and not late, "%s: its %d cases' tests, those its run runs after it (not: %s)" % (name, len(own), late[:3]))
    if preset == "x86":
        chosen = [t for t in listing(source, "--preset", "x86")]
        check(not [t["name"] for t in chosen if ENDING in t["name"]], "the x86 set leaves out the 1000-frame ending")
        viewer = [r for n, r in runs.items() if n == "viewer_run_test"]
        check(viewer and ENDING in viewer[0]["command"][viewer[0]["command"].index("--") - 1],
              "... and so does its program's run: %s" % (viewer[0]["command"] if viewer else "no run"))
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
