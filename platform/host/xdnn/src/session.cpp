// SPDX-License-Identifier: Apache-2.0
#include "session.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "diagnostics.h"
#include "lora_format.h"
#include "net.h"
#include "platform/xdnn_runtime.h"

namespace xdnn_host {
namespace {

// Shape and type are set first because the strides and the allocation are worked out from them. A
// failed allocation gives null, while a copy of the name that runs out of memory throws, which
// create() catches.
std::unique_ptr<Tensor> makeSessionTensor(const TensorDesc& desc, Session* owner, size_t slack) {
  std::unique_ptr<Tensor> t(new (std::nothrow) Tensor);
  if (!t) return nullptr;
  t->n = desc.n;
  t->h = desc.h;
  t->w = desc.w;
  t->c = desc.c;
  t->format = desc.format;
  t->type = desc.type;
  t->quant = Quantisation{desc.scale, desc.zeroPoint};
  t->owner = owner;
  t->name = desc.name;
  t->inferStrides();
  if (t->allocateHost(slack) != XDNN_OK) return nullptr;
  // A session's memory is the runtime's, not the caller's host memory.
  t->hostPointer = nullptr;
  return t;
}

}  // namespace

// The working arrays hold doubles whatever the element type. For one 1x4x4x3 float32 input and an
// output like it, the tensors take 2 * 192 bytes and the arrays 2 * 48 * 8, so 1152 in all. Tail
// slack for TFLite inputs is not counted.
uint64_t Session::memoryFor(const Graph& graph) {
  uint64_t total = 0;
  int64_t largest = 0;
  for (size_t i = 0; i < graph.tensorCount(); ++i) {
    const TensorDesc& t = graph.tensor(i);
    total += storedBytes(t.n, t.h, t.w, t.c, t.type);
    largest = std::max(largest, t.elements());
  }
  return total + 2 * static_cast<uint64_t>(largest) * sizeof(double);
}

std::unique_ptr<Session> Session::create(Net* net, const std::string& name, const Graph& graph,
                                         std::shared_ptr<const TfliteNetwork> tflite) {
  const uint64_t need = memoryFor(graph);
  // A session without a net is measured against the whole limit alone.
  const uint64_t held = net != nullptr ? net->sessionMemory() : 0;
  // Comparing with the remainder avoids a sum that could wrap, but needs `held` to be at most
  // kMaxNetBytes. With a limit of 100 and 70 held, a need of 30 passes and 31 is refused.
  if (need > kMaxNetBytes - held) {
    writeDiagnostic("session '" + name + "' refused: it needs " + std::to_string(need) + " bytes, the net holds " +
                    std::to_string(held) + " of the " + std::to_string(kMaxNetBytes) + " it may take");
    return nullptr;
  }
  try {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<Session> session(new Session);
    session->mNet = net;
    session->mName = name;
    session->mMemory = need;
    session->mGraph = graph;
    // The parameters as they came with the graph, kept apart from mGraph.ops, which runOps reads
    // and applySection changes.
    session->mBaseOps = graph.ops;
    int64_t largest = 0;
    for (size_t i = 0; i < graph.tensorCount(); ++i) {
      // A TFLite back end may read a little past an input it runs over.
      const size_t slack = tflite && i < graph.inputs.size() ? kTfliteInputSlack : 0;
      std::unique_ptr<Tensor> t = makeSessionTensor(graph.tensor(i), session.get(), slack);
      if (!t) return nullptr;
      largest = std::max(largest, t->elements());
      session->mTensors.push_back(std::move(t));
    }
    if (tflite) {
      TfliteRequest request;
      request.inferenceType = net != nullptr ? net->options.inferenceType : 0;
      request.threads = net != nullptr ? net->options.threads : 1;
      request.session = name;
      // The executor is made while `tflite` still holds the network; the move into the session
      // comes after. A failure here drops the half-built session with its tensors.
      if (createTfliteExecutor(tflite, request, session->mExecutor, session->mBackend) != XDNN_OK) return nullptr;
      session->mTflite = std::move(tflite);
      // Sized once here so that runTflite only fills in the pointers and a run needs no
      // allocation.
      session->mInputMemory.assign(graph.inputs.size(), nullptr);
      session->mOutputMemory.assign(graph.outputs.size(), nullptr);
      return session;
    }
    // Each array fits the largest tensor, so the same pair serves every operation in turn.
    session->mScratch.assign(static_cast<size_t>(largest), 0.0);
    session->mResult.assign(static_cast<size_t>(largest), 0.0);
    return session;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Passing mGraph carries over the parameters in force, including those of an applied section. The
// copy goes through the same memory limit as a new session, and starts without links to host
// tensors.
std::unique_ptr<Session> Session::clone(const std::string& name) const {
  std::unique_ptr<Session> copy = create(mNet, name, mGraph, mTflite);
  if (!copy) return nullptr;
  // create() took the current parameters as the base; this puts the original ones back, so a
  // section applied to the copy starts from the same base as in this session.
  copy->mBaseOps = mBaseOps;
  copy->warm = warm;
  for (size_t i = 0; i < mTensors.size(); ++i) {
    // Both tensors come from the same description, so the sizes agree.
    memcpy(copy->mTensors[i]->bytes, mTensors[i]->bytes, mTensors[i]->sizeInBytes());
  }
  return copy;
}

Tensor* Session::input(int64_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= inputCount()) return nullptr;
  return mTensors[static_cast<size_t>(index)].get();
}

Tensor* Session::output(int64_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= outputCount()) return nullptr;
  // Outputs follow the inputs in mTensors: with two inputs, output(0) is mTensors[2].
  return mTensors[inputCount() + static_cast<size_t>(index)].get();
}

Tensor* Session::findInput(const char* name) const { return findNamed(name, 0, inputCount(), "input"); }

Tensor* Session::findOutput(const char* name) const {
  return findNamed(name, inputCount(), mTensors.size(), "output");
}

// A name the model does not have is answered with the names it has: a
// node configuration's name is most often a guess at them.
Tensor* Session::findNamed(const char* name, size_t first, size_t last, const char* kind) const {
  if (name == nullptr) return nullptr;
  // The range is half open, and the first match wins if a name occurs twice.
  for (size_t i = first; i < last; ++i) {
    if (mTensors[i]->name == name) return mTensors[i].get();
  }
  std::string names;
  for (size_t i = first; i < last; ++i) names += (i == first ? "" : ", ") + mTensors[i]->name;
  writeDiagnostic("session '" + mName + "' has no " + kind + " tensor named '" + name + "'; its " + kind +
                  "s: " + (names.empty() ? "none" : names));
  return nullptr;
}

// Element values as real numbers, in NHWC order.
void Session::loadReal(const Tensor& t, std::vector<double>& out) const {
  // An integer element stands for scale * (stored - zero point): with scale 0.5 and zero point 10,
  // a stored 14 reads as 2.0. `out` is filled densely in NHWC order whatever the tensor's layout,
  // and must already have room for every element.
  const bool quantised = isIntegerType(t.type);
  size_t i = 0;
  t.forEachPosition([&](int64_t b, int64_t y, int64_t x, int64_t ch) {
    double value = loadElement(t.type, t.at(b, y, x, ch));
    out[i++] = quantised ? t.quant.scale * (value - t.quant.zeroPoint) : value;
  });
}

void Session::storeReal(const std::vector<double>& in, Tensor& t) const {
  // The inverse of loadReal: 2.0 with scale 0.5 and zero point 10 goes back as 14. The scale must
  // not be zero for an integer type.
  const bool quantised = isIntegerType(t.type);
  size_t i = 0;
  t.forEachPosition([&](int64_t b, int64_t y, int64_t x, int64_t ch) {
    double value = in[i++];
    storeElement(t.type, t.at(b, y, x, ch), quantised ? value / t.quant.scale + t.quant.zeroPoint : value);
  });
}

// These links are plain pointers that own nothing, so this has to run before the host tensor is
// destroyed, or a later run or download would follow a dangling one.
void Session::forgetHost(const Tensor* host) {
  for (auto& t : mTensors) {
    if (t->registered == host) t->registered = nullptr;
    if (t->imported == host) t->imported = nullptr;
    if (t->resultIn == host) t->resultIn = nullptr;
    if (t->downloadTarget == host) t->downloadTarget = nullptr;
  }
}

bool Session::bindsInPlace(const Tensor& host, const Tensor& t) const {
  if (mExecutor == nullptr || host.type != t.type || host.n != t.n || host.h != t.h || host.w != t.w ||
      host.c != t.c || !host.stridesValid || memcmp(host.strides, t.strides, sizeof(t.strides)) != 0 ||
      host.bytes == nullptr || host.capacity < t.sizeInBytes() ||
      reinterpret_cast<uintptr_t>(host.bytes) % kTfliteBufferAlignment != 0) {
    return false;
  }
  // Whether `t` is an input is decided by its address, so it must be this session's own tensor and
  // not a copy.
  const bool input = std::any_of(mTensors.begin(), mTensors.begin() + static_cast<std::ptrdiff_t>(inputCount()),
                                 [&](const std::unique_ptr<Tensor>& own) { return own.get() == &t; });
  // The capacity test above keeps this subtraction from wrapping. If the tensor takes 192 bytes
  // and the slack is 16, an input's host needs at least 208; an output's host needs only 192.
  return !input || host.capacity - t.sizeInBytes() >= mExecutor->inputSlack();
}

int Session::download(Tensor& t, Tensor& host) {
  if (mExecutor == nullptr) return copyTensor(t, host);
  // Remembered before the early return, so the next run can write straight into this host tensor
  // if it binds and the output has no registered or imported one.
  t.downloadTarget = &host;
  if (t.resultIn == &host) return XDNN_OK;
  if (t.resultIn != nullptr) {
    // The result sits in another host tensor (same type and layout); bring
    // it back so that the conversion below uses the model's quantisation.
    memcpy(t.bytes, t.resultIn->bytes, t.sizeInBytes());
    // From here the tensor's own memory holds the result, and further downloads copy from it.
    t.resultIn = nullptr;
  }
  return copyTensor(t, host);
}

int Session::run() {
  if (mExecutor != nullptr) return runTflite();
  for (size_t i = 0; i < inputCount(); ++i) {
    Tensor& t = *mTensors[i];
    // Only registered inputs are refreshed on each run; any other input is used as its memory
    // stands.
    if (t.registered != nullptr) {
      int result = copyTensor(*t.registered, t);
      if (result != XDNN_OK) return result;
    }
  }
  int result = runOps();
  // A failed run leaves here, before the imports are cleared, so they stay linked for the next
  // try.
  if (result != XDNN_OK) return result;
  const bool keepImports = mNet != nullptr && mNet->options.importBufferForever;
  for (size_t i = inputCount(); i < mTensors.size(); ++i) {
    Tensor& t = *mTensors[i];
    // A registered host tensor takes precedence over an imported one.
    Tensor* host = t.registered != nullptr ? t.registered : t.imported;
    if (host != nullptr) {
      result = copyTensor(t, *host);
      if (result != XDNN_OK) return result;
    }
  }
  if (!keepImports) {
    // Clears inputs and outputs alike, whereas runTflite keeps the links of its inputs.
    for (auto& t : mTensors) t->imported = nullptr;
  }
  return XDNN_OK;
}

// Inputs and outputs whose host tensor binds in place go to the backend as
// they are; the others through this session's own memory, with the copies
// and conversions of the runtime's own models.
int Session::runTflite() {
  for (size_t i = 0; i < inputCount(); ++i) {
    Tensor& t = *mTensors[i];
    Tensor* host = t.registered != nullptr ? t.registered : t.imported;
    if (host != nullptr && bindsInPlace(*host, t)) {
      mInputMemory[i] = host->bytes;
      continue;
    }
    // Only a registered host that cannot bind is copied in; with just an import that does not
    // bind, the backend reads what this tensor's memory already holds.
    if (t.registered != nullptr) {
      int result = copyTensor(*t.registered, t);
      if (result != XDNN_OK) return result;
    }
    mInputMemory[i] = t.bytes;
  }
  for (size_t i = 0; i < outputCount(); ++i) {
    Tensor& t = *mTensors[inputCount() + i];
    Tensor* host = t.registered != nullptr ? t.registered : t.imported != nullptr ? t.imported : t.downloadTarget;
    // Decided afresh for each run, since the host's memory or shape may have changed since the
    // last. download() relies on this to know where the result is.
    t.resultIn = host != nullptr && bindsInPlace(*host, t) ? host : nullptr;
    mOutputMemory[i] = t.resultIn != nullptr ? t.resultIn->bytes : t.bytes;
  }
  int result = mExecutor->run(mInputMemory.data(), mOutputMemory.data());
  for (size_t i = 0; i < outputCount(); ++i) {
    Tensor& t = *mTensors[inputCount() + i];
    if (result != XDNN_OK) {
      // After a failure no host tensor may pass for the holder of a result, or download() would
      // report success without copying.
      t.resultIn = nullptr;
      continue;
    }
    Tensor* host = t.registered != nullptr ? t.registered : t.imported;
    // A result already in place needs no copy. A download target that did not bind is not written
    // here; it gets its data from the next download().
    if (host != nullptr && t.resultIn == nullptr) result = copyTensor(t, *host);
  }
  // Inputs keep their link: the next run reads the same buffers unless an
  // upload replaces them.
  if (mNet == nullptr || !mNet->options.importBufferForever) {
    for (size_t i = inputCount(); i < mTensors.size(); ++i) mTensors[i]->imported = nullptr;
  }
  return result;
}

// Each operation loads its source as real numbers, computes into mResult and only then stores, so
// no tensor is half written while it is read. Operations run in list order, each seeing what
// earlier ones stored. Source and destination need the same element count, as storeReal takes one
// value per destination element.
int Session::runOps() {
  for (const OpDesc& op : mGraph.ops) {
    const Tensor& src = *mTensors[op.src];
    Tensor& dst = *mTensors[op.dst];
    const size_t count = static_cast<size_t>(src.elements());
    const size_t channels = static_cast<size_t>(src.c);
    loadReal(src, mScratch);
    switch (op.code) {
      case kOpCopy:
        std::copy(mScratch.begin(), mScratch.begin() + static_cast<std::ptrdiff_t>(count), mResult.begin());
        break;
      case kOpScaleBias:
        for (size_t i = 0; i < count; ++i) {
          // Channels vary fastest in NHWC order, and `params` holds all scales, then all biases.
          // With 3 channels, element 4 is channel 1 and uses params[1] and params[4].
          size_t ch = i % channels;
          mResult[i] = mScratch[i] * op.params[ch] + op.params[channels + ch];
        }
        break;
      case kOpClamp:
        for (size_t i = 0; i < count; ++i) {
          // Lower bound first, then upper: with bounds 0 and 6, -2 gives 0 and 9 gives 6.
          mResult[i] = std::min(std::max(mScratch[i], static_cast<double>(op.params[0])),
                                static_cast<double>(op.params[1]));
        }
        break;
      case kOpBox3x3: {
        const int64_t height = src.h, width = src.w, c = src.c;
        for (int64_t b = 0; b < src.n; ++b) {
          const size_t plane = static_cast<size_t>(b * height * width * c);
          for (int64_t y = 0; y < height; ++y) {
            for (int64_t x = 0; x < width; ++x) {
              for (int64_t ch = 0; ch < c; ++ch) {
                double sum = 0.0;
                for (int64_t dy = -1; dy <= 1; ++dy) {
                  // Positions off the edge repeat the nearest row or column, so there are always
                  // nine samples and the divisor stays 9. At x = 0 in a wider image the columns
                  // read are 0, 0 and 1.
                  int64_t yy = std::min(std::max(y + dy, int64_t{0}), height - 1);
                  for (int64_t dx = -1; dx <= 1; ++dx) {
                    int64_t xx = std::min(std::max(x + dx, int64_t{0}), width - 1);
                    sum += mScratch[plane + static_cast<size_t>((yy * width + xx) * c + ch)];
                  }
                }
                mResult[plane + static_cast<size_t>((y * width + x) * c + ch)] = sum / 9.0;
              }
            }
          }
        }
        break;
      }
      default:
        return XDNN_ERR_BAD_MODEL;  // checkGraph lets no other code through
    }
    storeReal(mResult, dst);
  }
  return XDNN_OK;
}

int Session::applySection(const uint8_t* data, size_t size, int index) {
  LoraFile file;
  std::string why;
  if (!decodeLora(data, size, file, why)) return XDNN_ERR_BAD_MODEL;
  // The index can be checked only once the file is decoded, so bytes that do not parse are
  // reported ahead of a bad index.
  if (index < 0 || static_cast<size_t>(index) >= file.sections.size()) return XDNN_ERR_INVALID_ARGUMENT;
  const LoraSection& section = file.sections[static_cast<size_t>(index)];
  if (!checkLora(section, mGraph).empty()) return XDNN_ERR_BAD_MODEL;
  // Nothing before this call touches the parameters, which is why the checks must stay ahead of
  // it. The next run picks up the new values from mGraph.ops.
  applyLora(section, mBaseOps, mGraph.ops);
  return XDNN_OK;
}

}  // namespace xdnn_host
