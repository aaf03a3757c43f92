// Fills one bucket of a table past the index threshold, as any program
// does, and prints on one line the seed its secret comes from, as every
// test program does (test_seed.h), then on another the slot of the
// bucket's index that each key took. Where a key lands follows its hash,
// so two runs print the same slots only if they hashed under the same
// secret: the process's own, or the one LETTER_TABLE_TEST_SEED gives. Run
// by ChainIndexSecretTest.
#include <letter_table/storage/hash_table.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "storage/internal/debug_access.h"
#include "test_seed.h"

namespace {

std::string Key(std::size_t i) {
  std::string key = "k";
  return key += std::to_string(i);
}

}  // namespace

int main() {
  letter_table_test::UseTestSeedOrExit(2);
  constexpr std::size_t kKeys = 64;
  letter_table::HashTable table;
  for (std::size_t i = 0; i < kKeys; ++i) {
    table.Insert(Key(i), static_cast<std::int32_t>(i));
  }
  const letter_table::BucketList& bucket = table.Bucket("k");
  for (std::size_t i = 0; i < kKeys; ++i) {
    std::printf("%zu ", letter_table::DebugAccess::SlotOf(bucket, Key(i)));
  }
  std::printf("\n");
  return 0;
}
