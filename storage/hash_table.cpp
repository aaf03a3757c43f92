// The table's out-of-line operations: the exported bucket choice and
// erasing by position.
#include <letter_table/storage/hash_table.h>

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

std::int32_t HashTable::BucketIndex(std::string_view key) noexcept {
  return static_cast<std::int32_t>(IndexOf(key));
}

HashTable::const_iterator HashTable::Erase(const_iterator position) noexcept {
  // An iterator advanced past the last entry still carries its table's address, so only the null
  // node marks it as the end.
  if (position.node_ == nullptr) {
    detail::Stop("HashTable::Erase",
                 "the iterator is end(), which holds no entry");
  }
  if (position.buckets_ != buckets.data()) {
    detail::Stop("HashTable::Erase", "the iterator is another table's");
  }
  BucketList& bucket = buckets[position.bucket_];
#if LETTER_TABLE_CHECKED
  bucket.live_.Check(position.node_, position.stamp_, "HashTable::Erase");
#endif
  Node* const node = bucket.Erasable(position.node_, "HashTable::Erase");
  // Read before the erase, which destroys the node and its link.
  Node* const next = node->next;
  bucket.EraseNode(node);
  // A null next makes the constructor search later buckets: erasing bucket 3's last entry with
  // bucket 4 empty gives bucket 5's head, or end() if none follows.
  return const_iterator(buckets.data(), position.bucket_, next);
}

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table
