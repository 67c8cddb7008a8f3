# SPDX-License-Identifier: Apache-2.0
"""The text description of a small TFLite network, and its deterministic
weights.

A description is a list of lines; '#' starts a comment:

    type float32|uint8|int8   element type of every activation (default float32)
    seed N                    seed of the weights (default 1)
    weights float16|int8      a float32 network's weights are float16 constants
                              (TF's float16 quantisation), or int8 ones with one
                              scale per output channel (fc: per tensor unless
                              `per channel`), each made float32 by a
                              DEQUANTIZE; no effect on quantised networks
    edges float32             an int8 network takes and gives float32, with a
                              QUANTIZE after each input and a DEQUANTIZE before
                              each output (as TF's converter writes them today)
    q auto                    quantised tensors without `q` take their scale
                              and zero point from the range the float32
                              network reaches on the `input` pattern
    subgraph [NAME]           starts a further subgraph (the first is implicit)
    input NAME N H W C [q S Z] [float32]   a subgraph input (float32: of that
                              type in a quantised network, for a `quantize`)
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
    sub OUT A B [act A]          B may broadcast against A (also for add, mul)
    fc OUT IN units N [act A] [per tensor|channel]   FULLY_CONNECTED over the
                                 last dimension (int8 weights: one scale, as
                                 TF's converter writes them, or one per unit)
    maxpool OUT IN [k K] [stride S] [pad P]
    mean OUT IN [keep 0|1]       MEAN over height and width
    pad OUT IN pads T B L R      PAD of height and width (zeros)
    padv2 OUT IN pads T B L R value V   PADV2: the border holds V
    mirrorpad OUT IN pads T B L R [mode reflect|symmetric]   MIRROR_PAD of
                                 height and width (REFLECT leaves the edge
                                 out of the mirror, SYMMETRIC repeats it)
    prelu OUT IN [alpha A]       PRELU, slopes A + 0.1 * (channel mod 3)
    space2depth OUT IN block K   SPACE_TO_DEPTH
    resize OUT IN size H W [mode half|align|legacy]   RESIZE_BILINEAR
    nearest OUT IN size H W [mode half|align|legacy]  RESIZE_NEAREST_NEIGHBOR
    tconv OUT IN channels C [k K] [stride S] [pad P] [bias B] [inputs 3]
                                 TRANSPOSE_CONV with its bias (4 inputs), or
                                 without (3, as older converters wrote it)
    softmax OUT IN   logistic OUT IN   tanh OUT IN   hardswish OUT IN
    leakyrelu OUT IN alpha A     depth2space OUT IN block K
    quantize OUT IN              float32 to the network's type
    dequantize OUT IN            the network's type to float32

With `type uint8` or `int8` every tensor line may carry `q SCALE ZERO_POINT`,
the quantisation of the tensor it makes (default 1 0, or `q auto`; the
operators that move codes, reshape, pad, maxpool, depth2space and the resizes, keep their
input's; softmax and logistic take 1/256 and the lowest code, as TFLite
requires). uint8 weights are quantised per tensor over their own range,
int8 weights symmetrically per output channel (TF's converter today; those
of fc per tensor unless `per channel`);
biases to int32 at input scale times weight scale.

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
TYPES = ("float32", "uint8", "int8")
CODE_RANGE = {"uint8": (0, 255), "int8": (-128, 127)}
KEYS = {"channels", "k", "stride", "pad", "act", "weights", "gain", "jitter", "bias", "mult",
        "axis", "shape", "q", "code", "units", "keep", "pads", "size", "mode", "alpha", "block", "per", "inputs", "value"}
VALUE_COUNT = {"q": 2, "pads": 4, "size": 2}
INPUT_COUNT = {"conv2d": 1, "depthwise": 1, "add": 2, "mul": 2, "sub": 2, "relu": 1, "relu6": 1,
               "avgpool": 1, "maxpool": 1, "reshape": 1, "concat": None, "custom": 1, "fc": 1,
               "mean": 1, "pad": 1, "padv2": 1, "mirrorpad": 1, "prelu": 1, "space2depth": 1, "resize": 1, "nearest": 1, "tconv": 1, "softmax": 1, "logistic": 1,
               "tanh": 1, "hardswish": 1, "leakyrelu": 1, "depth2space": 1, "quantize": 1,
               "dequantize": 1}
# Operations whose output keeps the input's codes and so its quantisation.
KEEPS_CODES = ("reshape", "pad", "padv2", "mirrorpad", "maxpool", "depth2space", "space2depth", "resize", "nearest")
# Operations whose quantised output TFLite fixes at 1/256 from the lowest code.
FIXED_QUANTISATION = ("softmax", "logistic")


class DescriptionError(ValueError):
    pass


class Tensor:
    def __init__(self, name, shape, scale=1.0, zero_point=0, dtype="float32", auto=False):
        self.name = name
        self.shape = list(shape)
        self.scale = scale
        self.zero_point = zero_point
        self.dtype = dtype
        self.auto = auto  # quantisation still to be taken from the float32 range

    @property
    def quantised(self):
        return self.dtype != "float32"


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
        self.auto = False
        self.float_edges = False
        self.half_weights = False
        self.int8_weights = False  # int8 per-channel constants through DEQUANTIZE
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


def _broadcast(a, b):
    rank = max(len(a), len(b))
    a, b = [1] * (rank - len(a)) + list(a), [1] * (rank - len(b)) + list(b)
    if any(x != y and 1 not in (x, y) for x, y in zip(a, b)):
        return None
    return [max(x, y) for x, y in zip(a, b)]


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
        count = VALUE_COUNT.get(key, 1)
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
    n, h, w, c = (src.shape + [1, 1, 1, 1])[:4]
    k = _int(options.get("k", 3 if op in ("conv2d", "depthwise", "tconv") else 2), where)
    stride = _int(options.get("stride", k if op in ("avgpool", "maxpool") else 1), where)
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
    elif op in ("add", "mul", "sub"):
        shape = _broadcast(src.shape, graph.tensors[inputs[1]].shape)
        if shape is None:
            raise DescriptionError(f"{where}: {op} of shapes that do not broadcast")
    elif op in ("relu", "relu6", "custom", "softmax", "logistic", "tanh", "hardswish", "leakyrelu",
                "quantize", "dequantize"):
        shape = list(src.shape)
    elif op == "prelu":
        shape = list(src.shape)
        layer.weights = (float(options.get("alpha", 0.2)) + 0.1 * (np.arange(c) % 3)).astype(np.float32)
    elif op in ("avgpool", "maxpool"):
        shape = [n, _same_out(h, k, stride, pad), _same_out(w, k, stride, pad), c]
    elif op == "fc":
        units = _int(options.get("units", 0), where)
        if units < 1:
            raise DescriptionError(f"{where}: fc needs units")
        inner = src.shape[-1]
        shape = [int(np.prod(src.shape)) // inner, units]
        layer.weights = _make_weights(network, layer, (units, inner), inner, inner)
        layer.bias = np.full(units, float(options.get("bias", 0.0)), dtype=np.float32)
    elif op == "tconv":
        channels = _int(options.get("channels", 0), where)
        if channels < 1:
            raise DescriptionError(f"{where}: tconv needs channels")
        grow = (lambda size: size * stride) if pad == "same" else (lambda size: (size - 1) * stride + k)
        shape = [n, grow(h), grow(w), channels]
        layer.weights = _make_weights(network, layer, (channels, k, k, c), k * k * c // (stride * stride) or 1, c)
        if options.get("inputs", "4") not in ("3", "4") or (options.get("inputs") == "3" and "bias" in options):
            raise DescriptionError(f"{where}: tconv takes inputs 3 (no bias) or 4")
        layer.bias = np.full(channels, float(options.get("bias", 0.0)), dtype=np.float32)
    elif op == "mean":
        shape = [n, 1, 1, c] if _int(options.get("keep", 0), where) else [n, c]
    elif op in ("pad", "padv2"):
        t, b, l, r = (_int(v, where) for v in options.get("pads", ["1", "1", "1", "1"]))
        if min(t, b, l, r) < 0:
            raise DescriptionError(f"{where}: pads of at least 0")
        shape = [n, h + t + b, w + l + r, c]
    elif op == "mirrorpad":
        t, b, l, r = (_int(v, where) for v in options.get("pads", ["1", "1", "1", "1"]))
        mode = options.get("mode", "reflect")
        if mode not in ("reflect", "symmetric"):
            raise DescriptionError(f"{where}: mirrorpad mode is reflect or symmetric")
        edge = 1 if mode == "reflect" else 0
        if min(t, b, l, r) < 0 or max(t, b) > h - edge or max(l, r) > w - edge:
            raise DescriptionError(f"{where}: mirrorpad pads of 0 up to the size (reflect: one less)")
        shape = [n, h + t + b, w + l + r, c]
    elif op in ("resize", "nearest"):
        if "size" not in options or options.get("mode", "half") not in ("half", "align", "legacy"):
            raise DescriptionError(f"{where}: resize needs size H W and mode half, align or legacy")
        shape = [n, _int(options["size"][0], where), _int(options["size"][1], where), c]
    elif op == "space2depth":
        block = _int(options.get("block", 2), where)
        if block < 2 or h % block or w % block:
            raise DescriptionError(f"{where}: space2depth block must divide height and width")
        shape = [n, h // block, w // block, c * block * block]
    elif op == "depth2space":
        block = _int(options.get("block", 2), where)
        if block < 2 or c % (block * block):
            raise DescriptionError(f"{where}: depth2space block must divide the channels")
        shape = [n, h * block, w * block, c // (block * block)]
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
    dtype = "float32" if op == "dequantize" else network.type
    if op == "quantize" and (src.dtype != "float32" or network.type == "float32"):
        raise DescriptionError(f"{where}: quantize takes a float32 tensor of a quantised network")
    if op not in ("quantize", "custom") and src.dtype != dtype and op != "dequantize":
        raise DescriptionError(f"{where}: {op} of a {src.dtype} tensor")
    scale, zero_point, auto = 1.0, 0, network.auto and dtype != "float32"
    if op in KEEPS_CODES:
        scale, zero_point, auto = src.scale, src.zero_point, src.auto
    if op in FIXED_QUANTISATION and dtype != "float32":
        scale, zero_point, auto = 1.0 / 256, CODE_RANGE[dtype][0], False
    if "q" in options:
        scale, zero_point, auto = _number(options["q"][0], where), _int(options["q"][1], where), False
    if dtype != "float32" and (scale <= 0 or not CODE_RANGE[dtype][0] <= zero_point <= CODE_RANGE[dtype][1]):
        lo, hi = CODE_RANGE[dtype]
        raise DescriptionError(f"{where}: q needs a scale above 0 and a zero point of {lo}..{hi}")
    graph.tensors[out] = Tensor(out, shape, scale, zero_point, dtype, auto)
    graph.layers.append(layer)


def parse(text, as_type=None):
    """The network of a description; `as_type` gives it that element type
    (quantised: with `q auto`) whatever its `type` and `q auto` lines say."""
    network = Network()
    if as_type is not None:
        if as_type not in TYPES:
            raise DescriptionError(f"no type '{as_type}'")
        network.type, network.auto = as_type, as_type != "float32"
    graph = None
    for number, raw in enumerate(text.splitlines(), 1):
        tokens = raw.split("#", 1)[0].split()
        if not tokens:
            continue
        where = f"line {number}"
        head, rest = tokens[0], tokens[1:]
        if head == "type":
            if graph is not None or len(rest) != 1 or rest[0] not in TYPES:
                raise DescriptionError(f"{where}: 'type float32|uint8|int8' comes first")
            if as_type is None:
                network.type = rest[0]
        elif head == "seed":
            if graph is not None or len(rest) != 1:
                raise DescriptionError(f"{where}: 'seed N' comes first")
            network.seed = _int(rest[0], where)
        elif head == "weights":
            if graph is not None or rest not in (["float16"], ["int8"]):
                raise DescriptionError(f"{where}: 'weights float16|int8' comes first")
            network.half_weights = rest == ["float16"]
            network.int8_weights = rest == ["int8"]
        elif head == "edges":
            if graph is not None or rest != ["float32"]:
                raise DescriptionError(f"{where}: 'edges float32' comes first")
            network.float_edges = True
        elif head == "q":
            if graph is not None or rest != ["auto"]:
                raise DescriptionError(f"{where}: 'q auto' comes first")
            network.auto = as_type is None or network.auto
        elif head == "subgraph":
            graph = Subgraph(rest[0] if rest else f"subgraph{len(network.subgraphs)}")
            network.subgraphs.append(graph)
        else:
            if graph is None:
                graph = Subgraph("main")
                network.subgraphs.append(graph)
            if head == "input":
                dtype = network.type
                if rest[-1:] == ["float32"]:
                    dtype, rest = "float32", rest[:-1]
                if len(rest) not in (5, 8) or (len(rest) == 8 and rest[5] != "q"):
                    raise DescriptionError(f"{where}: input NAME N H W C [q SCALE ZP] [float32]")
                shape = [_int(v, where) for v in rest[1:5]]
                if min(shape) < 1 or rest[0] in graph.tensors:
                    raise DescriptionError(f"{where}: bad or repeated input")
                q = (_number(rest[6], where), _int(rest[7], where)) if len(rest) == 8 else (1.0, 0)
                auto = network.auto and dtype != "float32" and len(rest) == 5
                graph.tensors[rest[0]] = Tensor(rest[0], shape, *q, dtype, auto)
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
    if network.float_edges and network.type == "int8":
        for graph in network.subgraphs:
            _float_edges(graph)
    if network.auto:
        import tflite_reference  # the calibration is an evaluation; imported here, as it imports this
        tflite_reference.calibrate(network)
    return network


def _rename(graph, old, new):
    t = graph.tensors.pop(old)
    t.name = new
    graph.tensors[new] = t
    for layer in graph.layers:
        layer.inputs = [new if name == old else name for name in layer.inputs]
        if layer.out == old:
            layer.out = new


def _float_edges(graph):
    """float32 inputs quantised by a QUANTIZE, outputs dequantised by a
    DEQUANTIZE; the edge tensors keep the names, the inner ones get '/q'."""
    for name in graph.inputs:
        _rename(graph, name, name + "/q")
        inner = graph.tensors[name + "/q"]
        graph.tensors[name] = Tensor(name, inner.shape)
        graph.layers.insert(0, Layer("quantize", name + "/q", [name], {}))
    for name in graph.outputs:
        _rename(graph, name, name + "/q")
        graph.tensors[name] = Tensor(name, graph.tensors[name + "/q"].shape)
        graph.layers.append(Layer("dequantize", name, [name + "/q"], {}))


def quantise_weights(w):
    """uint8 codes, scale and zero point of a float weight tensor, its range
    widened to hold 0."""
    lo, hi = min(float(w.min()), 0.0), max(float(w.max()), 0.0)
    scale = (hi - lo) / 255.0 if hi > lo else 1.0
    zero_point = int(np.clip(np.round(-lo / scale), 0, 255))
    codes = np.clip(np.round(w / scale) + zero_point, 0, 255).astype(np.uint8)
    return codes, scale, zero_point


def _per_channel(w, axis):
    """int8 codes and one scale per slice along `axis` (the output
    channels), symmetric: zero points 0."""
    moved = np.moveaxis(w, axis, 0)
    peak = np.max(np.abs(moved.reshape(moved.shape[0], -1)), axis=1)
    scales = np.where(peak > 0, peak / 127.0, 1.0)
    shape = [1] * w.ndim
    shape[axis] = -1
    codes = np.clip(np.round(w / scales.reshape(shape)), -127, 127).astype(np.int8)
    return codes, scales.astype(np.float32)


def layer_weights(network, layer, in_scale):
    """The weights and bias as the file holds them: (codes or floats, scales,
    zero point, channel axis, bias codes or floats, bias scales). A float32
    network's int8 weights come with float32 biases (bias scales None)."""
    if network.type == "float32" and not network.int8_weights:
        weights = layer.weights.astype(np.float16) if network.half_weights else layer.weights
        return weights, None, 0, 0, layer.bias, None
    if network.type == "uint8":
        codes, scale, zero_point = quantise_weights(layer.weights)
        scales = np.array([scale], dtype=np.float32)
        return codes, scales, zero_point, 0, quantise_bias(layer.bias, in_scale * scale), \
            (in_scale * scales).astype(np.float32)
    axis = 3 if layer.op == "depthwise" else 0
    if layer.op == "fc" and layer.options.get("per", "tensor") == "tensor":
        codes, scales = _per_channel(layer.weights.reshape(1, -1), 0)
        codes = codes.reshape(layer.weights.shape)
    else:
        codes, scales = _per_channel(layer.weights, axis)
    if network.type == "float32":
        return codes, scales, 0, axis, layer.bias, None
    bias_scales = (np.float32(in_scale) * scales).astype(np.float32)
    return codes, scales, 0, axis, quantise_bias(layer.bias, bias_scales.astype(np.float64)), bias_scales


def prelu_slopes(network, layer):
    """The slopes as the file holds them: floats, or codes with their scale
    and zero point (per tensor; int8 symmetric)."""
    a = layer.weights
    if network.type == "float32":
        return a, None, 0
    if network.type == "uint8":
        return quantise_weights(a)
    codes, scales = _per_channel(a.reshape(1, -1), 0)
    return codes.reshape(a.shape), float(scales[0]), 0


def pad_value(network, layer, src):
    """PADV2's value as the file holds it: a float, or the code of the
    input's quantisation."""
    value = float(layer.options.get("value", 0.0))
    if not src.quantised:
        return value
    lo, hi = CODE_RANGE[src.dtype]
    return int(np.clip(np.round(value / src.scale) + src.zero_point, lo, hi))


def quantise_bias(b, scale):
    return np.round(b / scale).astype(np.int32)
