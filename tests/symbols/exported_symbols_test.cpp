// SPDX-License-Identifier: Apache-2.0
// Reads the dynamic symbol table of the built library and fails on anything
// outside its interface: namespace hux, huxAndroidLogPrint and
// g_algo_base_version. Also checks which parsers it loads at run time.
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"

namespace {

struct DynamicSymbol {
  std::string name;
  bool defined;
  uint64_t value;
  uint64_t size;
};

// The library's file and its section headers; no sections when it is not a
// 64-bit ELF file.
struct ElfImage {
  explicit ElfImage(const std::string& path) {
    bytes = xamo_test::readFile<std::vector<char>>(path);
    if (bytes.size() < sizeof(Elf64_Ehdr)) return;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) {
      return;
    }
    sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    sectionCount = header->e_shnum;
  }
  template <typename Entry>
  const Entry* table(const Elf64_Shdr& section) const {
    return reinterpret_cast<const Entry*>(bytes.data() + section.sh_offset);
  }
  // The string table a section's names point into.
  const char* names(const Elf64_Shdr& section) const {
    return bytes.data() + sections[section.sh_link].sh_offset;
  }

  std::vector<char> bytes;
  const Elf64_Shdr* sections = nullptr;
  int sectionCount = 0;
};

// Global and weak symbols of the table of `type` (SHT_DYNSYM, or SHT_SYMTAB
// with every binding when `local` is set).
std::vector<DynamicSymbol> readSymbols(const std::string& path, unsigned type, bool local) {
  ElfImage image(path);
  std::vector<DynamicSymbol> symbols;
  for (int i = 0; i < image.sectionCount; ++i) {
    const Elf64_Shdr& section = image.sections[i];
    if (section.sh_type != type) continue;
    const auto* table = image.table<Elf64_Sym>(section);
    size_t count = section.sh_size / sizeof(Elf64_Sym);
    for (size_t s = 1; s < count; ++s) {
      unsigned bind = ELF64_ST_BIND(table[s].st_info);
      if (!local && bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
      symbols.push_back({image.names(section) + table[s].st_name, table[s].st_shndx != SHN_UNDEF,
                         table[s].st_value, table[s].st_size});
    }
  }
  return symbols;
}

std::vector<DynamicSymbol> readDynamicSymbols(const std::string& path) {
  return readSymbols(path, SHT_DYNSYM, false);
}

// The DT_NEEDED entries: the shared libraries loaded with the library.
std::vector<std::string> readNeededLibraries(const std::string& path) {
  ElfImage image(path);
  std::vector<std::string> needed;
  for (int i = 0; i < image.sectionCount; ++i) {
    const Elf64_Shdr& section = image.sections[i];
    if (section.sh_type != SHT_DYNAMIC) continue;
    const auto* entries = image.table<Elf64_Dyn>(section);
    size_t count = section.sh_size / sizeof(Elf64_Dyn);
    for (size_t e = 0; e < count && entries[e].d_tag != DT_NULL; ++e) {
      if (entries[e].d_tag == DT_NEEDED) needed.emplace_back(image.names(section) + entries[e].d_un.d_val);
    }
  }
  return needed;
}

bool isParserSymbol(const std::string& readable) {
  return readable.rfind("cJSON", 0) == 0 || readable.find("tinyxml2::") != std::string::npos;
}

std::string demangle(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return name;
  std::string result(text);
  free(text);
  return result;
}

}  // namespace

