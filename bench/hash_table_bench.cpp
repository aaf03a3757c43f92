// What the table costs, side by side with its peers: std::unordered_map
// and, when Abseil is installed, absl::flat_hash_map and absl::node_hash_map
// (the node-based peer, whose entries stay put as ours do). Every container
// meets the same keys, held by the caller in std::string:
//   synthetic    short keys ("a0", "b1", ...), initials spread over a..z
//   words        English words from Debian's word list (wamerican), in a
//                fixed shuffle; their initials crowd a few letters
//   one-bucket   synthetic keys that all begin with 'k'
//   long-spread  58-byte keys of random letters
//   adversarial  58-byte keys in one bucket, sharing all but their last
//                bytes
// Set-up stays outside the timed loops, results go through DoNotOptimize,
// and each benchmark checks its answers once before timing, so that a
// broken container cannot post a good time.
//
// Names read KIND/CONTAINER/KEYS/N: Hit, Miss, Insert (N keys into a fresh
// container), Remove (every key, in shuffled order) and WorstInsert (the
// slowest single insert while filling a million keys, as the counter
// `worst_ns`). bench/measure.py turns them into ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef LETTER_TABLE_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>
#endif

#include "driver/script.h"
#include "storage/hash_table.h"

namespace {

using letter_table::HashTable;
using letter_table::NOT_FOUND;

// The fastest of the repetitions, besides the median: on a shared machine
// interference only ever adds time.
benchmark::internal::Benchmark* WithMin(
    benchmark::internal::Benchmark* benchmark) {
  return benchmark->ComputeStatistics(
      "min", [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
      });
}

std::int32_t ValueOf(std::size_t i) { return static_cast<std::int32_t>(i); }

// Shuffles `items` the same way on every run and every standard library
// (std::shuffle's order is the library's own choice).
template <typename T>
void Shuffle(std::vector<T>& items, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::size_t i = items.size(); i > 1; --i) {
    std::swap(items[i - 1], items[rng() % i]);
  }
}

// Every word of Debian's English word list, shuffled, or none when the list
// is not installed. The words stay in one buffer, read on first use.
const std::vector<std::string_view>& Words() {
  static const std::string text = [] {
    std::ifstream in(LETTER_TABLE_WORDS, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }();
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> all;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) {
        end = text.size();
      }
      if (end > start) {
        all.push_back(std::string_view(text).substr(start, end - start));
      }
      start = end + 1;
    }
    Shuffle(all, 1);
    return all;
  }();
  return words;
}

enum class Kind { kSynthetic, kWords, kOneBucket, kLongSpread, kAdversarial };

constexpr std::array<const char*, 5> kKindNames = {
    "synthetic", "words", "one-bucket", "long-spread", "adversarial"};

// Key `i` of a kind; `i` past the stored keys gives keys that are absent.
std::string MakeKey(Kind kind, std::size_t i) {
  switch (kind) {
    case Kind::kSynthetic: {
      std::string key(1, static_cast<char>('a' + i % 26));
      return key += std::to_string(i);
    }
    case Kind::kOneBucket: {
      std::string key = "k";
      return key += std::to_string(i);
    }
    case Kind::kLongSpread: {
      std::mt19937 rng(static_cast<std::uint32_t>(i));
      std::string key(58, ' ');
      std::generate(key.begin(), key.end(),
                    [&rng] { return static_cast<char>('a' + rng() % 26); });
      return key;
    }
    case Kind::kAdversarial: {
      std::string digits = std::to_string(i);
      std::string key(58 - digits.size(), 'x');
      key.front() = 'k';
      return key += digits;
    }
    case Kind::kWords:
      break;
  }
  // Words: the shuffled list; an absent word is a stored one with '#' on.
  const std::vector<std::string_view>& words = Words();
  std::string word(words[i % words.size()]);
  return i < words.size() ? word : word + '#';
}

struct Probe {
  std::string key;
  std::int32_t value;  // what a lookup must answer
};

