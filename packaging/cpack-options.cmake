# Read by cpack for each generator. The Debian packages split a shared
# library from its development files, so they need a shared build.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_LETTER_TABLE_SHARED)
  message(FATAL_ERROR
    "The Debian packages are built from a shared build: run "
    "`cmake --workflow --preset deb` from the source tree.")
endif()
