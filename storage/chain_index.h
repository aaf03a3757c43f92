// The index that a crowded bucket keeps beside its chain. Private to the
// library: nothing here is installed, and the public headers know the index
// only as `ChainIndex*`.
//
// Ownership and cost: a bucket owns at most one index, one allocation that
// holds a header, a control byte per slot and a `Node*` per slot, plus,
// once some key is stored twice, a second such table of duplicate links.
// The index owns no node; it names the nodes that the chain owns.
//
// Why an index beside the chain, not instead of it: the chain is the
// contract (newest first, duplicates kept, stable nodes, a cursor, iteration
// whose order never depends on a hash). The index only answers "which node
// is the newest with this key" in expected O(1), and the chain stays exactly
// as it would be without it.
//
// The key table. Open addressing over the *distinct* keys of the chain, one
// slot each, naming the newest node with that key:
//  - Hash: XXH3 of the key's bytes, seeded from per-process randomness, so
//    that no fixed set of keys collides on every machine. The seed is the
//    process's, not the index's: a lookup then hashes while the bucket's
//    index is still being loaded. The low 7 bits (H2) are the slot's tag;
//    the rest (H1) choose the first group of the probe.
//  - Control bytes, one per slot: kEmpty, kDeleted (a tombstone) or a full
//    slot's 7-bit tag. Slots come in aligned groups of 16, whose control
//    bytes one SSE2 compare matches at once: a lookup compares a key only
//    where the tag matches (a false match costs 1 in 128 per full slot).
//  - Probing: group by group, with triangular steps (g, g+1, g+3, g+6, ...)
//    that visit every group of a power-of-two count once. A lookup stops at
//    the first group holding an empty slot.
//  - Load: at most 7/8 of the slots are full or tombstones, so every probe
//    ends. The `Insert` that finds no room rehashes the table, each key
//    from its node: to twice the size when keys fill it, to the size that
//    holds its keys at most half full when tombstones did (the same size,
//    or smaller). Only an `Insert` does that: it may allocate.
//  - Removal never allocates: a slot becomes kEmpty where its group already
//    holds an empty slot (no probe ever passed that group), else a
//    tombstone, which the next rehash sweeps away. Removal never shrinks
//    the table; it is freed whole when its chain falls below half the
//    threshold.
//
// Duplicate links. The key table names only the newest node of a key. When
// a key is stored more than once, every node of that key gets a record
// {node, newer, older} in a second table, keyed by the node's address: a
// doubly linked list per key, newest to oldest, in chain order. So
// `Remove` promotes the next older duplicate in O(1), and `Erase` of any
// duplicate, hidden or not, unlinks it in O(1). A key stored once has no
// record, which keeps the common case at one table and 9 bytes a slot.
#ifndef LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
#define LETTER_TABLE_STORAGE_CHAIN_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bucket_list.h"

namespace letter_table {

namespace index_detail {

using ctrl_t = std::int8_t;
// A full slot's control byte is its tag, 0..127; the others are negative.
inline constexpr ctrl_t kEmpty = -128;
inline constexpr ctrl_t kDeleted = -2;
inline constexpr std::size_t kGroupWidth = 16;

// The positions of a group whose control bytes matched, lowest first.
class BitMask {
 public:
  explicit BitMask(std::uint32_t bits) noexcept : bits_(bits) {}
  explicit operator bool() const noexcept { return bits_ != 0; }
  [[nodiscard]] std::size_t Lowest() const noexcept {
    return static_cast<std::size_t>(__builtin_ctz(bits_));
  }
  void DropLowest() noexcept { bits_ &= bits_ - 1; }

 private:
  std::uint32_t bits_;
};

// The 16 control bytes of one group, matched all at once.
class Group {
 public:
#if defined(__SSE2__)
  explicit Group(const ctrl_t* ctrl) noexcept
      : bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ctrl))) {}
#else
  explicit Group(const ctrl_t* ctrl) noexcept {
    std::memcpy(bytes_, ctrl, kGroupWidth);
  }
#endif
  [[nodiscard]] BitMask Match(ctrl_t tag) const noexcept {
#if defined(__SSE2__)
    return BitMask(static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_set1_epi8(static_cast<char>(tag)), bytes_))));
#else
    return Where([tag](ctrl_t c) { return c == tag; });
#endif
  }
  [[nodiscard]] BitMask MatchEmpty() const noexcept { return Match(kEmpty); }
  // Empty slots and tombstones: every control byte with its sign bit set.
  [[nodiscard]] BitMask MatchNonFull() const noexcept {
#if defined(__SSE2__)
    return BitMask(static_cast<std::uint32_t>(_mm_movemask_epi8(bytes_)));
#else
    return Where([](ctrl_t c) { return c < 0; });
#endif
  }

 private:
