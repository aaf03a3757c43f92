#include "hash_table.h"

namespace letter_table {

std::int32_t HashTable::BucketIndex(std::string_view key) noexcept {
  return static_cast<std::int32_t>(IndexOf(key));
}

}  // namespace letter_table
