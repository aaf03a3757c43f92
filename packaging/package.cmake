# CPack: a TGZ of the whole install from any build, and from a shared build
# (the `deb` preset) the three Debian packages, one per install component.
# Included once, from cmake/install.cmake.
set(CPACK_PACKAGE_NAME letter-table)
set(CPACK_PACKAGE_VENDOR "The letter-table authors")
set(CPACK_PACKAGE_CONTACT "${letter_table_maintainer}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "string-keyed hash table with 27 letter-indexed buckets")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${letter_table_components})
set(CPACK_LETTER_TABLE_SHARED ${BUILD_SHARED_LIBS})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake)

# Debian packages, one per component, named and split as Debian ships a
# library: the run-time library under its SONAME, the development files,
# and the program.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE letter-table)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian's policy for a package's files: directories 0755, files 0644.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# shlibs: a program built against version V of the library needs at least
# V. The ABI policy (README) keeps every 2.x compatible with 2.0.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(letter_table_runtime_dependency
    "${letter_table_package_Runtime} (>= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${letter_table_package_Runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The library's directory is indexed by an ldconfig trigger. CPack also
# writes postinst and postrm scripts that run ldconfig for any package with
# a library in /usr/lib; lintian notes them (maintscript-calls-ldconfig),
# harmless beside the trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/triggers)
# The symbols file says in which version each exported function appeared,
# so that a program needs no newer library than the functions it calls.
# It is checked against the library at every shared build: a function
# exported or withdrawn without an entry in packaging/${letter_table_package_Runtime}.symbols
# fails the build.
find_program(LETTER_TABLE_DPKG_GENSYMBOLS dpkg-gensymbols)
if(BUILD_SHARED_LIBS AND LETTER_TABLE_DPKG_GENSYMBOLS)
  set(letter_table_symbols
      ${PROJECT_SOURCE_DIR}/packaging/${letter_table_package_Runtime}.symbols)
  add_custom_command(OUTPUT ${letter_table_packaging}/runtime/symbols
    COMMAND ${LETTER_TABLE_DPKG_GENSYMBOLS} -p${letter_table_package_Runtime}
      -v${PROJECT_VERSION} -e$<TARGET_FILE:letter_table_storage>
      -I${letter_table_symbols} -O${letter_table_packaging}/runtime/symbols
      -c4
    DEPENDS letter_table_storage ${letter_table_symbols}
    VERBATIM)
  add_custom_target(letter_table_symbols ALL
    DEPENDS ${letter_table_packaging}/runtime/symbols)
  list(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
       ${letter_table_packaging}/runtime/symbols)
endif()
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "\
${CPACK_PACKAGE_DESCRIPTION_SUMMARY} (library)
letter-table is a small C++20 library around a hash table with separate
chaining: one bucket per ASCII letter of a key's first byte, case ignored,
and one for every other key, each a doubly linked list with the newest
entry first.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${letter_table_package_Development})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${letter_table_package_Runtime} (= ${PROJECT_VERSION})")
# Version 1 shipped everything, headers included, in the package named
# letter-table, which now holds the program alone.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_BREAKS "letter-table (<< 2.0.0)")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_REPLACES "letter-table (<< 2.0.0)")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "\
${CPACK_PACKAGE_DESCRIPTION_SUMMARY} (development files)
letter-table is a small C++20 library around a hash table with separate
chaining: one bucket per ASCII letter of a key's first byte, case ignored,
and one for every other key, each a doubly linked list with the newest
entry first.

This package holds the headers, the static library, the link to the
shared library, and the files that CMake (find_package(letter_table)) and
pkg-config (letter_table) read.")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${letter_table_package_Program})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps cannot know the package of a library that is not yet
# installed, so the program's need for it is stated here, as shlibs says it.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "${letter_table_runtime_dependency}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "\
demonstration of a hash table with 27 letter-indexed buckets
letter-table runs a fixed script against one letter-indexed hash table:
seven inserts, five lookups, one removal and the same five lookups again,
printing each value found, or -1, on a line of its own.")

include(CPack)
