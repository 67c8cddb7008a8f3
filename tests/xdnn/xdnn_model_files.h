// SPDX-License-Identifier: Apache-2.0
// Model and LoRA files for the host runtime, written from their text
// description into the test work folder.
#ifndef XAMO_TESTS_XDNN_XDNN_MODEL_FILES_H
#define XAMO_TESTS_XDNN_XDNN_MODEL_FILES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "lora_format.h"
#include "model_format.h"
#include "model_text.h"
#include "platform/xdnn_runtime.h"

namespace xamo_test {

// Files are named after the running test as well, since test cases run as
// parallel processes that share the work folder.
inline std::string writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string owner = currentTestName();
  std::string path = scratchPath("xdnn", owner.empty() ? name : owner + "." + name);
  EXPECT_TRUE(writeFile(path, bytes)) << path;
  return path;
}

// Compiles `text` (the model tool's description) into a model file.
inline std::string writeModel(const std::string& name, const std::string& text) {
  xdnn_host::Model model;
  std::string why;
  EXPECT_TRUE(xdnn_host::parseModelText(text, model, why)) << why;
  return writeBytes(name, xdnn_host::encodeModel(model));
}

inline std::string writeLora(const std::string& name, const std::string& text) {
  xdnn_host::LoraFile lora;
  std::string why;
  EXPECT_TRUE(xdnn_host::parseLoraText(text, lora, why)) << why;
  return writeBytes(name, xdnn_host::encodeLora(lora));
}

// The file of one graph of these tensors and no operation, encoded without
// the format's checks so that it may break them.
inline std::vector<uint8_t> uncheckedModel(std::vector<xdnn_host::TensorDesc> inputs,
                                           std::vector<xdnn_host::TensorDesc> outputs) {
  xdnn_host::Model model;
  model.graphs.resize(1);
  model.graphs[0].inputs = std::move(inputs);
  model.graphs[0].outputs = std::move(outputs);
  return xdnn_host::encodeModel(model);
}

inline xdnn_host::TensorDesc tensorDesc(const std::string& name, int32_t n, int32_t h, int32_t w, int32_t c,
                                        int32_t type) {
  xdnn_host::TensorDesc t;
  t.name = name;
  t.n = n;
  t.h = h;
  t.w = w;
  t.c = c;
  t.type = type;
  return t;
}

// 101 bytes: float32 "in" and "out" of 65535 x 65535 x 65535 x 65535, each
// dimension within its limit, the product past what int64_t holds.
inline std::vector<uint8_t> overflowingShapeModel() {
  return uncheckedModel({tensorDesc("in", 65535, 65535, 65535, 65535, XDNN_TYPE_FLOAT32)},
                        {tensorDesc("out", 65535, 65535, 65535, 65535, XDNN_TYPE_FLOAT32)});
}

// 1,208 bytes: 16 inputs and 16 outputs of 1x4096x4096x1 padded float32,
// every tensor within the format's limits (2^24 elements) but stored with
// four channels: 256 MiB each, 8 GiB for the tensors of one session and
// 256 MiB more of working memory.
inline std::vector<uint8_t> gigabyteSessionModel() {
  std::vector<xdnn_host::TensorDesc> inputs, outputs;
  for (char i = 0; i < 16; ++i) {
    const std::string in(1, static_cast<char>('a' + i)), out(1, static_cast<char>('A' + i));
    inputs.push_back(tensorDesc(in, 1, 4096, 4096, 1, XDNN_TYPE_FLOAT32_PADDED));
    outputs.push_back(tensorDesc(out, 1, 4096, 4096, 1, XDNN_TYPE_FLOAT32_PADDED));
  }
  return uncheckedModel(inputs, outputs);
}

// One float32 input "in" and one output "out" of 1x4x4x3: out = in * 2 + 1
// in every channel.
inline const char* scaleModelText() {
  return "graph\n"
         "input in 1 4 4 3 float32\n"
         "output out 1 4 4 3 float32\n"
         "op scale_bias in out 2 2 2 1 1 1\n";
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_XDNN_XDNN_MODEL_FILES_H
