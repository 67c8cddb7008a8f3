// SPDX-License-Identifier: Apache-2.0
// dump_viewer: turns an image dump of libxamo_algo_utils into a PNG file.
//
//   dump_viewer [options] <dump file>
//
// The kind and size come from the dump's name, "<...>_<W>x<H>.<ext>", with
// ext one of nv12, nv21, gray, bgr, rgb, bmp. ".img" dumps need --format
// (BMP files, such as GrayU16 dumps, are recognised by their header).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_reader.h"
#include "dump_name.h"
#include "png_output.h"
#include "raw_decoder.h"

namespace {

// Command-line front end that reads one dump into memory, decodes it to a Picture and writes that
// as a PNG. Options are collected first; then the file goes either to decodeBmp, which finds the
// size in the header, or to decodeRaw, which needs a format and a size from the options or the
// file name. Both fill the same picture and error string, so the output step is shared. The exit
// code is 0 on success or help, 1 for failures reported through fail, and 2 when the usage text
// goes to stderr.
void usage(FILE* out) {
  fprintf(out,
          "usage: dump_viewer [options] <dump file>\n"
          "  -f, --format NAME   format of the dump (needed for .img dumps): %s\n"
          "  -s, --size WxH      size, when the file name does not carry it\n"
          "      --stride N      bytes per row of the first plane (default: from the file size)\n"
          "      --full-range    YUV samples span 0..255 (default: 16..235, BT.601)\n"
          "  -o, --output FILE   PNG to write (default: the dump's path + \".png\")\n",
          dump_viewer::rawFormatNames());
}

int fail(const std::string& message) {
  fprintf(stderr, "dump_viewer: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string formatName, sizeText, output, input;
  dump_viewer::RawOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and advances the loop's i, so that the value
    // is not parsed again as an option or input. It is taken even if it starts with '-'.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string strideText;
    if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "-f" || arg == "--format") {
      if (!value(formatName)) return fail("--format needs a value");
    } else if (arg == "-s" || arg == "--size") {
      if (!value(sizeText)) return fail("--size needs a value");
    } else if (arg == "--stride") {
      if (!value(strideText)) return fail("--stride needs a value");
      char* end = nullptr;
      long stride = strtol(strideText.c_str(), &end, 10);
      // A non-null end catches trailing text such as "640px", and an empty value parses as 0 and
      // is rejected too. The upper bound lets the result fit an int.
      if (*end != '\0' || stride <= 0 || stride > (1L << 30)) return fail("bad stride " + strideText);
      options.stride = static_cast<int>(stride);
    } else if (arg == "--full-range") {
      options.fullRange = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(output)) return fail("--output needs a value");
    } else if (!arg.empty() && arg[0] == '-') {
      usage(stderr);
      return 2;
    } else if (input.empty()) {
      input = arg;
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (input.empty()) {
    usage(stderr);
    return 2;
  }

  std::ifstream file(input, std::ios::binary);
  if (!file) return fail("cannot open " + input);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (output.empty()) output = input + ".png";

  dump_viewer::DumpName name;
  // A failed parse is not an error yet: a BMP needs no size from its name, and --format with
  // --size can replace both parts.
  const bool named = dump_viewer::parseDumpName(input, name);
  dump_viewer::Picture picture;
  std::string error;
  const bool bmpByName = named && name.extension == "bmp";
  // An explicit --format wins over BMP detection and forces raw decoding. A .bmp name is enough to
  // choose this branch, so a damaged header gets decodeBmp's own error message.
  if (formatName.empty() && (bmpByName || dump_viewer::looksLikeBmp(bytes))) {
    if (!dump_viewer::decodeBmp(bytes, picture, error)) return fail(input + ": " + error);
  } else {
    if (formatName.empty()) {
      if (!named) return fail(input + ": the name does not end in _<W>x<H>.<ext>; use --format and --size");
      if (name.extension == "img") return fail(input + ": .img dumps need --format");
      formatName = name.extension;
    }
    dump_viewer::RawFormat format;
    if (!dump_viewer::rawFormatByName(formatName, format)) return fail("unknown format " + formatName);
    // --size takes precedence over the size in the name, so a misnamed dump can still be decoded.
    if (!sizeText.empty()) {
      if (!dump_viewer::parseSize(sizeText, options.width, options.height)) {
        return fail("bad size " + sizeText + " (expected WxH)");
      }
    } else if (named) {
      options.width = name.width;
      options.height = name.height;
    } else {
      return fail(input + ": no size in the name; use --size");
    }
    if (!dump_viewer::decodeRaw(bytes, format, options, picture, error)) {
      return fail(input + ": " + error);
    }
  }
  if (!dump_viewer::writePng(output, picture, error)) return fail(error);
  printf("%s: %dx%d -> %s\n", input.c_str(), picture.width, picture.height, output.c_str());
  return 0;
}
