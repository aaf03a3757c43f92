#include "storage/hash_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "table_model.h"

namespace {

using storage::BUCKET_COUNT;
using storage::HashTable;
using storage::NOT_FOUND;
using storage::OTHER_BUCKET;

static_assert(!std::is_copy_constructible_v<HashTable> &&
                  !std::is_copy_assignable_v<HashTable>,
              "a copied table would free its nodes twice");
static_assert(std::tuple_size_v<decltype(HashTable::buckets)> == 27);
static_assert(BUCKET_COUNT == 27 && OTHER_BUCKET == 26);

TEST(HashTableBucketIndexTest, NamedKeys) {
  const struct {
    std::string key;
    std::int32_t want;
  } cases[] = {
      {"apple", 0},
      {"APPLE", 0},
      {"Bedrunhal", 1},
      {"kiwi", 10},
      {"Tozif", 19},
      {"zebra", 25},
      {"Zed", 25},
      {"", OTHER_BUCKET},
      {"7up", OTHER_BUCKET},
      {" a", OTHER_BUCKET},
      {"_a", OTHER_BUCKET},
      {"\xC3\xA9t\xC3\xA9", OTHER_BUCKET},  // UTF-8 "ete" with accents
      {std::string("\0a", 2), OTHER_BUCKET},
      {"@", OTHER_BUCKET},
      {"[", OTHER_BUCKET},  // around A..Z
      {"`", OTHER_BUCKET},
      {"{", OTHER_BUCKET},  // around a..z
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(model::Printable(c.key));
    EXPECT_EQ(HashTable::BucketIndex(c.key), c.want);
  }
}

// Every possible first byte, alone and followed by more bytes. Bytes above
// 0x7F must land in the last bucket whether `char` is signed or not.
TEST(HashTableBucketIndexTest, EveryFirstByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string alone(1, static_cast<char>(byte));
    SCOPED_TRACE(model::Printable(alone));
    const auto want = static_cast<std::int32_t>(model::BucketOf(alone));
    EXPECT_EQ(HashTable::BucketIndex(alone), want);
    EXPECT_EQ(HashTable::BucketIndex(alone + "zz"), want);
    EXPECT_EQ(HashTable::BucketIndex(alone + "\xFF"), want);
  }
}

TEST(HashTableTest, Empty) {
  const HashTable table;
  for (const storage::BucketList& bucket : table.buckets) {
    EXPECT_EQ(bucket.head, nullptr);
    EXPECT_EQ(bucket.cursor, nullptr);
  }
  EXPECT_EQ(table.Find(""), NOT_FOUND);
  EXPECT_EQ(table["kiwi"], NOT_FOUND);
}

TEST(HashTableTest, KeysLandInTheirBucket) {
  HashTable table;
  table.Insert("apple", 1);
  table.Insert("APPLE", 2);
  table.Insert("zebra", 3);
  table.Insert("", 4);
  table.Insert("\xC3\xA9", 5);
  model::TableModel want;
  want.buckets[0].entries = {{"APPLE", 2}, {"apple", 1}};
  want.buckets[25].entries = {{"zebra", 3}};
  want.buckets[26].entries = {{"\xC3\xA9", 5}, {"", 4}};
  EXPECT_EQ(model::Compare(table, want), "");
}

