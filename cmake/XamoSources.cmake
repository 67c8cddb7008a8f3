# SPDX-License-Identifier: Apache-2.0
# The library's source list lives in one place, the platform-tree module file
# Android.bp (one line per source, kept sorted by bpfmt -s). CMake reads it
# from there, so the two builds cannot compile different sources.
#
# xamo_module_sources(<var> <Android.bp> <module name>)
# The srcs of the module, as absolute paths. Fails when a listed file is
# missing, or when a .cpp under src/ is not listed.
function(xamo_module_sources var bp_file module)
  file(READ ${bp_file} text)
  string(FIND "${text}" "name: \"${module}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${bp_file} has no module named ${module}")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  if(NOT text MATCHES "\n    srcs: \\[([^]]*)\\]")
    message(FATAL_ERROR "${bp_file}: module ${module} has no srcs list")
  endif()
  string(REGEX MATCHALL "\"[^\"]+\"" quoted "${CMAKE_MATCH_1}")
  get_filename_component(base ${bp_file} DIRECTORY)
  set(sources "")
  foreach(entry IN LISTS quoted)
    string(REPLACE "\"" "" entry ${entry})
    if(NOT EXISTS ${base}/${entry})
      message(FATAL_ERROR "${bp_file}: ${module} lists ${entry}, which does not exist")
    endif()
    list(APPEND sources ${base}/${entry})
  endforeach()
  file(GLOB_RECURSE present RELATIVE ${base} CONFIGURE_DEPENDS ${base}/src/*.cpp)
  foreach(file IN LISTS present)
    if(NOT ${base}/${file} IN_LIST sources)
      message(FATAL_ERROR "${file} is not in the srcs list of ${module} in ${bp_file}: "
                          "add it there (one line, sorted)")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bp_file})
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
