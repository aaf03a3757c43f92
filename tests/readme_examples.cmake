# cmake -P script: compiles and runs every ```cpp block of README (each one a
# complete program) against the built library, with the project's warnings
# and -Wsign-conversion as errors, so that no example can rot. The examples
# include the headers as an installed library has them,
# <letter_table/storage/...>, from the build's own layout of them
# (INCLUDE_DIR), with nothing else on the include path: an example that
# includes a header no install has fails.
# Variables: README, INCLUDE_DIR, LIBRARY, CXX_COMPILER, WORK_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(READ ${README} text)
# Characters that CMake lists treat specially are encoded while the blocks
# are cut out, and restored in each file written.
string(REPLACE ";" "@SEMICOLON@" text "${text}")
string(REPLACE "[" "@OPEN@" text "${text}")
string(REPLACE "]" "@CLOSE@" text "${text}")
string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${text}")
set(count 0)
foreach(block IN LISTS blocks)
  math(EXPR count "${count} + 1")
  string(REGEX REPLACE "^```cpp\n" "" block "${block}")
  string(REGEX REPLACE "```$" "" block "${block}")
  string(REPLACE "@SEMICOLON@" ";" block "${block}")
  string(REPLACE "@OPEN@" "[" block "${block}")
  string(REPLACE "@CLOSE@" "]" block "${block}")
  file(WRITE ${WORK_DIR}/example_${count}.cpp "${block}")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${README} has no ```cpp block")
endif()

get_filename_component(library_dir ${LIBRARY} DIRECTORY)
foreach(i RANGE 1 ${count})
  set(source ${WORK_DIR}/example_${i}.cpp)
  execute_process(
    COMMAND ${CXX_COMPILER} -std=c++20 -Wall -Wextra -Wpedantic -Wconversion
            -Wshadow -Wsign-conversion -Werror -I${INCLUDE_DIR} ${source}
            ${LIBRARY} -Wl,-rpath,${library_dir} -o ${WORK_DIR}/example_${i}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "README example ${i} does not compile: ${source}")
  endif()
  execute_process(COMMAND ${WORK_DIR}/example_${i}
                  RESULT_VARIABLE ran OUTPUT_VARIABLE out)
  if(NOT ran EQUAL 0)
    message(FATAL_ERROR "README example ${i} exits with ${ran}: ${source}\n${out}")
  endif()
  message(STATUS "README example ${i} compiles and runs")
endforeach()
