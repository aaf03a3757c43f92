# cmake -P script: builds and runs a consumer of the library, taken in one
# way, in WORK_DIR. MODE is one of
#   find_package   install BUILD_DIR into a prefix, then find_package
#   subproject     add_subdirectory of SOURCE_DIR, as subproject/ does
#   fetchcontent   FetchContent from SOURCE_DIR, as fetchcontent/ does
#   pkg-config     install BUILD_DIR into a prefix, then compile main.cpp
#                  with the flags pkg-config gives
# Every mode compiles with another copy of the installed headers on the
# system include path, as a system's own package would put them, each of
# them an error: the consumer builds only if it reaches the copy it was
# given, never a system's.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(here ${CMAKE_CURRENT_LIST_DIR})

include(${SOURCE_DIR}/cmake/headers.cmake)
set(other_copy ${WORK_DIR}/system/include)
foreach(header IN LISTS letter_table_headers)
  file(WRITE ${other_copy}/letter_table/${header}
       "#error \"compiled against another copy of letter_table\"\n")
endforeach()

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}")
  endif()
endfunction()

# Configures, builds and runs the consumer project in `dir`.
function(build_and_run dir)
  run(${CMAKE_COMMAND} -S ${dir} -B ${WORK_DIR}/build
      -D CMAKE_PREFIX_PATH=${prefix}
      -D CMAKE_CXX_COMPILER=${CXX_COMPILER}
      "-D CMAKE_CXX_FLAGS=-isystem ${other_copy}"
      -D LETTER_TABLE_SOURCE=${SOURCE_DIR} ${ARGN})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  run(${WORK_DIR}/build/consumer)
endfunction()

if(MODE STREQUAL "find_package")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  # A component the package does not have is refused with its reason.
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${here} -B ${WORK_DIR}/refused
                  -D CMAKE_PREFIX_PATH=${prefix} -D CONSUMER_COMPONENT=tree
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0 OR NOT out MATCHES "letter_table has no component \"tree\"")
    message(FATAL_ERROR "an unknown component was not refused by name:\n${out}")
  endif()
  build_and_run(${here})
  # The installed program, with the installed library found as the dynamic
  # linker would find it in the prefix's library directory: a build for
  # /usr gives the program no run path, as Debian's policy asks.
  file(GLOB_RECURSE library ${prefix}/*/libletter_table.so*)
  set(library_path "")
  if(library)
    list(GET library 0 library)
    get_filename_component(library_path "${library}" DIRECTORY)
  endif()
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${library_path}
      ${prefix}/bin/letter-table)
elseif(MODE STREQUAL "subproject")
  build_and_run(${here}/subproject)
  # The consumer's install holds its own program and nothing of ours.
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${prefix})
  file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
  if(NOT installed STREQUAL "bin/consumer")
    message(FATAL_ERROR "the consumer's install holds: ${installed}")
  endif()
elseif(MODE STREQUAL "fetchcontent")
  build_and_run(${here}/fetchcontent)
elseif(MODE STREQUAL "pkg-config")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  # Moved after installing: the .pc file must find the prefix by itself.
  file(RENAME ${prefix} ${WORK_DIR}/moved)
  set(ENV{PKG_CONFIG_PATH} "")
  file(GLOB_RECURSE pc_file ${WORK_DIR}/moved/*/letter_table.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
  execute_process(COMMAND pkg-config --cflags --libs letter_table
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND pkg-config --variable=libdir letter_table
                  OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The run path finds the library when it was built shared.
  run(${CXX_COMPILER} -std=c++20 ${here}/main.cpp
      ${here}/own_storage.cpp ${flags} -isystem ${other_copy}
      -Wl,-rpath,${libdir} -o ${WORK_DIR}/consumer)
  run(${WORK_DIR}/consumer)
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
