// SPDX-License-Identifier: Apache-2.0
// The few facts the host runtime reads from a TFLite flatbuffer itself: the
// file identifier, and which subgraphs the file holds. Everything else is
// left to the parser.
#ifndef XDNN_HOST_TFLITE_FILE_H
#define XDNN_HOST_TFLITE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xdnn_host {

// True when `data` carries the TFLite file identifier "TFL3" at bytes 4..7.
bool hasTfliteIdentifier(const uint8_t* data, size_t size);

// Copies the file into `out` as a model whose only subgraph is subgraph
// `index` of the original, and sets `count` to the original's number of
// subgraphs. Returns false, with the reason in `why`, when the root table,
// its subgraph list or the chosen subgraph lies outside the bytes, when there
// is no such subgraph, or when the list's length and first element share
// bytes with the header, the root table, its vtable or the offset to the list
// (rewriting them would change what the copy names).
bool selectTfliteSubgraph(const uint8_t* data, size_t size, int index, std::vector<uint8_t>& out,
                          uint32_t& count, std::string& why);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_FILE_H
