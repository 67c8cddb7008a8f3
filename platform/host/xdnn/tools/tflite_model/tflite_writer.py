# SPDX-License-Identifier: Apache-2.0
"""Writes a parsed description as a TFLite flatbuffer (schema version 3,
file identifier "TFL3"). Only the tables and fields these networks need are
written; field numbers and enum values are those of the public schema."""
import flatbuffers
import numpy as np

import tflite_description as desc

# BuiltinOperator
OP_CODES = {"add": 0, "avgpool": 1, "concat": 2, "conv2d": 3, "depthwise": 4, "depth2space": 5,
            "dequantize": 6, "fc": 9, "logistic": 14, "maxpool": 17, "mul": 18, "relu": 19, "relu6": 21,
            "reshape": 22, "resize": 23, "softmax": 25, "tanh": 28, "custom": 32, "pad": 34, "mean": 40,
            "sub": 41, "prelu": 54, "padv2": 60, "space2depth": 26, "tconv": 67, "nearest": 97, "leakyrelu": 98, "mirrorpad": 100, "quantize": 114, "hardswish": 117}
# BuiltinOptions union member, or 0 for none
OPTION_TYPES = {"conv2d": 1, "depthwise": 2, "avgpool": 5, "maxpool": 5, "fc": 8, "softmax": 9,
                "concat": 10, "add": 11, "resize": 15, "reshape": 17, "mul": 21, "pad": 22, "mean": 27,
                "sub": 28, "padv2": 43, "space2depth": 19, "tconv": 49, "nearest": 74, "leakyrelu": 75, "mirrorpad": 77, "depth2space": 94}
TENSOR_FLOAT32, TENSOR_FLOAT16, TENSOR_INT32, TENSOR_UINT8, TENSOR_INT8 = 0, 1, 2, 3, 9
TENSOR_KINDS = {"float32": TENSOR_FLOAT32, "uint8": TENSOR_UINT8, "int8": TENSOR_INT8}
DTYPES_OF = {"float32": "<f4", "uint8": np.uint8, "int8": np.int8}
PADDING = {"same": 0, "valid": 1}
ACTIVATION = {"none": 0, "relu": 1, "relu6": 3}


def _vector(b, values, prepend, size):
    b.StartVector(size, len(values), size)
    for v in reversed(values):
        prepend(v)
    return b.EndVector()


def _int_vector(b, values):
    return _vector(b, [int(v) for v in values], b.PrependInt32, 4)


def _offset_vector(b, offsets):
    return _vector(b, offsets, b.PrependUOffsetTRelative, 4)


