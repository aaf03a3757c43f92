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
// The bucket drives it by four verbs, and nothing else touches it:
//   Find     the newest node with a key; only reads (`FindValue`: the same
//            probe, answering with the value's address)
//   Reserve  the one step that may allocate: the probe for a key, and room
//            for a node with it at the slot the probe found, or a free one
//   Record   the node, now linked at the head, as the newest with its key
//   Forget   a node about to leave the chain, by its key or by itself;
//            then `Fit` rebuilds either table smaller once removals have
//            left it sparse
//
// Two tables (storage/index_table.h, which holds the load policy both
// follow):
//  - keys_: a slot per *distinct* key of the chain, naming the newest node
//    with that key, under XXH3 of the key (storage/index_hash.h);
//  - links_: its companion, empty until some key is stored more than once:
//    a slot per node of such a key, {node, newer, older}, under XXH3 of
//    the node's address, so that each such key's nodes form a doubly
//    linked list, newest to oldest in chain order. `Forget` then promotes
//    the next older node of a key, or unlinks a hidden one, in O(1).
//
// Memory, on 64-bit targets: the index object, 64 bytes; 9 bytes a key
// slot; and, for keys stored more than once, 25 bytes a link slot.
//
// Threads: `Find` writes nothing, and every index is built after the
// hash's secret is made, so every reader of an index sees the secret.
#ifndef LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
#define LETTER_TABLE_STORAGE_CHAIN_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "index_hash.h"
#include "index_table.h"
#include "key.h"
#include "node.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

namespace index_detail {

// One node's place among the nodes that share its key, newest to oldest.
struct DupLink {
  Node* node = nullptr;
  Node* newer = nullptr;  // null for the newest node with the key
  Node* older = nullptr;  // null for the oldest
};

// The test a key slot passes for `key`: its node holds that key.
inline auto HoldsKey(std::string_view key) noexcept {
  return
      [key](const Node* node) { return detail::SameKey(node->entry.key, key); };
}

}  // namespace index_detail

class ChainIndex {
 public:
  ChainIndex() noexcept = default;
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;
  ChainIndex(ChainIndex&&) = delete;
  ChainIndex& operator=(ChainIndex&&) = delete;
  ~ChainIndex() = default;

  // The index of the chain that starts at `head`. Throws std::bad_alloc,
  // with nothing allocated.
  static ChainIndex* Build(Node* head);

  // The key slot naming the newest node with `key`, null when the key is
  // absent. A short key's first group, where nearly every probe ends, is
  // probed inline; a longer key, or a probe that goes on, takes a call,
  // which hashes the key again: handing the hash over would cost every
  // inline lookup registers, for the few probes that go on.
  [[nodiscard]] Node* const* Find(std::string_view key) const noexcept {
    if (key.size() <= index_detail::kShortKey) {
      const auto first = FindFirstGroup(key, index_detail::HashShortKey(key));
      if (first.ended) {
        return first.found;
      }
    }
    return FindOutOfLine(key);
  }

  // The address of the value of the newest node with `key`, null when the
  // key is absent: `Find`, with the rest of a probe that goes on in a call
  // that hands back this same answer, so that a caller which returns it
  // saves nothing around the call.
  [[nodiscard]] std::int32_t* FindValue(std::string_view key) const noexcept {
    if (key.size() <= index_detail::kShortKey) {
      const auto first = FindFirstGroup(key, index_detail::HashShortKey(key));
      if (first.ended) {
        return first.found != nullptr ? &(*first.found)->entry.value : nullptr;
      }
    }
    return FindValueOutOfLine(key);
  }

  // What a stored key asks of `Reserve`: room for a node that hides it, as
  // `Insert` adds one, or nothing, as `TryInsert` leaves it.
  enum class IfStored { kHide, kKeep };

  // The one step that may allocate: the probe for `key`, and room for one
  // more node with it. For a stored key, links to hide its newest node
  // (none with kKeep); for an absent one, the first free key slot on its
  // probe: the first group's, taken as that group is probed, or, for a
  // probe that goes past it, found by walking the probe again (only an
  // insert seeks a free slot, not every lookup). A table that must grow is
  // rehashed first, and the room is the new key's slot in it. The first
  // group of a short key is probed inline, and the hash handed on to the
  // call for the rest. Throws std::bad_alloc with the index as it was, but
  // for room it may keep.
  [[nodiscard]] index_detail::Place Reserve(std::string_view key,
                                            IfStored if_stored) {
    if (key.size() > index_detail::kShortKey) {
      return ReserveLongKey(key, if_stored);
    }
    const std::uint64_t hash = index_detail::HashShortKey(key);
    const auto first = keys_.ProbeFirstGroup(hash, index_detail::HoldsKey(key));
    if (first.ended) {
      return RoomAt(first.place, if_stored);
    }
    return ReserveOutOfLine(key, hash, if_stored);
  }

  // The newest node with the key of `place`, which found it stored.
  [[nodiscard]] Node* NodeAt(const index_detail::Place& place) const noexcept {
    return keys_[place.at];
  }

