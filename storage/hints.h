// What the library tells the compiler beyond the language: each hint named
// once, with one meaning on every compiler. Private to the library.
//
// A hint stays only where taking it away measurably breaks a cost goal of
// the README's instruction counts; each use says which goal and by how much.
#ifndef LETTER_TABLE_STORAGE_HINTS_H_
#define LETTER_TABLE_STORAGE_HINTS_H_

#include <cassert>

// Inlined into every caller, whatever the compiler's own weighing of size
// against calls. For a step on a lookup's path, so that the lookup stays
// one function that saves no registers.
#if defined(__GNUC__)
#define LETTER_TABLE_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define LETTER_TABLE_ALWAYS_INLINE inline
#endif

// Every call inside the function is inlined into it, recursively, and the
// function itself into its callers: for a function that wraps a library's
// plain `static inline` functions, which a compiler may keep out of line.
#if defined(__GNUC__)
#define LETTER_TABLE_FLATTEN [[gnu::flatten]] inline
#else
#define LETTER_TABLE_FLATTEN inline
#endif

// The optimiser may take `condition` as true and drop the code for the
// other case. A build without NDEBUG asserts it instead, so a false
// assumption stops a Debug build by name rather than misbehaving.
// Trap: `condition` is evaluated in Debug builds only; it must have no
// effect of its own.
#if !defined(NDEBUG)
#define LETTER_TABLE_ASSUME(condition) assert(condition)
#elif defined(__GNUC__)
#define LETTER_TABLE_ASSUME(condition) \
  ((condition) ? static_cast<void>(0) : __builtin_unreachable())
#else
#define LETTER_TABLE_ASSUME(condition) static_cast<void>(0)
#endif

#endif  // LETTER_TABLE_STORAGE_HINTS_H_
