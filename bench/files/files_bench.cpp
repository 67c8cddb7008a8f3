// SPDX-License-Identifier: Apache-2.0
// Container loading and look-up, and whole-file reads, each against the
// plain standard-library way of doing the same in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bindata_pack.h"
#include "files/bindata_lookup.h"
#include "hux/hux_bindata.h"
#include "hux/hux_file.h"
#include "support/bench_measure.h"

namespace {

// Times three jobs in pairs: loading a 64 MiB container, looking up entries by name, and reading a
// 64 MiB file into a ready buffer. Input files are written on first use and their paths kept in
// function-local statics, so that work stays outside the timed loops. Both sides of a pair use the
// same input file. Loads and reads loop over the state directly and report bytes; look-ups go
// through xamo_bench::run, which can also count instructions, and report items.
constexpr size_t kFileBytes = 64u << 20;

std::string workPath(const char* name) { return std::string(XAMO_BENCH_WORK_DIR) + "/" + name; }

// 64 MB container: 64 float tables of 1 MiB minus their headers' share.
const std::string& bigContainer() {
  // The static initializer writes the file on the first call and is skipped afterwards, so a
  // benchmark entered again with more iterations does not pack 64 MiB anew.
  static const std::string path = [] {
    std::vector<bindata_pack::PackEntry> entries;
    // (67108864 - 40) / 64 truncates to 1048575, and less 128 gives 1048447 bytes per table. The
    // 64 tables hold 67100608 bytes, which leaves 8256 of the 64 MiB for what the container stores
    // besides the data.
    const size_t perEntry = (kFileBytes - 40) / 64 - 128;
    for (int i = 0; i < 64; ++i) {
      bindata_pack::PackEntry entry;
      entry.name = "table_" + std::to_string(i);
      entry.type = 1;  // uint8
      entry.dims[0] = static_cast<uint32_t>(perEntry);
      entry.data.assign(perEntry, static_cast<uint8_t>(i));
      entries.push_back(std::move(entry));
    }
    std::string file = workPath("big_container.bin");
    bindata_pack::writeFile(file, bindata_pack::pack(entries));
    return file;
  }();
  return path;
}

const std::string& bigFile() {
  static const std::string path = [] {
    std::string file = workPath("big_file.bin");
    bindata_pack::writeFile(file, std::vector<uint8_t>(kFileBytes, 0x5A));
    return file;
  }();
  return path;
}

// Returns the number of bytes read. A file that cannot be opened gives 0, and one longer than size
// is cut at size without notice.
long freadWhole(const std::string& path, void* buff, size_t size) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  size_t got = fread(buff, 1, size, file);
  fclose(file);
  return static_cast<long>(got);
}

void BM_BinDataLoad_Ours(benchmark::State& state) {
  const std::string& path = bigContainer();
  for (auto _ : state) {
    hux::BinData bin(path);
    benchmark::DoNotOptimize(bin.get("table_63").data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void BM_BinDataLoad_Baseline(benchmark::State& state) {
  const std::string& path = bigContainer();
  for (auto _ : state) {
    FILE* file = fopen(path.c_str(), "rb");
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    // A fresh block per iteration puts allocation and release into the measured time, as the other
    // side builds and destroys its BinData per iteration.
    void* image = malloc(static_cast<size_t>(size));
    benchmark::DoNotOptimize(fread(image, 1, static_cast<size_t>(size), file));
    fclose(file);
    benchmark::DoNotOptimize(image);
    free(image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

const xamo_bench::BinDataLookup& lookup() {
  static const xamo_bench::BinDataLookup data = xamo_bench::makeBinDataLookup(workPath("lookup.bin"));
  return data;
}

void BM_BinDataGet_Ours(benchmark::State& state) {
  const xamo_bench::BinDataLookup& data = lookup();
  hux::BinData bin(data.path);
  xamo_bench::run(state, [&] {
    // One call of the body looks up all the names, so time and instruction count are per pass over
    // the list; the items counter turns that into look-ups per second.
    for (const std::string& name : data.names) {
      hux::BinData::BinDataInfo info = bin.get(name);
      benchmark::DoNotOptimize(info);
    }
  });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.names.size()));
}

void BM_BinDataGet_Baseline(benchmark::State& state) {
  const xamo_bench::BinDataLookup& data = lookup();
  hux::BinData bin(data.path);
  std::unordered_map<std::string, hux::BinData::BinDataInfo> map;
  // Filled in file order, as the container's index is, so both tables have
  // their nodes laid out alike.
  for (const std::string& name : data.stored) map.emplace(name, bin.get(name));
  xamo_bench::run(state, [&] {
    for (const std::string& name : data.names) {
      auto found = map.find(name);
      // There is no test against end(), so each name in data.names must also occur in data.stored.
      hux::BinData::BinDataInfo info = found->second;
      benchmark::DoNotOptimize(info);
    }
  });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.names.size()));
}

// The caller's buffer: malloc'ed (16 bytes past a page boundary, as glibc
// hands out large blocks) or 64-byte aligned, touched once so page faults
// stay out of the measurement.
char* callerBuffer(bool aligned) {
  static char* plain = nullptr;
  static char* alignedBuffer = nullptr;
  // A reference to the chosen static pointer, so the assignment below is remembered and later
  // calls return the same block.
  char*& buffer = aligned ? alignedBuffer : plain;
  if (buffer == nullptr) {
    // aligned_alloc wants a size that is a multiple of the alignment: 67108864 / 64 is 1048576
    // with no remainder.
    buffer = static_cast<char*>(aligned ? aligned_alloc(64, kFileBytes) : malloc(kFileBytes));
    memset(buffer, 1, kFileBytes);
  }
  return buffer;
}

void fileReadOurs(benchmark::State& state, bool aligned) {
  const std::string& path = bigFile();
  char* buffer = callerBuffer(aligned);
  for (auto _ : state) {
    long got = hux::FileOps::read(path, buffer, static_cast<long>(kFileBytes));
    if (got != static_cast<long>(kFileBytes)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void fileReadBaseline(benchmark::State& state, bool aligned) {
  const std::string& path = bigFile();
  char* buffer = callerBuffer(aligned);
  for (auto _ : state) {
    long got = freadWhole(path, buffer, kFileBytes);
    // The 0 that freadWhole returns for a failed open ends up here too, so a missing file is
    // reported as an error.
    if (got != static_cast<long>(kFileBytes)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void BM_FileRead_Ours(benchmark::State& state) { fileReadOurs(state, false); }
void BM_FileRead_Baseline(benchmark::State& state) { fileReadBaseline(state, false); }
void BM_FileReadAligned_Ours(benchmark::State& state) { fileReadOurs(state, true); }
void BM_FileReadAligned_Baseline(benchmark::State& state) { fileReadBaseline(state, true); }

}  // namespace

// File benchmarks use wall-clock time because CPU time would leave out waiting for the disk.
BENCHMARK(BM_BinDataLoad_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinDataLoad_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinDataGet_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BinDataGet_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileRead_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRead_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileReadAligned_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileReadAligned_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
