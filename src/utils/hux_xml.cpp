// SPDX-License-Identifier: Apache-2.0
// XML configuration reader over tinyxml2: path resolution, conversions,
// checks and log lines. Child lookups go through hux_xml_child_index, so that
// elements with many children cost no more to read than small ones.
#include "hux/hux_xml.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "hux/hux_debug.h"
#include "utils/hux_xml_child_index.h"

namespace hux {

struct XmlDocumentRecord {
  XmlDocumentRecord() { indices.attach(document); }

  tinyxml2::XMLDocument document{true, tinyxml2::PRESERVE_WHITESPACE};
  const tinyxml2::XMLElement* root = nullptr;
  internal::XmlIndexStore indices;  // of the elements with many children
};

namespace {

const tinyxml2::XMLElement* asElement(const void* handle) {
  return static_cast<const tinyxml2::XMLElement*>(handle);
}

// XML names never hold a NUL byte, and the library compares C strings: a
// name holding one would otherwise match its own prefix.
bool holdsNul(const std::string& name) { return memchr(name.data(), '\0', name.size()) != nullptr; }

// Whether `node` may have an attribute named `attrName` at all.
bool canHoldAttribute(const void* node, const std::string& attrName) {
  return node != nullptr && !holdsNul(attrName);
}

// The element's text: its first child when that is a text node, else null.
// (XMLElement::GetText of this tinyxml2 release also looks past leading
// comments, which would make <gain><!-- dB -->5</gain> read 5.)
const char* elementText(const tinyxml2::XMLElement* element) {
  const tinyxml2::XMLNode* first = element->FirstChild();
  const tinyxml2::XMLText* text = first != nullptr ? first->ToText() : nullptr;
  return text != nullptr ? text->Value() : nullptr;
}

// The text of the element at `nodeName` below `parent`, or null.
const char* subText(const void* parent, const std::string& nodeName) {
  const void* node = XmlReader::getNode(parent, nodeName);
  return node != nullptr ? elementText(asElement(node)) : nullptr;
}

}  // namespace

XmlReader::XmlReader() : mRoot(new (std::nothrow) XmlDocumentRecord) {}

XmlReader::~XmlReader() = default;

const void* XmlReader::load(const std::string& xmlFile) {
  HUX_CHECK(mRoot && !xmlFile.empty(), nullptr);
  // Whatever happens next, the old document is gone.
  mRoot->root = nullptr;
  mRoot->indices.clear();
  try {
    tinyxml2::XMLError result = mRoot->document.LoadFile(xmlFile.c_str());
    if (result != tinyxml2::XML_SUCCESS) {
      HUX_LOG(HUX_PRIO_ERROR, "loadFile(%s) failed(%s, %s)!", xmlFile.c_str(),
              tinyxml2::XMLDocument::ErrorIDToName(result), mRoot->document.ErrorStr());
      return nullptr;
    }
  } catch (const std::exception& error) {
    mRoot->document.Clear();
    HUX_LOG(HUX_PRIO_ERROR, "loadFile(%s) failed! %s", xmlFile.c_str(), error.what());
    return nullptr;
  }
  const tinyxml2::XMLElement* root = mRoot->document.RootElement();
  if (root == nullptr) {
    HUX_LOG(HUX_PRIO_ERROR, "RootElement on file(%s) failed!", xmlFile.c_str());
    return nullptr;
  }
  mRoot->root = root;
  return root;
}

const void* XmlReader::getNode(const void* parent, const std::string& propPath) {
  HUX_CHECK(parent && !propPath.empty() && propPath.length() < MAX_PROPPATH_NAME_LEN, nullptr);
  // The pieces are looked up in place: each "." of a copy becomes the end of
  // a name.
  char names[MAX_PROPPATH_NAME_LEN];
  const size_t length = propPath.length();
  memcpy(names, propPath.data(), length);
  names[length] = '\0';

  const tinyxml2::XMLElement* element = asElement(parent);
  size_t begin = 0;
  for (size_t i = 0; i <= length; ++i) {
    const char c = names[i];
    if (i < length && c != '.') {
      if (c == '\0') return nullptr;  // no element name holds a NUL byte
      continue;
    }
    names[i] = '\0';
    if (i == begin) return nullptr;  // an empty name matches no element
    element = internal::firstXmlChild(element, names + begin);
    if (element == nullptr) return nullptr;
    begin = i + 1;
  }
  return element;
}

const void* XmlReader::getNextSiblingNode(const void* node, const std::string& nodeName) {
  HUX_CHECK(node && !nodeName.empty() && nodeName.length() < MAX_PROPPATH_NAME_LEN, nullptr);
  if (holdsNul(nodeName)) return nullptr;
  return internal::nextXmlSibling(asElement(node), nodeName.c_str());
}

int XmlReader::getIntSubData(const void* parent, const std::string& nodeName, int defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? atoi(text) : defaultValue;
}

long XmlReader::getLongSubData(const void* parent, const std::string& nodeName, long defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? atol(text) : defaultValue;
}

float XmlReader::getFloatSubData(const void* parent, const std::string& nodeName,
                                 float defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? static_cast<float>(atof(text)) : defaultValue;
}

double XmlReader::getDoubleSubData(const void* parent, const std::string& nodeName,
                                   double defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? atof(text) : defaultValue;
}

const char* XmlReader::getStringSubData(const void* parent, const std::string& nodeName,
                                        const char* defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? text : defaultValue;
}

// A decimal scan of the value. (XMLElement::IntAttribute of this tinyxml2
// release would also read a "0x" prefix as hexadecimal.)
int XmlReader::getIntAttribute(const void* node, const std::string& attrName, int defaultValue) {
  if (!canHoldAttribute(node, attrName)) return defaultValue;
  const tinyxml2::XMLAttribute* attribute = asElement(node)->FindAttribute(attrName.c_str());
  int value = 0;
  if (attribute == nullptr || sscanf(attribute->Value(), "%d", &value) != 1) return defaultValue;
  return value;
}

long XmlReader::getLongAttribute(const void* node, const std::string& attrName, long defaultValue) {
  if (node == nullptr) return defaultValue;
  // A 32-bit scan: the default passes through it too, as its low 32 bits.
  return getIntAttribute(node, attrName, static_cast<int>(defaultValue));
}

// The library's float and double reads scan with "%f" and "%lf" and return
// the default both for an absent attribute and for a value without a number.
float XmlReader::getFloatAttribute(const void* node, const std::string& attrName,
                                   float defaultValue) {
  if (!canHoldAttribute(node, attrName)) return defaultValue;
  return asElement(node)->FloatAttribute(attrName.c_str(), defaultValue);
}

double XmlReader::getDoubleAttribute(const void* node, const std::string& attrName,
                                     double defaultValue) {
  if (!canHoldAttribute(node, attrName)) return defaultValue;
  return asElement(node)->DoubleAttribute(attrName.c_str(), defaultValue);
}

const char* XmlReader::getStringAttribute(const void* node, const std::string& attrName,
                                          const char* defaultValue) {
  if (!canHoldAttribute(node, attrName)) return defaultValue;
  const tinyxml2::XMLAttribute* attribute = asElement(node)->FindAttribute(attrName.c_str());
  return attribute != nullptr ? attribute->Value() : defaultValue;
}

}  // namespace hux
