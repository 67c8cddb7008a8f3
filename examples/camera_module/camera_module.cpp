// SPDX-License-Identifier: Apache-2.0
// A sample camera algorithm module: what a module on a device does with the
// library, from start-up to shut-down, on synthetic NV12 frames.
//
//   camera_module [--frames N] [--size WxH] [--data DIR] [--model FILE] [--out DIR]
//                 [--rss-log FILE]
//
// Start-up: dumps switched on from a property, tuning read from a JSON file
// by property paths and a tone curve from a binary container. Then an
// allocator on the memory pool and an inference helper running a denoise
// model on the luma plane through share buffers. Per frame: bind, run, read
// the output, apply the tone curve, watermark, dump (NV12 and BMP) and record
// the run's parameters; every step is timed and traced.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hux/algo_utils.h"
#include "synthetic_frame.h"

namespace {

// The closing summary in main spells this property name out again as text, so a rename has to be
// made in both places.
constexpr const char* kDumpProperty = "vendor.xamo.camera_module.dump";
constexpr const char* kLogLevelProperty = "vendor.xamo.camera_module.log_level";

// The defaults double as "not given" marks: main lets an option override the tuning only when
// frames is 0 or more, width is above 0, or model is not empty.
struct Options {
  int frames = -1;  // -1: from the tuning file
  int width = 0;    // 0: from the model
  int height = 0;
  std::string dataDir = CAMERA_MODULE_DATA_DIR;
  std::string model;  // empty: the tuning's model in the data folder
  std::string outDir = "out/camera_module";
  std::string rssLog;  // empty: no record of the resident memory
};

// readTuning passes most of these values as the fallback for their keys, so a key missing from the
// file keeps the default. The watermark position is the exception: its fallback of 12 is written
// again at the read.
struct Tuning {
  int inferType = 1;
  int threads = 2;
  int frames = 6;
  int deadlineMs = 33;
  std::string model;
  std::string lutName;
  float toneStrength = 1.0f;
  int watermarkScale = 2;
  hux::VPoint watermarkPoint{12, 12};
  bool watermarkRotate = false;
};

// The steps of a frame, timed and traced under these names.
enum Step { kGenerate, kBind, kRun, kReadOutput, kToneCurve, kWatermark, kDump, kRecord, kSteps };
// Indexed by Step, so the order must follow the enum. A step added there without a name here would
// leave a null pointer that TimedStep and print would use.
const char* const kStepNames[kSteps] = {"generate",   "bind",      "run",  "read_output",
                                        "tone_curve", "watermark", "dump", "record"};

// Sums microseconds and counts the timed sections of each step. TimedStep feeds it from its
// destructor, and print divides the one by the other.
class StepTimer {
 public:
  void add(Step step, int64_t micros) {
    total_[step] += micros;
    ++count_[step];
  }
  void print() const {
    printf("time per step (mean over frames):\n");
    for (int s = 0; s < kSteps; ++s) {
      // A step that was not reached, for example after a failed start-up, has a count of zero.
      // Skipping it also avoids the division by zero below.
      if (count_[s] == 0) continue;
      // Dividing by 1000.0 first makes the whole expression floating point: 6000 microseconds over
      // 4 sections print as 1.500 ms.
      printf("  %-12s %9.3f ms\n", kStepNames[s], total_[s] / 1000.0 / count_[s]);
    }
  }

 private:
  int64_t total_[kSteps] = {};
  int count_[kSteps] = {};
};

// Times one step: a trace section and the step's wall time.
class TimedStep {
 public:
  // Members are initialised in the order they are declared, so the trace section is open before
  // begin_ reads the clock, and the cost of opening it stays out of the measured time.
  TimedStep(StepTimer& timer, Step step)
      : timer_(timer), step_(step), trace_(kStepNames[step]), begin_(hux::TimeCounter::getUTime()) {}
  // The body runs before the members are destroyed, so the time is taken and added first and the
  // trace section closes afterwards. This also happens when the scope is left early.
  ~TimedStep() { timer_.add(step_, hux::TimeCounter::getUTime() - begin_); }

