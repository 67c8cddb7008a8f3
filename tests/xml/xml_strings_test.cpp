// SPDX-License-Identifier: Apache-2.0
// Preparing a parsed document finishes its names, attribute values and
// texts as the XML library's own first reads would: every string of a
// prepared document reads the same as in a copy the library decodes itself,
// whether it decodes to itself or holds entities and line ends to rewrite.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

#include "utils/hux_xml_child_index.h"

namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// The reader's document settings.
XMLDocument* parsed(XMLDocument& document, const std::string& text) {
  EXPECT_EQ(document.Parse(text.data(), text.size()), tinyxml2::XML_SUCCESS) << text;
  return &document;
}

// Compares `ours` (prepared) with `theirs` (decoded by the library on read),
// element by element: names, attributes, texts at any position.
void expectSameStrings(const XMLNode* ours, const XMLNode* theirs) {
  for (; ours != nullptr && theirs != nullptr;
       ours = ours->NextSibling(), theirs = theirs->NextSibling()) {
    ASSERT_EQ(ours->ToElement() != nullptr, theirs->ToElement() != nullptr);
    ASSERT_EQ(ours->ToText() != nullptr, theirs->ToText() != nullptr);
    if (ours->ToText() != nullptr) {
      EXPECT_STREQ(ours->Value(), theirs->Value());
    }
    const XMLElement* a = ours->ToElement();
    const XMLElement* b = theirs->ToElement();
    if (a == nullptr) continue;
    EXPECT_STREQ(a->Name(), b->Name());
    const XMLAttribute* x = a->FirstAttribute();
    const XMLAttribute* y = b->FirstAttribute();
    for (; x != nullptr && y != nullptr; x = x->Next(), y = y->Next()) {
      EXPECT_STREQ(x->Name(), y->Name());
      EXPECT_STREQ(x->Value(), y->Value()) << "attribute " << y->Name();
    }
    EXPECT_EQ(x == nullptr, y == nullptr);
    expectSameStrings(a->FirstChild(), b->FirstChild());
  }
  EXPECT_EQ(ours == nullptr, theirs == nullptr);
}

TEST(XmlStrings, PreparedStringsReadAsTheLibraryDecodesThem) {
  struct Case {
    const char* label;
    const char* value;  // as written in the document, attribute and text alike
  } cases[] = {
      {"digits", "640"},
      {"a number", "-12.25e3"},
      {"empty", ""},
      {"spaces and tabs", "  a\tb  "},
      {"an entity", "a &amp; b"},
      {"every named entity", "&lt;&gt;&quot;&apos;&amp;"},
      {"character references", "&#65;&#x42;&#x4e2d;"},
      {"an unknown entity", "x&nope;y"},
      {"a lone ampersand", "a & b"},
      {"CR LF", "one\r\ntwo"},
      {"a lone CR", "one\rtwo"},
      {"LF CR", "one\n\rtwo"},
      {"a lone LF", "one\ntwo"},
      {"CR at the end", "end\r"},
      {"UTF-8", "\xc3\xa9t\xc3\xa9"},
      {"punctuation below the ampersand", "!#$%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = std::string("<config><e v=\"") + c.value + "\" w='" + c.value +
                             "'>" + c.value + "<c/>" + c.value + "</e><leaf>" + c.value +
                             "</leaf><self v=\"" + c.value + "\"/></config>";
    XMLDocument ours(true, tinyxml2::PRESERVE_WHITESPACE);
    XMLDocument theirs(true, tinyxml2::PRESERVE_WHITESPACE);
    hux::internal::XmlIndexStore store;
    store.prepare(*parsed(ours, text));
    expectSameStrings(ours.FirstChild(), parsed(theirs, text)->FirstChild());
  }
}

// A document of many elements and attributes, in the pattern of a tuning
// file, some of its values needing decoding.
TEST(XmlStrings, APreparedTuningDocumentReadsAsTheLibraryDecodesIt) {
  std::string text = "<?xml version=\"1.0\"?>\n<config>\n  <!-- tuning -->\n  <table>\n";
  for (int i = 0; i < 40; ++i) {
    text += "    <row id=\"" + std::to_string(i) + "\" name=\"r" + (i % 7 == 0 ? "&amp;" : "") +
            std::to_string(i) + "\" gain=\"" + std::to_string(i) + ".5\">" +
            (i % 5 == 0 ? "a\r\nb" : std::to_string(i * 3)) + "</row>\n";
  }
  text += "  </table>\n  <label>a &lt;b&gt;</label>\n</config>\n";
  XMLDocument ours(true, tinyxml2::PRESERVE_WHITESPACE);
  XMLDocument theirs(true, tinyxml2::PRESERVE_WHITESPACE);
  hux::internal::XmlIndexStore store;
  store.prepare(*parsed(ours, text));
  expectSameStrings(ours.FirstChild(), parsed(theirs, text)->FirstChild());
}

}  // namespace
