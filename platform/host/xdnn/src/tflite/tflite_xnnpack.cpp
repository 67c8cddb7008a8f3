// SPDX-License-Identifier: Apache-2.0
// The XNNPACK executor: the subgraph of a session's network made into an
// XNNPACK runtime, run over the callers' memory.
#include "tflite/tflite_xnnpack.h"

#include <pthreadpool.h>
#include <xnnpack.h>

#include <new>
#include <vector>

#include "diagnostics.h"
#include "platform/xdnn_runtime.h"
#include "tflite/tflite_xnnpack_subgraph.h"

namespace xdnn_host {

static_assert(XNN_EXTRA_BYTES <= kTfliteInputSlack, "inputs must leave the bytes XNNPACK may read past them");

namespace {

// Owns everything one session needs to run a network: the copied weights, the optional thread
// pool, the XNNPACK runtime and the addresses it is bound to. create() must succeed before run(),
// which uses mRuntime without a check.
class XnnpackExecutor : public TfliteExecutor {
 public:
  XnnpackExecutor(std::shared_ptr<const void> keepAlive, size_t inputs, size_t outputs)
      : mKeepAlive(std::move(keepAlive)), mInputs(inputs), mExternal(inputs + outputs) {
    // External value ids follow the order the subgraph gives them: with 1 input and 2 outputs, id
    // 0 is the input and ids 1 and 2 are the outputs.
    for (size_t i = 0; i < mExternal.size(); ++i) mExternal[i] = {static_cast<uint32_t>(i), nullptr};
  }
  ~XnnpackExecutor() override {
    // The runtime goes before the pool it was created with. mWeights, a member, is freed only
    // after this body, so the runtime never outlives its constants.
    if (mRuntime != nullptr) xnn_delete_runtime(mRuntime);
    if (mPool != nullptr) pthreadpool_destroy(mPool);
  }

  int create(const TfliteGraph& graph, int threads, std::string& why) {
    XnnpackSubgraph subgraph = defineXnnpackSubgraph(graph, &mWeights, true, why);
    if (!subgraph) return XDNN_ERR_UNSUPPORTED;
    // With one thread mPool stays null, and XNNPACK runs on the calling thread.
    if (threads > 1) {
      mPool = pthreadpool_create(static_cast<size_t>(threads));
      if (mPool == nullptr) {
        why = "no thread pool of " + std::to_string(threads) + " threads";
        return XDNN_ERR_NO_MEMORY;
      }
    }
    // The subgraph is only a local: once the runtime exists it is released on return, while the
    // constants it pointed to stay in mWeights.
    const xnn_status status = xnn_create_runtime_v2(subgraph.get(), mPool, 0, &mRuntime);
    if (status == xnn_status_out_of_memory) {
      why = "no memory for the XNNPACK runtime";
      return XDNN_ERR_NO_MEMORY;
    }
    if (status != xnn_status_success) {
      why = "XNNPACK cannot make a runtime of this network";
      return XDNN_ERR_UNSUPPORTED;
    }
    return XDNN_OK;
  }

  size_t inputSlack() const override { return XNN_EXTRA_BYTES; }

  int run(void* const* inputs, void* const* outputs) override {
    // Set up again only when a buffer moved: runs over the same memory go
    // straight to the operators.
    bool moved = !mSetUp;
    for (size_t i = 0; i < mExternal.size(); ++i) {
      void* data = i < mInputs ? inputs[i] : outputs[i - mInputs];
      moved |= mExternal[i].data != data;
      mExternal[i].data = data;
    }
    if (moved) {
      // A failed setup leaves mSetUp false, so the next run tries again even when the addresses
      // are the same.
      mSetUp = xnn_setup_runtime(mRuntime, mExternal.size(), mExternal.data()) == xnn_status_success;
      if (!mSetUp) {
        writeDiagnostic("TFLite run failed: XNNPACK could not set up the run");
        return XDNN_ERR_BAD_STATE;
      }
    }
    if (xnn_invoke_runtime(mRuntime) != xnn_status_success) {
      writeDiagnostic("TFLite run failed: XNNPACK could not run the network");
      return XDNN_ERR_BAD_STATE;
    }
    return XDNN_OK;
  }

 private:
  std::shared_ptr<const void> mKeepAlive;
  XnnpackWeights mWeights;
  size_t mInputs;
  std::vector<xnn_external_value> mExternal;
  pthreadpool_t mPool = nullptr;
  xnn_runtime_t mRuntime = nullptr;
  bool mSetUp = false;
};

}  // namespace

int createXnnpackExecutor(std::shared_ptr<const void> keepAlive, const TfliteGraph& graph, int threads,
                          std::unique_ptr<TfliteExecutor>& executor, std::string& why) {
  std::unique_ptr<XnnpackExecutor> made(
      new (std::nothrow) XnnpackExecutor(std::move(keepAlive), graph.inputs.size(), graph.outputs.size()));
  if (!made) return XDNN_ERR_NO_MEMORY;
  // `executor` is assigned only on success; a failure destroys the half-made object and leaves the
  // caller's pointer alone.
  const int result = made->create(graph, threads, why);
  if (result != XDNN_OK) return result;
  executor = std::move(made);
  return XDNN_OK;
}

}  // namespace xdnn_host
