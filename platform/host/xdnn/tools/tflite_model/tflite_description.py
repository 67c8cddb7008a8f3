# SPDX-License-Identifier: Apache-2.0
"""The text description of a small TFLite network, and its deterministic
weights.

A description is a list of lines; '#' starts a comment:

    type float32|uint8        element type of every activation (default float32)
    seed N                    seed of the weights (default 1)
    subgraph [NAME]           starts a further subgraph (the first is implicit)
    input NAME N H W C        a subgraph input
    output NAME               marks a tensor as a subgraph output
    OP OUT IN... [KEY VALUE...]

Operations (OUT is the tensor the operation makes):

    conv2d OUT IN channels C [k K] [stride S] [pad same|valid] [act A]
           [weights random|box|centre] [gain G] [jitter J] [bias B]
    depthwise OUT IN [mult M] [k K] [stride S] [pad P] [act A] [weights ...]
    add OUT A B [act A]          mul OUT A B [act A]
    relu OUT IN                  relu6 OUT IN
    avgpool OUT IN [k K] [stride S] [pad P]
    concat OUT IN IN... [axis X]
    reshape OUT IN shape D...    one to six dimensions
    custom OUT IN code NAME      a custom operation (no engine runs it; for
                                 testing how a runtime refuses a model)

With `type uint8` every tensor line may carry `q SCALE ZERO_POINT`, the
quantisation of the tensor it makes (default 1 0; a reshape keeps its
input's). Weights are quantised per tensor over their own range, biases to
int32 at input scale times weight scale.

Weights: `random` draws uniformly from +-gain*sqrt(3/fan_in); `box` gives each
output the mean of its window (times gain); `centre` passes the centre tap of
input channel (o mod C_in) (times gain). `jitter J` adds uniform noise of
+-J to any kind. All draws come from numpy's RandomState seeded from the
description's seed and the tensor's name, so a description always yields the
same bytes.
"""
import zlib

import numpy as np

ACTIVATIONS = ("none", "relu", "relu6")
KEYS = {"channels", "k", "stride", "pad", "act", "weights", "gain", "jitter", "bias", "mult",
        "axis", "shape", "q", "code"}
INPUT_COUNT = {"conv2d": 1, "depthwise": 1, "add": 2, "mul": 2, "relu": 1, "relu6": 1,
               "avgpool": 1, "reshape": 1, "concat": None, "custom": 1}


class DescriptionError(ValueError):
    pass


class Tensor:
    def __init__(self, name, shape, scale=1.0, zero_point=0):
        self.name = name
        self.shape = list(shape)
        self.scale = scale
        self.zero_point = zero_point


class Layer:
    def __init__(self, op, out, inputs, options):
        self.op = op
        self.out = out
        self.inputs = inputs
        self.options = options
        self.weights = None  # float32 array (conv: O,H,W,I; depthwise: 1,H,W,C*M)
        self.bias = None     # float32 array


class Subgraph:
    def __init__(self, name):
        self.name = name
        self.tensors = {}
        self.inputs = []
        self.outputs = []
        self.layers = []


class Network:
    def __init__(self):
        self.type = "float32"
        self.seed = 1
        self.subgraphs = []


def _number(text, where):
    try:
        return float(text)
    except ValueError:
        raise DescriptionError(f"{where}: '{text}' is not a number")


def _int(text, where):
    value = _number(text, where)
    if value != int(value):
        raise DescriptionError(f"{where}: '{text}' is not an integer")
    return int(value)


def _same_out(size, k, stride, pad):
    if pad == "same":
        return (size + stride - 1) // stride
    return (size - k) // stride + 1


def _options(tokens, where):
    options = {}
    i = 0
    while i < len(tokens):
        key = tokens[i]
        if key not in KEYS:
            raise DescriptionError(f"{where}: unknown key '{key}'")
        count = 2 if key == "q" else 1
        if key == "shape":  # one to six dimensions
            count = 0
            while i + 1 + count < len(tokens) and tokens[i + 1 + count] not in KEYS:
                count += 1
            if not 1 <= count <= 6:
                raise DescriptionError(f"{where}: shape takes 1 to 6 dimensions")
        values = tokens[i + 1:i + 1 + count]
        if len(values) != count:
            raise DescriptionError(f"{where}: '{key}' takes {count} value(s)")
        options[key] = values if count > 1 or key == "shape" else values[0]
        i += 1 + count
    return options


