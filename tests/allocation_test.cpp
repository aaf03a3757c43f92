// Allocation failure and allocation counts. This executable replaces the
// global operator new so that a test can count allocations and make a
// chosen one throw std::bad_alloc.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "storage/hash_table.h"
#include "table_model.h"

namespace {

struct Allocations {
  std::size_t live = 0;  // allocations not yet freed
  std::size_t made = 0;  // successful allocations since the last Arm
  std::size_t fail_at = static_cast<std::size_t>(-1);  // index of the first
                                                       // attempt to fail
  bool persistent = false;  // keep failing after the first failure
  std::size_t attempts = 0;
};
Allocations g_alloc;

void* Allocate(std::size_t size) noexcept {
  const std::size_t attempt = g_alloc.attempts++;
  if (attempt == g_alloc.fail_at ||
      (g_alloc.persistent && attempt > g_alloc.fail_at)) {
    return nullptr;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    ++g_alloc.live;
    ++g_alloc.made;
  }
  return block;
}

// Kept out of line so that the compiler, seeing operator delete end in
// free() right where operator new was inlined, does not take the pair for
// a mismatch.
[[gnu::noinline]] void Free(void* block) noexcept {
  if (block != nullptr) {
    --g_alloc.live;
    std::free(block);
  }
}

// Counts allocations from now on; the `fail_at`-th attempt (0-based) fails,
// and with `persistent` every attempt after it fails too.
void Arm(std::size_t fail_at = static_cast<std::size_t>(-1),
         bool persistent = false) {
  g_alloc.made = 0;
  g_alloc.attempts = 0;
  g_alloc.fail_at = fail_at;
  g_alloc.persistent = persistent;
}

void Disarm() { Arm(); }

}  // namespace

void* operator new(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Free(block);
}

