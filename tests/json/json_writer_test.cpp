// SPDX-License-Identifier: Apache-2.0
// JsonWriter: the text form byte for byte, number rules, names, dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_json.h"
#include "json/json_test_support.h"

using hux::JsonReader;
using hux::JsonWriter;
using xamo_test::fileExists;
using xamo_test::readFile;
using xamo_test::scratchPath;
using xamo_test::LogCapture;
using xamo_test::stripHead;

namespace {

// The tests build small trees through JsonWriter's static setters, dump them to scratch files and
// compare the bytes. root() and newNode() hand out opaque pointers, and the setters take such a
// pointer as the parent, so a tree grows through handles while the writer object itself is needed
// for root() and dump(). dumpText does the dump and read, and singleMember builds the expected
// text for one value. Later suites cover what is refused: bad names, failed allocations and
// unusable paths, each checked by return code, log line and an unchanged tree. The last ones read
// a dump back through JsonReader and dump through hux::Debugger.
const char* const kNameCheckLine =
    "check cond 'parent && !nodeName.empty() && isValidNodeName(nodeName)' failed!";

// Dumps `writer` into a scratch file and returns the file's bytes; the bytes
// `dump` reported must be the file's size.
std::string dumpText(const JsonWriter& writer, const std::string& name) {
  // Tests reuse one file name across loop passes and repeated dumps, so the old file goes first;
  // otherwise a dump that wrote nothing could pass on bytes left by the one before.
  std::string path = scratchPath("json", name);
  std::remove(path.c_str());
  int written = writer.dump(path);
  std::string bytes = readFile<std::string>(path);
  // This must be an EXPECT: gtest's ASSERT macros return without a value and don't compile in a
  // function that returns a string.
  EXPECT_EQ(written, static_cast<int>(bytes.size()));
  return bytes;
}

// The text of a root holding the single member "n".
std::string singleMember(const std::string& valueText) {
  // A tab stands on both sides of the quoted name and its colon, and the last member has neither a
  // comma nor a blank after it.
  return "{\n\t\"n\":\t" + valueText + "\n}";
}

}  // namespace

TEST(JsonWriterText, NewWriterWritesThreeBytes) {
  JsonWriter writer;
  ASSERT_NE(writer.root(), nullptr);
  // The three bytes are the opening brace, a newline and the closing brace; there is no newline at
  // the end of the file.
  EXPECT_EQ(writer.dump(scratchPath("json", "new.json")), 3);
  EXPECT_EQ(readFile<std::string>(scratchPath("json", "new.json")), "{\n}");
}

TEST(JsonWriterText, ExampleDocumentByteForByte) {
  JsonWriter writer;
  ASSERT_EQ(JsonWriter::setIntSubNode(writer.root(), "width", 640), 0);
  // The returned handle serves as the parent for later calls and is used again after the first
  // dump, so dumping must leave handles usable.
  const void* sub = JsonWriter::newNode(writer.root(), "sub");
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(JsonWriter::setDoubleSubNode(sub, "gain", 1.5), 0);
  ASSERT_NE(JsonWriter::newNode(writer.root(), "empty"), nullptr);
  // An object with members closes at the indentation of its own name, one tab for "sub", while the
  // empty object at level 1 closes with no tab at all.
  EXPECT_EQ(dumpText(writer, "example.json"),
            "{\n"
            "\t\"width\":\t640,\n"
            "\t\"sub\":\t{\n"
            "\t\t\"gain\":\t1.500000\n"
            "\t},\n"
            "\t\"empty\":\t{\n"
            "}\n"
            "}");
  // Members may be added later below earlier objects; dump shows the tree as
  // it is now. An empty object at level 2 closes with one tab, at level 3
  // with two.
  const void* deeper = JsonWriter::newNode(sub, "deeper");
  // The handle in `deeper` needs no check of its own: with a null parent newNode returns null, so
  // this assertion fails too.
  ASSERT_NE(JsonWriter::newNode(deeper, "deepest"), nullptr);
  ASSERT_NE(JsonWriter::newNode(sub, "none"), nullptr);
  EXPECT_EQ(dumpText(writer, "example.json"),
            "{\n"
            "\t\"width\":\t640,\n"
            "\t\"sub\":\t{\n"
            "\t\t\"gain\":\t1.500000,\n"
            "\t\t\"deeper\":\t{\n"
            "\t\t\t\"deepest\":\t{\n"
            "\t\t}\n"
            "\t\t},\n"
            "\t\t\"none\":\t{\n"
            "\t}\n"
            "\t},\n"
            "\t\"empty\":\t{\n"
            "}\n"
            "}");
}