 private:
  // Held by reference: the timer must outlive each TimedStep. In main it is declared outside the
  // frame loop.
  StepTimer& timer_;
  Step step_;
  hux::ScopeTrace trace_;
  int64_t begin_;
};

// Resident memory of this process in kilobytes, or -1 where /proc does not
// tell.
long residentKilobytes() {
  // The first two fields of statm are total and resident size, both counted in pages.
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long pages = 0, resident = -1;
  if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  fclose(statm);
  // Pages become kilobytes through the page size: with 4096-byte pages the factor is 4, so 2500
  // resident pages give 10000. The test keeps -1 from being scaled.
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Returns false on a bad command line, which main turns into exit code 2. An option given twice
// keeps its last value.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Captures i by reference and moves it on, so the loop does not read the value as the next
    // option. Whatever follows is taken as the value, even if it starts with dashes.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        fprintf(stderr, "camera_module: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "--frames") {
      const char* v = value("--frames");
      if (v == nullptr) return false;
      // A negative count leaves the tuning's number in force, while 0 runs start-up and shut-down
      // without a frame.
      options.frames = atoi(v);
    } else if (arg == "--size") {
      const char* v = value("--size");
      // The null test comes first because sscanf must not get a null string. Both numbers have to
      // convert: "640x480" gives 640 and 480, while "640" alone converts one and is rejected.
      if (v == nullptr || sscanf(v, "%dx%d", &options.width, &options.height) != 2 ||
          options.width < 2 || options.height < 2) {
        fprintf(stderr, "camera_module: --size takes WxH\n");
        return false;
      }
    } else if (arg == "--data") {
      const char* v = value("--data");
      if (v == nullptr) return false;
      options.dataDir = v;
    } else if (arg == "--model") {
      const char* v = value("--model");
      if (v == nullptr) return false;
      options.model = v;
    } else if (arg == "--out") {
      const char* v = value("--out");
      if (v == nullptr) return false;
      options.outDir = v;
    } else if (arg == "--rss-log") {
      const char* v = value("--rss-log");
      if (v == nullptr) return false;
      options.rssLog = v;
    } else {
      const bool help = arg == "--help" || arg == "-h";
      // Requested help goes to standard output and ends the program with 0. An unknown option
      // prints the same text to standard error and fails the parse.
      fprintf(help ? stdout : stderr,
              "usage: camera_module [--frames N] [--size WxH] [--data DIR] [--model FILE] [--out DIR] "
              "[--rss-log FILE]\n");
      if (help) exit(0);
      return false;
    }
  }
  return true;
}

// Fails when the file does not load or names no model; the other keys are optional. Strings are
// copied into the Tuning, so nothing in it depends on the local reader after the return.
bool readTuning(const std::string& path, Tuning& tuning) {
  hux::JsonReader reader;
  const void* root = reader.load(path);
  if (root == nullptr) return false;
  using hux::JsonReader;
  tuning.inferType = JsonReader::getIntSubData(root, "module.infer_type", tuning.inferType);
  tuning.threads = JsonReader::getIntSubData(root, "module.threads", tuning.threads);
  tuning.frames = JsonReader::getIntSubData(root, "module.frames", tuning.frames);
  tuning.deadlineMs = JsonReader::getIntSubData(root, "denoise.deadline_ms", tuning.deadlineMs);
  const char* model = JsonReader::getStringSubData(root, "denoise.model", "");
  // A null result is replaced before the assignment, since a std::string cannot be assigned from a
  // null pointer.
  tuning.model = model != nullptr ? model : "";
  const char* lut = JsonReader::getStringSubData(root, "tone.lut", "tone_lut");
  tuning.lutName = lut != nullptr ? lut : "tone_lut";
  tuning.toneStrength = JsonReader::getFloatSubData(root, "tone.strength", tuning.toneStrength);
  tuning.watermarkScale = JsonReader::getIntSubData(root, "watermark.scale", tuning.watermarkScale);
  tuning.watermarkPoint.x = JsonReader::getIntSubData(root, "watermark.position[0]", 12);
  tuning.watermarkPoint.y = JsonReader::getIntSubData(root, "watermark.position[1]", 12);
  tuning.watermarkRotate = JsonReader::getIntSubData(root, "watermark.rotate", 0) != 0;
  return !tuning.model.empty();
}

