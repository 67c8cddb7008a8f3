// Model and LoRA files for the host runtime, written from their text
// description into the test work folder.
#ifndef XAMO_TESTS_XDNN_MODEL_FILES_H
#define XAMO_TESTS_XDNN_MODEL_FILES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lora_format.h"
#include "model_format.h"
#include "model_text.h"

namespace xamo_test {

// Files are named after the running test as well, since test cases run as
// parallel processes that share the work folder.
inline std::string writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string owner = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() + "."
                                      : std::string();
  std::string path = std::string(XAMO_TEST_WORK_DIR) + "/" + owner + name;
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return path;
  if (!bytes.empty()) {
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  }
  fclose(file);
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

// One float32 input "in" and one output "out" of 1x4x4x3: out = in * 2 + 1
// in every channel.
inline const char* scaleModelText() {
  return "graph\n"
         "input in 1 4 4 3 float32\n"
         "output out 1 4 4 3 float32\n"
         "op scale_bias in out 2 2 2 1 1 1\n";
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_XDNN_MODEL_FILES_H
