// SPDX-License-Identifier: Apache-2.0
// Child lookups of the XML reader whose cost does not grow with the number of
// children: the first child element of a name (exact, byte for byte) and the
// next following sibling of the same name. A loaded document may be read by
// several threads at once.
//
// XmlIndexStore::prepare runs once on a freshly parsed document, before any
// handle into it is given out. It makes the document read-only from then on:
// the XML library finalises names and texts in place the first time they are
// read, so prepare finishes every element name, attribute and element text
// (hux_xml_strings.h) in the walk that marks the elements. It also
// marks each element of kXmlIndexMinChildren child elements or more (a
// "large" element) with a small record, and each child of one with its
// position, through the elements' user data.
//
// A smaller element is scanned and costs nothing extra. A large one gets an
// index the first time a lookup reaches past its first kXmlIndexMinChildren
// children: its child elements in document order, each one's next same-named
// sibling, and a hash table of their names, at most 24 bytes per child. The
// index is published with one compare-and-swap in the element's record, so
// threads may race their first lookups into one element; the loser releases
// its copy. Without memory, lookups scan. Elements of a document that no
// store prepared carry no marks and are always scanned.
#ifndef HUX_UTILS_HUX_XML_CHILD_INDEX_H
#define HUX_UTILS_HUX_XML_CHILD_INDEX_H

#include <cstddef>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace hux {
namespace internal {

// Below this many child elements a scan is as fast as the index.
constexpr int kXmlIndexMinChildren = 32;

struct XmlLargeElement;

// Owns the records and indices of one document.
class XmlIndexStore {
 public:
  XmlIndexStore() = default;
  ~XmlIndexStore() { clear(); }
  XmlIndexStore(const XmlIndexStore&) = delete;
  XmlIndexStore& operator=(const XmlIndexStore&) = delete;

  // Finalises `document` and marks its large elements (see above). Once per
  // parse, on one thread, before the document is shared. Returns the bytes
  // its nodes take in the XML library's pools.
  size_t prepare(tinyxml2::XMLDocument& document);
  // Releases every record and index. Must run before the document's elements
  // go, while no other thread reads them.
  void clear();

 private:
  XmlLargeElement* mFirst = nullptr;
};

// `a` and `b` are the same name. Names are short: an inline loop costs less
// than a call to strcmp.
inline bool sameXmlName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The first child element of `parent` named `name`, or null.
const tinyxml2::XMLElement* firstXmlChild(const tinyxml2::XMLElement* parent, const char* name);

// The first following sibling element of `node` named `name`, or null.
const tinyxml2::XMLElement* nextXmlSibling(const tinyxml2::XMLElement* node, const char* name);

// Bytes held by the index of `element`; 0 while it has none.
size_t xmlIndexBytes(const tinyxml2::XMLElement* element);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_XML_CHILD_INDEX_H
