// The index that a crowded bucket keeps beside its chain: the newest node
// with a key, in expected O(1). Private to the library: nothing here is
// installed, and the public headers know the index only as `ChainIndex*`.
//
// Ownership and cost: a bucket owns at most one index; the index owns no
// node, it names the nodes that the chain owns. The chain stays exactly as
// it would be without it (newest first, duplicates kept, stable nodes, an
// order that never depends on a hash).
//
// The bucket drives it, in this order, and nothing else touches it:
//   Build    the index of a chain, when the chain passes the threshold
//   Find     the newest node with a key (const: only reads); `Look` with
//            the hash too, for an insert of the key when it is absent
//   Locate   where a key is, or would go: the probe an insert starts with;
//            `PlaceFor` where a key `Look` did not find goes
//   MakeRoom room for one more node where the probe placed it: the one step
//            that may allocate, all or nothing, done before the node exists
//   Record   the node, now linked at the head, as the newest with its key
//   Take     the newest node with a key, found and forgotten in one probe
//   Forget   any node about to be unlinked, a hidden duplicate included
//   Shrink   a smaller key table, once removals leave it sparse
//
// Two tables (storage/index_table.h):
//  - Keys: a slot per *distinct* key of the chain, naming the newest node
//    with that key, under XXH3 of the key (storage/index_hash.h). The index
//    is this table, and keeps its link table in the table's spare word.
//  - Links, only once some key has been stored more than once: a slot per
//    node of such a key, {node, newer, older}, under XXH3 of the node's
//    address: a doubly linked list per key, newest to oldest in chain
//    order, so that `Take` promotes the next older node and `Forget`
//    unlinks any duplicate in O(1).
// A table that removals leave sparse (storage/index_table.h) is rebuilt
// smaller, where the memory can be had; the bucket frees the index whole
// when its chain falls below half the threshold.
//
// Memory, on 64-bit targets: a 32-byte header and 9 bytes a key slot; for
// keys stored more than once, a second header and 25 bytes a link slot.
//
// Threads: `Find` writes nothing, and every index is built after the
// hash's secret is made, so every reader of an index sees the secret.
#ifndef LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
#define LETTER_TABLE_STORAGE_CHAIN_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index_hash.h"
#include "index_table.h"
#include "node.h"

namespace letter_table {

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
  using Place = index_detail::Place;

  // The index of the chain that starts at `head`. Throws std::bad_alloc,
  // with nothing allocated.
  static ChainIndex* Build(Node* head);
  static void Destroy(ChainIndex* index) noexcept;

  // The newest node whose key equals `key`, else null.
  [[nodiscard]] Node* Find(std::string_view key) const noexcept {
    return Look(key).node;
  }

  // `Find`, with the key's hash: a short key's first group, where nearly
  // every probe ends, is probed inline; a longer key, or a probe that goes
  // on, takes a call.
  [[nodiscard]] detail::Lookup Look(std::string_view key) const noexcept {
    if (key.size() <= index_detail::kShortKey) {
      const std::uint64_t hash = index_detail::HashShortKey(key);
      const auto first =
          keys_.FindInFirstGroup(hash, index_detail::HoldsKey(key));
      if (first.ended) {
        return {first.found != nullptr ? *first.found : nullptr, hash};
      }
    }
    return LookOutOfLine(key);
  }

  // The probe for `key`: `found` with the slot of its newest node, else the
  // slot a new key takes. As in `Find`, a key of up to kShortKey bytes,
  // nearly every key, is hashed, probed for and compared inline; a longer
  // one takes a call.
  [[nodiscard]] Place Locate(std::string_view key) const noexcept {
    if (key.size() <= index_detail::kShortKey) {
      return keys_.Probe(index_detail::HashShortKey(key),
                         index_detail::HoldsKey(key));
    }
    return LocateOutOfLine(key);
  }

  // Where a key that `Look` did not find goes, under the hash it gave:
  // the place `Locate` would give, with no key compared again.
  [[nodiscard]] Place PlaceFor(std::uint64_t hash) const noexcept {
    return {hash, keys_.FreeSlot(hash)};
  }

  // Room in `*index` for one more node where `place`, from `Locate`, put
  // it: a key slot for a new key, links for a stored one. A key table that
  // must grow is replaced, `*index` with it, and the place returned is the
  // new key's in it. Throws std::bad_alloc with the index as it was, but
  // for room it may keep.
  [[nodiscard]] static Place MakeRoom(ChainIndex*& index, const Place& place) {
    if (place.found) {
      if (!index->HasLinkRoom()) {
        index->GrowLinks();
      }
      return place;
    }
    return index->keys_.HasRoomAt(place) ? place : GrowKeys(index, place);
  }

