// What the table costs, side by side with its peers, on the keys of
// bench/workload.h. Set-up stays outside the timed loops, results go
// through DoNotOptimize, and each benchmark checks its answers before its
// first timing in the process, so that a broken container cannot post a
// good time.
//
// Names read KIND/CONTAINER/KEYS/N: Hit, Miss, Insert (N keys into a fresh
// container), ReservedInsert (the same N keys into a fresh container given
// room for them first, from 1,024 keys), Remove (every key, in shuffled
// order, and the emptied container's destruction), Count (the N words of
// a text counted into a fresh container), WorstInsert (the slowest single
// insert while filling a million keys, as the counter `worst_ns`) and,
// for the table alone, EraseEveryOther (a walk of N keys in one bucket
// erasing every other entry, bench/timed.h). From 256 keys each size N
// comes with 1.25N, 1.5N and 1.75N: every container grows by doubling
// something, each at its own sizes, so one point of the cycle alone can
// flatter either side.
// bench/measure.py turns them into ratios.
#include <letter_table/storage/hash_table.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/script.h"
#include "expected_lines.h"
#include "timed.h"
#include "workload.h"

namespace {

using letter_table::HashTable;
using letter_table::NOT_FOUND;
using namespace workload;
using namespace timed;

// Lookups, every probe in turn, after checking once that each answers
// right.
template <typename Container>
void BM_Lookup(benchmark::State& state, Kind kind, bool hit) {
  static std::set<std::tuple<Kind, bool, std::int64_t>> checked;
  const KeySet& keys = Keys(kind, static_cast<std::size_t>(state.range(0)));
  const std::vector<Probe>& probes = hit ? keys.hits : keys.misses;
  const auto container = std::make_unique<Container>();
  Fill(*container, keys.stored);
  if (FirstTime(checked, std::tuple(kind, hit, state.range(0))) &&
      !Answers(*container, probes)) {
    state.SkipWithError(hit ? "a stored key was not found"
                            : "an absent key was found");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(container->Find(probes[i].key));
    i = i + 1 == probes.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

// Whether an insert benchmark first gives the container room for its keys.
enum class Room { kNone, kReserved };

// N keys into a fresh container: allocation and growth included,
// destruction not. With Room::kReserved the container is first given room
// for them, as a caller who knows what is coming asks: the table by
// Reserve(keys), whose pass counting the keys into their buckets is on the
// clock, since the caller pays for it; each peer by reserve(N).
template <typename Container, Room room = Room::kNone>
void BM_Insert(benchmark::State& state, Kind kind) {
  static std::set<std::pair<Kind, std::int64_t>> checked;
  const KeySet& keys = Keys(kind, static_cast<std::size_t>(state.range(0)));
  const auto fill = [&keys](Container& container) {
    if constexpr (room == Room::kReserved) {
      ReserveAndFill(container, keys.stored);
    } else {
      Fill(container, keys.stored);
    }
  };
  if (FirstTime(checked, std::pair(kind, state.range(0)))) {
    const auto check = std::make_unique<Container>();
    fill(*check);
    if (!Answers(*check, keys.hits)) {
      state.SkipWithError("an inserted key was not found");
      return;
    }
  }
  TimeBatches<Container>(
      state, keys.stored.size(), Destroy::kAfterClock, [](Container&) {}, fill);
}

// Every key removed from a full container, in shuffled order, and then the
// emptied container destroyed, on the clock too: a container that keeps
// its memory until the end pays for it there.
template <typename Container>
void BM_Remove(benchmark::State& state, Kind kind) {
  static std::set<std::pair<Kind, std::int64_t>> checked;
  const KeySet& keys = Keys(kind, static_cast<std::size_t>(state.range(0)));
  if (FirstTime(checked, std::pair(kind, state.range(0)))) {
    const auto check = std::make_unique<Container>();
    Fill(*check, keys.stored);
    for (const Probe& probe : keys.hits) {
      check->Remove(probe.key);
    }
    if (!Answers(*check, keys.misses) ||
        std::any_of(keys.hits.begin(), keys.hits.end(), [&](const Probe& p) {
          return check->Find(p.key) != NOT_FOUND;
        })) {
      state.SkipWithError("a removed key was still found");
      return;
    }
  }
  TimeBatches<Container>(
      state, keys.stored.size(), Destroy::kOnClock,
      [&keys](Container& container) { Fill(container, keys.stored); },
      [&keys](Container& container) {
        for (const Probe& probe : keys.hits) {
          container.Remove(probe.key);
        }
      });
}

// The slowest single Insert while a million synthetic keys go into a fresh
// container, each Insert timed alone: a container that rehashes all it
// holds at once stalls for that long.
template <typename Container>
void BM_WorstInsert(benchmark::State& state) {
  const KeySet& keys = Keys(Kind::kSynthetic, 1'000'000);
  double worst = 0;
  for (auto _ : state) {
    const auto container = std::make_unique<Container>();
    for (std::size_t i = 0; i < keys.stored.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      container->Insert(keys.stored[i], ValueOf(i));
      const auto stop = std::chrono::steady_clock::now();
      worst = std::max(
          worst,
          std::chrono::duration<double, std::nano>(stop - start).count());
    }
    if (!Answers(*container, keys.hits)) {
      state.SkipWithError("an inserted key was not found");
      return;
    }
  }
  state.counters["worst_ns"] = worst;
}

// The demonstration's own script, the very code the program runs, on a
// fresh container each time: seven inserts, ten lookups and one removal.
// What it must look up is what the program prints, the empty line apart
// (driver/letter-table.expected, through expected_lines.h).
constexpr std::size_t kScriptValues = static_cast<std::size_t>(
    std::count_if(bench::kExpectedLines.begin(), bench::kExpectedLines.end(),
                  [](const auto& line) { return line.has_value(); }));

constexpr std::array<std::int32_t, kScriptValues> kScriptWant = [] {
  std::array<std::int32_t, kScriptValues> want{};
  std::size_t next = 0;
  for (const auto& line : bench::kExpectedLines) {
    if (line) {
      want[next++] = *line;
    }
  }
  return want;
}();

// The sink keeps the values looked up.
struct Recorder {
  std::array<std::int32_t, kScriptValues> seen{};
  std::size_t count = 0;
  void Value(std::int32_t value) { seen[count++ % seen.size()] = value; }
  void Break() {}
};

// std::unordered_multimap behind the script's interface, used the way its
// own interface invites: keys by const reference, any equal key found.
class UnorderedMultimapTable {
 public:
  void Insert(const std::string& key, std::int32_t value) {
    map_.emplace(key, value);
  }
  std::int32_t Find(const std::string& key) const {
    const auto found = map_.find(key);
    return found == map_.end() ? NOT_FOUND : found->second;
  }
  std::int32_t operator[](const std::string& key) const { return Find(key); }
  void Remove(const std::string& key) {
    if (const auto found = map_.find(key); found != map_.end()) {
      map_.erase(found);
    }
  }

 private:
  std::unordered_multimap<std::string, std::int32_t> map_;
};

template <typename Script>
std::array<std::int32_t, kScriptValues> RunScriptOnce() {
  Script table;
  Recorder recorder;
  driver::RunScript(table, recorder);
  return recorder.seen;
}

template <typename Script>
void BM_Script(benchmark::State& state) {
  if (RunScriptOnce<Script>() != kScriptWant) {
    state.SkipWithError("the script looked up the wrong values");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunScriptOnce<Script>());
  }
  state.SetItemsProcessed(state.iterations());
}

// The bucket a key goes to, through Bucket(): checked first against keys
// of known letters, case ignored, everything else in one bucket of its own.
void BM_Bucket(benchmark::State& state) {
  const HashTable table;
  const std::vector<std::string> keys = {"apple", "Zebra", "",  "\xC3\xA9",
                                         "7up",   "kiwi",  "_", "Tozif"};
  const std::vector<std::string> alike = {"a", "z", "0", "0",
                                          "0", "k", "0", "t"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
      if ((&table.Bucket(keys[i]) == &table.Bucket(alike[j])) !=
          (alike[i] == alike[j])) {
        state.SkipWithError("Bucket gave a wrong bucket");
        return;
      }
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&table.Bucket(keys[i]));
    i = (i + 1) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Bucket)->Name("Bucket");

// The sizes of one key kind: `small` alone, then from each size N of
// `cycles` N, 1.25N, 1.5N and 1.75N, the points of one doubling; a point
// past `most` becomes `most`, which is taken once.
std::vector<std::int64_t> Sizes(const std::vector<std::int64_t>& small,
                                const std::vector<std::int64_t>& cycles,
                                std::int64_t most) {
  std::vector<std::int64_t> sizes = small;
  for (const std::int64_t size : cycles) {
    for (std::int64_t quarters = 4; quarters < 8; ++quarters) {
      sizes.push_back(std::min(size * quarters / 4, most));
    }
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

std::vector<std::int64_t> SyntheticSizes() {
  return Sizes({1, 4, 16, 64}, {256, 1024, 4096, 16384, 65536, 262144, 1048576},
               std::numeric_limits<std::int64_t>::max());
}

// Every word is the last size, a cycle of one point.
std::vector<std::int64_t> WordSizes() {
  const auto all = static_cast<std::int64_t>(Words().size());
  std::vector<std::int64_t> sizes =
      Sizes({16, 64}, {256, 1024, 4096, 16384, 65536}, all);
  if (sizes.back() != all) {
    sizes.push_back(all);
  }
  return sizes;
}

// The reserved fill is timed from this size on, every point of each cycle;
// bench/measure.py judges it from the same size (RESERVED_LEAST).
constexpr std::int64_t kReservedLeast = 1024;

std::vector<std::int64_t> From(std::vector<std::int64_t> sizes,
                               std::int64_t least) {
  std::erase_if(sizes, [least](std::int64_t size) { return size < least; });
  return sizes;
}

constexpr std::array<std::int64_t, 2> kCrowdedSizes = {4096, 65536};

// Registers every benchmark of one container, named NAME.
template <typename Container>
void RegisterContainer(const char* name, bool words) {
  const auto add = [name](const char* what, const char* keys, auto function,
                          const auto& sizes) {
    const std::string full = std::string(what) + "/" + name + "/" + keys;
    benchmark::internal::Benchmark* registered =
        WithMin(benchmark::RegisterBenchmark(full.c_str(), function));
    for (const std::int64_t size : sizes) {
      registered->Arg(size);
    }
    return registered;
  };
  std::vector<std::pair<Kind, std::vector<std::int64_t>>> kinds = {
      {Kind::kSynthetic, SyntheticSizes()}};
  if (words) {
    kinds.emplace_back(Kind::kWords, WordSizes());
  }
  using Timed = void (*)(benchmark::State&, Kind);
  for (const auto& [kind, sizes] : kinds) {
    const char* keys = kKindNames[static_cast<std::size_t>(kind)];
    for (const bool hit : {true, false}) {
      add(
          hit ? "Hit" : "Miss", keys,
          [hit = hit, kind = kind](benchmark::State& state) {
            BM_Lookup<Container>(state, kind, hit);
          },
          sizes);
    }
    for (const auto& [what, timed] :
         {std::pair<const char*, Timed>{"Insert", BM_Insert<Container>},
          {"Remove", BM_Remove<Container>}}) {
      add(
          what, keys,
          [timed = timed, kind = kind](benchmark::State& state) {
            timed(state, kind);
          },
          sizes)
          ->UseManualTime();
    }
    add(
        "ReservedInsert", keys,
        [kind = kind](benchmark::State& state) {
          BM_Insert<Container, Room::kReserved>(state, kind);
        },
        From(sizes, kReservedLeast))
        ->UseManualTime();
  }
  if (words) {
    RegisterCount<Container>(name);
  }
  WithMin(
      benchmark::RegisterBenchmark((std::string("WorstInsert/") + name).c_str(),
                                   BM_WorstInsert<Container>))
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

// Keys that crowd one bucket, or share long prefixes there, against keys
// spread as usual: the table alone.
void RegisterCrowded() {
  for (const Kind kind :
       {Kind::kOneBucket, Kind::kLongSpread, Kind::kAdversarial}) {
    const std::string name = std::string("Hit/HashTable/") +
                             kKindNames[static_cast<std::size_t>(kind)];
    benchmark::internal::Benchmark* registered =
        WithMin(benchmark::RegisterBenchmark(
            name.c_str(), [kind](benchmark::State& state) {
              BM_Lookup<Table>(state, kind, true);
            }));
    for (const std::int64_t size : kCrowdedSizes) {
      registered->Arg(size);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const bool words = static_cast<bool>(std::ifstream(LETTER_TABLE_WORDS));
  if (!words) {
    static_cast<void>(std::fprintf(
        stderr,
        "letter-table-bench: no word list at %s: the benchmarks on words are "
        "skipped (apt-get install wamerican)\n",
        LETTER_TABLE_WORDS));
  }
  RegisterContainer<Table>("HashTable", words);
  RegisterContainer<UnorderedMap>("unordered_map", words);
#ifdef LETTER_TABLE_BENCH_ABSL
  RegisterContainer<FlatHashMap>("flat_hash_map", words);
  RegisterContainer<NodeHashMap>("node_hash_map", words);
#else
  static_cast<void>(std::fprintf(
      stderr,
      "letter-table-bench: built without Abseil: its benchmarks are skipped "
      "(apt-get install libabsl-dev, then configure again)\n"));
#endif
  RegisterCrowded();
  RegisterEraseEveryOther();
  WithMin(
      benchmark::RegisterBenchmark("Script/HashTable", BM_Script<HashTable>));
  WithMin(benchmark::RegisterBenchmark("Script/unordered_multimap",
                                       BM_Script<UnorderedMultimapTable>));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
