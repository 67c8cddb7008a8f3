# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit Arm Linux with clang 14, libc++ 14 and lld: the
# closest rehearsal of an NDK build that runs here (under qemu-aarch64).
#
# Debian's arm64 libc++ cannot be installed beside the host's (same paths), so
# XAMO_TARGET_LIBCXX_ROOT names a folder where its packages were unpacked
# (./run does it in the build tree); the C library and libgcc are the arm64
# multiarch ones and the cross toolchain's.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-multiarch.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)

set(XAMO_TARGET_LIBCXX_ROOT "" CACHE PATH "Folder where the arm64 libc++ 14 packages are unpacked")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES XAMO_TARGET_LIBCXX_ROOT)
set(_libcxx ${XAMO_TARGET_LIBCXX_ROOT}/usr/lib/llvm-14)
if(NOT EXISTS ${_libcxx}/include/c++/v1/__config OR NOT EXISTS ${_libcxx}/lib/libc++.so.1)
  message(FATAL_ERROR "XAMO_TARGET_LIBCXX_ROOT (\"${XAMO_TARGET_LIBCXX_ROOT}\") holds no arm64 "
                      "libc++ 14: unpack libc++-14-dev, libc++abi-14-dev and their run-time "
                      "packages for arm64 there")
endif()
# libc++'s headers come from the unpacked folder (-nostdinc++ -isystem) and
# its libraries are chosen when linking (-stdlib=libc++); clang warns of
# either flag where it is unused, hence the -Wno- when linking.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${_libcxx}/include/c++/v1")
# The unpacked libc++ is found through the run path under qemu: tests set
# LD_LIBRARY_PATH for their own purposes.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-stdlib=libc++ -fuse-ld=lld -L${_libcxx}/lib \
-Wl,-rpath,${_libcxx}/lib -Wno-unused-command-line-argument")
endforeach()
