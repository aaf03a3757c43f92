// What every public header of the library needs before anything else: the
// language it is written in, the mark of the functions the shared library
// exports, and the stop for a call that has nothing to work on.
#ifndef LETTER_TABLE_STORAGE_LIBRARY_H_
#define LETTER_TABLE_STORAGE_LIBRARY_H_

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "letter-table needs C++20 or later: compile with -std=c++20"
#endif

#include <cstdio>
#include <cstdlib>

// Marks the functions that the shared library exports. It is built with
// hidden visibility, so nothing else of it (inline functions, standard
// library templates) becomes part of its interface.
#if defined(__GNUC__)
#define LETTER_TABLE_EXPORT __attribute__((visibility("default")))
#else
#define LETTER_TABLE_EXPORT
#endif

namespace letter_table::detail {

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

}  // namespace letter_table::detail

#endif  // LETTER_TABLE_STORAGE_LIBRARY_H_