def _rng(seed, name):
    return np.random.RandomState((seed * 1000003 + zlib.crc32(name.encode())) % (2 ** 32))


def _make_weights(network, layer, shape, fan_in, in_channels):
    o = layer.options
    kind = o.get("weights", "random")
    gain = float(o.get("gain", 1.0))
    rng = _rng(network.seed, layer.out)
    if kind == "random":
        bound = gain * np.sqrt(3.0 / fan_in)
        w = rng.uniform(-bound, bound, size=shape)
    elif kind == "box":
        w = np.full(shape, gain / fan_in)
    elif kind == "centre":
        w = np.zeros(shape)
        ch, cw = shape[1] // 2, shape[2] // 2
        if layer.op == "depthwise":
            w[0, ch, cw, :] = gain
        else:
            for out in range(shape[0]):
                w[out, ch, cw, out % in_channels] = gain
    else:
        raise DescriptionError(f"{layer.out}: unknown weights '{kind}'")
    jitter = float(o.get("jitter", 0.0))
    if jitter > 0:
        w = w + rng.uniform(-jitter, jitter, size=shape)
    return w.astype(np.float32)


def _add_layer(network, graph, op, tokens, where):
    count = INPUT_COUNT[op]
    if len(tokens) < 2:
        raise DescriptionError(f"{where}: {op} needs an output and its input(s)")
    out = tokens[0]
    rest = tokens[1:]
    if count is None:
        count = 0
        while count < len(rest) and rest[count] not in KEYS:
            count += 1
    inputs, options = rest[:count], _options(rest[count:], where)
    if len(inputs) != count or count == 0:
        raise DescriptionError(f"{where}: {op} takes {count} input(s)")
    for name in inputs:
        if name not in graph.tensors:
            raise DescriptionError(f"{where}: unknown tensor '{name}'")
    if out in graph.tensors:
        raise DescriptionError(f"{where}: tensor '{out}' made twice")
    if options.get("act", "none") not in ACTIVATIONS:
        raise DescriptionError(f"{where}: unknown activation '{options['act']}'")
    if options.get("pad", "same") not in ("same", "valid"):
        raise DescriptionError(f"{where}: pad is same or valid")
    layer = Layer(op, out, inputs, options)
    src = graph.tensors[inputs[0]]
    n, h, w, c = src.shape
    k = _int(options.get("k", 3 if op in ("conv2d", "depthwise") else 2), where)
    stride = _int(options.get("stride", 1 if op != "avgpool" else k), where)
    pad = options.get("pad", "same")
    if k < 1 or stride < 1:
        raise DescriptionError(f"{where}: k and stride must be at least 1")
    if op == "conv2d":
        channels = _int(options.get("channels", 0), where)
        if channels < 1:
            raise DescriptionError(f"{where}: conv2d needs channels")
        shape = [n, _same_out(h, k, stride, pad), _same_out(w, k, stride, pad), channels]
        layer.weights = _make_weights(network, layer, (channels, k, k, c), k * k * c, c)
        layer.bias = np.full(channels, float(options.get("bias", 0.0)), dtype=np.float32)
    elif op == "depthwise":
        mult = _int(options.get("mult", 1), where)
        shape = [n, _same_out(h, k, stride, pad), _same_out(w, k, stride, pad), c * mult]
        layer.weights = _make_weights(network, layer, (1, k, k, c * mult), k * k, c)
        layer.bias = np.full(c * mult, float(options.get("bias", 0.0)), dtype=np.float32)
    elif op in ("add", "mul"):
        if graph.tensors[inputs[1]].shape != src.shape:
            raise DescriptionError(f"{where}: {op} of two shapes")
        shape = list(src.shape)
    elif op in ("relu", "relu6", "custom"):
        shape = list(src.shape)
    elif op == "avgpool":
        shape = [n, _same_out(h, k, stride, pad), _same_out(w, k, stride, pad), c]
    elif op == "concat":
        axis = _int(options.get("axis", 3), where)
        if axis < 0 or axis > 3:
            raise DescriptionError(f"{where}: concat axis 0..3")
        shape = list(src.shape)
        for name in inputs[1:]:
            other = graph.tensors[name].shape
            if [d for i, d in enumerate(other) if i != axis] != [d for i, d in enumerate(src.shape) if i != axis]:
                raise DescriptionError(f"{where}: concat of shapes that differ off the axis")
            shape[axis] += other[axis]
        layer.options["axis"] = axis
    else:  # reshape
        if "shape" not in options:
            raise DescriptionError(f"{where}: reshape needs shape")
        shape = [_int(v, where) for v in options["shape"]]
        if int(np.prod(shape)) != int(np.prod(src.shape)):
            raise DescriptionError(f"{where}: reshape changes the element count")
    if min(shape) < 1:
        raise DescriptionError(f"{where}: the output would be empty")
    scale, zero_point = 1.0, 0
    if op == "reshape":
        scale, zero_point = src.scale, src.zero_point
    if "q" in options:
        scale, zero_point = _number(options["q"][0], where), _int(options["q"][1], where)
    if network.type == "uint8" and (scale <= 0 or not 0 <= zero_point <= 255):
        raise DescriptionError(f"{where}: q needs a scale above 0 and a zero point of 0..255")
    graph.tensors[out] = Tensor(out, shape, scale, zero_point)
    graph.layers.append(layer)


