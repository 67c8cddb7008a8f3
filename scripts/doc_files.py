#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the files a page shows: every fenced block headed by a line
"<!-- file: NAME -->" becomes NAME in the output folder, so that what a page
shows is what a check builds and runs.

    doc_files.py <page.md> <output folder>   prints the names written
"""
import os
import re
import sys


def files_of(text):
    """-> [(name, content)] in page order."""
    found = []
    lines = text.splitlines(keepends=True)
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"<!-- file: ([\w.-]+) -->\s*", lines[i])
        i += 1
        if not m:
            continue
        if i >= len(lines) or not lines[i].startswith("```"):
            raise SystemExit(f"doc_files: '{m.group(1)}' is not followed by a fenced block")
        body = []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        if i >= len(lines):
            raise SystemExit(f"doc_files: the block of '{m.group(1)}' is not closed")
        found.append((m.group(1), "".join(body)))
        i += 1
    return found


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__.strip())
    page, out = sys.argv[1], sys.argv[2]
    with open(page) as f:
        found = files_of(f.read())
    names = [name for name, _ in found]
    if not found or len(set(names)) != len(names):
        raise SystemExit(f"doc_files: {page} shows no files, or one name twice: {names}")
    os.makedirs(out, exist_ok=True)
    for name, body in found:
        with open(os.path.join(out, name), "w") as f:
            f.write(body)
        print(name)


if __name__ == "__main__":
    main()
