# SPDX-License-Identifier: Apache-2.0
# A property file that cannot be read (missing, a folder) is reported once on
# stderr with its path and the reason, and the library runs on its defaults:
# the load-time probe sees level 3 and the version line.
# Called with -DPROBE=... -DWORK=... [-DEMULATOR=a|b|c]
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(missing "${WORK}/no_such_file.prop")
set(folder "${WORK}/a_folder.prop")
file(REMOVE ${missing})
file(MAKE_DIRECTORY ${folder})
foreach(case IN ITEMS "${missing}|No such file or directory" "${folder}|Is a directory")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 path)
  list(GET case 1 reason)
  set(log "${WORK}/unreadable_property_file.log")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env XAMO_PROPERTY_FILE=${path} XAMOLOG_FILE=${log}
                          ${EMULATOR} ${PROBE} ${log} 3 1
                  OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status)
  set(line "libxamo_sysprop (host): cannot read XAMO_PROPERTY_FILE ${path}: ${reason}; no property is set from it\n")
  if(NOT status EQUAL 0 OR NOT error STREQUAL line)
    message(FATAL_ERROR "${path}: status ${status}, output '${output}'\nstderr '${error}'\nwanted '${line}'")
  endif()
endforeach()
