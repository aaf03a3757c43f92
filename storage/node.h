// The stored record and the link of a chain that holds it: what a bucket,
// its index and their users share.
#ifndef LETTER_TABLE_STORAGE_NODE_H_
#define LETTER_TABLE_STORAGE_NODE_H_

#include <cstdint>
#include <string>

#include "library.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

// The stored record: a byte-string key and its value.
struct Entry {
  std::string key;  // any bytes, any length, may be empty
  std::int32_t value = 0;
};

// One link of a chain, one heap allocation of its own. Made by a bucket's
// inserts, freed by whatever takes its entry away (`Remove`, `Erase`,
// `EraseIf`, `Clear`, the bucket's destruction); a node is never shared
// between lists, and never moves while its entry is stored.
struct Node {
  Entry entry;
  Node* prev = nullptr;  // nearer the head; null for the head node
  Node* next = nullptr;  // farther from the head; null for the last node
};

// A node is its entry and two links, nothing more: with libstdc++ on a
// 64-bit target, a 32-byte string, the value padded to 8 bytes and two
// pointers, 56 bytes.
static_assert(sizeof(Node) == sizeof(Entry) + 2 * sizeof(void*));

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_NODE_H_
