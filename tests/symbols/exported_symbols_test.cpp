// Reads the dynamic symbol table of the built library and fails on anything
// outside its interface: namespace hux, huxAndroidLogPrint and
// g_algo_base_version.
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct DynamicSymbol {
  std::string name;
  bool defined;
};

// Global and weak symbols of the table of `type` (SHT_DYNSYM, or SHT_SYMTAB
// with every binding when `local` is set).
std::vector<DynamicSymbol> readSymbols(const std::string& path, unsigned type, bool local) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<DynamicSymbol> symbols;
  if (image.size() < sizeof(Elf64_Ehdr)) return symbols;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) {
    return symbols;
  }
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != type) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const char* names = image.data() + strings.sh_offset;
    const auto* table = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 1; s < count; ++s) {
      unsigned bind = ELF64_ST_BIND(table[s].st_info);
      if (!local && bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
      symbols.push_back({names + table[s].st_name, table[s].st_shndx != SHN_UNDEF});
    }
  }
  return symbols;
}

std::vector<DynamicSymbol> readDynamicSymbols(const std::string& path) {
  return readSymbols(path, SHT_DYNSYM, false);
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
  // The default Debugger is one object defined here, with no one-time guard
  // that a module could duplicate.
  EXPECT_TRUE(has("hux::g_default_debugger"));
  EXPECT_FALSE(has("guard variable for"));
  EXPECT_TRUE(has("hux::Debugger::setLogLevel"));
  EXPECT_TRUE(has("hux::getIntProperty"));
}

TEST(ExportedSymbols, PlatformCallsAreImportedNotDefined) {
  for (const DynamicSymbol& symbol : readDynamicSymbols(XAMO_LIBRARY_FILE)) {
    if (symbol.name == "__system_property_get" || symbol.name == "__system_property_set" ||
        symbol.name == "__x_android_log_write") {
      EXPECT_FALSE(symbol.defined) << symbol.name;
    }
    EXPECT_EQ(symbol.name.rfind("cJSON", 0) == 0 && symbol.defined, false) << symbol.name;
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
