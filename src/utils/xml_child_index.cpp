// Child index of XML elements with many children.
//
// An element's user data holds one of:
//   null                 nothing known yet;
//   an odd value         its next same-named sibling, tagged with bit 0
//                        (1 alone: there is none);
//   an even value        its own XmlChildIndex, which then holds that link.
// The index is one allocation: a header, then a hash table of element
// pointers with linear probing. With 2 * count - 3 slots the block takes 16
// bytes per child and the table stays about half full.
#include "internal/xml_child_index.h"

#include <tinyxml2.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "internal/name_hash.h"

namespace hux {
namespace internal {

struct XmlChildIndex {
  XmlChildIndex* nextInStore;
  uintptr_t ownLink;  // the element's own sibling link, tagged; 0 while unknown
  uint32_t count;
  uint32_t slotCount;
};

namespace {

using tinyxml2::XMLElement;

static_assert(alignof(XMLElement) >= 2 && alignof(XmlChildIndex) >= 2,
              "bit 0 of an element or index address tells them apart");

constexpr uintptr_t kLinkTag = 1;

const XMLElement** slotsOf(XmlChildIndex* index) {
  return reinterpret_cast<const XMLElement**>(index + 1);
}

size_t blockBytes(uint32_t slotCount) {
  return sizeof(XmlChildIndex) + sizeof(const XMLElement*) * slotCount;
}

XMLElement* mutableElement(const XMLElement* element) { return const_cast<XMLElement*>(element); }

uintptr_t userData(const XMLElement* element) {
  return reinterpret_cast<uintptr_t>(element->GetUserData());
}

XmlChildIndex* indexOf(const XMLElement* element) {
  uintptr_t data = userData(element);
  return data != 0 && (data & kLinkTag) == 0 ? reinterpret_cast<XmlChildIndex*>(data) : nullptr;
}

uintptr_t tagLink(const XMLElement* next) { return reinterpret_cast<uintptr_t>(next) | kLinkTag; }

// The element's sibling link: false while it is not known.
bool knownLink(const XMLElement* element, const XMLElement*& next) {
  uintptr_t data = userData(element);
  if (const XmlChildIndex* index = indexOf(element)) data = index->ownLink;
  if (data == 0) return false;
  next = reinterpret_cast<const XMLElement*>(data & ~kLinkTag);
  return true;
}

void setLink(const XMLElement* element, const XMLElement* next) {
  if (XmlChildIndex* index = indexOf(element)) {
    index->ownLink = tagLink(next);
  } else {
    mutableElement(element)->SetUserData(reinterpret_cast<void*>(tagLink(next)));
  }
}

uint32_t countChildElements(const XMLElement* parent) {
  uint32_t count = 0;
  for (const XMLElement* child = parent->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    ++count;
  }
  return count;
}

// The slot holding the child named `name`, or the free slot where it belongs.
uint32_t slotFor(XmlChildIndex* index, const char* name) {
  const XMLElement** slots = slotsOf(index);
  uint32_t slot = firstSlot(hashName<keepByte>(name), index->slotCount);
  while (slots[slot] != nullptr && strcmp(slots[slot]->Name(), name) != 0) {
    if (++slot == index->slotCount) slot = 0;
  }
  return slot;
}

// Indexes the child elements of `parent` and links each to its next
// same-named sibling. Walking backward, the slot of a name always holds the
// nearest later child of that name, and in the end the first one.
XmlChildIndex* buildIndex(const XMLElement* parent, uint32_t count, XmlIndexStore& store) {
  uint32_t slotCount = 2 * count - 3;
  void* block = ::operator new(blockBytes(slotCount), std::nothrow);
  if (block == nullptr) return nullptr;
  auto* index = new (block) XmlChildIndex{nullptr, 0, count, slotCount};
  const XMLElement** slots = slotsOf(index);
  for (uint32_t slot = 0; slot < slotCount; ++slot) slots[slot] = nullptr;
  for (const XMLElement* child = parent->LastChildElement(); child != nullptr;
       child = child->PreviousSiblingElement()) {
    uint32_t slot = slotFor(index, child->Name());
    setLink(child, slots[slot]);
    slots[slot] = child;
  }
  // The parent's own link, if known, moves into its index.
  uintptr_t data = userData(parent);
  index->ownLink = data;
  mutableElement(parent)->SetUserData(index);
  store.add(index);
  return index;
}

// The index of an element of at least kXmlIndexMinChildren children, built
// now when it has none yet; null for a smaller element, one outside a
// store's document, or without memory.
XmlChildIndex* largeElementIndex(const XMLElement* parent) {
  if (XmlChildIndex* index = indexOf(parent)) return index;
  auto* store = static_cast<XmlIndexStore*>(parent->GetDocument()->GetUserData());
  if (store == nullptr) return nullptr;
  uint32_t count = countChildElements(parent);
  return count >= kXmlIndexMinChildren ? buildIndex(parent, count, *store) : nullptr;
}

}  // namespace

void XmlIndexStore::attach(tinyxml2::XMLDocument& document) { document.SetUserData(this); }

void XmlIndexStore::clear() {
  while (mFirst != nullptr) {
    XmlChildIndex* next = mFirst->nextInStore;
    mFirst->~XmlChildIndex();
    ::operator delete(mFirst);
    mFirst = next;
  }
}

void XmlIndexStore::add(XmlChildIndex* index) {
  index->nextInStore = mFirst;
  mFirst = index;
}

const XMLElement* firstXmlChild(const XMLElement* parent, const char* name) {
  if (XmlChildIndex* index = indexOf(parent)) return slotsOf(index)[slotFor(index, name)];
  int scanned = 0;
  for (const XMLElement* child = parent->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (++scanned == kXmlIndexMinChildren) {
      // Not among the first children, and the element is large: index it.
      if (XmlChildIndex* index = largeElementIndex(parent)) {
        return slotsOf(index)[slotFor(index, name)];
      }
    }
    if (strcmp(child->Name(), name) == 0) return child;
  }
  return nullptr;
}

const XMLElement* nextXmlSibling(const XMLElement* node, const char* name) {
  // The links join siblings of one name; a walk to another name scans.
  if (strcmp(node->Name(), name) != 0) return node->NextSiblingElement(name);
  const XMLElement* next = nullptr;
  if (knownLink(node, next)) return next;
  int scanned = 0;
  for (const XMLElement* sibling = node->NextSiblingElement(); sibling != nullptr;
       sibling = sibling->NextSiblingElement()) {
    if (++scanned == kXmlIndexMinChildren) {
      const tinyxml2::XMLElement* parent = node->Parent()->ToElement();
      if (parent != nullptr && largeElementIndex(parent) != nullptr && knownLink(node, next)) {
        return next;
      }
    }
    if (strcmp(sibling->Name(), name) == 0) return sibling;
  }
  return nullptr;
}

size_t xmlIndexBytes(const XMLElement* element) {
  XmlChildIndex* index = indexOf(element);
  return index != nullptr ? blockBytes(index->slotCount) : 0;
}

}  // namespace internal
}  // namespace hux