// The keys of one benchmark: `stored` in insertion order (key i has value
// i), and the lookups, hits and misses, each in a shuffled order of their
// own, so that successive lookups follow neither the insertion order nor a
// container's own.
struct KeySet {
  std::vector<std::string> stored;
  std::vector<Probe> hits;
  std::vector<Probe> misses;
};

const KeySet& Keys(Kind kind, std::size_t count) {
  static std::map<std::pair<Kind, std::size_t>, std::unique_ptr<KeySet>> cache;
  std::unique_ptr<KeySet>& set = cache[{kind, count}];
  if (set == nullptr) {
    set = std::make_unique<KeySet>();
    const std::size_t absent =
        kind == Kind::kWords ? Words().size() : std::max<std::size_t>(count, 1);
    for (std::size_t i = 0; i < count; ++i) {
      set->stored.push_back(MakeKey(kind, i));
      set->hits.push_back({set->stored.back(), ValueOf(i)});
      set->misses.push_back({MakeKey(kind, absent + i), NOT_FOUND});
    }
    Shuffle(set->hits, 7919);
    Shuffle(set->misses, 104729);
  }
  return *set;
}

// The containers behind one interface: Insert, Find (NOT_FOUND when
// absent) and Remove, keys as the caller holds them.
struct Table {
  HashTable table;
  void Insert(const std::string& key, std::int32_t value) {
    table.Insert(key, value);
  }
  [[nodiscard]] std::int32_t Find(const std::string& key) const {
    return table.Find(key);
  }
  void Remove(const std::string& key) { table.Remove(key); }
};

template <typename Map>
struct Peer {
  Map map;
  void Insert(const std::string& key, std::int32_t value) {
    map.emplace(key, value);
  }
  [[nodiscard]] std::int32_t Find(const std::string& key) const {
    const auto found = map.find(key);
    return found == map.end() ? NOT_FOUND : found->second;
  }
  void Remove(const std::string& key) { map.erase(key); }
};

using UnorderedMap = Peer<std::unordered_map<std::string, std::int32_t>>;
#ifdef LETTER_TABLE_BENCH_ABSL
using FlatHashMap = Peer<absl::flat_hash_map<std::string, std::int32_t>>;
using NodeHashMap = Peer<absl::node_hash_map<std::string, std::int32_t>>;
#endif

template <typename Container>
void Fill(Container& container, const std::vector<std::string>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    container.Insert(keys[i], ValueOf(i));
  }
}

template <typename Container>
bool Answers(const Container& container, const std::vector<Probe>& probes) {
  return std::all_of(probes.begin(), probes.end(), [&](const Probe& probe) {
    return container.Find(probe.key) == probe.value;
  });
}

