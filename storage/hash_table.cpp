// The table's out-of-line steps: the exported bucket choice and erasing by
// position.
#include "hash_table.h"

namespace letter_table {

std::int32_t HashTable::BucketIndex(std::string_view key) noexcept {
  return static_cast<std::int32_t>(IndexOf(key));
}

HashTable::const_iterator HashTable::Erase(const_iterator position) noexcept {
  if (position.node_ == nullptr) {
    BucketList::Stop("HashTable::Erase",
                     "the iterator is end(), which holds no entry");
  }
  const BucketList::const_iterator next = buckets[position.bucket_].Erase(
      BucketList::const_iterator(position.node_));
  return const_iterator(buckets.data(), position.bucket_, next.node_);
}

}  // namespace letter_table
