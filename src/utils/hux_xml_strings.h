// SPDX-License-Identifier: Apache-2.0
// Finishing, and reading, the strings of a parsed tinyxml2 document.
//
// tinyxml2 leaves every name, attribute value and text as it lies in the
// parse buffer and finishes it in place on its first read: it writes the
// terminating NUL, decodes entities and normalises line ends, byte by byte,
// and clears the string's "to do" flags. Reads of one document from several
// threads are only safe once every string they reach is finished, so a
// freshly parsed document is finalised before it is shared.
//
// Most strings of a configuration hold neither an entity nor a carriage
// return, and for those tinyxml2's decoding copies every byte onto itself.
// With the tinyxml2 release the library is built for, such a string is
// finished here by its terminator and its flags alone, exactly as tinyxml2
// leaves it; any other string, and every string with another release, is
// finished by tinyxml2 itself.
//
// A finished string reads as its start. The reads below take it so, one
// load where tinyxml2's accessors make two or three calls (a virtual one
// among them); a string not finished yet, in a document no store prepared,
// is read through tinyxml2.
//
// The state of a tinyxml2 string (StrPair: its flags, start and end) is
// private to tinyxml2; an explicit template instantiation may name private
// members, which is how the pointers to them are taken below, checked by the
// compiler against the header in use. Everything here is local to each
// source that includes it, the tag types of those instantiations included,
// so that the walks and reads inline it.
#ifndef HUX_UTILS_HUX_XML_STRINGS_H
#define HUX_UTILS_HUX_XML_STRINGS_H

#include <tinyxml2.h>

namespace hux {
namespace internal {

namespace {

using tinyxml2::StrPair;

// Pointers to the members tinyxml2 keeps private, one tag type per member.
template <typename Tag, typename Tag::Type kMember>
struct Reach {
  friend typename Tag::Type member(Tag) { return kMember; }
};

#define HUX_XML_REACH(tag, type, pointer)  \
  struct tag {                             \
    using Type = type;                     \
    friend Type member(tag);               \
  };                                       \
  template struct Reach<tag, pointer>

HUX_XML_REACH(NodeValue, StrPair tinyxml2::XMLNode::*, &tinyxml2::XMLNode::_value);
HUX_XML_REACH(AttributeName, StrPair tinyxml2::XMLAttribute::*, &tinyxml2::XMLAttribute::_name);
HUX_XML_REACH(AttributeValue, StrPair tinyxml2::XMLAttribute::*,
              &tinyxml2::XMLAttribute::_value);
HUX_XML_REACH(PairFlags, int StrPair::*, &StrPair::_flags);
HUX_XML_REACH(PairStart, char* StrPair::*, &StrPair::_start);
HUX_XML_REACH(PairEnd, char* StrPair::*, &StrPair::_end);

#undef HUX_XML_REACH

#if TINYXML2_MAJOR_VERSION == 9
// tinyxml2 9's private StrPair flags: the string still needs its
// terminator and decoding; it owns its bytes.
constexpr int kNeedsFlush = 0x100;
constexpr int kNeedsDelete = 0x200;
// The decodings that leave bytes holding no '&' and no CR as they are (a
// line feed alone stays a line feed).
constexpr int kCopyingModes =
    StrPair::NEEDS_ENTITY_PROCESSING | StrPair::NEEDS_NEWLINE_NORMALIZATION;

// Whether the bytes from `p` to `end` hold a '&' (an entity) or a CR (a
// line end to normalise; a line feed alone stays one). Out of line: only
// strings with a space, a quote or the like come here, and the common loop
// below stays a few instructions a byte.
__attribute__((noinline)) inline bool holdsEntityOrCr(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p == '&' || *p == '\r') return true;
  }
  return false;
}

// Whether the bytes from `p` to `end`, which holds a NUL, decode to
// themselves.
inline bool decodesToItself(const char* p, const char* end) {
  // The bytes of names and numbers lie above '&' and CR: one compare each,
  // a NUL ending the loop.
  while (static_cast<unsigned char>(*p) > '&') ++p;
  return p == end || !holdsEntityOrCr(p, end);
}

// Leaves `pair` as its GetStr leaves it, which writes the same terminator
// first.
inline void finish(StrPair& pair) {
  // Read once: the terminator's store may alias it.
  const int flags = pair.*member(PairFlags{});
  if ((flags & kNeedsFlush) == 0) return;
  char* const end = pair.*member(PairEnd{});
  *end = '\0';
  // A name needs no decoding at all.
  if ((flags & ~(kNeedsFlush | kNeedsDelete)) == 0 ||
      ((flags & ~(kNeedsFlush | kNeedsDelete | kCopyingModes)) == 0 &&
       decodesToItself(pair.*member(PairStart{}), end))) {
    pair.*member(PairFlags{}) = flags & kNeedsDelete;
    return;
  }
  pair.GetStr();
}

// The string `pair` holds, as GetStr gives it; a finished one is only read.
inline const char* read(const StrPair& pair) {
  auto& mutablePair = const_cast<StrPair&>(pair);
  return (mutablePair.*member(PairFlags{}) & kNeedsFlush) == 0 ? mutablePair.*member(PairStart{})
                                                                 : mutablePair.GetStr();
}
#else
inline void finish(StrPair& pair) { pair.GetStr(); }
inline const char* read(const StrPair& pair) { return const_cast<StrPair&>(pair).GetStr(); }
#endif

// Finishes the element's name and its attributes' names and values.
// Returns its number of attributes.
inline int finaliseXmlStrings(tinyxml2::XMLElement& element) {
  finish(element.*member(NodeValue{}));
  int count = 0;
  for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    auto& mutableAttribute = const_cast<tinyxml2::XMLAttribute&>(*attribute);
    finish(mutableAttribute.*member(AttributeName{}));
    finish(mutableAttribute.*member(AttributeValue{}));
    ++count;
  }
  return count;
}

// Finishes a text node's text.
inline void finaliseXmlText(tinyxml2::XMLText& text) { finish(text.*member(NodeValue{})); }

// As XMLElement::Name.
inline const char* xmlNameOf(const tinyxml2::XMLElement* element) {
  return read(element->*member(NodeValue{}));
}

// As XMLText::Value.
inline const char* xmlTextOf(const tinyxml2::XMLText* text) {
  return read(text->*member(NodeValue{}));
}

// As XMLAttribute::Name and XMLAttribute::Value.
inline const char* xmlNameOf(const tinyxml2::XMLAttribute* attribute) {
  return read(attribute->*member(AttributeName{}));
}
inline const char* xmlValueOf(const tinyxml2::XMLAttribute* attribute) {
  return read(attribute->*member(AttributeValue{}));
}

}  // namespace
}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_XML_STRINGS_H
