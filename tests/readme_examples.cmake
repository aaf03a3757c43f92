# cmake -P script: compiles and runs every ```cpp block of the README and
# of each page in docs/ (each block a complete program) against the built
# library, with the project's warnings and -Wsign-conversion as errors, so
# that no example can rot. The examples include the headers as an
# installed library has them, <letter_table/storage/...>, from the build's
# own layout of them (INCLUDE_DIR), with nothing else on the include path:
# an example that includes a header no install has fails.
# Variables: README, DOCS_DIR (its *.md pages, read when the test runs, so
# a new page needs no new configuration), INCLUDE_DIR, LIBRARY,
# CXX_COMPILER, CHECKED (the library is the checked build, which its users
# define LETTER_TABLE_CHECKED for), WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Writes each ```cpp block of `page` to WORK_DIR as <name>_<n>.cpp and
# appends those paths to the list `sources`; the README must have one.
function(cut_examples page name)
  file(READ ${page} text)
  # Characters that CMake lists treat specially are encoded while the
  # blocks are cut out, and restored in each file written.
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${text}")
  set(count 0)
  set(cut ${sources})
  foreach(block IN LISTS blocks)
    math(EXPR count "${count} + 1")
    string(REGEX REPLACE "^```cpp\n" "" block "${block}")
    string(REGEX REPLACE "```$" "" block "${block}")
    string(REPLACE "@SEMICOLON@" ";" block "${block}")
    string(REPLACE "@OPEN@" "[" block "${block}")
    string(REPLACE "@CLOSE@" "]" block "${block}")
    file(WRITE ${WORK_DIR}/${name}_${count}.cpp "${block}")
    list(APPEND cut ${WORK_DIR}/${name}_${count}.cpp)
  endforeach()
  if(count EQUAL 0 AND name STREQUAL "README")
    message(FATAL_ERROR "${page} has no ```cpp block")
  endif()
  set(sources ${cut} PARENT_SCOPE)
endfunction()

set(sources)
cut_examples(${README} README)
if(NOT IS_DIRECTORY ${DOCS_DIR})
  message(FATAL_ERROR "DOCS_DIR is no directory: ${DOCS_DIR}")
endif()
file(GLOB pages ${DOCS_DIR}/*.md)
foreach(page IN LISTS pages)
  get_filename_component(name ${page} NAME_WE)
  cut_examples(${page} docs-${name})
endforeach()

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
