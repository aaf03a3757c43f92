// What the table costs, side by side with the standard containers and,
// when Abseil is installed, absl::flat_hash_map. Keys are synthetic (short,
// initials spread over a..z or all alike) or real: English words from
// Debian's word list (wamerican), when it is installed. Set-up stays outside
// the timed loops, results go through DoNotOptimize, and each benchmark
// checks its answers once before timing, so a broken table cannot post a
// good time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef LETTER_TABLE_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

#include "driver/script.h"
#include "storage/bucket_list.h"
#include "storage/hash_table.h"

namespace {

using letter_table::BucketList;
using letter_table::HashTable;
using letter_table::NOT_FOUND;

// `count` distinct keys short enough to be stored in place (no heap), all
// starting with `initial`, or with initials spread evenly over a..z when
// `initial` is 0.
std::vector<std::string> MakeKeys(std::size_t count, char initial) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string key(1,
                    initial != 0 ? initial : static_cast<char>('a' + i % 26));
    key += std::to_string(i);
    keys.push_back(std::move(key));
  }
  return keys;
}

// A key absent from every key set above, with the given initial.
std::string MissingKey(char initial) { return std::string(1, initial) + "-"; }

std::int32_t ValueOf(std::size_t i) { return static_cast<std::int32_t>(i); }

template <typename Find>
bool FindsAll(const std::vector<std::string>& keys, Find find) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (find(keys[i]) != ValueOf(i)) {
      return false;
    }
  }
  return true;
}

// Shuffles `items` the same way on every run and every standard library
// (std::shuffle's order is the library's own choice).
template <typename T>
void Shuffle(std::vector<T>& items, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::size_t i = items.size(); i > 1; --i) {
    std::swap(items[i - 1], items[rng() % i]);
  }
}

// Keys go round in this shuffled order while timing, so that successive
// lookups follow neither the insertion order nor a chain's own order.
std::vector<std::size_t> LookupOrder(std::size_t count) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) {
    order[i] = i;
  }
  Shuffle(order, 7919);
  return order;
}

// Every word of Debian's English word list, shuffled, or none when the list
// is not installed. The words stay in one buffer, read on first use: a
// hundred thousand strings of their own would scatter the heap, and every
// benchmark run after them would pay cache misses for it.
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

// The first `count` words of the shuffled list, as the caller's strings.
std::vector<std::string> WordKeys(std::size_t count) {
  const std::vector<std::string_view>& words = Words();
  return {words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count)};
}

void Fill(HashTable& table, const std::vector<std::string>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    table.Insert(keys[i], ValueOf(i));
  }
}

// Times `find` on every key in turn, after checking once that it finds each
// key with its value.
template <typename Find>
void TimeHits(benchmark::State& state, const std::vector<std::string>& keys,
              Find find) {
  if (!FindsAll(keys, find)) {
    state.SkipWithError("a stored key was not found");
    return;
  }
  const std::vector<std::size_t> order = LookupOrder(keys.size());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(keys[order[i]]));
    i = i + 1 == keys.size() ? 0 : i + 1;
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
BENCHMARK(BM_BucketIndex);

// Fills a fresh table with 1024 keys and destroys it: insertion includes
// the node's allocation and, at the end, its release.
void BM_Insert(benchmark::State& state) {
  const std::vector<std::string> keys = MakeKeys(1024, 0);
  {
    HashTable table;
    Fill(table, keys);
    if (!FindsAll(keys, [&](const std::string& k) { return table.Find(k); })) {
      state.SkipWithError("a key inserted was not found");
      return;
    }
  }
  for (auto _ : state) {
    HashTable table;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      table.Insert(keys[i], ValueOf(i));
    }
    benchmark::DoNotOptimize(table.buckets[0].head);
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(BM_Insert);

// A million keys the caller keeps, inserted into one fresh container, which
// is then destroyed: the table against std::list::emplace_front, both
// building each key once inside a node of their own.
constexpr std::size_t kMillion = 1'000'000;

const std::vector<std::string>& MillionKeys() {
  static const std::vector<std::string> keys = MakeKeys(kMillion, 0);
  return keys;
}

// Checks once that `fill` leaves a fresh Container holding every key, then
// times `fill` on fresh containers, each destroyed with the timer paused.
template <typename Container, typename FillFn, typename Check>
void TimeMillionInserts(benchmark::State& state, FillFn fill, Check holds_all) {
  {
    Container container;
    fill(container);
    if (!holds_all(container)) {
      state.SkipWithError("the container lost a key");
      return;
    }
  }
  for (auto _ : state) {
    auto container = std::make_unique<Container>();
    fill(*container);
    benchmark::DoNotOptimize(container.get());
    state.PauseTiming();
    container.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(kMillion));
}

void BM_InsertMillionHashTable(benchmark::State& state) {
  const std::vector<std::string>& keys = MillionKeys();
  TimeMillionInserts<HashTable>(
      state, [&keys](HashTable& table) { Fill(table, keys); },
      [&keys](const HashTable& table) {
        return std::ranges::distance(table) ==
                   static_cast<std::ptrdiff_t>(kMillion) &&
               table.Find(keys.back()) == ValueOf(kMillion - 1);
      });
}
BENCHMARK(BM_InsertMillionHashTable)->Unit(benchmark::kMillisecond);

void BM_InsertMillionStdList(benchmark::State& state) {
  using List = std::list<std::pair<std::string, std::int32_t>>;
  const std::vector<std::string>& keys = MillionKeys();
  TimeMillionInserts<List>(
      state,
      [&keys](List& list) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
          list.emplace_front(keys[i], ValueOf(i));
        }
      },
      [&keys](const List& list) {
        return list.size() == kMillion && list.front().first == keys.back();
      });
}
BENCHMARK(BM_InsertMillionStdList)->Unit(benchmark::kMillisecond);

