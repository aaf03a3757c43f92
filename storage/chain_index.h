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
//   Find     the newest node with a key (const: only reads)
//   Reserve  room for one more node with a key: the one step that may
//            allocate, all or nothing, done before the node exists
//   Record   the node, now linked at the head, as the newest with its key
//   Take     the newest node with a key, found and forgotten in one probe
//   Forget   any node about to be unlinked, a hidden duplicate included
//
// Two tables of one kind: a header, then a control byte per slot in groups
// of 16 (storage/index_group.h), then the slots, in one allocation.
//  - Keys: a slot per *distinct* key of the chain, naming the newest node
//    with that key, under XXH3 of the key (storage/index_hash.h).
//  - Links, only while some key is stored more than once: a slot per node
//    of such a key, {node, newer, older}, under XXH3 of the node's address:
//    a doubly linked list per key, newest to oldest in chain order, so that
//    `Take` promotes the next older node and `Forget` unlinks any duplicate
//    in O(1).
//  - A probe ends at the first group holding an empty slot, and at the
//    latest once it has visited every group, which debug builds assert.
//  - Load: at most 7/8 of a table's slots are full or tombstones, so every
//    probe meets an empty slot. A table with no room left is rehashed, each
//    key read from its node, to the smallest size that holds its full slots
//    at most half full: twice the size when they fill it; when tombstones
//    do, the same size or a smaller one, or twice the size if its full
//    slots alone fill more than half of it, after which a constant number
//    of keys never grows it again. Half full, so that the next rehash is as
//    many inserts away as this one moves keys.
//  - Freeing a slot never allocates: it becomes empty where its group still
//    holds an empty slot (no probe has gone past that group), else a
//    tombstone. A table never shrinks on removal; the bucket frees the
//    index whole when its chain falls below half the threshold.
//
// Memory, on 64-bit targets: a 32-byte header, a control byte and a
// `Node*` per key slot (9 bytes a slot, at most 7/8 of them in use); for
// keys stored more than once, a second 32-byte header and 25 bytes a slot.
//
// Threads: `Find` writes nothing, and every index is built after the
// hash's secret is made, so every reader of an index sees the secret.
#ifndef LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
#define LETTER_TABLE_STORAGE_CHAIN_INDEX_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "index_group.h"
#include "index_hash.h"
#include "node.h"

namespace letter_table {

namespace index_detail {

// A table's header. A multiple of 16 bytes (32 on 64-bit targets), so that
// the control bytes after it start 16-aligned, as the group loads need, and
// the slots after whole groups of them are aligned too.
struct alignas(16) TableHeader {
  explicit TableHeader(std::size_t slots) noexcept
      : capacity(slots), growth_left(slots - slots / 8) {}
  std::size_t capacity;          // slots: a power of two, at least a group
  std::size_t size = 0;          // full slots
  std::size_t growth_left;       // empty slots that may still fill
  TableHeader* links = nullptr;  // the key table's link table, or null
};
static_assert(sizeof(TableHeader) % kGroupWidth == 0);

// A table's control bytes and slots, const as its header is.
template <typename Header, typename T>
using ConstAs = std::conditional_t<std::is_const_v<Header>, const T, T>;
template <typename Header>
auto* CtrlOf(Header* table) noexcept {
  return reinterpret_cast<ConstAs<Header, ctrl_t>*>(table + 1);
}
template <typename Slot, typename Header>
auto* SlotsOf(Header* table) noexcept {
  static_assert(alignof(Slot) <= kGroupWidth);
  return reinterpret_cast<ConstAs<Header, Slot>*>(CtrlOf(table) +
                                                  table->capacity);
}

inline constexpr std::size_t kNone = ~std::size_t{0};
inline constexpr std::size_t kOnward = kNone - 1;

// Where a probe for `hash` ended: the slot it found, and the first free
// slot it passed, where a new key goes; kNone for either that it did not.
struct Place {
  std::uint64_t hash = 0;
  std::size_t found = kNone;
  std::size_t insert_at = kNone;
};

// The probe of every table: the first full slot under the hash's tag for
// which `same(slot)` holds, and the first free slot before it. It ends at a
// group holding an empty slot, or once it has visited every group; with
// kFirstGroupOnly, a probe that would go on past the first group ends with
// `found` kOnward.
template <typename Slot, bool kFirstGroupOnly = false, typename Same>
LETTER_TABLE_INLINE Place Probe(const TableHeader* table, std::uint64_t hash,
                                Same same) noexcept {
  Place place{hash};
  for (ProbeSeq seq(hash, table->capacity);;) {
    const Group group(CtrlOf(table) + seq.Offset());
    for (const std::size_t i : group.Match(TagOf(hash))) {
      // cppcheck-suppress useStlAlgorithm ; the loop is the one match loop
      if (same(SlotsOf<Slot>(table)[seq.Offset() + i])) {
        place.found = seq.Offset() + i;
        return place;
      }
    }
    if (const BitMask free = group.MatchFree();
        free && place.insert_at == kNone) {
      place.insert_at = seq.Offset() + *free;
    }
    if (group.MatchEmpty()) {
      return place;
    }
    if (kFirstGroupOnly) {
      place.found = kOnward;
      return place;
    }
    if (!seq.Next()) {
      assert(!"a probe visited every group and met no empty slot");
      return place;
    }
  }
}

// Fills free slot `at` of the probe for `hash` with `slot`.
template <typename Slot>
LETTER_TABLE_INLINE void Fill(TableHeader* table, std::size_t at,
                              std::uint64_t hash, const Slot& slot) noexcept {
  ctrl_t* const ctrl = CtrlOf(table);
  assert(at < table->capacity && ctrl[at] < 0);
  table->growth_left -= ctrl[at] == kEmpty ? 1U : 0U;
  ctrl[at] = TagOf(hash);
  ++table->size;
  SlotsOf<Slot>(table)[at] = slot;
}

// One node's place among the nodes that share its key, newest to oldest.
struct DupLink {
  Node* node = nullptr;
  Node* newer = nullptr;  // null for the newest node with the key
  Node* older = nullptr;  // null for the oldest
};

}  // namespace index_detail

class ChainIndex {
 public:
  using Place = index_detail::Place;

