// Turns a byte stream into operations on a HashTable and on a standalone
// BucketList, runs each on the real containers and on the reference model,
// and reports the first difference. The fuzz target, the seeded random test
// and the corpus replay all drive the containers through this one
// interpreter. Every byte stream is valid input: a stream that runs out
// reads as zero bytes and ends after the current operation.
//
// Besides single operations, bursts insert or remove up to 64 keys of one
// of four families per first byte (that byte, '#', the family and '#' and a
// number) at once, distinct or repeated, so that buckets cross the index
// threshold both ways, their indexes grow, fill with tombstones and shrink
// away, and keys pile up duplicates. After every step the bucket it touched is
// compared with the model, index included; the whole table every 32 steps,
// after operations that reach across buckets, and at the end.
//
// A few variants are drawn where the byte after an operation's, whose low
// bit picks the table or the list, holds a pattern in its other bits that
// no input of fuzz/corpus holds there for that operation, so that the
// corpus keeps its meaning: InsertOrAssign in place of TryInsert, the
// whole table's Clear in place of a bucket's, and beside Count, a move of
// the table into a fresh one and back, or a swap with another and back.
#ifndef LETTER_TABLE_TESTS_MODEL_OPERATION_MODEL_H_
#define LETTER_TABLE_TESTS_MODEL_OPERATION_MODEL_H_

#include <letter_table/storage/bucket_list.h>
#include <letter_table/storage/hash_table.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table_model.h"

namespace model {

// The ways a caller can hand a key to the containers.
enum class KeyForm { kLvalue, kMoved, kView, kCString };
inline constexpr std::array<KeyForm, 4> kKeyForms = {
    KeyForm::kLvalue, KeyForm::kMoved, KeyForm::kView, KeyForm::kCString};

inline const char* NameOf(KeyForm form) {
  switch (form) {
    case KeyForm::kLvalue:
      return "std::string lvalue";
    case KeyForm::kMoved:
      return "moved std::string";
    case KeyForm::kView:
      return "std::string_view";
    case KeyForm::kCString:
      return "const char*";
  }
  return "?";
}

// Calls `call` with `key` in the given form. A key holding a NUL byte cannot
// travel as a `const char*`, so it goes as a view instead.
template <typename Call>
decltype(auto) WithKey(KeyForm form, const std::string& key, Call&& call) {
  switch (form) {
    case KeyForm::kLvalue:
      return call(key);
    case KeyForm::kMoved: {
      std::string moved = key;
      return call(std::move(moved));
    }
    case KeyForm::kCString:
      if (key.find('\0') == std::string::npos) {
        return call(key.c_str());
      }
      [[fallthrough]];
    case KeyForm::kView:
      break;
  }
  return call(std::string_view(key));
}

// How far a run drove the buckets' indexes, seen in the bucket each step
// touched: a test asserts that its run reached every state.
struct Reached {
  std::size_t builds = 0;  // a bucket gained an index
  std::size_t frees = 0;   // a bucket lost its index to removals
  std::size_t growths = 0;
  std::size_t max_capacity = 0;
  std::size_t max_tombstones = 0;
  std::size_t max_links = 0;
  std::size_t assigns = 0;  // InsertOrAssign of a stored key
  std::size_t table_clears = 0;
  std::size_t moves = 0;
  std::size_t swaps = 0;
};

// What a run failed to reach, "" when it reached every state: an index
// built, grown and freed by removals, one of at least 128 slots, more than
// 32 duplicate links and, with `tombstones`, more than 8 tombstones; and
// each variant: InsertOrAssign of a stored key, the whole table cleared,
// moved and swapped.
inline std::string Unreached(const Reached& reached, bool tombstones) {
  std::string missed;
  const auto expect = [&missed](bool held, const char* state) {
    if (!held) {
      missed += missed.empty() ? state : std::string(", ") + state;
    }
  };
  expect(reached.builds > 10, "more than 10 indexes built");
  expect(reached.frees > 10, "more than 10 freed by removals");
  expect(reached.growths > 10, "more than 10 grown");
  expect(reached.max_capacity >= 128, "an index of 128 slots");
  expect(reached.max_links > 32, "more than 32 duplicate links");
  expect(!tombstones || reached.max_tombstones > 8, "more than 8 tombstones");
  expect(reached.assigns > 0, "an InsertOrAssign of a stored key");
  expect(reached.table_clears > 0, "a whole-table Clear");
  expect(reached.moves > 0, "a move of the table");
  expect(reached.swaps > 0, "a swap of the table");
  return missed;
}

class OperationModel {
 public:
  [[nodiscard]] const Reached& reached() const { return reached_; }

