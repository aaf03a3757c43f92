// The index that a crowded bucket keeps beside its chain. This test links a
// build of the library in which every key hashes alike: one tag and one
// probe sequence for all keys, so that every lookup meets every other key's
// slot, a tag alone never tells two keys apart, and where a slot lands
// does not depend on the per-process seed.
#include <letter_table/storage/bucket_list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "operation_model.h"
#include "storage/internal/debug_access.h"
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

// The sizes storage/index_table.h promises, written out: a key table
// fills 7/8 of its slots before it doubles; once removals leave its keys
// under 1/16 of that, it is rebuilt at the smallest size that holds them
// within half of it.
TEST(ChainIndexTest, SizesAsDocumented) {
  BucketList list;
  std::vector<std::pair<std::size_t, std::size_t>> grew;  // capacity, keys
  for (std::size_t i = 0; i < 500; ++i) {
    const std::size_t capacity = Capacity(list);
    list.Insert(Key(i), 0);
    if (capacity != 0 && Capacity(list) != capacity) {
      grew.emplace_back(capacity, i);  // it held i keys, and grew at one more
      EXPECT_EQ(Capacity(list), 2 * capacity);
    }
  }
  const std::vector<std::pair<std::size_t, std::size_t>> want_grew = {
      {16, 14}, {32, 28}, {64, 56}, {128, 112}, {256, 224}, {512, 448}};
  EXPECT_EQ(grew, want_grew);
  ASSERT_EQ(Capacity(list), 1024U);

  std::vector<std::pair<std::size_t, std::size_t>> shrank;  // capacity, keys
  for (std::size_t i = 0; i + 4 < 500; ++i) {
    const std::size_t capacity = Capacity(list);
    list.Remove(Key(i));
    if (Capacity(list) != capacity) {
      shrank.emplace_back(Capacity(list), list.Count());
    }
  }
  const std::vector<std::pair<std::size_t, std::size_t>> want_shrank = {
      {128, 55}, {16, 6}};
  EXPECT_EQ(shrank, want_shrank);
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

// A stored key past a first group that holds a tombstone and no empty
// slot. Every key probes from the same group here, and the first 16 keys
// fill it, so k16 lands in the next one; removing k0 then leaves a
// tombstone where no empty slot is. Each way of inserting k16 again must
// take the probe on past the tombstone to the key; trap: a probe that
// took the tombstone's group for its end would file k16 a second time,
// there.
TEST(ChainIndexTest, ProbeGoesOnPastATombstone) {
  namespace ix = letter_table::index_detail;
  using letter_table::DebugAccess;
  const std::string past = Key(ix::kGroupWidth);  // k16
  const struct {
    const char* label;
    bool (*call)(BucketList&, const std::string&);  // says it inserted
    bool inserted;
    std::int32_t found;  // k16's value after
    std::size_t count;
    std::size_t links;
  } cases[] = {
      {"InsertOrAssign assigns",
       [](BucketList& list, const std::string& key) {
         return list.InsertOrAssign(key, 100);
       },
       false, 100, ix::kGroupWidth, 0},
      {"TryInsert finds it",
       [](BucketList& list, const std::string& key) {
         const auto [value, inserted] = list.TryInsert(key, 100);
         EXPECT_EQ(value, list.FindValue(key)) << "not the stored value";
         return inserted;
       },
       false, static_cast<std::int32_t>(ix::kGroupWidth), ix::kGroupWidth, 0},
      {"Insert hides it",
       [](BucketList& list, const std::string& key) {
         list.Insert(key, 100);
         return true;
       },
       true, 100, ix::kGroupWidth + 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BucketList list;
    for (std::size_t i = 0; i <= ix::kGroupWidth; ++i) {
      list.Insert(Key(i), static_cast<std::int32_t>(i));
    }
    ASSERT_EQ(list.Count(), ix::kGroupWidth + 1);
    ASSERT_LT(DebugAccess::SlotOf(list, "k0"), ix::kGroupWidth);
    const std::size_t slot = DebugAccess::SlotOf(list, past);
    ASSERT_NE(slot, DebugAccess::kNoSlot);
    ASSERT_GE(slot, ix::kGroupWidth) << "k16 sits in the first group";
    list.Remove("k0");
    // A freed slot is a tombstone only where its group has no empty slot.
    ASSERT_EQ(DebugAccess::ShapeOf(list).tombstones, 1U)
        << "the first group has an empty slot";
    ASSERT_EQ(list.Count(), ix::kGroupWidth);

    EXPECT_EQ(c.call(list, past), c.inserted);
    EXPECT_EQ(list.Count(), c.count);
    EXPECT_EQ(list.Find(past), c.found);
    EXPECT_EQ(DebugAccess::SlotOf(list, past), slot) << "k16 moved";
    const DebugAccess::Shape shape = DebugAccess::ShapeOf(list);
    EXPECT_EQ(shape.keys, ix::kGroupWidth) << "k16 filed twice";
    EXPECT_EQ(shape.links, c.links);
    EXPECT_EQ(DebugAccess::Audit(list), "");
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

// The same keys leaving again, their duplicates first: each table is
// rebuilt smaller as it empties, and every rebuild keeps every key that
// stays, its newest value and its duplicates' links.
TEST(ChainIndexTest, ShrinkingKeepsEveryKey) {
  BucketList list;
  model::ListModel want;
  for (std::size_t i = 0; i < 600; ++i) {
    Insert(list, want, Key(i), static_cast<std::int32_t>(i));
    Insert(list, want, Key(i), -static_cast<std::int32_t>(i));
  }
  const letter_table::DebugAccess::Shape full =
      letter_table::DebugAccess::ShapeOf(list);
  std::size_t capacity = full.capacity;
  std::size_t shrinks = 0;
  const auto audit_on_change = [&] {
    if (Capacity(list) != capacity) {
      ASSERT_LT(Capacity(list), capacity) << "grew on a removal";
      capacity = Capacity(list);
      ++shrinks;
      ASSERT_EQ(letter_table::DebugAccess::Audit(list), "")
          << "after shrinking to " << capacity;
    }
  };
  for (std::size_t i = 0; i < 600; ++i) {  // the newer of each pair
    list.Remove(Key(i));
    want.Remove(Key(i));
    audit_on_change();
  }
  EXPECT_EQ(letter_table::DebugAccess::ShapeOf(list).links, 0U);
  EXPECT_LT(letter_table::DebugAccess::ShapeOf(list).link_capacity,
            full.link_capacity)
      << "the link table kept its size";
  for (std::size_t i = 0; i + 5 < 600; ++i) {
    list.Remove(Key(i));
    want.Remove(Key(i));
    audit_on_change();
  }
  EXPECT_GE(shrinks, 2U);
  EXPECT_TRUE(Indexed(list));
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

// The index's hash is XXH3 as xxhash publishes it, at every length of the
// inline short path, past it and past each of XXH3's own bounds, from an
// aligned start and an odd one: a short path that read a byte too few, or
// a hash that was not XXH3, parts from the values `xxhsum -H3` gives for
// the same bytes. xxhash's own default secret is installed for the check,
// since its published values are computed under it, and the process's is
// put back after.
TEST(ChainIndexHashTest, IsXxh3AsPublished) {
  namespace index = letter_table::index_detail;
  const struct {
    std::size_t at;
    std::size_t length;
    std::uint64_t want;
  } cases[] = {
      {0, 0, 0x2D06800538D394C2},   {3, 0, 0x2D06800538D394C2},
      {0, 1, 0x313C36C6889B8AAA},   {3, 1, 0xCCF0ED9E311628A9},
      {0, 2, 0x17200B2498A8324F},   {3, 2, 0xDC6CC8423663591F},
      {0, 3, 0x3E2A84FBA620605D},   {3, 3, 0xFF4F2CEBEF1521F2},
      {0, 4, 0xC41E615C4A36968E},   {3, 4, 0x9D7C7DC9812395EB},
      {0, 5, 0xD47D6785039BC8D3},   {3, 5, 0x7606E78A30F136CD},
      {0, 6, 0x51AC3EFF1AA821C0},   {3, 6, 0x7045005D735C2B56},
      {0, 7, 0xD6C59FA0145434E3},   {3, 7, 0x4190693ED4AF0C79},
      {0, 8, 0x36566267B1A1C9CA},   {3, 8, 0x2AF1EA11886218F5},
      {0, 9, 0x91FA5D5BAFD0E47F},   {3, 9, 0xFF7FD6F1D0A24CA9},
      {0, 10, 0x3E7480E3AEF99E4A},  {3, 10, 0x0E64284801E244B0},
      {0, 11, 0x37457F7D1F78AF3C},  {3, 11, 0xB0A21356C8F0FE40},
      {0, 12, 0xFFC016A0FC8F812F},  {3, 12, 0x5A2821C50819D8E4},
      {0, 13, 0xA6D5852847CA5490},  {3, 13, 0x2D44B4B59B2B678E},
      {0, 14, 0x128E913C840B6F1B},  {3, 14, 0x37A08B4C6816EF53},
      {0, 15, 0x3655A3754BE6A8D6},  {3, 15, 0xBE82D9A1E52BB2E7},
      {0, 16, 0xF6FF8759936B138D},  {3, 16, 0x2D35D64AB30D3890},
      {0, 17, 0x8384112A35ABCBB1},  {3, 17, 0x14D49B770DBFD0CE},
      {0, 24, 0xF17068B469E4413A},  {0, 32, 0x1AEA0F1E59864E5B},
      {0, 33, 0x6C7DFC03B88A211B},  {0, 64, 0x69A80EB44442CDB7},
      {0, 127, 0xC64DF6826271CE5B}, {0, 128, 0x3875C96C1CB07E0C},
      {0, 129, 0x6C6BE91DD44CC35E}, {0, 240, 0x2CA78B346CD42AF2},
      {0, 241, 0xBA6AE10AB607EA6F}, {0, 1024, 0x837F470D8CECF81E},
  };
  std::string bytes;
  for (std::size_t i = 0; i < 1200; ++i) {
    bytes += static_cast<char>(0x9E * (i + 1) + (i % 3 == 0 ? 0x80 : 0));
  }
  std::array<unsigned char, index::kSecretSize> process_secret{};
  std::memcpy(process_secret.data(), index::g_secret, index::kSecretSize);
  static_assert(sizeof XXH3_kSecret == index::kSecretSize);
  std::memcpy(index::g_secret, XXH3_kSecret, index::kSecretSize);
  std::vector<std::uint64_t> got;
  for (const auto& c : cases) {
    const std::string_view key(bytes.data() + c.at, c.length);
    got.push_back(c.length <= index::kShortKey ? index::HashShortKey(key)
                                               : index::HashKey(key));
  }
  std::memcpy(index::g_secret, process_secret.data(), index::kSecretSize);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], cases[i].want)
        << "length " << cases[i].length << " from byte " << cases[i].at;
  }
}

// One run of the build's index_layout program, with
// LETTER_TABLE_TEST_SEED set to `seed`, or without it where `seed` is
// empty, whatever this process was given: the seed it says its secret
// comes from and the slots its keys took, or, where it fails, what it
// printed. The command is the build's own program, by its fixed path, and
// a seed of hex digits alone: no other input reaches a shell.
struct LayoutRun {
  bool ok = false;
  std::string seed;
  std::string slots;
  std::string printed;
};

LayoutRun RunLayout(const std::string& seed) {
  LayoutRun run;
  std::string command = "env ";
  command += seed.empty() ? "-u LETTER_TABLE_TEST_SEED"
                          : "LETTER_TABLE_TEST_SEED=" + seed;
  command += " '" LETTER_TABLE_INDEX_LAYOUT "' 2>&1";
  FILE* program = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
  if (program == nullptr) {
    run.printed = "no run of " + command;
    return run;
  }
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), program) != nullptr) {
    run.printed += chunk.data();
  }
  const bool exited = pclose(program) == 0;
  // "index secret from seed <hex>...\n<slots>\n"
  constexpr std::string_view kFrom = "index secret from seed ";
  const std::size_t line_end = run.printed.find('\n');
  if (!exited || run.printed.rfind(kFrom, 0) != 0 ||
      line_end == std::string::npos) {
    return run;
  }
  run.seed = run.printed.substr(kFrom.size(), 48);
  run.slots = run.printed.substr(line_end + 1);
  run.ok = run.slots.find(' ') != std::string::npos;
  return run;
}

