// The stored record and the link of a chain that holds it: what a bucket,
// its index and their users share, and nothing else.
#ifndef LETTER_TABLE_STORAGE_NODE_H_
#define LETTER_TABLE_STORAGE_NODE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "library.h"

namespace letter_table {

// The stored record: a byte-string key and its value.
struct Entry {
  std::string key;  // any bytes, any length, may be empty
  std::int32_t value = 0;
};

// One link of a chain. Allocated by `BucketList::Insert`, freed by `Remove`
// and `Clear`; a node is never shared between lists.
struct Node {
  Entry entry;
  Node* prev = nullptr;  // nearer the head; null for the head node
  Node* next = nullptr;  // farther from the head; null for the last node
};

namespace detail {

// An iterator's node, null at the end, which a build without NDEBUG checks
// is there before `function` reads through it.
inline const Node* Entered(const Node* node, const char* function) noexcept {
#if !defined(NDEBUG)
  if (node == nullptr) {
    Stop(function, "the iterator is end() or default-constructed");
  }
#else
  static_cast<void>(function);
#endif
  return node;
}

// Exact byte equality, the same as `stored == key`, with no call for a key
// of up to 16 bytes, nearly every key: two overlapping loads a side cover
// every byte. Longer keys go to memcmp.
inline bool SameKey(const std::string& stored, std::string_view key) noexcept {
  const std::size_t n = key.size();
  if (stored.size() != n) {
    return false;
  }
  const char* a = stored.data();
  const char* b = key.data();
  const auto same = [a, b](std::size_t at, auto word) {
    decltype(word) other;
    std::memcpy(&word, a + at, sizeof word);
    std::memcpy(&other, b + at, sizeof other);
    return word == other;
  };
  if (n > 16) {
    return std::memcmp(a, b, n) == 0;
  }
  if (n >= 8) {
    return same(0, std::uint64_t{}) && same(n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return same(0, std::uint32_t{}) && same(n - 4, std::uint32_t{});
  }
  return n == 0 ||
         (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

}  // namespace detail

}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_NODE_H_
