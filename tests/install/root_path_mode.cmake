# SPDX-License-Identifier: Apache-2.0
# Toolchain settings of the NDK's kind for a host consumer: packages, libraries
# and headers are searched only below the roots in CMAKE_FIND_ROOT_PATH, to
# which the toolchain appends its own (here an empty sysroot). The compiler
# stays the host's, so the consumer still runs.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_FIND_ROOT_PATH "${CMAKE_CURRENT_LIST_DIR}/no-sysroot")
