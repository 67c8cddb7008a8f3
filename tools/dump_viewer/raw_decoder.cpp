// SPDX-License-Identifier: Apache-2.0
// Raw dump layouts, turned into planes that libyuv's converters take.
//
// The files hold what the library's dumps write: NV12/NV21 as packed rows
// of the width (the chroma rows of an odd height may be one short); I420
// and YV12 as the first plane's stride times the height, then a quarter of
// that for each chroma plane (chroma rows of half the stride); the 4:2:2
// semi-planar formats as two planes of stride times height; P010/P016 as
// 16-bit little-endian samples with the value in the high bits.
//
// libyuv reads whole chroma rows and pairs (half the width and height,
// rounded up), so the chroma of a dump is first copied into planes of that
// size: rows the file lacks repeat its last one, samples it lacks are
// neutral.
#include "raw_decoder.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace dump_viewer {

namespace {

struct NamedFormat {
  const char* name;
  RawFormat format;
};

constexpr NamedFormat kNames[] = {
    {"gray", RawFormat::Gray},       {"bgr", RawFormat::Bgr},
    {"b8g8r8", RawFormat::Bgr},      {"rgb", RawFormat::Rgb},
    {"r8g8b8", RawFormat::Rgb},      {"nv12", RawFormat::Nv12},
    {"nv21", RawFormat::Nv21},       {"i420", RawFormat::I420},
    {"yv12", RawFormat::Yv12},       {"yuv_422_sp", RawFormat::Nv16},
    {"nv16", RawFormat::Nv16},       {"yvu_422_sp", RawFormat::Nv61},
    {"nv61", RawFormat::Nv61},       {"yuyv_422", RawFormat::Yuyv},
    {"yuyv", RawFormat::Yuyv},       {"yvyu_422", RawFormat::Yvyu},
    {"yvyu", RawFormat::Yvyu},       {"p010", RawFormat::P010},
    {"p016", RawFormat::P016},
};

// Bytes of the first plane's row per pixel, and the file's size as a
// multiple of stride x height (num / den).
struct Geometry {
  int bytesPerPixel;
  int num;
  int den;
};

Geometry geometryOf(RawFormat format) {
  switch (format) {
    case RawFormat::Gray:
      return {1, 1, 1};
    case RawFormat::Bgr:
    case RawFormat::Rgb:
      return {3, 1, 1};
    case RawFormat::Nv12:
    case RawFormat::Nv21:
    case RawFormat::I420:
    case RawFormat::Yv12:
      return {1, 3, 2};
    case RawFormat::Nv16:
    case RawFormat::Nv61:
      return {1, 2, 1};
    case RawFormat::Yuyv:
    case RawFormat::Yvyu:
      return {2, 1, 1};
    case RawFormat::P010:
    case RawFormat::P016:
      return {2, 3, 2};
  }
  return {1, 1, 1};
}

constexpr uint8_t kNeutral = 128;

// `rows` rows of `rowBytes` bytes from the rows of `data`, `stride` bytes
// apart, of which `size` bytes exist: rows beyond the last whole one repeat
// it, bytes beyond `stride` and rows when there is none are neutral.
std::vector<uint8_t> paddedPlane(const uint8_t* data, int64_t size, int64_t stride, int64_t rowBytes,
                                 int64_t rows) {
  std::vector<uint8_t> plane(static_cast<size_t>(rowBytes * rows), kNeutral);
  const int64_t present = stride > 0 ? size / stride : 0;
  if (present == 0) return plane;
  const size_t copied = static_cast<size_t>(std::min(stride, rowBytes));
  for (int64_t r = 0; r < rows; ++r) {
    memcpy(plane.data() + r * rowBytes, data + std::min(r, present - 1) * stride, copied);
  }
  return plane;
}

// 16-bit samples of a plane of bytes (little-endian, as dumped on the host).
std::vector<uint16_t> samples16(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> samples(bytes.size() / 2);
  memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Converts the YUV dump with libyuv into ARGB (libyuv's B, G, R, A bytes),
// `width` x 4 bytes a row. `plane0` bytes of the first plane exist; the rest
// of the file follows them.
bool convertYuv(RawFormat format, const uint8_t* base, int64_t stride, int64_t plane0, int64_t restBytes,
                const RawOptions& options, std::vector<uint8_t>& argb) {
  const int w = options.width;
  const int h = options.height;
  const int cw = (w + 1) / 2;  // chroma samples a row
  const int ch = (h + 1) / 2;  // chroma rows of the 4:2:0 formats
  const uint8_t* rest = base + plane0;
  const libyuv::YuvConstants* matrix = options.fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
  const int s0 = static_cast<int>(stride);
  argb.assign(static_cast<size_t>(w) * 4 * h, 0);
  uint8_t* out = argb.data();
  const int outStride = 4 * w;
  switch (format) {
    case RawFormat::Nv12:
    case RawFormat::Nv21: {
      const std::vector<uint8_t> uv = paddedPlane(rest, restBytes, stride, 2 * cw, ch);
      return (format == RawFormat::Nv12 ? libyuv::NV12ToARGBMatrix : libyuv::NV21ToARGBMatrix)(
                 base, s0, uv.data(), 2 * cw, out, outStride, matrix, w, h) == 0;
    }
    case RawFormat::Nv16:
    case RawFormat::Nv61: {
      const std::vector<uint8_t> uv = paddedPlane(rest, restBytes, stride, 2 * cw, h);
      std::vector<uint8_t> first(static_cast<size_t>(cw) * h), second(first.size());
      libyuv::SplitUVPlane(uv.data(), 2 * cw, first.data(), cw, second.data(), cw, cw, h);
      const bool vFirst = format == RawFormat::Nv61;
      return libyuv::I422ToARGBMatrix(base, s0, (vFirst ? second : first).data(), cw,
                                      (vFirst ? first : second).data(), cw, out, outStride, matrix, w, h) == 0;
    }
    case RawFormat::I420:
    case RawFormat::Yv12: {
      const int64_t quarter = plane0 / 4;
      const int64_t chromaStride = (stride + 1) / 2;
      const int64_t firstBytes = std::min(quarter, restBytes);
      const int64_t secondBytes = std::min(quarter, restBytes - firstBytes);
      const std::vector<uint8_t> first = paddedPlane(rest, firstBytes, chromaStride, cw, ch);
      const std::vector<uint8_t> second = paddedPlane(rest + firstBytes, secondBytes, chromaStride, cw, ch);
      const bool vFirst = format == RawFormat::Yv12;
      return libyuv::I420ToARGBMatrix(base, s0, (vFirst ? second : first).data(), cw,
                                      (vFirst ? first : second).data(), cw, out, outStride, matrix, w, h) == 0;
    }
    case RawFormat::Yuyv:
    case RawFormat::Yvyu: {
      // Pairs of pixels as Y U Y V (Y V Y U): split into planes of 4:2:2.
      const std::vector<uint8_t> packed = paddedPlane(base, plane0, stride, 4 * cw, h);
      std::vector<uint8_t> luma(static_cast<size_t>(w) * h);
      std::vector<uint8_t> first(static_cast<size_t>(cw) * h), second(first.size());
      libyuv::YUY2ToI422(packed.data(), 4 * cw, luma.data(), w, first.data(), cw, second.data(), cw, w, h);
      const bool vFirst = format == RawFormat::Yvyu;
      return libyuv::I422ToARGBMatrix(luma.data(), w, (vFirst ? second : first).data(), cw,
                                      (vFirst ? first : second).data(), cw, out, outStride, matrix, w, h) == 0;
    }
    case RawFormat::P010:
    case RawFormat::P016: {
      // libyuv takes the high ten bits of each sample: P016's are its most
      // significant ones.
      const std::vector<uint16_t> luma = samples16(paddedPlane(base, plane0, stride, 2 * w, h));
      const std::vector<uint16_t> uv = samples16(paddedPlane(rest, restBytes, stride, 4 * cw, ch));
      return libyuv::P010ToARGBMatrix(luma.data(), w, uv.data(), 2 * cw, out, outStride, matrix, w, h) == 0;
    }
    default:
      return false;
  }
}

}  // namespace

bool rawFormatByName(const std::string& name, RawFormat& format) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const NamedFormat& entry : kNames) {
    if (lower == entry.name) {
      format = entry.format;
      return true;
    }
  }
  return false;
}

