// The index that a crowded bucket keeps beside its chain. Private to the
// library: nothing here is installed, and the public headers know the index
// only as `ChainIndex*`.
//
// Ownership and cost: a bucket owns at most one index; the index owns no
// node, it names the nodes that the chain owns. It answers "which node is
// the newest with this key" in expected O(1); the chain stays exactly as it
// would be without it (newest first, duplicates kept, stable nodes, an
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
// The key table: open addressing over the *distinct* keys of the chain,
// one slot each, naming the newest node with that key.
//  - Hash: XXH3 of the key's bytes under a per-process seed, so that no
//    fixed set of keys collides on every machine. The low 7 bits (H2) are
//    the slot's tag, the rest (H1) choose the first group of the probe.
//  - Control bytes, one per slot: kEmpty, kDeleted (a tombstone) or a full
//    slot's 7-bit tag. A full slot's byte is 0..127 and the other two have
//    the sign bit set, so one movemask finds every free slot.
//  - Groups: aligned runs of 16 slots whose control bytes are matched at
//    once (SSE2, or a portable loop): a key is compared only where its tag
//    matches, a false match costing 1 in 128 per full slot.
//  - Probing: `ProbeSeq`, group by group with triangular steps (g, g+1,
//    g+3, g+6, ...), which visit every group of a power-of-two count once.
//    A probe for a key stops at the first group holding an empty slot.
//  - Load: at most 7/8 of the slots are full or tombstones, so every probe
//    meets an empty slot. The `Reserve` that finds no room for a new key
//    rehashes the table, each key read from its node, to the smallest
//    size that holds its keys at most half full: twice the size when keys
//    fill it; when tombstones do, the same size or a smaller one, or twice
//    the size if its keys alone fill more than half of it, after which a
//    constant number of keys never grows it again. Half full, so that the
//    next rehash is as many inserts away as this one moves keys.
//  - Freeing a slot never allocates: the slot becomes kEmpty where its
//    group still holds an empty slot (no probe has gone past that group),
//    else a tombstone. The table never shrinks on removal; the bucket frees
//    it whole when its chain falls below half the threshold.
//
// Duplicate links: when a key is stored more than once, every node of that
// key has a record {node, newer, older} in a second table of the same kind,
// keyed by the node's address: a doubly linked list per key, newest to
// oldest, in chain order. `Take` promotes the next older node in O(1), and
// `Forget` unlinks any duplicate, hidden or not, in O(1). A key stored once
// has no record, so the common case is one table.
//
// Memory, on 64-bit targets: one allocation of a 32-byte header, a
// control byte and a `Node*` per slot (9 bytes a slot, at most 7/8 of the
// slots in use); for keys stored more than once, a second allocation of a
// 32-byte header and 25 bytes a slot, a slot per node of such a key.
//
// Threads: `Find` writes nothing. The hash's per-process keys are set
// once, on first use, by whichever thread builds the first index; every
// index is built after that, so every reader of an index sees them.
#ifndef LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
#define LETTER_TABLE_STORAGE_CHAIN_INDEX_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bucket_list.h"

// Tests build the library once more with this set to 0, so that every key
// hashes alike: one tag, one probe sequence, every comparison made.
#ifndef LETTER_TABLE_INDEX_HASH_MASK
#define LETTER_TABLE_INDEX_HASH_MASK (~std::uint64_t{0})
#endif

// For the few functions on a lookup's path, so that the lookup is one
// function with no call and no registers to save.
#if defined(__GNUC__)
#define LETTER_TABLE_INLINE [[gnu::always_inline]] inline
#else
#define LETTER_TABLE_INLINE inline
#endif

