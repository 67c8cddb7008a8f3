// SPDX-License-Identifier: Apache-2.0
// XDNNHelper::run against the same runtime calls made directly, on the same
// small model, and the heap allocations made during run.
//
// Both sides run the host runtime with its call log off. Allocations are
// counted by replacing operator new and (with glibc) the C heap's malloc
// family for the whole process; the count per run is reported as the
// counter "allocs_per_run".
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "hux/xdnn_helper.h"
#include "model_format.h"
#include "model_text.h"
#include "platform/xdnn_runtime.h"

#include "counting_allocator.h"
#include "support/bench_measure.h"

namespace {

// These must match the shapes written in the model text below. They give 16 * 16 * 3 = 768 floats,
// or 3072 bytes.
constexpr int kH = 16, kW = 16, kC = 3;
constexpr int kElements = kH * kW * kC;
constexpr int kBytes = kElements * 4;

// Writes the model on the first call and returns the same path afterwards, so both benchmarks load
// one file and either can run alone under a filter. Callers ask for it before they read the
// allocation counter, which keeps its own allocations out of the results.
std::string modelFile() {
  static const std::string path = [] {
    std::string file = std::string(XAMO_BENCH_WORK_DIR) + "/xdnn_bench_scale.xdnn";
    xdnn_host::Model model;
    std::string why;
    std::string text = "graph\ninput in 1 16 16 3 float32\noutput out 1 16 16 3 float32\n"
                       "op scale_bias in out 2 2 2 1 1 1\n";
    if (!xdnn_host::parseModelText(text, model, why)) {
      fprintf(stderr, "model: %s\n", why.c_str());
      abort();
    }
    std::vector<uint8_t> bytes = xdnn_host::encodeModel(model);
    FILE* out = fopen(file.c_str(), "wb");
    if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) abort();
    fclose(out);
    return file;
  }();
  return path;
}

// The handle is opened once and never closed, so function pointers taken from it stay valid until
// the process ends.
void* runtimeLibrary() {
  static void* lib = dlopen("libxdnn.so", RTLD_NOW);
  if (lib == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    abort();
  }
  return lib;
}

// dlsym returns an untyped address, so nothing checks that Fn fits the symbol. Callers that pass
// decltype(&function) take the type from the runtime's header without linking against the library.
template <typename Fn>
Fn entry(const char* name) {
  auto fn = reinterpret_cast<Fn>(dlsym(runtimeLibrary(), name));
  if (fn == nullptr) abort();
  return fn;
}

void setCallLog(int enabled) { entry<void (*)(int)>("xdnn_host_set_call_log")(enabled); }

// The descriptor borrows data and does not own it. The caller must supply room for kElements
// floats and keep it alive while the buffer is bound.
hux::XDNNBuff floatBuff(float* data) {
  hux::XDNNBuff buff;
  buff.shape_nhwc[0] = 1;
  buff.shape_nhwc[1] = kH;
  buff.shape_nhwc[2] = kW;
  buff.shape_nhwc[3] = kC;
  buff.type = XDNN_TYPE_FLOAT32;
  buff.size = kBytes;
  buff.data = data;
  return buff;
}

