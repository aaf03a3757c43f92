// Allocation failure and allocation counts. This executable replaces the
// global operator new so that a test can count allocations, make a chosen
// one throw std::bad_alloc, or refuse the nothrow ones while it counts the
// throwing ones.
#include <letter_table/storage/hash_table.h>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "operation_model.h"
#include "storage/internal/debug_access.h"
#include "table_model.h"

namespace {

struct Allocations {
  std::size_t live = 0;   // allocations not yet freed
  std::size_t bytes = 0;  // bytes asked for by the allocations not yet freed
  std::size_t made = 0;   // successful allocations since the last Arm
  std::size_t fail_at = static_cast<std::size_t>(-1);  // index of the first
                                                       // attempt to fail
  bool persistent = false;  // keep failing after the first failure
  std::size_t attempts = 0;
  bool refuse_nothrow = false;  // nothrow allocations fail; throwing ones
  std::size_t throwing = 0;     // succeed and are counted here
  std::size_t paged_size = 0;   // blocks of this size get a page each
};
Allocations g_alloc;

constexpr std::size_t kHeader = 16;
// The mark, beside the size in a block's header, of a block on a page of
// its own.
constexpr std::size_t kOwnPage = 0x50414745;  // "PAGE", on any word size

// A block of `size` bytes and its header alone on a fresh page, null when
// there is none.
unsigned char* AllocatePage(std::size_t size) noexcept {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (size + kHeader > page) {
    return nullptr;
  }
  void* block = mmap(nullptr, page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    return nullptr;
  }
  return static_cast<unsigned char*>(block);
}

// How the child of a death test that reads pages taken away ends when it
// read none of them: a line of its own, then abort, which SIGSEGV would
// forestall. Not an exit, at which valgrind's leak check would find the
// parent's blocks that the child inherited and fail it.
constexpr const char* kUnharmed = "no page taken away was read";
[[noreturn]] void EndUnharmed() {
  static_cast<void>(std::fprintf(stderr, "%s\n", kUnharmed));
  std::abort();
}

// The page that a block from AllocatePage has to itself, from the pointer
// its caller got.
void* PageOf(const void* pointer) noexcept {
  return const_cast<unsigned char*>(static_cast<const unsigned char*>(pointer) -
                                    kHeader);
}

void* Allocate(std::size_t size, bool throwing) noexcept {
  if (g_alloc.refuse_nothrow) {
    if (!throwing) {
      return nullptr;
    }
    ++g_alloc.throwing;
  }
  const std::size_t attempt = g_alloc.attempts++;
  if (attempt == g_alloc.fail_at ||
      (g_alloc.persistent && attempt > g_alloc.fail_at)) {
    return nullptr;
  }
  // Each block carries its size in front, 16 bytes so that what the caller
  // gets keeps operator new's alignment.
  const bool paged = size == g_alloc.paged_size;
  auto* block = paged
                    ? AllocatePage(size)
                    : static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) {
    return nullptr;
  }
  // The size, then the mark of a block on a page of its own, or none.
  const std::size_t mark = paged ? kOwnPage : 0;
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, &mark, sizeof mark);
  ++g_alloc.live;
  ++g_alloc.made;
  g_alloc.bytes += size;
  return block + kHeader;
}

