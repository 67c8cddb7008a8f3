// SPDX-License-Identifier: Apache-2.0
// XmlReader over small documents written by the tests: path resolution, text
// and attribute reads with their conversions and defaults, sibling walks, and
// the log lines of bad arguments and failed loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/files.h"
#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_xml.h"

using hux::XmlReader;
using xamo_test::LogCapture;
using xamo_test::stripHead;

namespace {

// At 255 characters this is the longest name the reader's length check lets through: it resolves
// both as an element and as a path here, while the 256-character string in
// BadPathsAndNamesWriteTheirCheckLine is refused. Change both together if the limit moves.
const std::string kLongName(255, 'n');

// The items carry n="1".."3" so a walk can tell them apart.
std::string configText() {
  // The tests depend on small details here. <note/> stands between the second and third item, so a
  // walk has something to skip. In <commented> the comment comes before the text. <gain> keeps
  // blanks around its number, and <big> does not fit in 32 bits.
  return "<?xml version=\"1.0\"?>\n"
         "<!-- camera tuning -->\n"
         "<config>\n"
         "  <camera>\n"
         "    <item n=\"1\" w=\"640\" bad=\"abc\" loose=\" 42px\" ratio=\"1.25\" hex=\"0x10\""
         " neg=\"-5\" blank=\"\">10</item>\n"
         "    <item n=\"2\">20</item>\n"
         "    <note/>\n"
         "    <item n=\"3\">30</item>\n"
         "    <text>abc</text>\n"
         "    <empty/>\n"
         "    <pair></pair>\n"
         "    <nested><inner>7</inner></nested>\n"
         "    <commented><!-- why -->5</commented>\n"
         "    <lens><focus><min>3</min></focus></lens>\n"
         "  </camera>\n"
         "  <gain> 1.5 </gain>\n"
         "  <big>-5000000000</big>\n"
         "  <label>a &amp; b &lt;c&gt;</label>\n"
         "  <" + kLongName + ">255</" + kLongName + ">\n"
         "</config>\n";
}

// Compared for equality with the logged text, so rewording the reader's condition, or renaming
// anything in it, must be repeated here.
const char* const kPathCheck =
    "check cond 'parent && !propPath.empty() && propPath.length() < MAX_PROPPATH_NAME_LEN' "
    "failed!";
// A null node and a bad name share this one line, so the text alone does not tell which of them
// was wrong.
const char* const kSiblingCheck =
    "check cond 'node && !nodeName.empty() && nodeName.length() < MAX_PROPPATH_NAME_LEN' "
    "failed!";

// A file of the running test's own: tests run as parallel processes.
std::string writeTestFile(const std::string& suffix, const std::string& content) {
  // The suffix, which includes the extension, keeps apart the files of a test that writes more
  // than one.
  return xamo_test::writeScratchFile("xml", xamo_test::currentTestName() + suffix, content);
}

// The one line a call wrote, without its "[file:line] " head, which must name
// the reader's source.
std::string singleLine(const LogCapture& capture) {
  // The checks are EXPECTs, so a wrong priority or head is reported and the text still goes back
  // to the caller for its own comparison. rfind from position 0 can match at the very start and
  // nowhere else, which makes it a prefix test.
  xamo_test::LogLine line = capture.single();
  EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
  EXPECT_EQ(line.text.rfind("[hux_xml.cpp:", 0), 0u) << line.text;
  return stripHead(line.text);
}

// Each test gets a newly loaded document, so one that loads another file cannot disturb the rest.
class XmlReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    root = reader.load(writeTestFile(".xml", configText()));
    // A fatal failure in SetUp keeps the test body from running, so the bodies use root without
    // testing it.
    ASSERT_NE(root, nullptr);
  }

  // Holds the document that root points into. The lookups are static and take bare handles, so
  // this reader must stay alive, and must not load again, while root is in use.
  XmlReader reader;
  const void* root = nullptr;
};

}  // namespace

