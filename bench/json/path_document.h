// SPDX-License-Identifier: Apache-2.0
// The document of the JSON path reads, shared by the Google Benchmark pairs
// and the instruction-count cases.
#ifndef XAMO_BENCH_JSON_PATH_DOCUMENT_H
#define XAMO_BENCH_JSON_PATH_DOCUMENT_H

#include <string>

namespace xamo_bench {

constexpr int kCurvePoints = 16;

// Objects of 16 members each, so every lookup walks a realistic list: about
// 4 KB of text. The last members of list[5]'s "param" (a float and an array
// of kCurvePoints integers) come after those the other reads look for.
inline std::string pathDocument() {
  std::string text = "{";
  for (int m = 0; m < 16; ++m)
    text += "\"pad" + std::to_string(m) + "\": " + std::to_string(m) + ", ";
  text += "\"cfg\": {";
  for (int m = 0; m < 16; ++m)
    text += "\"opt" + std::to_string(m) + "\": " + std::to_string(m) + ", ";
  text += "\"list\": [";
  for (int i = 0; i < 10; ++i) {
    text += i ? ", {" : "{";
    for (int m = 0; m < 16; ++m)
      text += "\"k" + std::to_string(m) + "\": " + std::to_string(m) + ", ";
    text += "\"param\": {";
    for (int m = 0; m < 16; ++m)
      text += "\"p" + std::to_string(m) + "\": " + std::to_string(m) + ", ";
    text += "\"name\": \"stage " + std::to_string(i) + "\", ";
    text += "\"gain\": " + std::to_string(100 + i);
    if (i == 5) {
      text += ", \"ratio\": 5.25, \"curve\": [";
      for (int k = 0; k < kCurvePoints; ++k) text += (k ? ", " : "") + std::to_string(k * 64 + 5);
      text += "]";
    }
    text += "}}";
  }
  text += "]}}";
  return text;
}

}  // namespace xamo_bench

#endif  // XAMO_BENCH_JSON_PATH_DOCUMENT_H
