#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""check_load_alignment.py on made-up ELF files: a 16 KB aligned aarch64
library passes, a 4 KB one fails, other machines and executables are not
libraries to check, and an expected library that is absent fails."""
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "check_load_alignment.py"


def elf(machine: int, e_type: int, alignments) -> bytes:
    """A 64-bit little-endian ELF header and one program header per entry:
    PT_LOAD with the given alignment, or PT_DYNAMIC (2) for None."""
    phoff, phentsize = 64, 56
    header = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    header += struct.pack("<HHIQQQIHHHHHH", e_type, machine, 1, 0, phoff, 0, 0, 64, phentsize,
                          len(alignments), 64, 0, 0)
    table = b""
    for align in alignments:
        p_type = 1 if align is not None else 2
        table += struct.pack("<IIQQQQQQ", p_type, 5, 0, 0, 0, 0, 0, align or 8)
    return header + table


def run(folder: Path, *extra: str):
    result = subprocess.run([sys.executable, str(CHECK), *extra, str(folder)], capture_output=True, text=True)
    return result.returncode, result.stdout


def main() -> int:
    failures = 0

    def expect(what: str, condition: bool, output: str) -> None:
        nonlocal failures
        if not condition:
            print(f"FAIL: {what}\n{output}")
            failures += 1

    with tempfile.TemporaryDirectory() as work:
        root = Path(work)
        good = root / "good"
        (good / "sub").mkdir(parents=True)
        (good / "libaligned.so").write_bytes(elf(183, 3, [0x4000, None, 0x10000]))
        (good / "sub" / "libother.so.1.2").write_bytes(elf(62, 3, [0x1000]))  # x86_64
        (good / "sub" / "tool.so").write_bytes(elf(183, 2, [0x1000]))  # an executable
        (good / "libaligned.so.1").symlink_to("libaligned.so")
        (good / "notes.so.txt").write_text("not an ELF file")
        status, output = run(good, "--expect", "libaligned.so")
        expect("a 16 KB aligned library passes", status == 0 and "1 aarch64 libraries checked" in output, output)

        bad = root / "bad"
        bad.mkdir()
        (bad / "libaligned.so").write_bytes(elf(183, 3, [0x4000, 0x4000]))
        (bad / "libsmall.so.3").write_bytes(elf(183, 3, [0x4000, 0x1000]))
        status, output = run(bad)
        expect("a 4 KB aligned segment fails", status == 1 and "libsmall.so.3: load segment aligned to 0x1000" in output,
               output)

        status, output = run(good, "--expect", "libmissing.so")
        expect("an expected library that is absent fails", status == 1 and "no aarch64 library libmissing.so" in output,
               output)
    print("check_load_alignment_test:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
