# SPDX-License-Identifier: Apache-2.0
# Regenerates the sample's binary data into WORK_DIR and compares it with the
# files shipped in DATA_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${DATA_DIR}/make_data.sh ${BUILD_DIR} ${WORK_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_data.sh failed: ${result}")
endif()
file(GLOB made RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
list(LENGTH made count)
if(count EQUAL 0)
  message(FATAL_ERROR "make_data.sh made nothing")
endif()
foreach(name IN LISTS made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${name} ${DATA_DIR}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${DATA_DIR}/${name} differs from what its source makes")
  endif()
endforeach()
message(STATUS "${count} shipped data files match their sources")