namespace letter_table {

namespace index_detail {

using ctrl_t = std::int8_t;
inline constexpr ctrl_t kEmpty = -128;
inline constexpr ctrl_t kDeleted = -2;
// A free slot is found by its sign bit alone; an empty one is told from a
// tombstone by comparing the whole byte.
static_assert(kEmpty < 0 && kDeleted < 0 && kEmpty != kDeleted);
inline constexpr std::size_t kGroupWidth = 16;

// The positions of a group whose control bytes matched, lowest first.
class BitMask {
 public:
  explicit BitMask(std::uint32_t bits) noexcept : bits_(bits) {}
  explicit operator bool() const noexcept { return bits_ != 0; }
  [[nodiscard]] std::size_t Lowest() const noexcept {
    return static_cast<std::size_t>(std::countr_zero(bits_));
  }
  void DropLowest() noexcept { bits_ &= bits_ - 1; }

 private:
  std::uint32_t bits_;
};

#if defined(__SSE2__)
// The 16 control bytes of one group, matched by SSE2 compares.
class GroupSse2 {
 public:
  explicit GroupSse2(const ctrl_t* ctrl) noexcept
      : bytes_(_mm_load_si128(reinterpret_cast<const __m128i*>(ctrl))) {}
  [[nodiscard]] BitMask Match(ctrl_t byte) const noexcept {
    return Mask(_mm_cmpeq_epi8(_mm_set1_epi8(static_cast<char>(byte)), bytes_));
  }
  [[nodiscard]] BitMask MatchEmpty() const noexcept { return Match(kEmpty); }
  // Empty slots and tombstones: the bytes with the sign bit set.
  [[nodiscard]] BitMask MatchFree() const noexcept { return Mask(bytes_); }
  [[nodiscard]] BitMask MatchFull() const noexcept {
    return BitMask(~static_cast<std::uint32_t>(_mm_movemask_epi8(bytes_)) &
                   0xFFFFU);
  }

 private:
  static BitMask Mask(__m128i bytes) noexcept {
    return BitMask(static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)));
  }
  __m128i bytes_;
};
#endif

// The same, byte by byte, for targets without SSE2.
class GroupPortable {
 public:
  explicit GroupPortable(const ctrl_t* ctrl) noexcept {
    std::memcpy(bytes_, ctrl, kGroupWidth);
  }
  [[nodiscard]] BitMask Match(ctrl_t byte) const noexcept {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kGroupWidth; ++i) {
      bits |= bytes_[i] == byte ? std::uint32_t{1} << i : 0U;
    }
    return BitMask(bits);
  }
  [[nodiscard]] BitMask MatchEmpty() const noexcept { return Match(kEmpty); }
  [[nodiscard]] BitMask MatchFree() const noexcept {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kGroupWidth; ++i) {
      bits |= bytes_[i] < 0 ? std::uint32_t{1} << i : 0U;
    }
    return BitMask(bits);
  }
  [[nodiscard]] BitMask MatchFull() const noexcept {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kGroupWidth; ++i) {
      bits |= bytes_[i] >= 0 ? std::uint32_t{1} << i : 0U;
    }
    return BitMask(bits);
  }

 private:
  ctrl_t bytes_[kGroupWidth];
};

#if defined(__SSE2__)
using Group = GroupSse2;
#else
using Group = GroupPortable;
#endif

// The groups a probe visits, in order: g, g+1, g+3, g+6, ... modulo the
// group count, a power of two, so every group comes once; g is H1, the
// hash's bits above the tag. Kept as the offset of the group's first slot.
// Every probe of both tables walks this sequence and no other.
class ProbeSeq {
 public:
  ProbeSeq(std::uint64_t hash, std::size_t capacity) noexcept
      : mask_(capacity - kGroupWidth),
        offset_(static_cast<std::size_t>(hash >> 3U) & mask_) {}
  // The first slot of the current group.
  [[nodiscard]] std::size_t Offset() const noexcept { return offset_; }
  void Next() noexcept {
    step_ += kGroupWidth;
    offset_ = (offset_ + step_) & mask_;
  }

 private:
  std::size_t mask_;  // the offsets of whole groups below the capacity
  std::size_t offset_;
  std::size_t step_ = 0;
};