// Each program that builds an index hashes under a secret of its own, so
// no fixed set of keys collides on every machine: two runs of a program
// that fills one bucket past the threshold lay its keys out differently.
// (Under one secret, the all-zero one, say, they would match slot for
// slot.)
TEST(ChainIndexSecretTest, EachProgramHashesUnderASecretOfItsOwn) {
  const LayoutRun first = RunLayout("");
  const LayoutRun second = RunLayout("");
  ASSERT_TRUE(first.ok) << first.printed;
  ASSERT_TRUE(second.ok) << second.printed;
  EXPECT_NE(first.seed, second.seed);
  EXPECT_NE(first.slots, second.slots)
      << "two runs laid the keys out slot for slot alike: " << first.slots;
}

// A run replays another from the seed that one printed: under that seed,
// written in either case, the keys take the same slots, and under a seed
// one digit away, other slots. A variable that holds no seed stops the
// program rather than leave it to a secret of its own.
TEST(ChainIndexSecretTest, ThePrintedSeedReplaysALayout) {
  const LayoutRun first = RunLayout("");
  ASSERT_TRUE(first.ok) << first.printed;
  std::string upper = first.seed;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  std::string other = first.seed;
  other.back() = other.back() == '0' ? '1' : '0';
  for (const std::string& seed : {first.seed, upper}) {
    SCOPED_TRACE(seed);
    const LayoutRun replay = RunLayout(seed);
    ASSERT_TRUE(replay.ok) << replay.printed;
    EXPECT_EQ(replay.seed, first.seed);
    EXPECT_EQ(replay.slots, first.slots) << "the seed did not replay the run";
  }
  const LayoutRun moved = RunLayout(other);
  ASSERT_TRUE(moved.ok) << moved.printed;
  EXPECT_NE(moved.slots, first.slots) << "the seed made no difference";
  for (const std::string& wrong :
       {first.seed.substr(1), first.seed + "0", "g" + first.seed.substr(1)}) {
    SCOPED_TRACE(wrong);
    const LayoutRun refused = RunLayout(wrong);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.printed.find("is not a seed"), std::string::npos)
        << refused.printed;
  }
}

