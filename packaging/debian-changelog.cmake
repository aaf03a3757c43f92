# cmake -P script: writes CHANGELOG.md in Debian's changelog format, one
# entry per "## VERSION - YYYY-MM-DD" section, newest first as there.
# "### Heading" becomes "  [ Heading ]", "- item" becomes "  * item", and
# the lines that continue an item stay under it. Text above the first
# version is the file's own introduction and is left out.
# Variables: CHANGELOG, OUTPUT, SOURCE (the source package), MAINTAINER.
file(READ ${CHANGELOG} text)
# Characters that CMake lists treat specially are encoded while the text is
# cut into lines, and restored in the output.
string(REPLACE ";" "@SEMICOLON@" text "${text}")
string(REPLACE "[" "@OPEN@" text "${text}")
string(REPLACE "]" "@CLOSE@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(out "")
set(body "")
set(version "")

# Appends the entry collected so far, if any, with its trailer line.
macro(close_entry)
  if(version)
    string(REGEX REPLACE "^\n+" "" body "${body}")
    string(REGEX REPLACE "\n+$" "" body "${body}")
    string(REGEX REPLACE "\n\n\n+" "\n\n" body "${body}")
    if(body STREQUAL "")
      message(FATAL_ERROR "${CHANGELOG}: version ${version} lists no change")
    endif()
    execute_process(COMMAND date -u -R -d "${day} 00:00:00"
                    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND out "${SOURCE} (${version}) unstable; urgency=medium\n\n"
                      "${body}\n\n -- ${MAINTAINER}  ${stamp}\n\n")
  endif()
  set(body "")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][^ ]*) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    set(next_version ${CMAKE_MATCH_1})
    set(next_day ${CMAKE_MATCH_2})
    close_entry()
    set(version ${next_version})
    set(day ${next_day})
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "${CHANGELOG}: \"${line}\" is not \"## VERSION - YYYY-MM-DD\"")
  elseif(NOT version)
    # The introduction, above the first version.
  elseif(line MATCHES "^### (.+)$")
    string(APPEND body "\n  @OPEN@ ${CMAKE_MATCH_1} @CLOSE@\n")
  elseif(line MATCHES "^- (.+)$")
    string(APPEND body "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.+)$")
    string(APPEND body "    ${CMAKE_MATCH_1}\n")
  elseif(line STREQUAL "")
    string(APPEND body "\n")
  else()
    string(APPEND body "  ${line}\n")
  endif()
endforeach()
close_entry()
if(out STREQUAL "")
  message(FATAL_ERROR "${CHANGELOG} has no \"## VERSION - YYYY-MM-DD\" section")
endif()

string(REGEX REPLACE "\n+$" "\n" out "${out}")
string(REPLACE "@SEMICOLON@" ";" out "${out}")
string(REPLACE "@OPEN@" "[" out "${out}")
string(REPLACE "@CLOSE@" "]" out "${out}")
file(WRITE ${OUTPUT} "${out}")
