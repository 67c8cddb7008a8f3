// SPDX-License-Identifier: Apache-2.0
// The tensor table of docs/using.md is what the shipped models hold: each
// model loaded in the runtime has exactly the rows the page gives it (name,
// shape, type, scale and zero point), and every shipped model has rows.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xdnn_runtime.h"

namespace {

// Checks a documentation table against the models themselves. One pass parses the page into rows
// keyed by model file, another lists the model files in the data folder, and the test then loads
// each listed model and compares its tensors with the rows. Both sides are compared as text, so
// the helpers that format a tensor must produce exactly the page's spelling.
const std::string kDataDir = XAMO_SOURCE_DIR "/examples/data/";

struct Row {
  bool input;
  std::string name;
  std::string shape;  // "1, 240, 320, 1"
  std::string type;
  std::string quant;  // "1, 0"
};

std::string trim(const std::string& text) {
  // Backticks go as well as spaces, so a cell reading " `a.tflite` " yields a.tflite.
  size_t first = text.find_first_not_of(" `");
  size_t last = text.find_last_not_of(" `");
  // A blank cell has no first character to keep; the test for npos keeps substr from throwing on
  // it.
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The rows of the page's table, by model file.
std::map<std::string, std::vector<Row>> pageRows() {
  std::ifstream page(XAMO_SOURCE_DIR "/docs/using.md");
  std::map<std::string, std::vector<Row>> rows;
  std::string line;
  bool inSection = false;
  while (std::getline(page, line)) {
    // Any other "## " heading ends the section, while a "### " one does not match the prefix and
    // leaves it open.
    if (line.rfind("## ", 0) == 0) inSection = line == "## The shipped models";
    // Data rows open with a backticked file name, which skips the table's heading and separator
    // rows.
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // Dropping the leading pipe makes the file name cell 0.
    std::stringstream cellText(line.substr(1));
    std::string cell;
    while (std::getline(cellText, cell, '|')) cells.push_back(trim(cell));
    if (cells.size() < 6) continue;
    // Any second cell other than "input" counts as an output.
    rows[cells[0]].push_back(Row{cells[1] == "input", cells[2], cells[3], cells[4], cells[5]});
  }
  return rows;
}

std::string typeName(int code) {
  switch (code) {
    case XDNN_TYPE_UINT8: return "uint8";
    case XDNN_TYPE_INT8: return "int8";
    case XDNN_TYPE_FLOAT16: return "float16";
    case XDNN_TYPE_FLOAT32: return "float32";
    case XDNN_TYPE_INT32: return "int32";
    default: return "code " + std::to_string(code);
  }
}

std::string describe(xdnn_tensor_t t) {
  char shape[64];
  // Four ints of at most 11 characters, three separators and the terminator need 51 bytes, so 64
  // suffice.
  snprintf(shape, sizeof shape, "%d, %d, %d, %d", xdnnTensorGetBatch(t), xdnnTensorGetHeight(t),
           xdnnTensorGetWidth(t), xdnnTensorGetChannel(t));
  return shape;
}

std::string quantOf(xdnn_tensor_t t) {
  float scale = 0;
  int zeroPoint = 0;
  xdnnTensorGetScale(t, &scale);
  xdnnTensorGetZeroPoint(t, &zeroPoint);
  std::ostringstream text;
  // Default stream formatting keeps six significant digits: 1/255 prints as 0.00392157 and 1.0 as
  // 1.
  text << scale << ", " << zeroPoint;
  return text.str();
}

std::set<std::string> shippedModels() {
  std::set<std::string> models;
  if (DIR* dir = opendir(kDataDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      auto endsWith = [&](const std::string& tail) {
        // The size test comes first so that the subtraction cannot wrap on short names.
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
      };
      if (endsWith(".xdnm") || endsWith(".tflite")) models.insert(name);
    }
    closedir(dir);
  }
  return models;
}

TEST(ShippedModels, UsingPageListsTheirTensors) {
  const std::map<std::string, std::vector<Row>> rows = pageRows();
  const std::set<std::string> models = shippedModels();
  ASSERT_FALSE(models.empty());
  for (const std::string& model : models) EXPECT_EQ(rows.count(model), 1u) << model << " has no rows";

  for (const auto& entry : rows) {
    SCOPED_TRACE(entry.first);
    xdnn_net_t net = xdnnNetCreate();
    ASSERT_EQ(xdnnNetSetInferenceType(net, 3), XDNN_OK);
    ASSERT_EQ(xdnnNetLoadModelFromPath(net, (kDataDir + entry.first).c_str()), XDNN_OK);
    xdnn_session_t session = xdnnNetCreateSession(net, "page");
    ASSERT_NE(session, nullptr);
    int64_t inputs = 0, outputs = 0, listedInputs = 0;
    xdnnSessionGetNumInputs(session, &inputs);
    xdnnSessionGetNumOutputs(session, &outputs);
    for (const Row& row : entry.second) {
      SCOPED_TRACE(row.name);
      listedInputs += row.input;
      xdnn_tensor_t t = row.input ? xdnnSessionGetInputTensor(session, row.name.c_str())
                                  : xdnnSessionGetOutputTensor(session, row.name.c_str());
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(describe(t), row.shape);
      EXPECT_EQ(typeName(xdnnTensorGetType(t)), row.type);
      EXPECT_EQ(quantOf(t), row.quant);
    }
    // The loop visits only listed tensors, so these counts catch ones the page omits: three rows
    // with one input require two outputs.
    EXPECT_EQ(listedInputs, inputs);
    EXPECT_EQ(static_cast<int64_t>(entry.second.size()) - listedInputs, outputs);
    EXPECT_EQ(xdnnNetDestroy(net), XDNN_OK);
  }
}

}  // namespace
