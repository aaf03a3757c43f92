// The index that a crowded bucket keeps beside its chain: the newest node
// with a key, in expected O(1). Private to the library: nothing here is
// installed, and the public headers know the index only as an opaque
// `ChainIndex*`.
//
// Ownership: a bucket owns at most one index, made by `Build` and freed by
// `delete`; the index owns no node, it names the nodes that the chain
// owns. The chain stays exactly as it would be without it (newest first,
// duplicates kept, stable nodes, an order that never depends on a hash).
//
// What its slots mean: a key slot per *distinct* key of the chain, naming
// the newest node with that key, filed under the key's hash
// (index_hash.h); the nodes that newer ones hide are the duplicate links'
// (duplicate_links.h). How slots are found, filled and freed, and when a
// table grows or shrinks, is the tables' own (index_table.h).
//
// The bucket (storage/bucket_list.cpp) uses it by these verbs:
//   Build           the index of a chain
//   Find            the newest node with a key; only reads
//   PrepareInsert   before a node is made, the one step that may allocate:
//   PrepareNewKey   the probe for its key, and room for it
//   Commit          the node, now linked at the head, the newest with its
//                   key
//   Forget          a node about to leave the chain, by its key or itself
//   ShrinkIfSparse  after removals, each table rebuilt smaller once sparse
//
// Threads: `Find` writes nothing, and every index is built after the
// hash's secret is made, so every reader of an index sees the secret.
#ifndef LETTER_TABLE_STORAGE_INTERNAL_CHAIN_INDEX_H_
#define LETTER_TABLE_STORAGE_INTERNAL_CHAIN_INDEX_H_

#include <letter_table/storage/key.h>
#include <letter_table/storage/library.h>
#include <letter_table/storage/node.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "duplicate_links.h"
#include "index_hash.h"
#include "index_table.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

namespace index_detail {

// A key slot is filed under the hash of its node's key.
struct ByKey {
  std::uint64_t operator()(const Node* node) const noexcept {
    return HashKey(node->entry.key);
  }
};

// The test a key slot passes for `key`: its node holds that key.
inline auto HoldsKey(std::string_view key) noexcept {
  return
      [key](const Node* node) { return detail::SameKey(node->entry.key, key); };
}

// What a probe of the key table may seek (index_table.h, `Table::Find`):
// the slot of a key of at most kShortKey bytes, hashed inline; of any key;
// and the slot that names a node.
struct ShortKeySought {
  std::string_view key;
  [[nodiscard]] std::uint64_t Hash() const noexcept {
    return HashShortKey(key);
  }
  [[nodiscard]] bool Holds(const Node* node) const noexcept {
    return detail::SameKey(node->entry.key, key);
  }
};
struct KeySought {
  std::string_view key;
  [[nodiscard]] std::uint64_t Hash() const noexcept { return HashKey(key); }
  [[nodiscard]] bool Holds(const Node* node) const noexcept {
    return detail::SameKey(node->entry.key, key);
  }
};
struct NodeSought {
  const Node* node;
  [[nodiscard]] std::uint64_t Hash() const noexcept {
    return HashKey(node->entry.key);
  }
  [[nodiscard]] bool Holds(const Node* named) const noexcept {
    return named == node;
  }
};

}  // namespace index_detail

class ChainIndex {
 public:
  ChainIndex() noexcept = default;
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;
  ChainIndex(ChainIndex&&) = delete;
  ChainIndex& operator=(ChainIndex&&) = delete;
  ~ChainIndex() = default;

  // The index of the chain that starts at `head` (null for an empty one),
  // `length` nodes long, with room for `keys` distinct keys in all. Throws
  // std::bad_alloc, with nothing allocated.
  static ChainIndex* Build(Node* head, std::size_t length, std::size_t keys);

  // The newest node with `key`, null when the key is absent.
  [[nodiscard]] Node* Find(std::string_view key) const noexcept {
    Node* const* const slot = FindSlot(key);
    return slot != nullptr ? NodeIn(slot) : nullptr;
  }

  // The probe for `key`, whose hash is `hash`, as far as its first group
  // (index_table.h, `Table::ProbeFirstGroup`): the newest node with the key
  // found there, or null, and whether the probe ends there.
  struct FirstGroup {
    Node* found = nullptr;
    bool ended = false;
  };
  [[nodiscard]] FirstGroup ProbeFirstGroup(std::string_view key,
                                           std::uint64_t hash) const noexcept {
    const auto first = keys_.ProbeFirstGroup(hash, index_detail::HoldsKey(key));
    return {first.found != nullptr ? NodeIn(first.found) : nullptr,
            first.ended};
  }

  // What an insert of a key has prepared: the key's hash, its key slot (the
  // one found, or the free one it will take), and the newest node stored
  // with the key, null for a new key. Good until the next change to the
  // index.
  struct Prepared {
    std::uint64_t hash = 0;
    std::size_t at = 0;
    Node* stored = nullptr;
  };

