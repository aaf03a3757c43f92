// The nodes of an indexed chain that a newer node with the same key hides,
// and how they follow each other. Private to the library.
//
// For each key stored more than once, its nodes form a doubly linked list,
// newest to oldest in chain order, kept as a slot per node, {node, newer,
// older}, in a table filed under the hash of the node's address. A key
// stored once has no link, so most indexes hold none and their table no
// array. Each step is O(1) expected: the newest node's leaving makes the
// next older one newest, and a hidden node leaves from between its
// neighbours.
#ifndef LETTER_TABLE_STORAGE_INTERNAL_DUPLICATE_LINKS_H_
#define LETTER_TABLE_STORAGE_INTERNAL_DUPLICATE_LINKS_H_

#include <letter_table/storage/library.h>
#include <letter_table/storage/node.h>

#include <cstddef>
#include <cstdint>

#include "index_hash.h"
#include "index_table.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace index_detail {

// One node's place among the nodes that share its key, newest to oldest.
struct DupLink {
  Node* node = nullptr;
  Node* newer = nullptr;  // null for the newest node with the key
  Node* older = nullptr;  // null for the oldest
};

// A link is filed under its node's hash.
struct ByNode {
  std::uint64_t operator()(const DupLink& link) const noexcept {
    return HashNode(link.node);
  }
};

class DuplicateLinks {
 public:
  // Room for the links that hiding one more node adds: two, where its key
  // had none. Throws std::bad_alloc with the links as they were.
  void ReserveForOneMore() { table_.Reserve(2); }

  // `newer`, just linked at the head of the chain, hides `older`, until
  // now the newest node with their key.
  // REQUIRES: room reserved by `ReserveForOneMore`.
  void Hide(Node* older, Node* newer) noexcept;

  // `newest` is leaving: returns the next older node with its key, which
  // takes its place as the newest, or null when it was its key's only node.
  // Most indexes hold no link, and ask nothing further.
  Node* Promote(const Node* newest) noexcept {
    return table_.size() == 0 ? nullptr : PromoteLinked(newest);
  }

  // `hidden`, hidden behind a newer node with its key, is leaving.
  // REQUIRES: `hidden` is hidden.
  void Forget(const Node* hidden) noexcept;

  // The link of `node`, null when its key is stored once.
  [[nodiscard]] const DupLink* LinkOf(const Node* node) const noexcept {
    return table_.size() == 0 ? nullptr : Find(node);
  }

  // After removals; never fails, and keeps the links where memory cannot
  // be had.
  void ShrinkIfSparse() noexcept { static_cast<void>(table_.ShrinkIfSparse()); }

  using LinkTable = Table<DupLink, ByNode>;
  [[nodiscard]] const LinkTable& table() const noexcept { return table_; }

 private:
  [[nodiscard]] const DupLink* Find(const Node* node) const noexcept;
  Node* PromoteLinked(const Node* newest) noexcept;
  [[nodiscard]] DupLink* MutableLinkOf(const Node* node) noexcept;
  void Add(const DupLink& link) noexcept;
  // `link` out of its key's list, its neighbours joined; a key left with
  // one node keeps no link.
  void Unlink(DupLink* link) noexcept;

  LinkTable table_;
};

}  // namespace index_detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_INTERNAL_DUPLICATE_LINKS_H_
