// SPDX-License-Identifier: Apache-2.0
// JsonReader: loading, property paths, value conversions and array reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_json.h"
#include "json/json_test_support.h"

using hux::JsonReader;
using xamo_test::writeScratchFile;
using xamo_test::LogCapture;
using xamo_test::stripHead;

namespace {

// Each list element's "v" is its index plus one, so the number read back tells which element a
// path reached: "cfg.list[1].v" gives 2. "dup" and "DUP" differ in case alone, which makes them
// equal names for the lookup. Other tests below share this text, and count on the list holding
// exactly three elements.
constexpr const char* kCfgList =
    "{\n"
    "  \"cfg\": {\n"
    "    \"list\": [{\"v\": 1}, {\"v\": 2}, {\"v\": 3}],\n"
    "    \"dup\": 1, \"DUP\": 2\n"
    "  }\n"
    "}\n";

// Expected lines quote the checked condition word for word, so rewording that condition in the
// library, even just renaming a variable in it, means changing the text here too.
const char* const kPathCheckLine =
    "check cond 'parent && !propPath.empty() && propPath.length() < MAX_PROPPATH_NAME_LEN' "
    "failed!";
const char* const kArrayCheckLine = "check cond 'array && num == size' failed!";
// Follows kArrayCheckLine when a fixed-count read finds no array or a wrong count. The 3 is the
// value the read itself returns.
const char* const kSubArrayLine = "objectSubArray failed! ret 3";

// The log lines' texts without their "[file:line] " heads.
std::vector<std::string> texts(const LogCapture& capture) {
  std::vector<std::string> result;
  for (const xamo_test::LogLine& line : capture.lines()) {
    // Expectations rather than assertions, since this helper returns a value: a line with the
    // wrong priority or source is reported, and the texts are still handed back for comparison.
    EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR) << line.text;
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test. It stops at the colon, so edits that shift line numbers in the library do not break
    // it.
    EXPECT_EQ(line.text.rfind("[hux_json.cpp:", 0), 0u) << line.text;
    result.push_back(stripHead(line.text));
  }
  return result;
}

// A reader holding one document given as text.
class LoadedDocument {
 public:
  LoadedDocument(const std::string& fileName, const std::string& text)
      : mRoot(mReader.load(writeScratchFile("json", fileName, text))) {}
  // Null when the load failed, so tests assert on it first. The handle points into the tree that
  // mReader owns and must not be used after this object is gone.
  const void* root() const { return mRoot; }
  JsonReader& reader() { return mReader; }

 private:
  // Must stay declared before mRoot: members are initialized in declaration order, and mRoot's
  // initializer calls load() on this reader.
  JsonReader mReader;
  const void* mRoot;
};

}  // namespace

