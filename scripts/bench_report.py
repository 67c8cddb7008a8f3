#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs every benchmark program listed in a manifest and prints one table.

Each comparison is a pair BM_<Name>_Ours / BM_<Name>_Baseline measured in the
same program; the ratio is ours / baseline. Bounds come from the bounds.txt
beside each program's sources, one line per pair:

    <Name> <max ratio> <instructions|time> <text>

"instructions" pairs (CPU-bound) are judged on instructions per call, counted
by bench/support/bench_measure.h: from the hardware counter when the kernel
grants one, otherwise from a second run of each side under callgrind.
"cycles" pairs (memory-bound kernels) are judged on callgrind's cycle
estimate from its simulated caches (instructions + 10 per first-level miss +
100 per last-level miss). "growth" pairs take a size argument: the cycle
estimate at each size over that at the smallest size, ours over the
baseline's. "time" pairs (I/O, page faults, threads) are judged on the median
real time; one whose ratio lies within the spread of its repetitions
(each side's median absolute deviation over its median, as a standard
deviation, the sides added in quadrature) of the bound is "at bound" rather than ok or OVER, a verdict the noise of a shared
machine cannot flip from run to run. "instructions+time" pairs must hold
their bound on both. A growth pair of a benchmark that
times itself (manual time) is judged on the growth of its median times.
A line "repetitions <n>" sets how many interleaved repetitions the
program runs (default 5); time is shown for every pair. A benchmark
BM_<Name>_Ref<Library> is printed beside the pair <Name> as a reference,
without a bound.

A pair whose count or time cannot be had (no callgrind dump, a benchmark
that stopped with an error) is printed as "not measured" with the reason and
takes no verdict; a program whose benchmarks all miss the filter adds no row.
The report exits 0 unless a program itself fails.

    bench_report.py <manifest> [--results=FILE] [arguments for every program]
    bench_report.py --compare FILE FILE