// Kept out of line so that the compiler, seeing operator delete end in
// free() right where operator new was inlined, does not take the pair for
// a mismatch.
[[gnu::noinline]] void Free(void* pointer) noexcept {
  if (pointer != nullptr) {
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    std::size_t size = 0;
    std::size_t mark = 0;
    std::memcpy(&size, block, sizeof size);
    std::memcpy(&mark, block + sizeof size, sizeof mark);
    --g_alloc.live;
    g_alloc.bytes -= size;
    if (mark == kOwnPage) {
      munmap(block, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    } else {
      std::free(block);
    }
  }
}

constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// Counts the allocations made while it lives and makes the `fail_at`-th
// attempt (0-based) fail, and with `persistent` every attempt after it.
// Disarms however its scope is left. Nothing may check a result while one is
// armed: GoogleTest itself allocates to report a failure.
class ArmedAllocations {
 public:
  explicit ArmedAllocations(std::size_t fail_at = kNever,
                            bool persistent = false) noexcept {
    g_alloc.made = 0;
    g_alloc.attempts = 0;
    g_alloc.fail_at = fail_at;
    g_alloc.persistent = persistent;
  }
  ~ArmedAllocations() {
    g_alloc.fail_at = kNever;
    g_alloc.persistent = false;
  }
  ArmedAllocations(const ArmedAllocations&) = delete;
  ArmedAllocations& operator=(const ArmedAllocations&) = delete;
  ArmedAllocations(ArmedAllocations&&) = delete;
  ArmedAllocations& operator=(ArmedAllocations&&) = delete;

  [[nodiscard]] std::size_t Made() const noexcept { return g_alloc.made; }
};

// While it lives, every nothrow allocation fails, and every throwing one
// succeeds and is counted: a noexcept call must make none, and a check
// afterwards names it, where a failure inside the call would end the
// program unexplained.
class NothrowRefused {
 public:
  NothrowRefused() noexcept {
    g_alloc.throwing = 0;
    g_alloc.refuse_nothrow = true;
  }
  ~NothrowRefused() { g_alloc.refuse_nothrow = false; }
  NothrowRefused(const NothrowRefused&) = delete;
  NothrowRefused& operator=(const NothrowRefused&) = delete;
  NothrowRefused(NothrowRefused&&) = delete;
  NothrowRefused& operator=(NothrowRefused&&) = delete;

  [[nodiscard]] std::size_t Throwing() const noexcept {
    return g_alloc.throwing;
  }
};

// How many allocations `call` makes. Allocation keeps working: an operation
// that must not allocate is shown to allocate nothing, rather than made to
// fail inside a noexcept call, which would end the program unexplained.
template <typename Call>
std::size_t AllocationsOf(Call&& call) {
  const ArmedAllocations counting;
  call();
  return counting.Made();
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = Allocate(size, /*throwing=*/true);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, /*throwing=*/false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, /*throwing=*/false);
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

using letter_table::HashTable;

// A checked build allocates for its own bookkeeping besides
// (storage/checks.h): the counts below are the unchecked build's. A
// checked build skips the tests that only count, and holds the others to
// at least those counts, keeping every check of what a failure leaves.
constexpr bool kCounted = !LETTER_TABLE_CHECKED;
#define SKIP_UNLESS_COUNTED()                                   \
  if (!kCounted) {                                              \
    GTEST_SKIP() << "a checked build allocates for its checks"; \
  }

void ExpectMade(std::size_t made, std::size_t counted) {
  if (kCounted) {
    EXPECT_EQ(made, counted);
  } else {
    EXPECT_GE(made, counted);
  }
}

// A key short enough to live inside the string, and one that needs the heap
// (stored by Populate below); one that is not stored.
std::string ShortKey() { return "kiwi"; }
std::string LongKey() { return std::string(100, 'k'); }
std::string NewLongKey() { return std::string(101, 'k'); }
std::string_view ShortKeyView() { return "kiwi"; }

// A table with a populated chain in the bucket of both keys, its cursor in
// the middle, and a few other buckets in use.
void Populate(HashTable& table) {
  for (const char* key : {"kale", "Kiwi", "kumquat", "apple", ""}) {
    table.Insert(key, 1);
  }
  table.Insert(LongKey(), 2);
  letter_table::BucketList& chain = table.buckets[10];
  chain.cursor = chain.head->next->next;
}

// The calls that add an entry: for a key not yet stored, TryInsert and
// InsertOrAssign must behave as Insert does, failures included.
enum class Adding { kInsert, kTryInsert, kInsertOrAssign };
constexpr Adding kAddings[] = {Adding::kInsert, Adding::kTryInsert,
                               Adding::kInsertOrAssign};

const char* NameOf(Adding how) {
  switch (how) {
    case Adding::kInsert:
      return "Insert";
    case Adding::kTryInsert:
      return "TryInsert";
    case Adding::kInsertOrAssign:
      return "InsertOrAssign";
  }
  return "?";
}

// Adds `key` to a table or a bucket, in the form it comes in.
template <typename Container, typename Key>
void Add(Container& container, Adding how, Key&& key, std::int32_t value) {
  switch (how) {
    case Adding::kInsert:
      container.Insert(std::forward<Key>(key), value);
      return;
    case Adding::kTryInsert:
      static_cast<void>(container.TryInsert(std::forward<Key>(key), value));
      return;
    case Adding::kInsertOrAssign:
      static_cast<void>(
          container.InsertOrAssign(std::forward<Key>(key), value));
      return;
  }
}

// Makes each allocation of one Insert (or another call that adds) fail in
// turn, then lets it succeed. After every failure the table, its chains
// and its cursors are as before and every allocation made on the way has
// been freed. Returns how many allocations the successful call made, all
// of which the new node keeps.
template <typename Key>
std::size_t FailEachAllocationOfInsert(const Key& key, bool persistent,
                                       Adding how = Adding::kInsert) {
  HashTable table;
  Populate(table);
  const model::TableModel before = model::Capture(table);
  for (std::size_t fail_at = 0; fail_at < 8; ++fail_at) {
    SCOPED_TRACE("failing allocation " + std::to_string(fail_at));
    const std::size_t live = g_alloc.live;
    bool threw = false;
    std::size_t made = 0;
    {
      const ArmedAllocations failing(fail_at, persistent);
      try {
        Add(table, how, key, 7);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      made = failing.Made();
    }
    if (!threw) {
      EXPECT_EQ(table.Find(key), 7);
      EXPECT_EQ(g_alloc.live, live + made) << "the node holds all it made";
      return made;
    }
    EXPECT_EQ(model::Compare(table, before), "");
    EXPECT_EQ(g_alloc.live, live) << "a failed Insert leaked";
  }
  ADD_FAILURE() << "Insert never succeeded";
  return 0;
}

// A short key is copied in place, so the node is the only allocation; a
// long key's copy allocates once more, straight into the node.
TEST(AllocationFailureTest, InsertFailingOnceLeavesTableUnchanged) {
  for (const Adding how : kAddings) {
    SCOPED_TRACE(NameOf(how));
    ExpectMade(FailEachAllocationOfInsert(ShortKey(), false, how), 1U);
    ExpectMade(FailEachAllocationOfInsert(NewLongKey(), false, how), 2U);
    ExpectMade(
        FailEachAllocationOfInsert(std::string_view(NewLongKey()), false, how),
        2U);
  }
}

TEST(AllocationFailureTest, InsertFailingFromNthOnLeavesTableUnchanged) {
  for (const Adding how : kAddings) {
    SCOPED_TRACE(NameOf(how));
    ExpectMade(FailEachAllocationOfInsert(ShortKey(), true, how), 1U);
    ExpectMade(FailEachAllocationOfInsert(NewLongKey(), true, how), 2U);
  }
}

// A moved-in key becomes the node's key. When the node cannot be had, the
// table is unchanged, nothing leaks and the caller's string keeps every byte
// (the strong guarantee covers the argument too); once it can, the string
// is left empty. Both a key held in place and one on the heap, through the
// table and through a bucket.
TEST(AllocationFailureTest, InsertOfMovedKeyKeepsItUntilTheNodeIsHad) {
  for (const std::string& original : {ShortKey(), NewLongKey()}) {
    for (const bool on_table : {true, false}) {
      for (const Adding how : kAddings) {
        SCOPED_TRACE(original.size() == ShortKey().size() ? "short key"
                                                          : "long key");
        SCOPED_TRACE(on_table ? "HashTable" : "BucketList");
        SCOPED_TRACE(NameOf(how));
        HashTable table;
        Populate(table);
        const model::TableModel before = model::Capture(table);
        std::string key = original;
        const auto insert = [&] {
          if (on_table) {
            Add(table, how, std::move(key), 7);
          } else {
            Add(table.buckets[10], how, std::move(key), 7);
          }
        };
        const std::size_t live = g_alloc.live;
        bool threw = false;
        {
          const ArmedAllocations failing(0, true);
          try {
            insert();
          } catch (const std::bad_alloc&) {
            threw = true;
          }
        }
        EXPECT_TRUE(threw);
        EXPECT_EQ(model::Compare(table, before), "");
        EXPECT_EQ(g_alloc.live, live);
        // cppcheck-suppress accessMoved
        EXPECT_EQ(key, original);  // NOLINT(bugprone-use-after-move)
        insert();
        EXPECT_EQ(table.Find(original), 7);
        // cppcheck-suppress accessMoved
        EXPECT_EQ(key, "");  // NOLINT(bugprone-use-after-move)
      }
    }
  }
}

// A key of bucket 'k' long enough to need the heap, so that keeping it
// costs a copy.
std::string Crowded(std::size_t i) {
  std::string key = "k";
  key += std::to_string(i);
  key.resize(40, '.');
  return key;
}

// A key of bucket 'k' short enough to need no buffer.
std::string Numbered(std::size_t i) {
  std::string key = "k";
  return key += std::to_string(i);
}

using Shape = letter_table::DebugAccess::Shape;

Shape ShapeOf(const HashTable& table) {
  return letter_table::DebugAccess::ShapeOf(table.buckets[10]);
}
Shape ShapeOf(const letter_table::BucketList& bucket) {
  return letter_table::DebugAccess::ShapeOf(bucket);
}

// Bucket 'k' in each state where an Insert must allocate for its index, its
// cursor mid-chain, and the key that Insert brings.
struct Crowd {
  const char* label;
  void (*setup)(HashTable&);
  std::string key;
  // Besides the node and the key's copy: the index, its key table's slots
  // and its link table's, as each is made or grows.
  std::size_t index_allocations;
};

void FillTo(HashTable& table, std::size_t distinct, std::size_t twice) {
  for (std::size_t i = 0; i < distinct; ++i) {
    table.Insert(Crowded(i), 1);
  }
  for (std::size_t i = 0; i < twice; ++i) {
    table.Insert(Crowded(i), 2);
  }
  letter_table::BucketList& bucket = table.buckets[10];
  bucket.cursor = bucket.head->next;
}

std::vector<Crowd> Crowds() {
  return {
      {"the threshold passed: index and links built",
       [](HashTable& t) { FillTo(t, letter_table::INDEX_THRESHOLD - 1, 1); },
       Crowded(100), 3},
      {"the threshold passed by a stored key: index and links built",
       [](HashTable& t) { FillTo(t, letter_table::INDEX_THRESHOLD, 0); },
       Crowded(3), 3},
      {"the key table full: it grows",
       [](HashTable& t) {
         FillTo(t, letter_table::INDEX_THRESHOLD + 1, 0);
         // Bounded, so that an index that never fills fails the count
         // below instead of hanging here.
         for (std::size_t i = 200; ShapeOf(t).room != 0 && i < 10'000; ++i) {
           t.Insert(Crowded(i), 3);
         }
       },
       Crowded(100), 1},
      {"the first key stored twice: links made",
       [](HashTable& t) { FillTo(t, letter_table::INDEX_THRESHOLD + 1, 0); },
       Crowded(2), 1},
      {"the links full: they grow",
       [](HashTable& t) {
         FillTo(t, letter_table::INDEX_THRESHOLD + 1, 1);
         for (std::size_t i = 1; ShapeOf(t).link_room >= 2 && i < 10'000; ++i) {
           t.Insert(Crowded(i), 4);
         }
       },
       Crowded(letter_table::INDEX_THRESHOLD), 1},
  };
}

// Makes each allocation of one Insert into a crowded bucket fail in turn,
// each time on a table freshly brought to that state, for a key the caller
// keeps and for a moved-in one, then lets it succeed. After every failure
// the table (its index audited against its chain), the cursor and the
// caller's key are as before, a retry succeeds, and once the table is gone
// nothing it allocated is left: room the index kept for the failed Insert
// is the table's, and no caller sees it.
TEST(AllocationFailureTest, InsertIntoACrowdedBucketFailsCleanly) {
  for (const Crowd& crowd : Crowds()) {
    for (const bool moved : {false, true}) {
      for (const Adding how : kAddings) {
        // TryInsert and InsertOrAssign of a stored key add nothing: only
        // new keys here.
        if (how != Adding::kInsert && crowd.key != Crowded(100)) {
          continue;
        }
        SCOPED_TRACE(crowd.label);
        SCOPED_TRACE(moved ? "moved-in key" : "kept key");
        SCOPED_TRACE(NameOf(how));
        std::size_t made = 0;
        for (std::size_t fail_at = 0;; ++fail_at) {
          ASSERT_LT(fail_at, 8U) << "Insert never succeeded";
          SCOPED_TRACE("failing allocation " + std::to_string(fail_at));
          const std::size_t live_before_table = g_alloc.live;
          bool threw = false;
          {
            HashTable table;
            crowd.setup(table);
            const model::TableModel before = model::Capture(table);
            std::string key = crowd.key;
            {
              const ArmedAllocations failing(fail_at);
              try {
                if (moved) {
                  Add(table, how, std::move(key), 7);
                } else {
                  Add(table, how, std::as_const(key), 7);
                }
              } catch (const std::bad_alloc&) {
                threw = true;
              }
              made = failing.Made();
            }
            if (threw) {
              EXPECT_EQ(model::Compare(table, before), "");
              // cppcheck-suppress accessMoved
              EXPECT_EQ(key, crowd.key);  // NOLINT(bugprone-use-after-move)
              table.Insert(crowd.key, 7);
            }
            EXPECT_EQ(table.Find(crowd.key), 7);
            EXPECT_EQ(letter_table::DebugAccess::Audit(table.buckets[10]), "");
          }
          EXPECT_EQ(g_alloc.live, live_before_table) << "the table leaked";
          if (!threw) {
            break;
          }
        }
        // The index's tables, the node, and for a kept key its copy.
        ExpectMade(made, crowd.index_allocations + 1 + (moved ? 0 : 1));
      }
    }
  }
}

// The memory a crowded bucket holds under a long churn, keys removed and
// inserted one for one at a constant number of keys, as a caller sees it:
// the bytes it has asked operator new for, and how often it asks. The
// tombstones that churn leaves make its index rehash, at the size its keys
// need: that may double a full index once and never more, and a freed slot
// that can be empty again is, so the index is rebuilt only a few times in
// a hundred thousand inserts.
TEST(AllocationCountTest, ChurnAtConstantKeysKeepsMemoryBounded) {
  SKIP_UNLESS_COUNTED();
  const auto key = &Numbered;
  constexpr std::size_t kKeys = 100;
  constexpr std::size_t kChurn = 100'000;
  const std::size_t before = g_alloc.bytes;
  {
    letter_table::BucketList list;
    for (std::size_t i = 0; i < kKeys; ++i) {
      list.Insert(key(i), 1);
    }
    const std::size_t filled = g_alloc.bytes - before;
    const std::size_t made = g_alloc.made;
    std::size_t most = 0;
    std::size_t most_tombstones = 0;
    for (std::size_t i = kKeys; i < kKeys + kChurn; ++i) {
      list.Remove(key(i - kKeys));
      list.Insert(key(i), 2);
      most = std::max(most, g_alloc.bytes - before);
      most_tombstones = std::max(
          most_tombstones, letter_table::DebugAccess::ShapeOf(list).tombstones);
    }
    EXPECT_GT(most_tombstones, 4U) << "the churn never left tombstones";
    // The nodes are most of it: one doubling of the index stays under
    // this, a second does not.
    EXPECT_LE(most, filled + filled / 3)
        << "bytes held at most during the churn, against " << filled
        << " once filled";
    // One allocation per insert is the node's; the rest rebuild the index.
    EXPECT_LE(g_alloc.made - made - kChurn, 8U)
        << "the index was rebuilt that many times";
    EXPECT_EQ(list.Count(), kKeys);
    EXPECT_EQ(letter_table::DebugAccess::Audit(list), "");
  }
  EXPECT_EQ(g_alloc.bytes, before) << "the bucket leaked";
}

// The same churn through the calls that insert on a miss, TryInsert and
// InsertOrAssign, at a size where the index is nearly full: the free slot
// their probe notes on the way is a tombstone as readily as an empty slot,
// so tombstones are reused and the index is rebuilt only a few times.
TEST(AllocationCountTest, ChurnThroughAMissReusesTombstones) {
  SKIP_UNLESS_COUNTED();
  const auto key = &Numbered;
  constexpr std::size_t kKeys = 105;
  constexpr std::size_t kChurn = 40'000;
  for (const Adding how : {Adding::kTryInsert, Adding::kInsertOrAssign}) {
    SCOPED_TRACE(NameOf(how));
    letter_table::BucketList list;
    for (std::size_t i = 0; i < kKeys; ++i) {
      list.Insert(key(i), 1);
    }
    std::size_t most_tombstones = 0;
    const std::size_t made = AllocationsOf([&] {
      for (std::size_t i = kKeys; i < kKeys + kChurn; ++i) {
        list.Remove(key(i - kKeys));
        Add(list, how, key(i), 2);
        most_tombstones =
            std::max(most_tombstones,
                     letter_table::DebugAccess::ShapeOf(list).tombstones);
      }
    });
    EXPECT_GT(most_tombstones, 4U) << "the churn never left tombstones";
    // One allocation per insert is the node's; the rest rebuild the index.
    EXPECT_LE(made - kChurn, 4U) << "the index was rebuilt that many times";
    EXPECT_EQ(list.Count(), kKeys);
    EXPECT_EQ(letter_table::DebugAccess::Audit(list), "");
  }
}

// A bucket whose link table grows with its duplicates and is rebuilt
// smaller as they leave gives back, once gone, every block and byte it
// asked for.
TEST(AllocationCountTest, LinkTableShrinkGivesItsArrayBack) {
  const std::size_t live = g_alloc.live;
  const std::size_t bytes = g_alloc.bytes;
  {
    letter_table::BucketList list;
    for (std::size_t i = 0; i < 20; ++i) {
      list.Insert(Crowded(i), 1);
    }
    for (std::size_t i = 0; i < 400; ++i) {
      list.Insert(Crowded(i % 4), 2);
    }
    const std::size_t grown =
        letter_table::DebugAccess::ShapeOf(list).link_capacity;
    for (std::size_t i = 0; i < 396; ++i) {
      list.Remove(Crowded(i % 4));
    }
    const Shape shrunk = letter_table::DebugAccess::ShapeOf(list);
    ASSERT_NE(shrunk.capacity, 0U) << "the index went with the duplicates";
    EXPECT_LT(shrunk.link_capacity, grown) << "the link table never shrank";
    EXPECT_EQ(letter_table::DebugAccess::Audit(list), "");
  }
  EXPECT_EQ(g_alloc.live, live) << "blocks were never freed";
  EXPECT_EQ(g_alloc.bytes, bytes) << "bytes were never freed";
}

// Moving, swapping and clearing a table allocate nothing. A move
// assignment frees exactly what the target held, leaving the source's
// entries the target's alone; Clear frees every node and index.
TEST(AllocationCountTest, MovesAndClearFreeWhatTheTargetHeld) {
  SKIP_UNLESS_COUNTED();
  const auto fill = [](auto& table, std::size_t keys) {
    for (std::size_t i = 0; i < keys; ++i) {
      table.Insert(Crowded(i), 1);
      std::string other = "a";
      table.Insert(other += std::to_string(i), 1);
    }
    table.Insert(Crowded(0), 2);
  };
  model::TableModel contents;
  fill(contents, 100);
  const std::size_t live = g_alloc.live;
  const std::size_t bytes = g_alloc.bytes;
  {
    auto source = std::make_unique<HashTable>();
    fill(*source, 100);
    const std::size_t source_live = g_alloc.live;
    const std::size_t source_bytes = g_alloc.bytes;
    HashTable target;
    fill(target, 300);
    std::size_t made = AllocationsOf([&] { target = std::move(*source); });
    EXPECT_EQ(g_alloc.live, source_live) << "the target's blocks outlived it";
    EXPECT_EQ(g_alloc.bytes, source_bytes) << "the target's bytes outlived it";
    made += AllocationsOf([&] {
      HashTable moved(std::move(target));
      using std::swap;
      swap(moved, *source);
      source->swap(target);
    });
    EXPECT_EQ(made, 0U);
    EXPECT_EQ(model::Compare(target, contents), "");
    source.reset();
    EXPECT_EQ(AllocationsOf([&] { target.Clear(); }), 0U);
    EXPECT_EQ(g_alloc.live, live) << "Clear left blocks behind";
    EXPECT_EQ(g_alloc.bytes, bytes) << "Clear left bytes behind";
  }
}

// A moved-in key keeps its capacity inside the table; a key passed as a
// view is stored in a string of its own length.
TEST(AllocationCountTest, MovedInKeyKeepsItsCapacity) {
  constexpr std::size_t kReserved = std::size_t{1} << 20U;
  std::string roomy = "kiw";
  roomy.reserve(kReserved);
  HashTable table;
  table.Insert(std::move(roomy), 1);
  table.Insert(std::string_view("kale"), 2);
  const letter_table::BucketList& bucket = table.Bucket("k");
  ASSERT_NE(bucket.head, nullptr);
  ASSERT_NE(bucket.head->next, nullptr);
  EXPECT_GE(bucket.head->next->entry.key.capacity(), kReserved);
  EXPECT_LT(bucket.head->entry.key.capacity(), 64U);
}

// Nothing but Insert and Current need memory: lookups, removal, clearing,
// walking a bucket of short keys, iteration and destruction allocate
// nothing, whatever the key form.
TEST(AllocationCountTest, EverythingButInsertAllocatesNothing) {
  const std::size_t live = g_alloc.live;
  std::size_t made = 0;
  {
    std::int32_t found = 0;
    std::int32_t subscript = 0;
    std::int32_t missing = 0;
    std::int32_t index = 0;
    std::size_t count = 0;
    std::size_t iterated = 0;
    bool walked = false;
    auto table = std::make_unique<HashTable>();
    Populate(*table);
    model::TableModel want = model::Capture(*table);
    letter_table::BucketList& other = table->buckets[0];  // holds "apple" only
    const std::string long_key = LongKey();
    const std::string missing_key = LongKey() + "?";
    made = AllocationsOf([&] {
      found = table->Find(long_key);
      subscript = (*table)[ShortKeyView()];
      missing = table->Find(missing_key.c_str());
      table->Remove(std::string_view(long_key));
      index = HashTable::BucketIndex(long_key);
      other.First();
      walked = !other.AtEnd() && other.Current().key == "apple";
      other.Next();
      walked = walked && other.AtEnd();
      count = other.Count() + (other.IsEmpty() ? 100U : 0U);
      iterated = static_cast<std::size_t>(std::ranges::count_if(
          *table, [](const letter_table::Entry& e) { return !e.key.empty(); }));
      table->buckets[26].Clear();
    });
    EXPECT_EQ(found, 2);
    EXPECT_EQ(subscript, letter_table::NOT_FOUND);
    EXPECT_EQ(missing, letter_table::NOT_FOUND);
    EXPECT_EQ(index, 10);
    EXPECT_TRUE(walked);
    EXPECT_EQ(count, 1U);
    EXPECT_EQ(iterated, 4U);
    want.Remove(LongKey());
    want.buckets[0].cursor = model::kEnd;
    want.buckets[26].Clear();
    EXPECT_EQ(model::Compare(*table, want), "");
    made += AllocationsOf([&] { table.reset(); });
  }
  EXPECT_EQ(made, 0U);
  EXPECT_EQ(g_alloc.live, live);
}

// Removals need no memory: with every nothrow allocation failing, removing
// keys of crowded buckets, by key, by position and by predicate, down past
// the point where an index would be rebuilt smaller and past the index,
// leaves exactly what removal should, every index consistent with its
// chain. An index that could not be rebuilt smaller stays as it was. None
// asks the throwing operator new, whose failure would end the program.
TEST(AllocationFailureTest, RemovalsNeedNoMemory) {
  auto table = std::make_unique<HashTable>();
  FillTo(*table, 400, 10);  // bucket 'k': 410 entries
  FillTo(*table, 0, 0);     // cursor mid-chain
  for (const char* key : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9",
                          "a10"}) {  // bucket 'a', indexed too
    table->Insert(key, 5);
  }
  model::TableModel want = model::Capture(*table);
  ASSERT_GT(ShapeOf(*table).links, 0U);
  const std::size_t capacity = ShapeOf(*table).capacity;
  const std::string newest_twice = Crowded(3);
  const std::string once = Crowded(30);
  const std::string absent = Crowded(999);
  std::vector<std::string> all;
  for (std::size_t i = 0; i < 400; ++i) {
    all.push_back(Crowded(i));
  }
  std::size_t throwing = 0;
  {
    letter_table::BucketList& bucket = table->buckets[10];
    const NothrowRefused refused;
    bucket.Remove(newest_twice);  // promotes the older one
    table->Remove(once);          // a key stored once
    table->Remove(absent);
    bucket.Erase(std::next(bucket.begin(), 405));  // an older duplicate
    table->Erase(table->begin());                  // bucket 'a''s newest
    static_cast<void>(bucket.EraseIf(
        [](const letter_table::Entry& entry) { return entry.value == 2; }));
    for (std::size_t i = 10; i < 395; ++i) {  // well below the index's size
      table->Remove(all[i]);
    }
    throwing = refused.Throwing();
  }
  EXPECT_EQ(throwing, 0U) << "removals asked the throwing operator new";
  want.buckets[10].Remove(newest_twice);
  want.buckets[10].Remove(once);
  want.buckets[10].EraseAt(405);
  want.buckets[0].EraseAt(0);
  want.buckets[10].EraseIf(
      [](const letter_table::Entry& entry) { return entry.value == 2; });
  for (std::size_t i = 10; i < 395; ++i) {
    want.buckets[10].Remove(all[i]);
  }
  EXPECT_EQ(model::Compare(*table, want), "");
  EXPECT_EQ(ShapeOf(*table).capacity, capacity)
      << "rebuilt with no memory to be had";
  // With memory again, the next removal rebuilds it smaller; removing the
  // rest frees it.
  table->Remove(all[0]);
  want.buckets[10].Remove(all[0]);
  EXPECT_LT(ShapeOf(*table).capacity, capacity);
  EXPECT_EQ(model::Compare(*table, want), "");
  {
    const NothrowRefused refused;
    for (const std::string& key : all) {
      table->Remove(key);
    }
    table->buckets[0].Clear();
    throwing = refused.Throwing();
  }
  EXPECT_EQ(throwing, 0U) << "removals asked the throwing operator new";
  EXPECT_EQ(ShapeOf(*table).capacity, 0U) << "the index outlived its chain";
}

// The bytes a bucket holds, through operator new, as it empties: filled
// with many keys and emptied to a few, it holds at most a few times what a
// fresh bucket of those same entries holds (storage/bucket_list.h), and at
// most twice for 200,000 keys emptied to 1,000.
TEST(AllocationCountTest, MemoryFollowsTheContents) {
  SKIP_UNLESS_COUNTED();
  const struct {
    std::size_t filled;
    std::size_t left;
    double most;  // held / fresh
  } cases[] = {{200'000, 1'000, 2.0}, {20'000, 300, 3.5}, {100'000, 5, 3.5}};
  const auto key = &Numbered;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.filled << " keys emptied to " << c.left);
    std::size_t fresh = 0;
    {
      const std::size_t before = g_alloc.bytes;
      letter_table::BucketList list;
      for (std::size_t i = c.filled - c.left; i < c.filled; ++i) {
        list.Insert(key(i), 1);
      }
      fresh = g_alloc.bytes - before;
    }
    const std::size_t before = g_alloc.bytes;
    letter_table::BucketList list;
    for (std::size_t i = 0; i < c.filled; ++i) {
      list.Insert(key(i), 1);
    }
    const std::size_t full = g_alloc.bytes - before;
    for (std::size_t i = 0; i < c.filled - c.left; ++i) {
      list.Remove(key(i));
    }
    const std::size_t held = g_alloc.bytes - before;
    EXPECT_LE(static_cast<double>(held), c.most * static_cast<double>(fresh))
        << held << " bytes held, " << fresh << " fresh, " << full << " full";
    EXPECT_EQ(list.Count(), c.left);
    EXPECT_EQ(letter_table::DebugAccess::Audit(list), "");
  }
}

