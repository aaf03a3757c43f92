#include <letter_table/storage/hash_table.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "operation_model.h"
#include "storage/internal/debug_access.h"
#include "table_model.h"

namespace {

using letter_table::BUCKET_COUNT;
using letter_table::HashTable;
using letter_table::NOT_FOUND;
using letter_table::OTHER_BUCKET;

static_assert(std::tuple_size_v<decltype(HashTable::buckets)> == 27);
static_assert(BUCKET_COUNT == 27 && OTHER_BUCKET == 26);
// The checked build keeps its bookkeeping in the table too.
static_assert(LETTER_TABLE_CHECKED || sizeof(HashTable) <= 1024,
              "a table object fits in 1 KiB");
// A table moves and swaps without fail; a bucket does neither, since its
// keys would then sit where no table looks.
static_assert(std::is_nothrow_move_constructible_v<HashTable> &&
              std::is_nothrow_move_assignable_v<HashTable> &&
              std::is_nothrow_swappable_v<HashTable>);
static_assert(
    noexcept(std::declval<HashTable&>().swap(std::declval<HashTable&>())));
static_assert(!std::is_move_constructible_v<letter_table::BucketList> &&
              !std::is_move_assignable_v<letter_table::BucketList>);

// What a bucket and the table promise alike, said once for both.
template <typename Container>
constexpr bool SharesTheContract() {
  static_assert(!std::is_copy_constructible_v<Container> &&
                    !std::is_copy_assignable_v<Container>,
                "a copy would free its nodes twice");
  static_assert(std::forward_iterator<typename Container::const_iterator>);
  static_assert(std::ranges::forward_range<Container>);
  static_assert(std::ranges::forward_range<const Container>);
  // Generic code asks a container its size and emptiness by the standard
  // names; the visible entries are a sized range of their own.
  static_assert(std::ranges::sized_range<const Container>);
  static_assert(requires(const Container& c) {
    { std::ranges::size(c) } -> std::same_as<std::size_t>;
    { std::size(c) } -> std::same_as<std::size_t>;
    { std::empty(c) } -> std::same_as<bool>;
  });
  using Visible = decltype(std::declval<const Container&>().Visible());
  static_assert(std::ranges::sized_range<Visible> &&
                std::ranges::forward_range<Visible> &&
                std::ranges::view<Visible> &&
                std::ranges::borrowed_range<Visible>);
  static_assert(std::is_same_v<std::ranges::range_reference_t<Visible>,
                               const letter_table::Entry&>);
  static_assert(std::is_same_v<std::ranges::range_reference_t<Container>,
                               const letter_table::Entry&>,
                "entries are read-only through iterators");
  // EraseIf is noexcept exactly when its predicate cannot throw.
  constexpr auto nothrow = [](const letter_table::Entry&) noexcept {
    return true;
  };
  constexpr auto throwing = [](const letter_table::Entry&) { return true; };
  static_assert(noexcept(std::declval<Container&>().EraseIf(nothrow)),
                "EraseIf with a noexcept predicate must be noexcept");
  static_assert(!noexcept(std::declval<Container&>().EraseIf(throwing)),
                "EraseIf with a predicate that may throw must let it throw");
  static_assert(noexcept(std::declval<Container&>().Clear()));
  return true;
}
static_assert(SharesTheContract<letter_table::BucketList>() &&
              SharesTheContract<HashTable>());

// What can only be a mistake does not compile, for every call that takes
// a key or a value: a null pointer constant or a number as a key, and a
// value that would narrow to std::int32_t. Each refusal is one deleted
// overload, so a constraint like these sees it; what a caller means still
// compiles.
template <typename C>
concept TakesZeroAsAKey = (requires(C & c) { c.Insert(0, 1); }) ||
                          (requires(C & c) { c.TryInsert(0, 1); }) ||
                          (requires(C & c) { c.InsertOrAssign(0, 1); }) ||
                          (requires(const C& c) { c.Find(0); }) ||
                          (requires(C & c) { c.FindValue(0); }) ||
                          (requires(const C& c) { c.FindValue(0); }) ||
                          (requires(C & c) { c.Remove(0); }) ||
                          (requires(const C& c) { c.Contains(0); }) ||
                          (requires(const C& c) { c.Locate(0); });
template <typename C>
concept TakesNullptrAsAKey = (requires(C & c) { c.Insert(nullptr, 1); }) ||
                             (requires(C & c) { c.TryInsert(nullptr, 1); }) ||
                             (requires(C & c) {
                               c.InsertOrAssign(nullptr, 1);
                             }) ||
                             (requires(const C& c) { c.Find(nullptr); }) ||
                             (requires(C & c) { c.FindValue(nullptr); }) ||
                             (requires(const C& c) { c.FindValue(nullptr); }) ||
                             (requires(C & c) { c.Remove(nullptr); }) ||
                             (requires(const C& c) { c.Contains(nullptr); }) ||
                             (requires(const C& c) { c.Locate(nullptr); });
template <typename C>
concept TableTakesANullKey = (requires(const C& c) { c[0]; }) ||
                             (requires(const C& c) { c[nullptr]; }) ||
                             (requires(C & c) { c.Bucket(0); }) ||
                             (requires(C & c) { c.Bucket(nullptr); }) ||
                             (requires(const C& c) { c.Bucket(nullptr); }) ||
                             (requires { C::BucketIndex(0); }) ||
                             (requires { C::BucketIndex(nullptr); }) ||
                             (requires(C & c) {
                               c.Bucket(65);
                             });  // a letter is a char, not a number
// A table written down as a list refuses in its braces what an insert
// refuses.
template <typename C, typename V>
concept ListTakes = requires(V v) {
  C{{"k", v}};
};
template <typename C>
concept ListTakesANullKey = (requires {
                              C{{0, 1}};
                            }) ||
                            (requires {
                              C{{nullptr, 1}};
                            });
// Whether any insert takes, or every insert takes, a value of type V.
template <typename C, typename V>
concept SomeInsertTakes =
    (requires(C & c, V v) { c.Insert("k", v); }) ||
    (requires(C & c, V v) { c.TryInsert("k", v); }) ||
    (requires(C & c, V v) { c.InsertOrAssign("k", v); }) ||
    (requires(C & c, V v) { c.Insert(std::string("k"), v); });
template <typename C, typename V>
concept EveryInsertTakes = requires(C& c, V v, const std::string& key) {
  c.Insert("k", v);
  c.TryInsert("k", v);
  c.InsertOrAssign("k", v);
  c.Insert(std::string("k"), v);
  c.TryInsert(key, v);
  c.InsertOrAssign(std::string_view(key), v);
};
template <typename C>
constexpr bool RefusesMistakes() {
  static_assert(!TakesZeroAsAKey<C> && !TakesNullptrAsAKey<C>);
  static_assert(!SomeInsertTakes<C, long long> &&
                !SomeInsertTakes<C, std::uint32_t> &&
                !SomeInsertTakes<C, std::uint64_t> &&
                !SomeInsertTakes<C, double> && !SomeInsertTakes<C, float>);
  static_assert(
      EveryInsertTakes<C, std::int32_t> && EveryInsertTakes<C, std::int16_t> &&
      EveryInsertTakes<C, std::uint16_t> && EveryInsertTakes<C, std::int8_t> &&
      EveryInsertTakes<C, char> && EveryInsertTakes<C, bool>);
  static_assert(requires(C & c, const char* key) {
    c.Insert("k", 100'000);  // an int literal
    c.Insert(key, -1);
    c.Find(key);
    c.Remove(key);
  });
  return true;
}
static_assert(RefusesMistakes<letter_table::BucketList>() &&
              RefusesMistakes<HashTable>() && !TableTakesANullKey<HashTable>);
static_assert(ListTakes<HashTable, std::int32_t> &&
              ListTakes<HashTable, std::int16_t> &&
              !ListTakes<HashTable, long long> &&
              !ListTakes<HashTable, double> && !ListTakesANullKey<HashTable>);
// A table writes down with literal values that fit, of any integer type.
static_assert(requires { HashTable{{"k", 5LL}, {std::string("l"), 'x'}}; });
// `long` is std::int32_t's width on some targets, where it does not narrow.
static_assert(SomeInsertTakes<HashTable, long> == (sizeof(long) == 4));

template <typename Container>
class ContractTest : public testing::Test {
 protected:
  // How the container names itself in the line it writes before aborting.
  static constexpr const char* kName =
      std::is_same_v<Container, HashTable> ? "HashTable" : "BucketList";
  // What it calls a container of its kind that is not itself.
  static constexpr const char* kKind =
      std::is_same_v<Container, HashTable> ? "table" : "bucket";
};
using Containers = testing::Types<letter_table::BucketList, HashTable>;
TYPED_TEST_SUITE(ContractTest, Containers);

// The buckets a container holds: a bucket is its own, a table has 27.
std::span<const letter_table::BucketList> BucketsOf(
    const letter_table::BucketList& list) {
  return {&list, 1};
}
std::span<const letter_table::BucketList> BucketsOf(const HashTable& table) {
  return table.buckets;
}
std::span<letter_table::BucketList> BucketsOf(letter_table::BucketList& list) {
  return {&list, 1};
}
// cppcheck-suppress constParameter ; the span writes to the buckets
std::span<letter_table::BucketList> BucketsOf(HashTable& table) {
  return table.buckets;
}

bool HoldsNoNode(const auto& container) {
  return std::ranges::all_of(BucketsOf(container), [](const auto& bucket) {
    return bucket.head == nullptr && bucket.cursor == nullptr;
  });
}

// A new container holds nothing: no node, no cursor, every lookup answers
// NOT_FOUND, Remove changes nothing, and iteration ends at once.
TYPED_TEST(ContractTest, Empty) {
  TypeParam container;
  EXPECT_TRUE(HoldsNoNode(container));
  for (const char* key : {"", "a", "kiwi"}) {
    EXPECT_EQ(container.Find(key), NOT_FOUND);
    container.Remove(key);
  }
  if constexpr (std::is_same_v<TypeParam, HashTable>) {
    EXPECT_EQ(container["kiwi"], NOT_FOUND);
  }
  EXPECT_TRUE(HoldsNoNode(container));
  EXPECT_EQ(container.begin(), container.end());
  EXPECT_EQ(typename TypeParam::const_iterator(), container.end());
  EXPECT_EQ(std::ranges::distance(container), 0);
}

// Keys are exact bytes: case, a trailing space, length and NUL bytes all
// tell keys apart, and the empty key is an ordinary key.
TYPED_TEST(ContractTest, KeysCompareAsExactBytes) {
  const std::string nul_inside("a\0b", 3);
  const std::string nul_twin("k\0xz", 4);
  TypeParam container;
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::int32_t>>{
           {"ab", 1}, {"", 2}, {nul_inside, 3}, {"-1", -1}, {nul_twin, 4}}) {
    container.Insert(key, value);
  }
  const struct {
    std::string key;
    std::int32_t want;
  } cases[] = {
      {"ab", 1},
      {"AB", NOT_FOUND},  // case matters
      {"Ab", NOT_FOUND},
      {"ab ", NOT_FOUND},  // so does a trailing space
      {"a", NOT_FOUND},    // and length
      {std::string("ab\0", 3), NOT_FOUND},
      {"", 2},  // the empty key is an ordinary key
      {nul_inside, 3},
      {std::string("a\0c", 3), NOT_FOUND},  // NUL is a byte, not an end
      {"-1", -1},  // a stored -1 reads like an absent key
      {nul_twin, 4},
      // Same length, same last byte, different only after the NUL.
      {std::string("k\0yz", 4), NOT_FOUND},
      {"k", NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(model::Printable(c.key));
    EXPECT_EQ(container.Find(c.key), c.want);
  }
}

TYPED_TEST(ContractTest, EmptyKeyInsertFindRemove) {
  TypeParam container;
  container.Insert("", 5);
  EXPECT_EQ(container.Find(""), 5);
  container.Remove("");
  EXPECT_EQ(container.Find(""), NOT_FOUND);
  EXPECT_TRUE(HoldsNoNode(container));
}

TYPED_TEST(ContractTest, RemoveAbsentKeyChangesNothing) {
  TypeParam container;
  for (const char* key : {"kiwi", "Kale", "apple", "1", ""}) {
    container.Insert(key, 1);
  }
  const auto before = model::Capture(container);
  for (const char* key : {"kiwi ", "KIWI", "banana", "2", "k"}) {
    container.Remove(key);
  }
  EXPECT_EQ(model::Compare(container, before), "");
}

// A predicate that throws stops the walk: the entries it erased before
// stay erased, the rest stay, in their order, and the container is whole.
TYPED_TEST(ContractTest, EraseIfWithThrowingPredicate) {
  TypeParam container;
  for (const char* key : {"a", "b", "c", "d"}) {
    container.Insert(key, 1);
  }
  const std::vector<letter_table::Entry> order(container.begin(),
                                               container.end());
  int calls = 0;
  EXPECT_THROW(static_cast<void>(container.EraseIf([&calls](const auto&) {
                 if (++calls == 3) {
                   throw std::runtime_error("third");
                 }
                 return true;
               })),
               std::runtime_error);
  EXPECT_EQ(
      std::vector<letter_table::Entry>(container.begin(), container.end()),
      std::vector<letter_table::Entry>(order.begin() + 2, order.end()));
  EXPECT_EQ(model::Compare(container, model::Capture(container)), "");
}

// A second entry under a key hides the first until Remove takes it away;
// a third Remove finds nothing and changes nothing.
TYPED_TEST(ContractTest, DuplicatesHideAndResurface) {
  TypeParam container;
  container.Insert("kiwi", 1);
  container.Insert("kale", 7);
  container.Insert("kiwi", 2);
  EXPECT_EQ(container.Find("kiwi"), 2);
  container.Remove("kiwi");
  EXPECT_EQ(container.Find("kiwi"), 1);
  container.Remove("kiwi");
  EXPECT_EQ(container.Find("kiwi"), NOT_FOUND);
  container.Remove("kiwi");
  EXPECT_EQ(container.Find("kale"), 7);
  EXPECT_EQ(std::ranges::distance(container), 1);
}

// Enough keys of one bucket that it is indexed, its index grown more than
// once.
constexpr std::size_t kCrowd = 200;

std::string Crowded(std::size_t i) {
  std::string key = "k";
  return key += std::to_string(i);
}

// The two states a bucket looks a key up in: a short chain, walked, and a
// crowded one, indexed.
struct Crowding {
  const char* label;
  std::size_t others;  // keys of the same bucket inserted first
};
constexpr Crowding kCrowdings[] = {{"short chain", 2}, {"indexed", kCrowd}};

// FindValue hands out the newest entry's value, a stored -1 told from an
// absent key; a write through it is what every read then shows, and the
// address stays good while the entry does, however much the bucket grows.
TYPED_TEST(ContractTest, FindValueReadsAndWritesTheNewest) {
  for (const Crowding& crowding : kCrowdings) {
    SCOPED_TRACE(crowding.label);
    TypeParam container;
    for (std::size_t i = 0; i < crowding.others; ++i) {
      container.Insert(Crowded(i), 0);
    }
    container.Insert("kiwi", 1);
    container.Insert("kale", -1);
    container.Insert("kiwi", 2);
    std::int32_t* kiwi = container.FindValue("kiwi");
    ASSERT_NE(kiwi, nullptr);
    EXPECT_EQ(*kiwi, 2);
    ASSERT_NE(container.FindValue(std::string("kale")), nullptr);
    EXPECT_EQ(*container.FindValue(std::string_view("kale")), -1);
    EXPECT_EQ(container.FindValue("kumquat"), nullptr);
    const TypeParam& view = container;
    ASSERT_NE(view.FindValue("kale"), nullptr);
    EXPECT_EQ(*view.FindValue("kale"), -1);
    EXPECT_EQ(view.FindValue("kumquat"), nullptr);
    *kiwi = 7;
    EXPECT_EQ(container.Find("kiwi"), 7);
    EXPECT_EQ(std::ranges::count(container, 7, &letter_table::Entry::value), 1);
    EXPECT_EQ(view.FindValue("kiwi"), kiwi);
    for (std::size_t i = crowding.others; i < crowding.others + kCrowd; ++i) {
      container.Insert(Crowded(i), 0);
    }
    EXPECT_EQ(container.FindValue("kiwi"), kiwi) << "the value moved";
    EXPECT_EQ(*kiwi, 7);
    container.Remove("kiwi");
    ASSERT_NE(container.FindValue("kiwi"), nullptr);
    EXPECT_EQ(*container.FindValue("kiwi"), 1) << "the older kiwi";
    EXPECT_EQ(model::Compare(container, model::Capture(container)), "");
  }
}

// The bucket that holds "kiwi": a bucket is its own, a table's is 'k'.
letter_table::BucketList& KiwisBucket(letter_table::BucketList& list) {
  return list;
}
letter_table::BucketList& KiwisBucket(HashTable& table) {
  return table.Bucket("kiwi");
}

// `others` keys of bucket 'k', then "kiwi" twice, and the bucket's cursor
// on the older kiwi: what the inserts of a stored key must leave alone.
template <typename Container>
void FillWithTwoKiwis(Container& container, std::size_t others) {
  for (std::size_t i = 0; i < others; ++i) {
    container.Insert(Crowded(i), 0);
  }
  container.Insert("kiwi", 1);
  container.Insert("kiwi", 2);
  KiwisBucket(container).First();
  KiwisBucket(container).Next();
}

// TryInsert inserts an absent key exactly as Insert would, at the head,
// the cursor untouched; a stored key it leaves as it is, duplicates and
// all, and hands out its newest value. In every key form; a moved-in
// string that stays with the caller is left whole.
TYPED_TEST(ContractTest, TryInsertInsertsOnlyAnAbsentKey) {
  for (const Crowding& crowding : kCrowdings) {
    for (const model::KeyForm form : model::kKeyForms) {
      SCOPED_TRACE(crowding.label);
      SCOPED_TRACE(model::NameOf(form));
      TypeParam container;
      FillWithTwoKiwis(container, crowding.others);
      auto want = model::Capture(container);
      const auto try_insert = [&](const std::string& key, std::int32_t value) {
        return model::WithKey(form, key, [&](auto&& k) {
          return container.TryInsert(std::forward<decltype(k)>(k), value);
        });
      };

      const auto [stored, stored_inserted] = try_insert("kiwi", 9);
      EXPECT_FALSE(stored_inserted);
      EXPECT_EQ(stored, container.FindValue("kiwi"));
      EXPECT_EQ(*stored, 2);
      EXPECT_EQ(model::Compare(container, want), "");

      const auto [added, added_inserted] = try_insert("kumquat", -1);
      EXPECT_TRUE(added_inserted);
      EXPECT_EQ(added, container.FindValue("kumquat"));
      EXPECT_EQ(*added, -1);
      want.Insert("kumquat", -1);
      EXPECT_EQ(model::Compare(container, want), "");
    }
    TypeParam container;
    for (std::size_t i = 0; i < crowding.others; ++i) {
      container.Insert(Crowded(i), 0);
    }
    container.Insert("kiwi", 1);
    std::string moved = "kiwi";
    EXPECT_FALSE(container.TryInsert(std::move(moved), 2).second);
    // cppcheck-suppress accessMoved
    EXPECT_EQ(moved, "kiwi");  // NOLINT(bugprone-use-after-move)
  }
}

// InsertOrAssign gives the newest entry with a stored key the value and
// changes nothing else: the hidden duplicate keeps its own, the cursor
// stays, a moved-in string stays with the caller, whole. An absent key it
// inserts as Insert would, at the head. In every key form.
TYPED_TEST(ContractTest, InsertOrAssignSetsTheNewestOrInserts) {
  for (const Crowding& crowding : kCrowdings) {
    for (const model::KeyForm form : model::kKeyForms) {
      SCOPED_TRACE(crowding.label);
      SCOPED_TRACE(model::NameOf(form));
      TypeParam container;
      FillWithTwoKiwis(container, crowding.others);
      auto want = model::Capture(container);
      const auto insert_or_assign = [&](const std::string& key,
                                        std::int32_t value) {
        return model::WithKey(form, key, [&](auto&& k) {
          return container.InsertOrAssign(std::forward<decltype(k)>(k), value);
        });
      };

      EXPECT_FALSE(insert_or_assign("kiwi", 9));
      want.Newest("kiwi")->value = 9;
      EXPECT_EQ(model::Compare(container, want), "");

      EXPECT_TRUE(insert_or_assign("kumquat", -1));
      want.Insert("kumquat", -1);
      EXPECT_EQ(model::Compare(container, want), "");
      EXPECT_FALSE(insert_or_assign("kumquat", 4));
      want.Newest("kumquat")->value = 4;
      EXPECT_EQ(model::Compare(container, want), "");
    }
    TypeParam container;
    for (std::size_t i = 0; i < crowding.others; ++i) {
      container.Insert(Crowded(i), 0);
    }
    container.Insert("kiwi", 1);
    std::string moved = "kiwi";
    EXPECT_FALSE(container.InsertOrAssign(std::move(moved), 2));
    // cppcheck-suppress accessMoved
    EXPECT_EQ(moved, "kiwi");  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(container.Find("kiwi"), 2);
  }
}

// Clear takes every entry and every index away and sends every cursor to
// the end; what is left works as a new container.
TYPED_TEST(ContractTest, ClearTakesEverythingAway) {
  const auto fill = [](auto& container) {
    for (std::size_t i = 0; i < kCrowd; ++i) {
      container.Insert(Crowded(i), 1);
    }
    for (const char* key : {"kiwi", "kiwi", "apple", "", "zebra"}) {
      container.Insert(key, 2);
    }
  };
  TypeParam container;
  fill(container);
  for (letter_table::BucketList& bucket : BucketsOf(container)) {
    bucket.First();
  }
  ASSERT_NE(letter_table::DebugAccess::Index(KiwisBucket(container)), nullptr);
  container.Clear();
  EXPECT_TRUE(HoldsNoNode(container));
  for (const letter_table::BucketList& bucket : BucketsOf(container)) {
    ASSERT_EQ(letter_table::DebugAccess::Index(bucket), nullptr)
        << "Clear kept an index";
  }
  EXPECT_EQ(container.Count(), 0U);
  EXPECT_TRUE(container.IsEmpty());
  EXPECT_EQ(container.begin(), container.end());
  EXPECT_EQ(container.Find("kiwi"), NOT_FOUND);
  container.Clear();
  EXPECT_TRUE(HoldsNoNode(container));
  auto want = model::Capture(container);
  fill(container);
  fill(want);
  EXPECT_EQ(model::Compare(container, want), "");
}

// Count and IsEmpty: every entry, duplicates included, in the whole
// container.
TYPED_TEST(ContractTest, CountsEveryEntry) {
  TypeParam container;
  EXPECT_EQ(container.Count(), 0U);
  EXPECT_TRUE(container.IsEmpty());
  for (const char* key : {"kiwi", "kale", "kiwi"}) {
    container.Insert(key, 1);
  }
  if constexpr (std::is_same_v<TypeParam, HashTable>) {
    container.Insert("apple", 1);
    container.Insert("", 1);
  }
  const auto entries =
      static_cast<std::size_t>(std::ranges::distance(container));
  EXPECT_EQ(container.Count(), entries);
  EXPECT_FALSE(container.IsEmpty());
  static_cast<void>(container.EraseIf([](const auto&) { return true; }));
  EXPECT_EQ(container.Count(), 0U);
  EXPECT_TRUE(container.IsEmpty());
}

// Contains answers whether an entry holds the key, whatever its value: a
// stored -1 is there, a key whose every entry was removed is not. In a
// short chain and an indexed one, in every key form.
TYPED_TEST(ContractTest, ContainsWhatIsStored) {
  for (const Crowding& crowding : kCrowdings) {
    for (const model::KeyForm form : model::kKeyForms) {
      SCOPED_TRACE(crowding.label);
      SCOPED_TRACE(model::NameOf(form));
      TypeParam container;
      for (std::size_t i = 0; i < crowding.others; ++i) {
        container.Insert(Crowded(i), 0);
      }
      const std::string nul_inside("k\0i", 3);
      for (const std::string& key : {std::string("kiwi"), std::string("kale"),
                                     std::string("kale"), nul_inside}) {
        container.Insert(key, NOT_FOUND);
      }
      container.Remove("kale");  // one of two
      container.Insert("kumquat", 1);
      container.Remove("kumquat");  // its only one
      const auto contains = [&](const std::string& key) {
        return model::WithKey(form, key,
                              [&](auto&& k) { return container.Contains(k); });
      };
      EXPECT_TRUE(contains("kiwi")) << "a stored -1";
      EXPECT_TRUE(contains("kale")) << "the older of two";
      EXPECT_TRUE(contains(nul_inside));
      EXPECT_FALSE(contains("kumquat")) << "every entry removed";
      EXPECT_FALSE(contains("Kiwi"));
      EXPECT_FALSE(contains(std::string("k\0j", 3)));
      EXPECT_FALSE(contains(""));
    }
  }
}

// Locate answers the iterator at the newest entry with a key, which reads
// its stored key and value and erases it, the older duplicate then in its
// place; end() for an absent key. In a short chain and an indexed one.
TYPED_TEST(ContractTest, LocateAnswersTheNewestEntry) {
  for (const Crowding& crowding : kCrowdings) {
    SCOPED_TRACE(crowding.label);
    TypeParam container;
    FillWithTwoKiwis(container, crowding.others);
    auto want = model::Capture(container);
    const auto kiwi = container.Locate("kiwi");
    ASSERT_NE(kiwi, container.end());
    EXPECT_EQ(kiwi->key, "kiwi");
    EXPECT_EQ(&kiwi->value, container.FindValue("kiwi"));
    EXPECT_EQ(container.Locate(std::string_view("kiwi ")), container.end());
    EXPECT_EQ(container.Locate(std::string("kumquat")), container.end());
    const auto next = container.Erase(kiwi);
    ASSERT_NE(next, container.end());
    EXPECT_EQ(container.Find("kiwi"), 1);
    want.Remove("kiwi");
    EXPECT_EQ(model::Compare(container, want), "");
    EXPECT_EQ(container.Locate("kiwi")->value, 1);
  }
  // An absent key's end() is the table's, not the next bucket's entry.
  HashTable table;
  table.Insert("zebra", 1);
  EXPECT_EQ(table.Locate("apple"), table.end());
}

// The visible entries are each key's newest, in the container's order,
// duplicates hidden wherever they stand; their count is CountKeys; a
// visible entry erased through base() shows the older one of its key.
TYPED_TEST(ContractTest, VisibleShowsTheNewestOfEachKey) {
  for (const Crowding& crowding : kCrowdings) {
    SCOPED_TRACE(crowding.label);
    TypeParam container;
    model::ListModel want;
    // Keys stored up to four times, newer and older copies apart.
    for (std::size_t i = 0; i < crowding.others + 12; ++i) {
      const std::string key = Crowded(i % 3 == 0 ? i / 4 : i);
      const auto value = static_cast<std::int32_t>(i);
      container.Insert(key, value);
      want.Insert(key, value);
    }
    std::vector<letter_table::Entry> visible(container.Visible().begin(),
                                             container.Visible().end());
    EXPECT_EQ(visible, want.Visible());
    EXPECT_EQ(container.Visible().size(), want.Visible().size());
    EXPECT_EQ(container.CountKeys(), want.Visible().size());
    EXPECT_LT(container.CountKeys(), container.Count());
    const auto first = container.Visible().begin();
    const std::string key = first->key;
    static_cast<void>(container.Erase(first.base()));
    want.Remove(key);
    visible.assign(container.Visible().begin(), container.Visible().end());
    EXPECT_EQ(visible, want.Visible());
  }
}

template <typename Container>
using ContractDeathTest = ContractTest<Container>;
TYPED_TEST_SUITE(ContractDeathTest, Containers);

// end() holds no entry: erasing it stops the program by SIGABRT after one
// line naming the call, instead of writing through a null node.
TYPED_TEST(ContractDeathTest, ErasingEndAborts) {
  TypeParam container;
  container.Insert("kiwi", 1);
  EXPECT_EXIT(static_cast<void>(container.Erase(container.end())),
              testing::KilledBySignal(SIGABRT),
              std::string("^letter_table::") + TestFixture::kName +
                  "::Erase: the iterator is end\\(\\), which holds no "
                  "entry\n$");
}

// The container `table` holds "kiwi" in: the table itself, or its bucket.
template <typename Container>
Container& Holding(HashTable& table) {
  if constexpr (std::is_same_v<Container, HashTable>) {
    return table;
  } else {
    return table.Bucket("kiwi");
  }
}

// An iterator of another container names no entry of this one: Erase
// refuses it in every build. A moved table's iterators stay the source's
// while the entries go to the target, so the target refuses them too.
TYPED_TEST(ContractDeathTest, ErasingAnotherContainersIteratorAborts) {
  const std::string message =
      std::string("^letter_table::") + TestFixture::kName +
      "::Erase: the iterator is another " + TestFixture::kKind + "'s\n$";
  const struct {
    const char* label;
    std::function<void()> misuse;
  } cases[] = {
      {"another's",
       [] {
         TypeParam mine;
         TypeParam other;
         mine.Insert("kiwi", 1);
         other.Insert("kiwi", 1);
         static_cast<void>(other.Erase(mine.begin()));
       }},
      {"a moved table's",
       [] {
         HashTable source;
         source.Insert("kiwi", 1);
         const auto it = Holding<TypeParam>(source).begin();
         HashTable target(std::move(source));
         static_cast<void>(Holding<TypeParam>(target).Erase(it));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(c.misuse(), testing::KilledBySignal(SIGABRT), message);
  }
}

// A build without NDEBUG, and the checked build with or without it, stops
// on dereferencing or advancing end() or a default-constructed iterator,
// rather than touch a node that is not there.
TYPED_TEST(ContractDeathTest, EndIteratorsHoldNoEntry) {
#if defined(NDEBUG) && !LETTER_TABLE_CHECKED
  GTEST_SKIP() << "checked only without NDEBUG, or in the checked build";
#else
  using Iterator = typename TypeParam::const_iterator;
  const std::string name =
      std::string("^letter_table::") + TestFixture::kName + "::";
  const struct {
    const char* name;     // as the message gives it
    const char* pattern;  // the same, as a regular expression
    void (*use)(Iterator);
  } operations[] = {
      {"operator*", "operator\\*", [](Iterator it) { static_cast<void>(*it); }},
      {"operator->", "operator->",
       [](Iterator it) { static_cast<void>(it->value); }},
      {"operator++", "operator\\+\\+", [](Iterator it) { ++it; }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    const std::string message =
        name + "const_iterator::" + operation.pattern +
        ": the iterator is end\\(\\) or default-constructed\n$";
    const auto use = operation.use;
    EXPECT_EXIT(
        {
          TypeParam container;
          container.Insert("kiwi", 1);
          use(container.end());
        },
        testing::KilledBySignal(SIGABRT), message);
    EXPECT_EXIT(use(Iterator()), testing::KilledBySignal(SIGABRT), message);
  }
#endif
}

// A null `const char*` reaching a keyed call at run time stops it, in every
// build, before a string or a view is made from it.
TYPED_TEST(ContractDeathTest, NullKeyStops) {
  struct Case {
    const char* call;  // as the message names it
    void (*use)(TypeParam&, const char*);
  };
  std::vector<Case> cases = {
      {"Insert", [](TypeParam& c, const char* k) { c.Insert(k, 1); }},
      {"TryInsert",
       [](TypeParam& c, const char* k) {
         static_cast<void>(c.TryInsert(k, 1));
       }},
      {"InsertOrAssign",
       [](TypeParam& c, const char* k) {
         static_cast<void>(c.InsertOrAssign(k, 1));
       }},
      {"Find",
       [](TypeParam& c, const char* k) { static_cast<void>(c.Find(k)); }},
      {"FindValue",
       [](TypeParam& c, const char* k) { static_cast<void>(c.FindValue(k)); }},
      {"FindValue",
       [](TypeParam& c, const char* k) {
         static_cast<void>(std::as_const(c).FindValue(k));
       }},
      {"Remove", [](TypeParam& c, const char* k) { c.Remove(k); }},
  };
  if constexpr (std::is_same_v<TypeParam, HashTable>) {
    cases.push_back({"operator\\[\\]", [](HashTable& t, const char* k) {
                       static_cast<void>(t[k]);
                     }});
    cases.push_back({"Bucket", [](HashTable& t, const char* k) {
                       static_cast<void>(t.Bucket(k));
                     }});
    cases.push_back({"BucketIndex", [](HashTable&, const char* k) {
                       static_cast<void>(HashTable::BucketIndex(k));
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const auto use = c.use;
    EXPECT_EXIT(
        {
          TypeParam container;
          const char* volatile key = nullptr;  // unknown to the compiler
          use(container, key);
        },
        testing::KilledBySignal(SIGABRT),
        std::string("^letter_table::") + TestFixture::kName + "::" + c.call +
            ": the key is a null pointer\n$");
  }
}

// Erasing through an iterator from before its table was moved from, into
// the bucket the move left empty, stops in every build: the one compare of
// its count, rather than take it below zero.
TYPED_TEST(ContractDeathTest, ErasingFromAMovedFromTableStops) {
  const std::string erased =
      std::string("^letter_table::") + TestFixture::kName +
      "::Erase: the bucket holds no entry: the iterator's entry was erased, "
      "or its table moved from\n$";
  // The checked build knows the reason.
  const std::string moved = std::string("^letter_table::") +
                            TestFixture::kName +
                            "::Erase: the iterator's table was moved from or "
                            "swapped\n$";
  EXPECT_EXIT(
      {
        HashTable source;
        source.Insert("kiwi", 1);
        const auto it = Holding<TypeParam>(source).begin();
        const HashTable target(std::move(source));
        // NOLINTNEXTLINE(bugprone-use-after-move)
        static_cast<void>(Holding<TypeParam>(source).Erase(it));
      },
      testing::KilledBySignal(SIGABRT), LETTER_TABLE_CHECKED ? moved : erased);
}

#if LETTER_TABLE_CHECKED
// What makes an iterator at "kiwi" stale, in a table whose bucket 'k' holds
// "kale" and "kumquat" besides; and whether a new entry of that bucket is
// inserted after, which the allocator tends to give the freed node's memory.
enum class Staled { kErase, kEraseIf, kRemove, kClear, kMovedFrom, kSwapped };
struct Staling {
  const char* label;
  Staled how;
  bool moves;  // the entry still lives, in another table
};
constexpr Staling kStalings[] = {
    {"erased", Staled::kErase, false},
    {"erased by EraseIf", Staled::kEraseIf, false},
    {"removed", Staled::kRemove, false},
    {"cleared", Staled::kClear, false},
    {"its table moved from", Staled::kMovedFrom, true},
    {"its table swapped", Staled::kSwapped, true},
};

// Fills `table`, makes `stale` (an iterator of `Container` at "kiwi") stale
// the way `how` says, keeping any table the entry went to in `other`, then
// with `reuse` inserts a new entry of the same bucket. Returns where kiwi's
// entry was.
template <typename Container>
const letter_table::Entry* MakeStale(
    HashTable& table, HashTable& other, Staled how, bool reuse,
    typename Container::const_iterator& stale) {
  for (const char* key : {"kumquat", "kiwi", "kale"}) {
    table.Insert(key, 1);
  }
  other.Insert("kohlrabi", 2);
  Container& holding = Holding<Container>(table);
  stale = std::ranges::find(holding, "kiwi", &letter_table::Entry::key);
  const letter_table::Entry* const kiwi = &*stale;
  switch (how) {
    case Staled::kErase:
      static_cast<void>(holding.Erase(
          std::ranges::find(holding, "kiwi", &letter_table::Entry::key)));
      break;
    case Staled::kEraseIf:
      static_cast<void>(holding.EraseIf(
          [](const letter_table::Entry& e) { return e.key == "kiwi"; }));
      break;
    case Staled::kRemove:
      holding.Remove("kiwi");
      break;
    case Staled::kClear:
      holding.Clear();
      break;
    case Staled::kMovedFrom:
      other = std::move(table);
      break;
    case Staled::kSwapped:
      table.swap(other);
      break;
  }
  if (reuse) {
    table.Insert("kelp", 3);
  }
  return kiwi;
}

#endif  // LETTER_TABLE_CHECKED

// The checked build stops every use of a stale iterator with one line, as
// in the table of misuse below, however the iterator went stale and
// whether or not its node's memory has since gone to a new entry of the
// same bucket: there the address alone would pass for the new entry.
TYPED_TEST(ContractDeathTest, CheckedBuildStopsStaleIterators) {
#if !LETTER_TABLE_CHECKED
  GTEST_SKIP() << "checked only in the checked build";
#else
  using Iterator = typename TypeParam::const_iterator;
  // The allocator hands the node freed last to the next insert, so the
  // rows with a new entry do test reused memory.
  for (const Staled how : {Staled::kErase, Staled::kRemove}) {
    HashTable table;
    HashTable other;
    Iterator stale;
    const letter_table::Entry* kiwi =
        MakeStale<TypeParam>(table, other, how, true, stale);
    ASSERT_EQ(&table.Bucket("k").head->entry, kiwi)
        << "the new entry did not take the freed memory";
  }
  const struct {
    const char* name;     // the call, as the message names it
    const char* pattern;  // the same, as a regular expression
    void (*use)(TypeParam&, Iterator);
  } misuses[] = {
      {"operator*", "const_iterator::operator\\*",
       [](TypeParam&, Iterator it) { static_cast<void>((*it).key); }},
      {"operator++", "const_iterator::operator\\+\\+",
       [](TypeParam&, Iterator it) { ++it; }},
      {"operator==", "const_iterator::operator==",
       [](TypeParam& c, Iterator it) { static_cast<void>(it == c.end()); }},
      {"Erase", "Erase",
       [](TypeParam& c, Iterator it) { static_cast<void>(c.Erase(it)); }},
  };
  for (const Staling& staling : kStalings) {
    for (const bool reuse : {false, true}) {
      for (const auto& misuse : misuses) {
        SCOPED_TRACE(testing::Message()
                     << misuse.name << " of an iterator whose entry was "
                     << staling.label << (reuse ? ", memory reused" : ""));
        const std::string message =
            std::string("^letter_table::") + TestFixture::kName +
            "::" + misuse.pattern + ": the iterator's " +
            (staling.moves ? "table was moved from or swapped"
                           : "entry was erased") +
            "\n$";
        const auto how = staling.how;
        const auto use = misuse.use;
        EXPECT_EXIT(
            {
              HashTable table;
              HashTable other;
              Iterator stale;
              MakeStale<TypeParam>(table, other, how, reuse, stale);
              use(Holding<TypeParam>(table), stale);
            },
            testing::KilledBySignal(SIGABRT), message);
      }
    }
  }
#endif
}

// The checked build refuses an insert through one of a table's buckets of
// a key that the table keeps in another, where no lookup would find it; a
// bucket of its own takes any key.
TEST(CheckedBuildDeathTest, InsertIntoAnotherKeysBucketStops) {
#if !LETTER_TABLE_CHECKED
  GTEST_SKIP() << "checked only in the checked build";
#else
  const struct {
    const char* call;
    void (*insert)(letter_table::BucketList&);
  } cases[] = {
      {"Insert", [](letter_table::BucketList& b) { b.Insert("alpha", 5); }},
      {"TryInsert",
       [](letter_table::BucketList& b) {
         static_cast<void>(b.TryInsert(std::string("alpha"), 5));
       }},
      {"InsertOrAssign",
       [](letter_table::BucketList& b) {
         static_cast<void>(b.InsertOrAssign(std::string_view("alpha"), 5));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const auto insert = c.insert;
    EXPECT_EXIT(
        {
          HashTable table;
          insert(table.Bucket("z"));
        },
        testing::KilledBySignal(SIGABRT),
        std::string("^letter_table::BucketList::") + c.call +
            ": the key belongs to another bucket of the table\n$");
    letter_table::BucketList alone;
    insert(alone);
    EXPECT_EQ(alone.Find("alpha"), 5);
    HashTable table;
    insert(table.Bucket("a"));
    EXPECT_EQ(table.Find("alpha"), 5);
  }
#endif
}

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

// A key is only as long as its view says: nothing past its end is read, so
// an empty view into a longer buffer is the empty key.
TEST(HashTableBucketIndexTest, ReadsNothingPastTheKey) {
  const std::string_view buffer = "kiwi";
  EXPECT_EQ(HashTable::BucketIndex(buffer.substr(0, 0)), OTHER_BUCKET);
  EXPECT_EQ(HashTable::BucketIndex(buffer.substr(0, 1)), 10);
  HashTable table;
  table.Insert(buffer.substr(0, 2), 7);
  EXPECT_EQ(table.Find("ki"), 7);
  EXPECT_EQ(table.Find(buffer.substr(0, 0)), NOT_FOUND);
  EXPECT_EQ(&table.Bucket(std::string_view()), &table.buckets[26]);
  EXPECT_EQ(&table.Bucket("Kiwi"), &table.buckets[10]);
  const HashTable& view = table;
  EXPECT_EQ(&view.Bucket(buffer.substr(0, 0)), &table.buckets[26]);
  EXPECT_EQ(&view.Bucket(buffer.substr(1, 2)), &table.buckets[8]);  // "iw"
  EXPECT_EQ(view.Bucket(buffer).Find("ki"), 7);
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

// Every key form a caller holds gives the same answers, embedded NUL bytes
// included, for every keyed operation.
TEST(HashTableTest, EveryKeyFormGivesTheSameAnswers) {
  const std::string nul_inside("k\0i", 3);
  for (const model::KeyForm form : model::kKeyForms) {
    SCOPED_TRACE(model::NameOf(form));
    HashTable table;
    for (const std::string& key : {std::string("kiwi"), std::string(100, 'k'),
                                   std::string(), nul_inside}) {
      SCOPED_TRACE(model::Printable(key));
      const auto find = [&](auto&& k) { return table.Find(k); };
      const auto subscript = [&](auto&& k) { return table[k]; };
      model::WithKey(form, key, [&](auto&& k) {
        table.Insert(std::forward<decltype(k)>(k), 1);
      });
      model::WithKey(form, key, [&](auto&& k) { table.Insert(k, 2); });
      EXPECT_EQ(model::WithKey(form, key, find), 2);
      EXPECT_EQ(model::WithKey(form, key, subscript), 2);
      EXPECT_EQ(
          model::WithKey(form, key,
                         [](auto&& k) { return HashTable::BucketIndex(k); }),
          static_cast<std::int32_t>(model::BucketOf(key)));
      model::WithKey(form, key, [&](auto&& k) { table.Remove(k); });
      EXPECT_EQ(model::WithKey(form, key, find), 1);
      model::WithKey(form, key, [&](auto&& k) { table.Remove(k); });
      EXPECT_EQ(model::WithKey(form, key, subscript), NOT_FOUND);
    }
    EXPECT_EQ(table.begin(), table.end());
  }
  // A literal holding a NUL ends there, exactly as a std::string built from
  // it would.
  HashTable table;
  table.Insert("ab\0cd", 3);
  EXPECT_EQ(table.Find("ab"), 3);
}

// A table written down as a list holds what inserting its entries in the
// list's order gives, a key listed twice its later value visible; keys in
// every form a lookup takes.
TEST(HashTableTest, WrittenAsAList) {
  const std::string pear = "pear";
  const HashTable table{{"apple", 1},
                        {pear, 2},
                        {std::string_view("kiwi"), 3},
                        {"", 4},
                        {"kiwi", 5}};
  model::TableModel want;
  for (const auto& [key, value] : std::vector<std::pair<std::string, int>>{
           {"apple", 1}, {"pear", 2}, {"kiwi", 3}, {"", 4}, {"kiwi", 5}}) {
    want.Insert(key, value);
  }
  EXPECT_EQ(model::Compare(table, want), "");
  EXPECT_EQ(table.Find("kiwi"), 5);
  const HashTable none{};
  EXPECT_TRUE(none.IsEmpty());
}

// Bucket takes a letter as a char, either case, and any other byte to the
// last bucket, as the key beginning with it goes.
TEST(HashTableTest, BucketOfALetter) {
  HashTable table;
  for (int byte = 0; byte < 256; ++byte) {
    const char letter = static_cast<char>(byte);
    EXPECT_EQ(&table.Bucket(letter), &table.Bucket(std::string(1, letter)))
        << byte;
  }
  EXPECT_EQ(&std::as_const(table).Bucket('K'), &table.buckets[10]);
}

TEST(HashTableTest, SubscriptNeverInserts) {
  HashTable table;
  EXPECT_EQ(table["kiwi"], NOT_FOUND);
  EXPECT_EQ(model::Compare(table, model::TableModel{}), "");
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

// Bucket 0 to 26, newest first within each, empty buckets skipped, and the
// cursors untouched; the standard algorithms work on a const table.
TEST(HashTableIterationTest, BucketOrderThenNewestFirst) {
  HashTable table;
  for (const char* key : {"zebra", "apple", "", "Apricot", "kiwi", "7up"}) {
    table.Insert(key, static_cast<std::int32_t>(std::string_view(key).size()));
  }
  table.buckets[0].First();
  const HashTable& view = table;
  std::vector<std::string> keys;
  std::ranges::transform(view, std::back_inserter(keys),
                         &letter_table::Entry::key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Apricot", "apple", "kiwi", "zebra",
                                            "7up", ""}));
  EXPECT_EQ(table.buckets[0].cursor, table.buckets[0].head);
  EXPECT_EQ(
      std::ranges::count_if(
          view, [](const letter_table::Entry& e) { return e.value == 5; }),
      2);
  auto it = std::ranges::find(view, "zebra", &letter_table::Entry::key);
  ASSERT_NE(it, view.end());
  table.Remove("kiwi");    // before it
  table.Remove("");        // after it, in another bucket
  table.Insert("Zed", 3);  // in its own bucket, before it
  EXPECT_EQ((it++)->key, "zebra");
  ASSERT_NE(it, view.end());
  EXPECT_EQ(it->key, "7up");
  EXPECT_EQ(++it, view.end());
}

// Erase takes any entry by its position, an older duplicate included, and
// returns the next entry in table order: the next in its bucket, else the
// head of the next bucket that holds one, else end().
TEST(HashTableEraseTest, ReturnsNextInTableOrder) {
  HashTable table;
  for (const char* key : {"apple", "avocado", "kiwi", "kiwi", "zebra"}) {
    table.Insert(key, static_cast<std::int32_t>(std::string_view(key).size()));
  }
  table.Insert("", 0);
  // Table order: avocado apple | kiwi kiwi | zebra | "".
  const struct {
    const char* label;
    std::int32_t erased_value;  // the first entry with it is erased
    const char* erased_key;
    const char* want_next;  // nullptr for end()
  } cases[] = {
      {"first in its bucket", 7, "avocado", "apple"},
      {"last in its bucket", 5, "apple", "kiwi"},
      {"older duplicate", 4, "kiwi", "zebra"},
      {"only one in its bucket", 5, "zebra", ""},
      {"last in the table", 0, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto it =
        std::ranges::find(table, c.erased_value, &letter_table::Entry::value);
    if (std::string_view(c.erased_key) == "kiwi") {
      ++it;  // the older of the two
    }
    ASSERT_NE(it, table.end());
    ASSERT_EQ(it->key, c.erased_key);
    const model::TableModel before = model::Capture(table);
    const auto next = table.Erase(it);
    if (c.want_next == nullptr) {
      EXPECT_EQ(next, table.end());
    } else {
      ASSERT_NE(next, table.end());
      EXPECT_EQ(next->key, c.want_next);
    }
    model::TableModel want = before;
    model::ListModel& bucket = want.buckets[model::BucketOf(c.erased_key)];
    bucket.EraseAt(static_cast<std::size_t>(
        std::ranges::distance(bucket.entries.begin(),
                              std::ranges::find(bucket.entries, c.erased_value,
                                                &letter_table::Entry::value))));
    EXPECT_EQ(model::Compare(table, want), "");
  }
  EXPECT_EQ(table.Find("kiwi"), 4) << "the newer kiwi stays";
}

// EraseIf over the whole table: one predicate sees every entry once, in
// table order, and what it picks goes from every bucket.
TEST(HashTableEraseTest, EraseIfWalksEveryBucketOnce) {
  HashTable table;
  for (const char* key : {"zebra", "apple", "", "Apricot", "kiwi", "7up"}) {
    table.Insert(key, static_cast<std::int32_t>(std::string_view(key).size()));
  }
  model::TableModel want = model::Capture(table);
  std::vector<std::string> seen;
  const std::size_t erased =
      table.EraseIf([&seen](const letter_table::Entry& entry) {
        seen.push_back(entry.key);
        return entry.value % 2 == 1;
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"Apricot", "apple", "kiwi", "zebra",
                                            "7up", ""}));
  EXPECT_EQ(erased, 4U);
  EXPECT_EQ(erased, want.EraseIf([](const letter_table::Entry& entry) {
    return entry.value % 2 == 1;
  }));
  EXPECT_EQ(model::Compare(table, want), "");
  EXPECT_EQ(table.EraseIf([](const letter_table::Entry&) { return true; }), 2U);
  EXPECT_EQ(table.begin(), table.end());
}

// The one predicate sees every entry, bucket after bucket: a predicate that
// keeps its state in itself, passed by value, erases exactly as many
// entries as its state allows, not that many per bucket.
TEST(HashTableEraseTest, EraseIfHandsOnePredicateEveryBucket) {
  HashTable table;
  table.Insert("apple", 1);
  table.Insert("kiwi", 2);
  const std::size_t erased = table.EraseIf(
      [left = 1](const letter_table::Entry&) mutable { return left-- > 0; });
  EXPECT_EQ(erased, 1U);
  EXPECT_EQ(table.Find("apple"), NOT_FOUND);
  EXPECT_EQ(table.Find("kiwi"), 2);
}

// An entry inserted during an iteration is visited exactly when its bucket
// comes after the one the iteration stands in.
TEST(HashTableIterationTest, InsertDuringIteration) {
  const struct {
    const char* inserted;
    bool visited;
  } cases[] = {
      {"apple", false},  // an earlier bucket
      {"kale", false},   // the iteration's own bucket, before its head
      {"lime", true},    // the next bucket
      {"zest", true},    // a later, empty bucket
      {"", true},        // the last bucket
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inserted);
    HashTable table;
    for (const char* key : {"avocado", "kiwi", "kumquat", "zebra"}) {
      table.Insert(key, 1);
    }
    bool visited = false;
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (it->key == "kumquat") {  // the head of bucket k
        table.Insert(c.inserted, 2);
      }
      visited = visited || it->value == 2;
    }
    EXPECT_EQ(visited, c.visited);
  }
}

// A table with an indexed bucket holding a duplicate, a few short
// chains, and cursors mid-chain and at a head; `value` tells its tables
// apart. The model of one fills alike.
template <typename Table>
void FillToMove(Table& table, std::int32_t value) {
  for (std::size_t i = 0; i < kCrowd; ++i) {
    table.Insert(Crowded(i), value);
  }
  for (const char* key : {"kiwi", "kiwi", "apple", "", "zebra"}) {
    table.Insert(key, value);
  }
  table.buckets[10].First();
  table.buckets[10].Next();
  table.buckets[0].First();
}

// What a table holds and where: its contents, each bucket's head and
// cursor, and the address of a value that TryInsert handed out.
struct Held {
  model::TableModel contents;
  std::array<const letter_table::Node*, BUCKET_COUNT> heads{};
  std::array<const letter_table::Node*, BUCKET_COUNT> cursors{};
  std::int32_t* kiwi = nullptr;
};

Held Hold(HashTable& table) {
  Held held;
  held.contents = model::Capture(table);
  for (std::size_t b = 0; b < held.heads.size(); ++b) {
    held.heads[b] = table.buckets[b].head;
    held.cursors[b] = table.buckets[b].cursor;
  }
  held.kiwi = table.TryInsert("kiwi", 0).first;
  return held;
}

// The first difference between what `table` holds and `held`, "" when it
// holds the same entries in the same nodes, cursors included.
std::string Holds(const HashTable& table, const Held& held) {
  for (std::size_t b = 0; b < held.heads.size(); ++b) {
    if (table.buckets[b].head != held.heads[b] ||
        table.buckets[b].cursor != held.cursors[b]) {
      return "bucket " + std::to_string(b) + " holds other nodes";
    }
  }
  if (table.FindValue("kiwi") != held.kiwi) {
    return "kiwi's value moved";
  }
  return model::Compare(table, held.contents);
}

// Moving or swapping hands the nodes over where they are: each bucket's
// chain, index and cursor go to the other table, and every address handed
// out now reads and writes the target's entry. A moved-from table is
// empty, indexes included, and works as a new one; a target's own entries
// go to the source in a swap and are freed by an assignment.
TEST(HashTableMoveTest, EntriesChangeHandsInPlace) {
  enum class How { kConstruct, kAssign, kMemberSwap, kFoundSwap };
  const struct {
    const char* label;
    How how;
  } cases[] = {{"move construction", How::kConstruct},
               {"move assignment", How::kAssign},
               {"member swap", How::kMemberSwap},
               {"swap found by using std::swap", How::kFoundSwap}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HashTable source;
    FillToMove(source, 1);
    const Held held = Hold(source);
    std::optional<HashTable> target;
    Held targets;
    if (c.how == How::kConstruct) {
      target.emplace(std::move(source));
    } else {
      target.emplace();
      FillToMove(*target, 2);
      targets = Hold(*target);
      if (c.how == How::kAssign) {
        *target = std::move(source);
      } else if (c.how == How::kMemberSwap) {
        target->swap(source);
      } else {
        using std::swap;
        swap(*target, source);
      }
    }
    EXPECT_EQ(Holds(*target, held), "");
    // Moved from, the source is empty; swapped, it holds the target's.
    const bool swapped = c.how == How::kMemberSwap || c.how == How::kFoundSwap;
    const Held left = swapped ? targets : Held{};
    // cppcheck-suppress accessMoved
    EXPECT_EQ(Holds(source, left), "");  // NOLINT(bugprone-use-after-move)
    *target->FindValue("apple") = 7;
    *held.kiwi = 8;
    EXPECT_EQ(target->Find("apple"), 7);
    EXPECT_EQ(target->Find("kiwi"), 8);
    source.Clear();
    FillToMove(source, 3);
    model::TableModel fresh;
    FillToMove(fresh, 3);
    EXPECT_EQ(model::Compare(source, fresh), "");
    EXPECT_EQ(target->Find("kiwi"), 8);
  }
}

// A table moved onto itself stays exactly as it was.
TEST(HashTableMoveTest, SelfMoveAssignmentKeepsTheTable) {
  HashTable table;
  FillToMove(table, 1);
  const Held held = Hold(table);
  HashTable& same = table;
  table = std::move(same);
  EXPECT_EQ(Holds(table, held), "");
}

// A parameter handed back by value is moved out.
HashTable PassedThrough(HashTable table) { return table; }

// Tables in a vector that reallocates as it grows, moved in by push_back
// or built in place by emplace_back, and a table passed to a function and
// returned: each keeps its entries in their nodes.
TEST(HashTableMoveTest, TablesInAVectorAndThroughAFunction) {
  std::vector<HashTable> tables;
  std::vector<Held> held;
  std::size_t reallocations = 0;
  for (std::int32_t i = 0; i < 20; ++i) {
    const std::size_t capacity = tables.capacity();
    if (i % 2 == 0) {
      HashTable table;
      FillToMove(table, i);
      held.push_back(Hold(table));
      tables.push_back(std::move(table));
    } else {
      FillToMove(tables.emplace_back(), i);
      held.push_back(Hold(tables.back()));
    }
    reallocations += tables.capacity() != capacity ? 1U : 0U;
  }
  EXPECT_GE(reallocations, 4U);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(Holds(tables[i], held[i]), "") << "table " << i;
  }
  HashTable passed = PassedThrough(std::move(tables.back()));
  EXPECT_EQ(Holds(passed, held.back()), "");
  EXPECT_TRUE(tables.back().IsEmpty());
}

// Const calls on one table from several threads at once: lookups,
// FindValue, iteration and the const queries of the buckets, on buckets crowded
// enough to be indexed, with keys stored twice. Run under ThreadSanitizer
// by the tsan preset, which reports any write among them as a data race:
// a lookup must only read the index.
TEST(HashTableConcurrencyTest, ConstCallsFromManyThreads) {
  constexpr int kPerLetter = 40;
  HashTable table;
  std::vector<std::string> keys;
  for (char initial = 'a'; initial <= 'z'; ++initial) {
    for (int i = 0; i < kPerLetter; ++i) {
      keys.push_back(std::string(1, initial) + std::to_string(i));
      table.Insert(keys.back(), -1);  // hidden by the next
      table.Insert(keys.back(), i);
    }
  }
  ASSERT_NE(letter_table::DebugAccess::ShapeOf(table.buckets[3]).links, 0U);
  table.buckets[3].First();
  const HashTable& shared = table;
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  std::array<std::size_t, kThreads> wrong{};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::size_t& mistakes = wrong[static_cast<std::size_t>(t)];
      start.arrive_and_wait();
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
          const auto want = static_cast<std::int32_t>(i % kPerLetter);
          mistakes += shared.Find(keys[i]) != want ? 1U : 0U;
          mistakes += shared[std::string_view(keys[i])] != want ? 1U : 0U;
          mistakes += shared.Find(keys[i] + "?") != NOT_FOUND ? 1U : 0U;
          const std::int32_t* value = shared.FindValue(keys[i]);
          mistakes += value == nullptr || *value != want ? 1U : 0U;
        }
        mistakes +=
            std::ranges::distance(shared) != std::ptrdiff_t{26} * 2 * kPerLetter
                ? 1U
                : 0U;
        for (const letter_table::BucketList& bucket : shared.buckets) {
          const bool letter = &bucket != &shared.buckets[26];
          mistakes +=
              bucket.Count() != (letter ? 2U * kPerLetter : 0U) ? 1U : 0U;
          mistakes += bucket.IsEmpty() == letter ? 1U : 0U;
        }
        mistakes += shared.buckets[3].AtEnd() ? 1U : 0U;
        mistakes += shared.buckets[3].Current().key != "d39" ? 1U : 0U;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0U) << "thread " << t;
  }
}

// Puts this thread and `other` on two different CPUs while it lives, where
// the system has two to give: some schedulers keep a process's threads on
// one CPU, taking turns, so that they never run at once. Gives this thread
// its CPUs back after.
class OnTwoCpus {
 public:
  explicit OnTwoCpus(std::thread& other) noexcept {
#if defined(__linux__)
    if (pthread_getaffinity_np(pthread_self(), sizeof mine_, &mine_) != 0) {
      return;
    }
    std::array<int, 2> cpus{-1, -1};
    for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
      if (CPU_ISSET(cpu, &mine_)) {
        cpus[static_cast<std::size_t>(found++)] = cpu;
      }
    }
    if (cpus[1] < 0) {
      return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[0], &one);
    static_cast<void>(
        pthread_setaffinity_np(other.native_handle(), sizeof one, &one));
    CPU_ZERO(&one);
    CPU_SET(cpus[1], &one);
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
#else
    static_cast<void>(other);
#endif
  }
  ~OnTwoCpus() {
#if defined(__linux__)
    if (pinned_) {
      static_cast<void>(
          pthread_setaffinity_np(pthread_self(), sizeof mine_, &mine_));
    }
#endif
  }
  OnTwoCpus(const OnTwoCpus&) = delete;
  OnTwoCpus& operator=(const OnTwoCpus&) = delete;
  OnTwoCpus(OnTwoCpus&&) = delete;
  OnTwoCpus& operator=(OnTwoCpus&&) = delete;

 private:
#if defined(__linux__)
  cpu_set_t mine_{};
  bool pinned_ = false;
#endif
};

// A thread building indexes in tables of its own while another looks keys
// up in an indexed bucket of another table: each build reads the one
// secret, made once before, and writes nothing the reader reads. The
// builder goes on until the reader is done, so every lookup meets builds.
// Run under ThreadSanitizer by the tsan preset too.
TEST(HashTableConcurrencyTest, IndexBuiltWhileAnotherTableIsRead) {
  HashTable table;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < kCrowd; ++i) {
    // Of many lengths, so that the lookups read much of the secret.
    keys.push_back(Crowded(i) + std::string(i % 50, '.'));
    table.Insert(keys.back(), static_cast<std::int32_t>(i));
  }
  ASSERT_NE(letter_table::DebugAccess::Index(table.buckets[10]), nullptr);
  constexpr std::size_t kBuilds = 1'000;
  constexpr std::size_t kRounds = 1'000;
  std::latch start(2);
  std::atomic<std::size_t> builds{0};
  std::atomic<bool> read_all{false};
  std::size_t indexed = 0;
  std::thread builder([&] {
    start.arrive_and_wait();
    while (!read_all.load()) {
      HashTable own;
      for (std::size_t i = 0; i <= letter_table::INDEX_THRESHOLD; ++i) {
        own.Insert(keys[i], 1);
      }
      indexed += letter_table::DebugAccess::Index(own.buckets[10]) != nullptr
                     ? 1U
                     : 0U;
      builds.fetch_add(1);
    }
  });
  const HashTable& shared = table;
  std::size_t misses = 0;
  {
    const OnTwoCpus apart(builder);
    start.arrive_and_wait();
    for (std::size_t round = 0; round < kRounds || builds.load() < kBuilds;
         ++round) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        misses +=
            shared.Find(keys[i]) != static_cast<std::int32_t>(i) ? 1U : 0U;
      }
    }
    read_all.store(true);
    builder.join();
  }
  EXPECT_EQ(indexed, builds.load());
  EXPECT_EQ(misses, 0U);
}

