# SPDX-License-Identifier: Apache-2.0
# Whether the host runtime runs TFLite models on XNNPACK.
#
# XAMO_XDNN_XNNPACK: AUTO (default) uses XNNPACK when its header and the
# XNNPACK and pthreadpool libraries are found; ON requires them; OFF leaves
# them out. XNNPACK is a C interface, so any C++ library links it.
# XAMO_XNNPACK_ROOT names a folder where the target's XNNPACK packages were
# unpacked (the aarch64 builds: Debian's arm64 packages cannot be installed
# beside the host's); empty means the system's. The result is
# XAMO_XDNN_WITH_XNNPACK.
set(XAMO_XDNN_XNNPACK AUTO CACHE STRING "Run TFLite models in the host runtime on XNNPACK (AUTO, ON, OFF)")
set_property(CACHE XAMO_XDNN_XNNPACK PROPERTY STRINGS AUTO ON OFF)
set(XAMO_XNNPACK_ROOT "" CACHE PATH "Folder with the target's XNNPACK packages unpacked (empty: the system's)")

set(XAMO_XDNN_WITH_XNNPACK OFF)
if(NOT XAMO_XDNN_XNNPACK STREQUAL "OFF")
  if(XAMO_XNNPACK_ROOT)
    set(_xnnpack_where PATHS ${XAMO_XNNPACK_ROOT}/usr NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_path(XAMO_XNNPACK_INCLUDE_DIR xnnpack.h ${_xnnpack_where} PATH_SUFFIXES include)
    find_library(XAMO_XNNPACK_LIBRARY XNNPACK ${_xnnpack_where} PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE})
    find_library(XAMO_PTHREADPOOL_LIBRARY pthreadpool ${_xnnpack_where}
                 PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    find_path(XAMO_XNNPACK_INCLUDE_DIR xnnpack.h)
    find_library(XAMO_XNNPACK_LIBRARY XNNPACK)
    find_library(XAMO_PTHREADPOOL_LIBRARY pthreadpool)
  endif()
  if(XAMO_XNNPACK_INCLUDE_DIR AND XAMO_XNNPACK_LIBRARY AND XAMO_PTHREADPOOL_LIBRARY)
    set(XAMO_XDNN_WITH_XNNPACK ON)
  elseif(XAMO_XDNN_XNNPACK STREQUAL "ON")
    message(FATAL_ERROR "XAMO_XDNN_XNNPACK=ON, but XNNPACK (libxnnpack-dev, libpthreadpool-dev) is missing")
  endif()
endif()
set(XAMO_XDNN_WITH_XNNPACK ${XAMO_XDNN_WITH_XNNPACK} CACHE INTERNAL "The host runtime runs TFLite models on XNNPACK")
message(STATUS "Host inference runtime: TFLite on XNNPACK ${XAMO_XDNN_WITH_XNNPACK}")

# Links `target` with XNNPACK. From an unpacked folder the libraries are found
# through the run path; pthreadpool is linked by name too, so that the loader
# has it before XNNPACK asks for it (a run path does not reach a library's
# own dependencies).
function(xamo_link_xnnpack target)
  target_include_directories(${target} SYSTEM PRIVATE ${XAMO_XNNPACK_INCLUDE_DIR})
  target_link_libraries(${target} PRIVATE ${XAMO_XNNPACK_LIBRARY} ${XAMO_PTHREADPOOL_LIBRARY})
  if(XAMO_XNNPACK_ROOT)
    get_filename_component(dir ${XAMO_XNNPACK_LIBRARY} DIRECTORY)
    target_link_options(${target} INTERFACE -Wl,-rpath,${dir})
    target_link_options(${target} PRIVATE -Wl,-rpath,${dir})
  endif()
endfunction()