TEST_F(XmlReaderTest, PathsResolveExactNamesWithCaseAndBracketsAsNameCharacters) {
  struct Case {
    // A std::string rather than a char pointer, so that the last case can carry a null byte:
    // "camera", the null and ".item" make its 12 characters.
    std::string path;
    int expected;  // the default is -1
  } cases[] = {
      {"camera.item", 10},
      {"camera.lens.focus.min", 3},
      {"camera.nested.inner", 7},
      {kLongName, 255},
      {"Camera.item", -1},
      {"camera.ITEM", -1},
      {"camera.item[1]", -1},  // an element named item[1], not the second item
      {"camera.item[0]", -1},
      {"camera..item", -1},
      {"camera.item.", -1},
      {".camera.item", -1},
      {"camera.missing", -1},
      {"gain.item", -1},
      {"config.camera.item", -1},  // the path starts below the parent
      {std::string("camera\0.item", 12), -1},
  };
  LogCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(XmlReader::getIntSubData(root, c.path, -1), c.expected);
  }
  EXPECT_EQ(capture.size(), 0u) << "a path that does not resolve writes no line";
  const void* camera = XmlReader::getNode(root, "camera");
  // Handles are compared by address: a lookup that starts halfway down must reach the very element
  // that the full path reaches.
  EXPECT_EQ(XmlReader::getNode(camera, "lens.focus"), XmlReader::getNode(root, "camera.lens.focus"));
}

TEST_F(XmlReaderTest, TextConversionsAndDefaults) {
  // Text that is not a number reads 0: only a missing element or one without
  // text gives the default.
  EXPECT_EQ(XmlReader::getIntSubData(root, "camera.text", -1), 0);
  EXPECT_EQ(XmlReader::getLongSubData(root, "camera.text", -1), 0);
  EXPECT_EQ(XmlReader::getFloatSubData(root, "camera.text", -1.0f), 0.0f);
  EXPECT_EQ(XmlReader::getDoubleSubData(root, "camera.text", -1.0), 0.0);
  // EXPECT_EQ on char pointers compares addresses, so the reads below must hand back this very
  // pointer, not an equal string.
  const char* fallback = "none";
  // Five ways to have no text: no children written as one tag or as two, an element as first
  // child, a comment ahead of the text, and no such element.
  for (const char* noText :
       {"camera.empty", "camera.pair", "camera.nested", "camera.commented", "camera.missing"}) {
    SCOPED_TRACE(noText);
    EXPECT_EQ(XmlReader::getIntSubData(root, noText, -1), -1);
    // Each type has its own default, so a read that returned another's value would show. The
    // fractions are exact in binary, which allows plain equality.
    EXPECT_EQ(XmlReader::getLongSubData(root, noText, -2), -2);
    EXPECT_EQ(XmlReader::getFloatSubData(root, noText, -3.5f), -3.5f);
    EXPECT_EQ(XmlReader::getDoubleSubData(root, noText, -4.5), -4.5);
    EXPECT_EQ(XmlReader::getStringSubData(root, noText, fallback), fallback);
  }
  // The conversions skip leading blanks; the text keeps them.
  EXPECT_EQ(XmlReader::getDoubleSubData(root, "gain", 0.0), 1.5);
  EXPECT_EQ(XmlReader::getFloatSubData(root, "gain", 0.0f), 1.5f);
  // The integer scan skips the blank and stops at the point, so " 1.5 " reads 1.
  EXPECT_EQ(XmlReader::getIntSubData(root, "gain", -1), 1);
  EXPECT_STREQ(XmlReader::getStringSubData(root, "gain", nullptr), " 1.5 ");
  // Needs a 64-bit long: going through an int would leave -705032704.
  EXPECT_EQ(XmlReader::getLongSubData(root, "big", 0), -5000000000L);
  EXPECT_STREQ(XmlReader::getStringSubData(root, "label", nullptr), "a & b <c>");
  const char* first = XmlReader::getStringSubData(root, "camera.item", nullptr);
  EXPECT_STREQ(first, "10");
  EXPECT_EQ(XmlReader::getStringSubData(root, "camera.item", nullptr), first)
      << "the text lives in the document";
}

