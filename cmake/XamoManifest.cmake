# SPDX-License-Identifier: Apache-2.0
# The lists of programs `./run` reads to run every benchmark or fuzzer.
#
# xamo_manifest_add(<manifest> <program> [<file>])
# A line "<program's path> <file's absolute path>" in <manifest>, for a
# program built in the current folder; <file> (a benchmark's bounds, a
# fuzzer's corpus) is relative to the current source folder, and the second
# field is empty without it.
function(xamo_manifest_add manifest program)
  set(file "")
  if(ARGC GREATER 2)
    get_filename_component(file ${ARGV2} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(APPEND ${manifest} "${CMAKE_CURRENT_BINARY_DIR}/${program} ${file}\n")
endfunction()
