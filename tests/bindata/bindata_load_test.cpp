// SPDX-License-Identifier: Apache-2.0
// BinData: loading containers, fetching entries, and refusing malformed files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bindata/bindata_fixture.h"
#include "common/counted_new.h"
#include "common/log_capture.h"
#include "hux/hux_bindata.h"
#include "hux/hux_debug.h"
#include "utils/hux_bindata_index.h"

using xamo_test::entry;
using xamo_test::putU32;
using xamo_test::writeContainer;
using xamo_test::stripHead;

namespace {

// Packs containers in memory, spoils some of them at fixed byte offsets, writes them to scratch
// files and loads them through BinData. Results are compared with the packed values, or with an
// all-zero record where an entry must not be found, and the captured log shows which lines a call
// wrote. The last test drives the name index directly, without a file.
bool isEmpty(const hux::BinData::BinDataInfo& info) {
  return info.attr0 == 0 && info.attr1 == 0 && info.type == 0 && info.dim0 == 0 &&
         info.dim1 == 0 && info.dim2 == 0 && info.dim3 == 0 && info.data == nullptr;
}

// Copies with memcpy because an entry's data need not be aligned for T. The index counts elements,
// not bytes, and info.data must not be null.
template <typename T>
T element(const hux::BinData::BinDataInfo& info, size_t index) {
  T value;
  memcpy(&value, static_cast<const uint8_t*>(info.data) + index * sizeof(T), sizeof(T));
  return value;
}

// Offsets in a container of two entries made by twoEntries().
constexpr size_t kFirstItem = 40;
// The container's header takes 40 bytes, the first item's header 128 and its six int32 values 24,
// so the second item starts at 192.
constexpr size_t kSecondItem = 40 + 128 + 24;

// The dimensions 3,0,2,0 go with six values, so a zero dimension does not make the product zero.
// The second entry's four single bytes end the image at 192 + 128 + 4 = 324.
std::vector<uint8_t> twoEntries() {
  return bindata_pack::pack({entry("first", 4, {3, 0, 2, 0}, {"1", "2", "3", "4", "5", "6"}),
                             entry("second", 1, {4}, {"9", "8", "7", "6"})});
}

}  // namespace

TEST(BinDataLoad, EntriesFromTheManifestFixture) {
  std::vector<bindata_pack::PackEntry> entries;
  std::string error;
  ASSERT_TRUE(bindata_pack::readManifest(xamo_test::fixturePath("calib.manifest"), entries, error))
      << error;
  std::string path = writeContainer("calib.bin", bindata_pack::pack(entries));
  xamo_test::LogCapture capture;
  hux::BinData bin(path);
  // A successful load writes no log line.
  EXPECT_EQ(capture.size(), 0u);

  hux::BinData::BinDataInfo gain = bin.get("gain_f32");  // the first of two entries of that name
  EXPECT_EQ(gain.type, hux::BIN_DATA_FLOAT32);
  EXPECT_EQ(gain.attr0, 7);
  EXPECT_EQ(gain.attr1, -3);
  EXPECT_EQ(gain.dim0, 3u);
  EXPECT_EQ(gain.dim1, 0u);
  EXPECT_EQ(gain.dim2, 2u);
  EXPECT_EQ(gain.dim3, 0u);
  ASSERT_NE(gain.data, nullptr);
  const float gains[] = {1.5f, -2.25f, 3, 4, 5.125f, -6};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(element<float>(gain, i), gains[i]) << i;

  hux::BinData::BinDataInfo lut = bin.get("lut_u8");
  ASSERT_EQ(lut.type, hux::BIN_DATA_UINT8);
  EXPECT_EQ(element<uint8_t>(lut, 0), 0);
  EXPECT_EQ(element<uint8_t>(lut, 15), 0xFF);
  // From here on the values are mostly the limits of their types, where a wrong width or sign
  // would show.
  EXPECT_EQ(element<int16_t>(bin.get("offsets_i16"), 0), -32768);
  EXPECT_EQ(element<uint16_t>(bin.get("table_u16"), 3), 0xFFFF);
  EXPECT_EQ(element<int32_t>(bin.get("counts_i32"), 0), INT32_MIN);
  EXPECT_EQ(element<uint32_t>(bin.get("flags_u32"), 0), UINT32_MAX);
  EXPECT_EQ(element<int64_t>(bin.get("big_i64"), 1), INT64_MAX);
  EXPECT_EQ(element<uint64_t>(bin.get("big_u64"), 0), UINT64_MAX);
  EXPECT_EQ(element<double>(bin.get("weights_f64"), 1), -1e300);
  EXPECT_EQ(element<int8_t>(bin.get("bias_i8"), 0), -128);

  // Near misses: a prefix of a real name, a real name with a trailing space, and the empty name.
  // None may match, and the check after the loop shows that a miss is not logged.
  for (const char* name : {"missing", "gain", "gain_f32 ", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isEmpty(bin.get(name)));
  }
  EXPECT_EQ(capture.size(), 0u);
}

