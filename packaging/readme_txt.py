#!/usr/bin/env python3
"""Writes the release's README.txt from packaging/README.txt.in and the parts of
the user documents (docs/*.md) marked for it, so that what a user reads in the
zip and on the project's pages is one text.

usage: readme_txt.py TEMPLATE SOURCEDIR OUTPUT NAME=VALUE...

In the template, @NAME@ is replaced by its value, and a line

    @@ docs/windows.md messages

by the part of that document between "<!-- README.txt: messages -->" and
"<!-- /README.txt -->", rendered as plain text: paragraphs and list items
wrapped at 76 columns, code blocks indented by four, tables as one entry per
row, inline code and links as their text. "<version>" and "<platform>" in a
part become the VERSION and PLATFORM values. Lines end in CR LF."""
import re
import sys

WIDTH = 76


def part(source, path, name):
    text = open("%s/%s" % (source, path), encoding="utf-8").read()
    found = re.search(r"<!-- README\.txt: %s -->\n(.*?)<!-- /README\.txt -->" % re.escape(name), text, re.S)
    if not found:
        sys.exit("readme_txt.py: %s has no part named %s" % (path, name))
    return found.group(1)


def inline(text):
    """Markdown's inline forms as plain text."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"`([^`]*)`", r"\1", text)
    return re.sub(r"\*\*([^*]*)\*\*", r"\1", text).replace("\\|", "|")


def wrap(text, first, rest):
    """Words filled into lines of WIDTH, the first line starting with first, the others with rest."""
    lines, line = [], first
    for word in text.split():
        if line.strip() and len(line) + 1 + len(word) > WIDTH:
            lines.append(line)
            line = rest + word
        else:
            line += ("" if not line or line.endswith(" ") else " ") + word
    lines.append(line)
    return lines


def cells(row):
    return [inline(c.strip()) for c in re.split(r"(?<!\\)\|", row.strip().strip("|"))]


def table(rows):
    """Two columns: the first as a term, the second beside it; more: the
    first as a heading line, then each other column under its header."""
    header, body = cells(rows[0]), [cells(r) for r in rows[2:]]
    out = []
    if len(header) == 2:
        term = min(max(len(r[0]) for r in body) + 2, 22)
        for first, second in body:
            if len(first) + 1 > term:
                out.append(first)
                out.extend(wrap(second, " " * term, " " * term))
            else:
                out.extend(wrap(second, first.ljust(term), " " * term))
        return out
    for row in body:
        out.append(row[0])
        for title, value in zip(header[1:], row[1:]):
            out.extend(wrap(value, "    %s: " % title, "      "))
    return out


def render(markdown, values):
    for key in ("version", "platform"):
        markdown = markdown.replace("<%s>" % key, values[key.upper()])
    out, block = [], []
    lines = markdown.strip("\n").split("\n")
    at = 0
    while at < len(lines):
        line = lines[at]
        if line.startswith("```") or line.startswith("    "):
            fence = line.startswith("```")
            at += 1 if fence else 0
            while at < len(lines) and (lines[at].startswith("    ") or (fence and not lines[at].startswith("```"))):
                out.append("    " + (lines[at] if fence else lines[at][4:]))
                at += 1
            at += 1 if fence else 0
            continue
        if line.startswith("|"):
            rows = []
            while at < len(lines) and lines[at].startswith("|"):
                rows.append(lines[at])
                at += 1
            out.extend(table(rows))
            continue
        if not line.strip():
            out.append("")
            at += 1
            continue
        # A paragraph or a list item, with the lines that continue it.
        item = re.match(r"(\s*)([-*]|\d+\.) ", line)
        block = [line]
        at += 1
        while at < len(lines) and lines[at].strip() and not re.match(r"\s*([-*]|\d+\.) |\||```", lines[at]):
            block.append(lines[at])
            at += 1
        text = inline(" ".join(l.strip() for l in block))
        if item:
            marker = item.group(2) + " "
            text = text[len(marker):]
            out.extend(wrap(text, marker, " " * len(marker)))
        else:
            out.extend(wrap(text, "", ""))
    return out


def main(template, source, output, *pairs):
    values = dict(p.split("=", 1) for p in pairs)
    out = []
    for line in open(template, encoding="utf-8").read().split("\n"):
        if line.startswith("@@ "):
            path, name = line[3:].split()
            out.extend(render(part(source, path, name), values))
            continue
        out.append(re.sub(r"@(\w+)@", lambda m: values[m.group(1)], line))
    text = "\n".join(l.rstrip() for l in out).rstrip("\n") + "\n"
    # Plain ASCII: the same characters in every code page a Windows editor may assume.
    odd = sorted({c for c in text if ord(c) > 127})
    if odd:
        sys.exit("readme_txt.py: characters outside ASCII in README.txt: %s" % "".join(odd))
    with open(output, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main(*sys.argv[1:])
