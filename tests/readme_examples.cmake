# cmake -P script: compiles and runs every ```cpp block of the README and
# of each page in docs/ (each block a complete program) against the built
# library, with the project's warnings and -Wsign-conversion as errors, so
# that no example can rot. The examples include the headers as an
# installed library has them, <letter_table/storage/...>, from the build's
# own layout of them (INCLUDE_DIR), with nothing else on the include path:
# an example that includes a header no install has fails. The blocks are
# cut as the installed examples are (cmake/examples.cmake).
# Variables: README, DOCS_DIR (its *.md pages, read when the test runs, so
# a new page needs no new configuration), INCLUDE_DIR, LIBRARY,
# CXX_COMPILER, CHECKED (the library is the checked build, which its users
# define LETTER_TABLE_CHECKED for), WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/examples.cmake)
set(sources)
letter_table_cut_all_examples(${README} ${DOCS_DIR} ${WORK_DIR} sources)

get_filename_component(library_dir ${LIBRARY} DIRECTORY)
set(defines)
if(CHECKED)
  set(defines -DLETTER_TABLE_CHECKED=1)
endif()
foreach(source IN LISTS sources)
  get_filename_component(example ${source} NAME_WE)
  execute_process(
    COMMAND ${CXX_COMPILER} -std=c++20 -Wall -Wextra -Wpedantic -Wconversion
            -Wshadow -Wsign-conversion -Werror ${defines} -I${INCLUDE_DIR}
            ${source}
            ${LIBRARY} -Wl,-rpath,${library_dir} -o ${WORK_DIR}/${example}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "example ${example} does not compile: ${source}")
  endif()
  execute_process(COMMAND ${WORK_DIR}/${example}
                  RESULT_VARIABLE ran OUTPUT_VARIABLE out)
  if(NOT ran EQUAL 0)
    message(FATAL_ERROR "example ${example} exits with ${ran}: ${source}\n${out}")
  endif()
  message(STATUS "example ${example} compiles and runs")
endforeach()
