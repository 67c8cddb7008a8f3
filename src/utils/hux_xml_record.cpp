// SPDX-License-Identifier: Apache-2.0
// The spare XML document record, handed between readers with one atomic
// exchange. It is never destroyed: a reader made or destroyed while the
// process exits, on any thread, still finds the slot intact.
#include "utils/hux_xml_record.h"

#include <atomic>
#include <new>

namespace hux {
namespace internal {

namespace {

// Constant-initialised, with a trivial destructor.
std::atomic<XmlDocumentRecord*> g_spareXmlRecord{nullptr};

}  // namespace

XmlDocumentRecord* takeXmlRecord() {
  XmlDocumentRecord* spare = g_spareXmlRecord.exchange(nullptr, std::memory_order_acquire);
  return spare != nullptr ? spare : new (std::nothrow) XmlDocumentRecord;
}

void giveBackXmlRecord(XmlDocumentRecord* record) {
  if (record == nullptr) return;
  if (record->poolBytes > kSpareNodeBytes) {
    delete record;
    return;
  }
  // The document goes, its pools' blocks stay.
  record->root = nullptr;
  record->indices.clear();
  record->document.Clear();
  XmlDocumentRecord* expected = nullptr;
  if (!g_spareXmlRecord.compare_exchange_strong(expected, record, std::memory_order_release,
                                                std::memory_order_relaxed)) {
    delete record;
  }
}

}  // namespace internal
}  // namespace hux
