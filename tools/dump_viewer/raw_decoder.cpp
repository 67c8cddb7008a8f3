// SPDX-License-Identifier: Apache-2.0
// Raw dump layouts and the YUV to RGB conversion.
//
// The files hold what the library's dumps write: NV12/NV21 as packed rows
// of the width (the chroma rows of an odd height may be one short); I420
// and YV12 as the first plane's stride times the height, then a quarter of
// that for each chroma plane (chroma rows of half the stride); the 4:2:2
// semi-planar formats as two planes of stride times height; P010/P016 as
// 16-bit little-endian samples with the value in the high bits.
#include "raw_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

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

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

// BT.601, in 8.8 fixed point.
void yuvToRgb(int y, int u, int v, bool fullRange, uint8_t* rgb) {
  const int d = u - 128;
  const int e = v - 128;
  if (fullRange) {
    const int c = y << 8;
    rgb[0] = clamp8((c + 359 * e + 128) >> 8);
    rgb[1] = clamp8((c - 88 * d - 183 * e + 128) >> 8);
    rgb[2] = clamp8((c + 454 * d + 128) >> 8);
  } else {
    const int c = 298 * (y - 16);
    rgb[0] = clamp8((c + 409 * e + 128) >> 8);
    rgb[1] = clamp8((c - 100 * d - 208 * e + 128) >> 8);
    rgb[2] = clamp8((c + 516 * d + 128) >> 8);
  }
}

// A chroma plane of `rows` rows of `stride` bytes; rows beyond the file
// repeat the last one present, and no rows at all give neutral chroma.
struct ChromaPlane {
  const uint8_t* data;
  int64_t stride;
  int64_t rows;

  const uint8_t* row(int64_t r) const {
    return rows <= 0 ? nullptr : data + std::min(r, rows - 1) * stride;
  }
};

// Sample `index` of a chroma row of `length` bytes; neutral where the row
// is missing or too short (the last pair of an odd width).
uint8_t sampleAt(const uint8_t* row, int64_t index, int64_t length) {
  return (row == nullptr || index >= length) ? 128 : row[index];
}

// High byte of the 16-bit little-endian sample `index` of a row.
uint8_t high16At(const uint8_t* row, int64_t index, int64_t length) {
  return (row == nullptr || 2 * index + 1 >= length) ? 128 : row[2 * index + 1];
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
  const uint8_t* rest = base + plane0;
  const int64_t restBytes = size - plane0;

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

  for (int y = 0; y < h; ++y) {
    const uint8_t* luma = base + y * stride;
    uint8_t* out = picture.row(y);
    for (int x = 0; x < w; ++x) {
      int yy = 0, u = 128, v = 128;
      switch (format) {
        case RawFormat::Nv12:
        case RawFormat::Nv21:
        case RawFormat::Nv16:
        case RawFormat::Nv61: {
          const bool half = format == RawFormat::Nv12 || format == RawFormat::Nv21;
          const ChromaPlane chroma{rest, stride, restBytes / stride};
          const uint8_t* row = chroma.row(half ? y / 2 : y);
          const bool vFirst = format == RawFormat::Nv21 || format == RawFormat::Nv61;
          yy = luma[x];
          u = sampleAt(row, (x & ~1) + (vFirst ? 1 : 0), stride);
          v = sampleAt(row, (x & ~1) + (vFirst ? 0 : 1), stride);
          break;
        }
        case RawFormat::I420:
        case RawFormat::Yv12: {
          const int64_t quarter = plane0 / 4;
          const int64_t chromaStride = (stride + 1) / 2;
          const int64_t first = std::min(quarter, restBytes);
          const int64_t second = std::min(quarter, restBytes - first);
          const ChromaPlane p1{rest, chromaStride, first / chromaStride};
          const ChromaPlane p2{rest + first, chromaStride, second / chromaStride};
          const bool vFirst = format == RawFormat::Yv12;
          yy = luma[x];
          u = sampleAt((vFirst ? p2 : p1).row(y / 2), x / 2, chromaStride);
          v = sampleAt((vFirst ? p1 : p2).row(y / 2), x / 2, chromaStride);
          break;
        }
        case RawFormat::Yuyv:
        case RawFormat::Yvyu: {
          const uint8_t* pair = luma + 4 * (x / 2);
          const bool vFirst = format == RawFormat::Yvyu;
          // The last pixel of an odd width has no pair: its chroma is neutral.
          const bool whole = 4 * (x / 2) + 3 < stride;
          yy = luma[2 * x];
          if (whole) {
            u = pair[vFirst ? 3 : 1];
            v = pair[vFirst ? 1 : 3];
          }
          break;
        }
        case RawFormat::P010:
        case RawFormat::P016: {
          const ChromaPlane chroma{rest, stride, restBytes / stride};
          const uint8_t* row = chroma.row(y / 2);
          yy = luma[2 * x + 1];
          u = high16At(row, x & ~1, stride);
          v = high16At(row, (x & ~1) + 1, stride);
          break;
        }
        default:
          break;
      }
      yuvToRgb(yy, u, v, options.fullRange, out + 3 * x);
    }
  }
  return true;
}

}  // namespace dump_viewer