// At a size where an index has just been resized, larger or smaller, and
// at sizes in between, 100,000 pairs of an insert and a removal leave the
// index resized at most a few times: no boundary rebuilds it on every
// call.
TEST(AllocationCountTest, InsertRemovePairsResizeRarely) {
  SKIP_UNLESS_COUNTED();
  const auto key = &Numbered;
  // Allocations beyond the one node of each insert of a short key.
  const auto resizes = [](std::size_t made, std::size_t inserts) {
    return made - inserts;
  };
  enum class At { kGrown, kShrunk, kPlain };
  const struct {
    const char* label;
    At at;
    std::size_t size;  // keys filled, or the size churned at when plain
  } cases[] = {
      {"just grown", At::kGrown, 1'000},   {"just grown", At::kGrown, 20'000},
      {"just shrunk", At::kShrunk, 2'000}, {"just shrunk", At::kShrunk, 20'000},
      {"at the threshold", At::kPlain, 9}, {"in between", At::kPlain, 3'000},
  };
  constexpr std::size_t kPairs = 100'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << ", " << c.size << " keys");
    letter_table::BucketList list;
    std::size_t next = 0;  // the next new key
    std::size_t oldest = 0;
    for (; next < c.size; ++next) {
      list.Insert(key(next), 1);
    }
    if (c.at == At::kGrown) {
      // On until an insert resizes the index.
      for (std::size_t made = 0; made <= 1; ++next) {
        made = AllocationsOf([&] { list.Insert(key(next), 1); });
      }
    } else if (c.at == At::kShrunk) {
      // Off until a removal resizes it.
      for (std::size_t made = 0; made == 0 && oldest < next; ++oldest) {
        made = AllocationsOf([&] { list.Remove(key(oldest)); });
      }
      ASSERT_LT(oldest, next) << "never rebuilt smaller";
    }
    const std::size_t count = list.Count();
    const std::size_t made = AllocationsOf([&] {
      for (std::size_t pair = 0; pair < kPairs; ++pair) {
        if (c.at == At::kGrown) {  // at the top: a removal, then an insert
          list.Remove(key(next - 1));
          list.Insert(key(next - 1), 2);
        } else {  // an insert, then a removal
          list.Insert(key(next), 2);
          list.Remove(key(next));
        }
      }
    });
    EXPECT_LE(resizes(made, kPairs), 4U);
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(letter_table::DebugAccess::Audit(list), "");
  }
}

