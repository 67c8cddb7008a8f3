// SPDX-License-Identifier: Apache-2.0
// The container tool end to end: pack a manifest, list and dump the result.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bindata/bindata_fixture.h"

namespace {

// Drives the packing tool as a child process and checks its exit status, its printed text and the
// files it writes. The first test packs one container and then hands that same file to list and
// dump, so its ASSERTs stop the test once a step the next ones rely on has failed. The second
// feeds pack faulty manifests and looks for the matching message in the output.
struct ToolRun {
  int status;
  std::string out;
};

// Runs the tool with `args`; the library's own log lines go to a file.
ToolRun runTool(const std::string& args) {
  // The shell splits args at spaces, so a path containing one would reach the tool as two
  // arguments. 2>&1 puts error messages into the same string as normal output.
  std::string command = "XAMOLOG_FILE=" + xamo_test::scratchPath("bindata", "tool.log") + " " +
                        XAMO_BINDATA_TOOL + " " + args + " 2>&1";
  // A status of -1 matches neither 0 nor 1, the codes the tests expect, so a failed start cannot
  // pass.
  ToolRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) run.out.append(chunk, got);
  // pclose returns a wait status, not the exit code, hence the macros; a child killed by a signal
  // yields -1.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(BinDataTool, PackListAndDump) {
  std::string manifest = xamo_test::fixturePath("calib.manifest");
  std::string container = xamo_test::scratchPath("bindata", "tool_calib.bin");
  ToolRun pack = runTool("pack " + manifest + " " + container);
  ASSERT_EQ(pack.status, 0) << pack.out;
  EXPECT_EQ(pack.out, container + ": 11 entries, 1560 bytes\n");

  std::vector<bindata_pack::PackEntry> entries;
  std::string error;
  ASSERT_TRUE(bindata_pack::readManifest(manifest, entries, error)) << error;
  EXPECT_EQ(xamo_test::readFile(container), bindata_pack::pack(entries));

  ToolRun list = runTool("list " + container);
  ASSERT_EQ(list.status, 0) << list.out;
  // The run of spaces is part of the match, so a change of column width breaks this check.
  EXPECT_NE(list.out.find("gain_f32                            float32 3,0,2,0"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("(shadowed)"), std::string::npos);
  EXPECT_NE(list.out.find("11 entries, totalSize 1560, file 1560 bytes"), std::string::npos);

  ToolRun dump = runTool("dump " + container + " gain_f32");
  ASSERT_EQ(dump.status, 0) << dump.out;
  // Six values belong to dims 3,0,2,0: the zeros do not count as factors, and 3 * 2 = 6.
  EXPECT_EQ(dump.out,
            "gain_f32 type float32 dims 3,0,2,0 attr0 7 attr1 -3\n1.5 -2.25 3 4 5.125 -6\n");

  std::string raw = xamo_test::scratchPath("bindata", "tool_lut.raw");
  ASSERT_EQ(runTool("dump " + container + " lut_u8 " + raw).status, 0);
  EXPECT_EQ(xamo_test::readFile(raw), xamo_test::readFile(xamo_test::fixturePath("lut16.raw")));

  EXPECT_EQ(runTool("dump " + container + " nothing").status, 1);
}

TEST(BinDataTool, ManifestProblemsNameTheirLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"unknown key", "entry a\n type uint8\n colour red\n", ":3: unknown key 'colour'"},
      {"value out of range", "entry a\n type int8\n dims 1\n values 200\n",
       ":1: value '200' is not a int8"},
      {"too few values", "entry a\n type float32\n dims 2 2\n values 1 2 3\n",
       ":1: entry a: dimensions need 16 bytes of data, got 12"},
      {"no type", "entry a\n dims 1\n values 1\n", ":1: entry a has no type"},
      {"long name", "entry abcdefghijklmnopqrstuvwxyz0123456789\n type uint8\n values 1\n",
       "name must have 1 to 35 bytes"},
      {"key before entry", "type uint8\n", ":1: 'type' before the first entry"},
      {"values and file", "entry a\n type uint8\n values 1\n file x.raw\n",
       ":4: an entry takes values or a file, not both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string manifest = xamo_test::scratchPath("bindata", "bad.manifest");
    xamo_test::writeFile(manifest, c.text);
    ToolRun run = runTool("pack " + manifest + " " + xamo_test::scratchPath("bindata", "bad.bin"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
  // A text manifest is no container, so list must refuse it.
  ToolRun broken = runTool("list " + xamo_test::fixturePath("calib.manifest"));
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("BinDataHelper: BinHead invalid!"), std::string::npos) << broken.out;
}
