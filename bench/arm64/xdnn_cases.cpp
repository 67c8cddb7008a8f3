// SPDX-License-Identifier: Apache-2.0
// The inference helper's run of the sample's TFLite denoise network at
// 320x240 on XNNPACK (inference type 3, one thread), per multiply-add of
// the network: three 3x3 convolutions, 1 to 4 channels, depthwise over 4,
// 4 to 1, so 9 * (4 + 4 + 4) multiply-adds per pixel.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "arm64/insn_case.h"
#include "hux/xdnn_helper.h"

namespace xamo_insn {
#if defined(XAMO_DENOISE_CNN)
namespace {

constexpr int kW = 320, kH = 240, kPixels = kW * kH;
constexpr double kMultiplyAdds = 9.0 * (4 + 4 + 4) * kPixels;

struct Denoise {
  hux::XDNNHelper helper{3};
  // Room after the input for the bytes XNNPACK may read past it.
  std::vector<uint8_t> input = std::vector<uint8_t>(kPixels + 64);
  std::vector<uint8_t> output = std::vector<uint8_t>(kPixels);
  ~Denoise() { helper.deinit(); }
};

bool switchCallLogOff() {
  void* lib = dlopen("libxdnn.so", RTLD_NOW);
  auto fn = lib != nullptr ? reinterpret_cast<void (*)(int)>(dlsym(lib, "xdnn_host_set_call_log")) : nullptr;
  if (fn != nullptr) fn(0);
  return fn != nullptr;
}

Body denoiseRun() {
  if (!switchCallLogOff()) {
    fprintf(stderr, "no host inference runtime\n");
    return Body();
  }
  auto d = std::make_shared<Denoise>();
  for (int i = 0; i < kPixels; ++i) d->input[i] = static_cast<uint8_t>((i * 7 + i / kW * 3) & 0xFF);
  hux::XDNNInitParam param;
  param.modelPath = XAMO_DENOISE_CNN;
  param.inferType = 3;
  param.threadsNum = 1;
  param.iNodeCfgs.push_back({"luma", false, 0});
  param.oNodeCfgs.push_back({"denoised", false, 0});
  setenv("XDNN_HOST_TFLITE_BACKEND", "xnnpack", 1);
  const int init = d->helper.init(param);
  unsetenv("XDNN_HOST_TFLITE_BACKEND");
  hux::XDNNBuff in, out;
  if (init != 0 || d->helper.getBuff(in, hux::XDNN_BUFF_INPUT, 0, "luma") != 0 ||
      d->helper.getBuff(out, hux::XDNN_BUFF_OUTPUT, 0, "denoised") != 0) {
    fprintf(stderr, "the helper did not initialise on XNNPACK\n");
    return Body();
  }
  in.data = d->input.data();
  in.size = kPixels;
  out.data = d->output.data();
  out.size = kPixels;
  if (d->helper.setBuff(in, hux::XDNN_BUFF_INPUT, 0, "luma") != 0 ||
      d->helper.setBuff(out, hux::XDNN_BUFF_OUTPUT, 0, "denoised") != 0 || d->helper.run() != 0) {
    fprintf(stderr, "the helper did not run\n");
    return Body();
  }
  return repeat([d] {
    keep(d->helper.run());
    keep(d->output.data());
  });
}

}  // namespace

std::vector<Case> xdnnCases() {
  return {{"TfliteXnnpackRun", "multiply-add", kMultiplyAdds, 1,
           "XDNNHelper::run of the TFLite denoise CNN at 320x240 on XNNPACK, one thread",
           denoiseRun, Setup()}};
}
#else
// A build without the host inference runtime has no case here.
std::vector<Case> xdnnCases() { return {}; }
#endif

}  // namespace xamo_insn
