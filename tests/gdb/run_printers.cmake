# cmake -P script: runs PROGRAM under gdb in batch mode with the printers in
# PRINTERS loaded and the commands in COMMANDS, keeps every "$N = ..." line
# gdb prints, and fails unless they equal EXPECTED exactly.
# Variables: GDB, PROGRAM, PRINTERS, COMMANDS, EXPECTED, OUTPUT.
execute_process(
  COMMAND ${GDB} -batch -nx -q -ex "source ${PRINTERS}" -x ${COMMANDS}
          ${PROGRAM}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gdb failed (${result}):\n${out}\n${err}")
endif()
string(REPLACE ";" "\\;" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(printed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\$[0-9]+ = ")
    string(APPEND printed "${line}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${printed}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${OUTPUT}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  file(READ ${EXPECTED} expected)
  message(FATAL_ERROR "gdb printed, in ${OUTPUT}:\n${printed}\n"
                      "expected, in ${EXPECTED}:\n${expected}\n"
                      "gdb's errors, if any:\n${err}")
endif()
message(STATUS "gdb printed every value as expected")
