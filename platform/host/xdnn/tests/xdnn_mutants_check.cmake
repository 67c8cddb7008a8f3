# SPDX-License-Identifier: Apache-2.0
# The mutated TFLite files of tflite_refused/ are what make_mutants.py makes
# from the shipped seeds. -DSCRIPT=<make_mutants.py> -DWORK=<scratch folder>
set(out ${WORK}/tflite_mutants)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})
execute_process(COMMAND python3 ${SCRIPT} ${out} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_mutants.py failed: ${status}")
endif()
get_filename_component(committed ${SCRIPT} DIRECTORY)
file(GLOB made RELATIVE ${out} ${out}/*.tflite)
if(NOT made)
  message(FATAL_ERROR "make_mutants.py wrote nothing")
endif()
foreach(name ${made})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${out}/${name} ${committed}/${name}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${committed}/${name} is not what make_mutants.py makes; run it again")
  endif()
endforeach()
