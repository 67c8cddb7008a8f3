#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Tests of the TFLite model tool: descriptions it refuses, the bytes it
writes, and reference results worked out by hand."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tflite_description as desc  # noqa: E402
import tflite_reference  # noqa: E402
import tflite_writer  # noqa: E402


class Refusals(unittest.TestCase):
    def test_each_fault_is_named(self):
        cases = [
            ("input in 1 2 2 1\nrelu out missing\noutput out", "unknown tensor 'missing'"),
            ("input in 1 2 2 1\nconv2d out in k 3\noutput out", "conv2d needs channels"),
            ("input in 1 2 2 1\nrelu out in act sigmoid\noutput out", "unknown activation"),
            ("input in 1 2 2 1\nrelu out in\nrelu out in\noutput out", "made twice"),
            ("input in 1 2 2 1\nreshape out in shape 1 3\noutput out", "element count"),
            ("input in 1 2 2 1\nreshape out in shape 1 1 1 1 1 1 4\noutput out", "1 to 6 dimensions"),
            ("input in 1 2 2 1\nadd out in\noutput out", "takes 2 input"),
            ("input in 1 2 2 1\nrelu out in colour red\noutput out", "unknown key 'colour'"),
            ("input in 1 2 2 1\nrelu out in", "needs an input and an output"),
            ("input in 1 2 2 1\ntype uint8", "comes first"),
            ("type uint8\ninput in 1 2 2 1\nrelu out in q 0 0\noutput out", "scale above 0"),
            ("input in 1 2 2 1\nconv2d out in channels 1 weights stripes\noutput out", "unknown weights"),
            ("input in 1 2 2 1\nflip out in\noutput out", "unknown statement 'flip'"),
            ("", "no subgraph"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(desc.DescriptionError) as caught:
                    desc.parse(text)
                self.assertIn(message, str(caught.exception))


class Writing(unittest.TestCase):
    TEXT = "seed 4\ninput in 1 4 4 2\nconv2d out in channels 3 act relu6\noutput out\n"

    def test_same_description_same_bytes_and_the_identifier(self):
        first = tflite_writer.write(desc.parse(self.TEXT))
        self.assertEqual(first, tflite_writer.write(desc.parse(self.TEXT)))
        self.assertEqual(first[4:8], b"TFL3")
        self.assertNotEqual(first, tflite_writer.write(desc.parse(self.TEXT.replace("seed 4", "seed 5"))))


class Reference(unittest.TestCase):
    def run_one(self, text, value, shape):
        network = desc.parse(text)
        return tflite_reference.run(network, 0, {"in": np.full(shape, value)})

    def test_box_filter_keeps_a_flat_image(self):
        out = self.run_one("input in 1 5 5 1\nconv2d out in channels 1 k 3 pad valid weights box\noutput out",
                           0.6, (1, 5, 5, 1))["out"]
        self.assertEqual(out.shape, (1, 3, 3, 1))
        np.testing.assert_allclose(out, 0.6, rtol=1e-6)

    def test_same_padding_is_zero_for_convolution_and_left_out_of_the_average(self):
        conv = self.run_one("input in 1 3 3 1\nconv2d out in channels 1 k 3 weights box\noutput out",
                            0.9, (1, 3, 3, 1))["out"]
        self.assertAlmostEqual(float(conv[0, 0, 0, 0]), 0.9 * 4 / 9, places=6)  # corner: 4 of 9 taps
        pool = self.run_one("input in 1 3 3 1\navgpool out in k 2 stride 2 pad same\noutput out",
                            0.9, (1, 3, 3, 1))["out"]
        np.testing.assert_allclose(pool, 0.9, rtol=1e-6)

    def test_relu6_and_uint8_rounding(self):
        out = self.run_one("input in 1 1 1 1\nmul out in in act relu6\noutput out", 3.0, (1, 1, 1, 1))["out"]
        self.assertEqual(float(out[0, 0, 0, 0]), 6.0)
        # 0.125 * 20 = 2.5 at scale 1 rounds away from zero, to 3.
        text = "type uint8\ninput in 1 1 1 1 q 0.125 0\nadd out in in q 2 0\noutput out"
        self.assertEqual(int(self.run_one(text, 10, (1, 1, 1, 1))["out"][0, 0, 0, 0]), 1)
        text = "type uint8\ninput in 1 1 1 1 q 0.125 0\nadd out in in q 1 0\noutput out"
        self.assertEqual(int(self.run_one(text, 10, (1, 1, 1, 1))["out"][0, 0, 0, 0]), 3)


class Conventions(unittest.TestCase):
    """Where TFLite's rules could be misread (the engines are checked against
    this reference, so both would agree on a wrong one): values worked out
    by hand from TFLite's definitions."""

    def evaluate(self, text, values):
        network = desc.parse(text)
        graph = network.subgraphs[0]
        x = np.asarray(values, dtype=np.float64).reshape(graph.tensors["in"].shape)
        return tflite_reference.run(network, 0, {"in": x})["out"].astype(np.float64)

    def test_sampling_and_moving_rules(self):
        cases = [
            # Half-pixel centres: source rows -0.25 (held at 0), 0.25, 0.75, 1.25 (held at 1).
            ("resize out in size 1 4 mode half", [0, 1], (1, 1, 2, 1), [0, 0.25, 0.75, 1]),
            ("resize out in size 1 3 mode align", [0, 1], (1, 1, 2, 1), [0, 0.5, 1]),
            ("resize out in size 1 4 mode legacy", [0, 1], (1, 1, 2, 1), [0, 0.5, 1, 1]),
            ("nearest out in size 1 4 mode half", [5, 7], (1, 1, 2, 1), [5, 5, 7, 7]),
            ("nearest out in size 1 3 mode align", [5, 7], (1, 1, 2, 1), [5, 7, 7]),
            # Channel (dy * 2 + dx) of a pixel goes to tap (dy, dx) of its block, and back.
            ("depth2space out in block 2", [1, 2, 3, 4], (1, 1, 1, 4), [1, 2, 3, 4]),
            ("space2depth out in block 2", [1, 2, 3, 4], (1, 2, 2, 1), [1, 2, 3, 4]),
            ("padv2 out in pads 0 0 1 2 value 9", [1, 2], (1, 1, 2, 1), [9, 1, 2, 9, 9]),
            ("prelu out in alpha 0.5", [-2, -2, 4], (1, 1, 1, 3), [-1, -1.2, 4]),
        ]
        for line, values, shape, expected in cases:
            with self.subTest(line=line):
                text = f"input in {' '.join(map(str, shape))}\n{line}\noutput out"
                np.testing.assert_allclose(self.evaluate(text, values).ravel(), expected, atol=1e-6)

    def test_transposed_convolution_places_its_window_as_tflite_pads(self):
        # One input pixel, a 3 x 3 window at stride 2, SAME: the output (2 x 2)
        # is the window's first two rows and columns (no padding before); VALID
        # keeps all three.
        network = desc.parse("input in 1 1 1 1\ntconv out in channels 1 k 3 stride 2\noutput out")
        w = network.subgraphs[0].layers[0].weights[0, :, :, 0]
        out = tflite_reference.run(network, 0, {"in": np.ones((1, 1, 1, 1))})["out"][0, :, :, 0]
        np.testing.assert_allclose(out, w[:2, :2], rtol=1e-6)
        network = desc.parse("input in 1 1 1 1\ntconv out in channels 1 k 3 stride 2 pad valid\noutput out")
        w = network.subgraphs[0].layers[0].weights[0, :, :, 0]
        out = tflite_reference.run(network, 0, {"in": np.ones((1, 1, 1, 1))})["out"][0, :, :, 0]
        np.testing.assert_allclose(out, w, rtol=1e-6)

    def test_int8_weights_are_symmetric_per_output_channel(self):
        network = desc.parse("type int8\ninput in 1 2 2 2 q 0.01 0\nconv2d out in channels 2 k 1\noutput out")
        layer = network.subgraphs[0].layers[0]
        codes, scales, zero, axis, _, bias_scales = desc.layer_weights(network, layer, 0.01)
        self.assertEqual((zero, axis, codes.dtype), (0, 0, np.int8))
        for o in range(2):
            self.assertEqual(int(np.max(np.abs(codes[o]))), 127)
            self.assertAlmostEqual(float(scales[o]), float(np.max(np.abs(layer.weights[o]))) / 127, places=7)
        np.testing.assert_allclose(bias_scales, 0.01 * scales, rtol=1e-6)


if __name__ == "__main__":
    unittest.main()