// Lookups, every probe in turn, after checking once that each answers
// right.
template <typename Container>
void BM_Lookup(benchmark::State& state, Kind kind, bool hit) {
  const KeySet& keys = Keys(kind, static_cast<std::size_t>(state.range(0)));
  const std::vector<Probe>& probes = hit ? keys.hits : keys.misses;
  const auto container = std::make_unique<Container>();
  Fill(*container, keys.stored);
  if (!Answers(*container, probes)) {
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

// Runs `work(container)` on a batch of fresh containers, timing only the
// work: enough containers that a batch holds a few hundred keys, so that
// the clock's own cost hardly counts, and few enough that they stay in the
// cache as one container would. Each container is made before the clock
// starts and destroyed after it stops.
template <typename Container, typename Prepare, typename Work>
void TimeBatches(benchmark::State& state, std::size_t keys, Prepare prepare,
                 Work work) {
  const std::size_t batch = std::max<std::size_t>(1, 256 / keys);
  for (auto _ : state) {
    auto containers = std::make_unique<Container[]>(batch);
    for (std::size_t b = 0; b < batch; ++b) {
      prepare(containers[b]);
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < batch; ++b) {
      work(containers[b]);
    }
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(containers.get());
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(batch * keys));
}

// N keys into a fresh container: allocation and growth included,
// destruction not.
template <typename Container>
void BM_Insert(benchmark::State& state, Kind kind) {
  const KeySet& keys = Keys(kind, static_cast<std::size_t>(state.range(0)));
  {
    const auto check = std::make_unique<Container>();
    Fill(*check, keys.stored);
    if (!Answers(*check, keys.hits)) {
      state.SkipWithError("an inserted key was not found");
      return;
    }
  }
  TimeBatches<Container>(
      state, keys.stored.size(), [](Container&) {},
      [&keys](Container& container) { Fill(container, keys.stored); });
}

// Every key removed from a full container, in shuffled order.
template <typename Container>
void BM_Remove(benchmark::State& state, Kind kind) {
  const KeySet& keys = Keys(kind, static_cast<std::size_t>(state.range(0)));
  {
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
      state, keys.stored.size(),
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
// The sink keeps the ten values looked up.
struct Recorder {
  std::array<std::int32_t, 10> seen{};
  std::size_t count = 0;
  void Value(std::int32_t value) { seen[count++ % seen.size()] = value; }
  void Break() {}
};

constexpr std::array<std::int32_t, 10> kScriptWant = {
    6000, 100000, -1, 120000, 15000, -1, 100000, -1, 120000, 15000};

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
std::array<std::int32_t, 10> RunScriptOnce() {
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

void BM_BucketIndex(benchmark::State& state) {
  const std::vector<std::string> keys = {"apple", "Zebra", "",  "\xC3\xA9",
                                         "7up",   "kiwi",  "_", "Tozif"};
  const std::array<std::int32_t, 8> want = {0, 25, 26, 26, 26, 10, 26, 19};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (HashTable::BucketIndex(keys[i]) != want[i]) {
      state.SkipWithError("BucketIndex gave a wrong bucket");
      return;
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(HashTable::BucketIndex(keys[i]));
    i = (i + 1) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BucketIndex)->Name("BucketIndex");

constexpr std::array<std::int64_t, 11> kSyntheticSizes = {
    1, 4, 16, 64, 256, 1024, 4096, 16384, 65536, 262144, 1048576};
constexpr std::array<std::int64_t, 7> kWordSizes = {16,   64,    256,  1024,
                                                    4096, 16384, 65536};
constexpr std::array<std::int64_t, 2> kCrowdedSizes = {4096, 65536};

// Registers every benchmark of one container, named NAME.
template <typename Container>
void RegisterContainer(const char* name, bool words) {
  const auto add = [name](const char* what, Kind kind, auto function,
                          const auto& sizes) {
    const std::string full = std::string(what) + "/" + name + "/" +
                             kKindNames[static_cast<std::size_t>(kind)];
    benchmark::internal::Benchmark* registered =
        WithMin(benchmark::RegisterBenchmark(full.c_str(), function));
    for (const std::int64_t size : sizes) {
      registered->Arg(size);
    }
    return registered;
  };
  for (const bool hit : {true, false}) {
    const char* what = hit ? "Hit" : "Miss";
    const auto lookup = [hit](Kind kind) {
      return [hit, kind](benchmark::State& state) {
        BM_Lookup<Container>(state, kind, hit);
      };
    };
    add(what, Kind::kSynthetic, lookup(Kind::kSynthetic), kSyntheticSizes);
    if (words) {
      std::vector<std::int64_t> sizes(kWordSizes.begin(), kWordSizes.end());
      sizes.push_back(static_cast<std::int64_t>(Words().size()));
      add(what, Kind::kWords, lookup(Kind::kWords), sizes);
    }
  }
  using Timed = void (*)(benchmark::State&, Kind);
  for (const auto& [what, timed] :
       {std::pair<const char*, Timed>{"Insert", BM_Insert<Container>},
        {"Remove", BM_Remove<Container>}}) {
    add(
        what, Kind::kSynthetic,
        [timed = timed](benchmark::State& state) {
          timed(state, Kind::kSynthetic);
        },
        kSyntheticSizes)
        ->UseManualTime();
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
  WithMin(
      benchmark::RegisterBenchmark("Script/HashTable", BM_Script<HashTable>));
  WithMin(benchmark::RegisterBenchmark("Script/unordered_multimap",
                                       BM_Script<UnorderedMultimapTable>));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