def parse(text):
    network = Network()
    graph = None
    for number, raw in enumerate(text.splitlines(), 1):
        tokens = raw.split("#", 1)[0].split()
        if not tokens:
            continue
        where = f"line {number}"
        head, rest = tokens[0], tokens[1:]
        if head == "type":
            if graph is not None or rest not in (["float32"], ["uint8"]):
                raise DescriptionError(f"{where}: 'type float32|uint8' comes first")
            network.type = rest[0]
        elif head == "seed":
            if graph is not None or len(rest) != 1:
                raise DescriptionError(f"{where}: 'seed N' comes first")
            network.seed = _int(rest[0], where)
        elif head == "subgraph":
            graph = Subgraph(rest[0] if rest else f"subgraph{len(network.subgraphs)}")
            network.subgraphs.append(graph)
        else:
            if graph is None:
                graph = Subgraph("main")
                network.subgraphs.append(graph)
            if head == "input":
                if len(rest) not in (5, 8) or (len(rest) == 8 and rest[5] != "q"):
                    raise DescriptionError(f"{where}: input NAME N H W C [q SCALE ZP]")
                shape = [_int(v, where) for v in rest[1:5]]
                if min(shape) < 1 or rest[0] in graph.tensors:
                    raise DescriptionError(f"{where}: bad or repeated input")
                q = (_number(rest[6], where), _int(rest[7], where)) if len(rest) == 8 else (1.0, 0)
                graph.tensors[rest[0]] = Tensor(rest[0], shape, *q)
                graph.inputs.append(rest[0])
            elif head == "output":
                if len(rest) != 1 or rest[0] not in graph.tensors:
                    raise DescriptionError(f"{where}: output of an unknown tensor")
                graph.outputs.append(rest[0])
            elif head in INPUT_COUNT:
                _add_layer(network, graph, head, rest, where)
            else:
                raise DescriptionError(f"{where}: unknown statement '{head}'")
    if not network.subgraphs:
        raise DescriptionError("no subgraph")
    for graph in network.subgraphs:
        if not graph.inputs or not graph.outputs:
            raise DescriptionError(f"subgraph {graph.name}: needs an input and an output")
    return network


def quantise_weights(w):
    """uint8 codes, scale and zero point of a float weight tensor, its range
    widened to hold 0."""
    lo, hi = min(float(w.min()), 0.0), max(float(w.max()), 0.0)
    scale = (hi - lo) / 255.0 if hi > lo else 1.0
    zero_point = int(np.clip(np.round(-lo / scale), 0, 255))
    codes = np.clip(np.round(w / scale) + zero_point, 0, 255).astype(np.uint8)
    return codes, scale, zero_point


def quantise_bias(b, scale):
    return np.round(b / scale).astype(np.int32)