--results writes the rows as JSON; --compare prints the table of two such
runs: each verdict and the ratios of both, with the verdicts they agree on.
"""
import concurrent.futures
import datetime
import glob
import json
import math
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

DEFAULT_REPETITIONS = 5
JUDGED_ON = ("instructions", "cycles", "time", "growth", "instructions+time")


def read_bounds(path):
    """-> ({name: (bound, judged_on, text)}, repetitions)"""
    bounds, repetitions = {}, DEFAULT_REPETITIONS
    if not path or not os.path.exists(path):
        return bounds, repetitions
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if fields[0] == "repetitions":
                repetitions = int(fields[1])
                continue
            if len(fields) < 2:
                raise SystemExit(f"bench_report: {path}:{number}: want <Name> <bound> "
                                 f"<{'|'.join(JUDGED_ON)}> <text>")
            # A line without the keyword is judged on time.
            judged_on = fields[2] if len(fields) > 2 and fields[2] in JUDGED_ON else None
            text = fields[3:] if judged_on else fields[2:]
            bounds[fields[0]] = (float(fields[1]), judged_on or "time", " ".join(text))
    return bounds, repetitions


def run_program(exe, args, env):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        out_path = out.name
    try:
        cmd = [exe, "--benchmark_out=" + out_path, "--benchmark_out_format=json"] + args
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              env=env)
        if proc.returncode != 0:
            print(proc.stdout[-4000:])
            raise SystemExit(f"bench_report: {exe} exited with {proc.returncode}")
        with open(out_path) as f:
            text = f.read()
    finally:
        os.unlink(out_path)
    # A program whose benchmarks all miss the filter writes nothing.
    return json.loads(text) if text.strip() else {"benchmarks": []}


def split_name(run_name):
    # "BM_Foo_Ours/real_time" or "BM_Foo_Ours/4000/real_time" -> ("Foo", "Ours", "/4000")
    head, _, rest = run_name.partition("/")
    rest = "/".join(p for p in rest.split("/")
                    if p and p not in ("real_time", "manual_time") and not p.startswith(("min_time", "repeats")))
    if not head.startswith("BM_"):
        return None
    body = head[3:]
    name, _, role = body.rpartition("_")
    if name and (role in ("Ours", "Baseline") or role.startswith("Ref")):
        return name, role, ("/" + rest if rest else "")
    return None


def callgrind_counts(exe, run_name, env, cache_sim):
    """{"instructions", "cycles"} per counted call of one benchmark, run alone
    under callgrind; cycles (with cache_sim) are callgrind's estimate from its
    simulated caches: Ir + 10 * L1 misses + 100 * last-level misses."""
    work = tempfile.mkdtemp(prefix="xamo_cg_")
    try:
        cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={work}/cg.%p",
               "--dump-instr=no", "--dump-line=no", f"--cache-sim={'yes' if cache_sim else 'no'}",
               exe, "--benchmark_filter=^" + re.escape(run_name) + "$",
               "--benchmark_min_time=0.0001", "--benchmark_repetitions=1"]
        # Log lines go to a file from the start: a program that would set this
        # up by running itself again (/proc/self/exe) would run valgrind.
        env = dict(env, XAMOLOG_FILE=os.path.join(work, "log.txt"))
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              env=env)
        if proc.returncode != 0:
            return {"instructions": None, "cycles": None,
                    "why": f"callgrind run exited with {proc.returncode}: {last_line(proc.stdout)}"}
        counts = []
        for path in sorted(glob.glob(os.path.join(work, "cg.*")),
                           key=lambda p: int(p.rsplit(".", 1)[1]) if p.count(".") > 1 else 0):
            calls = events = summary = None
            with open(path) as f:
                for line in f:
                    m = re.match(r"desc: Trigger: Client Request: xamo_bench (\d+)", line)
                    if m:
                        calls = int(m.group(1))
                    elif line.startswith("events:"):
                        events = line.split()[1:]
                    elif line.startswith("summary:"):
                        summary = [int(v) for v in line.split()[1:]]
            if calls and events and summary:
                value = dict(zip(events, summary))
                misses_l1 = sum(value.get(e, 0) for e in ("I1mr", "D1mr", "D1mw"))
                misses_ll = sum(value.get(e, 0) for e in ("ILmr", "DLmr", "DLmw"))
                counts.append({"instructions": value["Ir"] / calls,
                               "cycles": (value["Ir"] + 10 * misses_l1 + 100 * misses_ll) / calls
                               if cache_sim else None})
        # The body runs once per invocation of the benchmark function; the
        # last invocation is the warmest.
        if counts:
            return counts[-1]
        return {"instructions": None, "cycles": None,
                "why": "no count under callgrind (does it measure through xamo_bench::run?) "
                       + last_line(proc.stdout)}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def collect(data):
    """-> {(name, args, role): {"run_name", "time", "instructions"}} from medians."""
    results, repetitions = {}, {}
    for bench in data.get("benchmarks", []):
        aggregate = bench.get("aggregate_name") if bench.get("run_type") == "aggregate" else None
        run_name = bench.get("run_name", bench["name"])
        parsed = split_name(run_name)
        if not parsed or aggregate not in (None, "median"):
            continue
        name, role, pair_args = parsed
        key = (name, pair_args, role)
        if aggregate is None and bench.get("repetitions", 1) > 1:
            repetitions.setdefault(key, []).append(bench["real_time"])
        # With repetitions, the median aggregate comes after the single runs
        # and replaces them.
        if bench.get("run_type") != "aggregate" and key in results and results[key]["median"]:
            continue
        unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[bench.get("time_unit", "ns")]
        results[key] = {"run_name": run_name, "time": bench["real_time"] * unit, "raw": bench["real_time"],
                        "instructions": bench.get("instructions"),
                        "median": bench.get("run_type") == "aggregate"}
        if bench.get("error_occurred"):
            results[key]["error"] = bench.get("error_message", "error")
    # The spread of the repetitions relative to their median: the median
    # absolute deviation, scaled to a standard deviation (1.4826), so that
    # one repetition caught by a burst of load does not widen it.
    for key, times in repetitions.items():
        if key in results and results[key]["median"] and results[key]["raw"] > 0:
            middle = statistics.median(times)
            deviation = statistics.median(abs(t - middle) for t in times)
            results[key]["spread"] = 1.4826 * deviation / results[key]["raw"]
    return results


def last_line(output):
    lines = [line for line in output.splitlines() if line.strip()]
    return lines[-1].strip() if lines else ""


def count_sides(exe, pairs, env, jobs):
    """Counts the hardware did not give, from callgrind: instructions, and
    cycles estimated from its simulated caches. Side runs of one program may
    share its scratch files, so a side left without a count is run once
    more, alone."""
    wanted = {}  # run name -> ([the sides measured by it], simulate caches)
    for *_, judged_on, ours, baseline in pairs:
        sides = [ours, baseline] + [side["first"] for side in (ours, baseline) if "first" in side]
        for side in sides:
            cache_sim = judged_on in ("cycles", "growth")
            # A benchmark that times itself (manual time) counts nothing of
            # ours under callgrind.
            if judged_on == "time" or "error" in side or "manual_time" in side["run_name"] or \
                    (not cache_sim and side["instructions"] is not None):
                continue
            entry = wanted.setdefault(side["run_name"], ([], False))
            wanted[side["run_name"]] = (entry[0] + [side], entry[1] or cache_sim)
    if not wanted:
        return
    items = list(wanted.items())
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        counted = list(pool.map(lambda item: callgrind_counts(exe, item[0], env, item[1][1]), items))
    for i, (run_name, (_, cache_sim)) in enumerate(items):
        if counted[i].get("why"):
            counted[i] = callgrind_counts(exe, run_name, env, cache_sim)
    for (_, (sides, _)), count in zip(items, counted):
        for side in sides:
            side["cycles"] = count["cycles"]
            if side["instructions"] is None:
                side["instructions"] = count["instructions"]
            if count.get("why"):
                side["why"] = count["why"]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--compare":
        print_comparison(load_results(sys.argv[2]), load_results(sys.argv[3]))
        return
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        raise SystemExit(__doc__.split("\n\n    ", 1)[1])
    manifest = sys.argv[1]
    results_path = None
    extra = []
    for arg in sys.argv[2:]:
        if arg.startswith("--results="):
            results_path = arg.split("=", 1)[1]
        else:
            extra.append(arg)
    jobs = int(os.environ.get("JOBS", "3"))
    # The stand-ins the programs open by name live in the build's platform/lib.
    build_dir = os.path.dirname(os.path.dirname(os.path.abspath(manifest)))
    env = dict(os.environ)
    env.setdefault("LD_LIBRARY_PATH", os.path.join(build_dir, "platform", "lib"))
    rows = []
    with open(manifest) as f:
        entries = [line.split() for line in f if line.strip()]
    for entry in entries:
        exe = entry[0]
        bounds, repetitions = read_bounds(entry[1] if len(entry) > 1 else "")
        print(f"== {os.path.basename(exe)}", flush=True)
        args = list(extra)
        if not any(a.startswith("--benchmark_repetitions") for a in extra):
            # Interleaved repetitions: both sides of a pair see the same
            # stretches of a busy machine.
            # Every repetition goes to the JSON file (the spread of a pair
            # is taken from them); the console shows the aggregates.
            args += [f"--benchmark_repetitions={repetitions}",
                     "--benchmark_enable_random_interleaving=true",
                     "--benchmark_display_aggregates_only=true"]
        results = collect(run_program(exe, args, env))
        pairs = []
        for (name, pair_args, role), ours in sorted(results.items(), key=pair_order):
            baseline = results.get((name, pair_args, "Baseline"))
            if role != "Ours" or baseline is None:
                continue
            bound, judged_on, text = bounds.get(name + pair_args,
                                                bounds.get(name, (None, "time", "")))
            if judged_on == "growth":
                # Against the same pair at its first (smallest) argument.
                first = min((key for key in results if key[0] == name and key[2] == "Ours"),
                            key=pair_order)
                first_baseline = results.get((name, first[1], "Baseline"))
                if first_baseline is not None:
                    ours = dict(ours, first=results[first])
                    baseline = dict(baseline, first=first_baseline)
            pairs.append((name + pair_args, text, bound, judged_on, ours, baseline))
            # References: other libraries measured beside ours, without a bound.
            for (other, other_args, other_role), reference in sorted(results.items()):
                if other == name and other_args == pair_args and other_role.startswith("Ref"):
                    pairs.append((f"{name}{pair_args} vs {other_role[3:]}",
                                  f"reference: {other_role[3:]} doing the same", None, "time",
                                  ours, reference))
        count_sides(exe, pairs, env, jobs)
        rows.extend(pairs)
    judged = [judge(*row) for row in rows]
    print_table(judged)
    if results_path:
        with open(results_path, "w") as f:
            json.dump({"when": now_text(), "machine": machine_text(), "rows": judged}, f, indent=1)
        print(f"rows written to {results_path}")


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")


def machine_text():
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{platform.machine()} {cpu}, {os.cpu_count()} cores"


def judge(name, text, bound, judged_on, ours, baseline):
    """One row: the figures shown and the verdict ("ok", "OVER", "" without
    a bound, or "not measured" with the reason)."""
    row = {"name": name, "text": text, "bound": bound, "judged_on": judged_on,
           "ours": "", "baseline": "", "ratio": None, "verdict": "", "why": "", "time": ""}
    errors = [side["error"] for side in (ours, baseline) if "error" in side]
    if errors:
        row.update(verdict="not measured", why="the benchmark stopped: " + errors[0])
        return row
    time_ratio = ratio_of(ours["time"], baseline["time"])
    row["time"] = f"{fmt_time(ours['time'])} / {fmt_time(baseline['time'])} = {time_ratio:.3g}"
    why = next((side["why"] for side in sides_of(ours, baseline) if side.get("why")), "")
    counted_on = judged_on.split("+")[0]
    if counted_on in ("instructions", "cycles"):
        if ours.get(counted_on) is None or baseline.get(counted_on) is None:
            row.update(verdict="not measured", why=why or f"no {counted_on} count")
            return row
        ratio = ratio_of(ours[counted_on], baseline[counted_on])
        unit = "instr" if counted_on == "instructions" else "cycles"
        row.update(ours=fmt_count(ours[counted_on], unit), baseline=fmt_count(baseline[counted_on], unit))
    elif judged_on == "growth":
        sides = sides_of(ours, baseline)
        if len(sides) < 4:
            row.update(verdict="not measured", why="no run at the smallest size")
            return row
        # A benchmark that times itself (manual time) gives no count: its
        # growth is judged on the median times.
        measure = "cycles"
        if any(side.get("cycles") is None for side in sides):
            measure = "time"
            row.update(judged_on="growth of time", why="no cycle estimate")
        growth_ours = ratio_of(ours[measure], ours["first"][measure])
        growth_baseline = ratio_of(baseline[measure], baseline["first"][measure])
        ratio = growth_ours / growth_baseline
        row.update(ours=f"x{growth_ours:.3g}", baseline=f"x{growth_baseline:.3g}")
    else:
        ratio = time_ratio
        row.update(ours=fmt_time(ours["time"]), baseline=fmt_time(baseline["time"]))
    row["ratio"] = ratio
    if bound is None:
        return row
    row["verdict"] = "ok" if ratio <= bound else "OVER"
    if judged_on.endswith("+time") and ratio <= bound and time_ratio > bound:
        # Judged on time as well: the count holds, the clock must too.
        row["verdict"] = "OVER"
        row["why"] = f"time ratio {time_ratio:.3g}"
    if row["judged_on"] in ("time", "growth of time"):
        # A clock ratio moves with the machine: within the repetitions'
        # spread of the bound it is no verdict either way.
        sides = [ours, baseline] if row["judged_on"] == "time" else sides_of(ours, baseline)
        noise = math.sqrt(sum(side.get("spread", 0.0) ** 2 for side in sides))
        row["noise"] = noise
        if abs(ratio - bound) <= bound * noise:
            row["verdict"] = "at bound"
            row["why"] = (row["why"] + "; " if row["why"] else "") + \
                f"within the {noise:.0%} spread of its repetitions"
    return row


def sides_of(ours, baseline):
    return [ours, baseline] + [side["first"] for side in (ours, baseline) if "first" in side]


def print_table(rows):
    print()
    print(f"Benchmarks of {now_text()} on {machine_text()}")
    print()
    print("| operation | what it is measured against | judged on | ours | baseline | ratio "
          "| bound | | time ours / baseline |")
    print("|---|---|---|---:|---:|---:|---:|---|---:|")
    for row in rows:
        ratio = "" if row["ratio"] is None else f"{row['ratio']:.3g}"
        bound = "" if row["bound"] is None else f"{row['bound']:g}"
        verdict = row["verdict"] + (f" ({row['why']})" if row["why"] else "")
        print(f"| {row['name']} | {row['text']} | {row['judged_on']} | {row['ours']} "
              f"| {row['baseline']} | {ratio} | {bound} | {verdict} | {row['time']} |")
    print()
    print(summary(rows))


def summary(rows):
    over = sum(row["verdict"] == "OVER" for row in rows)
    near = sum(row["verdict"] == "at bound" for row in rows)
    missing = sum(row["verdict"] == "not measured" for row in rows)
    return (f"{len(rows)} comparisons, {over} over their bound"
            + (f", {near} at their bound within noise" if near else "")
            + (f", {missing} not measured" if missing else ""))


def load_results(path):
    with open(path) as f:
        return json.load(f)


def print_comparison(first, second):
    """The table of two runs: the verdicts and ratios of both. Counts from
    callgrind repeat to the instruction; times move with the machine, so a
    time ratio is shown as the range of the two runs."""
    print(f"Runs of {first['when']} and {second['when']} on {second['machine']}")
    print()
    print("| operation | judged on | bound | ratio, run 1 | ratio, run 2 | verdict |")
    print("|---|---|---:|---:|---:|---|")
    later = {row["name"]: row for row in second["rows"]}
    agree = 0
    for row in first["rows"]:
        other = later.get(row["name"])
        if other is None:
            continue
        same = row["verdict"] == other["verdict"]
        agree += same
        verdict = row["verdict"] if same else f"{row['verdict'] or '-'} / {other['verdict'] or '-'}"
        ratios = [("" if r["ratio"] is None else f"{r['ratio']:.3g}") for r in (row, other)]
        bound = "" if row["bound"] is None else f"{row['bound']:g}"
        print(f"| {row['name']} | {row['judged_on']} | {bound} | {ratios[0]} | {ratios[1]} "
              f"| {verdict} |")
    print()
    print(f"run 1: {summary(first['rows'])}; run 2: {summary(second['rows'])}; "
          f"the verdicts agree on {agree} of {len(first['rows'])}")


def pair_order(item):
    # Numeric arguments in numeric order: "/100" before "/1000".
    key = item[0] if isinstance(item[0], tuple) else item
    numbers = [int(p) if p.isdigit() else p for p in key[1].split("/") if p]
    return (key[0], [str(type(n)) + str(n).zfill(12) for n in numbers], key[2])


def ratio_of(ours, baseline):
    return ours / baseline if baseline > 0 else float("inf")


def fmt_count(count, unit):
    return f"{count:,.0f} {unit}"


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.2f} {unit}"
    return f"{ns:.2f} ns"


if __name__ == "__main__":
    main()
