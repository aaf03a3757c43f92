// One table of the index: slots found by their hash, by open addressing,
// and the whole protocol of its slots (find, find or prepare an insert,
// fill, vacate, reserve, shrink) under the load policy below, which this
// file alone applies. Private to the library.
//
// A table owns one array: a control byte per slot, in groups of 16
// (index_group.h), then the slots. It knows nothing of what a slot means:
// every lookup takes the hash the slot was filled under and a test that
// tells the slot sought, and `HashOf` gives a stored slot's hash, which a
// rehash needs. A table without slots (capacity 0) owns no array until it
// is first asked for room.
//
// A probe visits groups in the order of the hash's ProbeSeq and ends at
// the first group holding an empty slot, which the load policy guarantees,
// else once it has visited every group, which Debug builds assert never
// happens.
//
// The load policy, each part named once here and applied here alone:
//  - MaxLoad: at most 7/8 of the slots are full or tombstones, so that
//    every probe meets an empty slot. `growth_left` counts the empty slots
//    that may still fill.
//  - kRehashShare: a table grown for a few more slots is sized so that its
//    full slots take at most half of its maximum load, and at most twice
//    its size, so that the next rehash is as many fills away as this one
//    moves slots: a full table doubles; one that tombstones fill is swept
//    at its size or a smaller one. Room asked for ahead (`Reserve`) is had
//    whole, at the least size that holds it.
//  - kSparseShare: a table whose full slots fall under 1/16 of its maximum
//    load is sparse, and `ShrinkIfSparse` rebuilds it at the size a rehash
//    for its slots alone gives. With kRehashShare that is the hysteresis: a
//    rebuilt table holds more than a quarter of its maximum load, so it is
//    sparse again only once its slots fall to a quarter, and full only once
//    they double. A table of one group is never sparse: there is no
//    smaller one.
// Freeing a slot never allocates: it becomes empty again where its group
// still holds an empty slot (no probe has gone past that group), else a
// tombstone.
//
// Memory: the table object, four words; then an array of 1 + sizeof(Slot)
// bytes a slot.
#ifndef LETTER_TABLE_STORAGE_INTERNAL_INDEX_TABLE_H_
#define LETTER_TABLE_STORAGE_INTERNAL_INDEX_TABLE_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "hints.h"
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

// Where a probe ended: with `found`, at the slot that passed the test;
// else at the free slot where a new slot for the probe's hash goes. Good
// until the next change to its table: a fill, a vacate or a rehash moves
// what it names.
struct Place {
  std::size_t at = 0;
  bool found = false;
};

