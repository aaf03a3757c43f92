# The example programs of the README and of each page in docs/: every
# ```cpp block is a complete program, and this cuts each into a file of its
# own, <page>-<n>.cpp (README-1.cpp, examples-3.cpp), so that the programs
# have one copy, the pages'. Included by tests/readme_examples.cmake, which
# compiles and runs them, and by tests/installed_docs.cmake, which holds
# the installed examples to the installed pages. Run as a script
# (`cmake -D README=... -D DOCS_DIR=... -D OUTPUT_DIR=... -P`), it writes
# the examples that the Development component installs, in OUTPUT_DIR and
# nothing else there.

# Writes each ```cpp block of `page` to `dir` as `<name>-<n>.cpp` and
# appends those paths to the list named `sources_var`.
function(letter_table_cut_examples page name dir sources_var)
  file(READ ${page} text)
  # Characters that CMake lists treat specially are encoded while the
  # blocks are cut out, and restored in each file written.
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${text}")
  set(count 0)
  set(cut ${${sources_var}})
  foreach(block IN LISTS blocks)
    math(EXPR count "${count} + 1")
    string(REGEX REPLACE "^```cpp\n" "" block "${block}")
    string(REGEX REPLACE "```$" "" block "${block}")
    string(REPLACE "@SEMICOLON@" ";" block "${block}")
    string(REPLACE "@OPEN@" "[" block "${block}")
    string(REPLACE "@CLOSE@" "]" block "${block}")
    file(WRITE ${dir}/${name}-${count}.cpp "${block}")
    list(APPEND cut ${dir}/${name}-${count}.cpp)
  endforeach()
  set(${sources_var} ${cut} PARENT_SCOPE)
endfunction()

# Cuts the examples of `readme` and of every page in `docs_dir` into `dir`,
# appending their paths to `sources_var`; the README must have one.
function(letter_table_cut_all_examples readme docs_dir dir sources_var)
  set(cut ${${sources_var}})
  letter_table_cut_examples(${readme} README ${dir} cut)
  if(NOT cut)
    message(FATAL_ERROR "${readme} has no ```cpp block")
  endif()
  if(NOT IS_DIRECTORY ${docs_dir})
    message(FATAL_ERROR "no directory of pages: ${docs_dir}")
  endif()
  file(GLOB pages ${docs_dir}/*.md)
  foreach(page IN LISTS pages)
    get_filename_component(name ${page} NAME_WE)
    letter_table_cut_examples(${page} ${name} ${dir} cut)
  endforeach()
  set(${sources_var} ${cut} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # Emptied first, so that a block taken out of a page leaves no file.
  file(REMOVE_RECURSE ${OUTPUT_DIR})
  file(MAKE_DIRECTORY ${OUTPUT_DIR})
  set(examples)
  letter_table_cut_all_examples(${README} ${DOCS_DIR} ${OUTPUT_DIR} examples)
endif()