#if defined(__SSE2__)
  __m128i bytes_;
#else
  template <typename Pred>
  BitMask Where(Pred pred) const noexcept {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kGroupWidth; ++i) {
      bits |= pred(bytes_[i]) ? std::uint32_t{1} << i : 0U;
    }
    return BitMask(bits);
  }
  ctrl_t bytes_[kGroupWidth];
#endif
};

// What every table keeps in its header. The control bytes follow the
// header in the same allocation, then the slots.
struct TableShape {
  std::size_t capacity = 0;     // slots: a power of two, at least 16
  std::size_t size = 0;         // full slots
  std::size_t growth_left = 0;  // empty slots that may still fill
};

// Full slots and tombstones together stay at or below 7/8 of the slots.
constexpr std::size_t MaxLoad(std::size_t capacity) noexcept {
  return capacity - capacity / 8;
}

// The smallest capacity that holds `count` full slots.
constexpr std::size_t CapacityFor(std::size_t count) noexcept {
  std::size_t capacity = kGroupWidth;
  while (MaxLoad(capacity) < count) {
    capacity *= 2;
  }
  return capacity;
}

constexpr std::size_t H1(std::uint64_t hash) noexcept {
  return static_cast<std::size_t>(hash >> 7U);
}
constexpr ctrl_t H2(std::uint64_t hash) noexcept {
  return static_cast<ctrl_t>(hash & 0x7FU);
}

// A 64-bit finaliser (MurmurHash3's): every input bit reaches every output
// bit, so that a pointer's high bits choose groups and its low bits tags.
constexpr std::uint64_t Mix(std::uint64_t x) noexcept {
  x ^= x >> 33U;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33U;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33U;
  return x;
}

// One open-addressing table in one allocation: `Header` (a TableShape,
// aligned to 16 so that the control bytes after it are too), then
// `capacity` control bytes, then `capacity` slots of `Slot`.
template <typename Header, typename Slot>
class Table {
 public:
  static_assert(sizeof(Header) % kGroupWidth == 0);

  static ctrl_t* Ctrl(const Header* table) noexcept {
    return reinterpret_cast<ctrl_t*>(
        const_cast<char*>(reinterpret_cast<const char*>(table)) +
        sizeof(Header));
  }
  static Slot* Slots(const Header* table) noexcept {
    return reinterpret_cast<Slot*>(Ctrl(table) + table->capacity);
  }

  // A new, empty table. Throws std::bad_alloc.
  static Header* Create(std::size_t capacity) {
    void* block = ::operator new(Bytes(capacity));
    // cppcheck-suppress legacyUninitvar ; a placement new, not a read
    Header* const table = ::new (block) Header();
    table->capacity = capacity;
    Clear(table);
    return table;
  }

  static void Destroy(Header* table) noexcept {
    table->~Header();
    ::operator delete(static_cast<void*>(table));
  }

  // Empties every slot, keeping the capacity.
  static void Clear(Header* table) noexcept {
    std::memset(Ctrl(table), kEmpty, table->capacity);
    table->size = 0;
    table->growth_left = MaxLoad(table->capacity);
  }

  // The first full slot, in probe order from `hash`, whose tag matches and
  // for which `eq(slot)` holds; null when the probe meets an empty slot
  // first. Kept to a few live values, so that a lookup needs no registers
  // saved: the slots' address is worked out only on a matching tag.
  template <typename Eq>
  static Slot* Find(const Header* table, std::uint64_t hash, Eq&& eq) noexcept {
    const ctrl_t* ctrl = Ctrl(table);
    const std::size_t mask = table->capacity / kGroupWidth - 1;
    const ctrl_t tag = H2(hash);
    std::size_t group = H1(hash) & mask;
    // The steps visit every group once: a table without an empty slot
    // (never so while the load limit holds) still ends the search.
    for (std::size_t step = 1;; ++step) {
      const Group bytes(ctrl + group * kGroupWidth);
      for (BitMask match = bytes.Match(tag); match; match.DropLowest()) {
        Slot* slot = Slots(table) + group * kGroupWidth + match.Lowest();
        if (eq(*slot)) {
          return slot;
        }
      }
      if (bytes.MatchEmpty() || step > mask) {
        return nullptr;
      }
      group = (group + step) & mask;
    }
  }

