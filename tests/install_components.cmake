# cmake -P script: installs each component of BUILD_DIR alone into a prefix
# of its own under WORK_DIR and checks that it holds its part and nothing of
# the others'. SHARED is true when the build has a shared library, STATIC
# when it has a static one; DOCDIR is the build's documentation directory,
# relative to the prefix.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})

# Fails unless some file of `component`, its path relative to the prefix,
# matches the regular expression `pattern` exactly when `want` is true. A
# library directory is lib, lib64 or a multiarch one such as
# lib/x86_64-linux-gnu, whatever the build chose.
function(expect component pattern want)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       RELATIVE ${WORK_DIR}/${component} ${WORK_DIR}/${component}/*)
  string(REPLACE "LIBDIR" "lib[^/]*(/[^/]+)?" regex "^${pattern}$")
  set(found "")
  foreach(file IN LISTS files)
    if(file MATCHES "${regex}")
      list(APPEND found ${file})
    endif()
  endforeach()
  if(want AND NOT found)
    message(FATAL_ERROR "component ${component} lacks ${pattern}")
  elseif(NOT want AND found)
    message(FATAL_ERROR "component ${component} holds ${found}")
  endif()
endfunction()

string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" docdir_regex "${DOCDIR}")
foreach(component IN ITEMS Runtime Development Program)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                          --component ${component}
                          --prefix ${WORK_DIR}/${component}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(runtime OFF)
  set(dev OFF)
  set(program OFF)
  string(TOLOWER ${component} lower)
  if(lower STREQUAL "development")
    set(dev ON)
  else()
    set(${lower} ON)
  endif()
  set(shared_runtime OFF)
  if(runtime AND SHARED)
    set(shared_runtime ON)
  endif()
  set(static_dev OFF)
  if(dev AND STATIC)
    set(static_dev ON)
  endif()
  expect(${component} "LIBDIR/libletter_table\\.so\\.[0-9.]+" ${shared_runtime})
  expect(${component} "LIBDIR/libletter_table\\.a" ${static_dev})
  expect(${component} "include/letter_table/storage/hash_table\\.h" ${dev})
  expect(${component} "LIBDIR/cmake/letter_table/letter_tableConfig\\.cmake"
         ${dev})
  expect(${component} "LIBDIR/pkgconfig/letter_table\\.pc" ${dev})
  expect(${component} "bin/letter-table" ${program})
  expect(${component} "share/man/man1/letter-table\\.1" ${program})
  expect(${component} "${docdir_regex}/LICENSE" ON)
  expect(${component} "${docdir_regex}/README\\.md" ${dev})
  # Nothing of Debian's own layout: its packages make that themselves.
  expect(${component} "(.*copyright|.*\\.gz)" OFF)
endforeach()
