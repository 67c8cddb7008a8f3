# SPDX-License-Identifier: Apache-2.0
# Whether the host runtime runs TFLite models through Arm NN.
#
# XAMO_XDNN_ARMNN: AUTO (default) uses Arm NN when its headers and libraries
# are found and the build uses libstdc++ (Debian's Arm NN is built against
# it, so a libc++ build cannot link it); ON requires it; OFF leaves it out.
# The result is XAMO_XDNN_WITH_ARMNN.
set(XAMO_XDNN_ARMNN AUTO CACHE STRING "Run TFLite models in the host runtime through Arm NN (AUTO, ON, OFF)")
set_property(CACHE XAMO_XDNN_ARMNN PROPERTY STRINGS AUTO ON OFF)

set(XAMO_XDNN_WITH_ARMNN OFF)
if(NOT XAMO_XDNN_ARMNN STREQUAL "OFF")
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#include <cstddef>\n#ifndef __GLIBCXX__\n#error not libstdc++\n#endif\nint main() { return 0; }"
    XAMO_XDNN_LIBSTDCXX)
  find_path(XAMO_ARMNN_INCLUDE_DIR armnn/ArmNN.hpp)
  find_library(XAMO_ARMNN_LIBRARY armnn)
  find_library(XAMO_ARMNN_TFLITE_PARSER_LIBRARY armnnTfLiteParser)
  if(XAMO_XDNN_LIBSTDCXX AND XAMO_ARMNN_INCLUDE_DIR AND XAMO_ARMNN_LIBRARY AND XAMO_ARMNN_TFLITE_PARSER_LIBRARY)
    set(XAMO_XDNN_WITH_ARMNN ON)
  elseif(XAMO_XDNN_ARMNN STREQUAL "ON")
    message(FATAL_ERROR "XAMO_XDNN_ARMNN=ON, but Arm NN (libarmnn-dev, libarmnntfliteparser-dev) or "
                        "libstdc++ is missing")
  endif()
endif()
set(XAMO_XDNN_WITH_ARMNN ${XAMO_XDNN_WITH_ARMNN} CACHE INTERNAL "The host runtime runs TFLite models")
message(STATUS "Host inference runtime: TFLite through Arm NN ${XAMO_XDNN_WITH_ARMNN}")