// Hits in a table of range(0) keys made by MakeKeys with `initial`, looked
// up through `std::string` variables the caller holds. With one initial the
// keys share one chain, and a hit walks half of it on average.
void TimeTableHits(benchmark::State& state, char initial) {
  const std::vector<std::string> keys =
      MakeKeys(static_cast<std::size_t>(state.range(0)), initial);
  HashTable table;
  Fill(table, keys);
  TimeHits(state, keys,
           [&table](const std::string& k) { return table.Find(k); });
}

void BM_FindHit(benchmark::State& state) { TimeTableHits(state, 'k'); }
BENCHMARK(BM_FindHit)->RangeMultiplier(4)->Range(1, 4096);

void BM_FindMiss(benchmark::State& state) {
  HashTable table;
  Fill(table, MakeKeys(static_cast<std::size_t>(state.range(0)), 'k'));
  const std::string missing = MissingKey('k');
  if (table.Find(missing) != NOT_FOUND) {
    state.SkipWithError("an absent key was found");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.Find(missing));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMiss)->RangeMultiplier(8)->Range(1, 4096);

// Lookup cost against the number of keys stored, for the plot: this table
// with initials spread evenly (BM_FindHit is the same with every key in one
// bucket), std::unordered_map, and std::list searched front to back.
void BM_LookupHashTable(benchmark::State& state) { TimeTableHits(state, 0); }
BENCHMARK(BM_LookupHashTable)->RangeMultiplier(4)->Range(1, 65536);

// Hits in a Map (std::unordered_map or absl::flat_hash_map) holding `keys`.
template <typename Map>
void TimeMapHits(benchmark::State& state,
                 const std::vector<std::string>& keys) {
  Map map;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    map.emplace(keys[i], ValueOf(i));
  }
  TimeHits(state, keys, [&map](const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? NOT_FOUND : found->second;
  });
}

using UnorderedMap = std::unordered_map<std::string, std::int32_t>;

void BM_LookupUnorderedMap(benchmark::State& state) {
  TimeMapHits<UnorderedMap>(
      state, MakeKeys(static_cast<std::size_t>(state.range(0)), 0));
}
BENCHMARK(BM_LookupUnorderedMap)->RangeMultiplier(4)->Range(1, 65536);

#ifdef LETTER_TABLE_BENCH_ABSL
using FlatHashMap = absl::flat_hash_map<std::string, std::int32_t>;

void BM_LookupFlatHashMap(benchmark::State& state) {
  TimeMapHits<FlatHashMap>(
      state, MakeKeys(static_cast<std::size_t>(state.range(0)), 0));
}
BENCHMARK(BM_LookupFlatHashMap)->RangeMultiplier(4)->Range(1, 65536);
#endif

// Real keys: the first range(0) words of the shuffled word list, held in
// std::string variables, looked up in shuffled order. Registered in main,
// and only when the word list is installed.
constexpr std::array<std::int64_t, 5> kWordCounts = {16, 64, 256, 1024, 4096};

void BM_WordsHashTable(benchmark::State& state) {
  const std::vector<std::string> keys =
      WordKeys(static_cast<std::size_t>(state.range(0)));
  HashTable table;
  Fill(table, keys);
  TimeHits(state, keys,
           [&table](const std::string& k) { return table.Find(k); });
}

