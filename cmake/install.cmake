# Install and packaging rules, included once from the top-level list file.
#
# Three install components, which are also the three Debian packages:
#   Runtime      the shared library                 libletter-table<SOVERSION>
#   Development  headers, the .so link, the static  libletter-table-dev
#                library, the CMake package and
#                the pkg-config file
#   Program      the program and its manual page    letter-table
# Each carries its copyright file and changelog in share/doc/<package>.
# `cmake --install <build> --component <name>` installs one of them.
include(CMakePackageConfigHelpers)

set(letter_table_maintainer
    "The letter-table authors <letter-table@users.noreply.invalid>")
# The Debian package of each component, whose name its doc directory takes.
set(letter_table_package_Runtime libletter-table${PROJECT_VERSION_MAJOR})
set(letter_table_package_Development libletter-table-dev)
set(letter_table_package_Program letter-table)
set(letter_table_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/letter_table)
set(letter_table_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(letter_table_packaging ${PROJECT_BINARY_DIR}/packaging)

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
install(FILES storage/bucket_list.h storage/hash_table.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/letter_table/storage
        COMPONENT Development)

# The CMake package: find_package(letter_table 2 [COMPONENTS storage]).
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
foreach(kind IN ITEMS system relocatable)
  if(kind STREQUAL "system")
    set(letter_table_pc_prefix /usr)
  else()
    set(letter_table_pc_prefix "\${pcfiledir}/${letter_table_pc_to_prefix}")
  endif()
  configure_file(cmake/letter_table.pc.in
                 ${letter_table_packaging}/pc-${kind}/letter_table.pc @ONLY)
endforeach()
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(letter_table_pc_kind system)
  else()
    set(letter_table_pc_kind relocatable)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${letter_table_pc_dir}\"
       TYPE FILE
       FILES \"${letter_table_packaging}/pc-\${letter_table_pc_kind}/letter_table.pc\")
  " COMPONENT Development)

# The program and its manual page, compressed as Debian installs pages.
find_program(LETTER_TABLE_GZIP gzip REQUIRED)
function(letter_table_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${LETTER_TABLE_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
if(TARGET letter-table AND LETTER_TABLE_PROGRAM)
  install(TARGETS letter-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT Program)
  configure_file(driver/letter-table.1.in
                 ${letter_table_packaging}/letter-table.1 @ONLY)
  letter_table_gzip(${letter_table_packaging}/letter-table.1
                    ${letter_table_packaging}/letter-table.1.gz)
  install(FILES ${letter_table_packaging}/letter-table.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Program)
  set(letter_table_components Runtime Development Program)
else()
  set(letter_table_components Runtime Development)
endif()

# The copyright file in Debian's machine-readable form, its licence text
# taken from LICENSE below the copyright line, and the changelog in Debian's
# form, made from CHANGELOG.md at build time.
file(READ LICENSE letter_table_license)
string(REGEX REPLACE "^.*Copyright \\(c\\) ([0-9]+) ([^\n]*)\n\n" ""
       letter_table_license_text "${letter_table_license}")
set(letter_table_copyright_year ${CMAKE_MATCH_1})
set(letter_table_copyright_holder ${CMAKE_MATCH_2})
string(REGEX REPLACE "\n+$" "" letter_table_license_text
       "${letter_table_license_text}")
string(REPLACE "\n\n" "\n.\n" letter_table_license_text
       "${letter_table_license_text}")
string(REPLACE "\n" "\n " letter_table_license_text
       " ${letter_table_license_text}")
file(WRITE ${letter_table_packaging}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: letter-table
Upstream-Contact: ${letter_table_maintainer}

Files: *
Copyright: ${letter_table_copyright_year} ${letter_table_copyright_holder}
License: Expat
${letter_table_license_text}
")
add_custom_command(OUTPUT ${letter_table_packaging}/changelog
  COMMAND ${CMAKE_COMMAND}
    -D CHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
    -D OUTPUT=${letter_table_packaging}/changelog
    -D SOURCE=letter-table
    -D MAINTAINER=${letter_table_maintainer}
    -P ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.cmake
  VERBATIM)
letter_table_gzip(${letter_table_packaging}/changelog
                  ${letter_table_packaging}/changelog.gz)
set(letter_table_docs ${letter_table_packaging}/changelog.gz)
if(TARGET letter-table AND LETTER_TABLE_PROGRAM)
  list(APPEND letter_table_docs ${letter_table_packaging}/letter-table.1.gz)
endif()
add_custom_target(letter_table_docs ALL DEPENDS ${letter_table_docs})
foreach(component IN LISTS letter_table_components)
  install(FILES ${letter_table_packaging}/copyright
                ${letter_table_packaging}/changelog.gz
          DESTINATION
            ${CMAKE_INSTALL_DATAROOTDIR}/doc/${letter_table_package_${component}}
          COMPONENT ${component})
endforeach()

# Stripping (`cmake --install --strip`, and CPack's packages) as Debian
# strips: CMake's own pass keeps the compiler's .comment and .note sections
# and leaves static archives alone.
function(letter_table_strip target component)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set(how --strip-debug --enable-deterministic-archives)
    set(dir ${CMAKE_INSTALL_LIBDIR})
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(how --strip-unneeded)
    set(dir ${CMAKE_INSTALL_LIBDIR})
  else()
    set(how "")
    set(dir ${CMAKE_INSTALL_BINDIR})
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" ${how}
        --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    " COMPONENT ${component})
endfunction()
if(BUILD_SHARED_LIBS)
  letter_table_strip(letter_table_storage Runtime)
else()
  letter_table_strip(letter_table_storage Development)
endif()
if(TARGET letter_table_storage_static)
  letter_table_strip(letter_table_storage_static Development)
endif()
if(TARGET letter-table AND LETTER_TABLE_PROGRAM)
  letter_table_strip(letter-table Program)
endif()

include(${PROJECT_SOURCE_DIR}/packaging/package.cmake)