class _Writer:
    def __init__(self, network):
        self.network = network
        self.b = flatbuffers.Builder(1 << 16)
        self.b.ForceDefaults(True)
        self.buffers = [b""]  # buffer 0 is the empty sentinel
        self.opcodes = []

    def buffer(self, data):
        self.buffers.append(data)
        return len(self.buffers) - 1

    def opcode(self, layer):
        key = (layer.op, layer.options.get("code"))
        if key not in self.opcodes:
            self.opcodes.append(key)
        return self.opcodes.index(key)

    def quantisation(self, scale, zero_point, axis=0):
        """One scale and zero point, or (an array of scales) one per slice
        along `axis`, with zero points 0."""
        b = self.b
        scale_list = [float(v) for v in np.atleast_1d(scale)]
        scales = _vector(b, scale_list, b.PrependFloat32, 4)
        points = _vector(b, [int(zero_point)] * len(scale_list), b.PrependInt64, 8)
        b.StartObject(7)
        b.PrependUOffsetTRelativeSlot(2, scales, 0)
        b.PrependUOffsetTRelativeSlot(3, points, 0)
        if len(scale_list) > 1:  # per-tensor files keep the bytes they always had
            b.PrependInt32Slot(6, axis, 0)
        return b.EndObject()

    def tensor(self, name, shape, kind, buffer, quant):
        quant = (quant + (0,))[:3] if quant is not None else None
        b = self.b
        name_offset = b.CreateString(name)
        shape_offset = _int_vector(b, shape)
        quant_offset = self.quantisation(*quant) if quant is not None else None
        b.StartObject(8)
        b.PrependUOffsetTRelativeSlot(0, shape_offset, 0)
        b.PrependInt8Slot(1, kind, 0)
        b.PrependUint32Slot(2, buffer, 0)
        b.PrependUOffsetTRelativeSlot(3, name_offset, 0)
        if quant_offset is not None:
            b.PrependUOffsetTRelativeSlot(4, quant_offset, 0)
        return b.EndObject()

    def options(self, layer):
        b = self.b
        o = layer.options
        act = ACTIVATION[o.get("act", "none")]
        k = int(o.get("k", 3 if layer.op in ("conv2d", "depthwise", "tconv") else 2))
        stride = int(o.get("stride", k if layer.op in ("avgpool", "maxpool") else 1))
        pad = PADDING[o.get("pad", "same")]
        i8, i32 = b.PrependInt8Slot, b.PrependInt32Slot
        # Each operation's option table: its fields in order, as (slot writer,
        # value, default).
        if layer.op == "reshape":
            shape = _int_vector(b, [int(v) for v in o["shape"]])
            fields = [(b.PrependUOffsetTRelativeSlot, shape, 0)]
        elif layer.op == "conv2d":
            fields = [(i8, pad, 0), (i32, stride, 0), (i32, stride, 0), (i8, act, 0), (i32, 1, 1), (i32, 1, 1)]
        elif layer.op == "depthwise":
            fields = [(i8, pad, 0), (i32, stride, 0), (i32, stride, 0), (i32, int(o.get("mult", 1)), 0),
                      (i8, act, 0), (i32, 1, 1), (i32, 1, 1)]
        elif layer.op in ("avgpool", "maxpool"):
            fields = [(i8, pad, 0), (i32, stride, 0), (i32, stride, 0), (i32, k, 0), (i32, k, 0), (i8, 0, 0)]
        elif layer.op == "concat":
            fields = [(i32, int(o["axis"]), 0), (i8, act, 0)]
        elif layer.op in ("add", "mul", "sub", "fc"):
            fields = [(i8, act, 0)]
        elif layer.op == "tconv":
            fields = [(i8, pad, 0), (i32, stride, 0), (i32, stride, 0), (i8, act, 0)]
        elif layer.op == "softmax":
            fields = [(b.PrependFloat32Slot, 1.0, 0.0)]
        elif layer.op == "leakyrelu":
            fields = [(b.PrependFloat32Slot, float(o.get("alpha", 0.2)), 0.0)]
        elif layer.op == "mean":
            fields = [(b.PrependBoolSlot, bool(int(o.get("keep", 0))), False)]
        elif layer.op == "resize":
            mode = o.get("mode", "half")
            fields = [(i32, 0, 0), (i32, 0, 0), (b.PrependBoolSlot, mode == "align", False),
                      (b.PrependBoolSlot, mode == "half", False)]
        elif layer.op == "nearest":
            mode = o.get("mode", "half")
            fields = [(b.PrependBoolSlot, mode == "align", False), (b.PrependBoolSlot, mode == "half", False)]
        elif layer.op in ("depth2space", "space2depth"):
            fields = [(i32, int(o.get("block", 2)), 0)]
        elif layer.op in ("pad", "padv2"):
            fields = []
        elif layer.op == "mirrorpad":  # MirrorPadMode: REFLECT 0, SYMMETRIC 1
            fields = [(i8, int(o.get("mode", "reflect") == "symmetric"), 0)]
        else:
            return None
        b.StartObject(len(fields))
        for slot, (write, value, default) in enumerate(fields):
            write(slot, value, default)
        return b.EndObject()

    def subgraph(self, graph):
        b = self.b
        tensors, index = [], {}

        def add(name, shape, tkind, data, quant):
            buffer = self.buffer(data) if data is not None else 0
            tensors.append(self.tensor(name, shape, tkind, buffer, quant))
            index[name] = len(tensors) - 1
            return index[name]

        def constant(name, values):
            array = np.asarray(values, dtype="<i4")
            return add(name, list(array.shape), TENSOR_INT32, array.tobytes(), None)

        for name, t in graph.tensors.items():
            add(name, t.shape, TENSOR_KINDS[t.dtype], None, (t.scale, t.zero_point) if t.quantised else None)
        operators = []
        for layer in graph.layers:
            inputs = [index[name] for name in layer.inputs]
            out = graph.tensors[layer.out]
            if layer.op == "prelu":
                src = graph.tensors[layer.inputs[0]]
                a, scale, zero_point = desc.prelu_slopes(self.network, layer)
                data = a.astype("<f4").tobytes() if scale is None else a.tobytes()
                inputs.append(add(layer.out + "/slopes", [1, 1, len(a)], TENSOR_KINDS[src.dtype], data,
                                  None if scale is None else (scale, zero_point)))
            elif layer.weights is not None:
                src = graph.tensors[layer.inputs[0]]
                w, scales, zero, axis, bias, bias_scales = desc.layer_weights(self.network, layer, src.scale)
                if scales is None and w.dtype == np.float16:
                    # float16 constants, made float32 by a DEQUANTIZE before the layer
                    half = add(layer.out + "/weights16", layer.weights.shape, TENSOR_FLOAT16,
                               w.astype("<f2").tobytes(), None)
                    weights = add(layer.out + "/weights", layer.weights.shape, TENSOR_FLOAT32, None, None)
                    operators.append((self.opcode(desc.Layer("dequantize", "", [], {})), [half], [weights], None))
                    bias_index = add(layer.out + "/bias", layer.bias.shape, TENSOR_FLOAT32,
                                     bias.astype("<f4").tobytes(), None)
                elif bias_scales is None and scales is not None:
                    # int8 constants with one scale per output channel, made
                    # float32 by a DEQUANTIZE before the layer
                    codes = add(layer.out + "/weights8", layer.weights.shape, TENSOR_INT8, w.tobytes(),
                                (scales, 0, axis))
                    weights = add(layer.out + "/weights", layer.weights.shape, TENSOR_FLOAT32, None, None)
                    operators.append((self.opcode(desc.Layer("dequantize", "", [], {})), [codes], [weights], None))
                    bias_index = add(layer.out + "/bias", layer.bias.shape, TENSOR_FLOAT32,
                                     bias.astype("<f4").tobytes(), None)
                elif scales is None:
                    weights = add(layer.out + "/weights", layer.weights.shape, TENSOR_FLOAT32,
                                  w.astype("<f4").tobytes(), None)
                    bias_index = add(layer.out + "/bias", layer.bias.shape, TENSOR_FLOAT32,
                                     bias.astype("<f4").tobytes(), None)
                else:
                    weights = add(layer.out + "/weights", layer.weights.shape, TENSOR_KINDS[src.dtype],
                                  w.tobytes(), (scales, zero, axis))
                    bias_index = add(layer.out + "/bias", layer.bias.shape, TENSOR_INT32,
                                     bias.astype("<i4").tobytes(), (bias_scales, 0, 0))
                if layer.op == "tconv":  # output shape, weights, input, bias (unless 3 inputs)
                    bias_inputs = [] if layer.options.get("inputs") == "3" else [bias_index]
                    inputs = [constant(layer.out + "/shape", out.shape), weights] + inputs + bias_inputs
                else:
                    inputs += [weights, bias_index]
            elif layer.op == "mean":
                inputs.append(constant(layer.out + "/axes", [1, 2]))
            elif layer.op in ("pad", "padv2", "mirrorpad"):
                t, bottom, left, right = (int(v) for v in layer.options.get("pads", ["1", "1", "1", "1"]))
                inputs.append(constant(layer.out + "/paddings", [[0, 0], [t, bottom], [left, right], [0, 0]]))
                if layer.op == "padv2":
                    src = graph.tensors[layer.inputs[0]]
                    value = desc.pad_value(self.network, layer, src)
                    data = np.array([value], dtype=DTYPES_OF[src.dtype]).tobytes()
                    inputs.append(add(layer.out + "/value", [1], TENSOR_KINDS[src.dtype], data,
                                      (src.scale, src.zero_point) if src.quantised else None))
            elif layer.op in ("resize", "nearest"):
                inputs.append(constant(layer.out + "/size", out.shape[1:3]))
            operators.append((self.opcode(layer), inputs, [index[layer.out]], layer))
        op_offsets = []
        for opcode, inputs, outputs, layer in operators:
            options = self.options(layer) if layer is not None else None
            in_offset = _int_vector(b, inputs)
            out_offset = _int_vector(b, outputs)
            b.StartObject(9)
            b.PrependUint32Slot(0, opcode, 0)
            b.PrependUOffsetTRelativeSlot(1, in_offset, 0)
            b.PrependUOffsetTRelativeSlot(2, out_offset, 0)
            if options is not None:
                b.PrependUint8Slot(3, OPTION_TYPES[layer.op], 0)
                b.PrependUOffsetTRelativeSlot(4, options, 0)
            op_offsets.append(b.EndObject())
        tensors_offset = _offset_vector(b, tensors)
        inputs_offset = _int_vector(b, [index[n] for n in graph.inputs])
        outputs_offset = _int_vector(b, [index[n] for n in graph.outputs])
        ops_offset = _offset_vector(b, op_offsets)
        name_offset = b.CreateString(graph.name)
        b.StartObject(5)
        b.PrependUOffsetTRelativeSlot(0, tensors_offset, 0)
        b.PrependUOffsetTRelativeSlot(1, inputs_offset, 0)
        b.PrependUOffsetTRelativeSlot(2, outputs_offset, 0)
        b.PrependUOffsetTRelativeSlot(3, ops_offset, 0)
        b.PrependUOffsetTRelativeSlot(4, name_offset, 0)
        return b.EndObject()

    def model(self):
        b = self.b
        subgraphs = [self.subgraph(g) for g in self.network.subgraphs]
        codes = []
        for op, custom in self.opcodes:
            custom_offset = b.CreateString(custom) if custom else None
            b.StartObject(4)
            # Field 0 is the code as one byte (read by older readers), field 3 the
            # full code (newer ones); both hold it, as the converter writes them.
            b.PrependInt8Slot(0, OP_CODES[op], 0)
            if custom_offset is not None:
                b.PrependUOffsetTRelativeSlot(1, custom_offset, 0)
            b.PrependInt32Slot(2, 1, 1)
            b.PrependInt32Slot(3, OP_CODES[op], 0)
            codes.append(b.EndObject())
        buffers = []
        for data in self.buffers:
            data_offset = None
            if data:
                b.StartVector(1, len(data), 16)
                b.head = b.head - len(data)
                b.Bytes[b.head:b.head + len(data)] = data
                data_offset = b.EndVector()
            b.StartObject(1)
            if data_offset is not None:
                b.PrependUOffsetTRelativeSlot(0, data_offset, 0)
            buffers.append(b.EndObject())
        codes_offset = _offset_vector(b, codes)
        subgraphs_offset = _offset_vector(b, subgraphs)
        buffers_offset = _offset_vector(b, buffers)
        description = b.CreateString("written by tflite_model")
        b.StartObject(5)
        b.PrependUint32Slot(0, 3, 0)
        b.PrependUOffsetTRelativeSlot(1, codes_offset, 0)
        b.PrependUOffsetTRelativeSlot(2, subgraphs_offset, 0)
        b.PrependUOffsetTRelativeSlot(3, description, 0)
        b.PrependUOffsetTRelativeSlot(4, buffers_offset, 0)
        b.Finish(b.EndObject(), file_identifier=b"TFL3")
        return bytes(b.Output())


def write(network):
    return _Writer(network).model()