// Pins both the value and the exact log output of each path. An index past the end is logged when
// more segments follow, as in "cfg.list[3].v", but passes silently as the last segment, as in
// "cfg.list[3]". An index too large for an int is clamped, not wrapped: 99999999999 is reported as
// 2147483647.
TEST(JsonReaderPaths, CfgListDocument) {
  LoadedDocument doc("paths.json", kCfgList);
  ASSERT_NE(doc.root(), nullptr);
  struct Case {
    const char* path;
    int expected;
    const char* line;  // the one line written, or null for none
  } cases[] = {
      {"cfg.list[1].v", 2, nullptr},
      {"CFG.List[2].V", 3, nullptr},  // names compare without case
      {"cfg.list[3].v", -1, "propPath cfg.list[3].v arrIdx 3 is bigger than arrSize 3"},
      {"cfg.list[-1].v", -1, "propPath cfg.list[-1].v getArrayItem on idx -1 failed!"},
      {"cfg.missing.v", -1, "propPath cfg.missing.v getObjectItem for missing failed!"},
      {"cfg.missing", -1, nullptr},  // the last segment fails silently
      {"cfg.list[3]", -1, nullptr},
      {"cfg.list[0]", 0, nullptr},  // an object read as a number
      {"nothing", -1, nullptr},
      {"cfg.dup", 1, nullptr},  // equal names: the first member wins
      {"cfg.DUP", 1, nullptr},
      // The index is read as atoi reads it; with several pairs the last
      // counts, and text after "]" is ignored.
      {"cfg.list[ +1].v", 2, nullptr},
      {"cfg.list[2abc].v", 3, nullptr},
      {"cfg.list[].v", 1, nullptr},
      {"cfg.list[x].v", 1, nullptr},
      {"cfg.list[0][2].v", 3, nullptr},
      {"cfg.list[1]tail.v", 2, nullptr},
      {"cfg.list[99999999999].v", -1,
       "propPath cfg.list[99999999999].v arrIdx 2147483647 is bigger than arrSize 3"},
      {"cfg..v", -1, "propPath cfg..v getObjectItem for  failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A capture per case, so lines written for one path cannot be counted against the next.
    LogCapture capture;
    // No member holds -1, so getting it back means the path did not resolve. "cfg.list[0]" gives 0
    // instead: the node exists but is no number.
    EXPECT_EQ(JsonReader::getIntSubData(doc.root(), c.path, -1), c.expected);
    std::vector<std::string> lines = texts(capture);
    if (c.line == nullptr) {
      // The streamed operand is evaluated just when the expectation fails, that is when lines is
      // not empty, so front() is not called on an empty vector.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
  }
  LogCapture capture;
  EXPECT_EQ(JsonReader::getNode(doc.root(), "cfg.list[3]"), nullptr);
  EXPECT_NE(JsonReader::getNode(doc.root(), "cfg.list[2]"), nullptr);
  EXPECT_EQ(capture.size(), 0u);
}

// The length limit is exclusive: a path of 255 characters resolves and one of 256 is refused.
TEST(JsonReaderPaths, ChecksAndLengthLimit) {
  std::string name255(255, 'n');
  std::string name256(256, 'n');
  // A member with the 256-character name really exists, so the null result below comes from the
  // length check and not from a name that is missing.
  LoadedDocument doc("limits.json",
                     "{\"" + name255 + "\": 255, \"" + name256 + "\": 256, \"a\": 1}");
  ASSERT_NE(doc.root(), nullptr);
  {
    LogCapture capture;
    EXPECT_EQ(JsonReader::getIntSubData(doc.root(), name255, -1), 255);
    EXPECT_EQ(capture.size(), 0u);
  }
  struct Case {
    const char* label;
    const void* parent;
    std::string path;
  } cases[] = {
      {"256 characters", doc.root(), name256},
      {"empty path", doc.root(), ""},
      {"null parent", nullptr, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture capture;
    EXPECT_EQ(JsonReader::getNode(c.parent, c.path), nullptr);
    EXPECT_EQ(texts(capture), std::vector<std::string>{kPathCheckLine});
  }
  // The value reads make their own check first, and fall back to getNode's.
  LogCapture capture;
  EXPECT_EQ(JsonReader::getIntSubData(nullptr, "a", -5), -5);
  EXPECT_EQ(JsonReader::getDoubleSubData(doc.root(), "", 4.5), 4.5);
  EXPECT_EQ(JsonReader::getLongSubData(doc.root(), name256, 7L), 7L);
  // One line per read, in call order. The null parent and the empty name stop at the value read's
  // own check; the 256-character name passes that one, being non-empty, and is stopped by
  // getNode's check. All three hand back the caller's default.
  EXPECT_EQ(texts(capture),
            (std::vector<std::string>{"check cond 'parent && !nodeName.empty()' failed!",
                                      "check cond 'parent && !nodeName.empty()' failed!",
                                      kPathCheckLine}));
}

// Members are looked up in objects alone. The array's elements do have an "a", and the last text
// is the string "a" itself, yet neither answers to that name, and the miss is silent because "a"
// is the last segment.
TEST(JsonReaderPaths, TopLevelArrayOrScalarResolvesNothing) {
  for (const char* text : {"[{\"a\": 1}, {\"a\": 2}]", "42", "\"a\""}) {
    SCOPED_TRACE(text);
    LoadedDocument doc("toplevel.json", text);
    ASSERT_NE(doc.root(), nullptr);
    LogCapture capture;
    EXPECT_EQ(JsonReader::getNode(doc.root(), "a"), nullptr);
    EXPECT_EQ(JsonReader::getIntSubData(doc.root(), "a", -1), -1);
    EXPECT_EQ(capture.size(), 0u);
    // A leading index still names a member first (the empty name).
    EXPECT_EQ(JsonReader::getIntSubData(doc.root(), "[0].a", -1), -1);
    EXPECT_EQ(texts(capture),
              std::vector<std::string>{"propPath [0].a getObjectItem for  failed!"});
  }
  // The elements of a top-level array are reached through their handles.
  LoadedDocument doc("toplevel_nodes.json", "{\"grid\": [[1, 2], [3, 4]]}");
  const void* rows[2] = {nullptr, nullptr};
  // Fills rows with handles to the two inner arrays, so rows[1] stands for [3, 4]. The assertion
  // keeps the lines below from working on null handles.
  ASSERT_EQ(JsonReader::getNodeSubArray(doc.root(), "grid", rows, 2), 0);
  EXPECT_EQ(JsonReader::getNode(rows[1], "x"), nullptr);  // an array has no members
  // The last index takes the inner array itself, whose elements a
  // fixed-count read then gives.
  int row[2] = {0, 0};
  EXPECT_EQ(JsonReader::getIntSubArray(doc.root(), "grid[1]", row, 2), 0);
  EXPECT_EQ(row[0], 3);
  EXPECT_EQ(row[1], 4);
}

// Integer reads cut toward zero and clamp to the range of long; the int is then the low 32 bits of
// that long. So 3000000000 becomes 3000000000 - 4294967296 = -1294967296, LONG_MAX becomes -1 and
// LONG_MIN becomes 0. 9007199254740993 is 2^53 + 1, which a double rounds to 2^53, whose low 32
// bits are 0. Booleans count as 1 or 0 for integer reads but as 0.0 for floating ones. The table
// assumes a 64-bit long.
TEST(JsonReaderValues, ConversionsByKind) {
  LoadedDocument doc("values.json",
                     "{\"pos\": 2.9, \"neg\": -2.9, \"big\": 3000000000, \"huge\": 1e300,"
                     " \"tiny\": -1e300, \"over\": 1e999, \"yes\": true, \"no\": false,"
                     " \"nil\": null, \"text\": \"12\", \"arr\": [1], \"obj\": {\"a\": 1},"
                     " \"exact\": 9007199254740993, \"esc\": \"a\\u00e9\\n\"}");
  ASSERT_NE(doc.root(), nullptr);
  const void* root = doc.root();
  struct Case {
    const char* name;
    int asInt;
    long asLong;
    float asFloat;
    double asDouble;
  } cases[] = {
      {"pos", 2, 2, 2.9f, 2.9},
      {"neg", -2, -2, -2.9f, -2.9},
      {"big", -1294967296, 3000000000L, 3e9f, 3e9},
      {"huge", -1, LONG_MAX, INFINITY, 1e300},
      {"tiny", 0, LONG_MIN, -INFINITY, -1e300},
      {"over", -1, LONG_MAX, INFINITY, INFINITY},
      {"yes", 1, 1, 0.0f, 0.0},
      {"no", 0, 0, 0.0f, 0.0},
      {"nil", 0, 0, 0.0f, 0.0},
      {"text", 0, 0, 0.0f, 0.0},  // a string is no number: 0, not the default
      {"arr", 0, 0, 0.0f, 0.0},
      {"obj", 0, 0, 0.0f, 0.0},
      {"exact", 0, 9007199254740992L, 9007199254740992.0f, 9007199254740992.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default of -9 appears nowhere in the table: it is for members that are missing, not for
    // members of the wrong kind.
    EXPECT_EQ(JsonReader::getLongSubData(root, c.name, -9), c.asLong);
    EXPECT_EQ(JsonReader::getIntSubData(root, c.name, -9), c.asInt);
    EXPECT_EQ(JsonReader::getFloatSubData(root, c.name, -9.0f), c.asFloat);
    EXPECT_EQ(JsonReader::getDoubleSubData(root, c.name, -9.0), c.asDouble);
    // Only strings have a text: null for every other kind, not the default.
    if (std::string(c.name) != "text") {
      EXPECT_EQ(JsonReader::getStringSubData(root, c.name, "default"), nullptr);
    }
  }
  EXPECT_STREQ(JsonReader::getStringSubData(root, "text", nullptr), "12");
  EXPECT_STREQ(JsonReader::getStringSubData(root, "esc", nullptr), "a\xc3\xa9\n");
  EXPECT_STREQ(JsonReader::getStringSubData(root, "missing", "default"), "default");
  // Just above FLT_MAX still rounds to it; the float read never overflows
  // before IEEE rounding would.
  LoadedDocument limits("float_limits.json", "{\"a\": 3.4028235e38, \"b\": 3.40282357e38}");
  // FLT_MAX is about 3.40282347e38, and the point halfway to the next step lies near
  // 3.402823568e38. 3.4028235e38 is below it and rounds down to FLT_MAX; 3.40282357e38 is just
  // above it and becomes infinity.
  EXPECT_EQ(JsonReader::getFloatSubData(limits.root(), "a", 0.0f), FLT_MAX);
  EXPECT_EQ(JsonReader::getFloatSubData(limits.root(), "b", 0.0f), INFINITY);
}

TEST(JsonReaderArrays, FixedCountReadsConvertEachElement) {
  LoadedDocument doc("arrays.json",
                     "{\"mixed\": [1, 2.9, -2.9, \"s\", true, null, 3000000000],"
                     " \"obj\": {\"x\": 5, \"y\": 6}}");
  ASSERT_NE(doc.root(), nullptr);
  const void* root = doc.root();
  int ints[7];
  long longs[7];
  float floats[7];
  double doubles[7];
  const char* strings[7];
  // The arrays start uninitialized, so these must be assertions: a failed read leaves its array
  // unwritten, and the comparisons below would read indeterminate values.
  ASSERT_EQ(JsonReader::getIntSubArray(root, "mixed", ints, 7), 0);
  ASSERT_EQ(JsonReader::getLongSubArray(root, "mixed", longs, 7), 0);
  ASSERT_EQ(JsonReader::getFloatSubArray(root, "mixed", floats, 7), 0);
  ASSERT_EQ(JsonReader::getDoubleSubArray(root, "mixed", doubles, 7), 0);
  ASSERT_EQ(JsonReader::getStringSubArray(root, "mixed", strings, 7), 0);
  // Elements convert by the same rules as single values, and one of the wrong kind does not fail
  // the read: "s" and null give 0, true gives 1, and 3000000000 wraps to -1294967296.
  EXPECT_EQ(std::vector<int>(ints, ints + 7), (std::vector<int>{1, 2, -2, 0, 1, 0, -1294967296}));
  EXPECT_EQ(std::vector<long>(longs, longs + 7),
            (std::vector<long>{1, 2, -2, 0, 1, 0, 3000000000L}));
  EXPECT_EQ(std::vector<float>(floats, floats + 7),
            (std::vector<float>{1.0f, 2.9f, -2.9f, 0.0f, 0.0f, 0.0f, 3e9f}));
  EXPECT_EQ(std::vector<double>(doubles, doubles + 7),
            (std::vector<double>{1.0, 2.9, -2.9, 0.0, 0.0, 0.0, 3e9}));
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    if (i == 3) {
      EXPECT_STREQ(strings[i], "s");
    } else {
      EXPECT_EQ(strings[i], nullptr);
    }
  }
  // An object's members count as its children, in document order.
  int xy[2] = {0, 0};
  EXPECT_EQ(JsonReader::getIntSubArray(root, "obj", xy, 2), 0);
  EXPECT_EQ(xy[0], 5);
  EXPECT_EQ(xy[1], 6);
}

TEST(JsonReaderArrays, NodeHandlesServeAsStartingPoints) {
  LoadedDocument doc("nodes.json", kCfgList);
  const void* handles[3] = {nullptr, nullptr, nullptr};
  LogCapture capture;
  ASSERT_EQ(JsonReader::getNodeSubArray(doc.root(), "cfg.list", handles, 3), 0);
  // A handle works as the parent of a new path, which then starts at that element: "v" here equals
  // "cfg.list[2].v" from the root.
  EXPECT_EQ(JsonReader::getIntSubData(handles[2], "v", -1), 3);
  EXPECT_EQ(JsonReader::getIntSubData(handles[0], "V", -1), 1);
  // Same pointer, not just an equal value: handles are the document's own nodes, so they live no
  // longer than the document does.
  EXPECT_EQ(handles[1], JsonReader::getNode(doc.root(), "cfg.list[1]"));
  EXPECT_EQ(capture.size(), 0u);
}

// A wrong count and a missing array fail the same check, so they log the same two lines:
// "cfg.list" has 3 elements where 2 are asked for, while the other two paths find no array. The
// count must match exactly; there is no partial read.
TEST(JsonReaderArrays, CountMismatchOrMissingArrayLeavesValuesUntouched) {
  LoadedDocument doc("mismatch.json", kCfgList);
  for (const char* path : {"cfg.list", "cfg.missing", "none"}) {
    SCOPED_TRACE(path);
    // Marker values that the document does not contain, so any write by a failed read would show.
    int values[2] = {-7, -8};
    LogCapture capture;
    EXPECT_EQ(JsonReader::getIntSubArray(doc.root(), path, values, 2), 3);
    EXPECT_EQ(texts(capture), (std::vector<std::string>{kArrayCheckLine, kSubArrayLine}));
    EXPECT_EQ(values[0], -7);
    EXPECT_EQ(values[1], -8);
  }
  // A missing member before the last segment adds getNode's own line first.
  int values[3] = {-7, -8, -9};
  LogCapture capture;
  EXPECT_EQ(JsonReader::getIntSubArray(doc.root(), "none.list", values, 3), 3);
  EXPECT_EQ(texts(capture),
            (std::vector<std::string>{"propPath none.list getObjectItem for none failed!",
                                      kArrayCheckLine, kSubArrayLine}));
  EXPECT_EQ(values[0], -7);
}

// Value reads take up to 256 elements, node reads up to 255: the two checks differ in "<=" against
// "<". Both are tested on either side of their limit.
TEST(JsonReaderArrays, CountLimits) {
  std::string text = "{\"a256\": [";
  for (int i = 0; i < 256; ++i) text += (i ? ", " : "") + std::to_string(i);
  text += "], \"o256\": [";
  for (int i = 0; i < 256; ++i) text += i ? ", {}" : "{}";
  text += "], \"o255\": [";
  for (int i = 0; i < 255; ++i) text += i ? ", {}" : "{}";
  text += "]}";
  LoadedDocument doc("limits_count.json", text);
  ASSERT_NE(doc.root(), nullptr);
  const void* root = doc.root();

  // One slot more than is read. The last one must keep its -1, which shows that the read stops at
  // the requested count.
  std::vector<int> ints(257, -1);
  ASSERT_EQ(JsonReader::getIntSubArray(root, "a256", ints.data(), 256), 0);
  EXPECT_EQ(ints[255], 255);
  EXPECT_EQ(ints[256], -1);

  const std::string fixedCheck =
      "check cond 'parent && !nodeName.empty() && num > 0 && num <= MAX_ARRAY_LEN' failed!";
  const std::string nodeCheck =
      "check cond 'parent && !nodeName.empty() && num > 0 && num < MAX_ARRAY_LEN' failed!";
  std::vector<const void*> handles(256, nullptr);
  // "o255" has exactly 255 elements because the count must match the array's size. The extra slot
  // in handles must stay null.
  ASSERT_EQ(JsonReader::getNodeSubArray(root, "o255", handles.data(), 255), 0);
  EXPECT_EQ(handles[254], JsonReader::getNode(root, "o255[254]"));
  EXPECT_EQ(handles[255], nullptr);
  // Cleared so that the null check at the end of the test proves the refused node reads wrote
  // nothing.
  std::fill(handles.begin(), handles.end(), nullptr);
  struct Call {
    const char* label;
    // Calls are stored and run later, so each one happens inside its own LogCapture in the loop
    // below.
    std::function<int()> call;
    std::string line;
  };
  std::vector<Call> calls = {
      {"int 257", [&] { return JsonReader::getIntSubArray(root, "a256", ints.data(), 257); },
       fixedCheck},
      {"int 0", [&] { return JsonReader::getIntSubArray(root, "a256", ints.data(), 0); },
       fixedCheck},
      {"double null parent",
       [&] { return JsonReader::getDoubleSubArray(nullptr, "a256", nullptr, 1); }, fixedCheck},
      {"node 256", [&] { return JsonReader::getNodeSubArray(root, "o256", handles.data(), 256); },
       nodeCheck},
      {"node 0", [&] { return JsonReader::getNodeSubArray(root, "o256", handles.data(), 0); },
       nodeCheck},
      {"node empty name", [&] { return JsonReader::getNodeSubArray(root, "", handles.data(), 1); },
       nodeCheck},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    LogCapture capture;
    // Refusal by the range check writes a single line, without the "objectSubArray failed!" line
    // that a count mismatch adds. "node 256" asks for the true size of "o256", so the limit alone
    // refuses it. "double null parent" passes no buffer either, so the check must come before any
    // write.
    EXPECT_EQ(c.call(), 3);
    EXPECT_EQ(texts(capture), std::vector<std::string>{c.line});
  }
  EXPECT_EQ(handles[0], nullptr);
}

// Unlike the fixed-count reads, this overload needs no count and adds to what the vector already
// holds, so callers who want just the new values must clear it first.
TEST(JsonReaderArrays, VectorReadAppends) {
  LoadedDocument doc("vector.json", "{\"names\": [\"a\", \"b\"], \"mixed\": [\"x\", 1, \"z\"]}");
  std::vector<std::string> values = {"kept"};
  EXPECT_EQ(JsonReader::getStringSubArray(doc.root(), "names", values), 0);
  EXPECT_EQ(values, (std::vector<std::string>{"kept", "a", "b"}));
  // A non-string element keeps its position with an empty text.
  values.clear();
  EXPECT_EQ(JsonReader::getStringSubArray(doc.root(), "mixed", values), 0);
  EXPECT_EQ(values, (std::vector<std::string>{"x", "", "z"}));

  LogCapture capture;
  values = {"kept"};
  EXPECT_EQ(JsonReader::getStringSubArray(doc.root(), "missing", values), 3);
  EXPECT_EQ(JsonReader::getStringSubArray(nullptr, "names", values), 3);
  // Neither failed read changes the vector; what it held before is still there.
  EXPECT_EQ(values, std::vector<std::string>{"kept"});
  EXPECT_EQ(texts(capture),
            (std::vector<std::string>{"check cond 'array' failed!",
                                      "check cond 'parent && !nodeName.empty()' failed!"}));
}

// A trailing comma is tolerated in an object when exactly one byte stands between it and the
// closing brace, whatever that byte is. So ",\n}" loads, while ",}" with no byte between and
// ",\r\n}" with two do not. Arrays get no such tolerance, and the comma must follow a complete
// member.
TEST(JsonReaderLoad, TrailingCommaRule) {
  struct Case {
    const char* label;
    std::string text;
    bool loads;
  } cases[] = {
      {"comma, newline, brace", "{\"a\": 1,\n}", true},
      {"nested objects", "{\"o\": {\"b\": 2,\n},\n\"a\": 1}", true},
      {"the byte between is not examined", "{\"a\": 1,x}", true},
      {"even a quote", "{\"a\": 1,\"}", true},
      {"after a nested value", "{\"o\": {},\n\"a\": 1,\t}", true},
      {"comma directly before brace", "{\"a\": 1,}", false},
      {"two blanks before brace", "{\"a\": 1,  }", false},
      {"CR LF before brace", "{\"a\": 1,\r\n}", false},
      {"array", "{\"l\": [1,\n], \"a\": 1}", false},
      {"top-level array", "[1,\n]", false},
      {"no member before the comma", "{,\n}", false},
      {"key without value", "{\"a\",\n}", false},
      {"comma at the end of the file", "{\"a\": 1,", false},
      {"comma and one byte at the end", "{\"a\": 1,\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JsonReader reader;
    LogCapture capture;
    const void* root = reader.load(writeScratchFile("json", "commas.json", c.text));
    EXPECT_EQ(root != nullptr, c.loads);
    // Malformed text is refused without a log line; the null result is the sole sign of it.
    EXPECT_EQ(capture.size(), 0u);
    if (root != nullptr) {
      EXPECT_EQ(JsonReader::getIntSubData(root, "a", -1), 1);
    }
  }
  // A comma inside a string is text, not a separator, whatever follows it.
  JsonReader reader;
  // In the file, "t" holds an escaped quote followed by ",x}". That is a comma, one byte and a
  // brace, just what the trailing comma rule looks for, so this loads intact only if the escaped
  // quote is not taken for the end of the string.
  const void* root =
      reader.load(writeScratchFile("json", "commas_string.json", "{\"s\": \",\\n}\", \"t\": \"\\\",x}\"}"));
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(JsonReader::getStringSubData(root, "s", nullptr), ",\n}");
  EXPECT_STREQ(JsonReader::getStringSubData(root, "t", nullptr), "\",x}");
  // Raw bytes: a comma in a string directly before a brace, then more members.
  root = reader.load(writeScratchFile("json", "commas_raw.json", "{\"s\": \"a,\n}\", \"n\": 5}"));
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(JsonReader::getStringSubData(root, "s", nullptr), "a,\n}");
  EXPECT_EQ(JsonReader::getIntSubData(root, "n", -1), 5);
}

TEST(JsonReaderLoad, TextEndsAtTheFirstValueOrNul) {
  struct Case {
    const char* label;
    // Texts with an embedded NUL pass their length explicitly, since building a string from a
    // plain literal would stop at the NUL. {"a": 2} is 8 bytes, plus the NUL and 7 of "garbage",
    // making 16. Keep the length in step when editing a text.
    std::string text;
    int a;  // -1: the load fails
  } cases[] = {
      {"text after the value", std::string("{\"a\": 1} trailing {"), 1},
      {"NUL after the value", std::string("{\"a\": 2}\0garbage", 16), 2},
      {"NUL inside the value", std::string("{\"a\": 3\0}", 9), -1},
      {"NUL inside a string", std::string("{\"a\": \"x\0\"}", 11), -1},
      {"only a NUL", std::string("\0", 1), -1},
      {"blanks only", " \n\t", -1},
      {"byte order mark", "\xef\xbb\xbf{\"a\": 4}", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JsonReader reader;
    LogCapture capture;
    const void* root = reader.load(writeScratchFile("json", "ends.json", c.text));
    EXPECT_EQ(capture.size(), 0u);
    // Text stops counting at the first NUL, so one after the value is harmless, while one inside
    // it leaves an unfinished document that fails to load.
    if (c.a < 0) {
      EXPECT_EQ(root, nullptr);
    } else {
      EXPECT_EQ(JsonReader::getIntSubData(root, "a", -1), c.a);
    }
  }
}

TEST(JsonReaderLoad, FailuresAndReloading) {
  JsonReader reader;
  std::string first = writeScratchFile("json", "reload_first.json", "{\"a\": 1}");
  std::string second = writeScratchFile("json", "reload_second.json", "{\"a\": 2}");
  std::string empty = writeScratchFile("json", "reload_empty.json", "");
  std::string missing = xamo_test::scratchPath("json", "reload_missing.json");
  // Removes a leftover from an earlier run, so that opening this path is sure to fail.
  std::remove(missing.c_str());

  const void* root = reader.load(first);
  ASSERT_NE(root, nullptr);
  {
    // An empty path fails its check and keeps the document.
    LogCapture capture;
    EXPECT_EQ(reader.load(""), nullptr);
    EXPECT_EQ(texts(capture), std::vector<std::string>{"check cond '!jsonFile.empty()' failed!"});
    // Reads through the handle obtained before the refused call, which shows that the path check
    // comes before the old document is released.
    EXPECT_EQ(JsonReader::getIntSubData(root, "a", -1), 1);
  }
  root = reader.load(second);
  EXPECT_EQ(JsonReader::getIntSubData(root, "a", -1), 2);
  {
    LogCapture capture;
    EXPECT_EQ(reader.load(empty), nullptr);
    EXPECT_EQ(capture.size(), 0u);
  }
  // A failed load does not spoil the reader: the next good file loads normally.
  ASSERT_NE(reader.load(first), nullptr);
  LogCapture capture;
  EXPECT_EQ(reader.load(missing), nullptr);
  std::vector<xamo_test::LogLine> lines = capture.lines();
  // An assertion, because lines[0] is read next. The texts() helper does not fit here: it expects
  // lines from hux_json.cpp, and this one comes from the file reading code.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.rfind("[hux_file_io.cpp:", 0), 0u) << lines[0].text;
  EXPECT_EQ(stripHead(lines[0].text), "open " + missing + " failed! No such file or directory");
}

// Every allocation a load makes can fail: each failure leaves no document,
// no line and no memory behind (the sanitizer and valgrind runs see to the
// last). The document is large enough for its tree to take several arena
// chunks where documents live in arenas.
TEST(JsonReaderLoad, ParserOutOfMemoryFailsQuietly) {
  std::string text = "{\"cfg\": {\"list\": [";
  for (int i = 0; i < 2000; ++i) {
    text += (i ? ", " : "") + std::string("{\"v\": ") + std::to_string(i) + ", \"name\": \"e" +
            std::to_string(i) + "\"}";
  }
  text += "]}}";
  std::string path = writeScratchFile("json", "reader_oom.json", text);
  // A first load under a counting heap measures how many allocations a complete parse makes. The
  // inner scope ends the counter before CjsonAllocationFailure is created, as both install
  // themselves through setJsonHeap and reset it when destroyed.
  int needed = 0;
  {
    xamo_test::CjsonAllocationCount count;
    JsonReader counting;
    ASSERT_NE(counting.load(path), nullptr);
    needed = count.allocations();
  }
  // Empty, so that no load below releases a document whose chunks the next
  // parse would reuse.
  JsonReader reader;
  ASSERT_GT(needed, 2);
  // Heap trees make thousands: a spread of 64 of them, the first and the
  // last included.
  const int step = needed > 64 ? needed / 63 : 1;
  // The min() makes the last round land exactly on needed. From there the next value must be
  // needed + 1 to end the loop, as min() would otherwise return needed again without end.
  for (int failAt = 1; failAt <= needed; failAt = failAt == needed ? needed + 1
                                                  : std::min(failAt + step, needed)) {
    SCOPED_TRACE(failAt);
    LogCapture capture;
    // Lives for one round, and its destructor puts the default heap back before the next. At
    // failAt == needed just the parse's final allocation is refused, and the load must still fail
    // as a whole.
    xamo_test::CjsonAllocationFailure failure(failAt);
    EXPECT_EQ(reader.load(path), nullptr);
    EXPECT_EQ(capture.size(), 0u);
  }
  // With the default heap back, the same reader loads the file after all those failures. The last
  // element's "v" is 1999, so the tree is complete to its end.
  const void* root = reader.load(path);
  EXPECT_EQ(JsonReader::getIntSubData(root, "cfg.list[1999].v", -1), 1999);
}
