#!/usr/bin/env python3
"""tests/support/caserun.py, which runs a test program's cases in one process,
and caseresult.sh, which reports each as a test of its own, on a stand-in program that prints what
GoogleTest prints: every case's verdict and lines, read without a new
process, a crash or a hang inside a case (that case fails, the cases after
it run in a new process), an exit code its cases do not explain (every case
of that process fails), a case the run left out or a run of another ctest
run (the case runs alone), and the pass-through of discovery.

usage: caserun_test.py SOURCE_DIR"""
import os
import subprocess
import sys
import tempfile

STANDIN = r'''
import fnmatch, os, sys, time
plan = dict(a.split("=", 1) for a in os.environ["STANDIN_PLAN"].split(","))
if "--gtest_list_tests" in sys.argv:
    print("S.\n  " + "\n  ".join(n[2:] for n in plan))
    sys.exit(0)
flt = [a for a in sys.argv if a.startswith("--gtest_filter=")][0].split("=", 1)[1]
pos, _, neg = flt.partition("-")
pos, neg = pos.split(":") if pos else ["*"], neg.split(":") if neg else []
with open(os.environ["STANDIN_STARTS"], "a") as f:
    f.write(flt + "\n")
failed = 0
for name, how in plan.items():
    if not any(fnmatch.fnmatchcase(name, p) for p in pos) or any(fnmatch.fnmatchcase(name, n) for n in neg):
        continue
    print("[ RUN      ] " + name, flush=True)
    print("line of " + name, flush=True)
    if how == "crash":
        print("err: page fault", file=sys.stderr, flush=True)
        os._exit(5)
    if how == "hang":
        time.sleep(600)
    if how == "fail":
        print("Failure in " + name + "\n[  FAILED  ] " + name + " (1 ms)", flush=True)
        failed = 1
    elif how == "skip":
        print("[  SKIPPED ] " + name + " (0 ms)", flush=True)
    else:
        print("[       OK ] " + name + " (1 ms)", flush=True)
print("[==========] ran. (5 ms total)", flush=True)
sys.exit(int(os.environ.get("STANDIN_EXIT", failed)))
'''


def main(source):
    caserun = os.path.join(source, "tests", "support", "caserun.py")
    reader = os.path.join(source, "tests", "support", "caseresult.sh")
    problems = []
    with tempfile.TemporaryDirectory() as work:
        standin = os.path.join(work, "standin.py")
        with open(standin, "w") as f:
            f.write(STANDIN)
        results = os.path.join(work, "r.json")
        program = [sys.executable, standin]

        def run(plan, extra=None, limit="3", basefilter="*", apart=False):
            """Runs the program's run, then reads every case as its test would; apart: the run is
            started by another process than the readers' (another ctest run)."""
            env = dict(os.environ, STANDIN_PLAN=plan, STANDIN_STARTS=os.path.join(work, "starts"))
            env.update(extra or {})
            if os.path.exists(env["STANDIN_STARTS"]):
                os.remove(env["STANDIN_STARTS"])
            command = [sys.executable, caserun, results, limit, basefilter, "--"] + program
            if apart:
                command = ["/bin/sh", "-c", '"$@"; exit $?', "sh"] + command
            subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
            with open(env["STANDIN_STARTS"]) as f:
                runstarts = f.read().split()
            verdicts = {}
            for name in [p.split("=")[0] for p in plan.split(",")]:
                try:
                    case = subprocess.run(["/bin/sh", reader, results, "--"] + program
                                          + ["--gtest_filter=" + name, "--gtest_also_run_disabled_tests"],
                                          env=env, capture_output=True, text=True, timeout=30)
                    verdicts[name] = (case.returncode, case.stdout)
                except subprocess.TimeoutExpired:
                    verdicts[name] = (None, "no end within 30 s")
            with open(env["STANDIN_STARTS"]) as f:
                starts = f.read().split()
            return verdicts, runstarts, starts[len(runstarts):]

        def expect(what, got, wanted):
            if got != wanted:
                problems.append("%s: %r, expected %r" % (what, got, wanted))

        # Every verdict, in one process; each case's own lines only, read without starting the program.
        v, starts, alone = run("S.a=ok,S.b=fail,S.c=skip,S.d=ok")
        expect("processes for four ordinary cases", starts, ["*"])
        expect("processes started to read the cases", alone, [])
        expect("passing case", v["S.a"][0], 0)
        expect("failing case", v["S.b"][0], 1)
        expect("skipped case's exit code", v["S.c"][0], 0)
        expect("skipped case's mark", "[  SKIPPED ] S.c" in v["S.c"][1], True)
        expect("failing case's lines", "Failure in S.b" in v["S.b"][1], True)
        expect("another case's lines in a case's output", "S.b" in v["S.a"][1], False)

        # A crash fails its case; the cases after it run in a new process and keep their own verdicts.
        v, starts, alone = run("S.a=ok,S.b=crash,S.c=ok,S.d=fail")
        expect("crashing case", v["S.b"][0], 1)
        expect("crash's message in its case", "err: page fault" in v["S.b"][1] and "exit code 5" in v["S.b"][1], True)
        expect("verdicts around the crash", (v["S.a"][0], v["S.c"][0], v["S.d"][0]), (0, 0, 1))
        expect("processes after a crash", starts, ["*", "*-S.a:S.b"])

        # A hang is ended at the case's limit and fails that case only.
        v, starts, alone = run("S.a=ok,S.b=hang,S.c=ok", limit="2")
        expect("hanging case", (v["S.b"][0], "ran over 2 s" in v["S.b"][1]), (1, True))
        expect("cases beside a hang", (v["S.a"][0], v["S.c"][0]), (0, 0))

        # An exit code the cases do not explain fails every case of that process.
        v, starts, alone = run("S.a=ok,S.b=ok", extra={"STANDIN_EXIT": "3"})
        expect("cases of a process that ended with exit code 3", (v["S.a"][0], v["S.b"][0]), (1, 1))

        # A case the run's filter leaves out runs alone when its test asks for it, with its own verdict.
        v, starts, alone = run("S.a=ok,S.b=fail,S.c=ok", basefilter="-S.b")
        expect("filter of the run", starts, ["*-S.b"])
        expect("processes for the case left out", alone, ["S.b"])
        expect("case left out, run alone", (v["S.b"][0], "Failure in S.b" in v["S.b"][1]), (1, True))

        # A run of another ctest run is never read: each case runs alone.
        v, starts, alone = run("S.a=ok,S.b=fail", apart=True)
        expect("processes for the cases of another ctest run's run", alone, ["S.a", "S.b"])
        expect("their verdicts", (v["S.a"][0], v["S.b"][0]), (0, 1))

        # Discovery passes through to the program.
        listing = subprocess.run(["/bin/sh", reader, results, "--"] + program + ["--gtest_list_tests"],
                                 env=dict(os.environ, STANDIN_PLAN="S.a=ok,S.b=ok",
                                          STANDIN_STARTS=os.path.join(work, "starts")),
                                 capture_output=True, text=True)
        expect("discovery's listing", listing.stdout.split(), ["S.", "a", "b"])
    for p in problems:
        print("FAILED: " + p)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
