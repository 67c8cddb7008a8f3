// SPDX-License-Identifier: Apache-2.0
// Child lookups of the XML reader whose cost does not grow with the number of
// children: the first child element of a name (exact, byte for byte) and the
// next following sibling of the same name.
//
// An element with fewer than kXmlIndexMinChildren child elements is scanned
// and costs nothing extra. A larger one gets an index the first time a lookup
// goes into it: a hash table of its children's names, each leading to the
// first child of that name, at most 16 bytes per child. Building it also
// links every child to its next same-named sibling through the child's user
// data, so a walk over repeated elements takes one step per element. Without
// memory, lookups scan.
//
// The indices of a document are listed in its XmlIndexStore, which the
// document's own user data designates; elements of a document without a
// store are always scanned. The reader is used by one thread at a time, so
// the indices are built without synchronisation.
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

struct XmlChildIndex;

// Owns the indices built in one document.
class XmlIndexStore {
 public:
  XmlIndexStore() = default;
  ~XmlIndexStore() { clear(); }
  XmlIndexStore(const XmlIndexStore&) = delete;
  XmlIndexStore& operator=(const XmlIndexStore&) = delete;

  // Makes `document` keep its indices here.
  void attach(tinyxml2::XMLDocument& document);
  // Releases every index. Must run before the document's elements go.
  void clear();

  void add(XmlChildIndex* index);

 private:
  XmlChildIndex* mFirst = nullptr;
};

// The first child element of `parent` named `name`, or null.
const tinyxml2::XMLElement* firstXmlChild(const tinyxml2::XMLElement* parent, const char* name);

// The first following sibling element of `node` named `name`, or null.
const tinyxml2::XMLElement* nextXmlSibling(const tinyxml2::XMLElement* node, const char* name);

// Bytes held by the index of `element`; 0 while it has none.
size_t xmlIndexBytes(const tinyxml2::XMLElement* element);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_XML_CHILD_INDEX_H
