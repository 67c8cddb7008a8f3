# SPDX-License-Identifier: Apache-2.0
# Runs the xdnn_model tool on a description, loads its model and LoRA files
# with xdnn_tool_probe, and checks the numbers and the tool's exit statuses.
# Called with -DTOOL=... -DPROBE=... -DWORK=... [-DEMULATOR=a|b|c]
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(TOOL ${EMULATOR} ${TOOL})
set(PROBE ${EMULATOR} ${PROBE})
set(description "${WORK}/tool_model.txt")
file(WRITE ${description} "# per-channel scale and bias\ninput x 1 1 2 2 float32\noutput y 1 1 2 2 float32\nop scale_bias x y 2 3 1 -1\n")
file(WRITE ${WORK}/tool_lora.txt "add 0 8 7 -1 1\n")

execute_process(COMMAND ${TOOL} model ${description} ${WORK}/tool_model.xdnm RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "model: status ${status}")
endif()
execute_process(COMMAND ${TOOL} lora ${WORK}/tool_lora.txt ${WORK}/tool_lora.xdnl RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lora: status ${status}")
endif()

execute_process(COMMAND ${PROBE} ${WORK}/tool_model.xdnm ${WORK}/tool_lora.xdnl
                OUTPUT_VARIABLE output RESULT_VARIABLE status)
# x = 1 2 3 4 over channels (0 1 0 1): scale 2 3, bias 1 -1; then 10 10, 0 0.
if(NOT status EQUAL 0 OR NOT output STREQUAL "3 5 7 11\n10 20 30 40\n")
  message(FATAL_ERROR "probe: status ${status}, output '${output}'")
endif()

execute_process(COMMAND ${TOOL} show ${WORK}/tool_model.xdnm OUTPUT_VARIABLE shown RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT shown STREQUAL "graph\ninput x 1 1 2 2 float32 format=nhwc\noutput y 1 1 2 2 float32 format=nhwc\nop scale_bias x y 2 3 1 -1\n")
  message(FATAL_ERROR "show: status ${status}, output '${shown}'")
endif()

file(WRITE ${WORK}/tool_bad.txt "input x 1 1 2 2 float32\nop blur x x\n")
execute_process(COMMAND ${TOOL} model ${WORK}/tool_bad.txt ${WORK}/tool_bad.xdnm
                ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT error MATCHES "line 2: unknown operation 'blur'")
  message(FATAL_ERROR "bad description: status ${status}, error '${error}'")
endif()
execute_process(COMMAND ${TOOL} convert RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "usage: status ${status}")
endif()
