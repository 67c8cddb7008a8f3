# SPDX-License-Identifier: Apache-2.0
"""A plain numpy evaluation of a described network, independent of any
inference engine: float32 networks in float64, quantised ones the way their
quantisation defines them (every tensor dequantised, the operation done on
real numbers, the result quantised to its own scale and zero point with
rounding half away from zero). One function per operation, in OPERATIONS."""
import copy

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
    """Real weights and bias, as the file's codes give them."""
    w, scales, zero_point, axis, b, bias_scales = desc.layer_weights(network, layer, src.scale)
    if scales is None:
        return w.astype(np.float64), b.astype(np.float64)
    shape = [1] * w.ndim
    shape[axis] = -1
    if scales.size == 1:
        shape = [1] * w.ndim
    real = (w.astype(np.float64) - zero_point) * scales.astype(np.float64).reshape(shape)
    if bias_scales is None:  # int8 weights of a float32 network, its bias float32
        return real, b.astype(np.float64)
    return real, b.astype(np.float64) * bias_scales.astype(np.float64)


def _options(layer):
    o = layer.options
    k = int(o.get("k", 3 if layer.op in ("conv2d", "depthwise", "tconv") else 2))
    stride = int(o.get("stride", k if layer.op in ("avgpool", "maxpool") else 1))
    return o, k, stride, o.get("pad", "same"), o.get("act", "none")


def _convolution(network, graph, layer, values):
    o, k, stride, pad, act = _options(layer)
    x = values[layer.inputs[0]]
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


def _transpose_convolution(network, graph, layer, values):
    """Every input element spreads its products over a k x k patch of the
    output, placed as TFLite pads: the padding of the convolution from the
    output's extent back to the input's, the rest cropped."""
    o, k, stride, pad, act = _options(layer)
    x = values[layer.inputs[0]]
    w, b = _layer_weights(network, layer, graph.tensors[layer.inputs[0]])
    out_shape = graph.tensors[layer.out].shape
    n, h, wd, _ = x.shape
    top, _ = _pads(out_shape[1], k, stride, pad)
    left, _ = _pads(out_shape[2], k, stride, pad)
    full = np.zeros((n, (h - 1) * stride + k, (wd - 1) * stride + k, w.shape[0]))
    for dy in range(k):
        for dx in range(k):
            part = np.tensordot(x, w[:, dy, dx, :], axes=([3], [1]))
            full[:, dy:dy + stride * (h - 1) + 1:stride, dx:dx + stride * (wd - 1) + 1:stride, :] += part
    return _activate(full[:, top:top + out_shape[1], left:left + out_shape[2], :] + b, act)


def _fully_connected(network, graph, layer, values):
    x = values[layer.inputs[0]]
    w, b = _layer_weights(network, layer, graph.tensors[layer.inputs[0]])
    rows = x.reshape(-1, w.shape[1])
    return _activate(rows @ w.T + b, layer.options.get("act", "none"))


def _pool(network, graph, layer, values):
    o, k, stride, pad, act = _options(layer)
    x = values[layer.inputs[0]]
    if layer.op == "maxpool":
        return np.max(np.stack([win for _, _, win in _windows(x, k, stride, pad, -np.inf)]), axis=0)
    ones = np.ones(x.shape[:3] + (1,))
    total = sum(win for _, _, win in _windows(x, k, stride, pad))
    count = sum(win for _, _, win in _windows(ones, k, stride, pad))
    return total / count  # padding does not count


def _resize(network, graph, layer, values):
    """Bilinear, sampling at each of TFLite's three rules."""
    x = values[layer.inputs[0]]
    out = graph.tensors[layer.out].shape
    mode = layer.options.get("mode", "half")

    def axis(size, new):
        d = np.arange(new, dtype=np.float64)
        if mode == "align":
            src = d * ((size - 1) / (new - 1) if new > 1 else 0.0)
        elif mode == "half":
            src = np.maximum((d + 0.5) * (size / new) - 0.5, 0.0)
        else:
            src = d * (size / new)
        lo = np.minimum(np.floor(src).astype(int), size - 1)
        hi = np.minimum(lo + 1, size - 1)
        return lo, hi, src - np.floor(src)

    y0, y1, fy = axis(x.shape[1], out[1])
    x0, x1, fx = axis(x.shape[2], out[2])
    fy, fx = fy[None, :, None, None], fx[None, None, :, None]
    top = x[:, y0][:, :, x0] * (1 - fx) + x[:, y0][:, :, x1] * fx
    bottom = x[:, y1][:, :, x0] * (1 - fx) + x[:, y1][:, :, x1] * fx
    return top * (1 - fy) + bottom * fy


