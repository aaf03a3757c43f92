# cmake -P script: the documentation as installed. Every link of the
# installed README and of each installed page of docs/ resolves where they
# were installed, an anchor into a page included, and the examples
# installed beside them are exactly the programs those pages hold. Either
# installs the Development component of BUILD_DIR alone into
# WORK_DIR/prefix and reads its DOCDIR (relative to the prefix), or reads
# DOC_DIR, a directory already installed (the Debian package's, from its
# autopkgtest).
# Variables: BUILD_DIR and DOCDIR, or DOC_DIR; WORK_DIR.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/examples.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
if(NOT DOC_DIR)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                          --component Development --prefix ${WORK_DIR}/prefix
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(DOC_DIR ${WORK_DIR}/prefix/${DOCDIR})
endif()

set(readme ${DOC_DIR}/README.md)
file(GLOB pages ${DOC_DIR}/docs/*.md)
if(NOT EXISTS ${readme} OR NOT pages)
  file(GLOB_RECURSE found RELATIVE ${DOC_DIR} ${DOC_DIR}/*)
  message(FATAL_ERROR "${DOC_DIR} lacks README.md or docs/*.md; it holds:\n"
                      "${found}")
endif()

# The lines of `page` outside fenced blocks, with inline code taken out,
# in `var`; the characters CMake lists treat specially are encoded, as the
# example cutter encodes them and a backslash besides, so that each line is
# one list element.
function(prose_lines page var)
  file(READ ${page} text)
  string(REPLACE "\\" "@BACKSLASH@" text "${text}")
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(prose)
  set(fenced OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *```")
      if(fenced)
        set(fenced OFF)
      else()
        set(fenced ON)
      endif()
    elseif(NOT fenced)
      string(REGEX REPLACE "`[^`]*`" "" line "${line}")
      list(APPEND prose "${line}")
    endif()
  endforeach()
  set(${var} "${prose}" PARENT_SCOPE)
endfunction()

# The anchors of `page`'s headings, as GitHub makes them: lower case,
# punctuation dropped, spaces made hyphens.
function(anchors page var)
  prose_lines(${page} lines)
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#+ (.*)$")
      string(TOLOWER "${CMAKE_MATCH_1}" anchor)
      string(REGEX REPLACE "@[A-Z]+@" "" anchor "${anchor}")
      string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
      string(REPLACE " " "-" anchor "${anchor}")
      list(APPEND found "${anchor}")
    endif()
  endforeach()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

set(broken)
set(followed 0)
foreach(page IN LISTS readme pages)
  file(RELATIVE_PATH page_name ${DOC_DIR} ${page})
  get_filename_component(page_dir ${page} DIRECTORY)
  prose_lines(${page} lines)
  foreach(line IN LISTS lines)
    # Links and images alike: [text](target) and ![text](target).
    string(REGEX MATCHALL "@CLOSE@\\([^)]*\\)" links "${line}")
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^@CLOSE@\\((.*)\\)$" "\\1" target "${link}")
      if(target MATCHES "^[a-z]+:")
        continue()  # a URL, not a file of the install
      endif()
      math(EXPR followed "${followed} + 1")
      # Split at the first '#' by position: a regex that matches the empty
      # path of an in-page link, (#heading), is an error to CMake.
      string(FIND "${target}" "#" at)
      if(at EQUAL -1)
        set(path "${target}")
        set(anchor "")
      else()
        string(SUBSTRING "${target}" 0 ${at} path)
        string(SUBSTRING "${target}" ${at} -1 anchor)
      endif()
      if(path STREQUAL "")
        set(file ${page})
      else()
        set(file ${page_dir}/${path})
      endif()
      # EXISTS follows links, such as the one to the installed headers.
      if(NOT EXISTS ${file})
        list(APPEND broken "${page_name}: ${target} (no such file)")
      elseif(anchor AND file MATCHES "\\.md$")
        string(SUBSTRING "${anchor}" 1 -1 anchor)
        anchors(${file} known)
        if(NOT anchor IN_LIST known)
          list(APPEND broken "${page_name}: ${target} (no such heading)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " broken)
  message(FATAL_ERROR "links that do not resolve in ${DOC_DIR}:\n  ${broken}")
endif()
message(STATUS "every one of the ${followed} links resolves in ${DOC_DIR}")

# The installed examples, against the blocks of the installed pages cut
# afresh: the same files, name for name and byte for byte.
set(expected_dir ${WORK_DIR}/expected)
file(MAKE_DIRECTORY ${expected_dir})
set(cut)
letter_table_cut_all_examples(${readme} ${DOC_DIR}/docs ${expected_dir} cut)
file(GLOB expected RELATIVE ${expected_dir} ${expected_dir}/*)
file(GLOB installed RELATIVE ${DOC_DIR}/examples ${DOC_DIR}/examples/*)
list(SORT expected)
list(SORT installed)
if(NOT expected STREQUAL installed)
  message(FATAL_ERROR "the pages hold the examples ${expected}; "
                      "${DOC_DIR}/examples holds ${installed}")
endif()
foreach(example IN LISTS expected)
  file(READ ${expected_dir}/${example} want)
  file(READ ${DOC_DIR}/examples/${example} have)
  if(NOT want STREQUAL have)
    message(FATAL_ERROR "${DOC_DIR}/examples/${example} is not the page's "
                        "program (${expected_dir}/${example})")
  endif()
endforeach()
list(LENGTH expected count)
message(STATUS "the ${count} installed examples are the pages' programs")
