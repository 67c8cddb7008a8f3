// SPDX-License-Identifier: Apache-2.0
// xdnn_model: makes model and LoRA section files for the host inference
// runtime from a text description, and prints a model file as text.
//
//   xdnn_model model DESCRIPTION OUTPUT   description -> model file
//   xdnn_model lora DESCRIPTION OUTPUT    description -> LoRA section file
//   xdnn_model show MODEL                 model file -> description on stdout
//
// DESCRIPTION may be "-" for standard input. Exit status 0 on success, 1
// when a file cannot be read, parsed or written (the reason on stderr), 2
// for a wrong command line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "lora_format.h"
#include "model_format.h"
#include "model_text.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: xdnn_model model DESCRIPTION OUTPUT\n"
          "       xdnn_model lora DESCRIPTION OUTPUT\n"
          "       xdnn_model show MODEL\n");
  return 2;
}

bool readAll(const std::string& path, std::string& bytes) {
  if (path == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

int fail(const std::string& what) {
  fprintf(stderr, "xdnn_model: %s\n", what.c_str());
  return 1;
}

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  std::string input;
  if (!readAll(argv[2], input)) return fail(std::string("cannot read ") + argv[2]);
  std::string why;
  if (command == "model" || command == "lora") {
    if (argc != 4) return usage();
    std::vector<uint8_t> bytes;
    if (command == "model") {
      xdnn_host::Model model;
      if (!xdnn_host::parseModelText(input, model, why)) return fail(std::string(argv[2]) + ": " + why);
      bytes = xdnn_host::encodeModel(model);
    } else {
      xdnn_host::LoraFile file;
      if (!xdnn_host::parseLoraText(input, file, why)) return fail(std::string(argv[2]) + ": " + why);
      bytes = xdnn_host::encodeLora(file);
    }
    if (!writeAll(argv[3], bytes)) return fail(std::string("cannot write ") + argv[3]);
    return 0;
  }
  if (command == "show") {
    if (argc != 3) return usage();
    xdnn_host::Model model;
    if (!xdnn_host::decodeModel(reinterpret_cast<const uint8_t*>(input.data()), input.size(), model, why)) {
      return fail(std::string(argv[2]) + ": " + why);
    }
    std::cout << xdnn_host::modelToText(model);
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