const char* rawFormatNames() {
  return "gray, bgr (B8G8R8), rgb (R8G8B8), nv12, nv21, i420, yv12, nv16 (YUV_422_SP), "
         "nv61 (YVU_422_SP), yuyv (YUYV_422), yvyu (YVYU_422), p010, p016";
}

bool decodeRaw(const std::vector<uint8_t>& bytes, RawFormat format, const RawOptions& options,
               Picture& picture, std::string& error) {
  const int w = options.width;
  const int h = options.height;
  const Geometry geometry = geometryOf(format);
  const int64_t minStride = static_cast<int64_t>(w) * geometry.bytesPerPixel;
  const int64_t size = static_cast<int64_t>(bytes.size());
  int64_t stride = options.stride;
  // NV12 and NV21 dumps always hold rows of the width.
  if (format == RawFormat::Nv12 || format == RawFormat::Nv21) stride = w;
  if (stride == 0) stride = size * geometry.den / (static_cast<int64_t>(h) * geometry.num);
  char text[200];
  if (stride < minStride) {
    snprintf(text, sizeof(text), "stride %lld is shorter than a row of %lld bytes (file of %lld bytes)",
             static_cast<long long>(stride), static_cast<long long>(minStride),
             static_cast<long long>(size));
    error = text;
    return false;
  }
  const int64_t plane0 = stride * h;
  if (size < plane0) {
    snprintf(text, sizeof(text), "file of %lld bytes is too small for %dx%d with stride %lld",
             static_cast<long long>(size), w, h, static_cast<long long>(stride));
    error = text;
    return false;
  }
  const uint8_t* base = bytes.data();

  if (format == RawFormat::Gray) {
    picture.reset(w, h, 1, 8);
    for (int y = 0; y < h; ++y) std::copy(base + y * stride, base + y * stride + w, picture.row(y));
    return true;
  }
  picture.reset(w, h, 3, 8);
  if (format == RawFormat::Bgr || format == RawFormat::Rgb) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = base + y * stride;
      uint8_t* out = picture.row(y);
      for (int x = 0; x < w; ++x) {
        const bool bgr = format == RawFormat::Bgr;
        out[3 * x] = in[3 * x + (bgr ? 2 : 0)];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x + (bgr ? 0 : 2)];
      }
    }
    return true;
  }

  std::vector<uint8_t> argb;
  if (!convertYuv(format, base, stride, plane0, size - plane0, options, argb)) {
    error = "libyuv refused the conversion";
    return false;
  }
  // libyuv's RAW is R, G, B in memory, the PNG's order.
  libyuv::ARGBToRAW(argb.data(), 4 * w, picture.row(0), 3 * w, w, h);
  return true;
}

}  // namespace dump_viewer