// Every lookup reads a 100-byte key in place, whatever form the caller holds
// it in; Insert, and TryInsert or InsertOrAssign of an absent key, allocate
// the node alone for a moved-in key, and the node and one copy of the key
// for a key the caller keeps; TryInsert or InsertOrAssign of a stored key
// allocates nothing.
TEST(AllocationCountTest, KeyFormsByOperation) {
  SKIP_UNLESS_COUNTED();
  using model::KeyForm;
  using Call = void (*)(HashTable&, letter_table::BucketList&, KeyForm,
                        const std::string&);
  const Call remove = [](HashTable& t, letter_table::BucketList&, KeyForm f,
                         const std::string& k) {
    model::WithKey(f, k, [&](auto&& key) { t.Remove(key); });
  };
  const Call try_insert = [](HashTable& t, letter_table::BucketList&, KeyForm f,
                             const std::string& k) {
    model::WithKey(f, k, [&](auto&& key) {
      static_cast<void>(t.TryInsert(std::forward<decltype(key)>(key), 1));
    });
  };
  const Call insert_or_assign = [](HashTable& t, letter_table::BucketList&,
                                   KeyForm f, const std::string& k) {
    model::WithKey(f, k, [&](auto&& key) {
      static_cast<void>(t.InsertOrAssign(std::forward<decltype(key)>(key), 3));
    });
  };
  const struct {
    const char* label;
    Call call;
    std::size_t want_moved;
    std::size_t want_kept;
  } cases[] = {
      {"HashTable::Insert",
       [](HashTable& t, letter_table::BucketList&, KeyForm f,
          const std::string& k) {
         model::WithKey(f, k, [&](auto&& key) {
           t.Insert(std::forward<decltype(key)>(key), 1);
         });
       },
       1, 2},
      {"HashTable::Find",
       [](HashTable& t, letter_table::BucketList&, KeyForm f,
          const std::string& k) {
         static_cast<void>(
             model::WithKey(f, k, [&](auto&& key) { return t.Find(key); }));
       },
       0, 0},
      {"HashTable::operator[]",
       [](HashTable& t, letter_table::BucketList&, KeyForm f,
          const std::string& k) {
         static_cast<void>(
             model::WithKey(f, k, [&](auto&& key) { return t[key]; }));
       },
       0, 0},
      {"HashTable::BucketIndex",
       [](HashTable&, letter_table::BucketList&, KeyForm f,
          const std::string& k) {
         static_cast<void>(model::WithKey(
             f, k, [](auto&& key) { return HashTable::BucketIndex(key); }));
       },
       0, 0},
      {"HashTable::Bucket",
       [](HashTable& t, letter_table::BucketList&, KeyForm f,
          const std::string& k) {
         static_cast<void>(
             model::WithKey(f, k, [&](auto&& key) { return &t.Bucket(key); }));
       },
       0, 0},
      {"HashTable::Remove", remove, 0, 0},
      {"HashTable::TryInsert of an absent key", try_insert, 1, 2},
      {"HashTable::TryInsert of a stored key", try_insert, 0, 0},
      {"HashTable::FindValue",
       [](HashTable& t, letter_table::BucketList&, KeyForm f,
          const std::string& k) {
         static_cast<void>(model::WithKey(
             f, k, [&](auto&& key) { return t.FindValue(key); }));
       },
       0, 0},
      {"HashTable::Remove, again", remove, 0, 0},
      {"HashTable::InsertOrAssign of an absent key", insert_or_assign, 1, 2},
      {"HashTable::InsertOrAssign of a stored key", insert_or_assign, 0, 0},
      {"HashTable::Remove, once more", remove, 0, 0},
      {"BucketList::Insert",
       [](HashTable&, letter_table::BucketList& b, KeyForm f,
          const std::string& k) {
         model::WithKey(f, k, [&](auto&& key) {
           b.Insert(std::forward<decltype(key)>(key), 2);
         });
       },
       1, 2},
      {"BucketList::Find",
       [](HashTable&, letter_table::BucketList& b, KeyForm f,
          const std::string& k) {
         static_cast<void>(
             model::WithKey(f, k, [&](auto&& key) { return b.Find(key); }));
       },
       0, 0},
      {"BucketList::Remove",
       [](HashTable&, letter_table::BucketList& b, KeyForm f,
          const std::string& k) {
         model::WithKey(f, k, [&](auto&& key) { b.Remove(key); });
       },
       0, 0},
  };
  for (const KeyForm form : model::kKeyForms) {
    SCOPED_TRACE(model::NameOf(form));
    HashTable table;
    letter_table::BucketList bucket;
    const std::string key = LongKey();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      // The moved form copies the key into a string of its own first, so
      // that copy is counted too.
      const std::size_t copy = form == KeyForm::kMoved ? 1 : 0;
      const std::size_t made =
          AllocationsOf([&] { c.call(table, bucket, form, key); });
      EXPECT_EQ(made,
                copy + (form == KeyForm::kMoved ? c.want_moved : c.want_kept));
    }
    EXPECT_EQ(table.begin(), table.end()) << "Remove left an entry behind";
    EXPECT_EQ(bucket.begin(), bucket.end()) << "Remove left an entry behind";
  }
}