namespace {

using storage::HashTable;

// A key short enough to live inside the string, and one that needs the heap.
std::string ShortKey() { return "kiwi"; }
std::string LongKey() { return std::string(100, 'k'); }

// A table with a populated chain in the bucket of both keys, its cursor in
// the middle, and a few other buckets in use.
void Populate(HashTable& table) {
  for (const char* key : {"kale", "Kiwi", "kumquat", "apple", ""}) {
    table.Insert(key, 1);
  }
  table.Insert(LongKey(), 2);
  storage::BucketList& chain = table.buckets[10];
  chain.cursor = chain.head->next->next;
}

// Makes each allocation of one Insert fail in turn, then lets it succeed.
// After every failure the table, its chains and its cursors are as before
// and every allocation made on the way has been freed. Returns how many
// allocations the successful Insert made, all of which the new node keeps.
std::size_t FailEachAllocationOfInsert(const std::string& key,
                                       bool persistent) {
  HashTable table;
  Populate(table);
  const model::TableModel before = model::Capture(table);
  for (std::size_t fail_at = 0;; ++fail_at) {
    SCOPED_TRACE("failing allocation " + std::to_string(fail_at));
    const std::size_t live = g_alloc.live;
    bool threw = false;
    Arm(fail_at, persistent);
    try {
      table.Insert(key, 7);  // the copy of `key` is made inside the armed span
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const std::size_t made = g_alloc.made;
    Disarm();
    if (!threw) {
      EXPECT_EQ(table.Find(key), 7);
      EXPECT_EQ(g_alloc.live, live + made) << "the node holds all it made";
      return made;
    }
    EXPECT_EQ(model::Compare(table, before), "");
    EXPECT_EQ(g_alloc.live, live) << "a failed Insert leaked";
    if (fail_at > 8) {
      ADD_FAILURE() << "Insert never succeeded";
      return 0;
    }
  }
}

// A short key is copied in place, so the node is the only allocation; a
// long key's copy allocates once more.
TEST(AllocationFailureTest, InsertFailingOnceLeavesTableUnchanged) {
  EXPECT_EQ(FailEachAllocationOfInsert(ShortKey(), false), 1U);
  EXPECT_EQ(FailEachAllocationOfInsert(LongKey(), false), 2U);
}

TEST(AllocationFailureTest, InsertFailingFromNthOnLeavesTableUnchanged) {
  EXPECT_EQ(FailEachAllocationOfInsert(ShortKey(), true), 1U);
  EXPECT_EQ(FailEachAllocationOfInsert(LongKey(), true), 2U);
}

// Nothing but Insert needs memory: with every allocation failing, lookups,
// removal, clearing, walking and destruction all still work, as long as
// keys are moved in and the entries walked over have short keys.
TEST(AllocationFailureTest, EverythingButInsertWorksWithoutMemory) {
  const std::size_t live = g_alloc.live;
  {
    HashTable table;
    Populate(table);
    model::TableModel want = model::Capture(table);
    std::string find_key = LongKey();
    std::string subscript_key = ShortKey();
    std::string missing_key = LongKey() + "?";
    std::string remove_key = LongKey();
    std::string index_key = LongKey();
    storage::BucketList& other = table.buckets[0];  // holds "apple" only
    Arm(0, true);
    EXPECT_EQ(table.Find(std::move(find_key)), 2);
    EXPECT_EQ(table[std::move(subscript_key)], storage::NOT_FOUND);
    EXPECT_EQ(table.Find(std::move(missing_key)), storage::NOT_FOUND);
    table.Remove(std::move(remove_key));
    EXPECT_EQ(HashTable::BucketIndex(std::move(index_key)), 10);
    other.First();
    EXPECT_FALSE(other.AtEnd());
    EXPECT_EQ(other.Current().key, "apple");
    other.Next();
    EXPECT_TRUE(other.AtEnd());
    EXPECT_EQ(other.Count(), 1);
    EXPECT_FALSE(other.IsEmpty());
    table.buckets[26].Clear();
    EXPECT_EQ(g_alloc.made, 0U);
    Disarm();
    want.Remove(LongKey());
    want.buckets[0].cursor = model::kEnd;
    want.buckets[26].Clear();
    EXPECT_EQ(model::Compare(table, want), "");
    Arm(0, true);
  }  // destroyed with every allocation still failing
  Disarm();
  EXPECT_EQ(g_alloc.live, live);
}

// Every operation takes its key by value and never copies it again: with a
// 100-byte key moved into the call, Insert allocates the node alone and the
// other operations allocate nothing, on the table and on a bucket alike.
TEST(AllocationCountTest, MovedInKeyIsNeverCopied) {
  HashTable table;
  storage::BucketList bucket;
  const struct {
    const char* label;
    void (*call)(HashTable&, storage::BucketList&, std::string&&);
    std::size_t want;
  } cases[] = {
      {"HashTable::Insert",
       [](HashTable& t, storage::BucketList&, std::string&& k) {
         t.Insert(std::move(k), 1);
       },
       1},
      {"HashTable::Find",
       [](HashTable& t, storage::BucketList&, std::string&& k) {
         EXPECT_EQ(t.Find(std::move(k)), 1);
       },
       0},
      {"HashTable::operator[]",
       [](HashTable& t, storage::BucketList&, std::string&& k) {
         EXPECT_EQ(t[std::move(k)], 1);
       },
       0},
      {"HashTable::BucketIndex",
       [](HashTable&, storage::BucketList&, std::string&& k) {
         EXPECT_EQ(HashTable::BucketIndex(std::move(k)), 10);
       },
       0},
      {"HashTable::Remove",
       [](HashTable& t, storage::BucketList&, std::string&& k) {
         t.Remove(std::move(k));
       },
       0},
      {"BucketList::Insert",
       [](HashTable&, storage::BucketList& b, std::string&& k) {
         b.Insert(std::move(k), 2);
       },
       1},
      {"BucketList::Find",
       [](HashTable&, storage::BucketList& b, std::string&& k) {
         EXPECT_EQ(b.Find(std::move(k)), 2);
       },
       0},
      {"BucketList::Remove",
       [](HashTable&, storage::BucketList& b, std::string&& k) {
         b.Remove(std::move(k));
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string key = LongKey();
    Arm();
    c.call(table, bucket, std::move(key));
    const std::size_t made = g_alloc.made;
    Disarm();
    EXPECT_EQ(made, c.want);
  }
  EXPECT_EQ(table.Find(LongKey()), storage::NOT_FOUND);
  EXPECT_EQ(bucket.Find(LongKey()), storage::NOT_FOUND);
}

}  // namespace
