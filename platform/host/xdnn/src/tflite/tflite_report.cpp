/*
 * Prints a message to stderr as one prefixed line, turning line breaks into spaces.
 */
#include <cstdio>

#include "tflite/tflite_network.h"

namespace xdnn_host {

void reportTflite(const std::string& text) {
  std::string line = text;
  for (char& ch : line) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  fprintf(stderr, "libxdnn.so: %s\n", line.c_str());
}

}  // namespace xdnn_host
