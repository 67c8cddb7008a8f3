// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes loaded as an XML file, then read back through every path,
// sibling walk, text and attribute read that names found in the bytes allow.
// Results that are texts are read to their end, so a pointer outside the
// document shows up under the sanitizers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hux/hux_xml.h"
#include "xamolog/xamolog.h"

namespace {

// Together these caps bound the work for one input. Eight element names give 8 * 8 * 3 = 192
// paths, each followed over at most 64 siblings.
constexpr size_t kMaxNames = 8;
constexpr size_t kMaxWalk = 64;

// Volatile, so the compiler has to keep the reads whose results are added here.
volatile size_t g_sink;

// Reads the log line to its terminator, so a badly ended message is caught too, and prints
// nothing.
void discardLine(void*, int, const char*, const char* text) { g_sink = g_sink + strlen(text); }

void touch(const char* text) {
  if (text != nullptr) g_sink = g_sink + strlen(text);
}

// Bytes from 0x80 up are accepted undecoded, which keeps UTF-8 names in one piece.
bool isNameByte(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == ':' || c == '.' || c == '-';
}

// Names that may be elements (after '<') or attributes (before '='), as
// written in the bytes; a name with dots also yields its pieces.
void collectNames(const uint8_t* data, size_t size, std::vector<std::string>& elements,
                  std::vector<std::string>& attributes) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '<' && elements.size() < kMaxNames) {
      // Stops after 63 name bytes. A closing tag such as "</a>" yields nothing, because '/' is not
      // a name byte.
      size_t end = i + 1;
      while (end < size && end - i < 64 && isNameByte(data[end])) ++end;
      if (end > i + 1) elements.emplace_back(reinterpret_cast<const char*>(data + i + 1), end - i - 1);
    } else if (data[i] == '=' && attributes.size() < kMaxNames) {
      // Scans backwards from '=', so id="7" yields "id", while a space before the '=' yields
      // nothing. Repeated names are kept and count towards the cap.
      size_t begin = i;
      while (begin > 0 && i - begin < 64 && isNameByte(data[begin - 1])) --begin;
      if (begin < i) attributes.emplace_back(reinterpret_cast<const char*>(data + begin), i - begin);
    }
  }
}

// The node may be null: the failed-load path passes null to exercise the getters' handling of it.
void readNode(const void* node, const std::vector<std::string>& elements,
              const std::vector<std::string>& attributes) {
  for (const std::string& attribute : attributes) {
    g_sink = g_sink + static_cast<size_t>(hux::XmlReader::getIntAttribute(node, attribute, -1));
    g_sink = g_sink + static_cast<size_t>(hux::XmlReader::getLongAttribute(node, attribute, 5000000000L));
    // Compared with zero rather than cast, since converting a NaN, negative or huge floating value
    // to size_t is undefined behaviour.
    g_sink = g_sink + static_cast<size_t>(hux::XmlReader::getFloatAttribute(node, attribute, 0.5f) != 0);
    g_sink = g_sink + static_cast<size_t>(hux::XmlReader::getDoubleAttribute(node, attribute, 0.5) != 0);
    touch(hux::XmlReader::getStringAttribute(node, attribute, "d"));
  }
  for (const std::string& element : elements) {
    g_sink = g_sink + static_cast<size_t>(hux::XmlReader::getIntSubData(node, element, -1));
    g_sink = g_sink + static_cast<size_t>(hux::XmlReader::getLongSubData(node, element, -1));
    g_sink = g_sink + static_cast<size_t>(hux::XmlReader::getFloatSubData(node, element, 0.5f) != 0);
    g_sink = g_sink + static_cast<size_t>(hux::XmlReader::getDoubleSubData(node, element, 0.5) != 0);
    touch(hux::XmlReader::getStringSubData(node, element, "d"));
  }
}

void walk(const void* root, const std::vector<std::string>& elements,
          const std::vector<std::string>& attributes) {
  readNode(root, elements, attributes);
  for (const std::string& first : elements) {
    for (const std::string& second : elements) {
      // For names a and b the paths are "a", "a.b" and "a.b.a".
      for (const std::string& path : {first, first + "." + second, first + "." + second + "." + first}) {
        const void* node = hux::XmlReader::getNode(root, path);
        size_t steps = 0;
        for (; node != nullptr && steps < kMaxWalk; ++steps) {
          readNode(node, elements, attributes);
          // Siblings are looked up by the last path piece: "a.b" gives "b". Without a dot, rfind
          // returns npos, and npos + 1 wraps to 0, so the whole path is used.
          node = hux::XmlReader::getNextSiblingNode(node, path.substr(path.rfind('.') + 1));
        }
      }
    }
  }
  // The length limit, both sides of it.
  std::string longPath(255, 'a');
  // Overwrites as many characters as the name has, so the length stays 255 while the path starts
  // with a name from the input.
  if (!elements.empty()) longPath.replace(0, elements[0].size() < 255 ? elements[0].size() : 255, elements[0]);
  g_sink = g_sink + (hux::XmlReader::getNode(root, longPath) != nullptr);
  g_sink = g_sink + (hux::XmlReader::getNode(root, longPath + "a") != nullptr);
  g_sink = g_sink + (hux::XmlReader::getNextSiblingNode(root, longPath) != nullptr);
}

// The process id keeps parallel fuzzing processes from overwriting each other's input file.
std::string& inputPath() {
  static std::string path = "/tmp/xml_reader_fuzzer_" + std::to_string(getpid()) + ".xml";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xamolog_set_sink(&discardLine, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fopen(inputPath().c_str(), "wb");
  if (file == nullptr) return 0;
  size_t written = fwrite(data, 1, size, file);
  fclose(file);
  // After a short write the file would no longer match the bytes the names are taken from.
  if (written != size) return 0;

  std::vector<std::string> elements;
  std::vector<std::string> attributes;
  collectNames(data, size, elements, attributes);

  hux::XmlReader reader;
  const void* root = reader.load(inputPath());
  if (root == nullptr) {
    readNode(nullptr, elements, attributes);
    unlink(inputPath().c_str());
    return 0;
  }
  walk(root, elements, attributes);
  // A second load clears the first document; the new handles must work.
  root = reader.load(inputPath());
  if (root != nullptr) readNode(root, elements, attributes);
  // Removed only now, because the second load reads the file again.
  unlink(inputPath().c_str());
  return 0;
}