// One group's matches for one tag: the positions, as bits, of the control
// bytes equal to the tag, of the empty slots, and of the free slots
// (empty or tombstone).
struct Masks {
  std::uint32_t tag;
  std::uint32_t empty;
  std::uint32_t free;
  bool operator==(const Masks&) const = default;
};

template <typename Group>
Masks MasksOf(const letter_table::index_detail::ctrl_t* bytes,
              letter_table::index_detail::ctrl_t tag) {
  const auto bits = [](letter_table::index_detail::BitMask mask) {
    std::uint32_t read = 0;
    for (const std::size_t i : mask) {
      // cppcheck-suppress useStlAlgorithm ; a mask read as a range
      read |= std::uint32_t{1} << i;
    }
    return read;
  };
  const Group group(bytes);
  return {bits(group.Match(tag)), bits(group.MatchEmpty()),
          bits(group.MatchFree())};
}

void PrintTo(const Masks& masks, std::ostream* out) {
  *out << std::hex << "{tag 0x" << masks.tag << ", empty 0x" << masks.empty
       << ", free 0x" << masks.free << "}";
}

// Checks every group the build has (the portable one everywhere, beside
// SSE2's on x86) on one group of control bytes.
void ExpectMasks(const letter_table::index_detail::ctrl_t* bytes,
                 letter_table::index_detail::ctrl_t tag, const Masks& want) {
  namespace ix = letter_table::index_detail;
  EXPECT_EQ(MasksOf<ix::GroupPortable>(bytes, tag), want) << "portable";
#if defined(__SSE2__)
  EXPECT_EQ(MasksOf<ix::GroupSse2>(bytes, tag), want) << "SSE2";
#endif
}

