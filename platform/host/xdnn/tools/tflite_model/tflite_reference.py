# SPDX-License-Identifier: Apache-2.0
"""A plain numpy evaluation of a described network, independent of any
inference engine: float32 networks in float64, uint8 networks the way their
quantisation defines them (every tensor dequantised, the operation done on
real numbers, the result quantised to its own scale and zero point with
rounding half away from zero)."""
import numpy as np

import tflite_description as desc


def _round(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def _pads(size, k, stride, pad):
    if pad == "valid":
        return 0, 0
    out = (size + stride - 1) // stride
    total = max((out - 1) * stride + k - size, 0)
    return total // 2, total - total // 2


def _windows(x, k, stride, pad, fill=0.0):
    """Padded input and the (dy, dx) slices of every output position."""
    n, h, w, c = x.shape
    top, bottom = _pads(h, k, stride, pad)
    left, right = _pads(w, k, stride, pad)
    padded = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)), constant_values=fill)
    out_h = (padded.shape[1] - k) // stride + 1
    out_w = (padded.shape[2] - k) // stride + 1
    for dy in range(k):
        for dx in range(k):
            yield dy, dx, padded[:, dy:dy + stride * (out_h - 1) + 1:stride,
                                 dx:dx + stride * (out_w - 1) + 1:stride, :]


def _activate(x, act):
    if act == "relu":
        return np.maximum(x, 0.0)
    if act == "relu6":
        return np.clip(x, 0.0, 6.0)
    return x


def _layer_weights(network, layer, src):
    if network.type != "uint8":
        return layer.weights.astype(np.float64), layer.bias.astype(np.float64)
    codes, scale, zero_point = desc.quantise_weights(layer.weights)
    bias_scale = src.scale * scale
    bias = desc.quantise_bias(layer.bias, bias_scale).astype(np.float64) * bias_scale
    return (codes.astype(np.float64) - zero_point) * scale, bias


def _evaluate(network, graph, layer, values):
    o = layer.options
    x = values[layer.inputs[0]]
    k = int(o.get("k", 3 if layer.op in ("conv2d", "depthwise") else 2))
    stride = int(o.get("stride", 1 if layer.op != "avgpool" else k))
    pad = o.get("pad", "same")
    act = o.get("act", "none")
    if layer.op in ("conv2d", "depthwise"):
        w, b = _layer_weights(network, layer, graph.tensors[layer.inputs[0]])
        total = None
        mult = int(o.get("mult", 1))
        for dy, dx, window in _windows(x, k, stride, pad):
            if layer.op == "conv2d":
                part = np.tensordot(window, w[:, dy, dx, :], axes=([3], [1]))
            else:
                part = np.repeat(window, mult, axis=3) * w[0, dy, dx, :]
            total = part if total is None else total + part
        return _activate(total + b, act)
    if layer.op == "add":
        return _activate(x + values[layer.inputs[1]], act)
    if layer.op == "mul":
        return _activate(x * values[layer.inputs[1]], act)
    if layer.op in ("relu", "relu6"):
        return _activate(x, layer.op)
    if layer.op == "avgpool":
        ones = np.ones(x.shape[:3] + (1,))
        total = sum(win for _, _, win in _windows(x, k, stride, pad))
        count = sum(win for _, _, win in _windows(ones, k, stride, pad))
        return total / count  # padding does not count
    if layer.op == "custom":
        raise ValueError(f"{layer.out}: a custom operation has no reference")
    if layer.op == "concat":
        return np.concatenate([values[n] for n in layer.inputs], axis=int(o["axis"]))
    return x.reshape([int(v) for v in o["shape"]])


def run(network, subgraph, inputs):
    """Outputs (name -> array) of `subgraph` for inputs (name -> array of the
    network's element type)."""
    graph = network.subgraphs[subgraph]
    uint8 = network.type == "uint8"
    values = {}
    for name in graph.inputs:
        t = graph.tensors[name]
        data = np.asarray(inputs[name], dtype=np.float64).reshape(t.shape)
        values[name] = (data - t.zero_point) * t.scale if uint8 else data
    for layer in graph.layers:
        result = _evaluate(network, graph, layer, values)
        if uint8:
            t = graph.tensors[layer.out]
            codes = np.clip(_round(result / t.scale) + t.zero_point, 0, 255)
            result = (codes - t.zero_point) * t.scale
        values[layer.out] = result
    outputs = {}
    for name in graph.outputs:
        t = graph.tensors[name]
        if uint8:
            outputs[name] = np.clip(_round(values[name] / t.scale) + t.zero_point, 0, 255).astype(np.uint8)
        else:
            outputs[name] = values[name].astype(np.float32)
    return outputs
