// SPDX-License-Identifier: Apache-2.0
// The documents of the XML reads, shared by the Google Benchmark pairs and
// the instruction-count cases: four levels with siblings before the element
// looked for (the path read), and the 4 KB tuning document of the attribute
// walk.
#ifndef XAMO_BENCH_XML_XML_DOCUMENTS_H
#define XAMO_BENCH_XML_XML_DOCUMENTS_H

#include <string>

namespace xamo_bench {

constexpr int kSiblingsBefore = 8;

inline std::string level(int depth) {
  static const char* const kNames[] = {"camera", "lens", "focus", "range"};
  std::string text;
  for (int i = 0; i < kSiblingsBefore; ++i) {
    text += "<" + std::string(kNames[depth]) + "_alt" + std::to_string(i) + ">" +
            std::to_string(i) + "</" + kNames[depth] + "_alt" + std::to_string(i) + ">";
  }
  text += "<" + std::string(kNames[depth]) + ">";
  text += depth == 3 ? std::string("42") : level(depth + 1);
  text += "</" + std::string(kNames[depth]) + ">";
  return text;
}

// "camera.lens.focus.range" (42) below the root, every level after eight
// siblings.
inline std::string nestedLevelsText() { return "<config>" + level(0) + "</config>\n"; }

constexpr int kWalkItems = 16;

// About 4 KB: sensor parameters, then 16 items of five attributes, then
// more sections.
inline std::string tuningText() {
  std::string text = "<?xml version=\"1.0\"?>\n<config>\n  <camera>\n    <sensor>\n";
  for (int i = 0; i < 20; ++i) {
    text += "      <param name=\"p" + std::to_string(i) + "\" value=\"" + std::to_string(i * 3) +
            "\"/>\n";
  }
  text += "    </sensor>\n    <items>\n";
  for (int i = 0; i < kWalkItems; ++i) {
    text += "      <item id=\"" + std::to_string(i) + "\" w=\"640\" h=\"480\" gain=\"" +
            std::to_string(i) + ".25\" mode=\"auto\"/>\n";
  }
  text += "    </items>\n";
  for (int i = 0; i < 24; ++i) {
    text += "    <section" + std::to_string(i) + " a=\"1\" b=\"2\">" + std::to_string(i) +
            "</section" + std::to_string(i) + ">\n";
  }
  text += "  </camera>\n</config>\n";
  return text;
}

inline float expectedWalkSum() {
  float sum = 0.0f;
  for (int i = 0; i < kWalkItems; ++i) sum += static_cast<float>(i) + 0.25f;
  return sum;
}

}  // namespace xamo_bench

#endif  // XAMO_BENCH_XML_XML_DOCUMENTS_H
