// The index that a crowded bucket keeps beside its chain. This test links a
// build of the library in which every key hashes alike: one tag and one
// probe sequence for all keys, so that every lookup meets every other key's
// slot, a tag alone never tells two keys apart, and where a slot lands
// does not depend on the per-process seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "operation_model.h"
#include "storage/bucket_list.h"
#include "storage/debug_access.h"
#include "table_model.h"

namespace {

using letter_table::BucketList;
using letter_table::ChainIndex;
using letter_table::Entry;
using letter_table::INDEX_THRESHOLD;
using letter_table::NOT_FOUND;

std::string Key(std::size_t i) {
  std::string key = "k";
  return key += std::to_string(i);
}

std::size_t Capacity(const BucketList& list) {
  return letter_table::DebugAccess::ShapeOf(list).capacity;
}

bool Indexed(const BucketList& list) {
  return letter_table::DebugAccess::Index(list) != nullptr;
}

// Inserts into `list` and `want` alike.
void Insert(BucketList& list, model::ListModel& want, const std::string& key,
            std::int32_t value) {
  list.Insert(key, value);
  want.Insert(key, value);
}

// The index comes when the chain passes the threshold and goes when it
// falls below half of it, not before: a chain that wavers around either
// edge does not build and free an index on every call.
TEST(ChainIndexTest, BuiltPastTheThresholdFreedBelowHalf) {
  BucketList list;
  model::ListModel want;
  for (std::size_t i = 0; i < INDEX_THRESHOLD; ++i) {
    Insert(list, want, Key(i), static_cast<std::int32_t>(i));
  }
  EXPECT_FALSE(Indexed(list)) << "indexed at the threshold";
  Insert(list, want, Key(INDEX_THRESHOLD), 99);
  EXPECT_TRUE(Indexed(list)) << "not indexed past the threshold";
  EXPECT_EQ(model::Compare(list, want), "");
  for (std::size_t i = 0; list.Count() > INDEX_THRESHOLD / 2; ++i) {
    list.Remove(Key(i));
    want.Remove(Key(i));
    EXPECT_EQ(model::Compare(list, want), "");
  }
  EXPECT_TRUE(Indexed(list)) << "freed at half the threshold";
  list.Remove(Key(INDEX_THRESHOLD));
  want.Remove(Key(INDEX_THRESHOLD));
  EXPECT_FALSE(Indexed(list)) << "kept below half the threshold";
  EXPECT_EQ(model::Compare(list, want), "");
  for (std::size_t i = 100; list.Count() < INDEX_THRESHOLD; ++i) {
    Insert(list, want, Key(i), 1);
  }
  EXPECT_FALSE(Indexed(list)) << "rebuilt before passing the threshold";
  list.Clear();
  EXPECT_FALSE(Indexed(list)) << "Clear kept the index";
}

// A key stored four times among other keys, past the threshold: each way
// of taking one duplicate away leaves the next newest visible and the
// others linked in chain order.
TEST(ChainIndexTest, DuplicatesPromoteInChainOrder) {
  const struct {
    const char* label;
    std::vector<std::size_t> erase_at;  // positions among the duplicates,
                                        // newest first; empty: Remove
  } cases[] = {
      {"Remove, newest each time", {}},
      {"Erase the newest", {0}},
      {"Erase a hidden one", {2}},
      {"Erase the oldest", {3}},
      {"Erase the oldest, then the newest", {3, 0}},
      {"Erase hidden ones until one is left", {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BucketList list;
    model::ListModel want;
    for (std::int32_t i = 0; i < 4; ++i) {
      Insert(list, want, "kiwi", i);
      for (std::size_t j = 0; j < INDEX_THRESHOLD / 2; ++j) {
        Insert(list, want, Key(static_cast<std::size_t>(i) * 10 + j), 50);
      }
    }
    ASSERT_TRUE(Indexed(list));
    ASSERT_EQ(list.Find("kiwi"), 3);
    const auto positions_of_kiwi = [&want] {
      std::vector<std::size_t> at;
      for (std::size_t i = 0; i < want.entries.size(); ++i) {
        if (want.entries[i].key == "kiwi") {
          at.push_back(i);
        }
      }
      return at;
    };
    if (c.erase_at.empty()) {
      for (std::int32_t newest = 3; newest >= 0; --newest) {
        EXPECT_EQ(list.Find("kiwi"), newest);
        list.Remove("kiwi");
        want.Remove("kiwi");
        EXPECT_EQ(model::Compare(list, want), "");
      }
    }
    for (const std::size_t nth : c.erase_at) {
      const std::size_t at = positions_of_kiwi().at(nth);
      list.Erase(std::next(list.begin(), static_cast<std::ptrdiff_t>(at)));
      want.EraseAt(at);
      EXPECT_EQ(model::Compare(list, want), "");
      EXPECT_EQ(list.Find("kiwi"), want.Find("kiwi"));
    }
  }
}

// Thousands of keys in one probe sequence, some stored twice: every growth
// keeps every key, and every key's newest value is found.
TEST(ChainIndexTest, GrowthKeepsEveryKey) {
  BucketList list;
  model::ListModel want;
  std::size_t capacity = 0;
  std::size_t growths = 0;
  for (std::size_t i = 0; i < 600; ++i) {
    Insert(list, want, Key(i), static_cast<std::int32_t>(i));
    if (i % 7 == 0) {
      Insert(list, want, Key(i / 2), -static_cast<std::int32_t>(i));
    }
    if (Capacity(list) != capacity) {
      capacity = Capacity(list);
      ++growths;
      ASSERT_EQ(letter_table::DebugAccess::Audit(list), "")
          << "after growing to " << capacity;
    }
  }
  EXPECT_GE(growths, 6U);
  for (std::size_t i = 0; i < 600; ++i) {
    EXPECT_EQ(list.Find(Key(i)), want.Find(Key(i))) << Key(i);
  }
  EXPECT_EQ(model::Compare(list, want), "");
}

// Keys that differ in one byte only, wherever it stands, at every length
// around the short-key path's bound: with every hash alike, only the
// comparison tells them apart, so a comparison that skipped some bytes of
// a key would find, or remove, the wrong one.
TEST(ChainIndexTest, KeysDifferingInOneByteAtEveryPlace) {
  for (std::size_t length = 1; length <= 32; ++length) {
    SCOPED_TRACE("keys of " + std::to_string(length) + " bytes");
    BucketList list;
    model::ListModel want;
    // Enough other keys that the bucket is indexed at every length.
    for (std::size_t i = 0; i < INDEX_THRESHOLD; ++i) {
      Insert(list, want, Key(i), -1);
    }
    std::vector<std::string> keys;
    const std::string base(length, 'k');
    for (std::size_t at = 0; at < length; ++at) {
      std::string key = base;
      key[at] = 'x';
      keys.push_back(key);
    }
    keys.push_back(base);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Insert(list, want, keys[i], static_cast<std::int32_t>(i));
    }
    for (const std::string& key : keys) {
      ASSERT_EQ(list.Find(key), want.Find(key)) << key;
    }
    // Removing each key takes that one alone.
    for (const std::string& key : keys) {
      list.Remove(key);
      want.Remove(key);
      ASSERT_EQ(model::Compare(list, want), "") << key;
    }
  }
}

// The index's hash is xxhash's own XXH3 under the process's secret, at
// every length of the inline short path, past it and past each of XXH3's
// own bounds: a short path that read a byte too few, or a secret that the
// index does not use, parts from it. The secret is the process's own:
// neither left unmade nor xxhash's default.
TEST(ChainIndexHashTest, IsXxh3UnderTheProcessSecret) {
  namespace index = letter_table::index_detail;
  index::MakeSecret();
  const unsigned char* secret = index::g_secret;
  std::string bytes;
  for (std::size_t i = 0; i < 1200; ++i) {
    bytes += static_cast<char>(0x9E * (i + 1) + (i % 3 == 0 ? 0x80 : 0));
  }
  std::vector<std::size_t> lengths = {128, 129, 240, 241, 1024};
  for (std::size_t length = 0; length <= 40; ++length) {
    lengths.push_back(length);
  }
  std::size_t default_secret = 0;
  for (const std::size_t length : lengths) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{3}}) {
      const std::string_view key(bytes.data() + at, length);
      const std::uint64_t want = XXH3_64bits_withSecret(
          key.data(), key.size(), secret, XXH3_SECRET_DEFAULT_SIZE);
      const std::uint64_t got = length <= index::kShortKey
                                    ? index::HashShortKey(key)
                                    : index::HashKey(key);
      EXPECT_EQ(got, want) << "length " << length << " from byte " << at;
      default_secret += got == XXH3_64bits(key.data(), key.size()) ? 1U : 0U;
    }
  }
  EXPECT_EQ(default_secret, 0U) << "keys hashed under xxhash's own secret";
  EXPECT_NE(std::count(secret, secret + XXH3_SECRET_DEFAULT_SIZE, 0),
            XXH3_SECRET_DEFAULT_SIZE)
      << "the secret was never made";
}