  // What a stored key asks of `PrepareInsert`: room for a node that hides
  // it, as `Insert` adds one, or nothing, as `TryInsert` and
  // `InsertOrAssign` leave it.
  enum class IfStored { kHide, kKeep };

  // The probe for `key`, and room for one more node with it: links to hide
  // a stored key's newest node (none with kKeep), or a key slot for a new
  // key, each table grown first where it must. Throws std::bad_alloc, with
  // the index holding what it held, room it gained aside.
  [[nodiscard]] Prepared PrepareInsert(std::string_view key,
                                       IfStored if_stored) {
    if (key.size() > index_detail::kShortKey) {
      return PrepareLongKey(key, if_stored);
    }
    return PrepareInsert(key, index_detail::HashShortKey(key), if_stored);
  }
  // The same, for a key whose hash is `hash`.
  [[nodiscard]] Prepared PrepareInsert(std::string_view key, std::uint64_t hash,
                                       IfStored if_stored) {
    const index_detail::Place place =
        keys_.FindOrPrepareInsert(hash, index_detail::HoldsKey(key));
    if (!place.found) {
      return {hash, place.at, nullptr};
    }
    if (if_stored == IfStored::kHide) {
      links_.ReserveForOneMore();
    }
    return {hash, place.at, keys_[place.at]};
  }

  // The room for a new key whose hash is `hash`, which `Find` has just
  // missed. Throws std::bad_alloc as `PrepareInsert` does.
  [[nodiscard]] Prepared PrepareNewKey(std::uint64_t hash) {
    return {hash, keys_.PrepareInsert(hash), nullptr};
  }

  // `node`, just linked at the head of the chain with the key `prepared`
  // was made for, is the newest with that key.
  // REQUIRES: nothing else changed the index since `prepared` was made.
  void Commit(Node* node, const Prepared& prepared) noexcept {
    if (prepared.stored == nullptr) {
      keys_.Fill(prepared.at, prepared.hash, node);
      return;
    }
    keys_[prepared.at] = node;
    links_.Hide(prepared.stored, node);
  }

  // The newest node whose key equals `key`, out of the index (the next
  // older one with the key takes its place); null when there is none.
  Node* Forget(std::string_view key) noexcept;
  // `node`, of the chain and about to leave it, out of the index, whether
  // it is its key's newest node or hidden behind a newer one.
  void Forget(const Node* node) noexcept;

  // The distinct keys, one slot each.
  [[nodiscard]] std::size_t CountKeys() const noexcept { return keys_.size(); }

  // Whether `node`, of the chain, is hidden behind a newer node with its
  // key.
  [[nodiscard]] bool IsHidden(const Node* node) const noexcept {
    const index_detail::DupLink* const link = links_.LinkOf(node);
    return link != nullptr && link->newer != nullptr;
  }

  // Room for `keys` distinct keys in all. Throws std::bad_alloc with the
  // index as it was.
  void Reserve(std::size_t keys) {
    keys_.Reserve(keys > keys_.size() ? keys - keys_.size() : 0);
  }

  // After removals: each table that they left sparse is rebuilt at the
  // size its slots need. Never fails: a table whose memory cannot be had
  // stays as it is.
  void ShrinkIfSparse() noexcept {
    static_cast<void>(keys_.ShrinkIfSparse());
    links_.ShrinkIfSparse();
  }

 private:
  // The node of a full key slot, never null: saying so lets the compiler
  // drop a null test after a found slot, where a lookup would test twice.
  static Node* NodeIn(Node* const* slot) noexcept {
    Node* const node = *slot;
    LETTER_TABLE_ASSUME(node != nullptr);
    return node;
  }

  using KeyTable = index_detail::Table<Node*, index_detail::ByKey>;

  // Tests and debuggers read an index through debug_access.h.
  friend struct DebugAccess;

  // The key slot naming the newest node with `key`, null when the key is
  // absent.
  [[nodiscard]] Node* const* FindSlot(std::string_view key) const noexcept {
    if (key.size() > index_detail::kShortKey) {
      return FindSlotOfLongKey(key);
    }
    return keys_.Find(index_detail::ShortKeySought{key});
  }
  // `FindSlot` and `PrepareInsert` of a key too long to be hashed inline.
  LETTER_TABLE_OUT_OF_LINE [[nodiscard]] Node* const* FindSlotOfLongKey(
      std::string_view key) const noexcept;
  LETTER_TABLE_OUT_OF_LINE [[nodiscard]] Prepared PrepareLongKey(
      std::string_view key, IfStored if_stored);
  // `node`, the newest with its key, whose key slot is `at`, out of the
  // index.
  void ForgetNewest(const Node* node, std::size_t at) noexcept;

  KeyTable keys_;
  index_detail::DuplicateLinks links_;
};

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_INTERNAL_CHAIN_INDEX_H_