def _nearest(network, graph, layer, values):
    """The input pixel each output pixel samples, by TFLite's rules, in
    float32 as TFLite (and TF) compute them: the scale (size - 1) / (new - 1)
    with align_corners, size / new otherwise; half-pixel centres add 0.5 to
    the output index; align_corners rounds half away from zero, the others
    take the floor; clamped to the input."""
    x = values[layer.inputs[0]]
    out = graph.tensors[layer.out].shape
    mode = layer.options.get("mode", "half")

    def axis(size, new):
        f32 = np.float32
        if mode == "align" and new > 1:
            scale = f32(size - 1) / f32(new - 1)
        else:
            scale = f32(size) / f32(new)
        at = (np.arange(new, dtype=f32) + f32(0.5 if mode == "half" else 0.0)) * scale
        src = _round(at.astype(np.float64)) if mode == "align" else np.floor(at)  # exact in float64
        return np.clip(src.astype(int), 0, size - 1)

    return x[:, axis(x.shape[1], out[1])][:, :, axis(x.shape[2], out[2])]


def _binary(network, graph, layer, values):
    a, b = values[layer.inputs[0]], values[layer.inputs[1]]
    result = {"add": np.add, "sub": np.subtract, "mul": np.multiply}[layer.op](a, b)
    return _activate(result, layer.options.get("act", "none"))


def _prelu(network, graph, layer, values):
    x = values[layer.inputs[0]]
    a, scale, zero_point = desc.prelu_slopes(network, layer)
    slopes = a.astype(np.float64) if scale is None else (a.astype(np.float64) - zero_point) * scale
    return np.where(x >= 0, x, x * slopes)


def _padv2(network, graph, layer, values):
    src = graph.tensors[layer.inputs[0]]
    code = desc.pad_value(network, layer, src)
    value = (code - src.zero_point) * src.scale if src.quantised else code
    t, b, l, r = (int(v) for v in layer.options.get("pads", ["1", "1", "1", "1"]))
    return np.pad(values[layer.inputs[0]], ((0, 0), (t, b), (l, r), (0, 0)), constant_values=value)


def _mirror_pad(network, graph, layer, values):
    """numpy's reflect and symmetric modes are TFLite's REFLECT and SYMMETRIC."""
    t, b, l, r = (int(v) for v in layer.options.get("pads", ["1", "1", "1", "1"]))
    return np.pad(values[layer.inputs[0]], ((0, 0), (t, b), (l, r), (0, 0)), mode=layer.options.get("mode", "reflect"))