TEST(HashTableTest, FindAndSubscriptAgree) {
  HashTable table;
  table.Insert("kiwi", 5);
  table.Insert("negative", -1);
  for (const char* key : {"kiwi", "Kiwi", "KIWI", "kiwi ", "negative", "x"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(table[key], table.Find(key));
  }
  EXPECT_EQ(table.Find("kiwi"), 5);
  EXPECT_EQ(table.Find("Kiwi"), NOT_FOUND);
  EXPECT_EQ(table.Find("negative"), NOT_FOUND);  // -1 stored, -1 read
  EXPECT_EQ(model::Compare(table, model::Capture(table)), "");
}

TEST(HashTableTest, SubscriptNeverInserts) {
  HashTable table;
  EXPECT_EQ(table["kiwi"], NOT_FOUND);
  EXPECT_EQ(model::Compare(table, model::TableModel{}), "");
}

TEST(HashTableTest, DuplicatesHideAndResurface) {
  HashTable table;
  table.Insert("kiwi", 1);
  table.Insert("kiwi", 2);
  EXPECT_EQ(table.Find("kiwi"), 2);
  table.Remove("kiwi");
  EXPECT_EQ(table.Find("kiwi"), 1);
  EXPECT_EQ(table["kiwi"], 1);
  table.Remove("kiwi");
  EXPECT_EQ(table.Find("kiwi"), NOT_FOUND);
}

TEST(HashTableTest, RemoveAbsentKeyChangesNothing) {
  HashTable table;
  for (const char* key : {"kiwi", "Kale", "apple", "1", ""}) {
    table.Insert(key, 1);
  }
  const model::TableModel before = model::Capture(table);
  for (const char* key : {"kiwi ", "KIWI", "banana", "2", "k"}) {
    table.Remove(key);
  }
  EXPECT_EQ(model::Compare(table, before), "");
}

TEST(HashTableTest, RemoveFromSharedChainKeepsOthers) {
  HashTable table;
  table.Insert("Tevask", 17000);
  table.Insert("Tozif", 6000);
  table.Insert("tirmuk", 11000);  // other case, same chain
  table.Insert("Tulesh", 15000);
  table.Remove("Tozif");
  model::TableModel want;
  want.buckets[19].entries = {
      {"Tulesh", 15000}, {"tirmuk", 11000}, {"Tevask", 17000}};
  EXPECT_EQ(model::Compare(table, want), "");
  EXPECT_EQ(table.Find("Tozif"), NOT_FOUND);
}

// Keys that crowd a few buckets, with near-misses of each other.
std::vector<std::string> KeyPool() {
  std::vector<std::string> keys = {"",
                                   "a",
                                   "A",
                                   "ab",
                                   "AB",
                                   "ab ",
                                   "aB",
                                   "b",
                                   "B",
                                   "z",
                                   "Z",
                                   "0",
                                   " ",
                                   "_",
                                   "\xC3",
                                   "\xFF",
                                   "@",
                                   "[",
                                   "`",
                                   "{",
                                   std::string("a\0", 2),
                                   std::string("\0", 1)};
  for (int i = 0; i < 8; ++i) {
    const std::string digit = std::to_string(i);
    keys.push_back(std::string(1, 't') + digit);
    keys.push_back(std::string(40, 'T') + digit);  // needs the heap
  }
  return keys;
}

// A seeded random run of every operation, walks included, checked after
// each step against the model: each result, and the whole bucket the step
// touched, cursor position included.
TEST(HashTableModelTest, RandomOperationsMatchModel) {
  const std::vector<std::string> keys = KeyPool();
  // A fixed seed makes any failure reproducible.
  std::mt19937 rng(20261213);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  std::uniform_int_distribution<std::size_t> pick_key(0, keys.size() - 1);
  std::uniform_int_distribution<int> pick_op(0, 99);
  std::uniform_int_distribution<std::int32_t> pick_value(-3, 1000);
  HashTable table;
  model::TableModel want;
  for (int step = 0; step < 30000; ++step) {
    const std::string& key = keys[pick_key(rng)];
    const std::size_t b = model::BucketOf(key);
    storage::BucketList& bucket = table.buckets[b];
    model::ListModel& bucket_model = want.buckets[b];
    const int op = pick_op(rng);
    SCOPED_TRACE("step " + std::to_string(step) + ", op " + std::to_string(op) +
                 ", key " + model::Printable(key));
    if (op < 35) {
      const std::int32_t value = pick_value(rng);
      table.Insert(key, value);
      want.Insert(key, value);
    } else if (op < 55) {
      table.Remove(key);
      want.Remove(key);
    } else if (op < 65) {
      ASSERT_EQ(table.Find(key), want.Find(key));
    } else if (op < 75) {
      ASSERT_EQ(table[key], want.Find(key));
    } else if (op < 80) {
      bucket.First();
      bucket_model.First();
    } else if (op < 90) {
      if (!bucket.AtEnd()) {
        ASSERT_EQ(bucket.Current(), bucket_model.entries[bucket_model.cursor]);
        bucket.Next();
        bucket_model.Next();
      }
    } else if (op < 95) {
      ASSERT_EQ(bucket.Count(),
                static_cast<std::int32_t>(bucket_model.entries.size()));
      ASSERT_EQ(bucket.IsEmpty(), bucket_model.entries.empty());
      std::vector<storage::Entry> walked;
      for (bucket.First(); !bucket.AtEnd(); bucket.Next()) {
        walked.push_back(bucket.Current());
      }
      ASSERT_EQ(walked, bucket_model.entries);
      bucket_model.cursor = model::kEnd;
    } else if (op < 96) {
      bucket.Clear();
      bucket_model.Clear();
    } else {
      ASSERT_EQ(HashTable::BucketIndex(key), static_cast<std::int32_t>(b));
    }
    ASSERT_EQ(model::Compare(bucket, bucket_model), "");
  }
  EXPECT_EQ(model::Compare(table, want), "");
}

}  // namespace
