#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the sample module's outputs in a demo folder: every image dump has
its PNG and every PNG decodes,
every JSON dump parses and holds the frame's parameters, and the trace file
parses and holds a section for every step of every frame.

    check_demo_outputs.py FOLDER [--network DESCRIPTION --tool TFLITE_MODEL_PY]

With --network, the network's input and output planes that the module
dumped for every frame are checked against the numpy reference of the TFLite
model tool (the run took the model written from DESCRIPTION)."""
import argparse
import glob
import json
import os
import subprocess
import sys

from PIL import Image

STEPS = ["generate", "bind", "run", "read_output", "tone_curve", "watermark", "dump", "record"]


def check_network(folder, description, tool, failures):
    inputs = sorted(glob.glob(os.path.join(folder, "dumps", "*_model_in_*.gray")))
    if not inputs:
        failures.append("no network input plane was dumped")
    for path in inputs:
        result = subprocess.run([sys.executable, tool, "check", description, path,
                                 path.replace("_model_in_", "_model_out_")],
                                capture_output=True, text=True)
        if result.returncode != 0:
            failures.append(f"{os.path.basename(path)}: {(result.stdout + result.stderr).strip()}")
    print(f"network: {len(inputs)} frames checked against the reference of {os.path.basename(description)}")


def main(folder, description=None, tool=None):
    failures = []
    if description is not None:
        check_network(folder, description, tool, failures)
    pngs = sorted(glob.glob(os.path.join(folder, "png", "*.png")))
    if not pngs:
        failures.append("no PNG was made")
    images = [p for p in sorted(glob.glob(os.path.join(folder, "dumps", "*"))) if not p.endswith(".json")]
    for path in images:
        if not os.path.exists(os.path.join(folder, "png", os.path.basename(path) + ".png")):
            failures.append(f"{os.path.basename(path)}: no PNG")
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
    print(f"demo outputs: {len(images)} image dumps, {len(pngs)} PNGs decode, {len(dumps)} JSON dumps parse, "
          f"trace of {len(events)} events with every step of {frames} frames")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--network")
    parser.add_argument("--tool")
    args = parser.parse_args()
    if (args.network is None) != (args.tool is None):
        parser.error("--network and --tool go together")
    sys.exit(main(args.folder, args.network, args.tool))