  // Runs every operation that `data` encodes. Returns "" when the containers
  // agreed with the model after every step, else the first difference,
  // naming the step and its operation.
  std::string Run(const std::uint8_t* data, std::size_t size) {
    data_ = data;
    size_ = size;
    pos_ = 0;
    for (std::size_t step = 0; pos_ < size_; ++step) {
      std::string diff = Step(step % 32 == 31);
      if (!diff.empty()) {
        return "step " + std::to_string(step) + ", " + op_ + ": " + diff;
      }
    }
    std::string diff = Compare(table_, table_model_);
    if (diff.empty()) {
      diff = Compare(list_, list_model_);
    }
    return diff.empty() ? diff : "at the end: " + diff;
  }

 private:
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  std::int32_t Value() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      bits = (bits << 8U) | Byte();
    }
    return static_cast<std::int32_t>(bits);
  }

  KeyForm Form() { return static_cast<KeyForm>(Byte() % 4U); }

  // A key used before (half the time, so that lookups and removals hit), a
  // NUL twin of one (a quarter), or a new one: up to 5 bytes, or 20 to 83
  // bytes so that it needs the heap.
  std::string Key() {
    const std::uint8_t pick = Byte();
    if ((pick & 0x80U) != 0 && !used_.empty()) {
      return used_[(pick & 0x7FU) % used_.size()];
    }
    if ((pick & 0x40U) != 0 && !used_.empty()) {
      std::string twin = used_[(pick & 0x3FU) % used_.size()];
      if (twin.size() >= 3) {
        return NulTwins(std::move(twin));
      }
    }
    const std::uint8_t length_byte = Byte();
    const std::size_t length =
        length_byte < 0xE0U ? length_byte % 6U : 20U + length_byte % 64U;
    std::string key;
    for (std::size_t i = 0; i < length; ++i) {
      key.push_back(static_cast<char>(Byte()));
    }
    if (used_.size() < 64) {
      used_.push_back(key);
    }
    return key;
  }

  // Two keys made from `key` that share its length and last byte and differ
  // only after a NUL put in third from last: the first is returned, and both
  // are kept for later steps. Only a comparison that reads past the NUL
  // tells them apart.
  std::string NulTwins(std::string key) {
    const std::size_t nul = key.size() - 3;
    key[nul] = '\0';
    key[nul + 1] = static_cast<char>(Byte());
    std::string other = key;
    other[nul + 1] = static_cast<char>(other[nul + 1] ^ 0x5A);
    for (const std::string* twin : {&key, &other}) {
      if (used_.size() < 64) {
        used_.push_back(*twin);
      }
    }
    return key;
  }

  // One operation, then the bucket it touched compared with the model,
  // links, cursor, iteration and index included, and the whole table when
  // `whole_table` is set or the operation reached across buckets.
  // The operations, by the byte value that selects them: pinned, so that
  // the fuzz corpus keeps its meaning. TryInsert and FindValue took the
  // values that doubled Insert's and Next's weight.
  enum class Op : std::uint8_t {
    kInsert = 0,
    kTryInsert = 1,
    kFind = 2,
    kSubscript = 3,
    kRemove = 4,
    kClear = 5,
    kFirst = 6,
    kNext = 7,
    kFindValue = 8,
    kWalk = 9,
    kBucketIndex = 10,
    kCount = 11,
    kEraseAt = 12,
    kEraseIf = 13,
    kFill = 14,
    kDrain = 15,
  };

  // The patterns of the flags byte that draw the variants.
  static bool Assigns(std::uint8_t flags) { return (flags & 0xF8U) == 0x80U; }
  static bool ClearsTheTable(std::uint8_t flags) {
    return (flags & 0xFEU) == 0x5AU;
  }
  static bool MovesTheTable(std::uint8_t flags) {
    return (flags & 0xFEU) == 0x40U;
  }

  std::string Step(bool whole_table) {
    const auto op = static_cast<Op>(Byte() % 16U);
    const std::uint8_t flags = Byte();
    const bool on_table = (flags & 1U) == 0;
    const std::string key = Key();
    const std::size_t b = BucketOf(key);
    letter_table::BucketList& list = *(on_table ? &table_.buckets[b] : &list_);
    ListModel& want = *(on_table ? &table_model_.buckets[b] : &list_model_);
    op_ = std::string(on_table ? "table" : "list") + " op " +
          std::to_string(static_cast<int>(op)) + " key " + Printable(key);
    const letter_table::DebugAccess::Shape before =
        letter_table::DebugAccess::ShapeOf(list);
    std::string diff;
    switch (op) {
      case Op::kInsert: {
        const KeyForm form = Form();
        const std::int32_t value = Value();
        op_ += std::string(" Insert ") + NameOf(form);
        WithKey(form, key, [&](auto&& k) {
          if (on_table) {
            table_.Insert(std::forward<decltype(k)>(k), value);
          } else {
            list_.Insert(std::forward<decltype(k)>(k), value);
          }
        });
        want.Insert(key, value);
        break;
      }
      case Op::kTryInsert:
        diff = Assigns(flags) ? InsertOrAssignOne(on_table, key, want)
                              : TryInsertOne(on_table, key, want);
        break;
      case Op::kFindValue:
        diff = FindAndWriteValue(on_table, key, want);
        break;
      case Op::kFind: {
        const KeyForm form = Form();
        op_ += std::string(" Find ") + NameOf(form);
        const std::int32_t got = WithKey(form, key, [&](auto&& k) {
          return on_table ? table_.Find(k) : list_.Find(k);
        });
        diff = Expect(got == want.Find(key), "Find", got, want.Find(key));
        if (diff.empty()) {
          diff = ContainsAndLocate(on_table, form, key, want);
        }
        break;
      }
      case Op::kSubscript: {
        const KeyForm form = Form();
        op_ += std::string(" operator[] ") + NameOf(form);
        const std::int32_t got =
            WithKey(form, key, [&](auto&& k) { return table_[k]; });
        const std::int32_t expected = table_model_.Find(key);
        diff = Expect(got == expected, "operator[]", got, expected);
        break;
      }
      case Op::kRemove: {
        const KeyForm form = Form();
        op_ += std::string(" Remove ") + NameOf(form);
        WithKey(form, key, [&](auto&& k) {
          if (on_table) {
            table_.Remove(k);
          } else {
            list_.Remove(k);
          }
        });
        want.Remove(key);
        break;
      }
      case Op::kClear:
        if (ClearsTheTable(flags)) {
          op_ += " HashTable::Clear";
          table_.Clear();
          table_model_.Clear();
          ++reached_.table_clears;
          whole_table = true;
          break;
        }
        op_ += " Clear";
        list.Clear();
        want.Clear();
        break;
      case Op::kFirst:
        op_ += " First";
        list.First();
        want.First();
        break;
      case Op::kNext:
        op_ += " Next";
        diff = Advance(list, want, 1 + Byte() % 8U);
        break;
      case Op::kWalk:
        op_ += " walk";
        list.First();
        want.First();
        diff = Advance(list, want, static_cast<std::size_t>(-1));
        break;
      case Op::kBucketIndex: {
        op_ += " BucketIndex";
        const KeyForm form = Form();
        const std::int32_t got = WithKey(form, key, [](auto&& k) {
          return letter_table::HashTable::BucketIndex(k);
        });
        const bool same_bucket = WithKey(form, key, [&](auto&& k) {
                                   return &table_.Bucket(k);
                                 }) == &table_.buckets[b];
        diff = Expect(got == static_cast<std::int32_t>(b), "BucketIndex", got,
                      static_cast<std::int32_t>(b));
        if (diff.empty() && !same_bucket) {
          diff = "Bucket gave another bucket than BucketIndex";
        }
        break;
      }
      case Op::kEraseAt:
        diff = EraseAtPosition(on_table, list, want);
        whole_table = on_table;
        break;
      case Op::kEraseIf:
        diff = EraseMatching(on_table, key, list, want);
        whole_table = on_table;
        break;
      case Op::kFill:
        Fill(on_table, key, want);
        break;
      case Op::kDrain:
        Drain(on_table, key, list, want);
        break;
      case Op::kCount:
        op_ += " Count";
        if (list.Count() != want.entries.size() ||
            list.IsEmpty() != want.entries.empty()) {
          diff = "Count or IsEmpty disagrees with the " +
                 std::to_string(want.entries.size()) + " entries expected";
        } else if (list.AtEnd() != (want.cursor == kEnd)) {
          diff = "AtEnd disagrees";
        } else if (MovesTheTable(flags)) {
          diff = on_table ? MoveAndBack(key) : SwapAndBack(key);
          whole_table = true;
        }
        break;
    }
    if (diff.empty()) {
      diff = Compare(list, want);
    }
    if (diff.empty() && whole_table) {
      diff = Compare(table_, table_model_);
    }
    Record(before, letter_table::DebugAccess::ShapeOf(list), op == Op::kClear);
    return diff;
  }

  void Record(const letter_table::DebugAccess::Shape& before,
              const letter_table::DebugAccess::Shape& after, bool cleared) {
    reached_.builds += before.capacity == 0 && after.capacity != 0 ? 1U : 0U;
    reached_.frees +=
        before.capacity != 0 && after.capacity == 0 && !cleared ? 1U : 0U;
    reached_.growths +=
        before.capacity != 0 && after.capacity > before.capacity ? 1U : 0U;
    reached_.max_capacity = std::max(reached_.max_capacity, after.capacity);
    reached_.max_tombstones =
        std::max(reached_.max_tombstones, after.tombstones);
    reached_.max_links = std::max(reached_.max_links, after.links);
  }

  // The first key of family `family` of `key`'s first byte (same bucket).
  static std::string Family(const std::string& key, std::uint8_t family) {
    return key.substr(0, 1) + '#' + std::to_string(family % 4U) + '#';
  }

  // The `i`-th key of a family.
  static std::string Member(const std::string& family, std::size_t i) {
    return family + std::to_string(i);
  }

  // Inserts up to 64 keys of a family, cycling over `distinct` of them, so
  // that a burst is all new keys, all one key, or in between.
  void Fill(bool on_table, const std::string& key, ListModel& want) {
    const std::string family = Family(key, Byte());
    const std::size_t count = 1 + Byte() % 64U;
    const std::size_t distinct = 1 + Byte() % count;
    const KeyForm form = Form();
    const std::int32_t value = Value();
    op_ += " Fill " + std::to_string(count) + " of " +
           std::to_string(distinct) + " " + NameOf(form);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string member = Member(family, i % distinct);
      const auto v = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(i));
      WithKey(form, member, [&](auto&& k) {
        if (on_table) {
          table_.Insert(std::forward<decltype(k)>(k), v);
        } else {
          list_.Insert(std::forward<decltype(k)>(k), v);
        }
      });
      want.Insert(member, v);
    }
  }

  // Removes keys of a family, one `Remove` each (hitting the newest of a
  // duplicated key, missing a key not stored), or erases in one `EraseIf`
  // the family's entries with odd values, or every entry of the bucket but
  // its newest 0 to 3 (which takes any index away).
  void Drain(bool on_table, const std::string& key,
             letter_table::BucketList& list, ListModel& want) {
    const std::string family = Family(key, Byte());
    const std::size_t count = 1 + Byte() % 64U;
    const std::size_t distinct = 1 + Byte() % count;
    const std::uint8_t how = Byte() % 4U;
    if (how < 2) {
      const KeyForm form = Form();
      op_ += " Drain " + std::to_string(count) + " of " +
             std::to_string(distinct) + " " + NameOf(form);
      for (std::size_t i = 0; i < count; ++i) {
        const std::string member = Member(family, i % distinct);
        WithKey(form, member, [&](auto&& k) {
          if (on_table) {
            table_.Remove(k);
          } else {
            list_.Remove(k);
          }
        });
        want.Remove(member);
      }
      return;
    }
    if (how == 2) {
      op_ += " Drain by EraseIf, odd values";
      const auto odd = [&family](const letter_table::Entry& entry) {
        return entry.key.starts_with(family) && (entry.value & 1) != 0;
      };
      list.EraseIf(odd);
      want.EraseIf(odd);
      return;
    }
    const std::size_t keep = Byte() % 4U;
    op_ += " Drain by EraseIf, all but " + std::to_string(keep);
    // Both walks go newest first, so one count picks the same entries.
    const auto all_but_newest = [keep] {
      return [seen = std::size_t{0}, keep](const letter_table::Entry&) mutable {
        return seen++ >= keep;
      };
    };
    list.EraseIf(all_but_newest());
    want.EraseIf(all_but_newest());
  }

  // TryInsert, in a form drawn from the input: it inserts exactly when the
  // model holds no entry with the key, and hands out the address of the
  // newest entry's value either way, the one FindValue gives.
  std::string TryInsertOne(bool on_table, const std::string& key,
                           ListModel& want) {
    const KeyForm form = Form();
    const std::int32_t value = Value();
    op_ += std::string(" TryInsert ") + NameOf(form);
    const letter_table::Entry* newest = want.Newest(key);
    const std::int32_t expected = newest != nullptr ? newest->value : value;
    const auto [address, inserted] = WithKey(form, key, [&](auto&& k) {
      return on_table ? table_.TryInsert(std::forward<decltype(k)>(k), value)
                      : list_.TryInsert(std::forward<decltype(k)>(k), value);
    });
    if (newest == nullptr) {
      want.Insert(key, value);
    }
    if (inserted != (newest == nullptr)) {
      return inserted ? "TryInsert inserted a stored key"
                      : "TryInsert did not insert an absent key";
    }
    const std::int32_t* found =
        on_table ? table_.FindValue(key) : list_.FindValue(key);
    if (address != found) {
      return "TryInsert handed out another address than FindValue";
    }
    return Expect(*address == expected, "TryInsert's value", *address,
                  expected);
  }

  // Contains and Locate agree with the model, in the form drawn for Find:
  // Locate's iterator holds the newest entry with the key, or is end().
  std::string ContainsAndLocate(bool on_table, KeyForm form,
                                const std::string& key,
                                const ListModel& want) const {
    const letter_table::Entry* newest = want.Newest(key);
    const bool contains = WithKey(form, key, [&](auto&& k) {
      return on_table ? table_.Contains(k) : list_.Contains(k);
    });
    if (contains != (newest != nullptr)) {
      return contains ? "Contains found an absent key"
                      : "Contains missed a stored key";
    }
    const auto located = [&](const auto& container) -> std::string {
      const auto at =
          WithKey(form, key, [&](auto&& k) { return container.Locate(k); });
      if (newest == nullptr) {
        return at == container.end() ? "" : "Locate found an absent key";
      }
      if (at == container.end()) {
        return "Locate missed a stored key";
      }
      return &at->value == container.FindValue(key)
                 ? ""
                 : "Locate gave another entry than the newest";
    };
    return on_table ? located(table_) : located(list_);
  }

  // InsertOrAssign, in a form drawn from the input: the newest entry with
  // the key takes the value, and nothing else changes; an absent key is
  // inserted as Insert would.
  std::string InsertOrAssignOne(bool on_table, const std::string& key,
                                ListModel& want) {
    const KeyForm form = Form();
    const std::int32_t value = Value();
    op_ += std::string(" InsertOrAssign ") + NameOf(form);
    letter_table::Entry* newest = want.Newest(key);
    const bool inserted = WithKey(form, key, [&](auto&& k) {
      return on_table
                 ? table_.InsertOrAssign(std::forward<decltype(k)>(k), value)
                 : list_.InsertOrAssign(std::forward<decltype(k)>(k), value);
    });
    if (newest != nullptr) {
      newest->value = value;
      ++reached_.assigns;
    } else {
      want.Insert(key, value);
    }
    if (inserted != (newest == nullptr)) {
      return inserted ? "InsertOrAssign inserted a stored key"
                      : "InsertOrAssign did not insert an absent key";
    }
    return "";
  }

  // Each bucket's head and cursor: the nodes a move must leave in place.
  using Nodes = std::array<std::array<const letter_table::Node*, 2>, 27>;
  static Nodes NodesOf(const letter_table::HashTable& table) {
    Nodes nodes{};
    for (std::size_t b = 0; b < nodes.size(); ++b) {
      nodes[b] = {table.buckets[b].head, table.buckets[b].cursor};
    }
    return nodes;
  }

  // The first difference of `table` from the model's contents in the nodes
  // `nodes`, as the table held them before it moved.
  std::string Holds(const letter_table::HashTable& table, const Nodes& nodes,
                    const char* which) const {
    if (NodesOf(table) != nodes) {
      return std::string(which) + " holds other nodes, or other cursors";
    }
    const std::string diff = Compare(table, table_model_);
    return diff.empty() ? diff : std::string(which) + ": " + diff;
  }

  // The first difference of `table` from one holding `key` alone, with 1.
  static std::string HoldsOnly(const letter_table::HashTable& table,
                               const std::string& key, const char* which) {
    TableModel one;
    one.Insert(key, 1);
    const std::string diff = Compare(table, one);
    return diff.empty() ? diff : std::string(which) + ": " + diff;
  }

  // The table moved into a fresh one, which holds its nodes where they
  // were, while the emptied table takes a key; then moved back by
  // assignment, which frees that key.
  std::string MoveAndBack(const std::string& key) {
    op_ += " move and back";
    ++reached_.moves;
    const Nodes nodes = NodesOf(table_);
    const TableModel empty;
    letter_table::HashTable moved(std::move(table_));
    // A moved-from table is empty and ready for use.
    // cppcheck-suppress accessMoved
    std::string diff = Compare(table_, empty);
    if (!diff.empty()) {
      return "the moved-from table: " + diff;
    }
    if (diff = Holds(moved, nodes, "the moved-to table"); !diff.empty()) {
      return diff;
    }
    table_.Insert(key, 1);
    if (diff = HoldsOnly(table_, key, "the moved-from table, used");
        !diff.empty()) {
      return diff;
    }
    table_ = std::move(moved);
    // NOLINTNEXTLINE(bugprone-use-after-move)
    diff = Compare(moved, empty);  // cppcheck-suppress accessMoved
    if (!diff.empty()) {
      return "the table moved back from: " + diff;
    }
    return Holds(table_, nodes, "the table moved back");
  }

  // The table swapped with another holding one key, by the swap that
  // `using std::swap` finds, then back by the member swap.
  std::string SwapAndBack(const std::string& key) {
    op_ += " swap and back";
    ++reached_.swaps;
    const Nodes nodes = NodesOf(table_);
    letter_table::HashTable other;
    other.Insert(key, 1);
    using std::swap;
    swap(table_, other);
    std::string diff = Holds(other, nodes, "the table swapped with");
    if (diff.empty()) {
      diff = HoldsOnly(table_, key, "the swapped table");
    }
    if (!diff.empty()) {
      return diff;
    }
    table_.swap(other);
    if (diff = HoldsOnly(other, key, "the table swapped back with");
        !diff.empty()) {
      return diff;
    }
    return Holds(table_, nodes, "the table swapped back");
  }

  // FindValue, in a form drawn from the input, and a write through the
  // address it gives, which every later read must show.
  std::string FindAndWriteValue(bool on_table, const std::string& key,
                                ListModel& want) {
    const KeyForm form = Form();
    const std::int32_t value = Value();
    op_ += std::string(" FindValue ") + NameOf(form);
    std::int32_t* address = WithKey(form, key, [&](auto&& k) {
      return on_table ? table_.FindValue(k) : list_.FindValue(k);
    });
    const std::int32_t* read = on_table ? std::as_const(table_).FindValue(key)
                                        : std::as_const(list_).FindValue(key);
    if (read != address) {
      return "the const FindValue gave another address than FindValue";
    }
    letter_table::Entry* newest = want.Newest(key);
    if ((address == nullptr) != (newest == nullptr)) {
      return address == nullptr ? "FindValue missed a stored key"
                                : "FindValue found an absent key";
    }
    if (address == nullptr) {
      return "";
    }
    if (*address != newest->value) {
      return Expect(false, "FindValue's value", *address, newest->value);
    }
    *address = value;
    newest->value = value;
    return "";
  }

  static std::string Expect(bool holds, const char* what, std::int32_t got,
                            std::int32_t expected) {
    if (holds) {
      return "";
    }
    return std::string(what) + " gave " + std::to_string(got) + ", expected " +
           std::to_string(expected);
  }

  // The first difference between the iterator `Erase` returned and the
  // entry at `at` of `entries` (the end when `at` is past the last).
  template <typename Iterator>
  static std::string NextAfterErase(
      Iterator next, Iterator end,
      const std::vector<letter_table::Entry>& entries, std::size_t at) {
    if (at == entries.size()) {
      return next == end ? "" : "Erase returned an entry, expected end()";
    }
    const letter_table::Entry& expected = entries[at];
    if (next == end) {
      return "Erase returned end(), expected " + Printable(expected.key);
    }
    if (next->key != expected.key || next->value != expected.value) {
      return "Erase returned " + Printable(next->key) + ", expected " +
             Printable(expected.key);
    }
    return "";
  }

  // Erases the entry at a position drawn from the input, within `list` or,
  // on the table, half the time anywhere in the table, and checks the
  // iterator that `Erase` returns. Nothing happens where there is no entry.
  std::string EraseAtPosition(bool on_table, letter_table::BucketList& list,
                              ListModel& want) {
    const std::size_t pick = (std::size_t{Byte()} << 8U) | Byte();
    if (on_table && (Byte() & 1U) == 0) {
      op_ += " HashTable::Erase";
      const std::size_t total = Flatten(table_model_).size();
      if (total == 0) {
        return "";
      }
      const std::size_t at = pick % total;
      op_ += " at " + std::to_string(at);
      const auto next = table_.Erase(
          std::next(table_.begin(), static_cast<std::ptrdiff_t>(at)));
      std::size_t rest = at;
      for (ListModel& bucket : table_model_.buckets) {
        if (rest < bucket.entries.size()) {
          bucket.EraseAt(rest);
          break;
        }
        rest -= bucket.entries.size();
      }
      return NextAfterErase(next, table_.end(), Flatten(table_model_), at);
    }
    op_ += " BucketList::Erase";
    if (want.entries.empty()) {
      return "";
    }
    const std::size_t at = pick % want.entries.size();
    op_ += " at " + std::to_string(at);
    const auto next =
        list.Erase(std::next(list.begin(), static_cast<std::ptrdiff_t>(at)));
    want.EraseAt(at);
    return NextAfterErase(next, list.end(), want.entries, at);
  }

  // Erases by a predicate drawn from the input, from `list` or, on the
  // table, half the time from the whole table; checks the count returned
  // and that the predicate saw each entry once.
  std::string EraseMatching(bool on_table, const std::string& key,
                            letter_table::BucketList& list, ListModel& want) {
    const std::uint8_t kind = Byte() % 4U;
    const std::uint8_t arg = Byte();
    const auto pred = [kind, arg, &key](const letter_table::Entry& entry) {
      switch (kind) {
        case 0:  // values by their bits; a zero mask picks every entry
          return (static_cast<std::uint32_t>(entry.value) & arg) == 0;
        case 1:
          return entry.key.size() == arg % 8U;
        case 2:  // every duplicate of the step's key
          return entry.key == key;
        default:
          return !entry.key.empty() &&
                 static_cast<std::uint8_t>(entry.key.back()) == arg;
      }
    };
    std::size_t calls = 0;
    const auto counted = [&calls, &pred](const letter_table::Entry& entry) {
      ++calls;
      return pred(entry);
    };
    const bool whole_table = on_table && (Byte() & 1U) == 0;
    op_ += std::string(whole_table ? " HashTable" : " BucketList") +
           "::EraseIf kind " + std::to_string(kind) + " arg " +
           std::to_string(arg);
    std::size_t entries = 0;
    std::size_t got = 0;
    std::size_t expected = 0;
    if (whole_table) {
      entries = Flatten(table_model_).size();
      got = table_.EraseIf(counted);
      expected = table_model_.EraseIf(pred);
    } else {
      entries = want.entries.size();
      got = list.EraseIf(counted);
      expected = want.EraseIf(pred);
    }
    if (got != expected) {
      return "EraseIf erased " + std::to_string(got) + ", expected " +
             std::to_string(expected);
    }
    if (calls != entries) {
      return "the predicate was called " + std::to_string(calls) +
             " times for " + std::to_string(entries) + " entries";
    }
    return "";
  }

  // Moves the cursor up to `steps` nodes on, checking each entry `Current`
  // hands out on the way.
  static std::string Advance(letter_table::BucketList& list, ListModel& want,
                             std::size_t steps) {
    for (; steps != 0 && !list.AtEnd(); --steps) {
      if (want.cursor == kEnd) {
        return "the cursor is on a node, expected the end";
      }
      const letter_table::Entry got = list.Current();
      const letter_table::Entry& expected = want.entries[want.cursor];
      if (got.key != expected.key || got.value != expected.value) {
        return "Current gave " + Printable(got.key) + "=" +
               std::to_string(got.value) + ", expected " +
               Printable(expected.key) + "=" + std::to_string(expected.value);
      }
      list.Next();
      want.Next();
    }
    return "";
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  std::string op_;
  std::vector<std::string> used_;
  letter_table::HashTable table_;
  TableModel table_model_;
  letter_table::BucketList list_;
  ListModel list_model_;
  Reached reached_;
};

// Bytes for the operation model from a fixed-seed generator, drawn mostly
// from a few values that crowd a handful of buckets (both cases of a letter,
// near-misses around the letter ranges, NUL, bytes above 0x7F) so that
// lookups and removals hit and chains grow long.
inline std::vector<std::uint8_t> RandomOperations(std::size_t size) {
  constexpr std::array<std::uint8_t, 16> kCrowd = {
      'a', 'A', 'b', 't', 'T', 'z',  '@',  '[',
      '`', '{', ' ', '0', 0,   0xC3, 0xFF, 0x80};
  // A fixed seed makes any failure reproducible.
  std::mt19937 rng(20261213);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) {
    const int roll = any(rng);
    byte = roll < 192 ? kCrowd[static_cast<std::size_t>(roll) % kCrowd.size()]
                      : static_cast<std::uint8_t>(any(rng));
  }
  return bytes;
}

}  // namespace model

#endif  // LETTER_TABLE_TESTS_MODEL_OPERATION_MODEL_H_