// What an Erase reads of a chain: the erased node and its two neighbours,
// however long the chain, in every build. Each node is on a page of its
// own, and every other node's page is taken away before the erase: a walk
// of the chain, or anything else that reads a node it has no need of,
// dies of SIGSEGV there rather than pass as slow.
TEST(EraseDeathTest, ReadsNoNodeButItsNeighbours) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const struct {
    const char* label;
    std::size_t entries;
  } cases[] = {{"a short chain", letter_table::INDEX_THRESHOLD - 1},
               {"an indexed chain", 200}};
  for (const auto& c : cases) {
    for (const bool on_table : {false, true}) {
      SCOPED_TRACE(c.label);
      SCOPED_TRACE(on_table ? "HashTable::Erase" : "BucketList::Erase");
      HashTable table;
      g_alloc.paged_size = sizeof(letter_table::Node);
      for (std::size_t i = 0; i < c.entries; ++i) {
        table.Insert(Numbered(i), static_cast<std::int32_t>(i));
      }
      g_alloc.paged_size = 0;
      letter_table::BucketList& bucket = table.buckets[10];
      const auto at = static_cast<std::ptrdiff_t>(c.entries / 2);
      const auto in_bucket = std::next(bucket.begin(), at);
      const auto in_table = std::next(table.begin(), at);  // the same entry
      const letter_table::Node* erased = bucket.head;
      for (std::ptrdiff_t i = 0; i < at; ++i) {
        erased = erased->next;
      }
      std::vector<void*> taken;
      for (const letter_table::Node* node = bucket.head; node != nullptr;
           node = node->next) {
        if (node != erased && node != erased->prev && node != erased->next) {
          taken.push_back(PageOf(node));
        }
      }
      ASSERT_EQ(taken.size(), c.entries - 3);
      for (void* taken_page : taken) {
        ASSERT_EQ(mprotect(taken_page, page, PROT_NONE), 0);
      }
      EXPECT_DEATH(
          {
            if (on_table) {
              static_cast<void>(table.Erase(in_table));
            } else {
              static_cast<void>(bucket.Erase(in_bucket));
            }
            EndUnharmed();
          },
          kUnharmed);
      for (void* taken_page : taken) {
        ASSERT_EQ(mprotect(taken_page, page, PROT_READ | PROT_WRITE), 0);
      }
    }
  }
}

