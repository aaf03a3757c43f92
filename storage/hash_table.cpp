#include "storage/hash_table.h"

#include <cstddef>
#include <utility>

namespace storage {
namespace {

// The bucket of `key`, by reference so that the operations below can choose
// a bucket without copying the key they are about to move on.
std::size_t IndexOf(const std::string& key) noexcept {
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

}  // namespace

// By value like every keyed operation; callers done with the key move it in.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::int32_t HashTable::BucketIndex(std::string key) noexcept {
  return static_cast<std::int32_t>(IndexOf(key));
}

void HashTable::Insert(std::string key, std::int32_t value) {
  BucketList& bucket = buckets[IndexOf(key)];
  bucket.Insert(std::move(key), value);
}

std::int32_t HashTable::Find(std::string key) const noexcept {
  const BucketList& bucket = buckets[IndexOf(key)];
  return bucket.Find(std::move(key));
}

std::int32_t HashTable::operator[](std::string key) const noexcept {
  const BucketList& bucket = buckets[IndexOf(key)];
  return bucket.Find(std::move(key));
}

void HashTable::Remove(std::string key) noexcept {
  BucketList& bucket = buckets[IndexOf(key)];
  bucket.Remove(std::move(key));
}

}  // namespace storage
