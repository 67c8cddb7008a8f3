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


if __name__ == "__main__":
    unittest.main()