TEST_F(XmlReaderTest, SiblingWalkVisitsTheRepeatedElementsInOrder) {
  std::string order;
  // getNode finds the first match and each step goes on from the item before it, passing over
  // <note/>. An item whose attribute could not be read would add a 0 to the order.
  for (const void* item = XmlReader::getNode(root, "camera.item"); item != nullptr;
       item = XmlReader::getNextSiblingNode(item, "item")) {
    order += std::to_string(XmlReader::getIntAttribute(item, "n", 0));
  }
  EXPECT_EQ(order, "123");

  LogCapture capture;
  const void* first = XmlReader::getNode(root, "camera.item");
  // The name looked for need not be the starting node's own.
  EXPECT_EQ(XmlReader::getNextSiblingNode(first, "note"), XmlReader::getNode(root, "camera.note"));
  EXPECT_EQ(XmlReader::getNextSiblingNode(XmlReader::getNode(root, "camera.note"), "note"), nullptr);
  EXPECT_EQ(XmlReader::getNextSiblingNode(first, "Item"), nullptr);
  EXPECT_EQ(XmlReader::getNextSiblingNode(first, "camera.item"), nullptr) << "one name, not a path";
  // Cut at the null byte this name would be "item" and find the second item, so the null result
  // shows that the full length counts.
  EXPECT_EQ(XmlReader::getNextSiblingNode(first, std::string("item\0x", 6)), nullptr);
  EXPECT_EQ(XmlReader::getNextSiblingNode(root, "config"), nullptr);
  EXPECT_EQ(capture.size(), 0u);
}

TEST_F(XmlReaderTest, AttributeScansAndDefaults) {
  const void* item = XmlReader::getNode(root, "camera.item");
  const void* second = XmlReader::getNextSiblingNode(item, "item");
  struct Case {
    const void* node;
    std::string name;
    // Also expected from the long read, just as asDouble is expected, cast to float, from the
    // float read. The values chosen are exact in both floating types, so equality holds.
    int asInt;  // default -1
    double asDouble;  // default -1.5
  } cases[] = {
      {item, "w", 640, 640.0},
      {item, "absent", -1, -1.5},
      {item, "bad", -1, -1.5},      // no number in the value
      {item, "blank", -1, -1.5},
      {item, "loose", 42, 42.0},    // leading blank skipped, "px" ignored
      {item, "ratio", 1, 1.25},
      {item, "neg", -5, -5.0},
      {item, "hex", 0, 16.0},       // decimal "%d" reads the 0; "%lf" reads hexadecimal
      {item, "W", -1, -1.5},
      {second, "w", -1, -1.5},
      {nullptr, "w", -1, -1.5},
      {item, std::string("w\0x", 3), -1, -1.5},
  };
  LogCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlReader::getIntAttribute(c.node, c.name, -1), c.asInt);
    EXPECT_EQ(XmlReader::getLongAttribute(c.node, c.name, -1), c.asInt);
    EXPECT_EQ(XmlReader::getDoubleAttribute(c.node, c.name, -1.5), c.asDouble);
    EXPECT_EQ(XmlReader::getFloatAttribute(c.node, c.name, -1.5f), static_cast<float>(c.asDouble));
  }
  // Cut at the null byte the name would be "w" and give "640".
  EXPECT_EQ(XmlReader::getStringAttribute(item, std::string("w\0x", 3), nullptr), nullptr);
  EXPECT_STREQ(XmlReader::getStringAttribute(item, "w", nullptr), "640");
  // For a string read an empty value is still a value, whereas the number reads above give their
  // default for the same attribute.
  EXPECT_STREQ(XmlReader::getStringAttribute(item, "blank", nullptr), "");
  const char* fallback = "none";
  EXPECT_EQ(XmlReader::getStringAttribute(item, "absent", fallback), fallback);
  EXPECT_EQ(XmlReader::getStringAttribute(nullptr, "w", fallback), fallback);
  EXPECT_EQ(capture.size(), 0u) << "attribute reads write no line";
}

TEST_F(XmlReaderTest, LongAttributeDefaultPassesThroughThirtyTwoBits) {
  const void* item = XmlReader::getNode(root, "camera.item");
  // The expected values keep the low 32 bits and extend their sign: 5000000000 - 4294967296 =
  // 705032704, while 0x80000000 has bit 31 set and becomes -2147483648. Defaults that fit in an
  // int come back unchanged.
  struct Case {
    long defaultValue;
    long expected;
  } cases[] = {
      {5000000000L, 705032704L},  // low 32 bits of 5000000000
      {-5, -5},
      {0x80000000L, -2147483648L},
      {-5000000000L, -705032704L},
      {2147483647L, 2147483647L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultValue);
    EXPECT_EQ(XmlReader::getLongAttribute(item, "absent", c.defaultValue), c.expected);
    // A value without a number takes the same narrowed default as an absent attribute.
    EXPECT_EQ(XmlReader::getLongAttribute(item, "bad", c.defaultValue), c.expected);
  }
  EXPECT_EQ(XmlReader::getLongAttribute(nullptr, "w", 5000000000L), 5000000000L)
      << "a null node returns the default untouched";
}