// The tone curve blended with the identity by `strength`.
bool readToneCurve(const std::string& path, const std::string& name, float strength,
                   uint8_t curve[256]) {
  // The container lives only for this call, so the result is written to the caller's array. That
  // array is left untouched when the entry is missing or does not have 256 values.
  hux::BinData container(path);
  hux::BinData::BinDataInfo info = container.get(name);
  if (info.data == nullptr || info.dim0 != 256) return false;
  const uint8_t* values = static_cast<const uint8_t*>(info.data);
  for (int i = 0; i < 256; ++i) {
    // Strength 0 gives the identity and 1 the stored curve. For i = 100, a stored 140 and strength
    // 0.5 the result is 100 + 0.5 * 40 = 120. Strengths outside 0 to 1 extrapolate, so 200 with a
    // stored 250 at strength 2 reaches 300.
    float blended = i + strength * (values[i] - i);
    // The limits are applied before the cast because converting an out-of-range float to uint8_t
    // is undefined. Adding 0.5 before the truncation rounds to nearest; 255 becomes 255.5 and
    // still ends as 255.
    curve[i] = static_cast<uint8_t>(blended < 0 ? 0 : blended > 255 ? 255 : blended + 0.5f);
  }
  return true;
}

// A share buffer of the allocator, with what the runtime needs to map it.
struct ShareBuffer {
  // Null means not allocated. Shut-down relies on this to free only what was obtained.
  void* address = nullptr;
  int fd = -1;
  int offset = 0;
  void* handle = nullptr;
  long size = 0;
};

bool allocShare(const hux::MemAlloctor& allocator, long size, ShareBuffer& buffer) {
  buffer.size = size;
  buffer.address = allocator.malloc(size, buffer.fd, &buffer.handle, buffer.offset);
  return buffer.address != nullptr;
}

// Builds one JSON document per frame and hands it to the debugger. luma is the output after tone
// curve and watermark, with rows stride bytes apart, so the samples show the finished image.
void recordFrame(const hux::Debugger& debugger, int frame, const Tuning& tuning, int width,
                 int height, const std::string& timestamp, int lunarDay, double runMs,
                 const uint8_t* luma, int stride) {
  hux::JsonWriter writer;
  const void* root = writer.root();
  hux::JsonWriter::setIntSubNode(root, "frame", frame);
  hux::JsonWriter::setStringSubNode(root, "timestamp", timestamp.c_str());
  hux::JsonWriter::setIntSubNode(root, "lunar_day", lunarDay);
  const void* size = hux::JsonWriter::newNode(root, "size");
  hux::JsonWriter::setIntSubNode(size, "width", width);
  hux::JsonWriter::setIntSubNode(size, "height", height);
  const void* model = hux::JsonWriter::newNode(root, "denoise");
  hux::JsonWriter::setStringSubNode(model, "model", tuning.model.c_str());
  hux::JsonWriter::setIntSubNode(model, "infer_type", tuning.inferType);
  hux::JsonWriter::setIntSubNode(model, "threads", tuning.threads);
  hux::JsonWriter::setDoubleSubNode(model, "run_ms", runMs);
  hux::JsonWriter::setFloatSubNode(root, "tone_strength", tuning.toneStrength);
  // A few luma samples of the output, for a quick look without the dumps.
  int samples[4] = {luma[0], luma[width / 2], luma[static_cast<long>(height / 2) * stride + width / 2],
                    luma[static_cast<long>(height - 1) * stride + width - 1]};
  // The samples are top left, top middle, centre and bottom right. At 640x480 with stride 640
  // their offsets are 0, 320, 240 * 640 + 320 = 153920 and 479 * 640 + 639 = 307199.
  hux::JsonWriter::setIntSubArray(root, "luma_samples", samples, 4);
  char name[32];
  // Three digits keep the names in frame order up to 999, as in frame_007_params; larger numbers
  // simply get wider.
  snprintf(name, sizeof(name), "frame_%03d_params", frame);
  debugger.dumpJsonFile(name, writer);
}

}  // namespace

