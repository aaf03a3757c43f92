// What every public header of the library needs before anything else: the
// language it is written in, which build of the library it is (checked or
// not), the mark of the functions the shared library exports, and the stop
// for a call that has nothing to work on.
#ifndef LETTER_TABLE_STORAGE_LIBRARY_H_
#define LETTER_TABLE_STORAGE_LIBRARY_H_

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "letter-table needs C++20 or later: compile with -std=c++20"
#endif

#include <cstdio>
#include <cstdlib>

// The checked build: 1 where the library was configured with
// `-D LETTER_TABLE_CHECKED=ON`, whose CMake target, package config and
// pkg-config file define it for everything that uses the library, so that
// inline code is checked alike; 0 otherwise. What it checks beyond every
// build is stated in storage/hash_table.h ("Misuse").
//
// A checked build keeps more in each bucket and each iterator, so its types
// live in the inline namespace `letter_table::checked`: a program and a
// library built one each way fail to link, rather than run and read each
// other's types wrongly. An unchecked build's types and exports are the
// same as ever.
#ifndef LETTER_TABLE_CHECKED
#define LETTER_TABLE_CHECKED 0
#endif

#if LETTER_TABLE_CHECKED
#define LETTER_TABLE_BUILD_NAMESPACE_BEGIN inline namespace checked {
#define LETTER_TABLE_BUILD_NAMESPACE_END }
#else
#define LETTER_TABLE_BUILD_NAMESPACE_BEGIN
#define LETTER_TABLE_BUILD_NAMESPACE_END
#endif

// Marks the functions that the shared library exports. It is built with
// hidden visibility, so nothing else of it (inline functions, standard
// library templates) becomes part of its interface.
#if defined(__GNUC__)
#define LETTER_TABLE_EXPORT __attribute__((visibility("default")))
#else
#define LETTER_TABLE_EXPORT
#endif

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace detail {

// Writes "letter_table::<function>: <reason>" and a newline to standard
// error and aborts: for a call that has no entry to work on, where going
// on would read or write memory that is not the container's.
[[noreturn]] inline void Stop(const char* function,
                              const char* reason) noexcept {
  // Best effort: the program stops either way.
  static_cast<void>(
      std::fprintf(stderr, "letter_table::%s: %s\n", function, reason));
  std::abort();
}

}  // namespace detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_LIBRARY_H_
