// One table of the index: slots found by their hash, by open addressing.
// Private to the library.
//
// A table owns one array: a control byte per slot, in groups of 16
// (storage/index_group.h), then the slots. It knows nothing of what a slot
// means: every lookup takes the hash the slot was filled under and a test
// that tells the slot sought; every rehash, a function that gives a slot's
// hash. A table without slots (capacity 0) owns no array and is only
// ever rehashed.
//
// A probe visits groups in the order of the hash's ProbeSeq and ends at
// the first group holding an empty slot, which the load policy below
// guarantees, else once it has visited every group, which Debug builds
// assert never happens.
//
// The load policy, each part named once here and used where it applies:
//  - MaxLoad: at most 7/8 of the slots are full or tombstones, so that
//    every probe meets an empty slot. `growth_left` counts the empty slots
//    that may still fill.
//  - kRehashShare: a rehash sizes the table so that its full slots take at
//    most half of its maximum load (`CapacityFor`), and at most doubles it,
//    so that the next rehash is as many fills away as this one moves
//    slots. So a full table doubles; one that tombstones fill is swept at
//    its size or a smaller one.
//  - kSparseShare: a table whose full slots fall under 1/16 of its maximum
//    load is sparse (`IsSparse`), and its owner rebuilds it at
//    `CapacityFor(0)`. Together with kRehashShare that is the hysteresis:
//    a rebuilt table holds more than a quarter of its maximum load, so it
//    is sparse again only once its slots fall to a quarter, and full only
//    once they double.
// Freeing a slot never allocates: it becomes empty again where its group
// still holds an empty slot (no probe has gone past that group), else a
// tombstone.
//
// Memory: the table object, then an array of 1 + sizeof(Slot) bytes a
// slot.
#ifndef LETTER_TABLE_STORAGE_INDEX_TABLE_H_
#define LETTER_TABLE_STORAGE_INDEX_TABLE_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "index_group.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace index_detail {

// The most slots a table fills, full or tombstones: 7/8 of its capacity.
constexpr std::size_t MaxLoad(std::size_t capacity) noexcept {
  return capacity - capacity / 8;
}
// A rehash leaves the full slots at most 1/kRehashShare of the maximum load.
inline constexpr std::size_t kRehashShare = 2;
// Under 1/kSparseShare of the maximum load, a table is sparse.
inline constexpr std::size_t kSparseShare = 16;

// Where a probe for `hash` ended: with `found`, at the slot that passed the
// test; else at the first free slot it met, where a new slot for the hash
// goes. Good until the next change to its table: a fill, a vacate or a
// rehash moves what it names.
struct Place {
  std::uint64_t hash = 0;
  std::size_t at = 0;
  bool found = false;
};

template <typename Slot>
class Table {
  // Slots are copied as bytes into arrays that nothing constructs.
  static_assert(std::is_trivially_copyable_v<Slot>);
  static_assert(alignof(Slot) <= kGroupWidth);
#if defined(__SSE2__)
  // The groups are loaded aligned from the start of an array.
  static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kGroupWidth);
