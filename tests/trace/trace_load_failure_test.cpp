// SPDX-License-Identifier: Apache-2.0
// The trace table when libcutils.so cannot be used: one error line at the
// first trace operation, then silence, and the library closed again. Each
// case is its own process, started with a library path that holds the
// library, a variant of it without one entry point, or nothing (see
// CMakeLists.txt); XAMO_EXPECT_MISSING names the entry point the variant lacks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_trace.h"
#include "hux/hux_utils.h"

namespace {

void traceEverything() {
  hux::ScopeTrace section("decode");
  hux::ScopeTrace::traceInt64Body("frames", 3);
  hux::ScopeTrace::traceAsyncBegBody("upload", 1);
  hux::ScopeTrace::traceAsyncEndBody("upload", 1);
}

void expectOnlyLineAfterSilence(const std::string& expected) {
  setenv("XAMO_TRACE_TAGS", "c00", 1);
  hux::setIntProperty("vendor.xamo.algo.trace", 1);
  xamo_test::LogCapture capture;
  traceEverything();
  traceEverything();
  xamo_test::LogLine line = capture.single();
  EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
  EXPECT_EQ(line.tag, "ALGO_BASE");
  EXPECT_EQ(line.text.rfind("[entry_table.cpp:", 0), 0u) << line.text;
  EXPECT_EQ(xamo_test::stripHead(line.text), expected);
  void* stillOpen = dlopen("libcutils.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(stillOpen, nullptr) << "the library stayed open after the failure";
  if (stillOpen != nullptr) dlclose(stillOpen);
}

}  // namespace

TEST(TraceLoadFailure, MissingEntryPoint) {
  const char* missing = getenv("XAMO_EXPECT_MISSING");
  ASSERT_NE(missing, nullptr) << "run through ctest, which names the missing entry point";
  const std::string variant = std::string(XAMO_BINARY_DIR) + "/platform/variants/cutils_no_" +
                              missing + "/libcutils.so";
  // The loader's own text for this symbol, as the error line carries it.
  void* library = dlopen(variant.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  dlerror();
  EXPECT_EQ(dlsym(library, missing), nullptr);
  const std::string loaderText = dlerror();
  dlclose(library);
  expectOnlyLineAfterSilence(std::string("dlsym(") + missing + ") failed! " + loaderText);
}

TEST(TraceLoadFailure, MissingLibrary) {
  expectOnlyLineAfterSilence(
      "dlopen(libcutils.so) failed! dlerror libcutils.so: cannot open shared object file: No "
      "such file or directory");
}
