# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu and the
# arm64 multiarch packages; binaries run under qemu-aarch64.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-multiarch.cmake)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
