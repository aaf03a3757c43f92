# cmake -P script: the first fenced block under PAGE's heading HEADING is
# EXPECTED byte for byte. A rendered page cannot include a file, so the
# page shows a copy of the program's lines; this keeps the copy true.
# Variables: PAGE, HEADING, EXPECTED.
cmake_minimum_required(VERSION 3.25)
file(READ ${PAGE} page)
string(FIND "${page}" "\n## ${HEADING}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no heading \"## ${HEADING}\"")
endif()
# The section from the newline that ends its heading; its block must open
# before the next heading, or it is another section's.
string(LENGTH "\n## ${HEADING}" skip)
math(EXPR from "${at} + ${skip}")
string(SUBSTRING "${page}" ${from} -1 section)
string(FIND "${section}" "\n```\n" open)
string(FIND "${section}" "\n## " next)
if(open EQUAL -1 OR (NOT next EQUAL -1 AND open GREATER next))
  message(FATAL_ERROR "${PAGE}: no ``` block under \"## ${HEADING}\"")
endif()
math(EXPR first "${open} + 5")
string(SUBSTRING "${section}" ${first} -1 block)
string(FIND "${block}" "\n```\n" close)
if(close EQUAL -1)
  message(FATAL_ERROR "${PAGE}: the block under \"## ${HEADING}\" is not "
                      "closed")
endif()
math(EXPR length "${close} + 1")
string(SUBSTRING "${block}" 0 ${length} shown)
file(READ ${EXPECTED} expected)
if(NOT shown STREQUAL expected)
  message(FATAL_ERROR "${PAGE}, under \"## ${HEADING}\", shows\n${shown}\n"
                      "not what ${EXPECTED} holds:\n${expected}")
endif()
message(STATUS "${PAGE} shows what ${EXPECTED} holds")
