// SPDX-License-Identifier: Apache-2.0
// Child index of XML elements with many children.
//
// An element's user data, set once by XmlIndexStore::prepare and only read
// afterwards, holds one of:
//   null          nothing: the element is small and its parent is small;
//   an odd value  its position among the child elements of its (large)
//                 parent, shifted left by one;
//   an even value its XmlLargeElement record, which also keeps that position.
//
// The index is one allocation: a header, one entry per child in document
// order (the child, with bit 0 set when an earlier sibling has the same name,
// beside its next same-named sibling, so that a step of a walk reads one
// entry), then a hash table of positions + 1 with linear probing, 0 marking a
// free slot. With 2 * count - 4 slots the block takes under 24 bytes per
// child and the table stays about half full.
//
// Children are mostly read in document order, and in a large element the
// hash slot of each name is a cache miss of its own. So every thread
// remembers where its last lookup hit and first tries the child after it; a
// guessed child that matches and is the first of its name is the answer.
#include "utils/hux_xml_child_index.h"

#include <tinyxml2.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "internal/name_hash.h"
#include "utils/hux_xml_strings.h"

namespace hux {
namespace internal {

struct XmlChildIndex {
  uint32_t count;
  uint32_t slotCount;
};

struct XmlLargeElement {
  std::atomic<XmlChildIndex*> index;
  uint32_t count;     // of child elements
  uint32_t position;  // among the parent's children; kNoPosition when the parent is small
  XmlLargeElement* nextInStore;
};

namespace {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

constexpr uint32_t kNoPosition = UINT32_MAX;
constexpr uintptr_t kPositionTag = 1;
constexpr uintptr_t kLaterDuplicate = 1;

static_assert(alignof(XMLElement) >= 2 && alignof(XmlLargeElement) >= 2,
              "bit 0 of an element or record address is free");
static_assert(sizeof(XmlLargeElement) <= 24, "the record hux_xml.h promises");

struct ChildEntry {
  uintptr_t child;              // bit 0: kLaterDuplicate
  const XMLElement* nextSame;   // null: none
};

ChildEntry* entriesOf(const XmlChildIndex* index) {
  return reinterpret_cast<ChildEntry*>(const_cast<XmlChildIndex*>(index) + 1);
}

uint32_t* slotsOf(const XmlChildIndex* index) {
  return reinterpret_cast<uint32_t*>(entriesOf(index) + index->count);
}

size_t blockBytes(uint32_t count, uint32_t slotCount) {
  return sizeof(XmlChildIndex) + sizeof(ChildEntry) * count + sizeof(uint32_t) * slotCount;
}

const XMLElement* childAt(const XmlChildIndex* index, uint32_t position) {
  return reinterpret_cast<const XMLElement*>(entriesOf(index)[position].child & ~kLaterDuplicate);
}

bool isLaterDuplicate(const XmlChildIndex* index, uint32_t position) {
  return (entriesOf(index)[position].child & kLaterDuplicate) != 0;
}

uintptr_t markOf(const XMLElement* element) {
  return reinterpret_cast<uintptr_t>(element->GetUserData());
}

XmlLargeElement* recordOf(const XMLElement* element) {
  uintptr_t mark = markOf(element);
  return mark != 0 && (mark & kPositionTag) == 0 ? reinterpret_cast<XmlLargeElement*>(mark)
                                                 : nullptr;
}

// The element's position among its parent's children, when the parent is large.
bool positionOf(const XMLElement* element, uint32_t& position) {
  uintptr_t mark = markOf(element);
  if ((mark & kPositionTag) != 0) {
    position = static_cast<uint32_t>(mark >> 1);
    return true;
  }
  const XmlLargeElement* record = recordOf(element);
  if (record == nullptr || record->position == kNoPosition) return false;
  position = record->position;
  return true;
}

// ---------------------------------------------------------------------------
// Preparing a parsed document
// ---------------------------------------------------------------------------

// What a node other than an element takes in the document's pools.
size_t poolBytesOf(const XMLNode* node) {
  return node->ToText() != nullptr ? sizeof(tinyxml2::XMLText) : sizeof(tinyxml2::XMLComment);
}

// Gives a large element its record. False without memory: the element stays
// unmarked and is scanned.
bool markLarge(XMLElement* element, uint32_t count, XmlLargeElement*& first) {
  auto* record = new (std::nothrow) XmlLargeElement;
  if (record == nullptr) return false;
  record->index.store(nullptr, std::memory_order_relaxed);
  record->count = count;
  record->position = kNoPosition;
  record->nextInStore = first;
  first = record;
  element->SetUserData(record);
  return true;
}

// Marks `child` with its position among the children of its large parent.
void markPosition(XMLElement* child, uint32_t position) {
  if (XmlLargeElement* record = recordOf(child)) {
    record->position = position;
  } else {
    child->SetUserData(reinterpret_cast<void*>((uintptr_t{position} << 1) | kPositionTag));
  }
}

// The bytes an element and its attributes take in the document's pools,
// its strings finished. Inlined into the leaf path as well: most elements
// are leaves, and a call would cost about what their strings do.
inline __attribute__((always_inline)) size_t finishElement(XMLElement* element) {
  return sizeof(XMLElement) +
         sizeof(tinyxml2::XMLAttribute) * static_cast<size_t>(finaliseXmlStrings(*element));
}

// The bytes of `element`, prepared here, when it is a leaf (no child, or a
// text alone, as most elements of a configuration); 0 when it is not.
size_t prepareLeaf(XMLElement* element) {
  XMLNode* const only = element->FirstChild();
  if (only == nullptr) return finishElement(element);
  if (only->NextSibling() != nullptr) return 0;
  tinyxml2::XMLText* text = only->ToText();
  if (text == nullptr) return 0;
  finaliseXmlText(*text);
  return finishElement(element) + sizeof(tinyxml2::XMLText);
}

// Depth first, one pass over the children (the XML library's nesting limit
// bounds the recursion; leaves are prepared in their parent's pass); only a
// large element's children are visited again, to mark their positions.
// Returns the bytes the element and everything below it take in the
// document's pools.
size_t prepareElement(XMLElement* element, XmlLargeElement*& first) {
  size_t bytes = finishElement(element);
  uint32_t count = 0;
  XMLNode* const firstNode = element->FirstChild();
  for (XMLNode* node = firstNode; node != nullptr; node = node->NextSibling()) {
    if (XMLElement* child = node->ToElement()) {
      const size_t leafBytes = prepareLeaf(child);
      bytes += leafBytes != 0 ? leafBytes : prepareElement(child, first);
      ++count;
    } else if (tinyxml2::XMLText* text = node->ToText()) {
      // Reads reach an element's text only as its first child.
      if (node == firstNode) finaliseXmlText(*text);
      bytes += sizeof(tinyxml2::XMLText);
    } else {
      bytes += sizeof(tinyxml2::XMLComment);
    }
  }
  if (count < static_cast<uint32_t>(kXmlIndexMinChildren) || !markLarge(element, count, first)) {
    return bytes;
  }
  uint32_t position = 0;
  for (XMLElement* child = element->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    markPosition(child, position++);
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// Building and using an index
// ---------------------------------------------------------------------------

// The slot holding the child named `name`, or the free slot where it belongs.
uint32_t slotFor(const XmlChildIndex* index, const char* name) {
  const uint32_t* slots = slotsOf(index);
  uint32_t slot = firstSlot(hashName<keepByte>(name), index->slotCount);
  while (slots[slot] != 0 && !sameXmlName(xmlNameOf(childAt(index, slots[slot] - 1)), name)) {
    if (++slot == index->slotCount) slot = 0;
  }
  return slot;
}

// Builds the index of `parent` and publishes it in its record; when another
// thread published first, its index is kept and ours released. Walking
// backward, the slot of a name always holds the nearest later child of that
// name, and in the end the first one. Null without memory.
const XmlChildIndex* buildIndex(const XMLElement* parent, XmlLargeElement& record) {
  uint32_t count = record.count;
  uint32_t slotCount = 2 * count - 4;
  void* block = ::operator new(blockBytes(count, slotCount), std::nothrow);
  if (block == nullptr) return nullptr;
  auto* index = new (block) XmlChildIndex{count, slotCount};
  ChildEntry* entries = entriesOf(index);
  uint32_t* slots = slotsOf(index);
  uint32_t position = 0;
  for (const XMLElement* child = parent->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    entries[position] = ChildEntry{reinterpret_cast<uintptr_t>(child), nullptr};
    ++position;
  }
  for (uint32_t slot = 0; slot < slotCount; ++slot) slots[slot] = 0;
  for (uint32_t i = count; i-- > 0;) {
    uint32_t slot = slotFor(index, xmlNameOf(childAt(index, i)));
    if (uint32_t later = slots[slot]) {
      entries[i].nextSame = childAt(index, later - 1);
      entries[later - 1].child |= kLaterDuplicate;
    }
    slots[slot] = i + 1;
  }

  XmlChildIndex* expected = nullptr;
  if (record.index.compare_exchange_strong(expected, index, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
    return index;
  }
  ::operator delete(block);
  return expected;
}

// The index of a large element, built now when it has none yet; null for a
// small element or without memory.
const XmlChildIndex* indexOf(const XMLElement* parent) {
  XmlLargeElement* record = recordOf(parent);
  if (record == nullptr) return nullptr;
  if (const XmlChildIndex* index = record->index.load(std::memory_order_acquire)) return index;
  return buildIndex(parent, *record);
}

const XmlChildIndex* builtIndexOf(const XMLElement* parent) {
  const XmlLargeElement* record = recordOf(parent);
  return record != nullptr ? record->index.load(std::memory_order_acquire) : nullptr;
}

// Where this thread's last lookup hit. Only a guess: it is checked against
// the index it is used with, so a released or foreign index does no harm.
struct LookupHint {
  const XmlChildIndex* index;
  uint32_t next;
};
thread_local LookupHint t_hint{nullptr, 0};

const XMLElement* findIndexedChild(const XmlChildIndex* index, const char* name) {
  uint32_t position = kNoPosition;
  uint32_t guess = t_hint.next;
  if (t_hint.index == index && guess < index->count && !isLaterDuplicate(index, guess) &&
      sameXmlName(xmlNameOf(childAt(index, guess)), name)) {
    position = guess;
  } else {
    uint32_t found = slotsOf(index)[slotFor(index, name)];
    if (found == 0) return nullptr;
    position = found - 1;
  }
  t_hint = LookupHint{index, position + 1};
  return childAt(index, position);
}

const XMLElement* nextSameNamed(const XmlChildIndex* index, uint32_t position) {
  return entriesOf(index)[position].nextSame;
}

// The first element among `node` and its following siblings. The scans step
// with the library's inline accessors, as tight as its own loops.
const XMLElement* elementFrom(const XMLNode* node) {
  for (; node != nullptr; node = node->NextSibling()) {
    if (const XMLElement* element = node->ToElement()) return element;
  }
  return nullptr;
}

}  // namespace

size_t XmlIndexStore::prepare(tinyxml2::XMLDocument& document) {
  size_t bytes = 0;
  for (XMLNode* node = document.FirstChild(); node != nullptr; node = node->NextSibling()) {
    XMLElement* element = node->ToElement();
    bytes += element != nullptr ? prepareElement(element, mFirst) : poolBytesOf(node);
  }
  return bytes;
}

void XmlIndexStore::clear() {
  while (mFirst != nullptr) {
    XmlLargeElement* next = mFirst->nextInStore;
    ::operator delete(mFirst->index.load(std::memory_order_relaxed));
    delete mFirst;
    mFirst = next;
  }
}

const XMLElement* firstXmlChild(const XMLElement* parent, const char* name) {
  if (const XmlChildIndex* index = builtIndexOf(parent)) return findIndexedChild(index, name);
  int scanned = 0;
  for (const XMLElement* child = elementFrom(parent->FirstChild()); child != nullptr;
       child = elementFrom(child->NextSibling())) {
    if (++scanned == kXmlIndexMinChildren) {
      // Not among the first children, and the element is large: index it.
      if (const XmlChildIndex* index = indexOf(parent)) return findIndexedChild(index, name);
    }
    if (sameXmlName(xmlNameOf(child), name)) return child;
  }
  return nullptr;
}

const XMLElement* nextXmlSibling(const XMLElement* node, const char* name) {
  // Below a large parent, the index links siblings of one name; a walk to
  // another name, or below a small parent, scans.
  uint32_t position = 0;
  const XMLElement* parent = nullptr;
  if (positionOf(node, position) && sameXmlName(xmlNameOf(node), name)) {
    parent = node->Parent()->ToElement();
    if (const XmlChildIndex* index = builtIndexOf(parent)) return nextSameNamed(index, position);
  }
  int scanned = 0;
  for (const XMLElement* sibling = elementFrom(node->NextSibling()); sibling != nullptr;
       sibling = elementFrom(sibling->NextSibling())) {
    if (++scanned == kXmlIndexMinChildren && parent != nullptr) {
      if (const XmlChildIndex* index = indexOf(parent)) return nextSameNamed(index, position);
    }
    if (sameXmlName(xmlNameOf(sibling), name)) return sibling;
  }
  return nullptr;
}

size_t xmlIndexBytes(const XMLElement* element) {
  const XmlChildIndex* index = builtIndexOf(element);
  return index != nullptr ? blockBytes(index->count, index->slotCount) : 0;
}

}  // namespace internal
}  // namespace hux
