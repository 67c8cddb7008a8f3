// SPDX-License-Identifier: Apache-2.0
// bindata_tool: packs named arrays into a container file from a manifest,
// lists a container's entries and dumps one entry's values.
//
//   bindata_tool pack <manifest> <container>
//   bindata_tool list <container>
//   bindata_tool dump <container> <name> [<raw-output-file>]
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bindata_pack.h"
#include "hux/hux_bindata.h"
#include "hux/hux_file.h"
#include "utils/hux_bindata_format.h"

namespace {

// Command line front end for containers: main picks a command by its name and exact argument
// count, and each command returns the exit code. That code is 0 on success, 1 when a file or entry
// cannot be handled, and 2 for a wrong call. Packing goes from the manifest through entries in
// memory to one file, while list walks the raw file image and dump looks up one entry by name
// through BinData. Results go to stdout and problems to stderr, so output can be piped on.
int usage() {
  fprintf(stderr,
          "usage: bindata_tool pack <manifest> <container>\n"
          "       bindata_tool list <container>\n"
          "       bindata_tool dump <container> <name> [<raw-output-file>]\n");
  return 2;
}

int packCommand(const std::string& manifest, const std::string& output) {
  std::vector<bindata_pack::PackEntry> entries;
  std::string error;
  // readManifest has checked every entry when it succeeds, which pack relies on. The output is not
  // opened before that, so a bad manifest leaves an existing container as it was.
  if (!bindata_pack::readManifest(manifest, entries, error)) {
    fprintf(stderr, "bindata_tool: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = bindata_pack::pack(entries);
  if (!bindata_pack::writeFile(output, bytes)) {
    fprintf(stderr, "bindata_tool: cannot write %s\n", output.c_str());
    return 1;
  }
  printf("%s: %zu entries, %zu bytes\n", output.c_str(), entries.size(), bytes.size());
  return 0;
}

// One line per entry in file order, with the same checks as the library's
// loader; a later entry whose name is taken is marked, since get never
// returns it.
int listCommand(const std::string& container) {
  hux::FileReader reader(container);
  hux::internal::BinHead head;
  std::set<std::string> seen;
  const auto* image = static_cast<const uint8_t*>(reader.data);
  bool printedHead = false;
  const char* failure = hux::internal::walkBinImage(
      image, static_cast<size_t>(reader.size), head,
      [&](const hux::internal::BinItemHead& item, const uint8_t* data, uint64_t size) {
        // The column titles wait for the first entry, so a container that fails before it, or has
        // none, prints no titles.
        if (!printedHead) {
          printf("%-35s %-7s %-23s %11s %11s %10s %10s\n", "name", "type", "dims", "attr0",
                 "attr1", "offset", "bytes");
          printedHead = true;
        }
        char dims[64];
        snprintf(dims, sizeof(dims), "%u,%u,%u,%u", item.dim0, item.dim1, item.dim2, item.dim3);
        // insert reports false in second when the name is already in the set, which marks the
        // second and later entries of a name but not the first.
        bool shadowed = !seen.insert(item.name).second;
        printf("%-35s %-7s %-23s %11d %11d %10zu %10" PRIu64 "%s\n", item.name,
               bindata_pack::typeName(item.type), dims, item.attr0, item.attr1,
               static_cast<size_t>(data - image), size, shadowed ? "  (shadowed)" : "");
        return true;
      });
  if (failure != nullptr) {
    fprintf(stderr, "bindata_tool: %s: %s\n", container.c_str(), failure);
    return 1;
  }
  printf("%u entries, totalSize %u, file %" PRId64 " bytes\n", head.itemCount, head.totalSize,
         reader.size);
  return 0;
}

template <typename T>
void printValues(const void* data, uint64_t count, const char* format) {
  for (uint64_t i = 0; i < count; ++i) {
    T value;
    // Copying the bytes avoids reading through a T pointer, which would need data to be aligned
    // for T.
    memcpy(&value, static_cast<const uint8_t*>(data) + i * sizeof(T), sizeof(T));
    printf(format, value);
    // Eight values per line, and the last value always ends its line: 10 values give rows of 8 and
    // 2, and 8 values give one row with no empty line after it.
    printf((i + 1) % 8 == 0 || i + 1 == count ? "\n" : " ");
  }
}

int dumpCommand(const std::string& container, const std::string& name, const char* rawOutput) {
  hux::BinData bin(container);
  hux::BinData::BinDataInfo info = bin.get(name);
  if (info.data == nullptr) {
    fprintf(stderr, "bindata_tool: no entry %s in %s\n", name.c_str(), container.c_str());
    return 1;
  }
  uint64_t size = 0;
  hux::internal::binDataSize(info, size);
  // With an output file only the entry's bare data is written and nothing is printed, so the
  // result can serve again as the file of a manifest entry.
  if (rawOutput != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(info.data);
    if (!bindata_pack::writeFile(rawOutput, std::vector<uint8_t>(bytes, bytes + size))) {
      fprintf(stderr, "bindata_tool: cannot write %s\n", rawOutput);
      return 1;
    }
    return 0;
  }
  printf("%s type %s dims %u,%u,%u,%u attr0 %d attr1 %d\n", name.c_str(),
         bindata_pack::typeName(info.type), info.dim0, info.dim1, info.dim2, info.dim3, info.attr0,
         info.attr1);
  // Bytes divided by element width: 24 bytes of float32 are 24 / 4 = 6 values.
  uint64_t count = size / bindata_pack::typeWidth(info.type);
  switch (info.type) {
    case 0: printValues<int8_t>(info.data, count, "%d"); break;
    case 1: printValues<uint8_t>(info.data, count, "%u"); break;
    case 2: printValues<int16_t>(info.data, count, "%d"); break;
    case 3: printValues<uint16_t>(info.data, count, "%u"); break;
    case 4: printValues<int32_t>(info.data, count, "%" PRId32); break;
    case 5: printValues<uint32_t>(info.data, count, "%" PRIu32); break;
    case 6: printValues<int64_t>(info.data, count, "%" PRId64); break;
    case 7: printValues<uint64_t>(info.data, count, "%" PRIu64); break;
    // 9 significant digits for float and 17 for double are enough to read back the same value.
    case 8: printValues<float>(info.data, count, "%.9g"); break;
    case 9: printValues<double>(info.data, count, "%.17g"); break;
    default: break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Each command needs at least one argument after its name, so fewer than three words can never
  // be a valid call.
  if (argc < 3) return usage();
  std::string command = argv[1];
  if (command == "pack" && argc == 4) return packCommand(argv[2], argv[3]);
  if (command == "list" && argc == 3) return listCommand(argv[2]);
  if (command == "dump" && (argc == 4 || argc == 5)) {
    return dumpCommand(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  return usage();
}
