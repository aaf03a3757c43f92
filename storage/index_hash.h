// The index's hash: xxhash's XXH3 under a secret made once per process.
// Private to the library.
#ifndef LETTER_TABLE_STORAGE_INDEX_HASH_H_
#define LETTER_TABLE_STORAGE_INDEX_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hints.h"
#include "library.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace index_detail {

inline constexpr std::size_t kSecretSize = XXH3_SECRET_DEFAULT_SIZE;

// The process's secret, all zero until `MakeSecret` first runs. Read
// without a guard, on behalf of an index only, and every index is built
// after it is made.
alignas(64) extern constinit unsigned char g_secret[kSecretSize];

// Makes the secret on first use, thread-safely, whatever ran before (static
// objects, other libraries' constructors, dlopen): from the kernel's random
// bytes for the process and an address that address-space layout
// randomisation moves, so that no fixed set of keys collides everywhere.
void MakeSecret() noexcept;

// Keys up to this long, nearly all, are hashed inline.
inline constexpr std::size_t kShortKey = 16;

// XXH3 of a key of at most kShortKey bytes, with no call. xxhash's entry
// point is a plain `static inline` function that compilers keep out of
// line; flattened, it is inlined whole, and the bound then removes its
// paths for longer keys, which leaves a few dozen instructions. Each hint
// holds instruction goals against node_hash_map (hits, misses, inserts,
// removals and counting; the benchmark's goal table, bench/measure.py
// --instructions, which a build without the hint misses). GCC also
// inlines the flattened function into its callers; clang keeps it a call.
LETTER_TABLE_FLATTEN std::uint64_t HashShortKey(std::string_view key) noexcept {
  LETTER_TABLE_ASSUME(key.size() <= kShortKey);
  return XXH3_64bits_withSecret(key.data(), key.size(), g_secret, kSecretSize);
}

// XXH3 of any key under the process's secret: a short key's inline, a
// longer one's through a call.
inline std::uint64_t HashKey(std::string_view key) noexcept {
  if (key.size() <= kShortKey) {
    return HashShortKey(key);
  }
  return XXH3_64bits_withSecret(key.data(), key.size(), g_secret, kSecretSize);
}

}  // namespace index_detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_INDEX_HASH_H_