TEST(ExportedSymbols, OnlyTheLibraryInterfaceIsDefined) {
  std::vector<DynamicSymbol> symbols = readDynamicSymbols(XAMO_LIBRARY_FILE);
  ASSERT_FALSE(symbols.empty()) << "no dynamic symbols read from " << XAMO_LIBRARY_FILE;
  auto allowed = [](const std::string& name) {
    if (name == "huxAndroidLogPrint" || name == "g_algo_base_version") return true;
    for (const char* prefix : {"hux::", "typeinfo for hux::", "typeinfo name for hux::",
                               "vtable for hux::", "guard variable for hux::"}) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> defined;
  for (const DynamicSymbol& symbol : symbols) {
    if (!symbol.defined) continue;
    std::string readable = demangle(symbol.name);
    defined.push_back(readable);
    EXPECT_TRUE(allowed(readable)) << "leaked symbol: " << readable;
  }
  auto has = [&](const std::string& wanted) {
    for (const std::string& name : defined) {
      if (name.find(wanted) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("huxAndroidLogPrint"));
  EXPECT_TRUE(has("g_algo_base_version"));
  // The default Debugger is one object defined here; the only one-time guard
  // is the one of its earlier name (next test).
  EXPECT_TRUE(has("hux::g_default_debugger"));
  for (const std::string& name : defined) {
    if (name.rfind("guard variable for", 0) == 0) {
      EXPECT_EQ(name, "guard variable for hux::Default::getDebugger()::g_default_debugger");
    }
  }
  EXPECT_TRUE(has("hux::Debugger::setLogLevel"));
  EXPECT_TRUE(has("hux::getIntProperty"));
}

// Modules compiled against the earlier header name the default Debugger as
// the function-local static of the inline accessor, with its guard: the
// library defines both, the first at the address and size of the Debugger.
TEST(ExportedSymbols, EarlierNamesOfTheDefaultDebuggerAreTheSameObject) {
  const DynamicSymbol* current = nullptr;
  const DynamicSymbol* earlier = nullptr;
  const DynamicSymbol* guard = nullptr;
  std::vector<DynamicSymbol> symbols = readDynamicSymbols(XAMO_LIBRARY_FILE);
  for (const DynamicSymbol& symbol : symbols) {
    if (!symbol.defined) continue;
    if (symbol.name == "_ZN3hux18g_default_debuggerE") current = &symbol;
    if (symbol.name == "_ZZN3hux7Default11getDebuggerEvE18g_default_debugger") earlier = &symbol;
    if (symbol.name == "_ZGVZN3hux7Default11getDebuggerEvE18g_default_debugger") guard = &symbol;
  }
  ASSERT_NE(current, nullptr);
  ASSERT_NE(earlier, nullptr);
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(earlier->value, current->value);
  EXPECT_EQ(earlier->size, current->size);
  EXPECT_EQ(guard->size, 8u);
}

TEST(ExportedSymbols, PlatformCallsAreImportedNotDefined) {
  for (const DynamicSymbol& symbol : readDynamicSymbols(XAMO_LIBRARY_FILE)) {
    if (symbol.name == "__system_property_get" || symbol.name == "__system_property_set" ||
        symbol.name == "__x_android_log_write") {
      EXPECT_FALSE(symbol.defined) << symbol.name;
    }
    EXPECT_FALSE(symbol.defined && isParserSymbol(demangle(symbol.name))) << symbol.name;
  }
}

// Loading the library runs one routine of its own (the log level and the
// version line); every other object is constant-initialised or built on
// first use. Compilers name a file's static initialiser _GLOBAL__sub_I_<file>.
TEST(ExportedSymbols, TheLoadTimeRoutineIsTheOnlyStaticInitialiser) {
  std::vector<std::string> initialisers;
  for (const DynamicSymbol& symbol : readSymbols(XAMO_LIBRARY_FILE, SHT_SYMTAB, true)) {
    const std::string prefix = "_GLOBAL__sub_I_";
    if (symbol.defined && symbol.name.rfind(prefix, 0) == 0 &&
        symbol.name.find(".cold") == std::string::npos) {
      initialisers.push_back(symbol.name.substr(prefix.size()));
    }
  }
  ASSERT_EQ(initialisers.size(), 1u) << "static initialisers: " << ::testing::PrintToString(initialisers);
  EXPECT_EQ(initialisers[0], "hux_utils.cpp");
}

// A self-contained library carries cJSON and tinyxml2 inside; otherwise it
// loads Debian's shared ones.
TEST(ExportedSymbols, ParsersAreLinkedAsTheBuildChose) {
  std::vector<std::string> needed = readNeededLibraries(XAMO_LIBRARY_FILE);
  ASSERT_FALSE(needed.empty()) << "no DT_NEEDED entry read from " << XAMO_LIBRARY_FILE;
  for (const char* parser : {"libcjson.so", "libtinyxml2.so"}) {
    SCOPED_TRACE(parser);
    bool linked = false;
    for (const std::string& name : needed) linked = linked || name.rfind(parser, 0) == 0;
    EXPECT_EQ(linked, !XAMO_SELF_CONTAINED);
  }
}

// The library links the standard library its headers came from: a toolchain
// flag lost on the way would build against libstdc++ unnoticed.
TEST(ExportedSymbols, StandardLibraryIsTheOneCompiledAgainst) {
#ifdef _LIBCPP_VERSION
  const std::string expected = "libc++.so", other = "libstdc++.so";
#else
  const std::string expected = "libstdc++.so", other = "libc++.so";
#endif
  bool found = false;
  for (const std::string& name : readNeededLibraries(XAMO_LIBRARY_FILE)) {
    found = found || name.rfind(expected, 0) == 0;
    EXPECT_NE(name.rfind(other, 0), 0u) << name;
  }
  EXPECT_TRUE(found) << expected;
}
