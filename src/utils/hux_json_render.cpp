// SPDX-License-Identifier: Apache-2.0
// The writer's text form: tab-indented objects, one-line arrays, and numbers
// formatted by fixed rules in the C locale whatever the process locale is
// (std::to_chars formats as printf does in the "C" locale).
#include <cjson/cJSON.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "utils/hux_json_text.h"

namespace hux {
namespace internal {

namespace {

// Escapes '"', '\\' and the bytes 0x01-0x1F; everything else, "/" and bytes
// from 0x80 up included, is copied as it is.
void appendString(const char* text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* run = text;
  for (const char* at = text;; ++at) {
    unsigned char byte = static_cast<unsigned char>(*at);
    if (byte > 0x1F && byte != '"' && byte != '\\') continue;
    out.append(run, static_cast<size_t>(at - run));
    run = at + 1;
    if (byte == 0) break;
    out += '\\';
    switch (byte) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      default: {
        char unicode[5] = {'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(unicode, sizeof(unicode));
        break;
      }
    }
  }
  out += '"';
}

// Where the text goes: RenderSink builds it, MeasureSink counts a lower bound
// of its length (numbers as one byte, strings unescaped) without formatting
// anything. Both stop taking bytes once they pass their limit.
class RenderSink {
 public:
  RenderSink(std::string& out, size_t limit) : mOut(out), mLimit(limit) {}
  bool full() const { return mOut.size() > mLimit; }
  void bytes(const char* text, size_t length) { mOut.append(text, length); }
  void tabs(int64_t count) {
    if (count <= 0 || full()) return;
    // Indentation is what grows fastest with depth: never past the limit.
    size_t room = mLimit - mOut.size() + 1;
    mOut.append(static_cast<uint64_t>(count) < room ? static_cast<size_t>(count) : room, '\t');
  }
  void string(const char* text) { appendString(text, mOut); }
  void number(double value) { appendJsonNumber(value, mOut); }

 private:
  std::string& mOut;
  size_t mLimit;
};

class MeasureSink {
 public:
  explicit MeasureSink(size_t limit) : mLimit(limit) {}
  bool full() const { return mCount > mLimit; }
  void bytes(const char*, size_t length) { add(length); }
  void tabs(int64_t count) {
    if (count > 0) add(static_cast<uint64_t>(count));
  }
  void string(const char* text) { add(strlen(text) + 2); }
  void number(double) { add(1); }

 private:
  void add(uint64_t length) {
    if (full()) return;
    mCount = length > mLimit - mCount ? mLimit + 1 : mCount + static_cast<size_t>(length);
  }
  size_t mCount = 0;
  size_t mLimit;
};

template <typename Sink>
void literal(Sink& sink, const char* text) {
  sink.bytes(text, strlen(text));
}

// A value that opens no container: a scalar, or an empty array or object.
template <typename Sink>
void emitLeaf(const cJSON* node, int64_t level, Sink& sink) {
  switch (node->type & 0xFF) {
    case cJSON_False:
      literal(sink, "false");
      break;
    case cJSON_True:
      literal(sink, "true");
      break;
    case cJSON_Number:
      sink.number(node->valuedouble);
      break;
    case cJSON_String:
      sink.string(node->valuestring != nullptr ? node->valuestring : "");
      break;
    case cJSON_Array:
      literal(sink, "[]");
      break;
    case cJSON_Object:
      // An empty object closes one level short, and flush left up to level 1.
      literal(sink, "{\n");
      sink.tabs(level - 1);
      literal(sink, "}");
      break;
    case cJSON_Raw:
      literal(sink, node->valuestring != nullptr ? node->valuestring : "");
      break;
    default:
      literal(sink, "null");
      break;
  }
}

bool opensContainer(const cJSON* node) {
  const int kind = node->type & 0xFF;
  return (kind == cJSON_Array || kind == cJSON_Object) && node->child != nullptr;
}

// An array or object being written: the member whose value is under way (or
// next), and the container's level.
struct OpenContainer {
  const cJSON* member;
  int64_t level;
  bool object;
  bool started;  // `member`'s value has been begun
};

// Writes the tree below `root` at level 0 without recursion: documents of
// any depth take heap memory, never stack.
template <typename Sink>
void emitDocument(const cJSON* root, Sink& sink) {
  if (!opensContainer(root)) {
    emitLeaf(root, 0, sink);
    return;
  }
  std::vector<OpenContainer> open;
  auto enter = [&](const cJSON* node, int64_t level) {
    const bool object = (node->type & 0xFF) == cJSON_Object;
    literal(sink, object ? "{\n" : "[");
    open.push_back(OpenContainer{node->child, level, object, false});
  };
  enter(root, 0);
  while (!open.empty() && !sink.full()) {
    OpenContainer& top = open.back();
    if (top.started) {
      // The member's value is complete: its separator, then the next member.
      const bool more = top.member->next != nullptr;
      literal(sink, top.object ? (more ? ",\n" : "\n") : (more ? ", " : ""));
      top.member = top.member->next;
      top.started = false;
    }
    if (top.member == nullptr) {
      if (top.object) sink.tabs(top.level);
      literal(sink, top.object ? "}" : "]");
      open.pop_back();
      continue;
    }
    top.started = true;
    const cJSON* value = top.member;
    const int64_t valueLevel = top.level + 1;
    if (top.object) {
      sink.tabs(valueLevel);
      sink.string(value->string != nullptr ? value->string : "");
      literal(sink, ":\t");
    }
    if (opensContainer(value)) {
      enter(value, valueLevel);  // invalidates `top`
    } else {
      emitLeaf(value, valueLevel, sink);
    }
  }
}

template <typename... Format>
void appendFormatted(std::string& out, double value, Format... format) {
  char text[128];  // "%.0f" below 1e60 needs 61 characters at most
  std::to_chars_result result = std::to_chars(text, text + sizeof(text), value, format...);
  out.append(text, static_cast<size_t>(result.ptr - text));
}

}  // namespace

void appendJsonNumber(double value, std::string& out) {
  if (!std::isfinite(value)) {
    // JSON has no spelling for these; null keeps the file parseable.
    out += "null";
    return;
  }
  if (value == 0.0) {
    out += '0';
    return;
  }
  double magnitude = std::fabs(value);
  if (value >= -2147483648.0 && value <= 2147483647.0) {
    double truncated = std::trunc(value);
    if (std::fabs(value - truncated) <= DBL_EPSILON) {
      char text[24];
      std::to_chars_result result =
          std::to_chars(text, text + sizeof(text), static_cast<int64_t>(truncated));
      out.append(text, static_cast<size_t>(result.ptr - text));
      return;
    }
  }
  if (value - std::floor(value) <= DBL_EPSILON && magnitude < 1e60) {
    appendFormatted(out, value, std::chars_format::fixed, 0);
  } else if (magnitude < 1e-6 || magnitude > 1e9) {
    appendFormatted(out, value, std::chars_format::scientific, 6);
  } else {
    appendFormatted(out, value, std::chars_format::fixed, 6);
  }
}

bool renderJsonDocument(const cJSON* root, std::string& out, size_t limit) {
  // A cheap count first, so that a document far beyond the limit (deep
  // nesting makes its indentation grow with the square of the depth) is
  // refused before its text takes any memory.
  MeasureSink measure(limit);
  emitDocument(root, measure);
  if (measure.full()) return false;
  const size_t start = out.size();
  RenderSink render(out, start + limit);
  emitDocument(root, render);
  if (!render.full()) return true;
  out.resize(start);
  return false;
}

}  // namespace internal
}  // namespace hux
