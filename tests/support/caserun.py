#!/usr/bin/env python3
"""A GoogleTest program's cases run in one process, each still a CTest test of its own.

  caserun.py RESULTS LIMIT FILTER -- COMMAND...
      The program's run (a CTest test that its cases' tests depend on):
      COMMAND --gtest_filter=FILTER once for all its cases, its output read
      as it comes, each case's lines and exit code kept in the folder
      RESULTS.d (NAME.out, NAME.code, with "~" for "/"), where caseresult.sh,
      each case's test, reads them. RESULTS.d/ctest names the ctest run that
      started this one (its process), so that a case's test reads only a
      result of its own ctest run. A case that runs longer than LIMIT
      seconds ends its process; a process that ends inside a case (a crash,
      that limit) fails that case, and the cases after it run in a new
      process. A process that ends with another exit code than its cases
      give (0, or 1 after a failure) fails every case it ran."""
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

RUN = re.compile(r"\[ RUN      \] (\S+)")
END = re.compile(r"\[ +(OK|FAILED|SKIPPED) +\] ([^ ,]+)(?:,| \(\d+ ms\))")
TOTAL = re.compile(r"\bran\. \((\d+) ms total\)")


def ctest_run(pid):
    """The process pid as one ctest run: its number and start time (field 22 of /proc/PID/stat)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return "%d %s" % (pid, f.read().rsplit(")", 1)[1].split()[19])
    except OSError:
        return str(pid)


class Process:
    """One process of the run: its lines as they come, the case in progress and the cases ended."""

    def __init__(self, command, log):
        self.log = open(log, "w", encoding="utf-8", errors="replace")
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.lock = threading.Lock()
        self.current, self.lines, self.began = None, [], time.monotonic()
        self.event = self.began          # the last start or end of a case
        self.ended = {}                  # name -> (verdict, lines)
        self.order = []
        self.totals = []
        self.eof = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.log.write(line + "\n")
            self.log.flush()
            with self.lock:
                self.take(line)
        self.eof.set()

    def take(self, line):
        run = RUN.search(line)
        if run:
            self.current, self.lines, self.event = run.group(1), [line], time.monotonic()
            return
        if self.current is None:
            total = TOTAL.search(line)
            if total:
                self.totals.append(int(total.group(1)))
            return
        self.lines.append(line)
        end = END.search(line)
        if end and end.group(2) == self.current:
            self.ended[self.current] = (end.group(1), self.lines)
            self.order.append(self.current)
            self.current, self.lines, self.event = None, [], time.monotonic()

    def kill(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def wait(self, limit):
        """Waits for the process, ending it when a case (or the time outside cases) passes the limit.
        Returns the exit code and, when it was ended so, why."""
        why = None
        while self.proc.poll() is None:
            time.sleep(0.2)
            with self.lock:
                if time.monotonic() - self.event > limit:
                    where = "this case" if self.current else "the process, outside its cases,"
                    why = "%s ran over %d s: the process was ended" % (where, limit)
                    self.kill()
                    break
        code = self.proc.wait()
        # Whatever it left running holds its output open: waited for, as CTest would, up to the limit.
        if not self.eof.wait(limit):
            self.kill()
            self.eof.wait(10)
        self.log.close()
        return code, why


def run(results, limit, basefilter, command):
    limit = float(limit)
    folder = results + ".d"
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "ctest"), "w") as f:
        f.write(ctest_run(os.getppid()) + "\n")
    runs, done, verdicts, own = [], [], {}, 0
    began = time.monotonic()

    def keep(name, verdict, lines, note):
        lines = list(lines) + (["[  FAILED  ] %s: %s" % (name, note)] if note else [])
        path = os.path.join(folder, name.replace("/", "~"))
        with open(path + ".out", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        with open(path + ".code", "w") as f:
            f.write("1\n" if verdict == "FAILED" else "0\n")
        verdicts[name] = verdict
        done.append(name)

    positive, _, negative = basefilter.partition("-")
    while True:
        gfilter = (positive or "*") + ("-" + ":".join(filter(None, [negative] + done)) if negative or done else "")
        log = os.path.join(folder, "process-%d.log" % (len(runs) + 1))
        process = Process(command + ["--gtest_filter=" + gfilter, "--gtest_color=no"], log)
        code, why = process.wait(limit)
        failed = any(verdict == "FAILED" for verdict, _ in process.ended.values())
        cut = process.current
        for name in process.order:
            verdict, lines = process.ended[name]
            note = ""
            if code != (1 if failed else 0) and cut is None:
                verdict = "FAILED"
                note = "the process that ran this case ended with exit code %d after its cases (%s)" % (code, log)
            keep(name, verdict, lines, note)
        if cut is not None:
            keep(cut, "FAILED", process.lines, why or "the process ended with exit code %d during this case (%s)" % (code, log))
        runs.append("  process %d: exit code %d, %d cases%s; its output: %s"
                    % (len(runs) + 1, code, len(process.order) + (cut is not None), ", " + why if why else "", log))
        own += sum(process.totals)
        print(runs[-1])
        # A process cut short inside a case leaves the cases after it: they run in a new one.
        if cut is None or len(runs) >= 99:
            break
    with open(os.path.join(folder, "processes"), "w", encoding="utf-8") as f:
        f.write("\n".join(runs) + "\n")
    counts = {v: list(verdicts.values()).count(v) for v in ("OK", "FAILED", "SKIPPED")}
    print("%d cases (%d passed, %d failed, %d skipped) in %d process(es) in %.1f s; the processes' own time: ran. (%d ms total)"
          % (len(verdicts), counts["OK"], counts["FAILED"], counts["SKIPPED"], len(runs), time.monotonic() - began, own))
    return 0


def main(argv):
    if "--" not in argv:
        sys.exit(__doc__)
    cut = argv.index("--")
    head, command = argv[1:cut], argv[cut + 1:]
    if len(head) != 3:
        sys.exit(__doc__)
    return run(head[0], head[1], head[2], command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