// The tag: the hash's low 7 bits. The group comes from the bits above
// them (ProbeSeq), so that within a group the tag still tells keys apart.
constexpr ctrl_t H2(std::uint64_t hash) noexcept {
  return static_cast<ctrl_t>(hash & 0x7FU);
}
static_assert(kGroupWidth == 16, "ProbeSeq takes H1 as hash >> 7, times 16");

// Full slots and tombstones together stay at or below 7/8 of the slots.
constexpr std::size_t MaxLoad(std::size_t capacity) noexcept {
  return capacity - capacity / 8;
}

// The smallest capacity, at least one group, that holds `count` full slots.
constexpr std::size_t CapacityFor(std::size_t count) noexcept {
  std::size_t capacity = kGroupWidth;
  while (MaxLoad(capacity) < count) {
    capacity *= 2;
  }
  return capacity;
}

// The header of each table, the control bytes after it in the same
// allocation, then the slots. A multiple of 16 bytes (32 on 64-bit
// targets), so that the control bytes start 16-aligned, as the group loads
// need; the control bytes come in whole groups, so the slots do too.
struct alignas(16) TableHeader {
  std::size_t capacity = 0;     // slots: a power of two, at least 16
  std::size_t size = 0;         // full slots
  std::size_t growth_left = 0;  // empty slots that may still fill
  void* extra = nullptr;        // the key table's duplicate links, or null
};
static_assert(sizeof(TableHeader) % kGroupWidth == 0);

inline const ctrl_t* CtrlOf(const TableHeader* table) noexcept {
  return reinterpret_cast<const ctrl_t*>(table + 1);
}
inline ctrl_t* CtrlOf(TableHeader* table) noexcept {
  return reinterpret_cast<ctrl_t*>(table + 1);
}
template <typename Slot>
Slot* SlotsOf(const TableHeader* table) noexcept {
  static_assert(alignof(Slot) <= kGroupWidth);
  // The control bytes are a multiple of 16 long: the slots stay aligned.
  return reinterpret_cast<Slot*>(const_cast<ctrl_t*>(CtrlOf(table)) +
                                 table->capacity);
}

// XXH3's 64-bit hash of up to 16 bytes, bit for bit, with the seed's share
// of its constants worked out once per process rather than on every call.
struct HashKeys {
  std::uint64_t seed;   // the process's seed, for longer keys
  std::uint64_t empty;  // the hash of the empty key
  std::uint64_t tiny;   // 1..3 bytes
  std::uint64_t small;  // 4..8 bytes
  std::uint64_t lo;     // 9..16 bytes, first word
  std::uint64_t hi;     // 9..16 bytes, last word
};

// The process's keys: zero until `ProcessHashKeys` first runs. Read
// without a guard only on an index, which was built after they were set.
extern constinit HashKeys g_hash_keys;

// Sets the keys on first use, thread-safely; every index is built after a
// call of this.
const HashKeys& ProcessHashKeys() noexcept;

// XXH3 of a key longer than 16 bytes.
std::uint64_t HashLongKey(std::string_view key, std::uint64_t seed) noexcept;

constexpr std::uint32_t ByteSwap(std::uint32_t x) noexcept {
  return __builtin_bswap32(x);
}
constexpr std::uint64_t ByteSwap(std::uint64_t x) noexcept {
  return __builtin_bswap64(x);
}

// The little-endian `Word` at `bytes`, whatever its alignment.
template <typename Word>
Word LoadLE(const char* bytes) noexcept {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = ByteSwap(word);
  }
  return word;
}

constexpr std::uint64_t Rotl(std::uint64_t x, int r) noexcept {
  return std::rotl(x, r);
}

constexpr std::uint64_t MulFold(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^
         static_cast<std::uint64_t>(product >> 64U);
#else
  const std::uint64_t lo_lo = (a & 0xFFFFFFFFU) * (b & 0xFFFFFFFFU);
  const std::uint64_t hi_lo = (a >> 32U) * (b & 0xFFFFFFFFU);
  const std::uint64_t lo_hi = (a & 0xFFFFFFFFU) * (b >> 32U);
  const std::uint64_t hi_hi = (a >> 32U) * (b >> 32U);
  const std::uint64_t cross = (lo_lo >> 32U) + (hi_lo & 0xFFFFFFFFU) + lo_hi;
  const std::uint64_t upper = (hi_lo >> 32U) + (cross >> 32U) + hi_hi;
  const std::uint64_t lower = (cross << 32U) | (lo_lo & 0xFFFFFFFFU);
  return lower ^ upper;
#endif
}

