# SPDX-License-Identifier: Apache-2.0
# The JSON and XML parsers behind the readers and the writer, as the targets
# xamo_cjson and xamo_tinyxml2.
#
# By default they are Debian's shared cJSON and tinyxml2. With
# XAMO_SELF_CONTAINED they are compiled from source folders into static
# archives that the shared library absorbs with hidden visibility, so the
# library needs neither at run time (a device has no cJSON or tinyxml2) and
# exports none of their symbols.
option(XAMO_SELF_CONTAINED "Compile cJSON and tinyxml2 into the library from source folders" OFF)
set(XAMO_CJSON_SOURCE_DIR "" CACHE PATH "cJSON 1.7.15 source folder (holds cJSON.c), for XAMO_SELF_CONTAINED")
set(XAMO_TINYXML2_SOURCE_DIR "" CACHE PATH "tinyxml2 9.0.0 source folder (holds tinyxml2.cpp), for XAMO_SELF_CONTAINED")

if(NOT XAMO_SELF_CONTAINED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
  pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
  add_library(xamo_cjson INTERFACE)
  target_link_libraries(xamo_cjson INTERFACE PkgConfig::CJSON)
  add_library(xamo_tinyxml2 INTERFACE)
  target_link_libraries(xamo_tinyxml2 INTERFACE PkgConfig::TINYXML2)
  return()
endif()

# xamo_add_parser(<target> <source-dir-variable> <source> <header> <include-prefix>)
# A static archive of one parser. Its header is copied under the include
# prefix the library's sources use (<cjson/cJSON.h>, <tinyxml2.h>).
function(xamo_add_parser target dir_variable source header prefix)
  set(dir ${${dir_variable}})
  if(NOT dir OR NOT EXISTS "${dir}/${source}" OR NOT EXISTS "${dir}/${header}")
    message(FATAL_ERROR "XAMO_SELF_CONTAINED needs ${dir_variable}: a folder holding "
                        "${source} and ${header} (now \"${dir}\")")
  endif()
  set(include_dir ${CMAKE_BINARY_DIR}/parsers/${target}/include)
  configure_file(${dir}/${header} ${include_dir}/${prefix}${header} COPYONLY)
  add_library(${target} STATIC ${dir}/${source})
  target_include_directories(${target} SYSTEM PUBLIC ${include_dir})
  target_include_directories(${target} PRIVATE ${dir})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

xamo_add_parser(xamo_cjson XAMO_CJSON_SOURCE_DIR cJSON.c cJSON.h cjson/)
xamo_add_parser(xamo_tinyxml2 XAMO_TINYXML2_SOURCE_DIR tinyxml2.cpp tinyxml2.h "")
