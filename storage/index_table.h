// One table of the index: slots found by their hash, by open addressing.
// Private to the library.
//
// Layout, in one allocation: the table's counts, then a control byte per
// slot, in groups of 16 (storage/index_group.h), then the slots. The table
// knows nothing of what a slot means: every lookup takes the hash it was
// filled under and a test that tells the slot sought; every rehash, a
// function that gives a slot's hash.
//
//  - A probe visits groups in the order of the hash's ProbeSeq and ends at
//    the first group holding an empty slot, else once it has visited every
//    group, which Debug builds assert never happens.
//  - Load: at most MaxLoad(capacity), 7/8 of the slots, are full or
//    tombstones, so every probe meets an empty slot. `growth_left` counts
//    the empty slots that may still fill.
//  - A table with no room left is rehashed into a new one of
//    `CapacityFor` slots: the smallest that holds its full slots within
//    half of its maximum load, and at most twice its capacity, so that the
//    next rehash is as many fills away as this one moves slots. So a full
//    table doubles; one whose tombstones fill it is swept at its size or a
//    smaller one.
//  - Freeing a slot never allocates: it becomes empty again where its group
//    still holds an empty slot (no probe has gone past that group), else a
//    tombstone. A table whose full slots fall under 1/16 of its maximum
//    load is sparse; its owner rebuilds it at `CapacityFor(0)`, which holds
//    them within half that load, and more than a quarter of it: so it is
//    sparse again only once they fall to a quarter, and full only once
//    they double. (1/16, not a larger share: each rebuild asks the
//    allocator for memory while removals are freeing much of it, which
//    costs more than the rebuild itself, and removals must stay within
//    their cost goal.)
//
// The header is a multiple of 16 bytes, so that the control bytes after it
// start 16-aligned, as the group loads need, and the slots after whole
// groups of them are aligned too. Its counts leave one word spare, which
// holds `Extra`, a value the table's owner keeps there (the index's key
// table: its link table).
//
// Memory, on 64-bit targets: a 32-byte header, then 1 + sizeof(Slot) bytes
// a slot.
#ifndef LETTER_TABLE_STORAGE_INDEX_TABLE_H_
#define LETTER_TABLE_STORAGE_INDEX_TABLE_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "index_group.h"

namespace letter_table::index_detail {

inline constexpr std::size_t kNone = ~std::size_t{0};

// Where a probe for `hash` ended: with `found`, at the slot that passed the
// test; else at the first free slot it met, where a new slot for the hash
// goes (kNone only when a table's counts are wrong). Good until the next
// change to its table: a fill, a vacate or a rehash moves what it names.
struct Place {
  std::uint64_t hash = 0;
  std::size_t at = kNone;
  bool found = false;
};

template <typename Slot, typename Extra = std::nullptr_t>
class alignas(kGroupWidth) Table {
  static_assert(alignof(Slot) <= kGroupWidth);

 public:
  static constexpr std::size_t MaxLoad(std::size_t capacity) noexcept {
    return capacity - capacity / 8;
  }

  // Bytes that follow the table in its allocation: the control bytes and
  // slots of `capacity` slots.
  static constexpr std::size_t TrailingBytes(std::size_t capacity) noexcept {
    // A slot may be a pointer: its size is what is meant.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    return capacity * (1 + sizeof(Slot));
  }

  // A table of `capacity` slots (a power of two, at least a group), every
  // one empty. Only where its trailing bytes follow it: made by `Create`, or
  // as the last member of an object allocated with room for them.
  explicit Table(std::size_t capacity) noexcept
      : capacity_(capacity), growth_left_(MaxLoad(capacity)) {
    std::memset(Control(), kEmpty, capacity);
  }
  ~Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  Table(Table&&) = delete;
  Table& operator=(Table&&) = delete;

  // A table of its own allocation; throws std::bad_alloc.
  static Table* Create(std::size_t capacity) {
    void* block = ::operator new(sizeof(Table) + TrailingBytes(capacity));
    return ::new (block) Table(capacity);
  }
  // As `Create`, but null when the memory cannot be had.
  static Table* TryCreate(std::size_t capacity) noexcept {
    void* block =
        ::operator new(sizeof(Table) + TrailingBytes(capacity), std::nothrow);
    return block != nullptr ? ::new (block) Table(capacity) : nullptr;
  }
  // Frees a table made by `Create` or `TryCreate`; null is allowed.
  static void Destroy(Table* table) noexcept { ::operator delete(table); }

  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t growth_left() const noexcept {
    return growth_left_;
  }

