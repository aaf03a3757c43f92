# cmake -P script: a program and the library built the other way, one
# checked and one not (storage/library.h), fail to link instead of running
# with each reading the other's types wrongly; built the same way, the same
# program links and runs.
# Variables: CXX_COMPILER, INCLUDE_DIR, LIBRARY, CHECKED (the library's
# build), WORK_DIR; EMULATOR, the command that runs a program of a cross
# build, empty in a native one.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/program.cpp [=[
#include <letter_table/storage/hash_table.h>

int main() {
  letter_table::HashTable table;
  table.Insert("kiwi", 1);
  return table.Find("kiwi") == 1 ? 0 : 1;
}
]=])

if(CHECKED)
  set(same -DLETTER_TABLE_CHECKED=1)
  set(other -DLETTER_TABLE_CHECKED=0)
else()
  set(same -DLETTER_TABLE_CHECKED=0)
  set(other -DLETTER_TABLE_CHECKED=1)
endif()
get_filename_component(library_dir ${LIBRARY} DIRECTORY)

function(build defines output)
  execute_process(
    COMMAND ${CXX_COMPILER} -std=c++20 ${defines} -I${INCLUDE_DIR}
            ${WORK_DIR}/program.cpp ${LIBRARY} -Wl,-rpath,${library_dir}
            -o ${WORK_DIR}/${output}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(built ${result} PARENT_SCOPE)
  set(said "${out}${err}" PARENT_SCOPE)
endfunction()

build("${same}" same)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "built alike, the program does not link:\n${said}")
endif()
execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/same RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "built alike, the program exits with ${ran}")
endif()

build("${other}" other)
if(built EQUAL 0)
  message(FATAL_ERROR "built the other way, the program links")
endif()
string(FIND "${said}" "undefined reference" at)
if(at EQUAL -1)
  message(FATAL_ERROR "built the other way, the program fails for another "
                      "reason than linking:\n${said}")
endif()
message(STATUS "built the other way, the program does not link")
