# SPDX-License-Identifier: Apache-2.0
# The TFLite model tool: a python3 script (numpy, flatbuffers) that writes
# models from their text description, with test inputs and numpy reference
# outputs.
#
#   xamo_tflite_models(<target> OUTPUT_DIR <dir> DESCRIPTIONS <file.txt>...
#                      [TYPES float32|uint8|int8...] [EVERY_TENSOR])
# adds <target>, which writes <dir>/<name>.tflite, <name>.<k>.in and
# <name>.<k>.ref for every description <name>.txt (see tflite_model.py);
# with TYPES, <name>_<type>.* for each type instead (float32 as "float");
# with EVERY_TENSOR also <prefix>_every.tflite, whose outputs are every
# tensor an operation makes (for `tflite_model.py check-layers`).
# XAMO_TFLITE_TOOL_FOUND says whether a python3 with both modules exists.
set(XAMO_TFLITE_MODEL_TOOL ${CMAKE_CURRENT_LIST_DIR}/tflite_model.py CACHE INTERNAL "The TFLite model tool")

if(NOT DEFINED CACHE{XAMO_TFLITE_PYTHON})
  # The system python first: the Debian packages put the modules there.
  find_program(_xamo_python NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CACHE)
  if(NOT _xamo_python)
    find_program(_xamo_python NAMES python3 NO_CACHE)
  endif()
  set(XAMO_TFLITE_PYTHON "${_xamo_python}" CACHE FILEPATH "python3 that runs the TFLite model tool")
endif()
set(XAMO_TFLITE_TOOL_FOUND OFF)
if(XAMO_TFLITE_PYTHON)
  execute_process(COMMAND ${XAMO_TFLITE_PYTHON} -c "import numpy, flatbuffers"
                  RESULT_VARIABLE _xamo_python_modules OUTPUT_QUIET ERROR_QUIET)
  if(_xamo_python_modules EQUAL 0)
    set(XAMO_TFLITE_TOOL_FOUND ON)
  endif()
endif()
set(XAMO_TFLITE_TOOL_FOUND ${XAMO_TFLITE_TOOL_FOUND} CACHE INTERNAL "python3 with numpy and flatbuffers found")

function(xamo_tflite_models target)
  cmake_parse_arguments(ARG "EVERY_TENSOR" "OUTPUT_DIR" "DESCRIPTIONS;TYPES" ${ARGN})
  file(MAKE_DIRECTORY ${ARG_OUTPUT_DIR})
  file(GLOB _tool_sources ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/*.py)
  set(outputs)
  foreach(description IN LISTS ARG_DESCRIPTIONS)
    get_filename_component(name ${description} NAME_WE)
    set(types "-")
    if(ARG_TYPES)
      set(types ${ARG_TYPES})
    endif()
    foreach(type IN LISTS types)
      set(prefix ${ARG_OUTPUT_DIR}/${name})
      set(type_option)
      if(NOT type STREQUAL "-")
        string(REPLACE "float32" "float" suffix ${type})
        set(prefix ${prefix}_${suffix})
        set(type_option --type ${type})
      endif()
      add_custom_command(OUTPUT ${prefix}.tflite
        COMMAND ${XAMO_TFLITE_PYTHON} ${XAMO_TFLITE_MODEL_TOOL} bundle ${description} ${prefix} ${type_option}
        DEPENDS ${description} ${_tool_sources}
        COMMENT "TFLite model ${prefix}" VERBATIM)
      list(APPEND outputs ${prefix}.tflite)
      if(ARG_EVERY_TENSOR)
        add_custom_command(OUTPUT ${prefix}_every.tflite
          COMMAND ${XAMO_TFLITE_PYTHON} ${XAMO_TFLITE_MODEL_TOOL} model ${description} ${prefix}_every.tflite
                  ${type_option} --every-tensor
          DEPENDS ${description} ${_tool_sources}
          COMMENT "TFLite model ${prefix}_every" VERBATIM)
        list(APPEND outputs ${prefix}_every.tflite)
      endif()
    endforeach()
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