// Exits with 2 for a bad command line, 1 for a failed start-up or frame, and 0 otherwise.
int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  hux::Debugger* debugger = hux::Default::getDebugger();
  StepTimer timer;
  int64_t startTime = hux::TimeCounter::getUTime();

  // --- start-up -----------------------------------------------------------
  debugger->setLogLevel(debugger->mLogLevel, kLogLevelProperty);
  debugger->setDumpEnable(kDumpProperty);
  std::string dumpDir = options.outDir + "/dumps";
  debugger->setDumpPath(dumpDir);
  debugger->setDumpFilePrefix("camera");

  Tuning tuning;
  if (!readTuning(options.dataDir + "/tuning.json", tuning)) {
    fprintf(stderr, "camera_module: cannot read %s/tuning.json\n", options.dataDir.c_str());
    return 1;
  }
  // The command line wins over the tuning file, so this must follow readTuning.
  if (options.frames >= 0) tuning.frames = options.frames;
  if (options.width > 0) {
    char model[64];
    // The size only selects a model file: 640x480 looks for luma_denoise_640x480.xdnm in the data
    // folder. The frame size itself is later read from the loaded model, and --model replaces this
    // choice.
    snprintf(model, sizeof(model), "luma_denoise_%dx%d.xdnm", options.width, options.height);
    tuning.model = model;
  }
  uint8_t toneCurve[256];
  if (!readToneCurve(options.dataDir + "/tone_lut.bin", tuning.lutName, tuning.toneStrength,
                     toneCurve)) {
    fprintf(stderr, "camera_module: no tone curve %s in %s/tone_lut.bin\n", tuning.lutName.c_str(),
            options.dataDir.c_str());
    return 1;
  }

  // The pool handle of the module: the host pool takes any non-null pointer.
  static int poolHandle;
  // Carries the first failure through the rest of main: a nonzero value keeps the buffers empty,
  // stops the frame loop and decides the exit code, while shut-down still runs.
  int status = 0;
  int framesDone = 0;
  {
    // The enclosing block ends the life of helper and allocator before the total time is printed.
    // The helper is declared second, so it is destroyed first, while the allocator it was given
    // still exists.
    hux::MemAlloctor allocator(&poolHandle, "camera_module", "denoise");
    hux::XDNNHelper helper(tuning.inferType);
    int deadline = tuning.deadlineMs;
    helper.setInitParam(hux::XDNN_INIT_DEADLINE_TIME, &deadline);

    hux::XDNNInitParam param;
    // A model given on the command line (the runtime's own format or TFLite)
    // replaces the tuning's.
    if (!options.model.empty()) tuning.model = options.model;
    // A path from --model is used as it stands; a name from the tuning is joined to the data
    // folder.
    param.modelPath = options.model.empty() ? options.dataDir + "/" + tuning.model : options.model;
    param.sessName = "camera_denoise";
    param.inferType = tuning.inferType;
    param.threadsNum = tuning.threads;
    // The node names here are the ones getBuff and setBuff ask for below, so they have to change
    // together.
    param.iNodeCfgs.push_back({"luma", false, 1});
    param.oNodeCfgs.push_back({"denoised", false, 1});
    status = helper.init(param, &allocator, hux::XDNN_LOAD_FROM_MEMORY);
    if (status != 0) {
      fprintf(stderr, "camera_module: init of %s failed with %d\n", param.modelPath.c_str(), status);
      return 1;
    }

    // The model fixes the frame size.
    hux::XDNNBuff inDesc, outDesc;
    // These two descriptors serve as templates: each frame copies them and replaces only the
    // memory fields.
    helper.getBuff(inDesc, hux::XDNN_BUFF_INPUT, 0, "luma");
    helper.getBuff(outDesc, hux::XDNN_BUFF_OUTPUT, 0, "denoised");
    // The shape is in batch, height, width, channel order, so {1, 480, 640, 1} gives a width of
    // 640 and a height of 480.
    const int width = inDesc.shape_nhwc[2];
    const int height = inDesc.shape_nhwc[1];
    // One byte per pixel with no padding between rows. Both tensors must have exactly this size:
    // 307200 bytes at 640x480, where 32-bit elements would take four times as much.
    const long lumaBytes = static_cast<long>(width) * height;
    ShareBuffer input, output;
    // The tuning picks an inference type whose host tensors hold 8-bit luma.
    if (inDesc.size != lumaBytes || outDesc.size != lumaBytes) {
      fprintf(stderr, "camera_module: inference type %d does not take 8-bit luma (%d bytes)\n",
              tuning.inferType, inDesc.size);
      status = 1;
    } else if (width < 2 || height < 2 || !allocShare(allocator, lumaBytes, input) ||
        !allocShare(allocator, lumaBytes, output)) {
      fprintf(stderr, "camera_module: no share buffers for %dx%d\n", width, height);
      status = 1;
    }

    // NV12 frames in ordinary memory: the camera's input and the module's output.
    const int stride = (width + 15) & ~15;
    // The stride is the width rounded up to a multiple of 16, and the chroma plane adds half the
    // rows, rounded up. A 100x5 frame has stride 112 and 5 + 3 = 8 rows, so 896 bytes.
    const long frameBytes = static_cast<long>(stride) * (height + (height + 1) / 2);
    std::vector<uint8_t> inFrame(status == 0 ? frameBytes : 0), outFrame(inFrame.size());
    std::vector<uint8_t> bgr(status == 0 ? static_cast<size_t>(width) * height * 3 : 0);
    // Returns a view, not a copy: the planes point into the vector, which must not be resized
    // while the image is in use. The interleaved chroma starts right after the last luma row and
    // shares its stride.
    auto nv12 = [&](std::vector<uint8_t>& frame) {
      hux::VImage image{};
      image.format = hux::IMG_FMT_NV12;
      image.width = width;
      image.height = height;
      image.data[0] = frame.data();
      image.data[1] = frame.data() + static_cast<long>(stride) * height;
      image.stride[0] = stride;
      image.stride[1] = stride;
      return image;
    };

    // A long run's memory, every 100 frames: "frame resident_kB" lines.
    FILE* rssLog = nullptr;
    // A log that cannot be opened sets status instead of returning, so the loop is skipped but the
    // share buffers are still freed.
    if (!options.rssLog.empty() && (rssLog = fopen(options.rssLog.c_str(), "w")) == nullptr) {
      fprintf(stderr, "camera_module: cannot write %s\n", options.rssLog.c_str());
      status = 1;
    }
    for (int frame = 0; status == 0 && frame < tuning.frames; ++frame) {
      if (rssLog != nullptr && frame % 100 == 0) fprintf(rssLog, "%d %ld\n", frame, residentKilobytes());
      hux::ScopeTrace frameTrace("frame");
      hux::ScopeTrace::traceInt64Body("frame_index", frame);
      hux::VImage in = nv12(inFrame), out = nv12(outFrame);
      {
        TimedStep step(timer, kGenerate);
        camera_module::fillSyntheticNv12(inFrame.data(), static_cast<uint8_t*>(in.data[1]), width,
                                         height, stride, frame);
      }
      {
        TimedStep step(timer, kBind);
        // The processor's access to the share buffer is kept between syncBeg and syncEnd, here for
        // writing and in the read-back step for reading.
        allocator.syncBeg(input.address);
        // Copied row by row because the frame has padded rows and the tensor does not: at width
        // 100, row 1 moves from offset 112 to offset 100.
        for (int y = 0; y < height; ++y) {
          memcpy(static_cast<uint8_t*>(input.address) + static_cast<long>(y) * width,
                 inFrame.data() + static_cast<long>(y) * stride, width);
        }
        allocator.syncEnd(input.address);
        hux::XDNNBuff inBuff = inDesc, outBuff = outDesc;
        inBuff.data = input.address;
        inBuff.fd = input.fd;
        inBuff.offset = input.offset;
        inBuff.size = static_cast<int32_t>(lumaBytes);
        outBuff.data = output.address;
        outBuff.fd = output.fd;
        outBuff.offset = output.offset;
        outBuff.size = static_cast<int32_t>(lumaBytes);
        status = helper.setBuff(inBuff, hux::XDNN_BUFF_INPUT, 0, "luma");
        // Runs only if the input was accepted, so that a failure there is not overwritten by a
        // success here.
        if (status == 0) status = helper.setBuff(outBuff, hux::XDNN_BUFF_OUTPUT, 0, "denoised");
      }
      // Leaves the loop rather than main, so the memory log is closed and shut-down still runs.
      if (status != 0) break;
      // Measured apart from the step timer, which keeps only sums, because the frame's record
      // needs the time of this one run.
      int64_t runBegin = hux::TimeCounter::getUTime();
      {
        TimedStep step(timer, kRun);
        hux::ScopeTrace::traceAsyncBegBody("inference", frame);
        status = helper.run();
        // Uses the same name and frame number as the begin call so that the two pair up. It comes
        // before the status check, so a failed run closes its section too.
        hux::ScopeTrace::traceAsyncEndBody("inference", frame);
      }
      double runMs = (hux::TimeCounter::getUTime() - runBegin) / 1000.0;
      if (status != 0) {
        fprintf(stderr, "camera_module: run of frame %d failed with %d\n", frame, status);
        break;
      }
      {
        TimedStep step(timer, kReadOutput);
        allocator.syncBeg(output.address);
        for (int y = 0; y < height; ++y) {
          memcpy(outFrame.data() + static_cast<long>(y) * stride,
                 static_cast<const uint8_t*>(output.address) + static_cast<long>(y) * width, width);
        }
        allocator.syncEnd(output.address);
        // The network handles luma only, so the chroma is taken over from the input. For an odd
        // height of 5 this copies 3 rows.
        memcpy(out.data[1], in.data[1], static_cast<size_t>(stride) * ((height + 1) / 2));
      }
      if (debugger->mDumpLevel != 0) {
        // The network's own input and output planes, before tone and
        // watermark, so that a reference can check the network.
        TimedStep step(timer, kDump);
        // Wraps the packed share buffers, so the stride is the width and not that of the NV12
        // frames. One descriptor serves both dumps, with only data[0] exchanged.
        hux::VImage plane{};
        plane.format = hux::IMG_FMT_GRAY;
        plane.width = width;
        plane.height = height;
        plane.stride[0] = width;
        char name[32];
        plane.data[0] = input.address;
        snprintf(name, sizeof(name), "frame_%03d_model_in", frame);
        debugger->dumpImage(name, plane, true);
        plane.data[0] = output.address;
        snprintf(name, sizeof(name), "frame_%03d_model_out", frame);
        debugger->dumpImage(name, plane, true);
      }
      {
        TimedStep step(timer, kToneCurve);
        for (int y = 0; y < height; ++y) {
          uint8_t* row = outFrame.data() + static_cast<long>(y) * stride;
          // Works in place on the frame's luma and stops at the width, leaving the row padding
          // alone. The model's output in the share buffer keeps its values.
          for (int x = 0; x < width; ++x) row[x] = toneCurve[row[x]];
        }
      }
      // Read once per frame, so that the watermark and the JSON record carry the same time.
      std::string timestamp = hux::TimeStamp::getTimestamp();
      int lunarDay = hux::TimeStamp::getLunarDay();
      {
        TimedStep step(timer, kWatermark);
        char label[96];
        snprintf(label, sizeof(label), "frame %d\n%s\nlunar day %d", frame, timestamp.c_str(),
                 lunarDay);
        // The model has already run on its own copy of the luma, so marking the input here does
        // not affect the result.
        debugger->addWatermark(label, in, tuning.watermarkPoint, tuning.watermarkScale,
                               tuning.watermarkRotate);
        debugger->addWatermark(label, out, tuning.watermarkPoint, tuning.watermarkScale,
                               tuning.watermarkRotate);
      }
      {
        TimedStep step(timer, kDump);
        char name[32];
        snprintf(name, sizeof(name), "frame_%03d_in", frame);
        debugger->dumpImage(name, in, true);
        snprintf(name, sizeof(name), "frame_%03d_out", frame);
        debugger->dumpImage(name, out, true);
        // The conversion counts towards the dump step. It has to follow the tone curve and
        // watermark for the picture to match the NV12 output.
        camera_module::nv12ToBgr(outFrame.data(), static_cast<uint8_t*>(out.data[1]), width, height,
                                 stride, bgr.data());
        hux::VImage bgrImage{};
        bgrImage.format = hux::IMG_FMT_B8G8R8;
        bgrImage.width = width;
        bgrImage.height = height;
        bgrImage.data[0] = bgr.data();
        // Packed rows of three bytes per pixel, as bgr was sized: 1920 bytes at width 640.
        bgrImage.stride[0] = width * 3;
        debugger->dumpImage(name, bgrImage, false);
      }
      {
        TimedStep step(timer, kRecord);
        recordFrame(*debugger, frame, tuning, width, height, timestamp, lunarDay, runMs,
                    outFrame.data(), stride);
      }
      // Reached only by frames that went through every step, so a frame that broke off is not
      // counted.
      ++framesDone;
    }

    if (rssLog != nullptr) {
      // A closing sample, labelled with the number of finished frames, since the loop writes only
      // at multiples of 100.
      fprintf(rssLog, "%d %ld\n", framesDone, residentKilobytes());
      fclose(rssLog);
    }

    // --- shut-down --------------------------------------------------------
    helper.deinit();
    // Freed after deinit, because the helper was bound to these buffers, and before the allocator
    // goes out of scope.
    if (input.address != nullptr) allocator.free(input.address);
    if (output.address != nullptr) allocator.free(output.address);
    printf("camera_module: %d frame(s) of %dx%d through %s (inference type %d)\n", framesDone,
           width, height, tuning.model.c_str(), tuning.inferType);
  }

  printf("total %.1f ms\n", (hux::TimeCounter::getUTime() - startTime) / 1000.0);
  timer.print();
  printf("dumps: %s\n", debugger->mDumpLevel != 0 ? dumpDir.c_str() : "off (set " "vendor.xamo.camera_module.dump=1)");
  // The two variables are read here only to tell the user where the trace and log went.
  const char* trace = getenv("XAMO_TRACE_FILE");
  const char* log = getenv("XAMOLOG_FILE");
  printf("trace: %s\n", trace != nullptr ? trace : "none (set XAMO_TRACE_FILE)");
  printf("log:   %s\n", log != nullptr ? log : "standard error");
  // Library error codes are folded into 1; their values appear only in messages on standard error.
  return status == 0 ? 0 : 1;
}
