// A long run's memory: round after round, a million synthetic keys go into
// one container and 99% of them, the same ones every round, come out
// again. After each round the program prints the peak resident set so far
// (VmHWM) and the current one (VmRSS), and the current one when the round
// was full, each in kB from /proc/self/status, as JSON for
// bench/measure.py:
//
//   letter-table-churn CONTAINER [ROUNDS]
//
// CONTAINER is HashTable, unordered_map, flat_hash_map or node_hash_map;
// ROUNDS is 10 unless given. Each round offers every key and inserts those
// absent (the table by TryInsert, each peer by try_emplace), so that every
// container holds the same entries at every step. The keys kept are 26
// consecutive ones, one of each initial, in every 2,600, so that every
// letter keeps a few. Keys are made as they are needed and are short
// enough to live inside std::string, so the resident set is the
// container's and the allocator's alone; the allocator is the C library's
// as any program gets it, untuned.
#include <letter_table/storage/hash_table.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#ifdef LETTER_TABLE_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>
#endif

#include "workload.h"

namespace {

using letter_table::HashTable;
using workload::Kind;
using workload::MakeKey;
using workload::ValueOf;

constexpr std::size_t kKeys = 1'000'000;

[[noreturn]] void Fail(const char* what) {
  static_cast<void>(std::fprintf(stderr, "letter-table-churn: %s\n", what));
  std::exit(1);
}

bool Kept(std::size_t i) { return (i / 26) % 100 == 0; }

// The resident set, now and at its peak, in kB.
struct Resident {
  std::size_t now_kb = 0;
  std::size_t peak_kb = 0;
};

Resident ReadResident() {
  std::ifstream status("/proc/self/status");
  Resident resident;
  for (std::string line; std::getline(status, line);) {
    const std::string_view view(line);
    const auto value = [&view] {
      return static_cast<std::size_t>(
          std::strtoull(view.substr(view.find(':') + 1).data(), nullptr, 10));
    };
    if (view.starts_with("VmRSS:")) {
      resident.now_kb = value();
    } else if (view.starts_with("VmHWM:")) {
      resident.peak_kb = value();
    }
  }
  if (resident.peak_kb == 0) {
    Fail("no VmHWM in /proc/self/status");
  }
  return resident;
}

void Offer(HashTable& table, const std::string& key, std::int32_t value) {
  table.TryInsert(key, value);
}

void Take(HashTable& table, const std::string& key) { table.Remove(key); }

std::size_t Held(const HashTable& table) { return table.Count(); }

template <typename Map>
void Offer(Map& map, const std::string& key, std::int32_t value) {
  map.try_emplace(key, value);
}

template <typename Map>
void Take(Map& map, const std::string& key) {
  map.erase(key);
}

template <typename Map>
std::size_t Held(const Map& map) {
  return map.size();
}

template <typename Container>
void Churn(const char* name, std::size_t rounds) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < kKeys; ++i) {
    kept += Kept(i) ? 1 : 0;
  }
  const Resident start = ReadResident();
  std::printf(
      "{\"container\": \"%s\", \"keys\": %zu, \"kept\": %zu, "
      "\"start_kb\": %zu,\n \"rounds\": [",
      name, kKeys, kept, start.now_kb);
  const auto container = std::make_unique<Container>();
  for (std::size_t round = 1; round <= rounds; ++round) {
    for (std::size_t i = 0; i < kKeys; ++i) {
      Offer(*container, MakeKey(Kind::kSynthetic, i), ValueOf(i));
    }
    if (Held(*container) != kKeys) {
      Fail("a round did not end up holding every key");
    }
    const std::size_t full_kb = ReadResident().now_kb;
    for (std::size_t i = 0; i < kKeys; ++i) {
      if (!Kept(i)) {
        Take(*container, MakeKey(Kind::kSynthetic, i));
      }
    }
    if (Held(*container) != kept) {
      Fail("a round did not keep exactly the kept keys");
    }
    const Resident after = ReadResident();
    std::printf(
        "%s\n  {\"round\": %zu, \"full_kb\": %zu, \"peak_kb\": %zu, "
        "\"rss_kb\": %zu}",
        round == 1 ? "" : ",", round, full_kb, after.peak_kb, after.now_kb);
    static_cast<void>(std::fflush(stdout));
  }
  std::printf("\n]}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    static_cast<void>(
        std::fprintf(stderr, "usage: letter-table-churn CONTAINER [ROUNDS]\n"));
    return 2;
  }
  const std::string_view container = argv[1];
  const std::size_t rounds =
      argc == 3 ? static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10))
                : 10;
  if (rounds == 0) {
    Fail("ROUNDS is a count of at least 1");
  }
  if (container == "HashTable") {
    Churn<HashTable>(argv[1], rounds);
  } else if (container == "unordered_map") {
    Churn<std::unordered_map<std::string, std::int32_t>>(argv[1], rounds);
#ifdef LETTER_TABLE_BENCH_ABSL
  } else if (container == "flat_hash_map") {
    Churn<absl::flat_hash_map<std::string, std::int32_t>>(argv[1], rounds);
  } else if (container == "node_hash_map") {
    Churn<absl::node_hash_map<std::string, std::int32_t>>(argv[1], rounds);
#endif
  } else {
    Fail("unknown container (the Abseil ones need libabsl-dev)");
  }
  return 0;
}
