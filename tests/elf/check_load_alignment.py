#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every 64-bit Arm shared library under the folders given has its load
segments aligned to at least 16 KB, so a device running with 16 KB pages can
map it (linkers before 2024 align arm64 to 4 KB unless told otherwise).

    check_load_alignment.py [--expect NAME] <folder>...

Fails when a library's PT_LOAD segment is aligned to less than 0x4000, and,
with --expect, when no library of that file name was checked (so an empty
scan cannot pass). Prints one line per library checked.
"""
import argparse
import struct
import sys
from pathlib import Path

PAGE = 0x4000
EM_AARCH64 = 183
ET_DYN = 3
PT_LOAD = 1


def load_alignments(data: bytes):
    """The p_align of every PT_LOAD of a 64-bit little-endian aarch64 shared
    object, or None when the file is not one."""
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return None
    e_type, e_machine = struct.unpack_from("<HH", data, 16)
    if e_type != ET_DYN or e_machine != EM_AARCH64:
        return None
    e_phoff, = struct.unpack_from("<Q", data, 32)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 54)
    alignments = []
    for i in range(e_phnum):
        offset = e_phoff + i * e_phentsize
        if offset + 56 > len(data):
            raise ValueError("program header table past the end of the file")
        p_type, = struct.unpack_from("<I", data, offset)
        p_align, = struct.unpack_from("<Q", data, offset + 48)
        if p_type == PT_LOAD:
            alignments.append(p_align)
    return alignments


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("folders", nargs="+", type=Path)
    args = parser.parse_args()
    failures, files, checked = 0, 0, set()
    for folder in args.folders:
        for path in sorted(folder.rglob("*.so*")):
            if path.is_symlink() or not path.is_file():
                continue
            alignments = load_alignments(path.read_bytes())
            if alignments is None:
                continue
            checked.add(path.name)
            files += 1
            smallest = min(alignments, default=0)
            if not alignments or smallest < PAGE:
                print(f"FAIL {path}: load segment aligned to {smallest:#x}, below {PAGE:#x}")
                failures += 1
            else:
                print(f"ok   {path}: {len(alignments)} load segments, aligned to {smallest:#x}")
    for name in args.expect:
        if name not in checked:
            print(f"FAIL no aarch64 library {name} under {' '.join(map(str, args.folders))}")
            failures += 1
    print(f"{files} aarch64 libraries checked, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
