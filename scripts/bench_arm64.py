#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The instruction-count benchmarks of the aarch64 builds, as one table.

Runs every case of each build's insn_cases (bench/arm64) under qemu-aarch64
with the counting plugin: for each side of a case two processes, N and 2N
calls, and takes the difference of their counted regions (between marks 1
and 2), so set-up and the first call's one-off work cancel. Everything is
run twice; the two runs must give the same counts. Prints a Markdown table:
instructions per unit with the share of vector (Advanced SIMD) instructions,
ours over the baseline built the same way, and one build over the other.

  bench_arm64.py --plugin libxcount.so [--jobs N] LABEL=BUILD_DIR...
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

PROGRAM = "bench/arm64/insn_cases"


class Case:
    def __init__(self, line):
        name, unit, units, calls, baseline, text = line.split("\t")
        self.name, self.unit, self.text = name, unit, text
        self.units, self.calls = float(units), int(calls)
        self.sides = ["ours", "baseline"] if baseline == "baseline" else ["ours"]


def run_qemu(args, plugin, log):
    return subprocess.run(["qemu-aarch64", "-L", "/", "-plugin", plugin, "-d", "plugin", "-D", log] + args,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def cases_of(build):
    out = subprocess.run(["qemu-aarch64", "-L", "/", os.path.join(build, PROGRAM), "--list"],
                         capture_output=True, text=True, check=True).stdout
    return [Case(line) for line in out.splitlines() if line]


def region(build, plugin, case, side, calls):
    """(instructions, vector instructions) between marks 1 and 2."""
    with tempfile.NamedTemporaryFile(prefix="xcount-", suffix=".log") as log:
        done = run_qemu([os.path.join(build, PROGRAM), case.name, side, str(calls)], plugin, log.name)
        if done.returncode != 0:
            raise RuntimeError(f"{build}: {case.name} {side} {calls} failed: {done.stderr.strip()}")
        marks = {}
        for line in open(log.name):
            words = line.split()
            if words[:2] == ["xcount", "mark"]:
                marks[int(words[2])] = (int(words[3]), int(words[4]))
    if 1 not in marks or 2 not in marks:
        raise RuntimeError(f"{build}: {case.name} {side}: no marks (is the plugin xcount?)")
    return marks[2][0] - marks[1][0], marks[2][1] - marks[1][1]


def figure(build, plugin, case, side):
    """Instructions per unit and the vector share, from N and 2N calls."""
    n = case.calls
    once, twice = region(build, plugin, case, side, n), region(build, plugin, case, side, 2 * n)
    insns, vec = twice[0] - once[0], twice[1] - once[1]
    return insns / (n * case.units), (vec / insns if insns else 0.0), insns


def measure(builds, plugin, jobs):
    """{(label, case, side): figure} for every build, case and side."""
    work = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for label, build in builds:
            for case in cases_of(build):
                for side in case.sides:
                    work[(label, case.name, side)] = pool.submit(figure, build, plugin, case, side)
        return {key: future.result() for key, future in work.items()}


def number(value):
    return f"{value:,.0f}" if value >= 1000 else f"{value:.3g}"


def cell(result):
    if result is None:
        return "—"
    per_unit, share, _ = result
    return f"{number(per_unit)} ({share:.0%} vector)"


def ratio(a, b):
    return f"{a[0] / b[0]:.2f}" if a is not None and b is not None else "—"


def table(builds, cases, results):
    labels = [label for label, _ in builds]
    head = ["case", "per"]
    for label in labels:
        head += [f"{label} ours", f"{label} baseline", f"{label} ratio"]
    if len(labels) == 2:
        head.append(f"ours {labels[0]} / {labels[1]}")
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * 2 + "---:|" * (len(head) - 2)]
    for case in cases:
        row = [case.name, case.unit]
        for label in labels:
            ours = results.get((label, case.name, "ours"))
            base = results.get((label, case.name, "baseline"))
            row += [cell(ours), cell(base), ratio(ours, base)]
        if len(labels) == 2:
            row.append(ratio(results.get((labels[0], case.name, "ours")), results.get((labels[1], case.name, "ours"))))
        lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    for case in cases:
        lines.append(f"- `{case.name}`: {case.text}; N = {case.calls}.")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("builds", nargs="+", help="LABEL=BUILD_DIR")
    args = parser.parse_args()
    builds = [tuple(b.split("=", 1)) for b in args.builds]
    cases = cases_of(builds[0][1])
    first = measure(builds, args.plugin, args.jobs)
    second = measure(builds, args.plugin, args.jobs)
    differ = [key for key in first if first[key][2] != second.get(key, (0, 0, None))[2]]
    print(table(builds, cases, first))
    print()
    if differ:
        for key in differ:
            print(f"{' '.join(key)}: {first[key][2]} instructions, then {second[key][2]}")
        print(f"two runs: {len(differ)} of {len(first)} counts differ")
        return 1
    print(f"two runs: all {len(first)} counts identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
