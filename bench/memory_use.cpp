// How much memory each container asks of operator new per entry it holds,
// the size of the container object itself, and what a table holds once
// emptied from many keys to a few against a fresh one of the same
// entries, printed as JSON for bench/measure.py. Keys are the benchmark's
// synthetic keys, short enough to be held in place, so the figures are the
// containers' own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef LETTER_TABLE_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#include <absl/container/node_hash_map.h>
#endif

#include <letter_table/storage/hash_table.h>

namespace {

std::size_t g_live = 0;  // bytes asked for and not yet given back

// Each block carries its size in front, 16 bytes so that the block the
// caller gets keeps operator new's alignment.
constexpr std::size_t kHeader = 16;

void* Allocate(std::size_t size) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) {
    return nullptr;
  }
  *reinterpret_cast<std::size_t*>(block) = size;
  g_live += size;
  return block + kHeader;
}

// Kept out of line so that the compiler, seeing operator delete end in
// free() right where operator new was inlined, does not take the pair for
// a mismatch (at -O2, as a distribution builds it).
[[gnu::noinline]] void Free(void* pointer) noexcept {
  if (pointer != nullptr) {
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    g_live -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }

namespace {

std::vector<std::string> Keys(std::size_t count) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string key(1, static_cast<char>('a' + i % 26));
    keys.push_back(key += std::to_string(i));
  }
  return keys;
}

// The bytes allocated and not yet freed, read where the compiler (and a
// reader) cannot assume that nothing allocated since the last look.
[[gnu::noinline]] std::size_t Live() noexcept { return g_live; }

// Bytes per entry that `Container` holds after `insert` put `keys` in it,
// the container object's own allocation apart.
template <typename Container, typename Insert>
double BytesPerEntry(const std::vector<std::string>& keys, Insert insert) {
  auto container = std::make_unique<Container>();
  const std::size_t empty = Live();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    insert(*container, keys[i], static_cast<std::int32_t>(i));
  }
  const std::size_t held = Live() - empty;
  return static_cast<double>(held) / static_cast<double>(keys.size());
}

template <typename Map>
void MapInsert(Map& map, const std::string& key, std::int32_t value) {
  map.emplace(key, value);
}

void TableInsert(letter_table::HashTable& table, const std::string& key,
                 std::int32_t value) {
  table.Insert(key, value);
}

// The bytes a table holds with the last `left` of `filled` keys of one
// bucket: inserted alone into a fresh table, or left by removing the
// others from a table filled with them all.
std::size_t HeldBytes(std::size_t filled, std::size_t left, bool emptied) {
  const auto key = [](std::size_t i) {
    std::string text = "k";
    return text += std::to_string(i);
  };
  auto table = std::make_unique<letter_table::HashTable>();
  const std::size_t empty = Live();
  for (std::size_t i = emptied ? 0 : filled - left; i < filled; ++i) {
    table->Insert(key(i), 1);
  }
  for (std::size_t i = 0; emptied && i < filled - left; ++i) {
    table->Remove(key(i));
  }
  return Live() - empty;
}

using UnorderedMap = std::unordered_map<std::string, std::int32_t>;
#ifdef LETTER_TABLE_BENCH_ABSL
using FlatHashMap = absl::flat_hash_map<std::string, std::int32_t>;
using NodeHashMap = absl::node_hash_map<std::string, std::int32_t>;
#endif

}  // namespace

int main() {
  std::printf("{\n  \"sizeof\": {\"HashTable\": %zu, \"unordered_map\": %zu",
              sizeof(letter_table::HashTable), sizeof(UnorderedMap));
#ifdef LETTER_TABLE_BENCH_ABSL
  std::printf(", \"flat_hash_map\": %zu, \"node_hash_map\": %zu",
              sizeof(FlatHashMap), sizeof(NodeHashMap));
#endif
  std::printf("},\n  \"bytes_per_entry\": [\n");
  const char* separator = "";
  for (std::size_t count = 16; count <= (std::size_t{1} << 20U); count *= 4) {
    const std::vector<std::string> keys = Keys(count);
    std::printf(
        "%s    {\"keys\": %zu, \"HashTable\": %.2f, "
        "\"unordered_map\": %.2f",
        separator, count,
        BytesPerEntry<letter_table::HashTable>(keys, TableInsert),
        BytesPerEntry<UnorderedMap>(keys, MapInsert<UnorderedMap>));
#ifdef LETTER_TABLE_BENCH_ABSL
    std::printf(", \"flat_hash_map\": %.2f, \"node_hash_map\": %.2f",
                BytesPerEntry<FlatHashMap>(keys, MapInsert<FlatHashMap>),
                BytesPerEntry<NodeHashMap>(keys, MapInsert<NodeHashMap>));
#endif
    std::printf("}");
    separator = ",\n";
  }
  std::printf("\n  ],\n");
  constexpr std::size_t kFilled = 200'000;
  constexpr std::size_t kLeft = 1'000;
  std::printf(
      "  \"emptied\": {\"filled\": %zu, \"left\": %zu, \"held\": %zu, "
      "\"fresh\": %zu}\n}\n",
      kFilled, kLeft, HeldBytes(kFilled, kLeft, true),
      HeldBytes(kFilled, kLeft, false));
  return 0;
}
