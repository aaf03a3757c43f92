// What the benchmarks and the instruction counts share: the keys every
// container meets, held by the caller in std::string, and the containers
// behind one interface (Insert, Find answering NOT_FOUND when absent,
// Remove):
//   synthetic    short keys ("a0", "b1", ...), initials spread over a..z
//   words        English words from Debian's word list (wamerican), in a
//                fixed shuffle; their initials crowd a few letters
//   one-bucket   synthetic keys that all begin with 'k'
//   long-spread  58-byte keys of random letters
//   adversarial  58-byte keys in one bucket, sharing all but their last
//                bytes
// and, for counting, two texts of the words: `text`, skewed as words in
// prose are, a few of them making up much of it, and `wide-text`, skewed
// far less, so that nearly every word of the list occurs in it; and the
// table's walk that erases every other entry as it goes.
// The peers are std::unordered_map and, with LETTER_TABLE_BENCH_ABSL,
// absl::flat_hash_map and absl::node_hash_map (the node-based peer, whose
// entries stay put as ours do).
#ifndef LETTER_TABLE_BENCH_WORKLOAD_H_
#define LETTER_TABLE_BENCH_WORKLOAD_H_

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

#include <letter_table/storage/hash_table.h>

namespace workload {

using letter_table::HashTable;
using letter_table::NOT_FOUND;

// Settles the C library's allocator, for every container alike: glibc
// merges the small blocks freed so far (a previous container's nodes
// among them) only when some later call asks for a large block, and that
// work would otherwise be charged to whichever measured operation asked.
// A container that frees a large block as it goes, as node_hash_map's
// destructor does, pays at once; one that frees only small ones leaves it
// to the next container's first large request. So one is asked for here,
// and given back. (malloc_trim settles it too, but it also hands the free
// pages back to the kernel on every call: the removal benchmarks took a
// quarter longer to run.)
inline void SettleAllocator() {
  void* volatile large = std::malloc(std::size_t{1} << 16);
  std::free(large);
}

inline std::int32_t ValueOf(std::size_t i) {
  return static_cast<std::int32_t>(i);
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

// Every word of Debian's English word list, shuffled, or none when the list
// is not installed. The words stay in one buffer, read on first use.
inline const std::vector<std::string_view>& Words() {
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

inline constexpr std::array<const char*, 5> kKindNames = {
    "synthetic", "words", "one-bucket", "long-spread", "adversarial"};

// Key `i` of a kind; `i` past the stored keys gives keys that are absent.
inline std::string MakeKey(Kind kind, std::size_t i) {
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

inline const KeySet& Keys(Kind kind, std::size_t count) {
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

enum class TextKind { kText, kWideText };

inline constexpr std::array<const char*, 2> kTextNames = {"text", "wide-text"};

// A text of `count` words: occurrences of the shuffled word list, the word
// of rank r (from 0) drawn with a weight of 1 / (r + 1) for `text`, as word
// frequencies in prose fall (Zipf's law), and of 1 / sqrt(r + 1) for
// `wide-text`, which a million draws spread over nearly the whole list.
// The same on every run and every standard library: the generator and the
// draw are written out, and sqrt is exact to the last bit everywhere.
inline const std::vector<std::string>& Text(TextKind kind, std::size_t count) {
  static std::map<std::pair<TextKind, std::size_t>, std::vector<std::string>>
      cache;
  std::vector<std::string>& text = cache[{kind, count}];
  if (!text.empty() || Words().empty()) {
    return text;
  }
  const std::vector<std::string_view>& words = Words();
  std::vector<double> below(words.size());  // the weight of ranks up to r
  double total = 0;
  for (std::size_t r = 0; r < words.size(); ++r) {
    const auto rank = static_cast<double>(r + 1);
    total += 1.0 / (kind == TextKind::kText ? rank : std::sqrt(rank));
    below[r] = total;
  }
  // A fixed seed: every run draws the same text.
  std::mt19937_64 rng(20270102);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  text.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double at = static_cast<double>(rng() >> 11U) * 0x1.0p-53 * total;
    const auto r = static_cast<std::size_t>(
        std::upper_bound(below.begin(), below.end(), at) - below.begin());
    text.emplace_back(words[std::min(r, words.size() - 1)]);
  }
  return text;
}

// How often each word of `text` occurs, counted the plain way.
inline std::map<std::string, std::int32_t> Tally(
    const std::vector<std::string>& text) {
  std::map<std::string, std::int32_t> tally;
  for (const std::string& word : text) {
    ++tally[word];
  }
  return tally;
}

// The containers behind one interface: Insert, Find (NOT_FOUND when
// absent), Remove, Count (one more occurrence of a word) and Reserve (room
// ahead for the keys about to be inserted, each container by its own
// call), keys as the caller holds them.
struct Table {
  HashTable table;
  void Insert(const std::string& key, std::int32_t value) {
    table.Insert(key, value);
  }
  // Counts the keys into their buckets first, a pass over all of them:
  // part of what a caller pays for the room.
  void Reserve(const std::vector<std::string>& keys) { table.Reserve(keys); }
  void Count(const std::string& word) { ++*table.TryInsert(word, 0).first; }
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
  // The count alone: it sizes each peer's one array of buckets or slots.
  void Reserve(const std::vector<std::string>& keys) {
    map.reserve(keys.size());
  }
  void Count(const std::string& word) { ++map[word]; }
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

// Room for `keys` first, then the same inserts as Fill.
template <typename Container>
void ReserveAndFill(Container& container,
                    const std::vector<std::string>& keys) {
  container.Reserve(keys);
  Fill(container, keys);
}

// Counts every word of `text` into `container`.
template <typename Container>
void CountWords(Container& container, const std::vector<std::string>& text) {
  for (const std::string& word : text) {
    container.Count(word);
  }
}

// Walks `table` with its iterators and erases every other entry, the first
// included: `it = table.Erase(it)` on one, `++it` on the next, as a program
// thins out a table while walking it. Returns how many it erased. Each
// erased entry comes just after one the walk kept, so a check that walks a
// bucket from its head up to the entry erased costs all the kept entries
// before it: the whole walk becomes quadratic in a crowded bucket.
inline std::size_t EraseEveryOther(HashTable& table) {
  std::size_t erased = 0;
  for (auto it = table.begin(); it != table.end(); ++erased) {
    it = table.Erase(it);
    if (it != table.end()) {
      ++it;
    }
  }
  return erased;
}

// Whether EraseEveryOther on `table`, whose keys are distinct, erases
// exactly the entries at the even places of the table's walk (from 0) and
// keeps the others with their values, in their order.
inline bool ErasesEveryOther(HashTable& table) {
  std::vector<std::pair<std::string, std::int32_t>> walked;
  std::transform(table.begin(), table.end(), std::back_inserter(walked),
                 [](const letter_table::Entry& entry) {
                   return std::pair(entry.key, entry.value);
                 });
  if (EraseEveryOther(table) != (walked.size() + 1) / 2 ||
      table.Count() != walked.size() / 2) {
    return false;
  }
  std::size_t kept = 1;
  for (const letter_table::Entry& entry : table) {
    if (kept >= walked.size() || entry.key != walked[kept].first ||
        entry.value != walked[kept].second) {
      return false;
    }
    kept += 2;
  }
  for (std::size_t i = 0; i < walked.size(); ++i) {
    if (table.Find(walked[i].first) !=
        (i % 2 == 0 ? NOT_FOUND : walked[i].second)) {
      return false;
    }
  }
  return true;
}

// Whether `container` holds exactly the counts of `tally`.
template <typename Container>
bool Counted(const Container& container,
             const std::map<std::string, std::int32_t>& tally) {
  return std::all_of(tally.begin(), tally.end(), [&](const auto& word) {
    return container.Find(word.first) == word.second;
  });
}

template <typename Container>
bool Answers(const Container& container, const std::vector<Probe>& probes) {
  return std::all_of(probes.begin(), probes.end(), [&](const Probe& probe) {
    return container.Find(probe.key) == probe.value;
  });
}

}  // namespace workload

#endif  // LETTER_TABLE_BENCH_WORKLOAD_H_
