# cmake -P script: the installed manual page is VERSION's and carries the
# date of VERSION's entry in CHANGELOG, in the date field of its .TH line,
# which man prints in the page's footer; and every path its SEE ALSO names
# (the header, the README) exists. Either installs the Program and
# Development components of BUILD_DIR into WORK_DIR/prefix and reads the
# page at MANDIR (relative to the prefix), or reads PAGE, an installed page
# uncompressed (the Debian package's, from its autopkgtest).
# Variables: VERSION, CHANGELOG; BUILD_DIR, MANDIR and WORK_DIR, or PAGE.
cmake_minimum_required(VERSION 3.25)
if(NOT PAGE)
  file(REMOVE_RECURSE ${WORK_DIR})
  foreach(component IN ITEMS Program Development)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                            --component ${component}
                            --prefix ${WORK_DIR}/prefix
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  set(PAGE ${WORK_DIR}/prefix/${MANDIR}/man1/letter-table.1)
endif()

string(REPLACE "." "\\." version_regex "${VERSION}")
file(STRINGS ${CHANGELOG} entry
     REGEX "^## ${version_regex} - [0-9]+-[0-9]+-[0-9]+$" LIMIT_COUNT 1)
if(NOT entry)
  message(FATAL_ERROR "${CHANGELOG} has no dated entry for ${VERSION}")
endif()
string(REGEX REPLACE "^.* - " "" date "${entry}")

file(STRINGS ${PAGE} header REGEX "^\\.TH ")
set(want ".TH LETTER-TABLE 1 \"${date}\" \"letter-table ${VERSION}\" \"User Commands\"")
if(NOT header STREQUAL want)
  message(FATAL_ERROR "${PAGE} begins\n  ${header}\nnot, with ${VERSION}'s "
                      "date from ${CHANGELOG},\n  ${want}")
endif()
message(STATUS "the page is ${VERSION}'s, dated ${date}")

# Every absolute path set in italics (.I, .IR) under SEE ALSO, with or
# without the \% that keeps a path from being hyphenated.
file(STRINGS ${PAGE} lines)
set(section "")
set(named)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.SH (.*)$")
    set(section "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "SEE ALSO"
         AND line MATCHES "^\\.IR? (\\\\%)?(/[^ ]+)")
    list(APPEND named "${CMAKE_MATCH_2}")
  endif()
endforeach()
set(missing)
foreach(path IN LISTS named)
  if(NOT EXISTS "${path}")
    list(APPEND missing "${path}")
  endif()
endforeach()
foreach(file IN ITEMS README.md hash_table.h)
  string(REPLACE "." "\\." file_regex "${file}")
  if(NOT named MATCHES "/${file_regex}(;|$)")
    message(FATAL_ERROR "SEE ALSO names no path of ${file}: ${named}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "SEE ALSO names files that are not installed: ${missing}")
endif()
message(STATUS "SEE ALSO names ${named}, each installed")
