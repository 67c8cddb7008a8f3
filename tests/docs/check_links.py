#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that every relative link in the project's Markdown pages resolves.

Pages: README.md and CONTRIBUTING.md at the top of the tree and every *.md
below docs/ and platform/. A link target (inline `[text](target)`, image `![alt](target)` or
reference definition `[name]: target`) that has a scheme (https:, mailto:) is
left alone; any other target must name a file or folder of the tree, relative
to the page. An anchor (`page.md#heading`, or `#heading` alone) must match a
heading of the Markdown page it points into, as the usual heading ids are
made (lower case, punctuation dropped, blanks turned into '-'). Text inside
code spans and fenced code blocks is not read for links.

Usage: check_links.py SOURCE_DIR. Prints one line per broken link and exits 1
when there is any, 0 otherwise.
"""
import os
import re
import sys

TOP_PAGES = ("README.md", "CONTRIBUTING.md")
SCANNED_DIRS = ("docs", "platform")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEF = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HEADING = re.compile(r"^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(path):
    """(line number, text) of the lines outside fenced code, code spans removed."""
    in_fence = False
    with open(path, encoding="utf-8") as page:
        for number, line in enumerate(page, 1):
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            if not in_fence:
                yield number, CODE_SPAN.sub("", line)


def heading_ids(path):
    ids, seen = set(), {}
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if not match:
            continue
        text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", match.group(1))
        slug = re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        ids.add(slug if count == 0 else f"{slug}-{count}")
    return ids


def pages(root):
    found = [os.path.join(root, name) for name in TOP_PAGES]
    for top in SCANNED_DIRS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".md")]
    return [p for p in found if os.path.isfile(p)]


def broken_links(root, page):
    for number, line in prose_lines(page):
        targets = [m.group(1) for m in INLINE_LINK.finditer(line)]
        definition = REFERENCE_DEF.match(line)
        if definition:
            targets.append(definition.group(1))
        for target in targets:
            target = target.strip("<>")
            if SCHEME.match(target):
                continue
            path, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            where = f"{os.path.relpath(page, root)}:{number}: {target}"
            if os.path.relpath(resolved, root).split(os.sep)[0] == "..":
                yield f"{where}: points outside the tree"
            elif not os.path.exists(resolved):
                yield f"{where}: no such file"
            elif anchor and resolved.endswith(".md") and anchor not in heading_ids(resolved):
                yield f"{where}: no heading with that anchor"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_links.py SOURCE_DIR")
    root = os.path.abspath(sys.argv[1])
    checked = pages(root)
    problems = [p for page in checked for p in broken_links(root, page)]
    for problem in problems:
        print(problem)
    print(f"{len(checked)} pages, {len(problems)} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
