# SPDX-License-Identifier: Apache-2.0
# Host build with the device's toolchain family: clang 14, libc++ 14 and lld
# (the generation of NDK r25), from Debian's packages.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
endforeach()