  [[nodiscard]] Extra& extra() noexcept { return extra_; }
  [[nodiscard]] const Extra& extra() const noexcept { return extra_; }

  [[nodiscard]] ctrl_t ControlAt(std::size_t at) const noexcept {
    return Control()[at];
  }
  [[nodiscard]] Slot& operator[](std::size_t at) noexcept {
    return Slots()[at];
  }
  [[nodiscard]] const Slot& operator[](std::size_t at) const noexcept {
    return Slots()[at];
  }
  // The position of a slot of this table, as `Find` hands it out.
  [[nodiscard]] std::size_t PositionOf(const Slot* slot) const noexcept {
    return static_cast<std::size_t>(slot - Slots());
  }

  // The slot the probe for `hash` finds: the first full slot under the
  // hash's tag for which `test(slot)` holds; null when the probe ends
  // without one.
  template <typename Test>
  const Slot* Find(std::uint64_t hash, Test test) const noexcept {
    ProbeSeq seq(hash, capacity_);
    while (true) {
      const Group group(Control() + seq.Offset());
      if (const Slot* found = MatchIn(group, seq.Offset(), hash, test)) {
        return found;
      }
      if (group.MatchEmpty()) {
        return nullptr;
      }
      if (!seq.Next()) {
        assert(false && "a probe visited every group and met no empty slot");
        return nullptr;
      }
    }
  }

  // `Find`'s first group alone, where nearly every probe ends.
  struct FirstGroup {
    const Slot* found;  // the slot found there, or null
    bool ended;         // whether the probe ends there, found or not
  };
  template <typename Test>
  FirstGroup FindInFirstGroup(std::uint64_t hash, Test test) const noexcept {
    const std::size_t offset = ProbeSeq(hash, capacity_).Offset();
    const Group group(Control() + offset);
    const Slot* found = MatchIn(group, offset, hash, test);
    return {found, found != nullptr || group.MatchEmpty()};
  }

  // The probe that an insert makes: `Find`'s, which also notes the first
  // free slot it meets.
  template <typename Test>
  Place Probe(std::uint64_t hash, Test test) const noexcept {
    Place place{hash};
    ProbeSeq seq(hash, capacity_);
    while (true) {
      const Group group(Control() + seq.Offset());
      if (const Slot* found = MatchIn(group, seq.Offset(), hash, test)) {
        place.at = static_cast<std::size_t>(found - Slots());
        place.found = true;
        return place;
      }
      if (place.at == kNone) {
        if (const BitMask free = group.MatchFree()) {
          place.at = seq.Offset() + *free;
        }
      }
      if (group.MatchEmpty()) {
        return place;
      }
      if (!seq.Next()) {
        assert(false && "a probe visited every group and met no empty slot");
        return place;
      }
    }
  }

  // The first free slot of the probe for `hash`.
  [[nodiscard]] std::size_t FreeSlot(std::uint64_t hash) const noexcept {
    ProbeSeq seq(hash, capacity_);
    while (true) {
      if (const BitMask free = Group(Control() + seq.Offset()).MatchFree()) {
        return seq.Offset() + *free;
      }
      if (!seq.Next()) {
        assert(false && "a probe visited every group and met no free slot");
        return kNone;
      }
    }
  }

  // Whether a new slot may go where `place`, a probe that found nothing,
  // ended: into a tombstone always, into an empty slot while growth is left.
  [[nodiscard]] bool HasRoomAt(const Place& place) const noexcept {
    return place.at != kNone &&
           (growth_left_ != 0 || Control()[place.at] == kDeleted);
  }

  // Fills free slot `at`, on the probe for `hash`, with `slot`.
  void Fill(std::size_t at, std::uint64_t hash, const Slot& slot) noexcept {
    assert(at < capacity_ && Control()[at] < 0 && "only a free slot fills");
    growth_left_ -= Control()[at] == kEmpty ? 1U : 0U;
    Control()[at] = TagOf(hash);
    ++size_;
    Slots()[at] = slot;
  }

