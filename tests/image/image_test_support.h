// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the image tests: guarded pixel buffers and the default
// Debugger's dump settings for the span of a test. Files and scratch folders:
// common/files.h.
#ifndef XAMO_TESTS_IMAGE_IMAGE_TEST_SUPPORT_H
#define XAMO_TESTS_IMAGE_IMAGE_TEST_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/files.h"
#include "hux/hux_debug.h"

namespace xamo_test {

// `size` bytes that end where an inaccessible page begins, so that reading
// one byte past the end faults (with or without a sanitizer).
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : mSize(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mMapped = ((size + page - 1) / page + 1) * page;
    mBase = static_cast<uint8_t*>(
        mmap(nullptr, mMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(mBase + mMapped - page, page, PROT_NONE);
    mData = mBase + mMapped - page - size;
  }
  ~GuardedBuffer() { munmap(mBase, mMapped); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return mData; }
  size_t size() const { return mSize; }

 private:
  size_t mSize;
  size_t mMapped;
  uint8_t* mBase;
  uint8_t* mData;
};

// Sets the default Debugger's dump fields and log level; restores them on
// destruction.
class DumpSettings {
 public:
  DumpSettings(int dumpLevel, const std::string& path, const std::string& prefix)
      : mSaved(*hux::Default::getDebugger()) {
    hux::Debugger* debugger = hux::Default::getDebugger();
    debugger->mDumpLevel = dumpLevel;
    debugger->mDumpPath = path;
    debugger->mDumpFilePrefix = prefix;
  }
  ~DumpSettings() { *hux::Default::getDebugger() = mSaved; }
  DumpSettings(const DumpSettings&) = delete;
  DumpSettings& operator=(const DumpSettings&) = delete;

 private:
  hux::Debugger mSaved;
};

// A fixture whose test has a fresh folder of its own (common/scratch.h),
// into which the default Debugger dumps (prefix "cam") for the span of the
// test.
class DumpFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir = freshTestDir("image");
    ASSERT_FALSE(mDir.empty());
    mSettings.reset(new DumpSettings(1, mDir, "cam"));
  }
  // A file in the folder, and a dump file in it named "cam_<tail>".
  std::string file(const std::string& name) const { return mDir + "/" + name; }
  std::string path(const std::string& tail) const { return mDir + "/cam_" + tail; }

  std::string mDir;
  std::unique_ptr<DumpSettings> mSettings;
};

// The default Debugger's log level for the span of a test (7: every line,
// verbose ones included).
class LogLevel {
 public:
  explicit LogLevel(int level) : mSaved(hux::Default::getDebugger()->mLogLevel) {
    hux::Default::getDebugger()->mLogLevel = level;
  }
  ~LogLevel() { hux::Default::getDebugger()->mLogLevel = mSaved; }
  LogLevel(const LogLevel&) = delete;
  LogLevel& operator=(const LogLevel&) = delete;

 private:
  int mSaved;
};

// Byte i of a test pattern: distinct for neighbouring bytes, never constant.
inline uint8_t patternByte(size_t i, unsigned seed) {
  return static_cast<uint8_t>((i * 131u + seed * 29u + (i >> 8) * 7u) & 0xFF);
}

inline void fillPattern(uint8_t* data, size_t size, unsigned seed) {
  for (size_t i = 0; i < size; ++i) data[i] = patternByte(i, seed);
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_IMAGE_IMAGE_TEST_SUPPORT_H
