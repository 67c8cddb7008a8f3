#!/usr/bin/env python3
"""Checks the sample module's outputs in a demo folder: every PNG decodes,
every JSON dump parses and holds the frame's parameters, and the trace file
parses and holds a section for every step of every frame."""
import glob
import json
import os
import sys

from PIL import Image

STEPS = ["generate", "bind", "run", "read_output", "tone_curve", "watermark", "dump", "record"]


def main(folder):
    failures = []
    pngs = sorted(glob.glob(os.path.join(folder, "png", "*.png")))
    if not pngs:
        failures.append("no PNG was made")
    for path in pngs:
        with Image.open(path) as image:
            image.load()
            if image.width < 2 or image.height < 2:
                failures.append(f"{path}: {image.size}")
    dumps = sorted(glob.glob(os.path.join(folder, "dumps", "*_params.json")))
    if not dumps:
        failures.append("no JSON dump was written")
    for path in dumps:
        with open(path) as f:
            doc = json.load(f)
        for key in ("frame", "timestamp", "lunar_day", "size", "denoise", "luma_samples"):
            if key not in doc:
                failures.append(f"{path}: no {key}")
    frames = len(dumps)
    with open(os.path.join(folder, "trace.json")) as f:
        trace = json.load(f)
    events = trace["traceEvents"] if isinstance(trace, dict) else trace
    begins = {}
    for event in events:
        if event.get("ph") == "B":
            begins[event.get("name")] = begins.get(event.get("name"), 0) + 1
    for step in STEPS + ["frame"]:
        if begins.get(step, 0) < frames:
            failures.append(f"trace: {begins.get(step, 0)} '{step}' sections for {frames} frames")
    print(f"demo outputs: {len(pngs)} PNGs decode, {len(dumps)} JSON dumps parse, "
          f"trace of {len(events)} events with every step of {frames} frames")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