TEST(JsonWriterText, NumberRules) {
  struct Case {
    const char* label;
    double value;
    const char* text;
  } cases[] = {
      {"zero", 0.0, "0"},
      {"negative zero", -0.0, "0"},
      {"int", 640, "640"},
      {"negative int", -7, "-7"},
      {"int max", 2147483647.0, "2147483647"},
      {"int min", -2147483648.0, "-2147483648"},
      {"tiny rounds to the integer", 1e-20, "0"},
      {"negative tiny", -1e-20, "0"},
      {"one epsilon above 1", 1.0 + DBL_EPSILON, "1"},
      {"two epsilons above 1", 1.0 + 2 * DBL_EPSILON, "1.000000"},
      {"past int max", 2147483648.0, "2147483648"},
      {"past int min", -2147483649.0, "-2147483649"},
      {"1e10", 1e10, "10000000000"},
      {"1e59", 1e59, "99999999999999997168788049560464200849936328366177157906432"},
      {"1e60", 1e60, "1.000000e+60"},
      {"-1e60", -1e60, "-1.000000e+60"},
      {"half", 0.5, "0.500000"},
      {"negative fraction", -2.5, "-2.500000"},
      {"1e-6 is not below 1e-6", 1e-6, "0.000001"},
      {"below 1e-6", 9.9e-7, "9.900000e-07"},
      {"3e-7", 3e-7, "3.000000e-07"},
      {"just below 1e9", 999999999.5, "999999999.500000"},
      {"above 1e9", 1234567890.5, "1.234568e+09"},
      {"just above 1e9", 1000000000.5, "1.000000e+09"},
      {"not a number", NAN, "null"},
      {"infinity", INFINITY, "null"},
      {"negative infinity", -INFINITY, "null"},
  };
  // Setters append and don't replace, so each case needs a fresh writer; a shared one would
  // collect several "n" members and never match singleMember.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JsonWriter writer;
    // Adding succeeds for NAN and the infinities too; they turn into null in the text, not into an
    // error.
    ASSERT_EQ(JsonWriter::setDoubleSubNode(writer.root(), "n", c.value), 0);
    EXPECT_EQ(dumpText(writer, "numbers.json"), singleMember(c.text));
  }
  // The other setters convert to double first.
  struct Typed {
    const char* label;
    // A plain function pointer is enough because these lambdas capture nothing.
    int (*set)(const void*);
    const char* text;
  } typed[] = {
      {"float 0.1", [](const void* p) { return JsonWriter::setFloatSubNode(p, "n", 0.1f); },
       "0.100000"},
      {"long 5000000000",
       [](const void* p) { return JsonWriter::setLongSubNode(p, "n", 5000000000L); }, "5000000000"},
      {"long 2^53 + 1",
       [](const void* p) { return JsonWriter::setLongSubNode(p, "n", 9007199254740993L); },
       "9007199254740992"},
      {"int min", [](const void* p) { return JsonWriter::setIntSubNode(p, "n", -2147483647 - 1); },
       "-2147483648"},
  };
  // 9007199254740993 lies between two doubles and rounds to 9007199254740992, so the last digit is
  // lost before printing. 0.1f is slightly more than 0.1 as a double, which six decimals hide. The
  // int minimum is spelled as a subtraction because 2147483648 doesn't fit an int.
  for (const Typed& c : typed) {
    SCOPED_TRACE(c.label);
    JsonWriter writer;
    ASSERT_EQ(c.set(writer.root()), 0);
    EXPECT_EQ(dumpText(writer, "numbers_typed.json"), singleMember(c.text));
  }
}

