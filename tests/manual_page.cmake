# cmake -P script: the installed manual page is VERSION's and carries the
# date of VERSION's entry in CHANGELOG, in the date field of its .TH line,
# which man prints in the page's footer; the lines it shows as the
# program's output are EXPECTED's (driver/letter-table.expected); and every
# path its SEE ALSO names (the header, the README) exists. Either installs
# the Program and Development components of BUILD_DIR into WORK_DIR/prefix
# and reads the page at MANDIR (relative to the prefix), or reads PAGE, an
# installed page uncompressed (the Debian package's, from its autopkgtest).
# Variables: VERSION, CHANGELOG, EXPECTED; BUILD_DIR, MANDIR and WORK_DIR,
# or PAGE.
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

# The page's one no-fill block, read back from roff: \& marks a line that
# is empty or begins with a control character, \- is a minus and \e a
# backslash, which is undone last, so that the \e\- of a backslash before a
# minus reads as both.
file(READ ${PAGE} page)
string(FIND "${page}" "\n.nf\n" open)
string(FIND "${page}" "\n.fi\n" close)
if(open EQUAL -1 OR close LESS open)
  message(FATAL_ERROR "${PAGE} has no .nf ... .fi block of the output")
endif()
math(EXPR first "${open} + 5")
math(EXPR length "${close} + 1 - ${first}")
string(SUBSTRING "${page}" ${first} ${length} shown)
string(REPLACE "\\&" "" shown "${shown}")
string(REPLACE "\\-" "-" shown "${shown}")
string(REPLACE "\\e" "\\" shown "${shown}")
file(READ ${EXPECTED} expected)
if(NOT shown STREQUAL expected)
  message(FATAL_ERROR "${PAGE} shows the output as\n${shown}\nnot as "
                      "${EXPECTED} holds it:\n${expected}")
endif()
message(STATUS "the page shows the output ${EXPECTED} holds")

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