void BM_WordsUnorderedMap(benchmark::State& state) {
  TimeMapHits<UnorderedMap>(state,
                            WordKeys(static_cast<std::size_t>(state.range(0))));
}

#ifdef LETTER_TABLE_BENCH_ABSL
void BM_WordsFlatHashMap(benchmark::State& state) {
  TimeMapHits<FlatHashMap>(state,
                           WordKeys(static_cast<std::size_t>(state.range(0))));
}
#endif

void RegisterWordBenchmarks() {
  const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
      {"BM_WordsHashTable", BM_WordsHashTable},
      {"BM_WordsUnorderedMap", BM_WordsUnorderedMap},
#ifdef LETTER_TABLE_BENCH_ABSL
      {"BM_WordsFlatHashMap", BM_WordsFlatHashMap},
#endif
  };
  for (const auto& [name, function] : benchmarks) {
    benchmark::internal::Benchmark* registered =
        benchmark::RegisterBenchmark(name, function);
    for (const std::int64_t count : kWordCounts) {
      registered->Arg(count);
    }
  }
}

// The same entries as the table's chain, newest first, in a std::list.
std::list<letter_table::Entry> MakeList(const std::vector<std::string>& keys) {
  std::list<letter_table::Entry> list;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    list.push_front(letter_table::Entry{keys[i], ValueOf(i)});
  }
  return list;
}

std::int32_t FindInList(const std::list<letter_table::Entry>& list,
                        const std::string& key) {
  const auto found = std::find_if(
      list.begin(), list.end(),
      [&key](const letter_table::Entry& e) { return e.key == key; });
  return found == list.end() ? NOT_FOUND : found->value;
}

void BM_LookupList(benchmark::State& state) {
  const std::vector<std::string> keys =
      MakeKeys(static_cast<std::size_t>(state.range(0)), 'k');
  const std::list<letter_table::Entry> list = MakeList(keys);
  TimeHits(state, keys,
           [&list](const std::string& key) { return FindInList(list, key); });
}
BENCHMARK(BM_LookupList)->RangeMultiplier(4)->Range(1, 4096);

// A miss walking a whole chain of range(0) entries: the bucket's own walk
// against std::find_if over a std::list holding the same entries, built in
// the same order.
void BM_ChainMissBucketList(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> keys = MakeKeys(length, 'k');
  BucketList bucket;
  for (std::size_t i = 0; i < length; ++i) {
    bucket.Insert(keys[i], ValueOf(i));
  }
  const std::string missing = MissingKey('k');
  if (bucket.Find(missing) != NOT_FOUND || bucket.Count() != length) {
    state.SkipWithError("the chain is wrong");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(bucket.Find(missing));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChainMissBucketList)->Arg(512);

void BM_ChainMissStdList(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> keys = MakeKeys(length, 'k');
  const std::list<letter_table::Entry> list = MakeList(keys);
  const std::string missing = MissingKey('k');
  if (FindInList(list, missing) != NOT_FOUND || list.size() != length) {
    state.SkipWithError("the list is wrong");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindInList(list, missing));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChainMissStdList)->Arg(512);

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

template <typename Table>
std::array<std::int32_t, 10> RunScriptOnce() {
  Table table;
  Recorder recorder;
  driver::RunScript(table, recorder);
  return recorder.seen;
}

template <typename Table>
void BM_Script(benchmark::State& state) {
  if (RunScriptOnce<Table>() != kScriptWant) {
    state.SkipWithError("the script looked up the wrong values");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunScriptOnce<Table>());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Script<HashTable>)->Name("BM_ScriptHashTable");
BENCHMARK(BM_Script<UnorderedMultimapTable>)
    ->Name("BM_ScriptUnorderedMultimap");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  if (!std::ifstream(LETTER_TABLE_WORDS)) {
    static_cast<void>(
        std::fprintf(stderr,
                     "letter-table-bench: no word list at %s: the BM_Words* "
                     "benchmarks are skipped (apt-get install wamerican)\n",
                     LETTER_TABLE_WORDS));
  } else {
    RegisterWordBenchmarks();
  }
#ifndef LETTER_TABLE_BENCH_ABSL
  static_cast<void>(std::fprintf(
      stderr,
      "letter-table-bench: built without Abseil: the "
      "absl::flat_hash_map benchmarks are skipped (apt-get install "
      "libabsl-dev, then configure again)\n"));
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