def _space_to_depth(x, block):
    n, h, w, c = x.shape
    return x.reshape(n, h // block, block, w // block, block, c).transpose(0, 1, 3, 2, 4, 5).reshape(
        n, h // block, w // block, block * block * c)


def _softmax(x):
    e = np.exp(x - np.max(x, axis=-1, keepdims=True))
    return e / np.sum(e, axis=-1, keepdims=True)


def _depth_to_space(x, block):
    n, h, w, c = x.shape
    out = c // (block * block)
    return x.reshape(n, h, w, block, block, out).transpose(0, 1, 3, 2, 4, 5).reshape(n, h * block, w * block, out)


def _unary(function):
    return lambda network, graph, layer, values: function(values[layer.inputs[0]], layer)


def _no_reference(network, graph, layer, values):
    raise ValueError(f"{layer.out}: a custom operation has no reference")


OPERATIONS = {
    "conv2d": _convolution,
    "depthwise": _convolution,
    "tconv": _transpose_convolution,
    "fc": _fully_connected,
    "avgpool": _pool,
    "maxpool": _pool,
    "resize": _resize,
    "nearest": _nearest,
    "add": _binary,
    "sub": _binary,
    "mul": _binary,
    "relu": _unary(lambda x, l: np.maximum(x, 0.0)),
    "relu6": _unary(lambda x, l: np.clip(x, 0.0, 6.0)),
    "logistic": _unary(lambda x, l: 1.0 / (1.0 + np.exp(-x))),
    "tanh": _unary(lambda x, l: np.tanh(x)),
    "hardswish": _unary(lambda x, l: x * np.clip(x + 3.0, 0.0, 6.0) / 6.0),
    "leakyrelu": _unary(lambda x, l: np.where(x >= 0, x, x * float(l.options.get("alpha", 0.2)))),
    "softmax": _unary(lambda x, l: _softmax(x)),
    "mean": _unary(lambda x, l: np.mean(x, axis=(1, 2), keepdims=bool(int(l.options.get("keep", 0))))),
    "pad": _unary(lambda x, l: np.pad(x, ((0, 0),) + tuple(
        (int(a), int(b)) for a, b in zip(l.options.get("pads", "1111")[0::2], l.options.get("pads", "1111")[1::2]))
        + ((0, 0),))),
    "depth2space": _unary(lambda x, l: _depth_to_space(x, int(l.options.get("block", 2)))),
    "space2depth": _unary(lambda x, l: _space_to_depth(x, int(l.options.get("block", 2)))),
    "prelu": _prelu,
    "padv2": _padv2,
    "mirrorpad": _mirror_pad,
    "quantize": _unary(lambda x, l: x),
    "dequantize": _unary(lambda x, l: x),
    "reshape": _unary(lambda x, l: x.reshape([int(v) for v in l.options["shape"]])),
    "concat": lambda network, graph, layer, values: np.concatenate([values[n] for n in layer.inputs],
                                                                    axis=int(layer.options["axis"])),
    "custom": _no_reference,
}


def _quantise(t, real):
    lo, hi = desc.CODE_RANGE[t.dtype]
    return np.clip(_round(real / t.scale) + t.zero_point, lo, hi)


def evaluate(network, subgraph, inputs):
    """Every tensor's real value (name -> float64 array)."""
    graph = network.subgraphs[subgraph]
    values = {}
    for name in graph.inputs:
        t = graph.tensors[name]
        data = np.asarray(inputs[name], dtype=np.float64).reshape(t.shape)
        values[name] = (data - t.zero_point) * t.scale if t.quantised else data
    for layer in graph.layers:
        result = OPERATIONS[layer.op](network, graph, layer, values)
        t = graph.tensors[layer.out]
        if t.quantised:
            result = (_quantise(t, result) - t.zero_point) * t.scale
        values[layer.out] = result
    return values


def run(network, subgraph, inputs):
    """Outputs (name -> array) of `subgraph` for inputs (name -> array of each
    input's element type)."""
    graph = network.subgraphs[subgraph]
    values = evaluate(network, subgraph, inputs)
    outputs = {}
    for name in graph.outputs:
        t = graph.tensors[name]
        if t.quantised:
            outputs[name] = _quantise(t, values[name]).astype(np.uint8 if t.dtype == "uint8" else np.int8)
        else:
            outputs[name] = values[name].astype(np.float32)
    return outputs


def calibrate(network, pattern=None):
    """Gives each tensor marked `auto` the quantisation of the range (widened
    to hold 0) that the float32 network reaches on the deterministic input:
    the weights are the same, being drawn from the same seeds."""
    import tflite_model  # the input pattern
    float_network = copy.deepcopy(network)
    float_network.type = "float32"
    for k, graph in enumerate(network.subgraphs):
        float_graph = float_network.subgraphs[k]
        for t in float_graph.tensors.values():
            t.dtype = "float32"
        inputs = {name: tflite_model.pattern(graph.tensors[name], 5 + i) for i, name in enumerate(graph.inputs)}
        # The pattern in real values: a quantised input's codes as its
        # (not yet known) quantisation would read them is the [0, 1] range.
        real = {name: (v.astype(np.float64) / 255.0 if graph.tensors[name].quantised else v)
                for name, v in inputs.items()}
        if any(layer.op == "custom" for layer in graph.layers):
            continue
        values = evaluate(float_network, k, real)
        for name, t in graph.tensors.items():
            if not t.auto:
                continue
            lo, hi = desc.CODE_RANGE[t.dtype]
            low, high = min(float(np.min(values[name])), 0.0), max(float(np.max(values[name])), 0.0)
            t.scale = (high - low) / (hi - lo) if high > low else 1.0
            t.zero_point = int(np.clip(round(lo - low / t.scale), lo, hi))
            t.auto = False
        # The operators that keep their codes keep their input's quantisation.
        for layer in graph.layers:
            if layer.op in desc.KEEPS_CODES:
                src, out = graph.tensors[layer.inputs[0]], graph.tensors[layer.out]
                out.scale, out.zero_point = src.scale, src.zero_point
