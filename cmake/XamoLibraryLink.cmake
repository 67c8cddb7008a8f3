# SPDX-License-Identifier: Apache-2.0
# How programs of the project (tests, benchmarks, fuzzers, tools, examples)
# link the library.
#
# xamo_link_library(<target> [INTERNAL])
# Links the shared library, or with INTERNAL the static archive of the same
# objects, which reaches the internal operations the shared library does not
# export. The choice is recorded on the target (XAMO_LINKS_INTERNAL), and the
# test helpers label the tests of an INTERNAL program "internal".
#
# With XAMO_PREBUILT_LIBRARY_DIR (a library built elsewhere, e.g. from
# Android.bp) there is no archive: an INTERNAL program is left out of the
# build and its tests are the ones to leave out with `ctest -LE internal`.
function(xamo_link_library target)
  cmake_parse_arguments(ARG "INTERNAL" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES XAMO_LINKS_INTERNAL ${ARG_INTERNAL})
  if(NOT ARG_INTERNAL)
    target_link_libraries(${target} PRIVATE xamo_algo_utils)
  elseif(TARGET xamo_algo_utils_internal)
    target_link_libraries(${target} PRIVATE xamo_algo_utils_internal)
  else()
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                                 ${PROJECT_SOURCE_DIR}/src)
  endif()
endfunction()

# xamo_internal_label(<var> <command...>)
# "internal" in <var> when the command's program links the static archive.
function(xamo_internal_label var program)
  set(label "")
  if(TARGET ${program})
    get_target_property(internal ${program} XAMO_LINKS_INTERNAL)
    if(internal)
      set(label internal)
    endif()
  endif()
  set(${var} ${label} PARENT_SCOPE)
endfunction()
