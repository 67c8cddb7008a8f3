// SPDX-License-Identifier: Apache-2.0
// The sample's denoise CNN at 640x480 through XDNNHelper::run on the host
// runtime's two TFLite back ends, one thread each:
//   CnnUint8, CnnFloat  XNNPACK (ours) against Arm NN's reference backend
//                       (baseline), in uint8 and in float32;
//   CnnXnnpack          XDNNHelper::run on XNNPACK against the same XNNPACK
//                       calls made directly (the network defined with
//                       xnn_define_*, set up once over the same planes).
// XDNN_HOST_TFLITE_BACKEND forces each helper's back end.
#include <benchmark/benchmark.h>
#include <xnnpack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "hux/xdnn_helper.h"
#include "platform/xdnn_runtime.h"
#include "tflite/tflite_graph.h"
#include "support/bench_measure.h"

#include "denoise_helper.h"

namespace {

constexpr int kW = 640, kH = 480, kPixels = kW * kH;
// Room after the input for the bytes XNNPACK may read past it, so that the
// helper's input is taken in place as the direct calls' is.
constexpr int kSlack = 64;

template <typename T>
struct Planes {
  alignas(64) T input[kPixels + kSlack / sizeof(T)];
  alignas(64) T output[kPixels];
  Planes() {
    for (int i = 0; i < kPixels; ++i) {
      const int code = (i * 7 + i / kW * 3) & 0xFF;
      input[i] = static_cast<T>(sizeof(T) == 1 ? code : code / 255.0);
    }
  }
};

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// XDNNHelper::run on `model` with the back end `backend` forces, over
// host planes of type T (inference type 3 takes 8-bit ones, 1 float32).
template <typename T>
void helperRun(benchmark::State& state, const char* model, const char* backend) {
  xamo_bench::setCallLog(0);
  static Planes<T> planes;
  const int inferType = sizeof(T) == 1 ? 3 : 1;
  hux::XDNNHelper helper(inferType);
  if (!xamo_bench::bindDenoiseHelper(state, helper, model, inferType, backend, planes.input,
                                     static_cast<int>(sizeof(planes.input)), planes.output,
                                     static_cast<int>(sizeof(planes.output)))) {
    return;
  }
  // A run takes milliseconds: two counted calls suffice.
  xamo_bench::run(
      state, [&] {
        if (helper.run() != 0) state.SkipWithError("run failed");
      },
      2);
  benchmark::DoNotOptimize(planes.output);
  helper.deinit();
}

void BM_CnnUint8_Ours(benchmark::State& state) { helperRun<uint8_t>(state, XAMO_DENOISE_CNN, "xnnpack"); }
void BM_CnnUint8_Baseline(benchmark::State& state) { helperRun<uint8_t>(state, XAMO_DENOISE_CNN, "cpuref"); }
void BM_CnnFloat_Ours(benchmark::State& state) { helperRun<float>(state, XAMO_DENOISE_CNN_FLOAT, "xnnpack"); }
void BM_CnnFloat_Baseline(benchmark::State& state) { helperRun<float>(state, XAMO_DENOISE_CNN_FLOAT, "cpuref"); }
void BM_CnnXnnpack_Ours(benchmark::State& state) { helperRun<uint8_t>(state, XAMO_DENOISE_CNN, "xnnpack"); }

// The CNN's three convolutions (3x3, SAME, stride 1) defined directly, with
// the weights, biases and quantisation of the file.
void BM_CnnXnnpack_Baseline(benchmark::State& state) {
  static Planes<uint8_t> planes;
  const std::vector<uint8_t> file = readFile(XAMO_DENOISE_CNN);
  xdnn_host::TfliteGraph graph;
  std::string why;
  xnn_subgraph_t subgraph = nullptr;
  if (!xdnn_host::readTfliteGraph(file.data(), file.size(), graph, why) || graph.operators.size() != 3 ||
      xnn_initialize(nullptr) != xnn_status_success || xnn_create_subgraph(2, 0, &subgraph) != xnn_status_success) {
    state.SkipWithError("setup failed");
    return;
  }
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<uint32_t> ids(graph.tensors.size(), XNN_INVALID_VALUE_ID);
  auto value = [&](int32_t index, uint32_t external, uint32_t flags) {
    const xdnn_host::TfliteTensor& t = graph.tensors[static_cast<size_t>(index)];
    const std::vector<size_t> dims(t.shape.begin(), t.shape.end());
    const xnn_datatype type = t.type == xdnn_host::kTfliteInt32 ? xnn_datatype_qint32 : xnn_datatype_quint8;
    xnn_define_quantized_tensor_value(subgraph, type, static_cast<int32_t>(t.zeroPoint), t.scale, dims.size(),
                                      dims.data(), t.data, external, flags, &ids[static_cast<size_t>(index)]);
    return ids[static_cast<size_t>(index)];
  };
  value(graph.inputs[0], 0, XNN_VALUE_FLAG_EXTERNAL_INPUT);
  value(graph.outputs[0], 1, XNN_VALUE_FLAG_EXTERNAL_OUTPUT);
  bool defined = true;
  for (const xdnn_host::TfliteOperator& op : graph.operators) {
    const std::vector<int32_t>& in = graph.tensors[static_cast<size_t>(op.inputs[0])].shape;
    const std::vector<int32_t>& w = graph.tensors[static_cast<size_t>(op.inputs[1])].shape;
    const uint32_t input = ids[static_cast<size_t>(op.inputs[0])] != XNN_INVALID_VALUE_ID
                               ? ids[static_cast<size_t>(op.inputs[0])]
                               : value(op.inputs[0], XNN_INVALID_VALUE_ID, 0);
    const uint32_t output = ids[static_cast<size_t>(op.outputs[0])] != XNN_INVALID_VALUE_ID
                                ? ids[static_cast<size_t>(op.outputs[0])]
                                : value(op.outputs[0], XNN_INVALID_VALUE_ID, 0);
    const uint32_t filter = value(op.inputs[1], XNN_INVALID_VALUE_ID, 0);
    const uint32_t bias = value(op.inputs[2], XNN_INVALID_VALUE_ID, 0);
    const float lo = op.activation == xdnn_host::kTfliteActRelu ? 0.0f : -inf;
    if (op.code == xdnn_host::kTfliteDepthwiseConv2d) {
      defined &= xnn_define_depthwise_convolution_2d(subgraph, 1, 1, 1, 1, 3, 3, 1, 1, 1, 1,
                                                     static_cast<uint32_t>(w[3] / in[3]), static_cast<size_t>(in[3]),
                                                     lo, inf, input, filter, bias, output, 0) == xnn_status_success;
    } else {
      defined &= xnn_define_convolution_2d(subgraph, 1, 1, 1, 1, 3, 3, 1, 1, 1, 1, 1, static_cast<size_t>(in[3]),
                                           static_cast<size_t>(w[0]), lo, inf, input, filter, bias, output,
                                           0) == xnn_status_success;
    }
  }
  xnn_runtime_t runtime = nullptr;
  if (!defined || xnn_create_runtime_v2(subgraph, nullptr, 0, &runtime) != xnn_status_success) {
    state.SkipWithError("XNNPACK refused the network");
    xnn_delete_subgraph(subgraph);
    return;
  }
  xnn_delete_subgraph(subgraph);
  const xnn_external_value external[2] = {{0, planes.input}, {1, planes.output}};
  if (xnn_setup_runtime(runtime, 2, external) != xnn_status_success) state.SkipWithError("setup failed");
  xamo_bench::run(
      state, [&] {
        if (xnn_invoke_runtime(runtime) != xnn_status_success) state.SkipWithError("run failed");
      },
      2);
  benchmark::DoNotOptimize(planes.output);
  xnn_delete_runtime(runtime);
}

}  // namespace

BENCHMARK(BM_CnnUint8_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CnnUint8_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CnnFloat_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CnnFloat_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CnnXnnpack_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CnnXnnpack_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