// What a group's matches must be, byte by byte.
template <typename Test>
std::uint32_t Expected(const letter_table::index_detail::ctrl_t* bytes,
                       Test test) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < letter_table::index_detail::kGroupWidth; ++i) {
    bits |= test(bytes[i]) ? std::uint32_t{1} << i : 0U;
  }
  return bits;
}

template <typename Group>
std::uint32_t Bits(const Group& group, letter_table::index_detail::ctrl_t tag,
                   int which) {
  letter_table::index_detail::BitMask mask = which == 0   ? group.Match(tag)
                                             : which == 1 ? group.MatchEmpty()
                                                          : group.MatchFree();
  std::uint32_t bits = 0;
  for (const std::size_t i : mask) {
    // cppcheck-suppress useStlAlgorithm ; a mask read as a range
    bits |= std::uint32_t{1} << i;
  }
  return bits;
}

// Every kind of control byte (a full slot's tags 0..127, kEmpty, kDeleted)
// at every position of a group among other kinds: each group the build has
// (the portable one everywhere, beside SSE2's on x86) finds exactly the
// bytes that match a tag, the empty slots and the free slots.
TEST(ChainIndexGroupTest, EveryControlByteAtEveryPosition) {
  namespace ix = letter_table::index_detail;
  std::vector<ix::ctrl_t> kinds = {ix::kEmpty, ix::kDeleted};
  for (int tag = 0; tag < 128; ++tag) {
    kinds.push_back(static_cast<ix::ctrl_t>(tag));
  }
  for (const ix::ctrl_t kind : kinds) {
    for (std::size_t at = 0; at < ix::kGroupWidth; ++at) {
      alignas(16) ix::ctrl_t bytes[ix::kGroupWidth];
      for (std::size_t i = 0; i < ix::kGroupWidth; ++i) {
        bytes[i] =
            kinds[(i * 37 + static_cast<std::uint8_t>(kind)) % kinds.size()];
      }
      bytes[at] = kind;
      const ix::ctrl_t probed[] = {kind, 0, 127, ix::kEmpty};
      for (const ix::ctrl_t tag : probed) {
        const std::uint32_t want[] = {
            Expected(bytes, [tag](ix::ctrl_t b) { return b == tag; }),
            Expected(bytes, [](ix::ctrl_t b) { return b == ix::kEmpty; }),
            Expected(bytes, [](ix::ctrl_t b) { return b < 0; })};
        for (int which = 0; which < 3; ++which) {
          SCOPED_TRACE("byte " + std::to_string(kind) + " at " +
                       std::to_string(at) + ", tag " + std::to_string(tag) +
                       ", match " + std::to_string(which));
          EXPECT_EQ(Bits(ix::GroupPortable(bytes), tag, which), want[which]);
#if defined(__SSE2__)
          EXPECT_EQ(Bits(ix::GroupSse2(bytes), tag, which), want[which]);
#endif
        }
      }
    }
  }
}

// The operation model with every key colliding: buckets built, grown,
// full of tombstones, linking duplicates and freed, each step checked
// against the model and the index audited against its chain.
TEST(ChainIndexModelTest, RandomOperationsWithCollidingHashes) {
  const std::vector<std::uint8_t> bytes = model::RandomOperations(60'000);
  model::OperationModel run;
  EXPECT_EQ(run.Run(bytes.data(), bytes.size()), "");
  EXPECT_EQ(model::Unreached(run.reached(), /*tombstones=*/true), "");
}

}  // namespace
