#!/usr/bin/env python3
"""Velqua against its floor: the calls a run must make, in the run's order,
and nothing else (velquafloor.cpp), on the same template in the same folder.

    velqua_floor_bench.py ROUNDS SAMPLE_FOLDER LARGEST_FOLDER

Each folder holds blank.bmp (the sample template; the largest template the
tests use), velqua_bench.exe and cellora.dll; Wine is ready. Both programs
are the same executable (velqua_bench.exe velqua | floor), one whole process
per run, so that they load alike and their message box is answered alike (a
hook on MessageBoxA says OK at once).

Load on a shared machine changes from second to second, so the two run in
turns, the order swapping every round (Velqua first, then the floor first),
and each ratio is taken within its round; a first round only warms the file
cache. Printed: the median of the rounds' ratios, with each program's minimum
and median and the ratio of the minimums beside it, and the load average.

Whole run: each program's own clock around its run. Own work: the same less
the time spent starting the three interpreter runs and waiting for them to
end (ShellExecuteExA and WaitForSingleObject, clocked by hooks on the
program's imports). The interpreter runs the same commands for both (Velqua
names cmd.exe by its full path and adds /d), which are not the program's to
speed up, and they are the noisiest part of a run; the rest of the run, down
to closing the process handles, is the program's own.
Each is also given in processor seconds of the run's thread (GetThreadTimes,
in 10 ms steps under Wine): those do not grow while other processes hold the
processor, so on a loaded machine they are the steadier of the two: with a
loop of about 50 ms of processor time planted in the floor (a fifth of its
run), 9 rounds at a load average of 5 to 6 gave processor-time ratios of 0.81
to 0.88 on all four lines, but time ratios from 0.80 to 1.03.
Peak memory: the process's peak working set (and peak pagefile usage) as
GetProcessMemoryInfo reports it at the end of the run; the interpreter runs
are processes of their own and count in neither."""
import statistics
import subprocess
import sys

LABELS = ("sample template %d x %d", "largest template the tests use, %d x %d")


def loadaverage():
    with open("/proc/loadavg") as f:
        return [float(v) for v in f.read().split()[:3]]


def run(folder, program):
    """(width, height), then seconds of the whole run, its own work and the interpreter runs, processor
    seconds of the whole run and of its own work, peak working set and peak pagefile usage in MB."""
    result = subprocess.run(["wine", "velqua_bench.exe", program], cwd=folder, capture_output=True, text=True)
    fields = result.stdout.split()
    if result.returncode != 0 or len(fields) != 9:
        sys.exit("velqua_bench.exe %s in %s: %s" % (program, folder, result.stdout))
    return (int(fields[0]), int(fields[1])), [float(v) for v in fields[2:]]


def rounds(folders, count):
    """Per folder: the template's size and, per round, Velqua's and the floor's figures."""
    sizes, figures, loads = {}, {folder: [] for folder in folders}, []
    for n in range(count + 1):
        loads.append(loadaverage()[0])
        for folder in folders:
            order = ("velqua", "floor") if n % 2 else ("floor", "velqua")
            got = {}
            for program in order:
                sizes[folder], got[program] = run(folder, program)
            if n:
                figures[folder].append((got["velqua"], got["floor"]))
    loads.append(loadaverage()[0])
    return sizes, figures, loads


def line(title, pairs, index):
    """One comparison: the median of the rounds' ratios for time (figure `index`,
    processor time `index` + 3) and peak working set, then the absolute figures."""
    def ratio(i):
        return statistics.median(v[i] / f[i] for v, f in pairs)

    def figures(i):
        velqua, floor = [v[i] for v, _ in pairs], [f[i] for _, f in pairs]
        return (statistics.median(velqua), min(velqua), statistics.median(floor), min(floor),
                min(velqua) / min(floor))

    print("%s: %.2fx time (%.2fx processor time), %.2fx peak memory" % (title, ratio(index), ratio(index + 3),
                                                                        ratio(5)))
    print("    time: Velqua %.3f s median, %.3f s min; floor %.3f s median, %.3f s min; ratio of the minimums %.2fx"
          % figures(index))
    print("    processor time of the run's thread: Velqua %.3f s median, %.3f s min; floor %.3f s median, %.3f s min"
          % figures(index + 3)[:4])
    print("    peak working set: Velqua %.1f MB, floor %.1f MB; peak pagefile usage: Velqua %.1f MB, floor %.1f MB "
          "(%.2fx)" % (figures(5)[0], figures(5)[2], figures(6)[0], figures(6)[2], ratio(6)))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    count, folders = int(sys.argv[1]), sys.argv[2:]
    sizes, figures, loads = rounds(folders, count)
    names = [label % sizes[folder] for label, folder in zip(LABELS, folders)]
    print("Velqua against its floor (the calls a run must make, nothing else), the two alternating, %d rounds;"
          % count)
    print("  load average (1 min) %.2f to %.2f during the rounds, now %s"
          % (min(loads), max(loads), " ".join("%.2f" % v for v in loadaverage())))
    for name, folder in zip(names, folders):
        line("Velqua whole run against its floor (%s)" % name, figures[folder], 0)
    for name, folder in zip(names, folders):
        line("Velqua own work against its floor (without the interpreter runs; %s)" % name, figures[folder], 1)
    for name, folder in zip(names, folders):
        shell = [(v[2], f[2]) for v, f in figures[folder]]
        print("  the three interpreter runs (%s): Velqua %.3f s, floor %.3f s median" %
              (name, statistics.median(v for v, _ in shell), statistics.median(f for _, f in shell)))


if __name__ == "__main__":
    main()