  // `node`, just linked at the head of the chain with the key that `place`
  // was reserved for, is the newest with that key; the node it hides, if
  // any, is linked behind it.
  void Record(Node* node, const index_detail::Place& place) noexcept {
    if (place.found) {
      RecordDuplicate(node, place.at);
    } else {
      keys_.Fill(place.at, place.hash, node);
    }
  }

  // The newest node whose key equals `key`, out of the index (the next
  // older one with the key takes its place); null when there is none.
  Node* Forget(std::string_view key) noexcept;
  // `node`, of the chain and about to leave it, out of the index, whether
  // it is its key's newest node or hidden behind a newer one.
  void Forget(const Node* node) noexcept;

  // After removals: each table that they left sparse is rebuilt at the
  // size its slots need. Never fails: a table whose memory cannot be had
  // stays as it is.
  void Fit() noexcept {
    if (keys_.IsSparse()) {
      ShrinkKeys();
    }
    if (links_.IsSparse()) {
      ShrinkLinks();
    }
  }

 private:
  using KeyTable = index_detail::Table<Node*>;
  using LinkTable = index_detail::Table<index_detail::DupLink>;
  using Place = index_detail::Place;

  // Tests and debuggers read an index through storage/debug_access.h.
  friend struct DebugAccess;

  // The hash each table files a slot under: a key slot under its node's
  // key, a link under its node's address, whose bytes are its identity.
  static std::uint64_t HashOfKeySlot(const Node* node) noexcept {
    return index_detail::HashKey(node->entry.key);
  }
  static std::uint64_t HashOfNode(const Node* node) noexcept {
    const std::size_t bytes =
        sizeof node;  // NOLINT(bugprone-sizeof-expression)
    return index_detail::HashKey({reinterpret_cast<const char*>(&node), bytes});
  }
  static std::uint64_t HashOfLinkSlot(
      const index_detail::DupLink& link) noexcept {
    return HashOfNode(link.node);
  }
  // The same as functions that a rehash inlines.
  static auto KeySlotHash() noexcept {
    return [](const Node* node) noexcept { return HashOfKeySlot(node); };
  }
  static auto LinkSlotHash() noexcept {
    return [](const index_detail::DupLink& link) noexcept {
      return HashOfLinkSlot(link);
    };
  }

  // The first group of a short key's probe, under its `hash`: what `Find`
  // and `Reserve` probe inline.
  [[nodiscard]] KeyTable::FirstGroup FindFirstGroup(
      std::string_view key, std::uint64_t hash) const noexcept {
    return keys_.FindInFirstGroup(hash, index_detail::HoldsKey(key));
  }
  // The room for a node with the key whose probe ended at `place`.
  [[nodiscard]] Place RoomAt(const Place& place, IfStored if_stored) {
    if (place.found) {
      if (if_stored == IfStored::kHide && links_.growth_left() < 2) {
        GrowLinks();
      }
      return place;
    }
    return keys_.HasRoomAt(place) ? place : GrowKeys(place);
  }

  // `Find`'s and `FindValue`'s whole probes.
  [[nodiscard]] std::int32_t* FindValueOutOfLine(
      std::string_view key) const noexcept;
  [[nodiscard]] Node* const* FindOutOfLine(std::string_view key) const noexcept;
  // `Reserve` past the first group, under the key's `hash`; and for a
  // longer key.
  Place ReserveOutOfLine(std::string_view key, std::uint64_t hash,
                         IfStored if_stored);
  Place ReserveLongKey(std::string_view key, IfStored if_stored);
  // The key table rehashed with room for one more key, and the slot there
  // of the new key whose probe ended at `place`.
  Place GrowKeys(Place place);
  // The link table rehashed with room for two more links, at most the two
  // a duplicate adds.
  void GrowLinks();
  // Each table rebuilt at `CapacityFor(0)`, where the memory can be had.
  void ShrinkKeys() noexcept;
  void ShrinkLinks() noexcept;

  // `node` becomes key slot `at`'s node; the one it hides is linked behind.
  void RecordDuplicate(Node* node, std::size_t at) noexcept;
  // `node`, the newest with its key, whose key slot is `at`, out of the
  // index.
  void ForgetNewest(const Node* node, std::size_t at) noexcept;

  // The link of `node`, null when its key is stored once. Most indexes
  // hold no duplicate, and ask nothing further.
  [[nodiscard]] const index_detail::DupLink* LinkOf(
      const Node* node) const noexcept {
    return links_.size() == 0 ? nullptr : FindLink(node);
  }
  [[nodiscard]] index_detail::DupLink* LinkOf(const Node* node) noexcept {
    return const_cast<index_detail::DupLink*>(
        std::as_const(*this).LinkOf(node));
  }
  [[nodiscard]] const index_detail::DupLink* FindLink(
      const Node* node) const noexcept;
  void AddLink(const index_detail::DupLink& link) noexcept;
  // `link` out of its key's list, its neighbours joined; a key left with
  // one node keeps no link.
  void Unlink(index_detail::DupLink* link) noexcept;

  KeyTable keys_;
  LinkTable links_;
};

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
