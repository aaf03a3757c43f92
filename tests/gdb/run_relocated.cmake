# cmake -P script: where an install of the shared library puts gdb's
# auto-load stub, and what gdb makes of it there, each way docs/gdb.md
# gives. Installed into WORK_DIR/prefix, a prefix the build was not
# configured for, the stub is beside the library and nowhere else: gdb
# finds it there and, by its default auto-load safe-path, declines it and
# says so, and with the one line docs/gdb.md gives,
# add-auto-load-safe-path <the library's directory>, prints by the
# printers; the installed printers sourced by hand, the static library's
# line, print too. Installed under /usr (below a DESTDIR), the stub is in
# gdb's own auto-load directory, below the library's path, and nowhere
# else; that gdb loads it from there unasked, debian/tests/gdb-printers
# proves on the installed packages.
# Variables: GDB, BUILD_DIR, PROGRAM (linked against the shared library),
# LIBRARY (the library's file name), LIBDIR and DATADIR (relative to the
# prefix), WORK_DIR.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})

# Installs BUILD_DIR under `prefix` (below `destdir`, if not empty) and
# fails unless the one stub of the install is `stub`.
function(install_expecting_stub destdir prefix stub)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${destdir}
            ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install --prefix ${prefix} failed:\n${err}")
  endif()
  file(GLOB_RECURSE stubs ${destdir}${prefix}/*-gdb.py)
  if(NOT stubs STREQUAL "${destdir}${prefix}/${stub}")
    message(FATAL_ERROR "installed under ${prefix}, the stub should be "
                        "${prefix}/${stub} alone; the install holds: ${stubs}")
  endif()
  message(STATUS "under ${prefix}: the stub is ${prefix}/${stub}")
endfunction()

install_expecting_stub("" ${WORK_DIR}/prefix ${LIBDIR}/${LIBRARY}-gdb.py)
install_expecting_stub(${WORK_DIR}/destdir /usr
                       ${DATADIR}/gdb/auto-load/usr/${LIBDIR}/${LIBRARY}-gdb.py)

set(prefix ${WORK_DIR}/prefix)
set(stub ${prefix}/${LIBDIR}/${LIBRARY}-gdb.py)
set(want "letter_table::BucketList with 3 entries (cursor on \"kiwi\" = 2)")

# Runs PROGRAM, with the library of the install, under gdb as a user does
# (no init file, so every auto-load setting is gdb's default) with the gdb
# options given, and prints a bucket. `printed` is whether the printers
# must show it; if not, gdb must have said it declined the stub.
function(run_gdb label printed)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
            ${GDB} -batch -nx -q ${ARGN} -ex "break Inspect" -ex run
            -ex "print table.buckets._M_elems[10]" ${PROGRAM}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  string(FIND "${out}" "${want}" at)
  string(FIND "${err}" "File \"${stub}\" auto-loading has been declined"
         declined)
  if(NOT result EQUAL 0)
    set(failed "gdb failed (${result})")
  elseif(printed AND at EQUAL -1)
    set(failed "gdb did not print ${want}")
  elseif(NOT printed AND (NOT at EQUAL -1 OR declined EQUAL -1))
    set(failed "gdb should have declined ${stub} and printed the bucket raw")
  endif()
  if(failed)
    message(FATAL_ERROR "${label}: ${failed}\nout:\n${out}\nerr:\n${err}")
  endif()
  message(STATUS "${label}: as docs/gdb.md says")
endfunction()

run_gdb("nothing asked: gdb declines the stub" OFF)
run_gdb("add-auto-load-safe-path, the one line" ON
        -iex "add-auto-load-safe-path ${prefix}/${LIBDIR}")
run_gdb("the printers sourced by hand" ON
        -ex "source ${prefix}/${DATADIR}/letter_table/gdb/letter_table_printers.py")