#endif

 public:
  Table() noexcept = default;
  ~Table() { ::operator delete(ctrl_); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  Table(Table&&) = delete;
  Table& operator=(Table&&) = delete;

  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t growth_left() const noexcept {
    return growth_left_;
  }

  [[nodiscard]] ctrl_t ControlAt(std::size_t at) const noexcept {
    return ctrl_[at];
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
  // without one. Needs slots.
  template <typename Test>
  const Slot* Find(std::uint64_t hash, Test test) const noexcept {
    for (ProbeSeq seq(hash, capacity_);;) {
      const Group group(ctrl_ + seq.Offset());
      if (const Slot* found = MatchIn(group, seq.Offset(), hash, test)) {
        return found;
      }
      if (group.MatchEmpty() || !Next(seq)) {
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
    const Group group(ctrl_ + offset);
    const Slot* found = MatchIn(group, offset, hash, test);
    return {found, found != nullptr || group.MatchEmpty()};
  }

  // `FindInFirstGroup` for an insert: `ended` when the probe ends in the
  // first group, and then `place` is the whole probe's: the slot found, or
  // the first free slot of that group, which is the probe's first.
  struct FirstPlace {
    Place place;
    bool ended;
  };
  template <typename Test>
  FirstPlace ProbeFirstGroup(std::uint64_t hash, Test test) const noexcept {
    const std::size_t offset = ProbeSeq(hash, capacity_).Offset();
    const Group group(ctrl_ + offset);
    if (const Slot* found = MatchIn(group, offset, hash, test)) {
      return {{hash, PositionOf(found), true}, true};
    }
    if (!group.MatchEmpty()) {
      return {{hash}, false};
    }
    return {{hash, offset + *group.MatchFree(), false}, true};
  }

  // The first free slot of the probe for `hash`. Needs slots.
  [[nodiscard]] std::size_t FreeSlot(std::uint64_t hash) const noexcept {
    return FreeSlotIn(ctrl_, capacity_, hash);
  }

  // Whether a new slot may go where `place`, a probe that found nothing,
  // ended: into a tombstone always, into an empty slot while growth is
  // left.
  [[nodiscard]] bool HasRoomAt(const Place& place) const noexcept {
    return growth_left_ != 0 || ctrl_[place.at] == kDeleted;
  }

  // Fills free slot `at`, on the probe for `hash`, with `slot`.
  void Fill(std::size_t at, std::uint64_t hash, const Slot& slot) noexcept {
    assert(at < capacity_ && ctrl_[at] < 0 && "only a free slot fills");
    growth_left_ -= ctrl_[at] == kEmpty ? 1U : 0U;
    ctrl_[at] = TagOf(hash);
    ++size_;
    Slots()[at] = slot;
  }

  // Frees full slot `at`.
  void Vacate(std::size_t at) noexcept {
    assert(at < capacity_ && ctrl_[at] >= 0 && "only a full slot frees");
    if (Group(ctrl_ + (at - at % kGroupWidth)).MatchEmpty()) {
      ctrl_[at] = kEmpty;
      ++growth_left_;
    } else {
      ctrl_[at] = kDeleted;
    }
    --size_;
  }

  // Whether the full slots have fallen under 1/kSparseShare of the maximum
  // load, in a table larger than the least a rebuild gives.
  [[nodiscard]] bool IsSparse() const noexcept {
    if (capacity_ <= kGroupWidth) {
      return false;  // most link tables: none, or the least there is
    }
    return size_ * kSparseShare < MaxLoad(capacity_);
  }

  // The capacity of a rehash of the full slots and `more` new ones: the
  // least that holds them within 1/kRehashShare of its maximum load, but
  // at most twice the present one.
  [[nodiscard]] std::size_t CapacityFor(std::size_t more) const noexcept {
    const std::size_t slots = size_ + more;
    std::size_t fits = kGroupWidth;
    while (fits < 2 * capacity_ && MaxLoad(fits) / kRehashShare < slots) {
      fits *= 2;
    }
    return fits;
  }

  // Every full slot moved into a new array of `capacity` slots (a power of
  // two, at least a group, whose maximum load holds them), each under the
  // hash `hash_of(slot)` gives, and the old array freed. Throws
  // std::bad_alloc with the table unchanged.
  template <typename HashOf>
  void Rehash(std::size_t capacity, HashOf hash_of) {
    MoveInto(static_cast<ctrl_t*>(::operator new(ArrayBytes(capacity))),
             capacity, hash_of);
  }
  // As `Rehash`, but the table stays as it is when the memory cannot be
  // had; says whether it rehashed.
  template <typename HashOf>
  bool TryRehash(std::size_t capacity, HashOf hash_of) noexcept {
    void* array = ::operator new(ArrayBytes(capacity), std::nothrow);
    if (array == nullptr) {
      return false;
    }
    MoveInto(static_cast<ctrl_t*>(array), capacity, hash_of);
    return true;
  }

 private:
  static constexpr std::size_t ArrayBytes(std::size_t capacity) noexcept {
    // A slot may be a pointer: its size is what is meant.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    return capacity * (1 + sizeof(Slot));
  }

  // Moves `seq` to the next group, false once every group has come: the
  // load policy keeps that from happening.
  static bool Next(ProbeSeq& seq) noexcept {
    const bool more = seq.Next();
    assert(more && "a probe visited every group and met no empty slot");
    return more;
  }

  static std::size_t FreeSlotIn(const ctrl_t* ctrl, std::size_t capacity,
                                std::uint64_t hash) noexcept {
    for (ProbeSeq seq(hash, capacity);;) {
      if (const BitMask free = Group(ctrl + seq.Offset()).MatchFree()) {
        return seq.Offset() + *free;
      }
      if (!Next(seq)) {
        return seq.Offset();  // a table whose counts are wrong
      }
    }
  }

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

  template <typename HashOf>
  void MoveInto(ctrl_t* array, std::size_t capacity, HashOf& hash_of) noexcept {
    assert(MaxLoad(capacity) >= size_ && "a rehash too small for its slots");
    std::memset(array, kEmpty, capacity);
    Slot* const slots = reinterpret_cast<Slot*>(array + capacity);
    for (std::size_t group = 0; group < capacity_; group += kGroupWidth) {
      for (const std::size_t i : Group(ctrl_ + group).MatchFull()) {
        const Slot& slot = Slots()[group + i];
        const std::uint64_t hash = hash_of(slot);
        const std::size_t at = FreeSlotIn(array, capacity, hash);
        array[at] = TagOf(hash);
        slots[at] = slot;
      }
    }
    ::operator delete(ctrl_);
    ctrl_ = array;
    capacity_ = capacity;
    growth_left_ = MaxLoad(capacity) - size_;
  }

  Slot* Slots() noexcept { return reinterpret_cast<Slot*>(ctrl_ + capacity_); }
  const Slot* Slots() const noexcept {
    return reinterpret_cast<const Slot*>(ctrl_ + capacity_);
  }

  ctrl_t* ctrl_ = nullptr;    // the array, null without slots
  std::size_t capacity_ = 0;  // a power of two, at least a group, or 0
  std::size_t size_ = 0;      // full slots
  std::size_t growth_left_ = 0;
};

}  // namespace index_detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_INDEX_TABLE_H_
