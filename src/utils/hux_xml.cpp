// SPDX-License-Identifier: Apache-2.0
// XML configuration reader over tinyxml2: path resolution, conversions,
// checks and log lines. Files are read through the library's file layer and
// parsed from memory. Child lookups go through hux_xml_child_index, so that
// elements with many children cost no more to read than small ones, and
// several threads may read one loaded document.
#include "hux/hux_xml.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "hux/hux_debug.h"
#include "utils/hux_file_io.h"
#include "utils/hux_xml_child_index.h"
#include "utils/hux_xml_numbers.h"
#include "utils/hux_xml_record.h"
#include "utils/hux_xml_strings.h"

namespace hux {

namespace {

const tinyxml2::XMLElement* asElement(const void* handle) {
  return static_cast<const tinyxml2::XMLElement*>(handle);
}

// XML names never hold a NUL byte, and the library compares C strings: a
// name holding one would otherwise match its own prefix. (Names are short:
// a loop costs less than a call to memchr.)
bool holdsNul(const std::string& name) {
  for (char c : name) {
    if (c == '\0') return true;
  }
  return false;
}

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
  return text != nullptr ? internal::xmlTextOf(text) : nullptr;
}

// The text of the element at `nodeName` below `parent`, or null.
const char* subText(const void* parent, const std::string& nodeName) {
  const void* node = XmlReader::getNode(parent, nodeName);
  return node != nullptr ? elementText(asElement(node)) : nullptr;
}

// The value of attribute `attrName` of `node`, or null.
const char* attributeValue(const void* node, const std::string& attrName) {
  if (!canHoldAttribute(node, attrName)) return nullptr;
  // As FindAttribute looks, with names compared inline.
  const char* name = attrName.c_str();
  for (const tinyxml2::XMLAttribute* attribute = asElement(node)->FirstAttribute();
       attribute != nullptr; attribute = attribute->Next()) {
    if (internal::sameXmlName(internal::xmlNameOf(attribute), name)) {
      return internal::xmlValueOf(attribute);
    }
  }
  return nullptr;
}

// A text read converts as the C library's atoi, atol and atof do: text
// without a number reads 0.
template <typename T, bool (*scan)(const char*, T&)>
T convertText(const char* text) {
  T value{};
  return scan(text, value) ? value : T{};
}

// An attribute read keeps the default when the value holds no number.
template <typename T, bool (*scan)(const char*, T&)>
T convertAttribute(const char* value, T defaultValue) {
  T converted{};
  return value != nullptr && scan(value, converted) ? converted : defaultValue;
}

void logLoadFailure(const std::string& xmlFile, tinyxml2::XMLError error, const char* errorText) {
  HUX_LOG(HUX_PRIO_ERROR, "loadFile(%s) failed(%s, %s)!", xmlFile.c_str(),
          tinyxml2::XMLDocument::ErrorIDToName(error), errorText);
}

// A file that could not be opened or read, with the error text the parser
// gives a file it cannot open: "Error=<name> ErrorID=<n> (0x<n>) Line
// number=0: filename=<path>". The log line holds 1023 characters at most,
// so the text needs no more.
void logFileFailure(const std::string& xmlFile, tinyxml2::XMLError error) {
  char errorText[1024];
  snprintf(errorText, sizeof errorText, "Error=%s ErrorID=%d (0x%x) Line number=0: filename=%s",
           tinyxml2::XMLDocument::ErrorIDToName(error), static_cast<int>(error),
           static_cast<unsigned>(error), xmlFile.c_str());
  logLoadFailure(xmlFile, error, errorText);
}

}  // namespace

// One document for the reader's whole life: each load parses into the node
// pools the last one left, and a new reader starts from the pools of one
// destroyed before it (hux_xml_record.h).
XmlReader::XmlReader() : mRoot(internal::takeXmlRecord()) {}

XmlReader::~XmlReader() { internal::giveBackXmlRecord(mRoot.release()); }

