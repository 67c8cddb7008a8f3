// SPDX-License-Identifier: Apache-2.0
// The document record an XmlReader owns, and the one spare record that a
// destroyed reader leaves for the next reader the process makes.
//
// A document's nodes live in the XML library's pools, which keep their
// blocks when the document is cleared. A reader made afresh would fault in
// new pool memory page by page (for a 1.26 MB file about 11 MB, most of the
// cost of its load, since the heap returns a freed document's blocks to the
// system); a reader that takes the spare record parses into blocks already
// in use. The spare is kept only while its pools are within kSpareNodeBytes,
// so a process holds at most that much for readers it no longer has.
#ifndef HUX_UTILS_HUX_XML_RECORD_H
#define HUX_UTILS_HUX_XML_RECORD_H

#include <tinyxml2.h>

#include <cstddef>

#include "utils/hux_xml_child_index.h"

namespace hux {

struct XmlDocumentRecord {
  tinyxml2::XMLDocument document{true, tinyxml2::PRESERVE_WHITESPACE};
  const tinyxml2::XMLElement* root = nullptr;
  internal::XmlIndexStore indices;  // of the elements with many children
  size_t poolBytes = 0;  // of the largest document parsed into it, which its pools keep
};

namespace internal {

// Pool memory a spare record may hold: what the JSON reader keeps of its
// released arenas.
constexpr size_t kSpareNodeBytes = size_t{16} << 20;

// The spare record, or a new one (null without memory). Any thread.
XmlDocumentRecord* takeXmlRecord();

// Clears `record`'s document and keeps it as the spare, or releases it when
// a spare is kept already or its pools are too large. Any thread; no other
// thread may use the record or handles into it.
void giveBackXmlRecord(XmlDocumentRecord* record);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_XML_RECORD_H