  // The index of the chain that starts at `head`. Throws std::bad_alloc,
  // with nothing allocated.
  static ChainIndex* Build(Node* head);
  static void Destroy(ChainIndex* index) noexcept;
  // An empty key table's header: only the index's own tables make one, in
  // front of their control bytes and slots.
  explicit ChainIndex(std::size_t capacity) noexcept : keys_(capacity) {}

  // The newest node whose key equals `key`, else null. The first group of
  // the probe, where nearly every probe ends, is inline; a longer probe,
  // or a longer key, takes a call.
  [[nodiscard]] LETTER_TABLE_INLINE Node* Find(
      std::string_view key) const noexcept {
    return Locate<true>(
        key, [this](const Place& place) { return NodeAt(place); },
        [this](std::string_view again) { return FindOutOfLine(again); });
  }

  // Room in `*index` for one more node with `key`: a key slot when the key
  // is new, links when it is stored already. A key table that must grow is
  // replaced, `*index` with it. Throws std::bad_alloc with the index as it
  // was, but for room it may keep. The probe is inline; growing is not.
  LETTER_TABLE_INLINE static Place Reserve(ChainIndex*& index,
                                           std::string_view key) {
    using index_detail::kNone;
    const Place place = index->Locate<false>(
        key, [](const Place& found) { return found; },
        [index](auto longer) { return index->LocateLongKey(longer); });
    const index_detail::TableHeader& keys = index->keys_;
    const bool room =
        place.found != kNone
            ? keys.links != nullptr && keys.links->growth_left >= 2
            : place.insert_at != kNone &&
                  (keys.growth_left != 0 ||
                   index_detail::CtrlOf(&keys)[place.insert_at] !=
                       index_detail::kEmpty);
    return room ? place : Grow(index, place);
  }

  // `node`, just linked at the head of the chain with the key that
  // `Reserve` placed, is the newest with that key. A new key, the common
  // case, takes its free slot inline.
  LETTER_TABLE_INLINE void Record(Node* node, const Place& place) noexcept {
    if (place.found != index_detail::kNone) {
      RecordDuplicate(node, place.found);
      return;
    }
    index_detail::Fill(&keys_, place.insert_at, place.hash, node);
  }

  // The newest node whose key equals `key`, out of the index (the next
  // older one with the key takes its place); null when there is none.
  Node* Take(std::string_view key) noexcept;

  // `node`, about to leave the chain, out of the index.
  void Forget(Node* node) noexcept;

 private:
  // Tests and debuggers read an index through storage/debug_access.h.
  friend struct DebugAccess;

  // The probe for `key` in the key table: `done(place)` once it has ended,
  // else `again(key)`, which probes out of line. The one place where keys
  // part by length: a key of up to kShortKey bytes, nearly every key, is
  // hashed, probed for and compared with no call, so that a lookup saves
  // no registers; a longer key goes out of line.
  template <bool kFirstGroupOnly, typename Done, typename Again>
  LETTER_TABLE_INLINE std::invoke_result_t<Done, const Place&> Locate(
      std::string_view key, Done done, Again again) const noexcept {
    if (key.size() <= index_detail::kShortKey) {
      const Place place = index_detail::Probe<Node*, kFirstGroupOnly>(
          &keys_, index_detail::HashShortKey(key), [key](const Node* node) {
            return detail::SameKey(node->entry.key, key);
          });
      if (!kFirstGroupOnly || place.found != index_detail::kOnward) {
        return done(place);
      }
    }
    return again(key);
  }
  // The whole probe out of line: for a longer key, or past the first group.
  [[nodiscard]] Place LocateLongKey(std::string_view key) const noexcept;
  [[nodiscard]] Node* FindOutOfLine(std::string_view key) const noexcept;
  [[nodiscard]] Node* NodeAt(const Place& place) const noexcept {
    return place.found != index_detail::kNone
               ? index_detail::SlotsOf<Node*>(&keys_)[place.found]
               : nullptr;
  }
  Node** Keys() noexcept { return index_detail::SlotsOf<Node*>(&keys_); }

  // `Reserve`'s allocations: links for a stored key, a larger (or swept)
  // key table for a new one.
  static Place Grow(ChainIndex*& index, Place place);
  void RecordDuplicate(Node* node, std::size_t at) noexcept;
  void Drop(Node* node, std::size_t at) noexcept;
  // The link table's slot for `node`, null when its key is stored once.
  index_detail::DupLink* LinkOf(const Node* node) noexcept;
  void AddLink(const index_detail::DupLink& link) noexcept;
  void DropLink(const index_detail::DupLink* link) noexcept;

  // The key table's header; its control bytes and slots follow the index
  // in the same allocation.
  index_detail::TableHeader keys_;
};
static_assert(sizeof(ChainIndex) == sizeof(index_detail::TableHeader));

}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
