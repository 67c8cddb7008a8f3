# SPDX-License-Identifier: Apache-2.0
# What every aarch64 Linux cross build shares: the arm64 multiarch packages
# are the target's libraries, and binaries run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Run with the multiarch arm64 C library (libc6:arm64), whose loader sits at
# /lib/ld-linux-aarch64.so.1; mixing the cross toolchain's own libc copy with
# the multiarch one hangs at the first thread.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/)
