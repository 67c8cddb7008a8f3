// SPDX-License-Identifier: Apache-2.0
// Model and LoRA files of the host runtime: text description, encoding,
// and the decoder's refusal of damaged or out-of-range files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "element_types.h"
#include "lora_format.h"
#include "tflite/tflite_file.h"
#include "xdnn_test_support.h"

using xdnn_test::compileLora;
using xdnn_test::compileModel;

namespace {

const char kTwoGraphs[] =
    "# scale per channel, then clamp\n"
    "input  image 1 2 3 3 float32\n"
    "output result 1 2 3 3 uint8 scale=0.5 zero=10\n"
    "op scale_bias image result 2 1 0.5  0 1 -1\n"
    "op clamp result result 0 100\n"
    "graph\n"
    "input a 1 1 2 1 float16 format=nchw\n"
    "output b 1 1 2 1 float32_padded format=unspecified\n"
    "op box3x3 a b\n";

TEST(XdnnModelFormat, TextEncodesDecodesAndPrintsBackTheSameModel) {
  std::vector<uint8_t> bytes = compileModel(kTwoGraphs);
  xdnn_host::Model model;
  std::string why;
  ASSERT_TRUE(xdnn_host::decodeModel(bytes.data(), bytes.size(), model, why)) << why;
  ASSERT_EQ(model.graphs.size(), 2u);
  const xdnn_host::Graph& first = model.graphs[0];
  EXPECT_EQ(first.outputs[0].type, XDNN_TYPE_UINT8);
  EXPECT_FLOAT_EQ(first.outputs[0].scale, 0.5f);
  EXPECT_EQ(first.outputs[0].zeroPoint, 10);
  ASSERT_EQ(first.ops.size(), 2u);
  EXPECT_EQ(first.ops[0].src, 0u);
  EXPECT_EQ(first.ops[0].dst, 1u);
  EXPECT_EQ(first.ops[0].params, (std::vector<float>{2, 1, 0.5f, 0, 1, -1}));
  EXPECT_EQ(model.graphs[1].inputs[0].format, XDNN_FORMAT_NCHW);
  EXPECT_EQ(model.graphs[1].outputs[0].type, XDNN_TYPE_FLOAT32_PADDED);

  // The printed description compiles to the very same bytes.
  EXPECT_EQ(compileModel(xdnn_host::modelToText(model)), bytes);
}

TEST(XdnnModelFormat, EveryTruncationAndTrailingByteIsRefused) {
  std::vector<uint8_t> bytes = compileModel(kTwoGraphs);
  xdnn_host::Model model;
  std::string why;
  for (size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(xdnn_host::decodeModel(bytes.data(), size, model, why));
    EXPECT_TRUE(model.graphs.empty());
  }
  bytes.push_back(0);
  EXPECT_FALSE(xdnn_host::decodeModel(bytes.data(), bytes.size(), model, why));
  EXPECT_EQ(why, "trailing bytes after the last graph");
}

// Offsets into the encoding of kOneGraph (header 12 bytes, graph counts 12,
// then the input tensor: name length 4, "in" 2, n h w c 16, type, format,
// scale, zero point 4 each).
const char kOneGraph[] =
    "input in 1 2 2 1 float32\n"
    "output out 1 2 2 1 float32\n"
    "op clamp in out 0 1\n";

void patchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { memcpy(&bytes[at], &value, 4); }

TEST(XdnnModelFormat, FieldsOutOfRangeAreRefused) {
  const size_t input = 24;
  const size_t dims = input + 4 + 2;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"magic", 0, 0x4d4e4459},
      {"version", 4, 2},
      {"graph count", 8, 0},
      {"input count", 12, 0},
      {"name length", input, 64},
      {"batch", dims, 0},
      {"width", dims + 8, 70000},
      {"type", dims + 16, 0},
      {"format", dims + 20, 3},
      {"scale", dims + 24, 0},
  };
  const std::vector<uint8_t> good = compileModel(kOneGraph);
  xdnn_host::Model model;
  std::string why;
  ASSERT_TRUE(xdnn_host::decodeModel(good.data(), good.size(), model, why)) << why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    patchU32(bytes, c.at, c.value);
    EXPECT_FALSE(xdnn_host::decodeModel(bytes.data(), bytes.size(), model, why));
  }
}

