// SPDX-License-Identifier: Apache-2.0
// Buffers of the memory-pool stand-in bound to host tensors by descriptor:
// what the caller writes through the pool's address the runtime reads, and
// what the runtime writes the caller reads back, at offset 0 and beyond.
#include <gtest/gtest.h>

#include <cstring>

#include "xamo_mempool_host.h"
#include "xdnn_test_support.h"

namespace {

struct PoolBuffer {
  MemPoolBuffer record{};
  explicit PoolBuffer(int size) { MemPoolAlloc(pool(), size, "xdnn", "test", &record, 1, nullptr); }
  ~PoolBuffer() { MemPoolFree(pool(), record.addr); }
  static void* pool() { return reinterpret_cast<void*>(0x1); }
  float* floats() const { return static_cast<float*>(record.addr); }
};

// Binds by descriptor the way the inference helper does: with the offset
// form when the buffer does not start the memory behind its descriptor.
int bind(xdnn_tensor_t tensor, const PoolBuffer& buffer, int size) {
  if (buffer.record.offset < 1) return xdnnTensorSetHostBufferIon(tensor, buffer.record.addr, size, buffer.record.fd);
  return xdnnTensorSetOffsetedHostBuffer(tensor, buffer.record.addr, size, buffer.record.fd, buffer.record.offset);
}

TEST(XdnnRuntimePool, PoolShareBuffersAreSharedWithTheRuntime) {
  const std::vector<uint8_t> model = xdnn_test::compileModel(
      "input in 1 2 2 2 float32\noutput out 1 2 2 2 float32\nop scale_bias in out 3 -1 0.5 2\n");
  xdnn_net_t net = xdnnNetCreate();
  ASSERT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0), XDNN_OK);
  xdnn_session_t session = xdnnNetCreateSession(net, "pool");
  for (int offset : {0, 4096}) {
    SCOPED_TRACE(offset);
    xamo_mempool_host_set_share_offset(offset);
    const int bytes = 8 * 4;
    PoolBuffer input(bytes), output(bytes);
    ASSERT_NE(input.record.addr, nullptr);
    ASSERT_GE(input.record.fd, 0);
    ASSERT_EQ(input.record.offset, offset);
    xdnn_tensor_t in = xdnnTensorCreate(1, 2, 2, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
    xdnn_tensor_t out = xdnnTensorCreate(1, 2, 2, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
    ASSERT_EQ(bind(in, input, bytes), XDNN_OK);
    ASSERT_EQ(bind(out, output, bytes), XDNN_OK);
    for (int i = 0; i < 8; ++i) input.floats()[i] = static_cast<float>(i);
    ASSERT_EQ(xdnnTensorUpload(xdnnSessionGetInputTensorByIndex(session, 0), in), XDNN_OK);
    ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
    ASSERT_EQ(xdnnTensorDownload(xdnnSessionGetOutputTensorByIndex(session, 0), out), XDNN_OK);
    for (int i = 0; i < 8; ++i) {
      float expected = i % 2 == 0 ? i * 3.0f + 0.5f : i * -1.0f + 2.0f;
      EXPECT_EQ(output.floats()[i], expected) << i;
    }
    EXPECT_EQ(xdnnTensorDestroy(in), XDNN_OK);
    EXPECT_EQ(xdnnTensorDestroy(out), XDNN_OK);
  }
  xamo_mempool_host_set_share_offset(0);
  EXPECT_EQ(xdnnNetDestroy(net), XDNN_OK);
  EXPECT_EQ(xamo_mempool_host_outstanding_buffers(), 0);
  EXPECT_EQ(xdnn_host_live_tensors(), 0);
}

}  // namespace
