// What the containers take as a key and as a value, and how they compare
// and place keys: the rules every keyed call of a table and of a bucket
// shares.
#ifndef LETTER_TABLE_STORAGE_KEY_H_
#define LETTER_TABLE_STORAGE_KEY_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "library.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

inline constexpr std::int32_t BUCKET_COUNT = 27;
// The bucket of every key that does not begin with an ASCII letter,
// the empty key included.
inline constexpr std::int32_t OTHER_BUCKET = 26;

namespace detail {

// What can only be a mistake where a key is meant: a null pointer constant
// (`0`, `nullptr`), which would otherwise convert to a null `const char*`,
// and any other number, which is never text.
template <typename Key>
concept NullOrNumber = std::is_null_pointer_v<std::remove_cvref_t<Key>> ||
    std::is_integral_v<std::remove_cvref_t<Key>>;

// A value that converts to std::int32_t without narrowing: std::int32_t, an
// int literal and every narrower integer type; not a wider integer type, an
// unsigned one of the same width or a floating-point type, which would
// store something else than what the caller wrote.
template <typename Value>
concept Int32Value = requires(Value&& value) {
  std::int32_t{static_cast<Value&&>(value)};
};

// A value that would narrow, which an insert refuses.
template <typename Value>
concept NarrowsToInt32 = !Int32Value<Value>;

// `key`, which must not be null: a `const char*` that reaches a call at
// run time null stops the program, rather than have a string made from it.
inline std::string_view KeyOf(const char* key, const char* function) noexcept {
  if (key == nullptr) {
    Stop(function, "the key is a null pointer");
  }
  return key;
}

// The bucket of each first byte: 0..25 for 'A'..'Z' and 'a'..'z' (setting
// bit 5 maps the capitals onto the small letters and no other byte onto
// them), OTHER_BUCKET for every other byte.
constexpr std::array<std::uint8_t, 256> BucketsOfBytes() noexcept {
  std::array<std::uint8_t, 256> of{};
  for (std::size_t byte = 0; byte < of.size(); ++byte) {
    const std::size_t lower = byte | 0x20U;
    of[byte] = static_cast<std::uint8_t>(
        lower >= 'a' && lower <= 'z' ? lower - 'a' : OTHER_BUCKET);
  }
  return of;
}

// The bucket of each first byte, so that choosing one is a single load.
inline constexpr auto kBucketOf = BucketsOfBytes();

// The bucket of a key: its first byte's, read as an unsigned byte whatever
// the signedness of `char`; OTHER_BUCKET for the empty key.
constexpr std::size_t BucketOf(std::string_view key) noexcept {
  return key.empty() ? static_cast<std::size_t>(OTHER_BUCKET)
                     : kBucketOf[static_cast<unsigned char>(key.front())];
}

// Exact byte equality, the same as `stored == key`, with no call for a key
// of up to 16 bytes, nearly every key: two overlapping loads a side cover
// every byte. Longer keys go to memcmp.
inline bool SameKey(std::string_view stored, std::string_view key) noexcept {
  const std::size_t n = key.size();
  if (stored.size() != n) {
    return false;
  }
  const char* a = stored.data();
  const char* b = key.data();
  const auto same = [a, b](std::size_t at, auto word) {
    decltype(word) other;
    std::memcpy(&word, a + at, sizeof word);
    std::memcpy(&other, b + at, sizeof other);
    return word == other;
  };
  if (n > 16) {
    return std::memcmp(a, b, n) == 0;
  }
  if (n >= 8) {
    return same(0, std::uint64_t{}) && same(n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return same(0, std::uint32_t{}) && same(n - 4, std::uint32_t{});
  }
  return n == 0 ||
         (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

}  // namespace detail

// Any key a caller keeps and an insert must copy: `std::string` lvalues,
// `std::string_view`, string literals and `const char*`; never a null
// pointer constant or a number.
template <typename Key>
concept KeptKey = std::convertible_to<const Key&, std::string_view> &&
    !detail::NullOrNumber<Key>;

namespace detail {

// A kept key as a view: a `const char*` checked for null first.
template <KeptKey Key>
std::string_view ViewOf(const Key& key, const char* function) noexcept {
  if constexpr (std::is_pointer_v<Key>) {
    return KeyOf(key, function);
  } else {
    static_cast<void>(function);
    return std::string_view(key);
  }
}

}  // namespace detail

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_KEY_H_
