#!/usr/bin/env python3
"""The documents cannot rot unnoticed: in README.md, CHANGELOG.md and docs/*.md,
every relative link names a file or folder that exists (and a heading of it,
where it names one), and every test the documents cite is a test of the suite.
In docs/testing.md's index (the table under "Which test pins which
behaviour"), every file a row names exists, every case the row cites is
defined in one of the files it names, and every case of the suite is cited
there (by its name or its suite's `Suite.*`): the index leads from any
behaviour to its test in one hop.

A citation is text in backticks of one of these forms:
  Suite.Case, Prefix/Suite.Case, Prefix/Suite.Case/Param   a GoogleTest case
  Suite.*                                                 every case of a suite
  name_test                                               a test program (hex_test)
  LongCamelCaseName (four capitalised words or more)      a CTest test (add_test) or a case's name

The suite's names are read from its sources, so that the check needs no build
and sees both builds' tests (some run on one build only): TEST, TEST_F and
TEST_P in tests/**/*.cpp, INSTANTIATE_TEST_SUITE_P's prefixes, hex_test()
programs and add_test(NAME ...) in tests/**/CMakeLists.txt, with a name made
in a foreach() loop taken once for each of its values.

usage: docs_test.py SOURCEDIR"""
import glob
import os
import re
import sys

CASE = re.compile(r"^(?:(\w+)/)?([A-Z]\w*)\.([A-Z]\w*)(?:/[\w.-]+)?$")
SUITE = re.compile(r"^([A-Z]\w*)\.\*$")
PROGRAM = re.compile(r"^[a-z][a-z0-9_]*_test$")
CAMEL = re.compile(r"^[a-z]*(?:[A-Z][a-z0-9]+){4,}$")
# Names of the platform that take a CTest name's form, which the documents cite as what they are.
PLATFORM_NAMES = {"SafeDllSearchMode"}


def suite_names(source):
    """(cases as {(suite, case): files that define it}, prefixes by suite, CTest names)."""
    cases, prefixes, ctest = {}, {}, set()
    for path in glob.glob(os.path.join(source, "tests", "**", "*.cpp"), recursive=True):
        text = open(path, encoding="utf-8", errors="replace").read()
        for suite, case in re.findall(r"^\s*TEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", text, re.M):
            cases.setdefault((suite, case), set()).add(os.path.relpath(path, source))
        for prefix, suite in re.findall(r"INSTANTIATE_TEST_SUITE_P\(\s*(\w+)\s*,\s*(\w+)", text):
            prefixes.setdefault(suite, set()).add(prefix)
    for path in glob.glob(os.path.join(source, "tests", "**", "CMakeLists.txt"), recursive=True):
        text = open(path, encoding="utf-8").read()
        ctest.update(re.findall(r"^\s*hex_test\(\s*(\w+)", text, re.M))
        loops = dict(re.findall(r"foreach\(\s*(\w+)\s+([^)]*)\)", text))
        for name in re.findall(r"add_test\(\s*NAME\s+(\S+)", text):
            used = re.findall(r"\$\{(\w+)\}", name)
            if not used:
                ctest.add(name)
            elif len(used) == 1 and used[0] in loops:
                ctest.update(name.replace("${%s}" % used[0], value) for value in loops[used[0]].split())
    return cases, prefixes, ctest


def slug(heading):
    """The anchor a heading gets on GitHub: lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r"`([^`]*)`", r"\1", heading.strip()).lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    text = re.sub(r"^```.*?^```", "", open(path, encoding="utf-8").read(), flags=re.S | re.M)
    return {slug(h) for h in re.findall(r"^#+\s+(.*)$", text, re.M)}


def documents(source):
    found = [os.path.join(source, "README.md"), os.path.join(source, "CHANGELOG.md")]
    return found + sorted(glob.glob(os.path.join(source, "docs", "*.md")))


def prose(text):
    """The text without its code blocks (fenced or indented by four), where nothing is a link or a citation."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"^(?: {4}|\t).*$", "", text, flags=re.M)


def check_links(path, text, source):
    faults = []
    for target in re.findall(r"!?\[[^\]]*\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+:", target):
            continue
        name, _, anchor = target.partition("#")
        where = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
        if not where.startswith(os.path.normpath(source)) or not os.path.exists(where):
            faults.append("link to %s: no such file" % target)
        elif anchor and where.endswith(".md") and anchor not in anchors(where):
            faults.append("link to %s: %s has no heading with that anchor" % (target, os.path.relpath(where, source)))
    return faults


def check_citations(text, cases, prefixes, ctest):
    suites = {s for s, _ in cases}
    casenames = {c for _, c in cases}
    faults, cited = [], 0
    for token in re.findall(r"`([^`\n]+)`", text):
        case, suite = CASE.match(token), SUITE.match(token)
        if case:
            prefix, name = case.group(1), (case.group(2), case.group(3))
            known = name in cases and (prefix is None or prefix in prefixes.get(name[0], set()))
        elif suite:
            known = suite.group(1) in suites
        elif PROGRAM.match(token) or (CAMEL.match(token) and token not in PLATFORM_NAMES):
            known = token in ctest or token in casenames
        else:
            continue
        cited += 1
        if not known:
            faults.append("cites %s, which is no test of the suite" % token)
    return faults, cited


def check_index(text, cases, source):
    """The index's rows: the files each names exist and define the cases it cites."""
    section = re.search(r"^## Which test pins which behaviour\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        return ["testing.md has no section \"Which test pins which behaviour\""]
    faults = []
    for row in re.findall(r"^\|.*\|$", section.group(1), re.M):
        files = [t for t in re.findall(r"`([^`\n]+)`", row) if t.startswith("tests/")]
        for name in files:
            if not os.path.exists(os.path.join(source, name)):
                faults.append("index names %s: no such file" % name)
        for token in re.findall(r"`([^`\n]+)`", row):
            case = CASE.match(token)
            if not case or (case.group(2), case.group(3)) not in cases:
                continue
            defined = cases[(case.group(2), case.group(3))]
            if not defined & set(files):
                faults.append("index row cites %s but names none of the files that define it (%s)"
                              % (token, ", ".join(sorted(defined))))
    tokens = re.findall(r"`([^`\n]+)`", section.group(1))
    cited = {(m.group(2), m.group(3)) for m in map(CASE.match, tokens) if m}
    whole = {m.group(1) for m in map(SUITE.match, tokens) if m}
    for suite, case in sorted(cases):
        if (suite, case) not in cited and suite not in whole:
            faults.append("the index cites no row for %s.%s (%s)" % (suite, case, ", ".join(sorted(cases[(suite, case)]))))
    return faults


def main(source):
    cases, prefixes, ctest = suite_names(source)
    # The reader must find the suite at all: a change of how tests are written would otherwise pass unseen.
    assert len(cases) > 50 and len(ctest) > 10, "read only %d cases and %d CTest names" % (len(cases), len(ctest))
    failed = 0
    for path in documents(source):
        text = prose(open(path, encoding="utf-8").read())
        faults = check_links(path, text, source)
        more, cited = check_citations(text, cases, prefixes, ctest)
        faults += more
        if path.endswith(os.path.join("docs", "testing.md")):
            faults += check_index(open(path, encoding="utf-8").read(), cases, source)
        name = os.path.relpath(path, source)
        for fault in faults:
            print("FAILED: %s: %s" % (name, fault))
        print("%s: %d test names cited, %d faults" % (name, cited, len(faults)))
        failed += len(faults)
    print("%d faults" % failed)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