// XXH3 of a key of at most 16 bytes.
LETTER_TABLE_INLINE std::uint64_t HashShortKey(const HashKeys& keys,
                                               std::string_view key) noexcept {
  const char* p = key.data();
  const std::size_t n = key.size();
  std::uint64_t h;
  if (n > 8) {
    const std::uint64_t lo = LoadLE<std::uint64_t>(p) ^ keys.lo;
    const std::uint64_t hi = LoadLE<std::uint64_t>(p + n - 8) ^ keys.hi;
    h = n + ByteSwap(lo) + hi + MulFold(lo, hi);
    h ^= h >> 37U;
    h *= 0x165667919E3779F9ULL;
    h ^= h >> 32U;
  } else if (n >= 4) {
    const std::uint64_t in = LoadLE<std::uint32_t>(p + n - 4) +
                             (std::uint64_t{LoadLE<std::uint32_t>(p)} << 32U);
    h = in ^ keys.small;
    h ^= Rotl(h, 49) ^ Rotl(h, 24);
    h *= 0x9FB21C651E98DF25ULL;
    h ^= (h >> 35U) + n;
    h *= 0x9FB21C651E98DF25ULL;
    h ^= h >> 28U;
  } else if (n != 0) {
    const auto byte = [p](std::size_t at) {
      return std::uint64_t{static_cast<unsigned char>(p[at])};
    };
    h = ((byte(0) << 16U) | (byte(n >> 1U) << 24U) | byte(n - 1) | (n << 8U)) ^
        keys.tiny;
    h ^= h >> 33U;
    h *= 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 29U;
    h *= 0x165667B19E3779F9ULL;
    h ^= h >> 32U;
  } else {
    h = keys.empty;
  }
  return h;
}

inline constexpr std::size_t kShortKey = 16;

// The hash every index uses, for a key of at most kShortKey bytes.
LETTER_TABLE_INLINE std::uint64_t HashShort(std::string_view key) noexcept {
  return HashShortKey(g_hash_keys, key) &
         static_cast<std::uint64_t>(LETTER_TABLE_INDEX_HASH_MASK);
}

// The same for any key.
inline std::uint64_t HashKey(std::string_view key) noexcept {
  return key.size() <= kShortKey
             ? HashShort(key)
             : HashLongKey(key, g_hash_keys.seed) &
                   static_cast<std::uint64_t>(LETTER_TABLE_INDEX_HASH_MASK);
}