template <typename Slot, typename HashOf>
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

  // The probe for `hash` as far as its first group, where nearly every
  // probe ends: the first full slot there under the hash's tag that
  // `test(slot)` holds for, or null; whether the probe ends there, found
  // or not; and, where it ends without a slot, the group's first free slot,
  // which is the probe's. `Find` and `FindOrPrepareInsert` take it on out
  // of line where it goes on; a caller that must end in a call whatever
  // the outcome, as a try-insert does, branches on it itself, so that each
  // outcome's call is a plain jump and the probe keeps nothing aside.
  // REQUIRES: capacity() != 0.
  struct FirstGroup {
    const Slot* found = nullptr;
    bool ended = false;
    std::size_t free = 0;
  };
  template <typename Test>
  FirstGroup ProbeFirstGroup(std::uint64_t hash, Test test) const noexcept {
    const std::size_t first = ProbeSeq(hash, capacity_).Offset();
    const Group group(ctrl_ + first);
    if (const Slot* found = MatchIn(group, first, hash, test)) {
      return {found, true};
    }
    if (!group.MatchEmpty()) {
      return {};
    }
    return {nullptr, true, first + *group.MatchFree()};
  }

  // The first full slot on the probe for what `sought` seeks, null when
  // the probe ends without one: `sought.Hash()` is the hash its slot was
  // filled under, `sought.Holds(slot)` the test the slot passes.
  // REQUIRES: capacity() != 0.
  template <typename Sought>
  const Slot* Find(Sought sought) const noexcept {
    // A probe past the first group asks `Hash()` again, out of line, so
    // that this path holds no hash aside for it.
    const FirstGroup first = ProbeFirstGroup(
        sought.Hash(),
        [sought](const Slot& slot) { return sought.Holds(slot); });
    if (first.ended) {
      return first.found;
    }
    return FindPastFirstGroup(sought);
  }

  // The probe for `hash`: the slot that `test` picks, else the first free
  // slot on the probe, where a new slot under `hash` then goes; a table
  // with no room for one there is grown first. Throws std::bad_alloc when
  // it must grow and cannot, with the table as it was.
  // REQUIRES: capacity() != 0.
  template <typename Test>
  Place FindOrPrepareInsert(std::uint64_t hash, Test test) {
    const FirstGroup first = ProbeFirstGroup(hash, test);
    if (first.found != nullptr) {
      return {PositionOf(first.found), true};
    }
    if (!first.ended) {
      return FindOrPrepareInsertPastFirstGroup(hash, test);
    }
    return {HasRoomAt(first.free) ? first.free : GrowFor(hash), false};
  }

  // The free slot where a new slot under `hash` goes, which a `Find` has
  // just missed; a table with no room for it is grown first. Throws
  // std::bad_alloc when it must grow and cannot, with the table as it was.
  // REQUIRES: capacity() != 0.
  std::size_t PrepareInsert(std::uint64_t hash) {
    const std::size_t free = FreeSlotIn(ctrl_, capacity_, hash);
    return HasRoomAt(free) ? free : GrowFor(hash);
  }

  // Fills free slot `at`, prepared for `hash`, with `slot`.
  // REQUIRES: `at` came from a prepare for `hash`, with no change since.
  void Fill(std::size_t at, std::uint64_t hash, const Slot& slot) noexcept {
    assert(at < capacity_ && ctrl_[at] < 0 && "only a free slot fills");
    growth_left_ -= ctrl_[at] == kEmpty ? 1U : 0U;
    ctrl_[at] = TagOf(hash);
    ++size_;
    Slots()[at] = slot;
  }

  // Frees full slot `at`. Never allocates.
  // REQUIRES: slot `at` is full.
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

  // Room for `more` fills that rehash nothing, the table rehashed now if
  // it has not got it, at the size the policy gives. Throws std::bad_alloc
  // with the table as it was.
  void Reserve(std::size_t more) {
    if (growth_left_ < more) {
      Rehash(CapacityFor(more));
    }
  }

  // Rebuilds a sparse table at the size its slots need, where the memory
  // can be had; says whether it did.
  bool ShrinkIfSparse() noexcept {
    if (capacity_ <= kGroupWidth ||
        size_ * kSparseShare >= MaxLoad(capacity_)) {
      return false;
    }
    return Shrink();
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

  // Whether a new slot may go into free slot `at`: into a tombstone
  // always, into an empty slot while growth is left.
  [[nodiscard]] bool HasRoomAt(std::size_t at) const noexcept {
    return growth_left_ != 0 || ctrl_[at] == kDeleted;
  }

  // The rebuild of a sparse table, kept out of every removal's way.
  LETTER_TABLE_OUT_OF_LINE bool Shrink() noexcept {
    void* array = ::operator new(ArrayBytes(CapacityFor(0)), std::nothrow);
    if (array == nullptr) {
      return false;
    }
    MoveInto(static_cast<ctrl_t*>(array), CapacityFor(0));
    return true;
  }

  // The table rehashed for one more slot, and that slot's free place in
  // it: the slow end of an insert, kept out of its way.
  LETTER_TABLE_OUT_OF_LINE std::size_t GrowFor(std::uint64_t hash) {
    Rehash(CapacityFor(1));
    return FreeSlotIn(ctrl_, capacity_, hash);
  }

  // `Find` and `FindOrPrepareInsert` once the first group has not ended
  // the probe: the whole probe, out of line.
  template <typename Sought>
  LETTER_TABLE_OUT_OF_LINE const Slot* FindPastFirstGroup(
      Sought sought) const noexcept {
    const std::uint64_t hash = sought.Hash();
    const auto holds = [sought](const Slot& slot) {
      return sought.Holds(slot);
    };
    for (ProbeSeq seq(hash, capacity_); Next(seq);) {
      const Group group(ctrl_ + seq.Offset());
      if (const Slot* found = MatchIn(group, seq.Offset(), hash, holds)) {
        return found;
      }
      if (group.MatchEmpty()) {
        break;
      }
    }
    return nullptr;
  }
  template <typename Test>
  LETTER_TABLE_OUT_OF_LINE Place
  FindOrPrepareInsertPastFirstGroup(std::uint64_t hash, Test test) {
    struct Sought {
      std::uint64_t hash;
      Test test;
      [[nodiscard]] std::uint64_t Hash() const noexcept { return hash; }
      [[nodiscard]] bool Holds(const Slot& slot) const noexcept {
        return test(slot);
      }
    };
    if (const Slot* found = FindPastFirstGroup(Sought{hash, test})) {
      return {PositionOf(found), true};
    }
    return {PrepareInsert(hash), false};
  }

  // The capacity of a rehash for the full slots and `more` new ones: the
  // least that holds them within 1/kRehashShare of its maximum load, but
  // at most twice the present one; and at least one that holds them all.
  [[nodiscard]] std::size_t CapacityFor(std::size_t more) const noexcept {
    const std::size_t slots = size_ + more;
    std::size_t fits = kGroupWidth;
    while (MaxLoad(fits) < slots ||
           (fits < 2 * capacity_ && MaxLoad(fits) / kRehashShare < slots)) {
      fits *= 2;
    }
    return fits;
  }

  // Every full slot moved into a new array of `capacity` slots, out of the
  // way of the inserts that may need it. Throws std::bad_alloc with the
  // table unchanged.
  LETTER_TABLE_OUT_OF_LINE void Rehash(std::size_t capacity) {
    MoveInto(static_cast<ctrl_t*>(::operator new(ArrayBytes(capacity))),
             capacity);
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

  // Every full slot moved into `array` of `capacity` slots (a power of two,
  // at least a group, whose maximum load holds them), each under the hash
  // HashOf gives, and the old array freed.
  void MoveInto(ctrl_t* array, std::size_t capacity) noexcept {
    assert(MaxLoad(capacity) >= size_ && "a rehash too small for its slots");
    std::memset(array, kEmpty, capacity);
    Slot* const slots = reinterpret_cast<Slot*>(array + capacity);
    for (std::size_t group = 0; group < capacity_; group += kGroupWidth) {
      for (const std::size_t i : Group(ctrl_ + group).MatchFull()) {
        const Slot& slot = Slots()[group + i];
        const std::uint64_t hash = HashOf{}(slot);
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

#endif  // LETTER_TABLE_STORAGE_INTERNAL_INDEX_TABLE_H_
