// SPDX-License-Identifier: Apache-2.0
// The schema's names of TFLite's builtin operators, for lines that say which
// operator a back end refuses.
#ifndef XDNN_HOST_TFLITE_BUILTIN_NAMES_H
#define XDNN_HOST_TFLITE_BUILTIN_NAMES_H

#include <cstdint>
#include <string>

namespace xdnn_host {

// "CONV_2D" for 3; "builtin 200" for a code the schema this runtime knows
// does not name.
std::string tfliteBuiltinName(int32_t code);

// "float32", "uint8", "int8", ... for a tensor type; "type 42" otherwise.
std::string tfliteTypeName(int32_t type);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_BUILTIN_NAMES_H
