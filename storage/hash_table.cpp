#include "storage/hash_table.h"

namespace storage {

// By value like every keyed operation; callers done with the key move it in.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::int32_t HashTable::BucketIndex(std::string key) noexcept {
  return static_cast<std::int32_t>(IndexOf(key));
}

}  // namespace storage
