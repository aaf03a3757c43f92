# Install rules, included once from the top-level list file.
#
# Three install components; `cmake --install <build> --component <name>`
# installs one of them:
#   Runtime      the shared library
#   Development  headers, the .so link, the static library, the CMake
#                package, the pkg-config file, gdb's pretty-printers
#                (with an auto-load stub for a shared library) and the
#                documentation: the README, docs/ and the examples
#   Program      the program and its manual page
# Each carries the licence in GNUInstallDirs' DOCDIR (share/doc/letter_table),
# as any upstream install does; the Debian packages (debian/) lay
# themselves out as Debian's tools do, from a build whose DOCDIR is the
# -dev package's.
include(CMakePackageConfigHelpers)

set(letter_table_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/letter_table)
set(letter_table_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(letter_table_generated ${PROJECT_BINARY_DIR}/install)

# The library. Its namelink (libletter_table.so) serves only the linker, so
# it goes with the headers.
set(letter_table_libraries letter_table_storage)
if(TARGET letter_table_storage_static)
  list(APPEND letter_table_libraries letter_table_storage_static)
endif()
install(TARGETS ${letter_table_libraries} EXPORT letter_table_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES ${letter_table_headers}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/letter_table/storage
        COMPONENT Development)

# The CMake package: find_package(letter_table 4 [COMPONENTS storage]).
install(EXPORT letter_table_targets
        NAMESPACE letter_table::
        FILE letter_tableTargets.cmake
        DESTINATION ${letter_table_config_dir}
        COMPONENT Development)
configure_package_config_file(cmake/letter_tableConfig.cmake.in
  ${PROJECT_BINARY_DIR}/letter_tableConfig.cmake
  INSTALL_DESTINATION ${letter_table_config_dir})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/letter_tableConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/letter_tableConfig.cmake
              ${PROJECT_BINARY_DIR}/letter_tableConfigVersion.cmake
        DESTINATION ${letter_table_config_dir}
        COMPONENT Development)

# pkg-config. Installed under /usr, the file names /usr itself, so that
# pkg-config recognises the system directories and gives bare flags
# (-lletter_table). Anywhere else it finds its prefix from its own place,
# so an installed tree can be moved. The prefix is the one in force when
# installing, which `cmake --install --prefix` may change.
file(RELATIVE_PATH letter_table_pc_to_prefix
     /prefix/${letter_table_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" letter_table_pc_to_prefix
       "${letter_table_pc_to_prefix}")
# A checked library is used checked alike (storage/library.h).
set(letter_table_pc_cflags "")
if(LETTER_TABLE_CHECKED)
  set(letter_table_pc_cflags " -DLETTER_TABLE_CHECKED=1")
endif()
foreach(kind IN ITEMS system relocatable)
  if(kind STREQUAL "system")
    set(letter_table_pc_prefix /usr)
  else()
    set(letter_table_pc_prefix "\${pcfiledir}/${letter_table_pc_to_prefix}")
  endif()
  configure_file(cmake/letter_table.pc.in
                 ${letter_table_generated}/pc-${kind}/letter_table.pc @ONLY)
endforeach()
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(letter_table_pc_kind system)
  else()
    set(letter_table_pc_kind relocatable)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${letter_table_pc_dir}\"
       TYPE FILE
       FILES \"${letter_table_generated}/pc-\${letter_table_pc_kind}/letter_table.pc\")
  " COMPONENT Development)

# What an install makes from the prefix in force when installing
# (cmake/install_paths.cmake.in, configured below): the gdb stub, the
# documentation's link to the headers and the manual page.
set(letter_table_install_paths
    "include(\"${letter_table_generated}/install_paths.cmake\")")

# gdb's pretty-printers, loadable by hand; with a shared library, a stub
# named after the library's file loads them with it.
install(FILES gdb/letter_table_printers.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/letter_table/gdb
        COMPONENT Development)
if(BUILD_SHARED_LIBS)
  install(CODE "${letter_table_install_paths}
  letter_table_install_gdb_stub(\"$<TARGET_FILE_NAME:letter_table_storage>\")"
          COMPONENT Development)
endif()

# The documentation: the README and CHANGELOG.md, docs/ (the pages and the
# chart) and the examples, each a program cut from a ```cpp block of the
# README or a page (cmake/examples.cmake), made again whenever a page
# changes; a page added to docs/ is seen at the next build. The pages link
# to each other by relative paths, as in the source tree, and to the
# headers through a link (letter_table_install_doc_links).
file(GLOB letter_table_doc_pages CONFIGURE_DEPENDS docs/*.md)
set(letter_table_examples ${letter_table_generated}/examples)
add_custom_command(
  OUTPUT ${letter_table_examples}.stamp
  COMMAND ${CMAKE_COMMAND} -D README=${PROJECT_SOURCE_DIR}/README.md
          -D DOCS_DIR=${PROJECT_SOURCE_DIR}/docs
          -D OUTPUT_DIR=${letter_table_examples}
          -P ${PROJECT_SOURCE_DIR}/cmake/examples.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${letter_table_examples}.stamp
  DEPENDS README.md ${letter_table_doc_pages} cmake/examples.cmake
  COMMENT "Cutting the examples out of the README and docs/"
  VERBATIM)
add_custom_target(letter_table_examples ALL
                  DEPENDS ${letter_table_examples}.stamp)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Development)
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Development
        FILES_MATCHING PATTERN "*.md" PATTERN "*.svg")
install(DIRECTORY ${letter_table_examples}/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Development)
install(CODE "${letter_table_install_paths}
  letter_table_install_doc_links()" COMPONENT Development)

set(letter_table_components Runtime Development)
if(TARGET letter-table AND LETTER_TABLE_PROGRAM)
  install(TARGETS letter-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT Program)
  # The manual page is dated with its release: the date of this version's
  # entry in CHANGELOG.md, which the release writes. The page itself is
  # written when installing (letter_table_install_manual), as its SEE ALSO
  # names installed files by their paths.
  file(STRINGS CHANGELOG.md letter_table_release
       REGEX "^## ${PROJECT_VERSION} - [0-9]+-[0-9]+-[0-9]+$" LIMIT_COUNT 1)
  if(NOT letter_table_release)
    message(FATAL_ERROR "CHANGELOG.md has no dated entry for "
                        "${PROJECT_VERSION}, the date of its manual page")
  endif()
  string(REGEX REPLACE "^.* - " "" LETTER_TABLE_RELEASE_DATE
         "${letter_table_release}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md)
  install(CODE "${letter_table_install_paths}
  letter_table_install_manual()" COMPONENT Program)
  list(APPEND letter_table_components Program)
endif()

foreach(component IN LISTS letter_table_components)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT ${component})
endforeach()

# Last, once every value it takes is set.
configure_file(cmake/install_paths.cmake.in
               ${letter_table_generated}/install_paths.cmake @ONLY)
