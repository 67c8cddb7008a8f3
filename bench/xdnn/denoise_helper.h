// SPDX-License-Identifier: Apache-2.0
// What the TFLite benchmarks share: the host runtime's call log switched off,
// and an XDNNHelper on a network of one input and one output (the sample's
// denoise network: "luma" in, "denoised" out), one thread, bound in place to
// the benchmark's own planes on the back end it forces.
#ifndef XAMO_BENCH_XDNN_DENOISE_HELPER_H
#define XAMO_BENCH_XDNN_DENOISE_HELPER_H

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>

#include "hux/xdnn_helper.h"

namespace xamo_bench {

inline void setCallLog(int enabled) {
  void* lib = dlopen("libxdnn.so", RTLD_NOW);
  auto fn = lib != nullptr ? reinterpret_cast<void (*)(int)>(dlsym(lib, "xdnn_host_set_call_log")) : nullptr;
  if (fn == nullptr) abort();
  fn(enabled);
}

// Initialises `helper` on `model` (one input `inName`, one output `outName`)
// with the back end XDNN_HOST_TFLITE_BACKEND names `backend`, binds `input`
// and `output` and runs once (the first run links the output in place).
// False, with the state skipped, on a failure.
inline bool bindHelper(benchmark::State& state, hux::XDNNHelper& helper, const char* model, int inferType,
                       const char* backend, const char* inName, void* input, int inputBytes, const char* outName,
                       void* output, int outputBytes) {
  hux::XDNNInitParam param;
  param.modelPath = model;
  param.inferType = inferType;
  param.threadsNum = 1;
  param.iNodeCfgs.push_back({inName, false, 0});
  param.oNodeCfgs.push_back({outName, false, 0});
  hux::XDNNBuff in, out;
  setenv("XDNN_HOST_TFLITE_BACKEND", backend, 1);
  const int init = helper.init(param);
  unsetenv("XDNN_HOST_TFLITE_BACKEND");
  if (init != 0 || helper.getBuff(in, hux::XDNN_BUFF_INPUT, 0, inName) != 0 ||
      helper.getBuff(out, hux::XDNN_BUFF_OUTPUT, 0, outName) != 0) {
    state.SkipWithError("setup failed");
    return false;
  }
  in.data = input;
  in.size = inputBytes;
  out.data = output;
  out.size = outputBytes;
  if (helper.setBuff(in, hux::XDNN_BUFF_INPUT, 0, inName) != 0 ||
      helper.setBuff(out, hux::XDNN_BUFF_OUTPUT, 0, outName) != 0) {
    state.SkipWithError("binding failed");
    return false;
  }
  helper.run();
  return true;
}

// The sample's denoise network: "luma" in, "denoised" out.
inline bool bindDenoiseHelper(benchmark::State& state, hux::XDNNHelper& helper, const char* model, int inferType,
                              const char* backend, void* input, int inputBytes, void* output, int outputBytes) {
  return bindHelper(state, helper, model, inferType, backend, "luma", input, inputBytes, "denoised", output,
                    outputBytes);
}

}  // namespace xamo_bench

#endif  // XAMO_BENCH_XDNN_DENOISE_HELPER_H
