// What the library tells the compiler beyond the language: each hint named
// once, with one meaning on every compiler. Private to the library.
//
// A hint stays only where taking it away measurably raises the counted
// instructions of an operation (bench/measure.py --instructions), in the
// Release build or in a distribution's -O2 one; docs/performance.md lists
// each use and what taking it away costs.
#ifndef LETTER_TABLE_STORAGE_INTERNAL_HINTS_H_
#define LETTER_TABLE_STORAGE_INTERNAL_HINTS_H_

#include <cassert>

// Every call inside the function is inlined into it, recursively (but for
// calls to functions that refuse it): for a function that wraps a
// library's plain `static inline` functions, which a compiler may keep out
// of line. Whether the function itself is then inlined into its callers is
// the compiler's choice, as for any inline function.
#if defined(__GNUC__)
#define LETTER_TABLE_FLATTEN [[gnu::flatten]] inline
#else
#define LETTER_TABLE_FLATTEN inline
#endif

// Never inlined: for the rare end of a common operation (a probe past its
// first group, growth, an insert after a try-insert's miss), so that the
// common path holds nothing aside for it, and reaches it by a plain jump
// where it is the last thing done.
#if defined(__GNUC__)
#define LETTER_TABLE_OUT_OF_LINE [[gnu::noinline]]
#else
#define LETTER_TABLE_OUT_OF_LINE
#endif

// A variable of the library's own that its other objects read, declared
// hidden where it is declared, so that each read is one load relative to
// the code rather than one through the global offset table: hidden
// visibility given to the build applies to definitions, not to an
// `extern` declaration.
#if defined(__GNUC__)
#define LETTER_TABLE_HIDDEN __attribute__((visibility("hidden")))
#else
#define LETTER_TABLE_HIDDEN
#endif

// The optimiser may take `condition` as true and drop the code for the
// other case. A build without NDEBUG asserts it instead, so a false
// assumption stops a Debug build by name rather than misbehaving.
// Trap: `condition` must have no effect of its own; only Debug builds are
// sure to evaluate it.
#if !defined(NDEBUG)
#define LETTER_TABLE_ASSUME(condition) assert(condition)
#elif defined(__GNUC__)
#define LETTER_TABLE_ASSUME(condition) \
  ((condition) ? static_cast<void>(0) : __builtin_unreachable())
#else
#define LETTER_TABLE_ASSUME(condition) static_cast<void>(0)
#endif

#endif  // LETTER_TABLE_STORAGE_INTERNAL_HINTS_H_
