#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that every source file of the tree heads with an SPDX licence line.

    check_spdx.py ROOT

Source files are the tracked files (git ls-files; every file outside build/
and out/ when ROOT is not a git checkout) whose name ends in .cpp, .h, .c,
.py, .sh, .cmake or .map, or is CMakeLists.txt or run. The SPDX line is the
first line, or the second after a "#!" line, in the file's comment form
("// SPDX-License-Identifier: Apache-2.0", "# ...", "/* ... */").
Exits 1 and names every file that lacks it."""
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".py", ".sh", ".cmake", ".map")
SOURCE_NAMES = ("CMakeLists.txt", "run")
SPDX_LINE = re.compile(r"^(//|#|/\*) SPDX-License-Identifier: [A-Za-z0-9.+-]+( \*/)?$")


def is_source(path):
    name = os.path.basename(path)
    return name in SOURCE_NAMES or name.endswith(SOURCE_SUFFIXES)


def tracked_files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True)
        return [p for p in listed.stdout.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not (folder == root and d in ("build", "out", ".git"))]
            files += [os.path.relpath(os.path.join(folder, n), root) for n in names]
        return files


def heads_with_spdx(path):
    with open(path, "rb") as f:
        lines = f.read(4096).decode("utf-8", "replace").splitlines()
    if lines and lines[0].startswith("#!"):
        lines = lines[1:]
    return bool(lines) and SPDX_LINE.match(lines[0]) is not None


def files_without_spdx(root):
    return sorted(p for p in tracked_files(root)
                  if is_source(p) and os.path.isfile(os.path.join(root, p))
                  and not heads_with_spdx(os.path.join(root, p)))


def main(root):
    missing = files_without_spdx(root)
    for path in missing:
        print(f"{path}: no SPDX-License-Identifier line at its head")
    return 1 if missing else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
