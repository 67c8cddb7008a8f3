// SPDX-License-Identifier: Apache-2.0
// Child index of XML elements with many children.
//
// An element's user data holds one of:
//   null                 nothing known yet;
//   an odd value         its sibling word: its next same-named sibling, with
//                        bit 0 set and bit 1 set when an earlier sibling has
//                        its name (1 alone: no next, the first of its name);
//   an even value        its own XmlChildIndex, which then holds that word.
// The index is one allocation: a header, then a hash table of element
// pointers with linear probing. With 2 * count - 4 slots the block takes 16
// bytes per child and the table stays about half full.
//
// Children are mostly read in document order, and in a large element the
// hash slot of each name is a cache miss of its own. So the index remembers
// the child after its last hit and tries it first; a guessed child that
// matches and is the first of its name is the answer.
#include "utils/hux_xml_child_index.h"

#include <tinyxml2.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "internal/name_hash.h"

namespace hux {
namespace internal {

struct XmlChildIndex {
  XmlChildIndex* nextInStore;
  uintptr_t ownSiblingWord;           // of the element itself; 0 while unknown
  const tinyxml2::XMLElement* guess;  // the child after the last hit
  uint32_t slotCount;
};

namespace {

using tinyxml2::XMLElement;

static_assert(alignof(XMLElement) >= 4 && alignof(XmlChildIndex) >= 4,
              "bits 0 and 1 of an element or index address are free");
static_assert(sizeof(XmlChildIndex) <= 4 * sizeof(const XMLElement*),
              "the header fits the four slots that 2 * count - 4 leaves out");

constexpr uintptr_t kKnown = 1;
constexpr uintptr_t kLaterDuplicate = 2;
constexpr uintptr_t kFlags = kKnown | kLaterDuplicate;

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
  return data != 0 && (data & kKnown) == 0 ? reinterpret_cast<XmlChildIndex*>(data) : nullptr;
}

// The element's sibling word; 0 while its parent has no index.
uintptr_t siblingWord(const XMLElement* element) {
  const XmlChildIndex* index = indexOf(element);
  return index != nullptr ? index->ownSiblingWord : userData(element);
}

void setSiblingWord(const XMLElement* element, uintptr_t word) {
  if (XmlChildIndex* index = indexOf(element)) {
    index->ownSiblingWord = word;
  } else {
    mutableElement(element)->SetUserData(reinterpret_cast<void*>(word));
  }
}

// The next same-named sibling from the sibling word: false while unknown.
bool knownLink(const XMLElement* element, const XMLElement*& next) {
  uintptr_t word = siblingWord(element);
  if (word == 0) return false;
  next = reinterpret_cast<const XMLElement*>(word & ~kFlags);
  return true;
}

// The first element among `node` and its following siblings. The scans step
// with the library's inline accessors, as tight as its own loops.
const XMLElement* elementFrom(const tinyxml2::XMLNode* node) {
  for (; node != nullptr; node = node->NextSibling()) {
    if (const XMLElement* element = node->ToElement()) return element;
  }
  return nullptr;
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
  uint32_t slotCount = 2 * count - 4;
  void* block = ::operator new(blockBytes(slotCount), std::nothrow);
  if (block == nullptr) return nullptr;
  auto* index = new (block) XmlChildIndex{nullptr, 0, nullptr, slotCount};
  const XMLElement** slots = slotsOf(index);
  for (uint32_t slot = 0; slot < slotCount; ++slot) slots[slot] = nullptr;
  for (const XMLElement* child = parent->LastChildElement(); child != nullptr;
       child = child->PreviousSiblingElement()) {
    uint32_t slot = slotFor(index, child->Name());
    if (const XMLElement* later = slots[slot]) {
      setSiblingWord(later, siblingWord(later) | kLaterDuplicate);
    }
    setSiblingWord(child, reinterpret_cast<uintptr_t>(slots[slot]) | kKnown);
    slots[slot] = child;
  }
  // The parent's own sibling word, if known, moves into its index.
  index->ownSiblingWord = userData(parent);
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

const XMLElement* findIndexedChild(XmlChildIndex* index, const char* name) {
  const XMLElement* guess = index->guess;
  const XMLElement* found = nullptr;
  if (guess != nullptr && (siblingWord(guess) & kLaterDuplicate) == 0 &&
      strcmp(guess->Name(), name) == 0) {
    found = guess;
  } else {
    found = slotsOf(index)[slotFor(index, name)];
  }
  if (found != nullptr) index->guess = found->NextSiblingElement();
  return found;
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
  if (XmlChildIndex* index = indexOf(parent)) return findIndexedChild(index, name);
  int scanned = 0;
  for (const XMLElement* child = elementFrom(parent->FirstChild()); child != nullptr;
       child = elementFrom(child->NextSibling())) {
    if (++scanned == kXmlIndexMinChildren) {
      // Not among the first children, and the element is large: index it.
      if (XmlChildIndex* index = largeElementIndex(parent)) return findIndexedChild(index, name);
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
  for (const XMLElement* sibling = elementFrom(node->NextSibling()); sibling != nullptr;
       sibling = elementFrom(sibling->NextSibling())) {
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
