// SPDX-License-Identifier: Apache-2.0
// XDNNHelper::run on the sample's TFLite denoise network, on the Arm NN back
// end (forced: the CPU types run on XNNPACK by default), against the same
// Arm NN calls made directly (the parser, the backend the runtime picks for
// a CPU inference type, buffers imported in place), and the heap
// allocations made per run on each side.
//
// Arm NN allocates inside every EnqueueWorkload, so the baseline's count is
// what the engine itself costs; the helper's must not exceed it.
#include <armnn/ArmNN.hpp>
#include <armnnTfLiteParser/ITfLiteParser.hpp>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "hux/xdnn_helper.h"
#include "platform/xdnn_runtime.h"

#include "counting_allocator.h"
#include "denoise_helper.h"
#include "support/bench_measure.h"

namespace {

constexpr int kW = 320, kH = 240, kBytes = kW * kH;
constexpr int kInferType = 3;  // a CPU type with 8-bit host tensors

// The luma planes, aligned as the pool's buffers are.
struct Planes {
  alignas(64) uint8_t input[kBytes];
  alignas(64) uint8_t output[kBytes];
  Planes() {
    for (int i = 0; i < kBytes; ++i) input[i] = static_cast<uint8_t>((i * 7 + i / kW * 3) & 0xFF);
  }
};

template <typename Run>
void measure(benchmark::State& state, Run&& run) {
  long runs = 0;
  long before = g_allocations.load();
  // A run takes milliseconds: two counted calls suffice.
  xamo_bench::run(
      state,
      [&] {
        if (!run()) state.SkipWithError("run failed");
        ++runs;
      },
      2);
  state.counters["allocs_per_run"] = runs > 0 ? static_cast<double>(g_allocations.load() - before) / runs : 0.0;
}

void BM_TfliteRun_Ours(benchmark::State& state) {
  xamo_bench::setCallLog(0);
  static Planes planes;
  hux::XDNNHelper helper;
  // The CPU types run on XNNPACK by default; this compares the Arm NN path.
  if (!xamo_bench::bindDenoiseHelper(state, helper, XAMO_DENOISE_CNN, kInferType, "armnn", planes.input, kBytes,
                                     planes.output, kBytes)) {
    return;
  }
  measure(state, [&] { return helper.run() == 0; });
  benchmark::DoNotOptimize(planes.output);
  helper.deinit();
}

void BM_TfliteRun_Baseline(benchmark::State& state) {
  static Planes planes;
  armnnTfLiteParser::ITfLiteParserPtr parser = armnnTfLiteParser::ITfLiteParser::Create();
  armnn::INetworkPtr network = parser->CreateNetworkFromBinaryFile(XAMO_DENOISE_CNN);
  auto input = parser->GetNetworkInputBindingInfo(0, "luma");
  auto output = parser->GetNetworkOutputBindingInfo(0, "denoised");
  armnn::IRuntimePtr runtime = armnn::IRuntime::Create(armnn::IRuntime::CreationOptions());
  const auto& backends = runtime->GetDeviceSpec().GetSupportedBackends();
  armnn::BackendId backend = backends.count(armnn::BackendId("CpuAcc")) != 0 ? "CpuAcc" : "CpuRef";
  armnn::OptimizerOptions options;
  options.m_ImportEnabled = true;
  armnn::NetworkId id = 0;
  std::string message;
  if (runtime->LoadNetwork(id, armnn::Optimize(*network, {backend}, runtime->GetDeviceSpec(), options), message,
                           armnn::INetworkProperties(true, true)) != armnn::Status::Success) {
    state.SkipWithError("setup failed");
    return;
  }
  armnn::InputTensors inputs{{input.first, armnn::ConstTensor(input.second, planes.input)}};
  armnn::OutputTensors outputs{{output.first, armnn::Tensor(output.second, planes.output)}};
  measure(state, [&] { return runtime->EnqueueWorkload(id, inputs, outputs) == armnn::Status::Success; });
  benchmark::DoNotOptimize(planes.output);
  runtime->UnloadNetwork(id);
}

}  // namespace

BENCHMARK(BM_TfliteRun_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TfliteRun_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
