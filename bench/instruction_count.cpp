// The operations the benchmarks time, for one container and one key set,
// each run inside one call of `LetterTableCounted`, so that callgrind can
// count the instructions of each alone:
//
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect=LetterTableCounted --dump-after=LetterTableCounted
//     letter-table-count CONTAINER KEYS N
//
// dumps one profile per operation, in the order the program prints them on
// standard output, one line each: the operation's name and how many
// operations its profile holds. bench/measure.py --instructions runs it.
//
//   hit, miss  max(N, 65,536) lookups, cycling through the shuffled probes,
//              each probe once looked up beforehand so that nothing is cold
//   insert     N keys into a fresh container (made beforehand)
//   reserved-insert
//              the same, the fresh container first given room for the N
//              keys: the table's Reserve(keys), counting pass included,
//              each peer's reserve(N)
//   remove     every key, in shuffled order, then the emptied container's
//              destruction, which is where a container that keeps its
//              memory until the end pays for it
//   erase      the table alone: every entry erased by iterator, from the
//              first on, as `it = table.Erase(it)` walks it (the emptied
//              table's destruction not counted)
//   erase-every-other
//              the table alone: every other entry erased while walking the
//              N entries (EraseEveryOther), per entry walked
//   count      with KEYS text or wide-text, alone: the N words of that text
//              counted into a fresh container (made beforehand)
//
// CONTAINER is HashTable, unordered_map, flat_hash_map or node_hash_map;
// KEYS is synthetic, words, text or wide-text. Each operation's answers are
// checked once, outside the counted calls; a wrong answer exits with status
// 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "workload.h"

// The one function callgrind counts. Not inlined and not renamed, so that
// its name reaches callgrind as written.
extern "C" [[gnu::noinline]] void LetterTableCounted(void (*work)(void*),
                                                     void* context) {
  work(context);
  asm volatile("" ::: "memory");
}

namespace {

using namespace workload;

constexpr std::size_t kMinLookups = 65536;

std::int64_t volatile g_sink = 0;

// Runs `work()` inside one counted call, from a settled allocator.
template <typename Work>
void Count(Work& work) {
  SettleAllocator();
  LetterTableCounted([](void* context) { (*static_cast<Work*>(context))(); },
                     &work);
}

[[noreturn]] void Fail(const char* what) {
  static_cast<void>(std::fprintf(stderr, "letter-table-count: %s\n", what));
  std::exit(1);
}

template <typename Container>
void Lookups(const Container& container, const std::vector<Probe>& probes,
             const char* name) {
  if (!Answers(container, probes)) {
    Fail("a lookup answered wrong");
  }
  const std::size_t count = std::max(probes.size(), kMinLookups);
  auto work = [&] {
    std::int64_t sum = 0;
    for (std::size_t i = 0, at = 0; i < count; ++i) {
      sum += container.Find(probes[at].key);
      at = at + 1 == probes.size() ? 0 : at + 1;
    }
    g_sink = sum;
  };
  Count(work);
  std::printf("%s %zu\n", name, count);
}

template <typename Container>
void Run(const KeySet& keys) {
  {
    const auto filled = std::make_unique<Container>();
    Fill(*filled, keys.stored);
    Lookups(*filled, keys.hits, "hit");
    Lookups(*filled, keys.misses, "miss");
  }
  {
    auto fresh = std::make_unique<Container>();
    auto work = [&] { Fill(*fresh, keys.stored); };
    Count(work);
    if (!Answers(*fresh, keys.hits)) {
      Fail("an inserted key was not found");
    }
    std::printf("insert %zu\n", keys.stored.size());
  }
  {
    auto fresh = std::make_unique<Container>();
    auto work = [&] { ReserveAndFill(*fresh, keys.stored); };
    Count(work);
    if (!Answers(*fresh, keys.hits)) {
      Fail("an inserted key was not found");
    }
    std::printf("reserved-insert %zu\n", keys.stored.size());
  }
  {
    auto full = std::make_unique<Container>();
    Fill(*full, keys.stored);
    auto work = [&] {
      for (const Probe& probe : keys.hits) {
        full->Remove(probe.key);
      }
      full.reset();
    };
    Count(work);
    std::printf("remove %zu\n", keys.stored.size());
  }
  if constexpr (std::is_same_v<Container, Table>) {
    auto full = std::make_unique<Container>();
    Fill(*full, keys.stored);
    HashTable& table = full->table;
    auto work = [&table] {
      for (auto it = table.begin(); it != table.end();) {
        it = table.Erase(it);
      }
    };
    Count(work);
    if (table.Count() != 0 || !Answers(*full, keys.misses) ||
        std::any_of(keys.hits.begin(), keys.hits.end(), [&](const Probe& p) {
          return table.Find(p.key) != NOT_FOUND;
        })) {
      Fail("an erased entry was still found");
    }
    std::printf("erase %zu\n", keys.stored.size());
    {
      const auto check = std::make_unique<Container>();
      Fill(*check, keys.stored);
      if (!ErasesEveryOther(check->table)) {
        Fail("the walk erased the wrong entries");
      }
    }
    const auto walked = std::make_unique<Container>();
    Fill(*walked, keys.stored);
    auto every_other = [&walked] {
      g_sink = static_cast<std::int64_t>(EraseEveryOther(walked->table));
    };
    Count(every_other);
    std::printf("erase-every-other %zu\n", keys.stored.size());
  }
}

template <typename Container>
void RunCount(TextKind kind, std::size_t words) {
  const std::vector<std::string>& text = Text(kind, words);
  auto fresh = std::make_unique<Container>();
  auto work = [&] { CountWords(*fresh, text); };
  Count(work);
  if (!Counted(*fresh, Tally(text))) {
    Fail("a word was counted wrong");
  }
  std::printf("count %zu\n", text.size());
}

template <typename Container>
void RunKind(Kind kind, const std::string_view kind_name, std::size_t size) {
  for (std::size_t text = 0; text < kTextNames.size(); ++text) {
    if (kind_name == kTextNames[text]) {
      RunCount<Container>(static_cast<TextKind>(text), size);
      return;
    }
  }
  Run<Container>(Keys(kind, size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    static_cast<void>(
        std::fprintf(stderr, "usage: letter-table-count CONTAINER KEYS N\n"));
    return 2;
  }
  const std::string_view container = argv[1];
  const std::string_view kind_name = argv[2];
  const auto size =
      static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10));
  Kind kind = Kind::kSynthetic;
  if (kind_name == "words" || kind_name == "text" || kind_name == "wide-text") {
    kind = Kind::kWords;
    if (Words().empty()) {
      Fail("no word list (apt-get install wamerican)");
    }
  } else if (kind_name != "synthetic") {
    Fail("KEYS is synthetic, words, text or wide-text");
  }
  if (container == "HashTable") {
    RunKind<Table>(kind, kind_name, size);
  } else if (container == "unordered_map") {
    RunKind<UnorderedMap>(kind, kind_name, size);
#ifdef LETTER_TABLE_BENCH_ABSL
  } else if (container == "flat_hash_map") {
    RunKind<FlatHashMap>(kind, kind_name, size);
  } else if (container == "node_hash_map") {
    RunKind<NodeHashMap>(kind, kind_name, size);
#endif
  } else {
    Fail("unknown container (the Abseil ones need libabsl-dev)");
  }
  return 0;
}
