// A map from byte-string keys to 32-bit values with exactly 27 fixed
// buckets, chosen by the key's first byte: one per ASCII letter, case
// ignored, and one for every other key.
//
// Guarantees:
//  - Every operation takes its key by value and makes no further copy of it:
//    the key is moved on to the bucket, and `Insert` moves it into the node.
//  - Duplicates: `Insert` searches nothing. Inserting a stored key again
//    hides the older value until `Remove` takes the newer one away.
//  - Absence: `Find` and `operator[]` answer NOT_FOUND (-1) for an absent
//    key, which is also a storable value. `Remove` of an absent key is a
//    no-op. Only `Insert` can throw; it leaves the table as it was.
//  - Cost: `BucketIndex` reads one byte. `Insert` is O(1). `Find`,
//    `operator[]` and `Remove` walk one chain, so they slow down as keys
//    sharing a first letter pile up. The table never resizes or rehashes.
//  - Ownership: the table holds its buckets by value and through them every
//    node. It cannot be copied or moved.
#ifndef LETTER_TABLE_STORAGE_HASH_TABLE_H_
#define LETTER_TABLE_STORAGE_HASH_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "storage/bucket_list.h"

namespace storage {

inline constexpr std::int32_t BUCKET_COUNT = 27;
// The bucket of every key that does not begin with an ASCII letter,
// the empty key included.
inline constexpr std::int32_t OTHER_BUCKET = 26;

class HashTable {
 public:
  HashTable() noexcept = default;
  ~HashTable() = default;
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;
  HashTable(HashTable&&) = delete;
  HashTable& operator=(HashTable&&) = delete;

  // 0..25 for a key beginning with A..Z or a..z, else OTHER_BUCKET. Reads the
  // first byte only, as an unsigned byte whatever the signedness of `char`,
  // so bytes 0x80..0xFF land in OTHER_BUCKET too. The empty key reads its
  // terminating zero byte and lands there as well.
  static std::int32_t BucketIndex(std::string key) noexcept;

  // Adds `key` with `value` at the head of its bucket. Throws std::bad_alloc
  // with the table unchanged.
  void Insert(std::string key, std::int32_t value);

  // The newest value stored under `key`, else NOT_FOUND.
  std::int32_t Find(std::string key) const noexcept;

  // Exactly `Find`; never inserts.
  std::int32_t operator[](std::string key) const noexcept;

  // Removes the newest entry stored under `key`; no-op when absent.
  void Remove(std::string key) noexcept;

  // Bucket i holds the keys whose `BucketIndex` is i. Public so that one
  // bucket can be inspected or walked; inserting into a bucket directly
  // puts a key where the table will not look for it.
  std::array<BucketList, BUCKET_COUNT> buckets;

 private:
  // `BucketIndex` by reference, so that the keyed operations can choose a
  // bucket without copying the key they are about to move on.
  static std::size_t IndexOf(const std::string& key) noexcept;
};

// The keyed operations are defined here so that callers inline them: each
// is one byte's test and one call on a bucket.

inline std::size_t HashTable::IndexOf(const std::string& key) noexcept {
  // For an empty key, [0] is the terminating zero. Reading the byte as
  // unsigned keeps 0x80..0xFF out of the letter ranges on every platform.
  const auto byte = static_cast<unsigned char>(key[0]);
  if (byte >= 'A' && byte <= 'Z') {
    return static_cast<std::size_t>(byte - 'A');
  }
  if (byte >= 'a' && byte <= 'z') {
    return static_cast<std::size_t>(byte - 'a');
  }
  return static_cast<std::size_t>(OTHER_BUCKET);
}

inline void HashTable::Insert(std::string key, std::int32_t value) {
  BucketList& bucket = buckets[IndexOf(key)];
  bucket.Insert(std::move(key), value);
}

inline std::int32_t HashTable::Find(std::string key) const noexcept {
  const BucketList& bucket = buckets[IndexOf(key)];
  return bucket.Find(std::move(key));
}

inline std::int32_t HashTable::operator[](std::string key) const noexcept {
  const BucketList& bucket = buckets[IndexOf(key)];
  return bucket.Find(std::move(key));
}

inline void HashTable::Remove(std::string key) noexcept {
  BucketList& bucket = buckets[IndexOf(key)];
  bucket.Remove(std::move(key));
}

}  // namespace storage

#endif  // LETTER_TABLE_STORAGE_HASH_TABLE_H_