TEST_F(XmlReaderTest, BadPathsAndNamesWriteTheirCheckLine) {
  const std::string tooLong(256, 'n');
  struct Case {
    const char* label;
    const void* parent;
    std::string path;
  } cases[] = {{"null parent", nullptr, "camera"}, {"empty", root, ""}, {"256", root, tooLong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // Each block has a capture of its own, so its line count starts from zero.
      LogCapture capture;
      EXPECT_EQ(XmlReader::getNode(c.parent, c.path), nullptr);
      EXPECT_EQ(singleLine(capture), kPathCheck);
    }
    {
      // The text reads check nothing of their own: getNode's line, then the default.
      LogCapture capture;
      EXPECT_EQ(XmlReader::getIntSubData(c.parent, c.path, -1), -1);
      EXPECT_EQ(XmlReader::getDoubleSubData(c.parent, c.path, -1.5), -1.5);
      EXPECT_STREQ(XmlReader::getStringSubData(c.parent, c.path, "d"), "d");
      // The two counts work together: three check lines, one for each read, and no other line
      // among them.
      EXPECT_EQ(capture.count(kPathCheck), 3u);
      EXPECT_EQ(capture.size(), 3u);
    }
    {
      LogCapture capture;
      // The parent merely selects the node here. The null case pairs a null node with a good name,
      // and the others pair a real item with a bad name, so one argument is at fault at a time.
      const void* node = c.parent != nullptr ? XmlReader::getNode(root, "camera.item") : nullptr;
      EXPECT_EQ(XmlReader::getNextSiblingNode(node, c.path), nullptr);
      EXPECT_EQ(singleLine(capture), kSiblingCheck);
    }
  }
}

