# SPDX-License-Identifier: Apache-2.0
# The module's memory over a long run stays flat: the largest resident size
# of the last thousand frames may exceed that of the first thousand by at
# most 1 MB. The module writes "frame resident_kB" every 100 frames
# (--rss-log).
#
#   cmake -DMODULE=<camera_module> -DTOOL=<xdnn_model> -DMODEL_TEXT=<file>
#         -DWORK=<dir> -DFRAMES=<n> -P check_soak.cmake
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${TOOL} model ${MODEL_TEXT} ${WORK}/soak.xdnm RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xdnn_model could not compile ${MODEL_TEXT}")
endif()
# Under AddressSanitizer freed blocks wait in a quarantine of up to 256 MB
# before reuse, and every allocation's call stack is kept, so the resident
# size grows by design; without both, it shows what the module holds.
if(DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:quarantine_size_mb=0:malloc_context_size=0")
else()
  set(ENV{ASAN_OPTIONS} "quarantine_size_mb=0:malloc_context_size=0")
endif()
execute_process(COMMAND ${MODULE} --frames ${FRAMES} --model ${WORK}/soak.xdnm --out ${WORK}
                        --rss-log ${WORK}/rss.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "camera_module failed (${status}):\n${output}")
endif()
file(STRINGS ${WORK}/rss.txt lines)
set(first 0)
set(last 0)
math(EXPR last_start "${FRAMES} - 1000")
foreach(line IN LISTS lines)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 frame)
  list(GET fields 1 kb)
  if(kb LESS 0)
    message(FATAL_ERROR "no resident size on this system")
  endif()
  if(frame LESS_EQUAL 1000 AND kb GREATER first)
    set(first ${kb})
  endif()
  if(frame GREATER_EQUAL last_start AND kb GREATER last)
    set(last ${kb})
  endif()
endforeach()
math(EXPR growth "${last} - ${first}")
message(STATUS "resident: ${first} kB over the first thousand frames, ${last} kB over the last (${growth} kB more)")
if(growth GREATER 1024)
  message(FATAL_ERROR "the module's memory grew by ${growth} kB between the first and the last thousand frames")
endif()