void BM_Run_Ours(benchmark::State& state) {
  setCallLog(0);
  // Declared before the helper, so these vectors are destroyed after it, on the early return as
  // well.
  std::vector<float> input(kElements, 0.5f), output(kElements);
  hux::XDNNInitParam param;
  param.modelPath = modelFile();
  // Inference type and thread count must equal the values given to setType and setThreads in the
  // baseline.
  param.inferType = 1;
  param.threadsNum = 1;
  param.iNodeCfgs.resize(1);
  param.iNodeCfgs[0].nodeName = "in";
  param.oNodeCfgs.resize(1);
  param.oNodeCfgs[0].nodeName = "out";
  hux::XDNNHelper helper;
  hux::XDNNBuff in = floatBuff(input.data());
  hux::XDNNBuff out = floatBuff(output.data());
  // The hook is live: setting up allocates (entries, names, the runtime's net).
  long setupStart = g_allocations.load();
  int setup = helper.init(param);
  // Covers init alone, since the buffers are bound only afterwards.
  state.counters["setup_allocs"] = static_cast<double>(g_allocations.load() - setupStart);
  if (setup != 0 || helper.setBuff(in, hux::XDNN_BUFF_INPUT, 0, "in") != 0 ||
      helper.setBuff(out, hux::XDNN_BUFF_OUTPUT, 0, "out") != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  // Counts the calls of the timed loop and the counted calls after it, because the allocation
  // window spans both.
  long runs = 0;
  long before = g_allocations.load();
  xamo_bench::run(state, [&] {
    // A failed run does not leave the lambda, so it still adds to runs.
    if (helper.run() != 0) state.SkipWithError("run failed");
    ++runs;
  });
  long allocations = g_allocations.load() - before;
  // The window also takes in allocations of the measuring code, such as the entry for
  // "instructions". With 1000 timed and 256 counted calls, one such allocation adds 1 / 1256,
  // about 0.0008, so a tiny fraction does not mean that run allocates.
  state.counters["allocs_per_run"] = runs > 0 ? static_cast<double>(allocations) / runs : 0.0;
  benchmark::DoNotOptimize(output.data());
  helper.deinit();
}

void BM_Run_Baseline(benchmark::State& state) {
  setCallLog(0);
  // All entry points are looked up before measuring, so the loop pays only for calls through
  // pointers.
  auto netCreate = entry<decltype(&xdnnNetCreate)>("xdnnNetCreate");
  auto setType = entry<decltype(&xdnnNetSetInferenceType)>("xdnnNetSetInferenceType");
  auto setThreads = entry<decltype(&xdnnNetSetThreadsNum)>("xdnnNetSetThreadsNum");
  auto loadPath = entry<decltype(&xdnnNetLoadModelFromPath)>("xdnnNetLoadModelFromPath");
  auto createSession = entry<decltype(&xdnnNetCreateSession)>("xdnnNetCreateSession");
  auto warmup = entry<decltype(&xdnnSessionWarmup)>("xdnnSessionWarmup");
  auto unload = entry<decltype(&xdnnNetUnloadModel)>("xdnnNetUnloadModel");
  auto inputTensor = entry<decltype(&xdnnSessionGetInputTensor)>("xdnnSessionGetInputTensor");
  auto outputTensor = entry<decltype(&xdnnSessionGetOutputTensor)>("xdnnSessionGetOutputTensor");
  auto tensorCreate = entry<decltype(&xdnnTensorCreate)>("xdnnTensorCreate");
  auto setHostBuffer = entry<decltype(&xdnnTensorSetHostBuffer)>("xdnnTensorSetHostBuffer");
  auto upload = entry<decltype(&xdnnTensorUpload)>("xdnnTensorUpload");
  auto sessionRun = entry<decltype(&xdnnSessionRun)>("xdnnSessionRun");
  auto download = entry<decltype(&xdnnTensorDownload)>("xdnnTensorDownload");
  auto tensorDestroy = entry<decltype(&xdnnTensorDestroy)>("xdnnTensorDestroy");
  auto releaseSession = entry<decltype(&xdnnNetReleaseSession)>("xdnnNetReleaseSession");
  auto netDestroy = entry<decltype(&xdnnNetDestroy)>("xdnnNetDestroy");

  std::vector<float> input(kElements, 0.5f), output(kElements);
  xdnn_net_t net = netCreate();
  setType(net, 1);
  setThreads(net, 1);
  loadPath(net, modelFile().c_str());
  xdnn_session_t session = createSession(net, "DEFAULT_SESS_NAME");
  warmup(session);
  // The model can go only after the session has been created from it. The session stays in use
  // until the end of the benchmark.
  unload(net);
  xdnn_tensor_t sessionIn = inputTensor(session, "in");
  xdnn_tensor_t sessionOut = outputTensor(session, "out");
  // The host tensors wrap the vectors, while the tensors fetched above belong to the session. Only
  // the two created here are destroyed below.
  xdnn_tensor_t hostIn = tensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  xdnn_tensor_t hostOut = tensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  if (session == nullptr || setHostBuffer(hostIn, input.data(), kBytes) != 0 ||
      setHostBuffer(hostOut, output.data(), kBytes) != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  long runs = 0;
  long before = g_allocations.load();
  xamo_bench::run(state, [&] {
    // One run is upload, execute and download, in that order. The first failure stops the chain,
    // so a failed upload is never followed by a run on old input.
    if (upload(sessionIn, hostIn) != 0 || sessionRun(session) != 0 ||
        download(sessionOut, hostOut) != 0) {
      state.SkipWithError("run failed");
    }
    ++runs;
  });
  long allocations = g_allocations.load() - before;
  state.counters["allocs_per_run"] = runs > 0 ? static_cast<double>(allocations) / runs : 0.0;
  benchmark::DoNotOptimize(output.data());
  // Teardown goes from the host tensors to the session and last to the net, which releaseSession
  // still needs.
  tensorDestroy(hostIn);
  tensorDestroy(hostOut);
  releaseSession(net, session);
  netDestroy(net);
}

}  // namespace

BENCHMARK(BM_Run_Ours);
BENCHMARK(BM_Run_Baseline);
BENCHMARK_MAIN();