TEST(XdnnModelFormat, DescriptionErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"input in 1 1 1 1 float32\nfoo\n", "line 2: unknown keyword 'foo'"},
      {"input in 1 1 1 0 float32\n", "line 1: dimension '0' is not in 1..65535"},
      {"input in 1 1 1 1 double\n", "line 1: unknown type 'double'"},
      {"input in 1 1 1 1 uint8 zero=x\n", "line 1: bad zero point 'x'"},
      {"input in 1 1 1 1 float32\noutput o 1 1 1 1 float32\nop copy in nothing\n",
       "line 3: no tensor named 'nothing'"},
      {"input in 1 1 1 2 float32\noutput o 1 1 1 2 float32\nop scale_bias in o 1 2\n",
       "graph 0: operation 0: scale_bias takes 4 parameters"},
      {"input in 1 1 1 1 float32\noutput o 1 1 1 1 float32\nop copy o in\n",
       "graph 0: operation 0: destination must be an output"},
      {"input in 1 1 2 1 float32\noutput o 1 1 1 2 float32\nop copy in o\n",
       "graph 0: operation 0: source and destination shapes differ"},
      {"input in 1 1 1 1 float32\noutput o 1 1 1 1 float32\nop clamp in o 2 1\n",
       "graph 0: operation 0: clamp with lo above hi"},
      {"input x 1 1 1 1 float32\noutput x 1 1 1 1 float32\n", "graph 0: tensor name 'x' used twice"},
      {"# nothing\n", "no graph described"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    xdnn_host::Model model;
    std::string why;
    EXPECT_FALSE(xdnn_host::parseModelText(c.text, model, why));
    EXPECT_EQ(why, c.why);
  }
}

// A TFLite file's subgraph list: the root offset, "TFL3", the root table's
// vtable at 8 and the table at 20, whose subgraph field at 24 leads to a list
// of two at 28 (subgraphs at 40 and 44). Selecting a subgraph rewrites the
// list's length and first element, which is only sound when those bytes are
// nothing else the reader follows, and when the chosen subgraph is in the file.
TEST(XdnnTfliteFile, SelectedFileNamesOneSubgraphOrIsRefused) {
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); };
  auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { memcpy(b.data() + at, &v, 2); };
  auto vtableAt = [&](std::vector<uint8_t>& b, size_t at) {
    put16(b, at, 10);
    put16(b, at + 8, 4);  // the subgraph field is 4 bytes into the table
    put32(b, 20, static_cast<uint32_t>(20 - static_cast<int32_t>(at)));
  };
  std::vector<uint8_t> good(48, 0);
  put32(good, 0, 20);
  memcpy(good.data() + 4, "TFL3", 4);
  vtableAt(good, 8);
  put32(good, 24, 4);
  put32(good, 28, 2);
  put32(good, 32, 8);
  put32(good, 36, 8);

  std::vector<uint8_t> out, again;
  uint32_t count = 0, one = 0;
  std::string why;
  ASSERT_TRUE(xdnn_host::selectTfliteSubgraph(good.data(), good.size(), 1, out, count, why)) << why;
  EXPECT_EQ(count, 2u);
  ASSERT_TRUE(xdnn_host::selectTfliteSubgraph(out.data(), out.size(), 0, again, one, why)) << why;
  EXPECT_EQ(one, 1u);
  uint32_t firstElement = 0;
  memcpy(&firstElement, out.data() + 32, 4);
  EXPECT_EQ(32 + firstElement, 44u);

  // The list 3 bytes after its offset: its length (256) takes the offset's
  // last byte, so writing a length of 1 would move the list.
  std::vector<uint8_t> lengthOverOffset(31 + 256 * 4, 0);
  memcpy(lengthOverOffset.data(), good.data(), 24);
  put32(lengthOverOffset, 24, 3);
  lengthOverOffset[28] = 1;
  // The vtable is the list's first element: writing it would cut the vtable
  // short of the subgraph field.
  std::vector<uint8_t> vtableInList = good;
  std::fill(vtableInList.begin() + 8, vtableInList.begin() + 20, 0);
  put32(vtableInList, 32, 0);
  put32(vtableInList, 36, 0);
  vtableAt(vtableInList, 32);
  std::vector<uint8_t> subgraphOutside = good;
  put32(subgraphOutside, 36, 0xFFFFFF00u);
  struct Case {
    const char* what;
    const std::vector<uint8_t>& bytes;
    int index;
  };
  for (const Case& c : {Case{"length over the offset to the list", lengthOverOffset, 0},
                        Case{"vtable inside the list", vtableInList, 1},
                        Case{"chosen subgraph outside the file", subgraphOutside, 1}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(xdnn_host::selectTfliteSubgraph(c.bytes.data(), c.bytes.size(), c.index, out, count, why));
    EXPECT_EQ(why, "truncated or malformed TFLite file");
  }
}

