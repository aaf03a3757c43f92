# Install and packaging rules, included once from the top-level list file:
# the library, its headers, a CMake package, a pkg-config file and the
# licence, the program when it is built, and CPack's DEB and TGZ packages.
include(CMakePackageConfigHelpers)

set(letter_table_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/letter_table)
install(TARGETS letter_table_storage EXPORT letter_table_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET letter-table AND LETTER_TABLE_PROGRAM)
  install(TARGETS letter-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES storage/bucket_list.h storage/hash_table.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/letter_table/storage)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT letter_table_targets
        NAMESPACE letter_table::
        FILE letter_tableTargets.cmake
        DESTINATION ${letter_table_config_dir})
configure_package_config_file(cmake/letter_tableConfig.cmake.in
  ${PROJECT_BINARY_DIR}/letter_tableConfig.cmake
  INSTALL_DESTINATION ${letter_table_config_dir})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/letter_tableConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/letter_tableConfig.cmake
              ${PROJECT_BINARY_DIR}/letter_tableConfigVersion.cmake
        DESTINATION ${letter_table_config_dir})

# pkg-config: the prefix is found from the .pc file's own place, so the file
# stays right wherever the tree is installed or unpacked.
set(letter_table_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH letter_table_pc_to_prefix
     /prefix/${letter_table_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" letter_table_pc_to_prefix
       "${letter_table_pc_to_prefix}")
configure_file(cmake/letter_table.pc.in ${PROJECT_BINARY_DIR}/letter_table.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/letter_table.pc
        DESTINATION ${letter_table_pc_dir})

set(CPACK_PACKAGE_NAME letter-table)
set(CPACK_PACKAGE_VENDOR "The letter-table authors")
set(CPACK_PACKAGE_CONTACT
    "The letter-table authors <letter-table@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "string-keyed hash table with 27 letter-indexed buckets")
set(CPACK_PACKAGE_DESCRIPTION
    "letter-table is a small C++20 library (letter_table::storage) and a \
demonstration program around a hash table with separate chaining: one \
bucket per ASCII letter of a key's first byte, case ignored, and one for \
every other key, each a doubly linked list with the newest entry first. \
The package holds the program, the library, its headers, CMake and \
pkg-config files, and the licence.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_LICENSE MIT)
# Runtime dependencies are read off the binaries when Debian's tool for it
# (dpkg-dev) is there.
find_program(LETTER_TABLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LETTER_TABLE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
