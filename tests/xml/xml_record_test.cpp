// SPDX-License-Identifier: Apache-2.0
// The spare document record: a destroyed reader's record, cleared, serves
// the next reader; one too large for the budget, or a second one, is
// released instead.
#include <gtest/gtest.h>

#include "utils/hux_xml_record.h"

using hux::XmlDocumentRecord;
using hux::internal::giveBackXmlRecord;
using hux::internal::kSpareNodeBytes;
using hux::internal::takeXmlRecord;

namespace {

// A record holding a parsed document whose pools are said to take `poolBytes`.
XmlDocumentRecord* loadedRecord(size_t poolBytes) {
  XmlDocumentRecord* record = takeXmlRecord();
  EXPECT_EQ(record->document.Parse("<config><w>640</w></config>"), tinyxml2::XML_SUCCESS);
  record->root = record->document.RootElement();
  record->poolBytes = poolBytes;
  return record;
}

}  // namespace

TEST(XmlRecord, TheSpareIsClearedAndKeptWithinItsBudget) {
  struct Case {
    const char* label;
    size_t poolBytes;
    bool kept;
  } cases[] = {
      {"small", 4096, true},
      {"at the budget", kSpareNodeBytes, true},
      {"over the budget", kSpareNodeBytes + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    giveBackXmlRecord(loadedRecord(c.poolBytes));
    XmlDocumentRecord* next = takeXmlRecord();
    ASSERT_NE(next, nullptr);
    // A kept record remembers its pools; a new one has none.
    EXPECT_EQ(next->poolBytes, c.kept ? c.poolBytes : 0u);
    EXPECT_EQ(next->root, nullptr);
    EXPECT_TRUE(next->document.NoChildren());
    next->poolBytes = 0;
    giveBackXmlRecord(next);
  }
  // With a spare kept, a second record given back is released (ASan and
  // valgrind see it go), and the spare stays the one kept first.
  XmlDocumentRecord* first = loadedRecord(100);
  XmlDocumentRecord* second = loadedRecord(200);
  giveBackXmlRecord(first);
  giveBackXmlRecord(second);
  XmlDocumentRecord* spare = takeXmlRecord();
  EXPECT_EQ(spare->poolBytes, 100u);
  giveBackXmlRecord(spare);
}
