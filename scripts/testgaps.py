#!/usr/bin/env python3
"""After a test set: the set's totals, its longest tests, and every test whose
CTest time exceeds its own reported time (GoogleTest's "ran. (N ms total)")
by more than the limit. The gap is time that is not the test's work: process
and emulator starts, and anything the test left running that CTest waited
for. A test program's run (tests/support/caserun.py) reports the time of all
its cases; their own tests read their results, or report their own time when
a case ran alone (its program's run was not chosen).

usage: testgaps.py JUNIT_XML SETNAME WALLSECONDS [LIMIT_SECONDS]"""
import re
import sys
import xml.etree.ElementTree as ET

OWN = re.compile(r"\bran\. \((\d+) ms total\)")


def main(path, name, wall, limit="30"):
    cases = ET.parse(path).getroot().iter("testcase")
    rows, ctest_total, own_total, times = [], 0.0, 0.0, []
    for case in cases:
        took = float(case.get("time", 0))
        ctest_total += took
        times.append((took, case.get("name")))
        found = OWN.search(case.findtext("system-out") or "")
        if not found:
            continue  # a script: it reports no time of its own
        own = int(found.group(1)) / 1000
        own_total += own
        if took - own > float(limit):
            rows.append((took - own, took, own, case.get("name")))
    print("%s: CTest time %.0f s in all over %s s of wall time; the GoogleTest programs' own work %.0f s"
          % (name, ctest_total, wall, own_total))
    print("%s: longest: %s" % (name, ", ".join("%s %.0f s" % (test, took) for took, test in sorted(times, reverse=True)[:6])))
    if not rows:
        print("%s: no test took more than %s s over its own time" % (name, limit))
    for gap, took, own, test in sorted(rows, reverse=True):
        print("%s: %6.1f s over its own time: %s (CTest %.1f s, own %.1f s)" % (name, gap, test, took, own))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(*sys.argv[1:5])