// Exact byte equality for a key of at most kShortKey bytes, without a
// call: two overlapping loads a side cover every byte.
LETTER_TABLE_INLINE bool SameShortKey(const std::string& stored,
                                      std::string_view key) noexcept {
  const std::size_t n = key.size();
  if (stored.size() != n) {
    return false;
  }
  const char* a = stored.data();
  const char* b = key.data();
  const auto same = [a, b](std::size_t at, auto word) {
    std::memcpy(&word, a + at, sizeof word);
    decltype(word) other;
    std::memcpy(&other, b + at, sizeof other);
    return word == other;
  };
  if (n >= 8) {
    return same(0, std::uint64_t{}) && same(n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return same(0, std::uint32_t{}) && same(n - 4, std::uint32_t{});
  }
  return n == 0 ||
         (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// Fills slot `at`, an empty slot or tombstone of the probe for `hash`.
template <typename Slot>
LETTER_TABLE_INLINE void Fill(TableHeader* table, std::size_t at,
                              std::uint64_t hash, const Slot& value) noexcept {
  ctrl_t* const ctrl = CtrlOf(table);
  if (ctrl[at] == kEmpty) {
    --table->growth_left;
  }
  ctrl[at] = H2(hash);
  ++table->size;
  Slot* const slots = SlotsOf<Slot>(table);
  slots[at] = value;
}

// The first full slot, in probe order from `hash`, whose tag matches and
// for which `eq(slot)` holds; null when the probe meets an empty slot
// first.
template <typename Slot, typename Eq>
LETTER_TABLE_INLINE Slot* FindSlot(const TableHeader* table, std::uint64_t hash,
                                   Eq&& eq) noexcept {
  const ctrl_t* ctrl = CtrlOf(table);
  for (ProbeSeq seq(hash, table->capacity);; seq.Next()) {
    const Group group(ctrl + seq.Offset());
    for (BitMask match = group.Match(H2(hash)); match; match.DropLowest()) {
      Slot* slot = SlotsOf<Slot>(table) + seq.Offset() + match.Lowest();
      if (eq(*slot)) {
        return slot;
      }
    }
    if (group.MatchEmpty()) {
      return nullptr;
    }
  }
}

// Where a key stands, in one probe: the slot of its newest node, else the
// first free slot the probe passed, where it goes. `Place` is
// ChainIndex::Place; `same(stored)` compares a stored key with it.
template <typename Place, typename Same>
LETTER_TABLE_INLINE Place Locate(const TableHeader* keys, std::uint64_t hash,
                                 Same&& same) noexcept {
  Place place;
  place.hash = hash;
  const ctrl_t* ctrl = CtrlOf(keys);
  bool have_free = false;
  for (ProbeSeq seq(hash, keys->capacity);; seq.Next()) {
    const Group group(ctrl + seq.Offset());
    for (BitMask match = group.Match(H2(hash)); match; match.DropLowest()) {
      Node** slot = SlotsOf<Node*>(keys) + seq.Offset() + match.Lowest();
      if (same((*slot)->entry.key)) {
        place.found = slot;
        return place;
      }
    }
    if (const BitMask free = group.MatchFree(); free && !have_free) {
      place.free = seq.Offset() + free.Lowest();
      have_free = true;
    }
    if (group.MatchEmpty()) {
      return place;
    }
  }
}

}  // namespace index_detail

// One node's place among the nodes that share its key, newest to oldest.
struct DupLink {
  Node* node = nullptr;
  Node* newer = nullptr;  // null for the newest node with the key
  Node* older = nullptr;  // null for the oldest
};

class ChainIndex {
 public:
  // Where `Reserve` found a key: the slot of its newest node, or the free
  // slot where it goes. Good until the next call on the index.
  struct Place {
    std::uint64_t hash = 0;
    Node** found = nullptr;
    std::size_t free = 0;
  };

  // The index of the chain that starts at `head`. Throws std::bad_alloc,
  // with nothing allocated.
  static ChainIndex* Build(Node* head);
  static void Destroy(ChainIndex* index) noexcept;
  // An empty header: only `Build` and growth make one, in front of the
  // table's control bytes and slots.
  ChainIndex() noexcept = default;

  // The newest node whose key equals `key`, else null. A key of up to 16
  // bytes (most keys) is hashed, probed for and compared with no call, so
  // that the lookup needs no registers saved; a longer one takes a call.
  [[nodiscard]] LETTER_TABLE_INLINE Node* Find(
      std::string_view key) const noexcept {
    using namespace index_detail;
    if (key.size() > kShortKey) {
      return FindLongKey(key);
    }
    // The first group, where nearly every probe ends, with as few values
    // live as will fit in the registers a call may clobber; the rest of
    // the probe, when there is one, out of line.
    const std::uint64_t hash = HashShort(key);
    const std::size_t offset = ProbeSeq(hash, keys_.capacity).Offset();
    const Group group(CtrlOf(&keys_) + offset);
    for (BitMask match = group.Match(H2(hash)); match; match.DropLowest()) {
      Node* node = SlotsOf<Node*>(&keys_)[offset + match.Lowest()];
      if (SameShortKey(node->entry.key, key)) {
        return node;
      }
    }
    if (group.MatchEmpty()) {
      return nullptr;
    }
    // The whole probe again: rare, and cheaper than keeping the hash live.
    return FindLongKey(key);
  }

  // Room in `*index` for one more node with `key`: a slot when the key is
  // new, links when it is stored already. A table that must grow is
  // replaced, `*index` with it. Throws std::bad_alloc with the index as it
  // was, but for room it may keep. The probe is inline; allocating is not.
  LETTER_TABLE_INLINE static Place Reserve(ChainIndex*& index,
                                           std::string_view key) {
    using namespace index_detail;
    const Place place = key.size() <= kShortKey
                            ? Locate<Place>(&index->keys_, HashShort(key),
                                            [key](const std::string& stored) {
                                              return SameShortKey(stored, key);
                                            })
                            : index->LocateLongKey(key);
    const TableHeader* links = index->Links();
    const bool room = place.found != nullptr
                          ? links != nullptr && links->growth_left >= 2
                          : index->keys_.growth_left != 0 ||
                                CtrlOf(&index->keys_)[place.free] != kEmpty;
    return room ? place : MakeRoom(index, place);
  }

  // `node`, just linked at the head of the chain with the key that
  // `Reserve` placed, is the newest with that key. A new key, the common
  // case, takes its free slot inline.
  LETTER_TABLE_INLINE void Record(Node* node, const Place& place) noexcept {
    using namespace index_detail;
    if (place.found != nullptr) {
      RecordDuplicate(node, place.found);
      return;
    }
    Fill(&keys_, place.free, place.hash, node);
  }

  // The newest node whose key equals `key`, out of the index (the next
  // older one with the key takes its place); null when there is none.
  Node* Take(std::string_view key) noexcept;

  // `node`, about to leave the chain, out of the index.
  void Forget(Node* node) noexcept;

  // What the index holds, for tests and debuggers.
  struct Shape {
    std::size_t capacity = 0;  // slots of the key table
    std::size_t keys = 0;      // distinct keys
    std::size_t tombstones = 0;
    std::size_t room = 0;       // new keys it takes before it must grow
    std::size_t links = 0;      // nodes of keys stored more than once
    std::size_t link_room = 0;  // links it takes before they must grow
  };
  [[nodiscard]] Shape ShapeOf() const noexcept;

  // The first difference between the index and the chain that starts at
  // `head`: every distinct key in exactly one slot under its tag, naming
  // its newest node, reachable by its probe; every duplicate linked in
  // chain order; the counts kept. "" when they agree. For tests: O(n), and
  // it allocates.
  [[nodiscard]] std::string Audit(const Node* head) const;

 private:
  // `Find` out of line, for a key longer than kShortKey or a probe past
  // its first group.
  [[nodiscard]] Node* FindLongKey(std::string_view key) const noexcept;
  // `Record` of a node that hides the key's newest node, named at `slot`.
  void RecordDuplicate(Node* node, Node** slot) noexcept;
  // The slot of the newest node whose key equals `key`, else null.
  [[nodiscard]] Node** SlotOf(std::string_view key) const noexcept;
  [[nodiscard]] index_detail::TableHeader* Links() const noexcept {
    return static_cast<index_detail::TableHeader*>(keys_.extra);
  }
  [[nodiscard]] Place LocateLongKey(std::string_view key) const noexcept;
  // `Reserve`'s allocations: links for a stored key, a larger (or swept)
  // key table for a new one.
  static Place MakeRoom(ChainIndex*& index, Place place);
  static void GrowKeys(ChainIndex*& index);
  void ReserveLinks(std::size_t more);
  void AddLink(const DupLink& link) noexcept;
  DupLink* LinkOf(const Node* node) const noexcept;
  void DropNewest(Node** slot, DupLink* link) noexcept;

  // The key table's header; its control bytes and slots follow the index
  // in the same allocation.
  index_detail::TableHeader keys_;
};
static_assert(sizeof(ChainIndex) == sizeof(index_detail::TableHeader));

}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_CHAIN_INDEX_H_
