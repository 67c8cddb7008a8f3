#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that every header of the library has the include guard its path names.

Public headers, included as "hux/<name>.h", take HUX_<NAME>_H with the file's
own "hux_" prefix not repeated (include/hux/hux_json.h: HUX_JSON_H). Private
headers take HUX_ and their path below src/ (src/utils/hux_json_text.h:
HUX_UTILS_HUX_JSON_TEXT_H). A guard is the first #ifndef, the #define right
after it and a closing "#endif  // <guard>" (or "/* <guard> */" in C headers)
on the last line. Two headers with one guard would hide each other; a guard
that follows its path cannot collide.

Usage: check_guards.py SOURCE_DIR. Prints one line per header whose guard is
wrong and exits 1 when there is any, 0 otherwise.
"""
import os
import re
import sys

IFNDEF = re.compile(r"^#ifndef\s+(\S+)\s*$")
DEFINE = re.compile(r"^#define\s+(\S+)\s*$")
ENDIF = re.compile(r"^#endif\s+(?://\s*(\S+)|/\*\s*(\S+)\s*\*/)\s*$")


def expected_guard(relative):
    """The guard that the header at `relative` (below the source tree) takes."""
    parts = relative.split("/")
    stem = os.path.splitext(parts[-1])[0]
    if parts[:2] == ["include", "hux"] and len(parts) == 3:
        name = stem[len("hux_"):] if stem.startswith("hux_") else stem
        return "HUX_" + name.upper() + "_H"
    below_src = parts[1:-1] + [stem]
    return "HUX_" + "_".join(below_src).upper() + "_H"


def guard_problem(path, wanted):
    with open(path, encoding="utf-8") as header:
        lines = [line.rstrip("\n") for line in header]
    directives = [i for i, line in enumerate(lines) if line.startswith("#")]
    if not directives:
        return "no include guard"
    first = directives[0]
    opening = IFNDEF.match(lines[first])
    if not opening:
        return "the first directive is not #ifndef " + wanted
    if opening.group(1) != wanted:
        return "guard %s, wanted %s" % (opening.group(1), wanted)
    define = DEFINE.match(lines[first + 1]) if first + 1 < len(lines) else None
    if not define or define.group(1) != wanted:
        return "#ifndef %s is not followed by #define %s" % (wanted, wanted)
    last = next((line for line in reversed(lines) if line.strip()), "")
    closing = ENDIF.match(last)
    if not closing or wanted not in closing.groups():
        return "the last line is not #endif  // " + wanted
    return None


def headers(source_dir):
    for top in ("include", "src"):
        for folder, _, files in os.walk(os.path.join(source_dir, top)):
            for name in sorted(files):
                if name.endswith(".h"):
                    path = os.path.join(folder, name)
                    yield path, os.path.relpath(path, source_dir).replace(os.sep, "/")


def main():
    if len(sys.argv) != 2:
        print("usage: check_guards.py SOURCE_DIR", file=sys.stderr)
        return 2
    failures = 0
    checked = 0
    for path, relative in headers(sys.argv[1]):
        checked += 1
        problem = guard_problem(path, expected_guard(relative))
        if problem:
            print("%s: %s" % (relative, problem))
            failures += 1
    if checked == 0:
        print("no headers found below %s" % sys.argv[1])
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
