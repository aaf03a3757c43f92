// The index's hash: xxhash's XXH3 under a secret made once per process.
// Private to the library.
#ifndef LETTER_TABLE_STORAGE_INDEX_HASH_H_
#define LETTER_TABLE_STORAGE_INDEX_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

// LETTER_TABLE_INLINE marks the few functions on a lookup's path, so that a
// lookup is one function with no call and few registers to save.
// LETTER_TABLE_FLATTEN is for the short key's hash: xxhash's functions are
// plain `static inline`, which a compiler may keep out of line; flattened,
// XXH3 becomes one function whose paths for longer keys the bound removes,
// small enough to inline. GCC flattens only a function it has not inlined
// yet, clang only one it inlines.
#if defined(__clang__)
#define LETTER_TABLE_INLINE [[gnu::always_inline]] inline
#define LETTER_TABLE_FLATTEN [[gnu::always_inline, gnu::flatten]] inline
#elif defined(__GNUC__)
#define LETTER_TABLE_INLINE [[gnu::always_inline]] inline
#define LETTER_TABLE_FLATTEN [[gnu::flatten]] inline
#else
#define LETTER_TABLE_INLINE inline
#define LETTER_TABLE_FLATTEN inline
#endif

namespace letter_table::index_detail {

// The process's secret, zero until `MakeSecret` first runs. Read without a
// guard only on behalf of an index, and every index is built after it.
alignas(64) extern constinit unsigned char g_secret[XXH3_SECRET_DEFAULT_SIZE];

// Makes the secret on first use, thread-safely, whatever ran before (static
// objects, other libraries' constructors, dlopen): from the kernel's random
// bytes for the process and an address that address-space layout
// randomisation moves, so that no fixed set of keys collides everywhere.
void MakeSecret() noexcept;

// Keys up to this long, nearly all, are hashed inline.
inline constexpr std::size_t kShortKey = 16;

// XXH3 of a key of at most kShortKey bytes, with no call.
LETTER_TABLE_FLATTEN std::uint64_t HashShortKey(std::string_view key) noexcept {
#if defined(__GNUC__)
  if (key.size() > kShortKey) {
    __builtin_unreachable();
  }
#endif
  return XXH3_64bits_withSecret(key.data(), key.size(), g_secret,
                                sizeof g_secret);
}

// XXH3 of any key, for the steps out of line.
inline std::uint64_t HashKey(std::string_view key) noexcept {
  return XXH3_64bits_withSecret(key.data(), key.size(), g_secret,
                                sizeof g_secret);
}

}  // namespace letter_table::index_detail

#endif  // LETTER_TABLE_STORAGE_INDEX_HASH_H_