TEST(XmlReaderLoad, FailedLoadsWriteOneLineWithTheLibrarysError) {
  {
    // A path that cannot be loaded gives the parser's line, whatever the
    // reason, with the path in the error text; nothing else is written.
    const std::string unreadable = writeTestFile("_unreadable.xml", "<a/>");
    // The file has to be written before its permissions are taken away.
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    const std::string folder =
        xamo_test::scratchPath("xml", xamo_test::currentTestName() + "_folder");
    // The result is not checked, so a folder left by an earlier run does no harm.
    mkdir(folder.c_str(), 0755);
    struct FileCase {
      const char* label;
      std::string path;
      const char* error;  // name and number; null: the case does not apply
    } fileCases[] = {
        {"missing", xamo_test::scratchPath("xml", "no_such_file.xml"),
         "XML_ERROR_FILE_NOT_FOUND ErrorID=3 (0x3)"},
        {"directory", folder, "XML_ERROR_FILE_NOT_FOUND ErrorID=3 (0x3)"},
        // Opens, but no byte of it can be read (EIO at offset 0).
        {"read fails", "/proc/self/mem", "XML_ERROR_FILE_READ_ERROR ErrorID=5 (0x5)"},
        // Only a process without the privilege to read anyway is refused.
        {"no permission", unreadable,
         geteuid() == 0 ? nullptr : "XML_ERROR_FILE_NOT_FOUND ErrorID=3 (0x3)"},
    };
    for (const FileCase& c : fileCases) {
      if (c.error == nullptr) continue;
      SCOPED_TRACE(c.label);
      // The reader logs the error name twice, alone and at the start of the error text. This takes
      // the part before the first space, such as XML_ERROR_FILE_NOT_FOUND.
      const std::string name = std::string(c.error).substr(0, std::string(c.error).find(' '));
      XmlReader reader;
      LogCapture capture;
      EXPECT_EQ(reader.load(c.path), nullptr);
      EXPECT_EQ(singleLine(capture), "loadFile(" + c.path + ") failed(" + name + ", Error=" +
                                         c.error + " Line number=0: filename=" + c.path + ")!");
    }
  }
  {
    XmlReader reader;
    LogCapture capture;
    EXPECT_EQ(reader.load(""), nullptr);
    EXPECT_EQ(singleLine(capture), "check cond 'mRoot && !xmlFile.empty()' failed!");
  }
  {
    // This file parses without error but has no element, so it reaches the root check and gets a
    // different line from a parse failure.
    const std::string path = writeTestFile("_comment.xml", "<?xml version=\"1.0\"?>\n<!-- nothing else -->\n");
    XmlReader reader;
    LogCapture capture;
    EXPECT_EQ(reader.load(path), nullptr);
    EXPECT_EQ(singleLine(capture), "RootElement on file(" + path + ") failed!");
  }

  std::string tooDeep;
  // The tags are balanced, so depth is the one thing wrong with this document.
  for (int i = 0; i < 101; ++i) tooDeep += "<a>";
  for (int i = 0; i < 101; ++i) tooDeep += "</a>";
  struct Case {
    const char* label;
    // A std::string because the "nul" case starts with a null byte, which a char pointer would
    // take for the end.
    std::string content;
    std::string errorName;
    // Left empty where the tail is not pinned down; such cases still have their head and the
    // closing ")!" checked.
    std::string detail;  // the error text's tail
  } cases[] = {
      {"mismatched", "<config><camera></config>", "XML_ERROR_MISMATCHED_ELEMENT", ""},
      {"attribute", "<config a=1/>", "XML_ERROR_PARSING_ATTRIBUTE",
       " Line number=1: XMLElement name=config)!"},
      {"comment", "<a><!-- x </a>", "XML_ERROR_PARSING_COMMENT", ""},
      {"empty", "", "XML_ERROR_EMPTY_DOCUMENT", " Line number=0)!"},
      {"blank", " \n\t", "XML_ERROR_EMPTY_DOCUMENT", ""},
      {"nul", std::string("\0<a/>", 5), "XML_ERROR_EMPTY_DOCUMENT", ""},
      {"depth", tooDeep, "XML_ELEMENT_DEPTH_EXCEEDED", ": Element nesting is too deep.)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The label becomes part of the file name, giving each case a separate file.
    const std::string path = writeTestFile(std::string("_") + c.label + ".xml", c.content);
    XmlReader reader;
    LogCapture capture;
    EXPECT_EQ(reader.load(path), nullptr);
    const std::string line = singleLine(capture);
    // Stops right before the error number, so these cases fix the error's name but not its value.
    const std::string head = "loadFile(" + path + ") failed(" + c.errorName + ", Error=" + c.errorName + " ErrorID=";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_NE(line.find(" Line number="), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), ")!") << line;
    if (!c.detail.empty()) {
      EXPECT_EQ(line.substr(line.size() - c.detail.size()), c.detail) << line;
    }
  }
}

TEST_F(XmlReaderTest, EveryLoadReplacesTheDocumentButAnEmptyPathKeepsIt) {
  {
    LogCapture capture;
    EXPECT_EQ(reader.load(""), nullptr);
  }
  // The earlier document is untouched: its handles still work.
  EXPECT_EQ(XmlReader::getIntSubData(root, "camera.item", -1), 10);

  const std::string other = writeTestFile("_other.xml", "<other><camera><item>99</item></camera></other>");
  const void* otherRoot = reader.load(other);
  ASSERT_NE(otherRoot, nullptr);
  EXPECT_EQ(XmlReader::getIntSubData(otherRoot, "camera.item", -1), 99);
  // Only the first document has <gain>, so finding none shows that the load replaced the content
  // rather than adding to it.
  EXPECT_EQ(XmlReader::getNode(otherRoot, "gain"), nullptr);

  // After a failed load nothing of either document is left; loading again works.
  {
    LogCapture capture;
    EXPECT_EQ(reader.load(xamo_test::scratchPath("xml", "no_such_file.xml")), nullptr);
  }
  // A fresh handle is taken because otherRoot went with the document that the failed load dropped.
  const void* again = reader.load(other);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(XmlReader::getIntSubData(again, "camera.item", -1), 99);
}
