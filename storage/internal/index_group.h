// The index's control bytes, matched a group of 16 at a time, and the order
// in which a probe visits the groups. Private to the library.
//
// A control byte says what its slot holds: kEmpty, kDeleted (a tombstone)
// or, for a full slot, the 7-bit tag of its hash, 0..127. Only the two free
// kinds have the sign bit set, so one movemask finds every free slot.
#ifndef LETTER_TABLE_STORAGE_INTERNAL_INDEX_GROUP_H_
#define LETTER_TABLE_STORAGE_INTERNAL_INDEX_GROUP_H_

#include <letter_table/storage/library.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Tests build the library once more with this set to 0, so that every key
// probes alike: one tag, one probe sequence, every comparison made.
#ifndef LETTER_TABLE_INDEX_HASH_MASK
#define LETTER_TABLE_INDEX_HASH_MASK (~std::uint64_t{0})
#endif

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace index_detail {

inline constexpr std::uint64_t kHashMask = LETTER_TABLE_INDEX_HASH_MASK;

using ctrl_t = std::int8_t;
inline constexpr ctrl_t kEmpty = -128;
inline constexpr ctrl_t kDeleted = -2;
static_assert(kEmpty < 0 && kDeleted < 0 && kEmpty != kDeleted);
inline constexpr std::size_t kGroupWidth = 16;

// A full slot's tag: the hash's low 7 bits. The group comes from the bits
// above them (ProbeSeq), so that within a group the tag still tells keys
// apart.
constexpr ctrl_t TagOf(std::uint64_t hash) noexcept {
  return static_cast<ctrl_t>(hash & kHashMask & 0x7FU);
}

// The positions in a group whose control bytes matched, lowest first, as a
// range of its own: `for (std::size_t i : group.Match(tag))`.
class BitMask {
 public:
  explicit BitMask(std::uint32_t bits) noexcept : bits_(bits) {}
  explicit operator bool() const noexcept { return bits_ != 0; }
  // The lowest position.
  std::size_t operator*() const noexcept {
    return static_cast<std::size_t>(std::countr_zero(bits_));
  }
  [[nodiscard]] BitMask begin() const noexcept { return *this; }
  [[nodiscard]] BitMask end() const noexcept { return BitMask(0); }
  BitMask& operator++() noexcept {
    bits_ &= bits_ - 1;
    return *this;
  }
  bool operator==(const BitMask&) const noexcept = default;

 private:
  std::uint32_t bits_;
};

#if defined(__SSE2__)
// The 16 control bytes at a 16-aligned address, matched by SSE2 compares.
class GroupSse2 {
 public:
  explicit GroupSse2(const ctrl_t* ctrl) noexcept
      : bytes_(_mm_load_si128(reinterpret_cast<const __m128i*>(ctrl))) {}
  // The byte goes to every lane by a multiply: one instruction fewer than
  // _mm_set1_epi8 needs with SSE2 alone.
  [[nodiscard]] BitMask Match(ctrl_t byte) const noexcept {
    const auto lanes =
        static_cast<int>(0x01010101U * static_cast<std::uint8_t>(byte));
    return Mask(
        _mm_cmpeq_epi8(_mm_shuffle_epi32(_mm_cvtsi32_si128(lanes), 0), bytes_));
  }
  [[nodiscard]] BitMask MatchEmpty() const noexcept { return Match(kEmpty); }
  // Empty slots and tombstones: the bytes with the sign bit set.
  [[nodiscard]] BitMask MatchFree() const noexcept { return Mask(bytes_); }
  // Full slots: the others.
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
using Group = GroupSse2;
#endif

// The same, byte by byte, for targets without SSE2; tests hold the two
// alike.
class GroupPortable {
 public:
  explicit GroupPortable(const ctrl_t* ctrl) noexcept {
    std::memcpy(bytes_, ctrl, kGroupWidth);
  }
  [[nodiscard]] BitMask Match(ctrl_t byte) const noexcept {
    return Where([byte](ctrl_t b) { return b == byte; });
  }
  [[nodiscard]] BitMask MatchEmpty() const noexcept { return Match(kEmpty); }
  [[nodiscard]] BitMask MatchFree() const noexcept {
    return Where([](ctrl_t b) { return b < 0; });
  }
  [[nodiscard]] BitMask MatchFull() const noexcept {
    return Where([](ctrl_t b) { return b >= 0; });
  }

 private:
  template <typename Test>
  BitMask Where(Test test) const noexcept {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kGroupWidth; ++i) {
      bits |= test(bytes_[i]) ? std::uint32_t{1} << i : 0U;
    }
    return BitMask(bits);
  }
  ctrl_t bytes_[kGroupWidth];
};

#if !defined(__SSE2__)
using Group = GroupPortable;
#endif

// The groups a probe visits, as the offsets of their first slots: g, g+1,
// g+3, g+6, ... groups on, modulo the group count, a power of two, so that
// every group comes exactly once; g comes from the hash's bits above the
// tag. `Next` is false once every group has come.
class ProbeSeq {
 public:
  ProbeSeq(std::uint64_t hash, std::size_t capacity) noexcept
      : mask_(capacity - kGroupWidth),
        offset_(static_cast<std::size_t>((hash & kHashMask) >> 3U) & mask_) {}
  [[nodiscard]] std::size_t Offset() const noexcept { return offset_; }
  bool Next() noexcept {
    step_ += kGroupWidth;
    offset_ = (offset_ + step_) & mask_;
    return step_ <= mask_;
  }

 private:
  std::size_t mask_;  // the offsets of whole groups below the capacity
  std::size_t offset_;
  std::size_t step_ = 0;
};
static_assert(kGroupWidth == 16, "ProbeSeq takes the group as hash >> 7");

}  // namespace index_detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_INTERNAL_INDEX_GROUP_H_