TEST(JsonWriterText, ArraysStandOnOneLine) {
  const int ints[] = {1, -2, 3, 4};
  const long longs[] = {5000000000L, -1};
  const float floats[] = {0.1f, 2.0f, NAN};
  // The elements cover the full-digit, exponent and six-decimal forms. NAN stands last so that a
  // count of 3 leaves it out and a count of 4 brings it in.
  const double doubles[] = {1e10, 3e-7, 0.25, NAN};
  const char* strings[] = {"a", "quote\"", "tab\t"};
  JsonWriter writer;
  const void* root = writer.root();
  // A count of zero or less still adds the member, with an empty array as its value, and returns
  // 0. The values pointer may then be null.
  EXPECT_EQ(JsonWriter::setIntSubArray(root, "none", ints, 0), 0);
  EXPECT_EQ(JsonWriter::setIntSubArray(root, "negative", ints, -1), 0);
  EXPECT_EQ(JsonWriter::setIntSubArray(root, "nullValues", nullptr, 0), 0);
  // Counts 1 to 4 check the separator: a comma and a blank between elements, and nothing after the
  // last, so i1 is [1] and i2 is [1, -2].
  for (int num = 1; num <= 4; ++num) {
    EXPECT_EQ(JsonWriter::setIntSubArray(root, "i" + std::to_string(num), ints, num), 0);
  }
  EXPECT_EQ(JsonWriter::setLongSubArray(root, "l", longs, 2), 0);
  EXPECT_EQ(JsonWriter::setLongSubArray(root, "l0", longs, 0), 0);
  EXPECT_EQ(JsonWriter::setFloatSubArray(root, "f", floats, 2), 0);
  EXPECT_EQ(JsonWriter::setDoubleSubArray(root, "d", doubles, 3), 0);
  // Not-a-number elements are written as null, like single values.
  EXPECT_EQ(JsonWriter::setFloatSubArray(root, "fNan", floats, 3), 0);
  EXPECT_EQ(JsonWriter::setDoubleSubArray(root, "dNan", doubles, 4), 0);
  EXPECT_EQ(JsonWriter::setStringSubArray(root, "s", strings, 3), 0);
  EXPECT_EQ(JsonWriter::setStringSubArray(root, "s0", strings, -5), 0);
  EXPECT_EQ(dumpText(writer, "arrays.json"),
            "{\n"
            "\t\"none\":\t[],\n"
            "\t\"negative\":\t[],\n"
            "\t\"nullValues\":\t[],\n"
            "\t\"i1\":\t[1],\n"
            "\t\"i2\":\t[1, -2],\n"
            "\t\"i3\":\t[1, -2, 3],\n"
            "\t\"i4\":\t[1, -2, 3, 4],\n"
            "\t\"l\":\t[5000000000, -1],\n"
            "\t\"l0\":\t[],\n"
            "\t\"f\":\t[0.100000, 2],\n"
            "\t\"d\":\t[10000000000, 3.000000e-07, 0.250000],\n"
            "\t\"fNan\":\t[0.100000, 2, null],\n"
            "\t\"dNan\":\t[10000000000, 3.000000e-07, 0.250000, null],\n"
            "\t\"s\":\t[\"a\", \"quote\\\"\", \"tab\\t\"],\n"
            "\t\"s0\":\t[]\n"
            "}");
}