  // Frees full slot `at`.
  void Vacate(std::size_t at) noexcept {
    assert(at < capacity_ && Control()[at] >= 0 && "only a full slot frees");
    ctrl_t* const ctrl = Control();
    if (Group(ctrl + (at - at % kGroupWidth)).MatchEmpty()) {
      ctrl[at] = kEmpty;
      ++growth_left_;
    } else {
      ctrl[at] = kDeleted;
    }
    --size_;
  }

  // Whether the full slots have fallen well below what the table was sized
  // for: under 1/16 of its maximum load (7/8 of the capacity), that is
  // size < 7 * capacity / 128, in a table larger than a group, the least
  // a rebuild gives.
  [[nodiscard]] bool IsSparse() const noexcept {
    return size_ * 128 < 7 * capacity_ && capacity_ > kGroupWidth;
  }

  // The capacity of a rehash of the full slots and `more` new ones.
  [[nodiscard]] std::size_t CapacityFor(std::size_t more) const noexcept {
    const std::size_t slots = size_ + more;
    std::size_t fits = kGroupWidth;
    while (fits < 2 * capacity_ && MaxLoad(fits) / 2 < slots) {
      fits *= 2;
    }
    return fits;
  }

  // Every full slot into `to`, a new table with room for them all, each
  // under the hash `hash_of(slot)` gives.
  template <typename HashOf>
  void RehashInto(Table& to, HashOf hash_of) const noexcept {
    assert(to.size_ == 0 && MaxLoad(to.capacity_) >= size_);
    for (std::size_t group = 0; group < capacity_; group += kGroupWidth) {
      for (const std::size_t i : Group(Control() + group).MatchFull()) {
        const Slot& slot = Slots()[group + i];
        const std::uint64_t hash = hash_of(slot);
        const std::size_t at = to.FreeSlot(hash);
        to.Control()[at] = TagOf(hash);
        to.Slots()[at] = slot;
      }
    }
    to.size_ = size_;
    to.growth_left_ -= size_;
  }

  // A new table of `CapacityFor(more)` slots holding every full slot;
  // throws std::bad_alloc with this one unchanged. `TryRegrown` gives null
  // instead.
  template <typename HashOf>
  [[nodiscard]] Table* Regrown(std::size_t more, HashOf hash_of) const {
    Table* const grown = Create(CapacityFor(more));
    RehashInto(*grown, hash_of);
    return grown;
  }
  template <typename HashOf>
  [[nodiscard]] Table* TryRegrown(std::size_t more,
                                  HashOf hash_of) const noexcept {
    Table* const grown = TryCreate(CapacityFor(more));
    if (grown != nullptr) {
      RehashInto(*grown, hash_of);
    }
    return grown;
  }

 private:
  // The first slot of `group`, at slot `offset`, under the hash's tag for
  // which `test(slot)` holds, else null.
  template <typename Test>
  const Slot* MatchIn(const Group& group, std::size_t offset,
                      std::uint64_t hash, Test& test) const noexcept {
    const Slot* const slots = Slots() + offset;  // the group's
    for (const std::size_t i : group.Match(TagOf(hash))) {
      // cppcheck-suppress useStlAlgorithm ; the one match loop of a probe
      if (test(slots[i])) {
        return &slots[i];
      }
    }
    return nullptr;
  }

  ctrl_t* Control() noexcept { return reinterpret_cast<ctrl_t*>(this + 1); }
  const ctrl_t* Control() const noexcept {
    return reinterpret_cast<const ctrl_t*>(this + 1);
  }
  Slot* Slots() noexcept {
    return reinterpret_cast<Slot*>(Control() + capacity_);
  }
  const Slot* Slots() const noexcept {
    return reinterpret_cast<const Slot*>(Control() + capacity_);
  }

  std::size_t capacity_;  // a power of two, at least a group
  std::size_t size_ = 0;  // full slots
  std::size_t growth_left_;
  Extra extra_{};
};

}  // namespace letter_table::index_detail

#endif  // LETTER_TABLE_STORAGE_INDEX_TABLE_H_