// A bucket given room ahead for N keys takes them with no allocation but
// their nodes, and so no rehash, from the threshold's first key past it to
// a million; the table's room for a range of keys, each counted in its
// bucket, does the same across the buckets.
TEST(AllocationCountTest, ReservedFillRehashesNothing) {
  SKIP_UNLESS_COUNTED();
  namespace ix = letter_table::index_detail;
  // Each size of table's load and one key more, where room one slot short
  // would rehash on the last key.
  for (const std::size_t keys :
       {letter_table::INDEX_THRESHOLD + 1, ix::MaxLoad(16), ix::MaxLoad(16) + 1,
        ix::MaxLoad(2048), ix::MaxLoad(2048) + 1, std::size_t{100'000},
        std::size_t{1'000'000}}) {
    SCOPED_TRACE(testing::Message() << keys << " keys");
    letter_table::BucketList bucket;
    bucket.Reserve(keys);
    const std::size_t made = AllocationsOf([&] {
      for (std::size_t i = 0; i < keys; ++i) {
        bucket.Insert(Numbered(i), 1);
      }
    });
    EXPECT_EQ(made, keys) << "rehashed " << made - keys << " times";
  }
  // Room asked of a bucket already indexed, for one key more than a size
  // of table holds: a table one slot short would rehash on the last.
  for (const std::size_t capacity : {std::size_t{16}, std::size_t{32},
                                     std::size_t{128}, std::size_t{2048}}) {
    const std::size_t keys = ix::MaxLoad(capacity) + 1;
    SCOPED_TRACE(testing::Message() << keys << " keys, reserved when indexed");
    letter_table::BucketList bucket;
    std::size_t i = 0;
    for (; i <= letter_table::INDEX_THRESHOLD; ++i) {
      bucket.Insert(Numbered(i), 1);
    }
    ASSERT_NE(letter_table::DebugAccess::Index(bucket), nullptr);
    bucket.Reserve(keys);
    const std::size_t made = AllocationsOf([&] {
      for (; i < keys; ++i) {
        bucket.Insert(Numbered(i), 1);
      }
    });
    EXPECT_EQ(made, keys - letter_table::INDEX_THRESHOLD - 1);
  }
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 20'000; ++i) {
    // Appended, not summed: GCC 12 takes the sum's memcpy for an
    // overlapping one (-Wrestrict).
    std::string key(1, static_cast<char>('a' + i % 26));
    keys.push_back(key += std::to_string(i));
  }
  HashTable table;
  table.Insert("apple", 1);  // a key of its own, which the room counts too
  table.Reserve(keys);
  const std::size_t made = AllocationsOf([&] {
    for (const std::string& key : keys) {
      table.Insert(key, 2);
    }
  });
  EXPECT_EQ(made, keys.size());
}

