#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs every benchmark program listed in a manifest and prints one table.

Each comparison is a pair BM_<Name>_Ours / BM_<Name>_Baseline measured in the
same run; the ratio is ours / baseline on real time. Bounds come from the
bounds.txt beside each program's sources: "<Name> <max ratio> <text>".
"""
import json
import os
import platform
import subprocess
import sys
import tempfile
import datetime


def read_bounds(path):
    bounds = {}
    if not path or not os.path.exists(path):
        return bounds
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, bound, *text = line.split()
            bounds[name] = (float(bound), " ".join(text))
    return bounds


def run_program(exe, extra_args, env):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        out_path = out.name
    cmd = [exe, "--benchmark_out=" + out_path, "--benchmark_out_format=json"] + extra_args
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    if proc.returncode != 0:
        print(proc.stdout[-4000:])
        raise SystemExit(f"bench_report: {exe} exited with {proc.returncode}")
    with open(out_path) as f:
        data = json.load(f)
    os.unlink(out_path)
    return data


def base_name(run_name):
    # "BM_Foo_Ours/real_time" or "BM_Foo_Ours/4000/real_time" -> ("Foo", "Ours", "/4000")
    head, _, rest = run_name.partition("/")
    rest = "/".join(p for p in rest.split("/") if p and p != "real_time" and not p.startswith("min_time"))
    if not head.startswith("BM_"):
        return None
    body = head[3:]
    for role in ("Ours", "Baseline"):
        if body.endswith("_" + role):
            return body[: -len(role) - 1], role, ("/" + rest if rest else "")
    return None


def main():
    manifest = sys.argv[1]
    extra = sys.argv[2:]
    # The stand-ins the programs open by name live in the build's platform/lib.
    build_dir = os.path.dirname(os.path.dirname(os.path.abspath(manifest)))
    env = dict(os.environ)
    env.setdefault("LD_LIBRARY_PATH", os.path.join(build_dir, "platform", "lib"))
    rows = []
    with open(manifest) as f:
        entries = [line.split() for line in f if line.strip()]
    for entry in entries:
        exe = entry[0]
        bounds = read_bounds(entry[1] if len(entry) > 1 else "")
        print(f"== {os.path.basename(exe)}", flush=True)
        data = run_program(exe, extra, env)
        times = {}
        for bench in data.get("benchmarks", []):
            if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "median":
                continue
            # Aggregates (--benchmark_repetitions) carry the plain name in run_name.
            parsed = base_name(bench.get("run_name", bench["name"]))
            if not parsed:
                continue
            name, role, args = parsed
            unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[bench.get("time_unit", "ns")]
            times[(name, args, role)] = bench["real_time"] * unit
        for (name, args, role), ours in sorted(times.items()):
            if role != "Ours":
                continue
            baseline = times.get((name, args, "Baseline"))
            if baseline is None:
                continue
            bound, text = bounds.get(name + args, bounds.get(name, (None, "")))
            ratio = ours / baseline if baseline > 0 else float("inf")
            rows.append((name + args, text, ours, baseline, ratio, bound))
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    print()
    print(f"Benchmarks of {when} on {platform.machine()} {cpu}, {os.cpu_count()} cores")
    print()
    print("| operation | what it is measured against | ours | baseline | ratio | bound | |")
    print("|---|---|---:|---:|---:|---:|---|")
    over = 0
    for name, text, ours, baseline, ratio, bound in rows:
        verdict = "" if bound is None else ("ok" if ratio <= bound else "OVER")
        over += verdict == "OVER"
        bound_text = "" if bound is None else f"{bound:g}"
        print(f"| {name} | {text} | {fmt(ours)} | {fmt(baseline)} | {ratio:.3g} | {bound_text} | {verdict} |")
    print()
    print(f"{len(rows)} comparisons, {over} over their bound")


def fmt(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.2f} {unit}"
    return f"{ns:.2f} ns"


if __name__ == "__main__":
    main()
