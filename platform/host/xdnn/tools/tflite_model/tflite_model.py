#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Writes TFLite models from a text description (see tflite_description.py),
and evaluates them with a numpy reference.

    tflite_model.py model DESCRIPTION OUT.tflite
    tflite_model.py input DESCRIPTION OUT.raw [--subgraph N] [--seed N]
    tflite_model.py reference DESCRIPTION IN.raw OUT.raw [--subgraph N]
    tflite_model.py check DESCRIPTION IN.raw RESULT.raw [--subgraph N]
    tflite_model.py bundle DESCRIPTION PREFIX

Any command takes `--type float32|uint8|int8`: the description's network in
that element type (quantised ones with `q auto`).

`bundle` writes PREFIX.tflite and, for every subgraph K that the reference
evaluates, PREFIX.K.in (the `input` of K) and PREFIX.K.ref (its reference
outputs): what the tests and the sample data need, in one step.

Raw files hold a subgraph's inputs (or outputs) one after the other, in their
order, as little-endian float32, uint8 or int8 (each tensor's type) in NHWC order. `input` makes a
deterministic test input (a smooth pattern with noise); `check` compares a
result with the reference: float32 within an absolute 1e-4 plus 1e-4 of the
reference's magnitude, uint8 and int8 within 1 (it prints the largest difference).
"""
import argparse
import sys

import numpy as np

import tflite_description as desc
import tflite_reference
import tflite_writer

FLOAT_ABSOLUTE, FLOAT_RELATIVE, QUANTISED_STEPS = 1e-4, 1e-4, 1
DTYPES = {"float32": np.dtype("<f4"), "uint8": np.dtype(np.uint8), "int8": np.dtype(np.int8)}


def _read(network, graph, names, path):
    raw = np.fromfile(path, dtype=np.uint8)
    arrays, at = {}, 0
    for name in names:
        t = graph.tensors[name]
        dtype = DTYPES[t.dtype]
        count = int(np.prod(t.shape)) * dtype.itemsize
        if at + count > raw.size:
            raise SystemExit(f"{path}: too short for {name}")
        arrays[name] = raw[at:at + count].view(dtype).reshape(t.shape)
        at += count
    if at != raw.size:
        raise SystemExit(f"{path}: {raw.size - at} bytes too many")
    return arrays


def _write(network, graph, arrays, names, path):
    with open(path, "wb") as out:
        for name in names:
            out.write(np.ascontiguousarray(arrays[name], dtype=DTYPES[graph.tensors[name].dtype]).tobytes())


def pattern(t, seed):
    """A deterministic input: a smooth pattern in [0, 1] with noise; quantised,
    the codes of that range (scale 1/255 from the lowest code)."""
    n, h, w, c = (list(t.shape) + [1, 1, 1])[:4]
    y, x = np.mgrid[0:h, 0:w]
    base = 0.5 + 0.35 * np.sin(x / 7.0) * np.cos(y / 5.0)
    rng = np.random.RandomState(seed)
    values = np.clip(base[None, :, :, None] + rng.normal(0, 0.08, size=(n, h, w, c)), 0, 1).reshape(t.shape)
    if t.dtype == "uint8":
        return np.round(values * 255).astype(np.uint8)
    if t.dtype == "int8":
        return (np.round(values * 255) - 128).astype(np.int8)
    return values.astype(np.float32)


def _check_layers(network, graph, files):
    """Each operation of an engine's run against the reference evaluated on
    the engine's own operands (RESULT.raw holds every tensor, as a model
    made with --every-tensor writes them): quantised within one step of the
    operation's rounding, float32 within 1e-4 of the tensor's largest value.
    Errors that one operation's rounding makes and later ones carry along
    are so told from an operation that computes wrongly."""
    if len(files) != 2:
        raise SystemExit("check-layers takes an input and a result file")
    values = _read(network, graph, graph.inputs, files[0])
    values.update(_read(network, graph, graph.outputs, files[1]))
    real = {name: (v.astype(np.float64) - graph.tensors[name].zero_point) * graph.tensors[name].scale
            if graph.tensors[name].quantised else v.astype(np.float64) for name, v in values.items()}
    failed, worst = False, {}
    for layer in graph.layers:
        t = graph.tensors[layer.out]
        expected = tflite_reference.OPERATIONS[layer.op](network, graph, layer, real)
        if t.quantised:
            lo, hi = desc.CODE_RANGE[t.dtype]
            codes = np.clip(tflite_reference._round(expected / t.scale) + t.zero_point, lo, hi)
            difference = float(np.max(np.abs(codes - values[layer.out].astype(np.float64))))
            bad = difference > QUANTISED_STEPS
        else:
            magnitude = max(float(np.max(np.abs(expected))), 1e-30)
            difference = float(np.max(np.abs(expected - real[layer.out]))) / magnitude
            bad = difference > FLOAT_RELATIVE
        worst[layer.op] = max(worst.get(layer.op, 0.0), difference)
        if bad:
            print(f"{layer.out} ({layer.op}): difference {difference:g} (FAILED)")
            failed = True
    for op, difference in sorted(worst.items()):
        print(f"{op}: largest difference {difference:g}")
    return 1 if failed else 0


def main(argv):
    parser = argparse.ArgumentParser(description="TFLite models from a text description")
    parser.add_argument("command", choices=["model", "input", "reference", "check", "bundle", "check-layers"])
    parser.add_argument("description")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--subgraph", type=int, default=0)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--type", choices=desc.TYPES, help="the description's network in this element type")
    parser.add_argument("--every-tensor", action="store_true",
                        help="every tensor an operation makes is an output (in the operations' order)")
    args = parser.parse_args(argv)
    with open(args.description) as f:
        try:
            network = desc.parse(f.read(), args.type)
        except desc.DescriptionError as error:
            print(f"{args.description}: {error}", file=sys.stderr)
            return 1
    if not 0 <= args.subgraph < len(network.subgraphs):
        print(f"{args.description}: no subgraph {args.subgraph}", file=sys.stderr)
        return 1
    graph = network.subgraphs[args.subgraph]
    if args.every_tensor:
        for sub in network.subgraphs:
            sub.outputs = [layer.out for layer in sub.layers]
    if args.command == "check-layers":
        return _check_layers(network, graph, args.files)
    if args.command == "model":
        with open(args.files[0], "wb") as out:
            out.write(tflite_writer.write(network))
        return 0
    if args.command == "bundle":
        prefix = args.files[0]
        with open(prefix + ".tflite", "wb") as out:
            out.write(tflite_writer.write(network))
        for k, sub in enumerate(network.subgraphs):
            if any(layer.op == "custom" for layer in sub.layers):
                continue
            arrays = {name: pattern(sub.tensors[name], args.seed + i) for i, name in enumerate(sub.inputs)}
            _write(network, sub, arrays, sub.inputs, f"{prefix}.{k}.in")
            _write(network, sub, tflite_reference.run(network, k, arrays), sub.outputs, f"{prefix}.{k}.ref")
        return 0
    if args.command == "input":
        arrays = {name: pattern(graph.tensors[name], args.seed + i) for i, name in enumerate(graph.inputs)}
        _write(network, graph, arrays, graph.inputs, args.files[0])
        return 0
    if len(args.files) != 2:
        parser.error(f"{args.command} takes an input and an output file")
    outputs = tflite_reference.run(network, args.subgraph, _read(network, graph, graph.inputs, args.files[0]))
    if args.command == "reference":
        _write(network, graph, outputs, graph.outputs, args.files[1])
        return 0
    result = _read(network, graph, graph.outputs, args.files[1])
    failed = False
    for name in graph.outputs:
        expected = outputs[name].astype(np.float64)
        got = result[name].astype(np.float64)
        worst = float(np.max(np.abs(got - expected)))
        if graph.tensors[name].quantised:
            bad = worst > QUANTISED_STEPS
        else:
            bad = bool(np.any(np.abs(got - expected) > FLOAT_ABSOLUTE + FLOAT_RELATIVE * np.abs(expected)))
        print(f"{name}: largest difference {worst:g} ({'FAILED' if bad else 'ok'})")
        failed |= bad
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
