// libFuzzer target: decodes its input into operations on a HashTable and on
// a standalone BucketList, runs each on the real container and on the
// reference model, and aborts on the first difference. Keys are arbitrary
// bytes: empty, NUL, 0x80..0xFF, long, and often a key used before so that
// lookups and removals hit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/bucket_list.h"
#include "storage/hash_table.h"
#include "table_model.h"

namespace {

[[noreturn]] void Diverged(const std::string& what) {
  // Best effort: the run aborts either way.
  static_cast<void>(
      std::fprintf(stderr, "divergence from the model: %s\n", what.c_str()));
  std::abort();
}

void Expect(bool holds, const char* what) {
  if (!holds) {
    Diverged(what);
  }
}

void ExpectSame(const storage::BucketList& list, const model::ListModel& want) {
  const std::string diff = model::Compare(list, want);
  if (!diff.empty()) {
    Diverged(diff);
  }
}

class Run {
 public:
  explicit Run(FuzzedDataProvider& in) : in_(in) {}

  void Step() {
    const auto op = in_.ConsumeIntegralInRange<int>(0, 11);
    const bool on_table = in_.ConsumeBool();
    const std::string key = NextKey();
    const std::size_t bucket = model::BucketOf(key);
    // The standalone list, or the table's bucket of the key.
    storage::BucketList* target = &list_;
    model::ListModel* target_model = &model_;
    if (on_table) {
      target = &table_.buckets[bucket];
      target_model = &table_model_.buckets[bucket];
    }
    storage::BucketList& list = *target;
    model::ListModel& want = *target_model;
    Expect(storage::HashTable::BucketIndex(key) ==
               static_cast<std::int32_t>(bucket),
           "BucketIndex");
    switch (op) {
      case 0:
      case 1: {
        const auto value = in_.ConsumeIntegral<std::int32_t>();
        if (on_table) {
          table_.Insert(key, value);
        } else {
          list_.Insert(key, value);
        }
        want.Insert(key, value);
        break;
      }
      case 2:
        Expect(
            (on_table ? table_.Find(key) : list_.Find(key)) == want.Find(key),
            "Find");
        break;
      case 3:
        Expect(table_[key] == table_model_.Find(key), "operator[]");
        break;
      case 4:
        if (on_table) {
          table_.Remove(key);
        } else {
          list_.Remove(key);
        }
        want.Remove(key);
        break;
      case 5:
        list.Clear();
        want.Clear();
        break;
      case 6:
        list.First();
        want.First();
        break;
      case 7:
      case 8:
        Advance(list, want, in_.ConsumeIntegralInRange<int>(1, 8));
        break;
      case 9:
        list.First();
        want.First();
        Advance(list, want, -1);
        break;
      default:
        Expect(list.Count() == static_cast<std::int32_t>(want.entries.size()),
               "Count");
        Expect(list.IsEmpty() == want.entries.empty(), "IsEmpty");
        Expect(list.AtEnd() == (want.cursor == model::kEnd), "AtEnd");
        break;
    }
    ExpectSame(list, want);
  }

  void Finish() const {
    const std::string diff = model::Compare(table_, table_model_);
    if (!diff.empty()) {
      Diverged(diff);
    }
    ExpectSame(list_, model_);
  }

 private:
  // Moves the cursor up to `steps` nodes on (to the end when negative),
  // checking each entry it passes.
  static void Advance(storage::BucketList& list, model::ListModel& want,
                      int steps) {
    for (; steps != 0 && !list.AtEnd(); --steps) {
      Expect(want.cursor != model::kEnd, "AtEnd while walking");
      Expect(list.Current() == want.entries[want.cursor], "Current");
      list.Next();
      want.Next();
    }
    Expect(list.AtEnd() == (want.cursor == model::kEnd), "end of walk");
  }

  std::string NextKey() {
    if (!used_.empty() && in_.ConsumeBool()) {
      return used_[in_.ConsumeIntegralInRange<std::size_t>(0,
                                                           used_.size() - 1)];
    }
    std::string key = in_.ConsumeRandomLengthString(256);
    if (used_.size() < 64) {
      used_.push_back(key);
    }
    return key;
  }

  FuzzedDataProvider& in_;
  storage::HashTable table_;
  model::TableModel table_model_;
  storage::BucketList list_;
  model::ListModel model_;
  std::vector<std::string> used_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  Run run(in);
  while (in.remaining_bytes() > 0) {
    run.Step();
  }
  run.Finish();
  return 0;
}