const void* XmlReader::load(const std::string& xmlFile) {
  HUX_CHECK(mRoot && !xmlFile.empty(), nullptr);
  // Whatever happens next, the old document is gone.
  mRoot->root = nullptr;
  mRoot->indices.clear();
  tinyxml2::XMLDocument& document = mRoot->document;
  try {
    // Read as every reader of the library reads, never waiting on a FIFO,
    // but with the parser's own line: a path that cannot be opened (or names
    // no regular file) is XML_ERROR_FILE_NOT_FOUND, as LoadFile reports a
    // failed fopen. An empty file reads as no bytes, which the parser
    // reports.
    internal::FileSource source(xmlFile.c_str(), internal::FileSource::Lines::kLeftToCaller);
    if (!source.isOpen()) {
      document.Clear();
      logFileFailure(xmlFile, tinyxml2::XML_ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    void* bytes = nullptr;
    size_t length = 0;
    const bool allocated = source.readAll(bytes, length);
    std::unique_ptr<void, void (*)(void*)> owned(bytes, ::free);
    if (!allocated || source.readFailed()) {
      document.Clear();
      logFileFailure(xmlFile, tinyxml2::XML_ERROR_FILE_READ_ERROR);
      return nullptr;
    }
    tinyxml2::XMLError result = document.Parse(static_cast<const char*>(bytes), length);
    if (result != tinyxml2::XML_SUCCESS) {
      logLoadFailure(xmlFile, result, document.ErrorStr());
      return nullptr;
    }
  } catch (const std::exception& error) {
    document.Clear();
    HUX_LOG(HUX_PRIO_ERROR, "loadFile(%s) failed! %s", xmlFile.c_str(), error.what());
    return nullptr;
  }
  // From here on the document is only read, by any number of threads.
  const size_t poolBytes = mRoot->indices.prepare(document);
  if (poolBytes > mRoot->poolBytes) mRoot->poolBytes = poolBytes;
  const tinyxml2::XMLElement* root = document.RootElement();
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
  return text != nullptr ? convertText<int, internal::scanDecimalInt>(text) : defaultValue;
}

long XmlReader::getLongSubData(const void* parent, const std::string& nodeName, long defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? convertText<long, internal::scanDecimalLong>(text) : defaultValue;
}

// atof, then narrowed: a double conversion first, as the text reads promise.
float XmlReader::getFloatSubData(const void* parent, const std::string& nodeName,
                                 float defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? static_cast<float>(convertText<double, internal::scanDouble>(text))
                         : defaultValue;
}

double XmlReader::getDoubleSubData(const void* parent, const std::string& nodeName,
                                   double defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? convertText<double, internal::scanDouble>(text) : defaultValue;
}

const char* XmlReader::getStringSubData(const void* parent, const std::string& nodeName,
                                        const char* defaultValue) {
  const char* text = subText(parent, nodeName);
  return text != nullptr ? text : defaultValue;
}

// A decimal scan of the value, as "%d" does. (XMLElement::IntAttribute of
// this tinyxml2 release would also read a "0x" prefix as hexadecimal.)
int XmlReader::getIntAttribute(const void* node, const std::string& attrName, int defaultValue) {
  return convertAttribute<int, internal::scanDecimalInt>(attributeValue(node, attrName),
                                                         defaultValue);
}

long XmlReader::getLongAttribute(const void* node, const std::string& attrName, long defaultValue) {
  if (node == nullptr) return defaultValue;
  // A 32-bit scan: the default passes through it too, as its low 32 bits.
  return getIntAttribute(node, attrName, static_cast<int>(defaultValue));
}

// Scans as "%f" (straight to float) and "%lf" do.
float XmlReader::getFloatAttribute(const void* node, const std::string& attrName,
                                   float defaultValue) {
  return convertAttribute<float, internal::scanFloat>(attributeValue(node, attrName),
                                                      defaultValue);
}

double XmlReader::getDoubleAttribute(const void* node, const std::string& attrName,
                                     double defaultValue) {
  return convertAttribute<double, internal::scanDouble>(attributeValue(node, attrName),
                                                        defaultValue);
}

const char* XmlReader::getStringAttribute(const void* node, const std::string& attrName,
                                          const char* defaultValue) {
  const char* value = attributeValue(node, attrName);
  return value != nullptr ? value : defaultValue;
}

}  // namespace hux