// An entry of type 4 and dimensions 3,0,2,0 holds 24 bytes: the next entry's
// header starts 152 bytes after its own.
TEST(BinDataLoad, EntriesFollowTheirDataBackToBack) {
  std::string path = writeContainer("two.bin", twoEntries());
  hux::BinData bin(path);
  auto first = static_cast<const uint8_t*>(bin.get("first").data);
  auto second = static_cast<const uint8_t*>(bin.get("second").data);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second - first, 152);
  EXPECT_EQ(element<int32_t>(bin.get("first"), 5), 6);
  EXPECT_EQ(second[0], 9);
}

// set and store are refused with one line each. After a failed load set answers HUX_ERR_NOT_READY
// instead, while store gives the same code as before.
TEST(BinDataLoad, EmptyContainerAndTheWritingOperations) {
  std::string path = writeContainer("empty.bin", bindata_pack::pack({}));
  hux::BinData bin(path);
  EXPECT_TRUE(isEmpty(bin.get("anything")));
  hux::BinData::BinDataInfo info{};
  xamo_test::LogCapture capture;
  EXPECT_EQ(bin.set("anything", info), hux::HUX_ERR_UNSUPPORTED);
  EXPECT_EQ(hux::BinData::store(path, bin), hux::HUX_ERR_UNSUPPORTED);
  EXPECT_EQ(capture.size(), 2u);

  hux::BinData failed(path + ".missing");
  // Drops the lines written by the failed constructor, so the count of 2 below covers just the two
  // calls.
  capture.clear();
  EXPECT_EQ(failed.set("anything", info), hux::HUX_ERR_NOT_READY);
  EXPECT_EQ(hux::BinData::store(path, failed), hux::HUX_ERR_UNSUPPORTED);
  EXPECT_EQ(capture.size(), 2u);
  EXPECT_TRUE(isEmpty(failed.get("first")));
}

// Every malformed image fails with 18 and one line, reads nothing outside the
// image (ASan watches), and keeps what was loaded before.
TEST(BinDataLoad, MalformedContainersAreRefused) {
  // spoil edits a valid image in place, and line is the expected log text without its head.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* line;
  };
  // Offsets used below: in the container's header totalSize is at 8 and itemCount at 12; in an
  // item's header the name fills the first 36 bytes, the type is at 44 and the dimensions start at
  // 48.
  const Case cases[] = {
      {"39 bytes", [](std::vector<uint8_t>& b) { b.resize(39); }, "BinDataHelper: failed fread!!"},
      {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }, "BinDataHelper: failed fread!!"},
      {"magic", [](std::vector<uint8_t>& b) { b[3] = 0x59; }, "BinDataHelper: BinHead invalid!!"},
      {"totalSize one past the file",
       [](std::vector<uint8_t>& b) { putU32(b, 8, static_cast<uint32_t>(b.size() + 1)); },
       "BinDataHelper: BinHead invalid!!"},
      {"type 10 after a valid entry", [](std::vector<uint8_t>& b) { putU32(b, kSecondItem + 44, 10); },
       "BinDataHelper: BinDataType invalid!!"},
      {"type -1", [](std::vector<uint8_t>& b) { putU32(b, kFirstItem + 44, 0xFFFFFFFF); },
       "BinDataHelper: BinDataType invalid!!"},
      {"itemCount far beyond the file", [](std::vector<uint8_t>& b) { putU32(b, 12, 0xFFFFFFFF); },
       "BinDataHelper: itemCount exceeds the file!!"},
      {"one entry more than present",
       [](std::vector<uint8_t>& b) {
         // The image grows from 324 to 424 bytes, which is exactly 40 + 3 * 128, so three bare
         // headers would fit. The third would start at 324, though, where only 100 of its 128
         // bytes exist.
         putU32(b, 12, 3);
         b.resize(b.size() + 100);  // room for the count, not for a third header
         // totalSize follows the new length, so that the container's header gives no reason of its
         // own to refuse the file.
         putU32(b, 8, static_cast<uint32_t>(b.size()));
       },
       "BinDataHelper: BinItemHead past the end of the file!!"},
      {"name without a zero byte",
       [](std::vector<uint8_t>& b) { memset(b.data() + kSecondItem, 'n', 36); },
       "BinDataHelper: BinItemHead name not terminated!!"},
      {"dimensions whose product overflows",
       [](std::vector<uint8_t>& b) {
         // Four factors of 2^32 - 1 give a product near 2^128, far beyond 64 bits. The last case
         // sets just the first dimension that high: times 2 elements and 4 bytes that is about
         // 2^35, which fits 64 bits and fails on the file's length instead.
         for (size_t d = 0; d < 4; ++d) putU32(b, kFirstItem + 48 + 4 * d, 0xFFFFFFFF);
       },
       "BinDataHelper: BinItem size overflows!!"},
      {"data past the end", [](std::vector<uint8_t>& b) { putU32(b, kSecondItem + 48, 5); },
       "BinDataHelper: BinItem data past the end of the file!!"},
      {"huge data size without overflow",
       [](std::vector<uint8_t>& b) { putU32(b, kFirstItem + 48, 0xFFFFFFFF); },
       "BinDataHelper: BinItem data past the end of the file!!"},
  };
  std::string goodPath = writeContainer("good.bin", twoEntries());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new image, so the damage does not add up.
    std::vector<uint8_t> bytes = twoEntries();
    c.spoil(bytes);
    std::string path = writeContainer("spoiled.bin", bytes);
    // Loaded before the capture starts, so that the refused load has earlier contents to keep and
    // the one captured line can only come from it.
    hux::BinData bin(goodPath);
    xamo_test::LogCapture capture;
    EXPECT_EQ(bin.load(path), hux::HUX_ERR_FILE);
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_ERROR);
    EXPECT_EQ(stripHead(capture.single().text), c.line);
    EXPECT_EQ(element<int32_t>(bin.get("first"), 0), 1) << "earlier contents must stay";

    // The same file through the constructor, with nothing loaded before. Where only the second
    // item is spoiled, the valid first one must not become visible either.
    hux::BinData fresh(path);
    EXPECT_TRUE(isEmpty(fresh.get("first")));
    EXPECT_TRUE(isEmpty(fresh.get("second")));
  }
}

