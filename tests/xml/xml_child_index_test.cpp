// SPDX-License-Identifier: Apache-2.0
// Lookups below XML elements with many children: getNode and the sibling walk
// give what the XML library's own scans give on random documents (repeated
// names, other nodes between elements), the index takes nothing for small
// elements and at most 16 bytes per child for large ones, a reload releases
// it, and without memory lookups still answer right.
#include "utils/hux_xml_child_index.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "hux/hux_xml.h"

using hux::XmlReader;
using hux::internal::kXmlIndexMinChildren;
using hux::internal::xmlIndexBytes;
using tinyxml2::XMLElement;

namespace {

bool g_failNothrowNew = false;

}  // namespace

// The index is allocated with the nothrow operator new; a test may make it fail.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_failNothrowNew) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

std::string writeTestFile(const std::string& content) {
  return xamo_test::writeScratchFile("xml", xamo_test::currentTestName() + ".xml", content);
}

const XMLElement* element(const void* handle) { return static_cast<const XMLElement*>(handle); }

// Deterministic on every standard library: raw mt19937 output only.
class Random {
 public:
  explicit Random(uint32_t seed) : mEngine(seed) {}
  int below(int n) { return static_cast<int>(mEngine() % static_cast<uint32_t>(n)); }

 private:
  std::mt19937 mEngine;
};

const char* const kNames[] = {"item", "Item", "k", "lut", "a", "b", "gain", "x"};

int randomSize(Random& random, int depth) {
  static const int kSizes[] = {
      0, 1, 4, kXmlIndexMinChildren - 1, kXmlIndexMinChildren, kXmlIndexMinChildren + 1, 150, 900};
  return kSizes[random.below(depth == 0 ? 8 : (depth == 1 ? 7 : 3))];
}

// Elements with few names (some differing only in case), text and comments
// between them, nested a few levels.
void appendChildren(Random& random, int depth, std::string& text) {
  int size = randomSize(random, depth);
  for (int i = 0; i < size; ++i) {
    if (random.below(5) == 0) text += random.below(2) ? "<!-- c -->" : " t ";
    std::string name = kNames[random.below(8)];
    if (random.below(3) == 0) name += std::to_string(random.below(30));
    text += "<" + name + ">";
    if (depth < 3 && random.below(4) == 0) appendChildren(random, depth + 1, text);
    text += "</" + name + ">";
  }
}

std::string randomName(Random& random) {
  std::string name = random.below(10) == 0 ? "none" : kNames[random.below(8)];
  if (random.below(3) == 0) name += std::to_string(random.below(30));
  return name;
}

void collectElements(const XMLElement* parent, std::vector<const XMLElement*>& out) {
  for (const XMLElement* child = parent->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    out.push_back(child);
    collectElements(child, out);
  }
}

}  // namespace

TEST(XmlChildIndex, LookupsMatchTheLibrarysScansOnRandomDocuments) {
  int found = 0;
  int indexed = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    std::string text = "<root>";
    appendChildren(random, 0, text);
    text += "</root>";
    XmlReader reader;
    const void* root = reader.load(writeTestFile(text));
    ASSERT_NE(root, nullptr);
    std::vector<const XMLElement*> elements{element(root)};
    collectElements(element(root), elements);
    for (int i = 0; i < 6000; ++i) {
      const XMLElement* from =
          elements[static_cast<size_t>(random.below(static_cast<int>(elements.size())))];
      std::string name = randomName(random);
      if (random.below(2) == 0) {
        const XMLElement* expected = from->FirstChildElement(name.c_str());
        ASSERT_EQ(element(XmlReader::getNode(from, name)), expected) << name;
        found += expected != nullptr;
      } else {
        // Mostly walks over the element's own name, sometimes to another.
        if (random.below(4) != 0) name = from->Name();
        const XMLElement* expected = from->NextSiblingElement(name.c_str());
        ASSERT_EQ(element(XmlReader::getNextSiblingNode(from, name)), expected) << name;
        found += expected != nullptr;
      }
    }
    // Whole walks over each name below the root, from getNode to the end.
    for (const char* name : kNames) {
      const XMLElement* expected = element(root)->FirstChildElement(name);
      const void* node = XmlReader::getNode(root, name);
      for (; expected != nullptr; expected = expected->NextSiblingElement(name)) {
        ASSERT_EQ(element(node), expected) << name;
        node = XmlReader::getNextSiblingNode(node, name);
      }
      EXPECT_EQ(node, nullptr) << name;
    }
    for (const XMLElement* e : elements) indexed += xmlIndexBytes(e) > 0;
  }
  EXPECT_GT(found, 1000);
  EXPECT_GT(indexed, 20);
}

