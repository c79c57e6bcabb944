#!/usr/bin/env python3
"""Each viewer against its floor: the calls its start-up and its frames must
make, in their order, and nothing else (viewerfloor.h), on the same window
size with the same image files.

    viewer_floor_bench.py ROUNDS BIN_FOLDER [control]

BIN_FOLDER holds viewer_bench.exe, cellora.dll and the viewers' images; Wine
is ready. The viewer and its floor are the same executable
(viewer_bench.exe plane|cube run viewer|floor), one whole process per run,
each making its start-up and the 100 frames after its first (viewerrun.h).

As for Velqua's floor, the two run in turns, the order swapping every round,
each ratio is taken within its round, and a first round only warms the file
cache. Printed per viewer, for the frame (seconds per frame over the 100
frames; peak working set after them) and for the start-up (from the start to
the end of the first frame, which hands the textures to the GL driver; peak
working set then): the median of the rounds' ratios, then each program's
median and minimum, the ratio of the minimums and the ratio of processor time
(every thread of the process: the GL driver draws on threads of its own), and
the load average during the rounds.

With "control" the floor runs in both places: its lines show how far two runs
of the same program fall apart on this machine now, the noise every other
line carries."""
import statistics
import subprocess
import sys

from velqua_floor_bench import loadaverage

VIEWERS = (("plane", "dorvast", "1024 x 768"), ("cube", "Orbenta", "800 x 600"))
# Fields of a run's line: start-up and frame seconds, their processor seconds, peak MB after each.
STARTUP, FRAME, STARTUP_CPU, FRAME_CPU, STARTUP_PEAK, FRAME_PEAK = range(6)


def run(folder, scene, program):
    result = subprocess.run(["wine", "viewer_bench.exe", scene, "run", program], cwd=folder, capture_output=True,
                            text=True, timeout=300)
    fields = result.stdout.split()
    if len(fields) != 6:  # the figures are printed before the process ends; its exit status is Wine's teardown's
        sys.exit("viewer_bench.exe %s run %s: %s %s" % (scene, program, result.stdout, result.stderr[-500:]))
    return [float(v) for v in fields]


def rounds(folder, count, subject):
    """Per scene and round: the subject's (the viewer's, or the floor's in a control) and the floor's figures."""
    figures, loads = {scene: [] for scene, _, _ in VIEWERS}, []
    for n in range(count + 1):
        loads.append(loadaverage()[0])
        for scene, _, _ in VIEWERS:
            order = ("viewer", "floor") if n % 2 else ("floor", "viewer")
            got = {program: run(folder, scene, subject if program == "viewer" else program) for program in order}
            if n:
                figures[scene].append((got["viewer"], got["floor"]))
    loads.append(loadaverage()[0])
    return figures, loads


def line(title, name, pairs, time, cpu, peak, unit, scale):
    def ratio(i):
        return statistics.median(v[i] / f[i] for v, f in pairs)

    def spread(i):
        viewer, floor = [v[i] for v, _ in pairs], [f[i] for _, f in pairs]
        return statistics.median(viewer), min(viewer), statistics.median(floor), min(floor), min(viewer) / min(floor)

    ratios = [v[time] / f[time] for v, f in pairs]
    print("%s: %.2fx time, %.2fx peak memory" % (title, ratio(time), ratio(peak)))
    t = [x * scale for x in spread(time)[:4]] + [spread(time)[4]]
    print("    time: %s %.2f %s median, %.2f %s min; floor %.2f %s median, %.2f %s min; ratio of the minimums %.2fx"
          % (name, t[0], unit, t[1], unit, t[2], unit, t[3], unit, t[4]))
    print("    the rounds' time ratios from %.2f to %.2f; processor time of the process %.2fx"
          % (min(ratios), max(ratios), ratio(cpu)))
    m = spread(peak)
    print("    peak working set: %s %.1f MB median (%.1f min), floor %.1f MB median (%.1f min)" % (name, m[0], m[1],
                                                                                               m[2], m[3]))


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["control"]):
        sys.exit(__doc__)
    count, folder, control = int(sys.argv[1]), sys.argv[2], sys.argv[3:] == ["control"]
    figures, loads = rounds(folder, count, "floor" if control else "viewer")
    if control:
        print("Control: each viewer's floor against itself, two runs alternating, %d rounds;" % count)
    else:
        print("Each viewer against its floor (the calls its start-up and frames must make, nothing else), the two "
              "alternating, %d rounds;" % count)
    print("  load average (1 min) %.2f to %.2f during the rounds, now %s"
          % (min(loads), max(loads), " ".join("%.2f" % v for v in loadaverage())))
    for scene, viewer, size in VIEWERS:
        pairs = figures[scene]
        name = viewer + (" floor" if control else "")
        line("%s frame against its floor (%s)" % (name, size), name, pairs, FRAME, FRAME_CPU, FRAME_PEAK, "ms", 1e3)
        line("%s start-up against its floor (to the first frame, %s)" % (name, size), name, pairs, STARTUP,
             STARTUP_CPU, STARTUP_PEAK, "s", 1)


if __name__ == "__main__":
    main()