TEST(BinDataLoad, MissingFileLogsTheOpenThenTheLoadFailure) {
  std::string path = xamo_test::scratchPath("bindata", "no_such.bin");
  xamo_test::LogCapture capture;
  hux::BinData bin(path);
  std::vector<xamo_test::LogLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(stripHead(lines[0].text), "open " + path + " failed! No such file or directory");
  EXPECT_EQ(stripHead(lines[1].text), "BinDataHelper: failed fread!!");
  // A constructor has no return value, so the error code is checked with a separate load.
  EXPECT_EQ(bin.load(path), hux::HUX_ERR_FILE);
}

TEST(BinDataLoad, ReloadReplacesTheContents) {
  std::string first = writeContainer("reload_a.bin", twoEntries());
  std::string second =
      writeContainer("reload_b.bin", bindata_pack::pack({entry("other", 8, {1}, {"2.5"})}));
  hux::BinData bin(first);
  ASSERT_NE(bin.get("first").data, nullptr);
  EXPECT_EQ(bin.load(second), hux::HUX_OK);
  // A reload replaces and does not merge: names found only in the earlier file are gone.
  EXPECT_TRUE(isEmpty(bin.get("first")));
  EXPECT_EQ(element<float>(bin.get("other"), 0), 2.5f);
}

TEST(BinDataGet, AllocatesNothing) {
  hux::BinData bin(writeContainer("noalloc.bin", twoEntries()));
  const std::string present = "second", absent = "a name long enough to defeat small buffers";
  // Read after the container and both names exist, since building those may allocate. The loop
  // then covers a hit and a miss.
  long before = xamo_test::newCalls();
  for (int i = 0; i < 100; ++i) {
    EXPECT_NE(bin.get(present).data, nullptr);
    EXPECT_EQ(bin.get(absent).data, nullptr);
  }
  EXPECT_EQ(xamo_test::newCalls(), before);
}

// The index grows past what was reserved and still finds every name.
TEST(BinNameIndex, GrowsAndKeepsTheFirstOfAName) {
  hux::internal::BinNameIndex index;
  index.reserve(1);
  std::vector<std::string> names;
  // Gives 300 distinct names, n0, n7919, n15838 and so on. "n1" is not among them, which the
  // lookup near the end relies on.
  for (int i = 0; i < 300; ++i) names.push_back("n" + std::to_string(i * 7919));
  for (size_t i = 0; i < names.size(); ++i) {
    hux::BinData::BinDataInfo info{};
    info.attr0 = static_cast<int32_t>(i);
    index.insert(names[i], info);
    // Marks the duplicate: finding -1 later would mean that the second insert had replaced the
    // first.
    info.attr0 = -1;
    index.insert(names[i], info);  // a later entry of the same name is skipped
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const hux::BinData::BinDataInfo* found = index.find(names[i]);
    ASSERT_NE(found, nullptr) << names[i];
    EXPECT_EQ(found->attr0, static_cast<int32_t>(i));
  }
  EXPECT_EQ(index.find("n1"), nullptr);
  // A name of 36 characters would fill the container's name field and leave no room for the zero
  // byte.
  EXPECT_EQ(index.find(std::string(36, 'n')), nullptr);
  // An index that was neither reserved nor filled must answer null as well.
  EXPECT_EQ(hux::internal::BinNameIndex().find("n0"), nullptr);
}