  // `node`, just linked at the head of the chain with the key that
  // `Locate` placed, is the newest with that key. A new key, the common
  // case, takes its free slot inline.
  void Record(Node* node, const Place& place) noexcept {
    if (place.found) {
      RecordDuplicate(node, place.at);
    } else {
      keys_.Fill(place.at, place.hash, node);
    }
  }

  // The newest node whose key equals `key`, out of the index (the next
  // older one with the key takes its place); null when there is none.
  Node* Take(std::string_view key) noexcept;

  // `node`, about to leave the chain, out of the index.
  void Forget(Node* node) noexcept;

  // Whether removals have left the key table well below what it was sized
  // for. (The link table is checked as links leave.)
  [[nodiscard]] bool IsSparse() const noexcept { return keys_.IsSparse(); }
  // Rebuilds `*index` with a key table of the size its keys need. Never
  // fails: when the memory cannot be had, `*index` stays as it is.
  static void Shrink(ChainIndex*& index) noexcept;

 private:
  using LinkTable = index_detail::Table<index_detail::DupLink>;
  using KeyTable = index_detail::Table<Node*, LinkTable*>;

  // Tests and debuggers read an index through storage/debug_access.h.
  friend struct DebugAccess;

  explicit ChainIndex(std::size_t capacity) noexcept : keys_(capacity) {}
  // An index of `capacity` key slots, all empty, and no links. Throws
  // std::bad_alloc.
  static ChainIndex* Create(std::size_t capacity);
  // As `Create`, but null when the memory cannot be had.
  static ChainIndex* TryCreate(std::size_t capacity) noexcept;

  // The hash each table files a slot under: a key slot under its node's
  // key, a link under its node's address.
  static std::uint64_t HashOfKeySlot(const Node* node) noexcept;
  static std::uint64_t HashOfNode(const Node* node) noexcept;
  static std::uint64_t HashOfLinkSlot(
      const index_detail::DupLink& link) noexcept;

  // The probes for any key, hashed by `HashKey`, of `Look` and `Locate`
  // for a longer key or one whose probe goes past its first group. They
  // hash the key again rather than take the inline hash: one call then
  // serves both cases, and the inline part, handing over nothing but the
  // key, saves no registers.
  [[nodiscard]] detail::Lookup LookOutOfLine(
      std::string_view key) const noexcept;
  [[nodiscard]] Place LocateOutOfLine(std::string_view key) const noexcept;

  // Whether the links take one more duplicate: at most two new links.
  [[nodiscard]] bool HasLinkRoom() const noexcept {
    return links() != nullptr && links()->growth_left() >= 2;
  }
  // A link table with room for two more links in place of the one there.
  void GrowLinks();
  // A key table with room for one more key in place of `*index`'s, and
  // the slot there of the new key that `place` placed.
  static Place GrowKeys(ChainIndex*& index, Place place);
  // `*index`'s keys rehashed into `to`, a new index with room for them,
  // and its links handed over; `to` then replaces it.
  static void MoveInto(ChainIndex*& index, ChainIndex* to) noexcept;

  // `node` becomes key slot `at`'s node; the one it hides is linked behind.
  void RecordDuplicate(Node* node, std::size_t at) noexcept;
  // `node`, the newest with its key, whose slot is `at`, out of the index.
  void ForgetNewest(Node* node, std::size_t at) noexcept;
  // `node`, hidden behind a newer node with its key, out of the index.
  void ForgetHidden(const Node* node) noexcept;

  // The probe for `node`'s link, found when its key is stored more than
  // once. Most indexes hold no duplicate, and ask nothing further.
  [[nodiscard]] Place LinkPlace(const Node* node) const noexcept {
    const LinkTable* const table = links();
    return table == nullptr || table->size() == 0 ? Place{} : ProbeLinks(node);
  }
  [[nodiscard]] Place ProbeLinks(const Node* node) const noexcept;
  // The link of `node`, null when its key is stored once.
  [[nodiscard]] index_detail::DupLink* LinkOf(const Node* node) const noexcept;
  void AddLink(const index_detail::DupLink& link) noexcept;
  // Link slot `at` out of its key's list, its neighbours joined.
  void UnlinkAt(std::size_t at) noexcept;

  // The link table, null until a key is stored twice.
  [[nodiscard]] LinkTable*& links() noexcept { return keys_.extra(); }
  [[nodiscard]] LinkTable* links() const noexcept { return keys_.extra(); }

  KeyTable keys_;  // the only member: its control bytes and slots follow
};

}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
