// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_builtin_names.h"

#include <iterator>

namespace xdnn_host {
namespace {

// BuiltinOperator of the schema, by value.
const char* const kBuiltinNames[] = {
    "ADD", "AVERAGE_POOL_2D", "CONCATENATION", "CONV_2D", "DEPTHWISE_CONV_2D", "DEPTH_TO_SPACE", "DEQUANTIZE",
    "EMBEDDING_LOOKUP", "FLOOR", "FULLY_CONNECTED", "HASHTABLE_LOOKUP", "L2_NORMALIZATION", "L2_POOL_2D",
    "LOCAL_RESPONSE_NORMALIZATION", "LOGISTIC", "LSH_PROJECTION", "LSTM", "MAX_POOL_2D", "MUL", "RELU",
    "RELU_N1_TO_1", "RELU6", "RESHAPE", "RESIZE_BILINEAR", "RNN", "SOFTMAX", "SPACE_TO_DEPTH", "SVDF", "TANH",
    "CONCAT_EMBEDDINGS", "SKIP_GRAM", "CALL", "CUSTOM", "EMBEDDING_LOOKUP_SPARSE", "PAD",
    "UNIDIRECTIONAL_SEQUENCE_RNN", "GATHER", "BATCH_TO_SPACE_ND", "SPACE_TO_BATCH_ND", "TRANSPOSE", "MEAN", "SUB",
    "DIV", "SQUEEZE", "UNIDIRECTIONAL_SEQUENCE_LSTM", "STRIDED_SLICE", "BIDIRECTIONAL_SEQUENCE_RNN", "EXP",
    "TOPK_V2", "SPLIT", "LOG_SOFTMAX", "DELEGATE", "BIDIRECTIONAL_SEQUENCE_LSTM", "CAST", "PRELU", "MAXIMUM",
    "ARG_MAX", "MINIMUM", "LESS", "NEG", "PADV2", "GREATER", "GREATER_EQUAL", "LESS_EQUAL", "SELECT", "SLICE",
    "SIN", "TRANSPOSE_CONV", "SPARSE_TO_DENSE", "TILE", "EXPAND_DIMS", "EQUAL", "NOT_EQUAL", "LOG", "SUM", "SQRT",
    "RSQRT", "SHAPE", "POW", "ARG_MIN", "FAKE_QUANT", "REDUCE_PROD", "REDUCE_MAX", "PACK", "LOGICAL_OR",
    "ONE_HOT", "LOGICAL_AND", "LOGICAL_NOT", "UNPACK", "REDUCE_MIN", "FLOOR_DIV", "REDUCE_ANY", "SQUARE",
    "ZEROS_LIKE", "FILL", "FLOOR_MOD", "RANGE", "RESIZE_NEAREST_NEIGHBOR", "LEAKY_RELU", "SQUARED_DIFFERENCE",
    "MIRROR_PAD", "ABS", "SPLIT_V", "UNIQUE", "CEIL", "REVERSE_V2", "ADD_N", "GATHER_ND", "COS", "WHERE", "RANK",
    "ELU", "REVERSE_SEQUENCE", "MATRIX_DIAG", "QUANTIZE", "MATRIX_SET_DIAG", "ROUND", "HARD_SWISH", "IF",
    "WHILE", "NON_MAX_SUPPRESSION_V4", "NON_MAX_SUPPRESSION_V5", "SCATTER_ND", "SELECT_V2", "DENSIFY",
    "SEGMENT_SUM", "BATCH_MATMUL",
};

// TensorType of the schema, by value.
const char* const kTypeNames[] = {"float32", "float16", "int32", "uint8", "int64", "string",
                                  "bool",    "int16",   "complex64", "int8", "float64"};

}  // namespace

// The code is used directly as the index into kBuiltinNames, so the table has to stay in schema
// order without gaps: an entry inserted or dropped in the middle would misname each operator after
// it. For example, 23 gives RESIZE_BILINEAR.
std::string tfliteBuiltinName(int32_t code) {
  // The sign is tested before the lookup because the code comes from a file and may be negative.
  // The last entry is 126, BATCH_MATMUL, so 127 already takes the numeric form below.
  if (code >= 0 && code < static_cast<int32_t>(std::size(kBuiltinNames))) return kBuiltinNames[code];
  return "builtin " + std::to_string(code);
}

// Works as tfliteBuiltinName does, on the type table: 9 gives int8, and 11, one past the end,
// gives "type 11". readTfliteGraph stores a tensor's type byte unchecked and puts this name into
// its refusals, so a value outside the table has to yield text too.
std::string tfliteTypeName(int32_t type) {
  if (type >= 0 && type < static_cast<int32_t>(std::size(kTypeNames))) return kTypeNames[type];
  return "type " + std::to_string(type);
}

}  // namespace xdnn_host