TEST(XdnnLoraFormat, SectionsRoundTripAndDamageIsRefused) {
  std::vector<uint8_t> bytes = compileLora("set 0 1 2\nadd 1 -5\nsection\nset 3\n");
  xdnn_host::LoraFile file;
  std::string why;
  ASSERT_TRUE(xdnn_host::decodeLora(bytes.data(), bytes.size(), file, why)) << why;
  ASSERT_EQ(file.sections.size(), 2u);
  ASSERT_EQ(file.sections[0].entries.size(), 2u);
  EXPECT_EQ(file.sections[0].entries[1].mode, xdnn_host::kLoraAdd);
  EXPECT_EQ(file.sections[0].entries[1].values, std::vector<float>{-5});
  EXPECT_EQ(file.sections[1].entries[0].op, 3u);
  EXPECT_TRUE(file.sections[1].entries[0].values.empty());

  for (size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(xdnn_host::decodeLora(bytes.data(), size, file, why));
  }
  std::vector<uint8_t> badMode = bytes;
  badMode[20] = 7;  // mode of the first entry
  EXPECT_FALSE(xdnn_host::decodeLora(badMode.data(), badMode.size(), file, why));
  EXPECT_EQ(why, "section 0 entry 0: unknown mode 7");
}

TEST(XdnnLoraFormat, ApplyingStartsFromTheModelsParameters) {
  xdnn_host::Graph graph;
  graph.ops = {{xdnn_host::kOpClamp, 0, 1, {0, 10}}, {xdnn_host::kOpScaleBias, 1, 1, {2, 3}}};
  xdnn_host::LoraFile file;
  std::string why;
  ASSERT_TRUE(xdnn_host::parseLoraText("add 0 1 -1\nset 1 4 5\n", file, why)) << why;
  ASSERT_EQ(xdnn_host::checkLora(file.sections[0], graph), "");
  std::vector<xdnn_host::OpDesc> current = graph.ops;
  for (int time = 0; time < 2; ++time) {  // a second application changes nothing more
    xdnn_host::applyLora(file.sections[0], graph.ops, current);
    EXPECT_EQ(current[0].params, (std::vector<float>{1, 9}));
    EXPECT_EQ(current[1].params, (std::vector<float>{4, 5}));
  }
  ASSERT_TRUE(xdnn_host::parseLoraText("set 1 4\n", file, why));
  EXPECT_EQ(xdnn_host::checkLora(file.sections[0], graph), "entry 0: operation 1 takes 2 parameters");
  ASSERT_TRUE(xdnn_host::parseLoraText("set 2\n", file, why));
  EXPECT_EQ(xdnn_host::checkLora(file.sections[0], graph), "entry 0: no operation 2");
}

TEST(XdnnElementTypes, StoresRoundAndSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int type;
    double in;
    double out;
  } cases[] = {
      {XDNN_TYPE_UINT8, 300, 255},      {XDNN_TYPE_UINT8, -1, 0},          {XDNN_TYPE_UINT8, 2.5, 3},
      {XDNN_TYPE_UINT8, nan, 0},        {XDNN_TYPE_INT8, -200, -128},      {XDNN_TYPE_INT8, -2.5, -3},
      {XDNN_TYPE_UINT16, 70000, 65535}, {XDNN_TYPE_INT16, -40000, -32768}, {XDNN_TYPE_INT32, 3e10, 2147483647},
      {XDNN_TYPE_INT32, -7.4, -7},      {XDNN_TYPE_FLOAT32, 0.1, 0.1f},    {XDNN_TYPE_FLOAT32_PADDED, -3.5, -3.5},
      {XDNN_TYPE_FLOAT16, 1.0, 1.0},    {XDNN_TYPE_FLOAT16, 65504, 65504}, {XDNN_TYPE_FLOAT16, 0.1, 0.0999755859375},
      // 2^-24 is the smallest half; half of it rounds to even (zero).
      {XDNN_TYPE_FLOAT16, std::ldexp(1.0, -24), std::ldexp(1.0, -24)},
      {XDNN_TYPE_FLOAT16, std::ldexp(1.0, -25), 0.0},
      {XDNN_TYPE_FLOAT16, std::ldexp(3.0, -25), std::ldexp(1.0, -23)},
      // 2049 lies halfway between two halves; it rounds to the even 2048.
      {XDNN_TYPE_FLOAT16, 2049, 2048},  {XDNN_TYPE_FLOAT16, 2051, 2052},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.in));
    uint8_t cell[4] = {};
    xdnn_host::storeElement(c.type, cell, c.in);
    EXPECT_EQ(xdnn_host::loadElement(c.type, cell), c.out);
  }
}

TEST(XdnnElementTypes, HalfKeepsInfinityAndNan) {
  EXPECT_EQ(xdnn_host::floatToHalf(65520.0f), 0x7c00);  // rounds past the largest half
  EXPECT_EQ(xdnn_host::floatToHalf(-std::numeric_limits<float>::infinity()), 0xfc00);
  EXPECT_TRUE(std::isnan(xdnn_host::halfToFloat(xdnn_host::floatToHalf(std::nanf("")))));
  for (uint32_t bits = 0; bits < 0x7c00; ++bits) {  // every finite half survives a round trip
    uint16_t half = static_cast<uint16_t>(bits);
    ASSERT_EQ(xdnn_host::floatToHalf(xdnn_host::halfToFloat(half)), half) << bits;
  }
}

}  // namespace
