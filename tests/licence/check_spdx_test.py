#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The SPDX check against a small tree of good and bad heads, as a git
checkout (tracked files only) and as a plain folder."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_spdx  # noqa: E402

# path, content, reported
CASES = [
    ("src/good.cpp", "// SPDX-License-Identifier: Apache-2.0\nint x;\n", False),
    ("src/c_style.c", "/* SPDX-License-Identifier: Apache-2.0 */\n", False),
    ("scripts/tool.sh", "#!/bin/sh\n# SPDX-License-Identifier: Apache-2.0\n", False),
    ("run", "#!/usr/bin/env bash\n# SPDX-License-Identifier: Apache-2.0\n", False),
    ("src/none.h", "#pragma once\n", True),
    ("src/late.cpp", "// A comment first.\n// SPDX-License-Identifier: Apache-2.0\n", True),
    ("tools/gen.py", "#!/usr/bin/python3\n\"\"\"Docs.\"\"\"\n", True),
    ("lib/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\n", True),
    ("cmake/Rules.cmake", "", True),
    ("src/exports.map", "{ global: *; };\n", True),
    ("docs/page.md", "# A page\n", False),       # not a source file
    ("data/values.txt", "1 2 3\n", False),       # not a source file
]


def make_tree(root):
    for path, content, _ in CASES:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(content)


def expected():
    return sorted(path for path, _, reported in CASES if reported)


class SpdxCheck(unittest.TestCase):
    def test_plain_folder_reports_every_source_without_a_head_line(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root)
            os.makedirs(os.path.join(root, "build"))
            with open(os.path.join(root, "build", "generated.cpp"), "w") as f:
                f.write("int generated;\n")
            self.assertEqual(check_spdx.files_without_spdx(root), expected())
            self.assertEqual(check_spdx.main(root), 1)

    def test_git_checkout_checks_tracked_files_only(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root)
            subprocess.run(["git", "-C", root, "init", "-q"], check=True)
            subprocess.run(["git", "-C", root, "add", "."], check=True)
            with open(os.path.join(root, "untracked.cpp"), "w") as f:
                f.write("int untracked;\n")
            self.assertEqual(check_spdx.files_without_spdx(root), expected())

    def test_tree_of_good_heads_passes(self):
        with tempfile.TemporaryDirectory() as root:
            for path, content, reported in CASES:
                if not reported:
                    full = os.path.join(root, path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "w") as f:
                        f.write(content)
            self.assertEqual(check_spdx.main(root), 0)


if __name__ == "__main__":
    unittest.main()
