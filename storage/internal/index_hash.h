// The index's two hashes, of a key and of a node, both xxhash's XXH3 under
// a secret made once per process. Private to the library.
#ifndef LETTER_TABLE_STORAGE_INTERNAL_INDEX_HASH_H_
#define LETTER_TABLE_STORAGE_INTERNAL_INDEX_HASH_H_

#include <letter_table/storage/library.h>
#include <letter_table/storage/node.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hints.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace index_detail {

inline constexpr std::size_t kSecretSize = XXH3_SECRET_DEFAULT_SIZE;

// The process's secret, all zero until `MakeSecret` first runs. Read
// without a guard, on behalf of an index only, and every index is built
// after it is made.
alignas(64) extern constinit LETTER_TABLE_HIDDEN
    unsigned char g_secret[kSecretSize];

// What a secret is made from: 16 random bytes and the bytes of an
// address, with zeros after a narrower one.
using Seed = std::array<unsigned char, 24>;

// This process's seed: the kernel's random bytes for it, and an address
// that address-space layout randomisation moves, so that no fixed set of
// keys collides on every machine. The same on every call.
Seed ProcessSeed() noexcept;

// Makes the secret from `seed`. REQUIRES: no index exists yet, since every
// index is filed under the secret it was built with.
void MakeSecretFrom(const Seed& seed) noexcept;

// Makes the secret from the process's seed on first use, thread-safely,
// whatever ran before (static objects, other libraries' constructors,
// dlopen); later calls do nothing.
void MakeSecret() noexcept;

// Keys up to this long, nearly all, are hashed inline.
inline constexpr std::size_t kShortKey = 16;

// The hash of a key of at most kShortKey bytes, with no call: xxhash's
// entry point is a plain `static inline` function that compilers keep out
// of line; flattened, it is inlined whole, and the bound then removes its
// paths for longer keys.
LETTER_TABLE_FLATTEN std::uint64_t HashShortKey(std::string_view key) noexcept {
  LETTER_TABLE_ASSUME(key.size() <= kShortKey);
  return XXH3_64bits_withSecret(key.data(), key.size(), g_secret, kSecretSize);
}

// The hash of any key: a short key's inline, a longer one's through a
// call.
inline std::uint64_t HashKey(std::string_view key) noexcept {
  if (key.size() <= kShortKey) {
    return HashShortKey(key);
  }
  return XXH3_64bits_withSecret(key.data(), key.size(), g_secret, kSecretSize);
}

// The hash of a node, by its address, whose bytes are its identity.
inline std::uint64_t HashNode(const Node* node) noexcept {
  const std::size_t bytes = sizeof node;  // NOLINT(bugprone-sizeof-expression)
  return HashShortKey({reinterpret_cast<const char*>(&node), bytes});
}

}  // namespace index_detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_INTERNAL_INDEX_HASH_H_
