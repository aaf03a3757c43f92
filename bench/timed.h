// What the timed programs share: letter-table-bench, every container side
// by side, and letter-table-shipped, the table alone, built against each
// build of the library that users get (bench/measure.py --shipped). Both
// time the same code the same way and name it alike,
// KIND/CONTAINER/KEYS/N, so that measure.py reads either.
#ifndef LETTER_TABLE_BENCH_TIMED_H_
#define LETTER_TABLE_BENCH_TIMED_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "workload.h"

namespace timed {

using namespace workload;

// The fastest of the repetitions, besides the median: on a shared machine
// interference only ever adds time.
inline benchmark::internal::Benchmark* WithMin(
    benchmark::internal::Benchmark* benchmark) {
  return benchmark->ComputeStatistics(
      "min", [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
      });
}

// Whether a benchmark, told apart by `key`, is to check its answers now:
// on its first repetition in the process only. Every repetition runs the
// same code on the same keys, and at the largest sizes a check costs more
// than the timing.
template <typename Key>
bool FirstTime(std::set<Key>& checked, const Key& key) {
  return checked.insert(key).second;
}

// Whether a timed batch ends with its containers' destruction.
enum class Destroy { kAfterClock, kOnClock };

// Runs `work(container)` on a batch of fresh containers, timing only the
// work: enough containers that a batch holds a few hundred keys, so that
// the clock's own cost hardly counts, and few enough that they stay in the
// cache as one container would. Each container is made before the clock
// starts, side by side in one block, and destroyed after the clock stops
// or, with Destroy::kOnClock, just after its batch's work, on the clock;
// the clock starts from a settled allocator (SettleAllocator).
template <typename Container, typename Prepare, typename Work>
void TimeBatches(benchmark::State& state, std::size_t keys, Destroy destroy,
                 Prepare prepare, Work work) {
  const std::size_t batch = std::max<std::size_t>(1, 256 / keys);
  std::allocator<Container> allocator;
  Container* const containers = allocator.allocate(batch);
  for (auto _ : state) {
    for (std::size_t b = 0; b < batch; ++b) {
      prepare(*std::construct_at(containers + b));
    }
    SettleAllocator();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < batch; ++b) {
      work(containers[b]);
    }
    if (destroy == Destroy::kOnClock) {
      std::destroy_n(containers, batch);
    }
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(containers);
    if (destroy == Destroy::kAfterClock) {
      std::destroy_n(containers, batch);
    }
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  allocator.deallocate(containers, batch);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(batch * keys));
}

// The words of a text counted into a fresh container, as a program counts
// word frequencies: the table by TryInsert and an increment, each peer by
// `++map[word]`. Destruction is not timed.
template <typename Container>
void BM_Count(benchmark::State& state, TextKind kind) {
  static std::set<std::pair<TextKind, std::int64_t>> checked;
  const std::vector<std::string>& text =
      Text(kind, static_cast<std::size_t>(state.range(0)));
  if (FirstTime(checked, std::pair(kind, state.range(0)))) {
    const auto check = std::make_unique<Container>();
    CountWords(*check, text);
    if (!Counted(*check, Tally(text))) {
      state.SkipWithError("a word was counted wrong");
      return;
    }
  }
  TimeBatches<Container>(
      state, text.size(), Destroy::kAfterClock, [](Container&) {},
      [&text](Container& container) { CountWords(container, text); });
}

// Count/CONTAINER/TEXT/1000000: a million words of each text, timed in
// milliseconds.
inline constexpr std::int64_t kTextWords = 1'000'000;

template <typename Container>
void RegisterCount(const std::string& container) {
  for (const TextKind text : {TextKind::kText, TextKind::kWideText}) {
    const std::string name =
        "Count/" + container + "/" + kTextNames[static_cast<std::size_t>(text)];
    WithMin(benchmark::RegisterBenchmark(name.c_str(),
                                         [text](benchmark::State& state) {
                                           BM_Count<Container>(state, text);
                                         }))
        ->Arg(kTextWords)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

// N keys that all share one first letter, walked with the table's
// iterators and every other entry erased (EraseEveryOther); the table is
// filled again before each walk, off the clock, and destroyed after it,
// off the clock too. Items are the N keys walked, half of them erased.
inline void BM_EraseEveryOther(benchmark::State& state) {
  static std::set<std::int64_t> checked;
  const KeySet& keys =
      Keys(Kind::kOneBucket, static_cast<std::size_t>(state.range(0)));
  if (FirstTime(checked, state.range(0))) {
    const auto check = std::make_unique<Table>();
    Fill(*check, keys.stored);
    if (!ErasesEveryOther(check->table)) {
      state.SkipWithError("the walk erased the wrong entries");
      return;
    }
  }
  TimeBatches<Table>(
      state, keys.stored.size(), Destroy::kAfterClock,
      [&keys](Table& table) { Fill(table, keys.stored); },
      [](Table& table) {
        benchmark::DoNotOptimize(EraseEveryOther(table.table));
      });
}

// Doubling sizes: an erase that walks its bucket makes the whole walk grow
// with the square of the keys, an O(1) one with the keys, and the sizes
// tell the two apart.
inline constexpr std::array<std::int64_t, 4> kEraseSizes = {10000, 20000, 40000,
                                                            80000};

inline void RegisterEraseEveryOther() {
  benchmark::internal::Benchmark* registered =
      WithMin(benchmark::RegisterBenchmark(
          "EraseEveryOther/HashTable/one-bucket", BM_EraseEveryOther));
  for (const std::int64_t size : kEraseSizes) {
    registered->Arg(size);
  }
  registered->UseManualTime();
}

}  // namespace timed

#endif  // LETTER_TABLE_BENCH_TIMED_H_
