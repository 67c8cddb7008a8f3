// The writer's text form: tab-indented objects, one-line arrays, and numbers
// formatted by fixed rules in the C locale whatever the process locale is
// (std::to_chars formats as printf does in the "C" locale).
#include <cjson/cJSON.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "internal/json_text.h"

namespace hux {
namespace internal {

namespace {

void appendTabs(int count, std::string& out) {
  if (count > 0) out.append(static_cast<size_t>(count), '\t');
}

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

void appendValue(const cJSON* node, int level, std::string& out);

void appendObject(const cJSON* object, int level, std::string& out) {
  out += "{\n";
  if (object->child == nullptr) {
    // An empty object closes one level short, and flush left up to level 1.
    appendTabs(level - 1, out);
    out += '}';
    return;
  }
  for (const cJSON* member = object->child; member != nullptr; member = member->next) {
    appendTabs(level + 1, out);
    appendString(member->string != nullptr ? member->string : "", out);
    out += ":\t";
    appendValue(member, level + 1, out);
    if (member->next != nullptr) out += ',';
    out += '\n';
  }
  appendTabs(level, out);
  out += '}';
}

void appendArray(const cJSON* array, int level, std::string& out) {
  out += '[';
  for (const cJSON* element = array->child; element != nullptr; element = element->next) {
    appendValue(element, level + 1, out);
    if (element->next != nullptr) out += ", ";
  }
  out += ']';
}

void appendValue(const cJSON* node, int level, std::string& out) {
  switch (node->type & 0xFF) {
    case cJSON_False:
      out += "false";
      break;
    case cJSON_True:
      out += "true";
      break;
    case cJSON_Number:
      appendJsonNumber(node->valuedouble, out);
      break;
    case cJSON_String:
      appendString(node->valuestring != nullptr ? node->valuestring : "", out);
      break;
    case cJSON_Array:
      appendArray(node, level, out);
      break;
    case cJSON_Object:
      appendObject(node, level, out);
      break;
    case cJSON_Raw:
      out += node->valuestring != nullptr ? node->valuestring : "";
      break;
    default:
      out += "null";
      break;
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

void renderJsonDocument(const cJSON* root, std::string& out) { appendValue(root, 0, out); }

}  // namespace internal
}  // namespace hux
