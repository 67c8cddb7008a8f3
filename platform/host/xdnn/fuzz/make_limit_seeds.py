#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the model fuzzer's seeds at the size limits of the model and LoRA
formats into corpus_model/: each limit reached, and just passed. The byte
layout is the one platform/host/xdnn/src/model_format.cpp and lora_format.cpp
read; run this again after a change of either."""
import os
import struct

FLOAT32, UINT8, FLOAT32_PADDED = 8, 2, 9
COPY, SCALE_BIAS, BOX3X3, CLAMP = 1, 2, 3, 4


def tensor(name, shape, kind=FLOAT32):
    return (struct.pack('<I', len(name)) + name.encode() +
            struct.pack('<iiiiiifi', *shape, kind, 1, 1.0, 0))


def op(code, src, dst, params=()):
    return struct.pack('<IIII', code, src, dst, len(params)) + struct.pack(f'<{len(params)}f', *params)


def graph(inputs, outputs, ops=()):
    return (struct.pack('<III', len(inputs), len(outputs), len(ops)) +
            b''.join(inputs) + b''.join(outputs) + b''.join(ops))


def model(*graphs, count=None):
    return b'XDNM' + struct.pack('<II', 1, len(graphs) if count is None else count) + b''.join(graphs)


def lora(sections):
    out = b'XDNL' + struct.pack('<II', 1, len(sections))
    for entries in sections:
        out += struct.pack('<I', len(entries))
        for op_index, mode, values in entries:
            out += struct.pack('<III', op_index, mode, len(values)) + struct.pack(f'<{len(values)}f', *values)
    return out


def small_graph(suffix=''):
    return graph([tensor('in' + suffix, (1, 1, 1, 2))], [tensor('out' + suffix, (1, 1, 1, 2))],
                 [op(COPY, 0, 1)])


def many_tensors():
    inputs = [tensor(f'i{k}', (1, 1, 2, 2)) for k in range(16)]
    outputs = [tensor(f'o{k}', (1, 1, 2, 2), UINT8) for k in range(16)]
    kinds = [(SCALE_BIAS, (2, 2, -1, 1)), (BOX3X3, ()), (CLAMP, (0, 1)), (COPY, ())]
    ops = [op(kinds[k % 4][0], k % 32, 16 + k % 16, kinds[k % 4][1]) for k in range(64)]
    return inputs, outputs, ops


SEEDS = {
    # 2^24 elements exactly, a dimension of 65535, a name of 63 bytes.
    'limit_elements.xdnm': model(
        graph([tensor('in', (1, 4096, 4096, 1))], [tensor('x' * 63, (1, 4096, 4096, 1))], [op(COPY, 0, 1)]),
        graph([tensor('tall', (1, 65535, 256, 1), UINT8)], [tensor('out', (1, 65535, 256, 1), UINT8)])),
    'over_elements.xdnm': model(graph([tensor('in', (1, 4097, 4096, 1))], [tensor('out', (1, 1, 1, 1))])),
    # Every dimension at its limit: the element count passes what int64_t holds.
    'overflow_shape.xdnm': model(graph([tensor('in', (65535,) * 4)], [tensor('out', (65535,) * 4)])),
    'over_dimension.xdnm': model(graph([tensor('in', (1, 65536, 1, 1))], [tensor('out', (1, 1, 1, 1))])),
    'over_name.xdnm': model(graph([tensor('n' * 64, (1, 1, 1, 1))], [tensor('out', (1, 1, 1, 1))])),
    # 16 inputs, 16 outputs and 64 operations in one graph; one more of each.
    'limit_counts.xdnm': model(graph(*many_tensors())),
    'over_ops.xdnm': model(graph(many_tensors()[0], many_tensors()[1], many_tensors()[2] + [op(COPY, 0, 16)])),
    'over_inputs.xdnm': model(graph(many_tensors()[0] + [tensor('i16', (1, 1, 2, 2))], many_tensors()[1])),
    # 16 graphs; a count of 17.
    'limit_graphs.xdnm': model(*[small_graph(str(k)) for k in range(16)]),
    'over_graphs.xdnm': model(*[small_graph(str(k)) for k in range(17)]),
    # Within every format limit, but a session would take 8.25 GiB: 32
    # padded float tensors of 2^24 elements, 256 MiB each.
    'over_net_memory.xdnm': model(graph(
        [tensor(chr(ord('a') + k), (1, 4096, 4096, 1), FLOAT32_PADDED) for k in range(16)],
        [tensor(chr(ord('A') + k), (1, 4096, 4096, 1), FLOAT32_PADDED) for k in range(16)])),
    # 16 sections, one of 256 entries; one entry more.
    'limit_sections.xdnl': lora([[(s % 2, s % 2, (0.5, 1.0))] * (256 if s == 0 else 1) for s in range(16)]),
    'over_entries.xdnl': lora([[(0, 0, (1.0,))] * 257]),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus_model')
for name, data in SEEDS.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
    print(f'{name}: {len(data)} bytes')