// Every operation, key form, walk and iteration, checked after each step
// against the model: each result, the links of the bucket the step touched,
// its cursor, and the iteration of that bucket and of the whole table.
// The run also drives buckets through the states of their indexes: built,
// grown, holding duplicate links, and freed again. (How many tombstones a
// run leaves depends on the per-process seed; the index's own test counts
// them with a hash that makes every key collide.)
TEST(HashTableModelTest, RandomOperationsMatchModel) {
  const std::vector<std::uint8_t> bytes = model::RandomOperations(200'000);
  model::OperationModel run;
  EXPECT_EQ(run.Run(bytes.data(), bytes.size()), "");
  EXPECT_EQ(model::Unreached(run.reached(), /*tombstones=*/false), "");
}

// Every input the fuzzer kept, replayed in every build, sanitized or not.
TEST(HashTableModelTest, FuzzCorpusReplays) {
  std::size_t replayed = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(LETTER_TABLE_FUZZ_CORPUS)) {
    SCOPED_TRACE(file.path().filename().string());
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    EXPECT_EQ(model::OperationModel().Run(bytes.data(), bytes.size()), "");
    ++replayed;
  }
  EXPECT_GT(replayed, 0U) << "no corpus in " << LETTER_TABLE_FUZZ_CORPUS;
}

}  // namespace
