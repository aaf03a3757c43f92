# cmake -P script: installs the build into WORK_DIR/prefix, a prefix it was
# not configured for, and proves that the installed auto-load stub finds
# the printers there both ways gdb meets it: sourced by hand, and
# auto-loaded from beside the library that PROGRAM loads from the install.
# Variables: GDB, BUILD_DIR, PROGRAM, LIBDIR (relative), STUB (path of the
# stub below the prefix), WORK_DIR.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${err}")
endif()
set(stub ${prefix}/${STUB})
if(NOT EXISTS ${stub})
  message(FATAL_ERROR "no auto-load stub at ${stub}")
endif()
get_filename_component(stub_name ${stub} NAME)
set(want "letter_table::BucketList with 3 entries (cursor on \"kiwi\" = 2)")

function(run_gdb label)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
            ${GDB} -batch -nx -q -iex "set auto-load safe-path /" ${ARGN}
            -ex "break Inspect" -ex run
            -ex "print table.buckets._M_elems[10]" ${PROGRAM}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  string(FIND "${out}" "${want}" at)
  if(NOT result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${label}: gdb did not print ${want}\n"
                        "out:\n${out}\nerr:\n${err}")
  endif()
  message(STATUS "${label}: the printers loaded")
endfunction()

run_gdb("sourced by hand" -ex "source ${stub}")
# gdb's first place to look: beside the library's real file. There the
# stub's own place says nothing; the library's must.
file(GLOB libraries ${prefix}/${LIBDIR}/libletter_table.so.*.*.*)
list(GET libraries 0 library)
get_filename_component(library_name ${library} NAME)
file(COPY_FILE ${stub} ${prefix}/${LIBDIR}/${library_name}-gdb.py)
run_gdb("auto-loaded")