  // Where a probe for `hash` ends: the matching slot, if any, and the
  // first empty slot or tombstone it passed, where the key would go.
  struct Position {
    Slot* found = nullptr;
    std::size_t free = static_cast<std::size_t>(-1);
  };
  template <typename Eq>
  static Position FindOrFree(const Header* table, std::uint64_t hash,
                             Eq&& eq) noexcept {
    Position position;
    const ctrl_t* ctrl = Ctrl(table);
    const std::size_t mask = table->capacity / kGroupWidth - 1;
    const ctrl_t tag = H2(hash);
    std::size_t group = H1(hash) & mask;
    for (std::size_t step = 1;; ++step) {
      const std::size_t first = group * kGroupWidth;
      const Group bytes(ctrl + first);
      for (BitMask match = bytes.Match(tag); match; match.DropLowest()) {
        Slot* slot = Slots(table) + first + match.Lowest();
        if (eq(*slot)) {
          position.found = slot;
          return position;
        }
      }
      if (const BitMask free = bytes.MatchNonFull();
          free && position.free == static_cast<std::size_t>(-1)) {
        position.free = first + free.Lowest();
      }
      if (bytes.MatchEmpty() || step > mask) {
        return position;
      }
      group = (group + step) & mask;
    }
  }

  // Stores `value` at `at`, an empty slot or tombstone that a probe for
  // `hash` found first.
  static Slot* InsertAt(Header* table, std::size_t at, std::uint64_t hash,
                        Slot value) noexcept {
    ctrl_t* ctrl = Ctrl(table);
    if (ctrl[at] == kEmpty) {
      --table->growth_left;
    }
    ctrl[at] = H2(hash);
    ++table->size;
    Slot* slot = Slots(table) + at;
    *slot = value;
    return slot;
  }

  // Stores `value` in the first empty slot or tombstone of its probe.
  // Trap: needs `growth_left > 0`; the caller reserves room beforehand.
  static Slot* Insert(Header* table, std::uint64_t hash, Slot value) noexcept {
    ctrl_t* ctrl = Ctrl(table);
    const std::size_t groups = table->capacity / kGroupWidth;
    std::size_t group = H1(hash) & (groups - 1);
    for (std::size_t step = 1;; ++step) {
      const std::size_t first = group * kGroupWidth;
      const BitMask free = Group(ctrl + first).MatchNonFull();
      if (free) {
        return InsertAt(table, first + free.Lowest(), hash, value);
      }
      group = (group + step) & (groups - 1);
    }
  }

  // Frees `slot`. Where its group still holds an empty slot, no probe has
  // ever gone past the group, so the slot can be empty again; otherwise a
  // tombstone keeps later probes going.
  static void Erase(Header* table, const Slot* slot) noexcept {
    ctrl_t* ctrl = Ctrl(table);
    const auto at = static_cast<std::size_t>(slot - Slots(table));
    const std::size_t first = at - at % kGroupWidth;
    if (Group(ctrl + first).MatchEmpty()) {
      ctrl[at] = kEmpty;
      ++table->growth_left;
    } else {
      ctrl[at] = kDeleted;
    }
    --table->size;
  }

  // Calls `visit(slot)` for every full slot.
  template <typename Visit>
  static void ForEach(const Header* table, Visit&& visit) noexcept {
    const ctrl_t* ctrl = Ctrl(table);
    Slot* slots = Slots(table);
    for (std::size_t i = 0; i < table->capacity; ++i) {
      if (ctrl[i] >= 0) {
        visit(slots[i]);
      }
    }
  }

  // A table holding everything in `table` and room for `more` slots
  // besides: twice the size when keys fill it, else the size that holds
  // them at most half full, when tombstones rather than keys used the room
  // up. `hash_of(slot)` rehashes each slot. Throws std::bad_alloc, with
  // `table` untouched.
  template <typename HashOf>
  static Header* Regrown(const Header* table, std::size_t more,
                         HashOf&& hash_of) {
    const std::size_t needed = 2 * (table->size + more);
    std::size_t capacity = table->capacity;
    if (needed > MaxLoad(capacity)) {
      capacity *= 2;
    } else {
      while (capacity > kGroupWidth && needed <= MaxLoad(capacity / 2)) {
        capacity /= 2;
      }
    }
    Header* grown = Create(capacity);
    ForEach(table,
            [&](const Slot& slot) { Insert(grown, hash_of(slot), slot); });
    return grown;
  }

 private:
  static std::size_t Bytes(std::size_t capacity) noexcept {
    // A slot may well be a pointer: the key table's slots are `Node*`.
    return sizeof(Header) + capacity +
           capacity * sizeof(Slot);  // NOLINT(bugprone-sizeof-expression)
  }
};

}  // namespace index_detail

