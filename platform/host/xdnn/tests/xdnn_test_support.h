// SPDX-License-Identifier: Apache-2.0
// Small helpers of the runtime tests: models compiled from their text
// description, files in the scratch folder, memfd-backed buffers.
#ifndef XDNN_HOST_TESTS_XDNN_TEST_SUPPORT_H
#define XDNN_HOST_TESTS_XDNN_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model_format.h"
#include "model_text.h"
#include "platform/xdnn_runtime.h"
#include "xdnn_host/xdnn_host.h"

namespace xdnn_test {

inline std::vector<uint8_t> compileModel(const std::string& text) {
  xdnn_host::Model model;
  std::string why;
  EXPECT_TRUE(xdnn_host::parseModelText(text, model, why)) << why;
  return xdnn_host::encodeModel(model);
}

inline std::vector<uint8_t> compileLora(const std::string& text) {
  xdnn_host::LoraFile file;
  std::string why;
  EXPECT_TRUE(xdnn_host::parseLoraText(text, file, why)) << why;
  return xdnn_host::encodeLora(file);
}

inline std::string writeScratch(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = std::string(XAMO_TEST_WORK_DIR) + "/" + name;
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  if (file != nullptr) {
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  return path;
}

// A memfd of `size` bytes mapped read-write, as the memory pool hands out.
class SharedBuffer {
 public:
  explicit SharedBuffer(size_t size) : mSize(size) {
    mFd = memfd_create("xdnn-test", MFD_CLOEXEC);
    if (mFd >= 0 && ftruncate(mFd, static_cast<off_t>(size)) == 0) {
      void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, 0);
      if (base != MAP_FAILED) mBase = static_cast<uint8_t*>(base);
    }
  }
  ~SharedBuffer() {
    if (mBase != nullptr) munmap(mBase, mSize);
    if (mFd >= 0) close(mFd);
  }
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;

  int fd() const { return mFd; }
  uint8_t* data() const { return mBase; }
  float* floats(size_t byteOffset = 0) const { return reinterpret_cast<float*>(mBase + byteOffset); }

 private:
  size_t mSize;
  int mFd = -1;
  uint8_t* mBase = nullptr;
};

// Every record of the call log, oldest first.
inline std::vector<std::string> callLog() {
  std::vector<std::string> calls;
  for (int i = 0; i < xdnn_host_call_count(); ++i) calls.push_back(xdnn_host_call(i));
  return calls;
}

}  // namespace xdnn_test

#endif  // XDNN_HOST_TESTS_XDNN_TEST_SUPPORT_H
