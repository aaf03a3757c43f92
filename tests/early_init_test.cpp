// A table filled before main(), by a constructor of the earliest priority
// a program may use, in a program linked statically with its own objects
// first: the order in which its initialisers run before the library's. The
// index it builds must hash as every later lookup does, whatever runs
// after it.
#include <letter_table/storage/hash_table.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "storage/internal/debug_access.h"

namespace {

using letter_table::HashTable;

constexpr std::size_t kKeys = 200;  // every bucket 'k' indexed, grown

std::string Key(std::size_t i) {
  std::string key = "k";
  return key += std::to_string(i);
}

// Constant-initialised: no initialiser of its own runs after the
// constructor below has filled it.
constinit std::unique_ptr<HashTable> g_early;

[[gnu::constructor(101)]] void FillEarly() {
  g_early = std::make_unique<HashTable>();
  for (std::size_t i = 0; i < kKeys; ++i) {
    g_early->Insert(Key(i), static_cast<std::int32_t>(i));
  }
  g_early->Insert(Key(7), 1007);
}

TEST(EarlyInitTest, ATableFilledBeforeMainKeepsEveryKey) {
  ASSERT_NE(g_early, nullptr);
  const std::unique_ptr<HashTable> table = std::move(g_early);
  const letter_table::BucketList& bucket = table->Bucket("k");
  ASSERT_NE(letter_table::DebugAccess::Index(bucket), nullptr);
  EXPECT_EQ(letter_table::DebugAccess::Audit(bucket), "");
  for (std::size_t i = 0; i < kKeys; ++i) {
    EXPECT_EQ(table->Find(Key(i)), i == 7 ? 1007 : static_cast<int>(i))
        << Key(i);
  }
  // A stored key inserted again hides the older one, and each removal
  // uncovers the next.
  table->Insert(Key(3), 33);
  EXPECT_EQ(table->Find(Key(3)), 33);
  table->Remove(Key(3));
  EXPECT_EQ(table->Find(Key(3)), 3);
  table->Remove(Key(7));
  EXPECT_EQ(table->Find(Key(7)), 7);
  // Erasing every entry by position empties the bucket and its index.
  while (!table->Bucket("k").IsEmpty()) {
    table->Erase(table->begin());
  }
  EXPECT_EQ(letter_table::DebugAccess::Audit(table->Bucket("k")), "");
  EXPECT_EQ(table->Find(Key(1)), letter_table::NOT_FOUND);
}

}  // namespace