// Groups written out with their masks: all of one kind, and a mix of every
// kind, probed for a tag that occurs once, several times and not at all.
TEST(ChainIndexGroupTest, WrittenOutGroups) {
  namespace ix = letter_table::index_detail;
  constexpr ix::ctrl_t E = ix::kEmpty;
  constexpr ix::ctrl_t D = ix::kDeleted;
  using Bytes = std::array<ix::ctrl_t, ix::kGroupWidth>;
  constexpr Bytes kAllEmpty = {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E};
  constexpr Bytes kAllDeleted = {D, D, D, D, D, D, D, D,
                                 D, D, D, D, D, D, D, D};
  constexpr Bytes kAllFive = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  constexpr Bytes kMixed = {0, E, D,  127, 5, 5, E, 1,
                            D, 0, 64, 127, E, 2, 3, 0};
  constexpr Bytes kFullButLast = {1, 2,  3,  4,  5,  6,  7,  8,
                                  9, 10, 11, 12, 13, 14, 15, E};
  const struct {
    const char* label;
    const Bytes& bytes;
    ix::ctrl_t tag;
    Masks want;
  } cases[] = {
      {"all empty", kAllEmpty, 0, {0x0000, 0xFFFF, 0xFFFF}},
      {"all tombstones", kAllDeleted, 0, {0x0000, 0x0000, 0xFFFF}},
      {"all one tag", kAllFive, 5, {0xFFFF, 0x0000, 0x0000}},
      {"mixed, tag 0 three times", kMixed, 0, {0x8201, 0x1042, 0x1146}},
      {"mixed, tag 127 twice", kMixed, 127, {0x0808, 0x1042, 0x1146}},
      {"mixed, tag 64 once", kMixed, 64, {0x0400, 0x1042, 0x1146}},
      {"mixed, an absent tag", kMixed, 99, {0x0000, 0x1042, 0x1146}},
      {"full, the last slot empty", kFullButLast, 15, {0x4000, 0x8000, 0x8000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    alignas(16) ix::ctrl_t bytes[ix::kGroupWidth];
    std::memcpy(bytes, c.bytes.data(), sizeof bytes);
    ExpectMasks(bytes, c.tag, c.want);
  }
}

// Every kind of control byte (a full slot's tags 0..127, kEmpty, kDeleted)
// alone at every position of a group of another kind: the masks are that
// one position's bit, or every bit but it, as the two kinds match.
TEST(ChainIndexGroupTest, EveryControlByteAtEveryPosition) {
  namespace ix = letter_table::index_detail;
  std::vector<ix::ctrl_t> kinds = {ix::kEmpty, ix::kDeleted};
  for (int tag = 0; tag < 128; ++tag) {
    kinds.push_back(static_cast<ix::ctrl_t>(tag));
  }
  const auto all_or_none = [](bool all) { return all ? 0xFFFFU : 0U; };
  for (const ix::ctrl_t background :
       {ix::kEmpty, ix::kDeleted, ix::ctrl_t{77}}) {
    for (const ix::ctrl_t kind : kinds) {
      if (kind == background) {
        continue;
      }
      for (std::size_t at = 0; at < ix::kGroupWidth; ++at) {
        SCOPED_TRACE(testing::Message() << "byte " << int{kind} << " at " << at
                                        << " among " << int{background});
        alignas(16) ix::ctrl_t bytes[ix::kGroupWidth];
        std::fill(std::begin(bytes), std::end(bytes), background);
        bytes[at] = kind;
        const std::uint32_t one = std::uint32_t{1} << at;
        const auto of = [&](bool in_kind, bool in_background) {
          return (in_kind ? one : 0U) | (all_or_none(in_background) & ~one);
        };
        const auto is_free = [](ix::ctrl_t byte) {
          return byte == ix::kEmpty || byte == ix::kDeleted;
        };
        const Masks want = {one,
                            of(kind == ix::kEmpty, background == ix::kEmpty),
                            of(is_free(kind), is_free(background))};
        ExpectMasks(bytes, kind, want);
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