TEST(XmlChildIndex, SmallElementsTakeNothingLargeOnesAtMost16BytesPerChild) {
  for (int size : {1, kXmlIndexMinChildren - 1, kXmlIndexMinChildren, 1000}) {
    SCOPED_TRACE(size);
    std::string text = "<root><table>";
    for (int i = 0; i < size; ++i) {
      text += "<k" + std::to_string(i) + ">" + std::to_string(i) + "</k" + std::to_string(i) + ">";
    }
    text += "</table></root>";
    XmlReader reader;
    const void* root = reader.load(writeTestFile(text));
    const void* table = XmlReader::getNode(root, "table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(xmlIndexBytes(element(table)), 0u);  // nothing before the first lookup
    std::string last = std::to_string(size - 1);
    EXPECT_EQ(XmlReader::getIntSubData(root, "table.k" + last, -1), size - 1);
    EXPECT_EQ(XmlReader::getNode(table, "none"), nullptr);
    size_t bytes = xmlIndexBytes(element(table));
    if (size < kXmlIndexMinChildren) {
      EXPECT_EQ(bytes, 0u);
    } else {
      EXPECT_GT(bytes, 0u);
      EXPECT_LE(bytes, 16u * static_cast<size_t>(size));
    }
  }
}

// A walk that starts with the sibling steps (no getNode first) builds the
// index itself; a second load drops every index with its document.
TEST(XmlChildIndex, SiblingWalkBuildsTheIndexAndReloadDropsIt) {
  std::string text = "<root>";
  for (int i = 0; i < 300; ++i)
    text += i % 100 == 0 ? "<item/>" : "<other" + std::to_string(i) + "/>";
  text += "</root>";
  std::string path = writeTestFile(text);
  XmlReader reader;
  const void* root = reader.load(path);
  const void* first = element(root)->FirstChildElement("item");
  ASSERT_NE(first, nullptr);
  int steps = 0;
  for (const void* node = first; node != nullptr;
       node = XmlReader::getNextSiblingNode(node, "item")) {
    ++steps;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_GT(xmlIndexBytes(element(root)), 0u);
  root = reader.load(path);
  EXPECT_EQ(xmlIndexBytes(element(root)), 0u);
  EXPECT_EQ(XmlReader::getNode(root, "other299"), element(root)->LastChildElement());
}

TEST(XmlChildIndex, WithoutMemoryLookupsScan) {
  std::string text = "<root>";
  for (int i = 0; i < 200; ++i) text += i % 50 == 0 ? "<item/>" : "<k" + std::to_string(i) + "/>";
  text += "</root>";
  XmlReader reader;
  const void* root = reader.load(writeTestFile(text));
  ASSERT_NE(root, nullptr);
  g_failNothrowNew = true;
  const void* k151 = XmlReader::getNode(root, "k151");
  const void* none = XmlReader::getNode(root, "none");
  int steps = 0;
  for (const void* node = XmlReader::getNode(root, "item"); node != nullptr;
       node = XmlReader::getNextSiblingNode(node, "item")) {
    ++steps;
  }
  size_t bytes = xmlIndexBytes(element(root));
  g_failNothrowNew = false;
  EXPECT_EQ(k151, element(root)->FirstChildElement("k151"));
  EXPECT_NE(k151, nullptr);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(XmlReader::getNode(root, "k151"), k151);
  EXPECT_GT(xmlIndexBytes(element(root)), 0u);
}

// Elements of a document that no reader holds have nowhere to keep an index:
// they are scanned.
TEST(XmlChildIndex, DocumentWithoutStoreIsScanned) {
  std::string text = "<root>";
  for (int i = 0; i < 100; ++i) text += "<k" + std::to_string(i) + "/>";
  text += "<k5/></root>";
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
  const XMLElement* root = document.RootElement();
  EXPECT_EQ(hux::internal::firstXmlChild(root, "k99"), root->FirstChildElement("k99"));
  EXPECT_EQ(hux::internal::firstXmlChild(root, "none"), nullptr);
  const XMLElement* k5 = root->FirstChildElement("k5");
  EXPECT_EQ(hux::internal::nextXmlSibling(k5, "k5"), root->LastChildElement());
  EXPECT_EQ(xmlIndexBytes(root), 0u);
}
