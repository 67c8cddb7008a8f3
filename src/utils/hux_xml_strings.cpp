// SPDX-License-Identifier: Apache-2.0
// See hux_xml_strings.h. The state of a tinyxml2 string (StrPair: its
// flags, start and end) is private to tinyxml2; an explicit template
// instantiation may name private members, which is how the pointers to them
// are taken below, checked by the compiler against the header in use.
#include "utils/hux_xml_strings.h"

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
constexpr int kCopyingModes = StrPair::NEEDS_ENTITY_PROCESSING | StrPair::NEEDS_NEWLINE_NORMALIZATION;

bool decodesToItself(const char* p, const char* end) {
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // One compare for the bytes of names and numbers: '&' and CR are below.
    if (c <= '&' && (c == '&' || c == '\r')) return false;
  }
  return true;
}

// Leaves `pair` as its GetStr leaves it.
void finish(StrPair& pair) {
  int& flags = pair.*member(PairFlags{});
  if ((flags & kNeedsFlush) == 0) return;
  char* const end = pair.*member(PairEnd{});
  if ((flags & ~(kNeedsFlush | kNeedsDelete | kCopyingModes)) == 0 &&
      decodesToItself(pair.*member(PairStart{}), end)) {
    *end = '\0';
    flags &= kNeedsDelete;
    return;
  }
  pair.GetStr();
}
#else
void finish(StrPair& pair) { pair.GetStr(); }
#endif

}  // namespace

int finaliseXmlStrings(tinyxml2::XMLElement& element) {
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

void finaliseXmlText(tinyxml2::XMLText& text) { finish(text.*member(NodeValue{})); }

}  // namespace internal
}  // namespace hux