// Room reserved and never filled goes as room emptied goes: the first
// removal rebuilds the index at the size its keys need, or frees it below
// half the threshold.
TEST(AllocationCountTest, ReservedRoomGoesAsEmptiedRoomDoes) {
  letter_table::BucketList bucket;
  bucket.Reserve(100'000);
  for (std::size_t i = 0; i < 20; ++i) {
    bucket.Insert(Numbered(i), 1);
  }
  const std::size_t reserved = ShapeOf(bucket).capacity;
  bucket.Remove(Numbered(0));
  EXPECT_LT(ShapeOf(bucket).capacity, reserved / 64);
  EXPECT_EQ(letter_table::DebugAccess::Audit(bucket), "");
  letter_table::BucketList few;
  few.Reserve(1'000);
  few.Insert("k1", 1);
  few.Insert("k2", 1);
  ASSERT_NE(letter_table::DebugAccess::Index(few), nullptr);
  few.Remove("k1");
  EXPECT_EQ(letter_table::DebugAccess::Index(few), nullptr);
  EXPECT_EQ(few.Find("k2"), 1);
}

// Reserve that cannot have its memory throws std::bad_alloc and leaves the
// bucket as it was, index and all, for an index built by it or grown.
TEST(AllocationFailureTest, ReserveFailingLeavesTheBucketAsItWas) {
  for (const std::size_t entries : {std::size_t{3}, std::size_t{50}}) {
    SCOPED_TRACE(testing::Message() << entries << " entries");
    letter_table::BucketList bucket;
    for (std::size_t i = 0; i < entries; ++i) {
      bucket.Insert(Numbered(i), 1);
    }
    const model::ListModel before = model::Capture(bucket);
    const Shape shape = ShapeOf(bucket);
    const std::size_t live = g_alloc.live;
    bool threw = false;
    {
      const ArmedAllocations failing(0, true);
      try {
        bucket.Reserve(10'000);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(model::Compare(bucket, before), "");
    EXPECT_EQ(ShapeOf(bucket).capacity, shape.capacity);
    EXPECT_EQ(g_alloc.live, live);
    bucket.Reserve(10'000);
    EXPECT_GE(ShapeOf(bucket).room, 10'000 - entries);
  }
}

// A walk of an indexed bucket's visible entries reads each node once, in
// order, however many duplicates hide behind the newest of their key: O(N)
// for N entries in all. Each node is on a page of its own, and every page
// behind the walk is taken away as it goes, so a step that looked back
// along the chain, to see whether its node is hidden, dies of SIGSEGV.
TEST(VisibleDeathTest, AWalkReadsNoNodeBehindIt) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  letter_table::BucketList bucket;
  model::ListModel want;
  g_alloc.paged_size = sizeof(letter_table::Node);
  for (std::size_t i = 0; i < 300; ++i) {
    const std::string key = Numbered(i % 5 == 0 ? i : i % 40);  // duplicates
    bucket.Insert(key, static_cast<std::int32_t>(i));
    want.Insert(key, static_cast<std::int32_t>(i));
  }
  g_alloc.paged_size = 0;
  ASSERT_NE(letter_table::DebugAccess::Index(bucket), nullptr);
  std::vector<const letter_table::Node*> chain;
  for (const letter_table::Node* node = bucket.head; node != nullptr;
       node = node->next) {
    chain.push_back(node);
  }
  const std::size_t distinct = want.Visible().size();
  EXPECT_DEATH(
      {
        std::size_t steps = 0;
        std::size_t behind = 0;  // nodes taken away so far
        const auto visible = bucket.Visible();
        for (auto it = visible.begin(); it != visible.end(); ++it, ++steps) {
          while (&chain[behind]->entry != &*it) {
            mprotect(PageOf(chain[behind++]), page, PROT_NONE);
          }
        }
        if (steps != distinct) {
          std::_Exit(2);
        }
        EndUnharmed();
      },
      kUnharmed);
  std::vector<letter_table::Entry> seen(bucket.Visible().begin(),
                                        bucket.Visible().end());
  EXPECT_EQ(seen, want.Visible());
}

// A crowded bucket of short and long keys, each stored once: with no
// duplicate, so that its link table has no array, or with a short and a
// long key stored again and again until the duplicate links lack the room
// that hiding one more key's node takes.
struct StoredKeys {
  const char* label;
  bool duplicates;
};

void FillWithStoredKeys(letter_table::BucketList& list, bool duplicates) {
  for (std::size_t i = 0; i < 20; ++i) {
    list.Insert(Numbered(i), 1);
    list.Insert(Crowded(i), 1);
  }
  if (!duplicates) {
    return;
  }
  list.Insert(Numbered(0), 2);
  // Bounded, so that links that never fill fail the premise below instead
  // of hanging here.
  for (std::size_t i = 0;
       i < 1'000 && letter_table::DebugAccess::ShapeOf(list).link_room >= 2;
       ++i) {
    list.Insert(i % 2 == 0 ? Crowded(0) : Numbered(0), 2);
  }
}

// TryInsert and InsertOrAssign of a stored key add no node, so they ask
// for no room: in an indexed bucket whose duplicate links are full, or
// have no array yet, they allocate nothing, and so cannot throw, and the
// index keeps its shape. Trap: room asked for as if the key were to be
// hidden would grow the links on every assignment.
TEST(AllocationCountTest, AssigningAStoredKeyAllocatesNothing) {
  const StoredKeys states[] = {{"no duplicate links", false},
                               {"the duplicate links full", true}};
  for (const StoredKeys& state : states) {
    SCOPED_TRACE(state.label);
    std::vector<std::string> keys = {Numbered(3), Crowded(3)};
    if (state.duplicates) {
      keys.push_back(Numbered(0));
      keys.push_back(Crowded(0));
    }
    for (const Adding how : {Adding::kTryInsert, Adding::kInsertOrAssign}) {
      for (const std::string& key : keys) {
        SCOPED_TRACE(NameOf(how));
        SCOPED_TRACE(key);
        letter_table::BucketList list;
        FillWithStoredKeys(list, state.duplicates);
        const Shape before = letter_table::DebugAccess::ShapeOf(list);
        ASSERT_NE(before.capacity, 0U) << "the bucket is not indexed";
        ASSERT_LT(before.link_room, 2U) << "the links have room to hide a key";
        ASSERT_EQ(before.links != 0, state.duplicates);
        const std::size_t count = list.Count();
        const std::int32_t stored = list.Find(key);
        ExpectMade(AllocationsOf([&] { Add(list, how, key, 7); }), 0U);
        EXPECT_EQ(list.Count(), count);
        EXPECT_EQ(list.Find(key), how == Adding::kTryInsert ? stored : 7);
        const Shape after = letter_table::DebugAccess::ShapeOf(list);
        EXPECT_EQ(after.capacity, before.capacity);
        EXPECT_EQ(after.link_capacity, before.link_capacity);
        EXPECT_EQ(after.link_room, before.link_room);
        EXPECT_EQ(letter_table::DebugAccess::Audit(list), "");
      }
    }
  }
}

// A link table of one group is never sparse: there is no smaller one. Once
// a bucket's last duplicate has gone, whether its links only ever took one
// group or grew and were rebuilt smaller, removals that keep the index
// allocate nothing. Trap: a one-group table counted as sparse would be
// rebuilt at its own size on every removal.
TEST(AllocationCountTest, RemovalsAfterTheLastDuplicateAllocateNothing) {
  namespace ix = letter_table::index_detail;
  const struct {
    const char* label;
    std::size_t duplicates;  // of the first four keys, in turn
    bool grown;              // whether they grow the links past one group
  } cases[] = {{"links of one group", 1, false},
               {"links grown, then shrunk", 200, true}};
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 30; ++i) {
    keys.push_back(Numbered(i));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    letter_table::BucketList list;
    for (const std::string& key : keys) {
      list.Insert(key, 1);
    }
    for (std::size_t i = 0; i < c.duplicates; ++i) {
      list.Insert(keys[i % 4], 2);
    }
    ASSERT_EQ(letter_table::DebugAccess::ShapeOf(list).link_capacity >
                  ix::kGroupWidth,
              c.grown);
    for (std::size_t i = 0; i < c.duplicates; ++i) {
      list.Remove(keys[i % 4]);
    }
    const Shape before = letter_table::DebugAccess::ShapeOf(list);
    ASSERT_EQ(before.links, 0U);
    ASSERT_EQ(before.link_capacity, ix::kGroupWidth);
    const std::size_t made = AllocationsOf([&] {
      for (std::size_t i = 0; i < 10; ++i) {
        list.Remove(keys[i]);
      }
      list.Erase(std::next(list.begin(), 5));
      static_cast<void>(list.EraseIf([&](const letter_table::Entry& entry) {
        return entry.key == keys[20];
      }));
    });
    ExpectMade(made, 0U);
    const Shape after = letter_table::DebugAccess::ShapeOf(list);
    EXPECT_EQ(after.link_capacity, ix::kGroupWidth);
    EXPECT_EQ(after.capacity, before.capacity) << "the key table was rebuilt";
    EXPECT_EQ(list.Count(), keys.size() - 12);
    EXPECT_EQ(letter_table::DebugAccess::Audit(list), "");
  }
}

}  // namespace
