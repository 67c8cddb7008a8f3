// SPDX-License-Identifier: Apache-2.0
// Container packing and the manifest reader.
#include "bindata_pack.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "utils/hux_bindata_format.h"

namespace bindata_pack {

namespace {

// Turns a text manifest into typed entries and entries into the bytes of a container. readManifest
// collects each entry's settings and its values as text, and after the last line encodes the
// values with encodeValues and tests every entry with checkEntry. pack then lays out one file head
// followed by an item head and data per entry, and writeFile stores the result. pack does no
// checking itself, so real files must go through checkEntry first. The position of a name in this
// table is its type code, which must agree with the cases in encodeValues.
const char* const kTypeNames[10] = {"int8",   "uint8",  "int16",  "uint16",  "int32",
                                    "uint32", "int64",  "uint64", "float32", "float64"};

template <typename T>
void appendLittleEndian(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  memcpy(bytes, &value, sizeof(T));  // hosts are little-endian (checked in the format header)
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Accepts the text only if all of it is one number within [low, high]; value is left alone on
// failure. Base 0 lets the prefix choose the base: "0x10" reads 16, "010" reads 8 and "10" reads
// 10.
bool parseSigned(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  // strtoll reports overflow only through errno and does not clear it on success, so an old error
  // must be wiped first.
  errno = 0;
  char* end = nullptr;
  long long parsed = strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

bool parseUnsigned(const std::string& text, uint64_t high, uint64_t& value) {
  // strtoull accepts a minus sign and wraps the result, so "-1" would otherwise read as
  // 18446744073709551615.
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || parsed > high) return false;
  value = parsed;
  return true;
}

// The whole text must be used up, as in the integer parsers, but no range is tested. The words
// strtod knows, such as "inf" and "nan", count as numbers.
bool parseDouble(const std::string& text, double& value) {
  char* end = nullptr;
  value = strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

// "a/b.txt" gives "a" and "b.txt" gives ".". For "/b.txt" the result is empty, which still works
// because the caller adds the slash itself.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

size_t typeWidth(int32_t type) { return hux::internal::binTypeWidth(type); }

int32_t parseType(const std::string& text) {
  // Each code answers to its name and to its plain decimal form, so "float32" and "8" both give 8,
  // while "08" is unknown.
  for (int32_t code = 0; code < 10; ++code) {
    if (text == kTypeNames[code] || text == std::to_string(code)) return code;
  }
  if (text == "float") return 8;
  if (text == "double") return 9;
  return -1;
}

const char* typeName(int32_t type) { return type >= 0 && type < 10 ? kTypeNames[type] : "invalid"; }

std::vector<uint8_t> pack(const std::vector<PackEntry>& entries) {
  // Leaves zeroed room for the file head, which can be filled in only after the entries, when the
  // total size is known.
  std::vector<uint8_t> out(sizeof(hux::internal::BinHead));
  for (const PackEntry& entry : entries) {
    hux::internal::BinItemHead head;
    // Clears the unused tail of the name, so a short name is followed by zero bytes and equal
    // entries give equal files.
    memset(&head, 0, sizeof(head));
    memcpy(head.name, entry.name.data(), std::min(entry.name.size(), hux::internal::BIN_NAME_LEN));
    head.attr0 = entry.attr0;
    head.attr1 = entry.attr1;
    head.type = entry.type;
    head.dim0 = entry.dims[0];
    head.dim1 = entry.dims[1];
    head.dim2 = entry.dims[2];
    head.dim3 = entry.dims[3];
    const auto* bytes = reinterpret_cast<const uint8_t*>(&head);
    out.insert(out.end(), bytes, bytes + sizeof(head));
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  }
  hux::internal::BinHead head;
  memset(&head, 0, sizeof(head));
  head.magic = hux::internal::BIN_MAGIC;
  // out already includes the file head, so totalSize counts the whole container and not just the
  // entries.
  head.totalSize = static_cast<uint32_t>(out.size());
  head.itemCount = static_cast<uint32_t>(entries.size());
  memcpy(out.data(), &head, sizeof(head));
  return out;
}

std::string checkEntry(const PackEntry& entry) {
  // The name must stay shorter than its field to leave room for the ending zero, and a NUL inside
  // would cut it short for readers that treat it as a C string.
  if (entry.name.empty() || entry.name.size() >= hux::internal::BIN_NAME_LEN ||
      entry.name.find('\0') != std::string::npos) {
    return "name must have 1 to 35 bytes";
  }
  if (typeWidth(entry.type) == 0) return "type must be 0 to 9";
  hux::internal::BinItemHead head{};
  head.type = entry.type;
  head.dim0 = entry.dims[0];
  head.dim1 = entry.dims[1];
  head.dim2 = entry.dims[2];
  head.dim3 = entry.dims[3];
  uint64_t size = 0;
  if (!hux::internal::binDataSize(head, size)) return "dimensions too large";
  // Data must match the dimensions exactly. An int16 entry with dims 3 needs 2 * 3 = 6 bytes, as
  // the dims left at 0 count as 1.
  if (size != entry.data.size()) {
    return "dimensions need " + std::to_string(size) + " bytes of data, got " +
           std::to_string(entry.data.size());
  }
  return std::string();
}

// Appends to out and does not clear it. On failure out keeps the elements encoded so far plus one
// for the bad value, so the caller must discard it. An empty list succeeds and adds nothing.
bool encodeValues(int32_t type, const std::vector<std::string>& values, std::vector<uint8_t>& out,
                  std::string& error) {
  for (const std::string& text : values) {
    int64_t s = 0;
    uint64_t u = 0;
    double d = 0;
    bool ok = true;
    switch (type) {
      // The range limits are those of the target type, so the cast after a successful parse loses
      // nothing: "128" is refused for int8, not wrapped to -128.
      case 0: ok = parseSigned(text, INT8_MIN, INT8_MAX, s); appendLittleEndian(out, static_cast<int8_t>(s)); break;
      case 1: ok = parseUnsigned(text, UINT8_MAX, u); appendLittleEndian(out, static_cast<uint8_t>(u)); break;
      case 2: ok = parseSigned(text, INT16_MIN, INT16_MAX, s); appendLittleEndian(out, static_cast<int16_t>(s)); break;
      case 3: ok = parseUnsigned(text, UINT16_MAX, u); appendLittleEndian(out, static_cast<uint16_t>(u)); break;
      case 4: ok = parseSigned(text, INT32_MIN, INT32_MAX, s); appendLittleEndian(out, static_cast<int32_t>(s)); break;
      case 5: ok = parseUnsigned(text, UINT32_MAX, u); appendLittleEndian(out, static_cast<uint32_t>(u)); break;
      case 6: ok = parseSigned(text, INT64_MIN, INT64_MAX, s); appendLittleEndian(out, s); break;
      case 7: ok = parseUnsigned(text, UINT64_MAX, u); appendLittleEndian(out, u); break;
      case 8: ok = parseDouble(text, d); appendLittleEndian(out, static_cast<float>(d)); break;
      case 9: ok = parseDouble(text, d); appendLittleEndian(out, d); break;
      default: error = "unknown type"; return false;
    }
    if (!ok) {
      error = "value '" + text + "' is not a " + typeName(type);
      return false;
    }
  }
  return true;
}

bool readManifest(const std::string& path, std::vector<PackEntry>& entries, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  // Old content is dropped only once the manifest is open. After a later error the list holds
  // whatever was read up to then.
  entries.clear();
  std::vector<std::vector<std::string>> values;  // per entry, as text until its type is known
  // values, fromFile and startLine run parallel to entries: each entry line must add one element
  // to all of them, or the indexes in the final loop no longer match.
  std::vector<bool> fromFile;
  std::vector<int> startLine;
  std::string line;
  int number = 0;
  // Returns false so that a caller can set the error and leave in one statement.
  auto fail = [&](int at, const std::string& problem) {
    error = path + ":" + std::to_string(at) + ": " + problem;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string key;
    // Skips blank lines and lines whose first word starts with '#'. A '#' further along is an
    // ordinary word, so "values 1 # two" fails when the values are encoded.
    if (!(words >> key) || key[0] == '#') continue;
    std::vector<std::string> args((std::istream_iterator<std::string>(words)),
                                  std::istream_iterator<std::string>());
    if (key == "entry") {
      if (args.size() != 1) return fail(number, "entry takes one name");
      entries.emplace_back();
      // PackEntry starts with type 0, which is the valid int8, so -1 is needed to notice an entry
      // without a type line.
      entries.back().type = -1;
      entries.back().name = args[0];
      values.emplace_back();
      fromFile.push_back(false);
      startLine.push_back(number);
      continue;
    }
    if (entries.empty()) return fail(number, "'" + key + "' before the first entry");
    PackEntry& entry = entries.back();
    if (key == "type") {
      if (args.size() != 1 || (entry.type = parseType(args[0])) < 0) {
        return fail(number, "type takes one of int8 uint8 int16 uint16 int32 uint32 int64 uint64 "
                            "float32 float64 or 0..9");
      }
    } else if (key == "dims") {
      if (args.empty() || args.size() > 4) return fail(number, "dims takes 1 to 4 counts");
      for (size_t i = 0; i < args.size(); ++i) {
        uint64_t dim = 0;
        if (!parseUnsigned(args[i], UINT32_MAX, dim)) return fail(number, "bad count " + args[i]);
        entry.dims[i] = static_cast<uint32_t>(dim);
      }
    } else if (key == "attr0" || key == "attr1") {
      int64_t value = 0;
      if (args.size() != 1 || !parseSigned(args[0], INT32_MIN, INT32_MAX, value)) {
        return fail(number, key + " takes one 32-bit integer");
      }
      (key == "attr0" ? entry.attr0 : entry.attr1) = static_cast<int32_t>(value);
    } else if (key == "values") {
      if (fromFile.back()) return fail(number, "an entry takes values or a file, not both");
      // Several values lines of one entry add up: "values 1 2" and then "values 3" give three
      // elements.
      values.back().insert(values.back().end(), args.begin(), args.end());
    } else if (key == "file") {
      if (args.size() != 1) return fail(number, "file takes one path");
      if (fromFile.back() || !values.back().empty()) {
        return fail(number, "an entry takes values or a file, not both");
      }
      // A relative path starts at the manifest's folder, not the working directory: "x.bin" named
      // in "a/m.txt" opens "a/x.bin".
      std::string raw = args[0][0] == '/' ? args[0] : folderOf(path) + "/" + args[0];
      std::ifstream data(raw, std::ios::binary);
      if (!data) return fail(number, "cannot open " + raw);
      entry.data.assign(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
      fromFile.back() = true;
    } else {
      return fail(number, "unknown key '" + key + "'");
    }
  }
  // Encoding waits until the whole manifest is read, so type, dims and values may come in any
  // order within an entry. Problems found here are reported at the line that opened the entry.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].type < 0) return fail(startLine[i], "entry " + entries[i].name + " has no type");
    std::string problem;
    // Bytes taken from a file are already in their final form and skip the encoding; checkEntry
    // still compares their size with the dims.
    if (!fromFile[i] && !encodeValues(entries[i].type, values[i], entries[i].data, problem)) {
      return fail(startLine[i], problem);
    }
    problem = checkEntry(entries[i]);
    if (!problem.empty()) return fail(startLine[i], "entry " + entries[i].name + ": " + problem);
  }
  return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the condition so that the file is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only at this point.
  ok = fclose(file) == 0 && ok;
  return ok;
}

}  // namespace bindata_pack