// One node's place among the nodes that share its key, newest to oldest.
struct DupLink {
  Node* node = nullptr;
  Node* newer = nullptr;  // null for the newest node with the key
  Node* older = nullptr;  // null for the oldest
};

// The duplicate links' table: records keyed by their node's address.
class alignas(16) DupTable : public index_detail::TableShape {};

// The key table's header; `BucketList::index_` points at it.
class alignas(16) ChainIndex : public index_detail::TableShape {
 public:
  // Null until some key of the chain is stored twice.
  DupTable* dups = nullptr;

  // The newest node whose key equals `key`, else null.
  [[nodiscard]] static const Node* Find(const ChainIndex& index,
                                        std::string_view key) noexcept;

  // Takes `node`, about to leave the chain, out of the index: a key's slot
  // passes to its next older node, and the links around a duplicate close.
  static void Drop(ChainIndex& index, Node* node) noexcept;

  // Finds the newest node whose key equals `key` and takes it out of the
  // index, as `Drop` does; null when there is none.
  static Node* Take(ChainIndex& index, std::string_view key) noexcept;

  // Frees the index and its duplicate links.
  static void Destroy(ChainIndex* index) noexcept;

  class InsertPlan;

  // What an index holds, for tests and debuggers: all zero without one.
  struct Shape {
    std::size_t capacity = 0;  // slots of the key table
    std::size_t keys = 0;      // distinct keys
    std::size_t tombstones = 0;
    std::size_t room = 0;       // keys it takes before it must grow
    std::size_t links = 0;      // nodes of keys stored more than once
    std::size_t link_room = 0;  // links it takes before they must grow
  };
  [[nodiscard]] static Shape ShapeOf(const BucketList& list) noexcept;

  // The first difference between `list`'s index and its chain: every
  // distinct key in exactly one slot, naming its newest node, reachable by
  // its probe; every duplicate linked in chain order; the counts and the
  // threshold kept. "" when they agree. For tests and debugging: O(n), and
  // it allocates.
  [[nodiscard]] LETTER_TABLE_EXPORT static std::string Audit(
      const BucketList& list);

  // The slot of the newest node whose key equals `key`, which hashes to
  // `hash`, else null.
  static Node** FindKey(const ChainIndex& index, std::uint64_t hash,
                        std::string_view key) noexcept;
  // The same, hashing `key` itself: the lookups' fast path.
  static Node** Lookup(const ChainIndex& index, std::string_view key) noexcept;
};

// What one `Insert` into an indexed (or about to be indexed) bucket needs,
// had before the node exists: a new index when the chain passes the
// threshold, a larger key table or duplicate table when they are full, and
// where the key already stands. Nothing the bucket's callers can see
// changes until `Commit`; a plan that is never committed frees what it
// allocated.
class ChainIndex::InsertPlan {
 public:
  // Throws std::bad_alloc, with the bucket untouched.
  InsertPlan(BucketList& list, std::string_view key);
  ~InsertPlan();
  InsertPlan(const InsertPlan&) = delete;
  InsertPlan& operator=(const InsertPlan&) = delete;
  InsertPlan(InsertPlan&&) = delete;
  InsertPlan& operator=(InsertPlan&&) = delete;

  // Links `node`, filled with the plan's key, at the head of the chain and
  // indexes it as the newest with its key.
  void Commit(Node* node) noexcept;

 private:
  void Build(std::string_view key);

  BucketList& list_;
  ChainIndex* index_ = nullptr;     // the index to commit into
  ChainIndex* replaced_ = nullptr;  // the old index, when `index_` regrew it
  DupTable* dups_ = nullptr;        // a regrown duplicate table, or null
  std::uint64_t hash_ = 0;
  Node** found_ = nullptr;  // the slot of the key's newest node, or null
  std::size_t free_ = static_cast<std::size_t>(-1);  // where a new key goes
  bool committed_ = false;
};

inline ChainIndex::Shape ChainIndex::ShapeOf(const BucketList& list) noexcept {
  Shape shape;
  const ChainIndex* index = list.index_;
  if (index == nullptr) {
    return shape;
  }
  shape.capacity = index->capacity;
  shape.keys = index->size;
  const auto* ctrl = reinterpret_cast<const index_detail::ctrl_t*>(index + 1);
  for (std::size_t i = 0; i < index->capacity; ++i) {
    shape.tombstones += ctrl[i] == index_detail::kDeleted ? 1U : 0U;
  }
  shape.room = index->growth_left;
  if (index->dups != nullptr) {
    shape.links = index->dups->size;
    shape.link_room = index->dups->growth_left;
  }
  return shape;
}

}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
