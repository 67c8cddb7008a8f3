#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the mutated TFLite files of this folder from the shipped seeds.

Each is one small change of a seed of platform/host/xdnn/fuzz/corpus_tflite,
made at a place found by walking the flatbuffer, so running this again gives
the same bytes:

- several_scales_on_an_input: the first input's scale list says 2 where it
  holds 1 (a second scale read from the bytes that follow);
- several_scales_on_an_inner_tensor: the same on a tensor between two
  convolutions;
- per_channel_uint8_weights: a convolution's uint8 weights with one scale
  per output channel (per-channel scales are int8's alone);
- float16_weights: a convolution's float32 weights read as float16 (twice
  as many output channels in the same bytes), a type no operator takes;
- conv_turned_transpose_conv: one bit of an opcode's byte-wide code,
  CONV_2D (3) read as TRANSPOSE_CONV (67), all Arm NN 20.08's parser reads;
- conv_read_as_transpose_conv: the same bit in both of the opcode's codes,
  so that every reader takes the convolution for a transposed one.

Usage: make_mutants.py [OUT_DIR]  (default: this script's folder)
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "..", "..", "fuzz", "corpus_tflite")


class Flatbuffer:
    def __init__(self, data):
        self.data = bytearray(data)

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def field(self, table, index):
        vtable = table - struct.unpack_from("<i", self.data, table)[0]
        size = struct.unpack_from("<H", self.data, vtable)[0]
        slot = 4 + 2 * index
        if slot + 2 > size:
            return 0
        offset = struct.unpack_from("<H", self.data, vtable + slot)[0]
        return table + offset if offset else 0

    def follow(self, at):
        return at + self.u32(at)

    def vector(self, table, index):
        """The position of the vector's length word."""
        at = self.field(table, index)
        return self.follow(at) if at else 0

    def element_table(self, table, index, i):
        start = self.vector(table, index)
        return self.follow(start + 4 + 4 * i)

    def ints(self, table, index):
        start = self.vector(table, index)
        return [struct.unpack_from("<i", self.data, start + 4 + 4 * i)[0] for i in range(self.u32(start))]


def subgraph(fb):
    return fb.element_table(fb.follow(0), 2, 0)


def scale_list(fb, tensor_index):
    tensor = fb.element_table(subgraph(fb), 0, tensor_index)
    quant = fb.follow(fb.field(tensor, 4))
    return fb.vector(quant, 2)


def more_scales(fb, tensor_index, count=2):
    at = scale_list(fb, tensor_index)
    assert fb.u32(at) == 1, "the seed's tensor has one scale"
    struct.pack_into("<I", fb.data, at, count)


def several_scales_on_an_input(fb):
    more_scales(fb, fb.ints(subgraph(fb), 1)[0])


def several_scales_on_an_inner_tensor(fb):
    graph = subgraph(fb)
    ends = set(fb.ints(graph, 1)) | set(fb.ints(graph, 2))
    first = fb.element_table(graph, 3, 0)
    inner = fb.ints(first, 2)[0]
    assert inner not in ends, "the first operator writes an inner tensor"
    more_scales(fb, inner)


def per_channel_uint8_weights(fb):
    graph = subgraph(fb)
    weights = fb.ints(fb.element_table(graph, 3, 0), 1)[1]
    shape = fb.ints(fb.element_table(graph, 0, weights), 0)
    more_scales(fb, weights, shape[0])


def float16_weights(fb):
    graph = subgraph(fb)
    tensor = fb.element_table(graph, 0, fb.ints(fb.element_table(graph, 3, 0), 1)[1])
    at = fb.field(tensor, 1)
    assert at and fb.data[at] == 0, "the seed's weights are float32"
    fb.data[at] = 1
    shape = fb.vector(tensor, 0)
    struct.pack_into("<i", fb.data, shape + 4, 2 * struct.unpack_from("<i", fb.data, shape + 4)[0])


def conv_opcode(fb):
    model = fb.follow(0)
    codes = fb.vector(model, 1)
    for i in range(fb.u32(codes)):
        code = fb.follow(codes + 4 + 4 * i)
        at = fb.field(code, 0)
        if at and fb.data[at] == 3:
            return code
    raise AssertionError("the seed has a CONV_2D opcode")


def conv_turned_transpose_conv(fb):
    fb.data[fb.field(conv_opcode(fb), 0)] |= 64


def conv_read_as_transpose_conv(fb):
    code = conv_opcode(fb)
    fb.data[fb.field(code, 0)] |= 64
    wide = fb.field(code, 3)
    assert wide and fb.data[wide] == 3, "the seed writes both codes"
    fb.data[wide] |= 64


MUTANTS = [
    ("several_scales_on_an_input", "conv2d_uint8.tflite", several_scales_on_an_input),
    ("several_scales_on_an_inner_tensor", "uint8_net.tflite", several_scales_on_an_inner_tensor),
    ("per_channel_uint8_weights", "conv2d_uint8.tflite", per_channel_uint8_weights),
    ("float16_weights", "conv2d_float.tflite", float16_weights),
    ("conv_turned_transpose_conv", "conv2d_float.tflite", conv_turned_transpose_conv),
    ("conv_read_as_transpose_conv", "conv2d_float.tflite", conv_read_as_transpose_conv),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    for name, seed, mutate in MUTANTS:
        with open(os.path.join(SEEDS, seed), "rb") as f:
            fb = Flatbuffer(f.read())
        mutate(fb)
        with open(os.path.join(out, name + ".tflite"), "wb") as f:
            f.write(bytes(fb.data))


if __name__ == "__main__":
    main()