TEST(JsonWriterText, StringEscapes) {
  JsonWriter writer;
  std::string value = "q\" b\\ s/ \b\f\n\r\t \x01\x1f \x7f \xc3\xa9";
  ASSERT_EQ(JsonWriter::setStringSubNode(writer.root(), "n", value), 0);
  EXPECT_EQ(dumpText(writer, "escapes.json"),
            singleMember("\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f \xc3\xa9\""));
  // A value is taken up to its first NUL.
  JsonWriter cut;
  // The explicit length 5 keeps the NUL and "cd" inside the string; built from the literal alone,
  // it would end at "ab" and the cut would go untested. In a name, by contrast, a NUL is refused.
  ASSERT_EQ(JsonWriter::setStringSubNode(cut.root(), "n", std::string("ab\0cd", 5)), 0);
  EXPECT_EQ(dumpText(cut, "escapes_nul.json"), singleMember("\"ab\""));
}

// One writer serves all the cases, so the single dump at the end proves that none of the refused
// calls left a member behind.
TEST(JsonWriterMembers, RefusedNamesChangeNothing) {
  JsonWriter writer;
  const void* root = writer.root();
  struct Case {
    const char* label;
    const void* parent;
    std::string name;
  } cases[] = {
      {"dash", root, "a-b"},
      {"dot", root, "a.b"},
      {"byte from 0x80 up", root, "caf\xc3\xa9"},
      {"blank", root, "a b"},
      {"NUL", root, std::string("a\0b", 3)},
      {"empty", root, ""},
      {"null parent", nullptr, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture capture;
    const int one = 1;
    const char* text = "t";
    EXPECT_EQ(JsonWriter::setIntSubNode(c.parent, c.name, 1), 3);
    EXPECT_EQ(JsonWriter::setStringSubNode(c.parent, c.name, "t"), 3);
    // A null array with count 0 is accepted under a good name, so the 3 here comes from the name
    // or parent check.
    EXPECT_EQ(JsonWriter::setLongSubArray(c.parent, c.name, nullptr, 0), 3);
    EXPECT_EQ(JsonWriter::setIntSubArray(c.parent, c.name, &one, 1), 3);
    EXPECT_EQ(JsonWriter::setStringSubArray(c.parent, c.name, &text, 1), 3);
    EXPECT_EQ(JsonWriter::newNode(c.parent, c.name), nullptr);
    std::vector<xamo_test::LogLine> lines = capture.lines();
    // Six calls must give exactly six lines, one per refusal, and newNode logs as the setters do
    // although it returns null instead of a code.
    ASSERT_EQ(lines.size(), 6u);
    for (const xamo_test::LogLine& line : lines) {
      EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
      // rfind with position 0 can match only at the start, which makes this a prefix test; the
      // line number after the colon is left open.
      EXPECT_EQ(line.text.rfind("[hux_json.cpp:", 0), 0u) << line.text;
      // Bad characters, an empty name and a null parent share one check, so the logged text is the
      // same and doesn't tell them apart.
      EXPECT_EQ(stripHead(line.text), kNameCheckLine);
    }
  }
  EXPECT_EQ(dumpText(writer, "refused.json"), "{\n}");
}

TEST(JsonWriterMembers, LongNamesAndDuplicatesAreKept) {
  JsonWriter writer;
  // With the suffix the name is 305 characters long, and the suffix brings in an underscore, both
  // letter cases and digits.
  std::string longName(300, 'x');
  longName += "_Az09";
  EXPECT_TRUE(JsonWriter::isValidNodeName(longName));
  EXPECT_EQ(JsonWriter::setIntSubNode(writer.root(), longName, 1), 0);
  EXPECT_EQ(JsonWriter::setIntSubNode(writer.root(), "same", 1), 0);
  // The second "same" is appended after the first, even with another value type, and both appear
  // in the dump in the order they were added.
  EXPECT_EQ(JsonWriter::setStringSubNode(writer.root(), "same", "two"), 0);
  EXPECT_EQ(dumpText(writer, "duplicates.json"),
            "{\n\t\"" + longName + "\":\t1,\n\t\"same\":\t1,\n\t\"same\":\t\"two\"\n}");
}

TEST(JsonWriterMembers, OutOfMemoryAddsNothing) {
  // Each value needs one allocation per node plus one for the member's name.
  const int two[] = {1, 2};
  const long longs[] = {1, 2, 3};
  const char* strings[] = {"a", "b"};
  struct Case {
    const char* label;
    // Which allocation fails, counted from 1. For the three longs the array node is 1, the
    // elements are 2 to 4 and the member's name is 5. In the string array 1 is the array, 2 the
    // first element's node and 3 its text.
    int failAt;
    // std::function is needed here because the array cases capture the local arrays, which a plain
    // function pointer can't do.
    std::function<int(const void*)> add;
  } cases[] = {
      {"number", 1, [](const void* p) { return JsonWriter::setIntSubNode(p, "n", 1); }},
      {"name of a number", 2,
       [](const void* p) { return JsonWriter::setDoubleSubNode(p, "n", 1); }},
      {"string", 1, [](const void* p) { return JsonWriter::setStringSubNode(p, "n", "v"); }},
      {"int array element", 2,
       [&](const void* p) { return JsonWriter::setIntSubArray(p, "n", two, 2); }},
      {"long array element", 3,
       [&](const void* p) { return JsonWriter::setLongSubArray(p, "n", longs, 3); }},
      {"name of a long array", 5,
       [&](const void* p) { return JsonWriter::setLongSubArray(p, "n", longs, 3); }},
      {"string array text", 3,
       [&](const void* p) { return JsonWriter::setStringSubArray(p, "n", strings, 2); }},
      {"empty array", 1,
       [](const void* p) { return JsonWriter::setFloatSubArray(p, "n", nullptr, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JsonWriter writer;
    LogCapture capture;
    {
      // The writer is built before this scope, so its root isn't counted, and the scope closes
      // before the log check and the dump so that the failure touches only the add.
      xamo_test::CjsonAllocationFailure failure(c.failAt);
      EXPECT_EQ(c.add(writer.root()), hux::HUX_ERR_NO_MEMORY);
    }
    EXPECT_EQ(stripHead(capture.single().text), "nodeName n: no memory for the value!");
    // An array that failed halfway must not show up with the elements it already had: the member
    // is attached complete or not at all.
    EXPECT_EQ(dumpText(writer, "oom.json"), "{\n}");
  }
  JsonWriter writer;
  {
    xamo_test::CjsonAllocationFailure failure(1);
    EXPECT_EQ(JsonWriter::newNode(writer.root(), "n"), nullptr);
  }
  {
    // No root at all: dump fails its check.
    xamo_test::CjsonAllocationFailure failure(1);
    // Built inside the failure scope, so the root itself is the allocation that fails. The
    // constructor doesn't report it; callers see it as a null root().
    JsonWriter empty;
    EXPECT_EQ(empty.root(), nullptr);
    LogCapture capture;
    EXPECT_EQ(empty.dump(scratchPath("json", "oom_root.json")), 3);
    EXPECT_EQ(stripHead(capture.single().text), "check cond 'mRoot && !jsonFile.empty()' failed!");
  }
}

TEST(JsonWriterDump, BadPathsAndMissingDirectory) {
  JsonWriter writer;
  {
    LogCapture capture;
    // The empty path fails the same condition as a missing root, so both give code 3 and the same
    // log text.
    EXPECT_EQ(writer.dump(""), 3);
    EXPECT_EQ(stripHead(capture.single().text), "check cond 'mRoot && !jsonFile.empty()' failed!");
  }
  std::string path = scratchPath("json", "no_such_dir/out.json");
  LogCapture capture;
  // dump doesn't create directories. A failed open returns 0, the number of bytes written, rather
  // than the 3 of a failed check, and the message comes from the file layer.
  EXPECT_EQ(writer.dump(path), 0);
  xamo_test::LogLine line = capture.single();
  EXPECT_EQ(line.text.rfind("[hux_file_io.cpp:", 0), 0u) << line.text;
  EXPECT_EQ(stripHead(line.text), "open " + path + " failed! No such file or directory");
}

TEST(JsonWriterDump, WhatIsWrittenReadsBack) {
  JsonWriter writer;
  const void* root = writer.root();
  // Results are left unchecked while building: a null handle would make the calls below it be
  // refused, and the reads further down would then miss their values.
  const void* cfg = JsonWriter::newNode(root, "cfg");
  const void* inner = JsonWriter::newNode(cfg, "inner");
  JsonWriter::newNode(inner, "empty");
  JsonWriter::setLongSubNode(inner, "big", 3000000000L);
  JsonWriter::setFloatSubNode(cfg, "ratio", 0.75f);
  JsonWriter::setStringSubNode(cfg, "label", "a\"b\\c\n");
  // By the number rules these are written as 1.000000e-09 and 2500000000000, so neither loses
  // digits on the way through the text.
  const double doubles[] = {1e-9, 2.5e12};
  JsonWriter::setDoubleSubArray(root, "d", doubles, 2);
  std::string path = scratchPath("json", "readback.json");
  ASSERT_GT(writer.dump(path), 0);

  JsonReader reader;
  const void* loaded = reader.load(path);
  ASSERT_NE(loaded, nullptr);
  // The dotted path walks nested objects. The value is past the int range, and the defaults passed
  // to these getters differ from the expected values, so a missing member can't pass.
  EXPECT_EQ(JsonReader::getLongSubData(loaded, "cfg.inner.big", 0), 3000000000L);
  // 0.75 is exact in binary and in six decimals, which is why plain equality holds after the round
  // trip.
  EXPECT_EQ(JsonReader::getFloatSubData(loaded, "cfg.ratio", 0.0f), 0.75f);
  EXPECT_STREQ(JsonReader::getStringSubData(loaded, "cfg.label", nullptr), "a\"b\\c\n");
  EXPECT_NE(JsonReader::getNode(loaded, "cfg.inner.empty"), nullptr);
  double back[2] = {0, 0};
  ASSERT_EQ(JsonReader::getDoubleSubArray(loaded, "d", back, 2), 0);
  EXPECT_DOUBLE_EQ(back[0], 1e-9);
  EXPECT_DOUBLE_EQ(back[1], 2.5e12);
}

TEST(JsonWriterDump, DumpJsonFileFollowsTheDumpSwitch) {
  JsonWriter writer;
  JsonWriter::setIntSubNode(writer.root(), "frame", 7);
  hux::Debugger debugger;
  debugger.mDumpPath = xamo_test::freshDir("json/dump_switch");
  ASSERT_FALSE(debugger.mDumpPath.empty());
  debugger.mDumpFilePrefix = "P";
  // The path is the dump directory, a slash, the prefix, an underscore, the name given to
  // dumpJsonFile and ".json".
  std::string expected = debugger.mDumpPath + "/P_jsondump.json";
  {
    LogCapture capture;
    debugger.mDumpLevel = 0;
    // At level 0 the call returns an empty string and leaves neither a file nor a log line.
    EXPECT_EQ(debugger.dumpJsonFile("jsondump", writer), "");
    EXPECT_FALSE(fileExists(expected));
    EXPECT_EQ(capture.size(), 0u);
  }
  debugger.mDumpLevel = 1;
  EXPECT_EQ(debugger.dumpJsonFile("jsondump", writer), expected);
  EXPECT_EQ(readFile<std::string>(expected), "{\n\t\"frame\":\t7\n}");

  // An empty dump path still leads with "/"; the failed write only logs.
  debugger.mDumpPath.clear();
  // The slash in the prefix puts a missing directory into the path, so the open fails even for a
  // user who may write to the root directory.
  debugger.mDumpFilePrefix = "xamo_no_such_dir/P";
  LogCapture capture;
  // The path comes back although nothing was written, so a non-empty result doesn't prove that the
  // file exists.
  EXPECT_EQ(debugger.dumpJsonFile("N", writer), "/xamo_no_such_dir/P_N.json");
  EXPECT_EQ(stripHead(capture.single().text),
            "open /xamo_no_such_dir/P_N.json failed! No such file or directory");
}
