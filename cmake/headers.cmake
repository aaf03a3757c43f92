# The headers a project includes, as <letter_table/storage/...>: installed
# by cmake/install.cmake, laid out alike in the build tree by the top-level
# list file, read by scripts/abi-dump. They include only each other, so
# these are all a user's compiler needs. This file names no other path:
# abi-dump takes every one it finds here.
set(letter_table_headers
  storage/bucket_list.h
  storage/checks.h
  storage/hash_table.h
  storage/key.h
  storage/library.h
  storage/node.h)
