#include "chain_index.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

// XXH3, compiled into this file alone: neither the library's users nor its
// installed headers need xxhash.
#define XXH_INLINE_ALL
#include <xxhash.h>

// Tests build the library once more with this set to 0, so that every key
// hashes alike: one tag, one probe sequence, every comparison made.
#ifndef LETTER_TABLE_INDEX_HASH_MASK
#define LETTER_TABLE_INDEX_HASH_MASK (~std::uint64_t{0})
#endif

namespace letter_table {

namespace {

using index_detail::Mix;
using KeyTable = index_detail::Table<ChainIndex, Node*>;
using LinkTable = index_detail::Table<DupTable, DupLink>;

// 64 random bits per process: the kernel's AT_RANDOM bytes where there are
// some, else the address of a static object, which address-space layout
// randomisation moves from run to run.
std::uint64_t MakeSeed() noexcept {
  static const char anchor = 0;
  std::uint64_t bits = Mix(reinterpret_cast<std::uintptr_t>(&anchor));
#if defined(__linux__) && defined(AT_RANDOM)
  if (const auto random = getauxval(AT_RANDOM); random != 0) {
    std::uint64_t kernel = 0;
    // getauxval hands the address of the kernel's random bytes over as an
    // integer.
    std::memcpy(
        &kernel,
        reinterpret_cast<const void*>(  // NOLINT(performance-no-int-to-ptr)
            random),
        sizeof kernel);
    bits ^= kernel;
  }
#endif
  return bits;
}

// The seed is a plain global, read without a guard on every hash, and set
// by a constructor of the earliest priority a program may use: before any
// static object of the program, or of a library loaded after this one, can
// build an index.
#if defined(__GNUC__)
std::uint64_t g_seed = 0;

[[gnu::constructor(101)]] void SeedIndexes() noexcept { g_seed = MakeSeed(); }

inline std::uint64_t ProcessSeed() noexcept { return g_seed; }
#else
std::uint64_t ProcessSeed() noexcept {
  static const std::uint64_t seed = MakeSeed();
  return seed;
}
#endif

// XXH3 of a key, its paths split by length: a key of up to 16 bytes (most
// keys) hashes inline in a few instructions, with the longer paths out of
// the way, so that the lookup around it keeps its registers.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
std::uint64_t
HashLongKey(std::string_view key) noexcept {
  return XXH3_64bits_withSeed(key.data(), key.size(), ProcessSeed());
}

inline std::uint64_t HashKey(std::string_view key) noexcept {
  return (key.size() <= 16
              ? XXH3_64bits_withSeed(key.data(), key.size(), ProcessSeed())
              : HashLongKey(key)) &
         static_cast<std::uint64_t>(LETTER_TABLE_INDEX_HASH_MASK);
}

// Node addresses are already spread (and moved by address-space layout
// randomisation); the finaliser spreads their bits over the hash.
std::uint64_t HashNode(const Node* node) noexcept {
  return Mix(reinterpret_cast<std::uintptr_t>(node));
}

std::uint64_t HashOf(const Node* node) noexcept {
  return HashKey(node->entry.key);
}

// The slot naming `node`, which must be the newest node with its key.
Node** SlotOf(const ChainIndex& index, const Node* node) noexcept {
  return KeyTable::Find(&index, HashOf(node),
                        [node](const Node* slot) { return slot == node; });
}

DupLink* LinkOf(const DupTable* dups, const Node* node) noexcept {
  if (dups == nullptr || dups->size == 0) {
    return nullptr;
  }
  return LinkTable::Find(dups, HashNode(node), [node](const DupLink& link) {
    return link.node == node;
  });
}

void AddLink(DupTable* dups, const DupLink& link) noexcept {
  LinkTable::Insert(dups, HashNode(link.node), link);
}

// Makes `node` the newest with its key, `older` having been so: `slot`
// passes to `node`, and both join (or extend) the key's links. Needs room
// for two links.
void Supersede(ChainIndex& index, Node** slot, Node* node) noexcept {
  Node* older = *slot;
  *slot = node;
  if (DupLink* link = LinkOf(index.dups, older); link != nullptr) {
    link->newer = node;
  } else {
    AddLink(index.dups, DupLink{older, node, nullptr});
  }
  AddLink(index.dups, DupLink{node, nullptr, older});
}

// How many more links indexing a duplicate of `newest` adds.
std::size_t LinksFor(const ChainIndex& index, const Node* newest) noexcept {
  return LinkOf(index.dups, newest) != nullptr ? 1 : 2;
}

// Frees a table that a plan allocated and did not commit.
struct IndexDeleter {
  void operator()(ChainIndex* index) const noexcept {
    ChainIndex::Destroy(index);
  }
};

// The `Word` at `at` bytes into `bytes`, whatever its alignment.
template <typename Word>
Word Load(const char* bytes, std::size_t at) noexcept {
  Word word;
  std::memcpy(&word, bytes + at, sizeof word);
  return word;
}

// `SameKey` for a key of at most 16 bytes, without a call: two
// overlapping loads a side cover every byte.
inline bool SameShortKey(const std::string& stored,
                         std::string_view key) noexcept {
  const std::size_t size = key.size();
  if (stored.size() != size) {
    return false;
  }
  const char* a = stored.data();
  const char* b = key.data();
  if (size >= 8) {
    return Load<std::uint64_t>(a, 0) == Load<std::uint64_t>(b, 0) &&
           Load<std::uint64_t>(a, size - 8) == Load<std::uint64_t>(b, size - 8);
  }
  if (size >= 4) {
    return Load<std::uint32_t>(a, 0) == Load<std::uint32_t>(b, 0) &&
           Load<std::uint32_t>(a, size - 4) == Load<std::uint32_t>(b, size - 4);
  }
  return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] &&
                       a[size - 1] == b[size - 1]);
}

// Takes the newest node of a key, whose slot is `slot` and whose link (null
// when the key is stored once) is `link`, out of the index: the slot
// passes to the next older node, which leaves the links when it is then
// the key's only node.
void DropNewest(ChainIndex& index, Node** slot, DupLink* link) noexcept {
  if (link == nullptr) {
    KeyTable::Erase(&index, slot);
    return;
  }
  Node* const older = link->older;
  LinkTable::Erase(index.dups, link);
  *slot = older;
  DupLink* next = LinkOf(index.dups, older);
  if (next->older == nullptr) {
    LinkTable::Erase(index.dups, next);
  } else {
    next->newer = nullptr;
  }
}

#if defined(__GNUC__)
[[gnu::noinline]]
#endif
Node**
LookupLongKey(const ChainIndex& index, std::string_view key) noexcept {
  return ChainIndex::FindKey(index, HashKey(key), key);
}

}  // namespace

// The lookup that `Find`, `operator[]` and `Remove` share. A key of up to
// 16 bytes (most keys) is hashed, probed for and compared with no call at
// all, so that the lookup needs no registers saved; a longer key takes the
// general path.
#if defined(__GNUC__)
[[gnu::flatten]]
#endif
Node**
ChainIndex::Lookup(const ChainIndex& index, std::string_view key) noexcept {
  if (key.size() > 16) {
    return LookupLongKey(index, key);
  }
  return KeyTable::Find(&index, HashKey(key), [key](const Node* node) {
    return SameShortKey(node->entry.key, key);
  });
}

Node** ChainIndex::FindKey(const ChainIndex& index, std::uint64_t hash,
                           std::string_view key) noexcept {
  return KeyTable::Find(&index, hash, [key](const Node* node) {
    return BucketList::SameKey(node->entry.key, key);
  });
}

const Node* ChainIndex::Find(const ChainIndex& index,
                             std::string_view key) noexcept {
  Node** slot = FindKey(index, HashKey(key), key);
  return slot != nullptr ? *slot : nullptr;
}

std::int32_t BucketList::FindIndexed(std::string_view key) const noexcept {
  Node* const* slot = ChainIndex::Lookup(*index_, key);
  return slot != nullptr ? (*slot)->entry.value : NOT_FOUND;
}

Node* ChainIndex::Take(ChainIndex& index, std::string_view key) noexcept {
  Node** slot = Lookup(index, key);
  if (slot == nullptr) {
    return nullptr;
  }
  Node* node = *slot;
  DropNewest(index, slot, LinkOf(index.dups, node));
  return node;
}

void ChainIndex::Drop(ChainIndex& index, Node* node) noexcept {
  DupLink* link = LinkOf(index.dups, node);
  if (link == nullptr || link->newer == nullptr) {
    DropNewest(index, SlotOf(index, node), link);
    return;
  }
  // A hidden duplicate: the links around it close.
  Node* const newer = link->newer;
  Node* const older = link->older;
  LinkTable::Erase(index.dups, link);
  DupLink* before = LinkOf(index.dups, newer);
  before->older = older;
  if (older != nullptr) {
    LinkOf(index.dups, older)->newer = newer;
  } else if (before->newer == nullptr) {
    LinkTable::Erase(index.dups, before);  // now the key's only node
  }
}

void ChainIndex::Destroy(ChainIndex* index) noexcept {
  if (index->dups != nullptr) {
    LinkTable::Destroy(index->dups);
  }
  KeyTable::Destroy(index);
}

ChainIndex::InsertPlan::InsertPlan(BucketList& list, std::string_view key)
    : list_(list) {
  if (list.index_ == nullptr) {
    Build(key);
    return;
  }
  ChainIndex& index = *list.index_;
  index_ = &index;
  hash_ = HashKey(key);
  const auto position =
      KeyTable::FindOrFree(&index, hash_, [key](const Node* node) {
        return BucketList::SameKey(node->entry.key, key);
      });
  found_ = position.found;
  free_ = position.free;
  if (found_ != nullptr) {
    const std::size_t links = LinksFor(index, *found_);
    if (index.dups == nullptr) {
      dups_ = LinkTable::Create(index_detail::CapacityFor(links));
    } else if (index.dups->growth_left < links) {
      dups_ = LinkTable::Regrown(index.dups, links, [](const DupLink& link) {
        return HashNode(link.node);
      });
    }
  } else if (index.growth_left == 0) {
    replaced_ = &index;
    index_ = KeyTable::Regrown(&index, 1, HashOf);
    free_ = static_cast<std::size_t>(-1);
  }
}

// The chain holds exactly the threshold's count of nodes. The first pass
// finds its distinct keys; only when some key is stored twice are the links
// allocated and the index built again, oldest node first, as the chain was
// inserted.
void ChainIndex::InsertPlan::Build(std::string_view key) {
  std::unique_ptr<ChainIndex, IndexDeleter> index(
      KeyTable::Create(index_detail::CapacityFor(list_.count_ + 1)));
  std::size_t duplicates = 0;
  Node* oldest = nullptr;
  for (Node* node = list_.head; node != nullptr; node = node->next) {
    const std::uint64_t hash = HashOf(node);
    if (FindKey(*index, hash, node->entry.key) != nullptr) {
      ++duplicates;
    } else {
      KeyTable::Insert(index.get(), hash, node);
    }
    oldest = node;
  }
  hash_ = HashKey(key);
  const bool again = FindKey(*index, hash_, key) != nullptr;
  if (duplicates != 0 || again) {
    index->dups = LinkTable::Create(
        index_detail::CapacityFor(2 * duplicates + (again ? 2 : 0)));
  }
  if (duplicates != 0) {
    KeyTable::Clear(index.get());
    for (Node* node = oldest; node != nullptr; node = node->prev) {
      const std::uint64_t hash = HashOf(node);
      if (Node** slot = FindKey(*index, hash, node->entry.key);
          slot != nullptr) {
        Supersede(*index, slot, node);
      } else {
        KeyTable::Insert(index.get(), hash, node);
      }
    }
  }
  found_ = again ? FindKey(*index, hash_, key) : nullptr;
  index_ = index.release();
}

ChainIndex::InsertPlan::~InsertPlan() {
  if (committed_) {
    return;
  }
  if (index_ != list_.index_) {
    Destroy(index_);
  }
  if (dups_ != nullptr) {
    LinkTable::Destroy(dups_);
  }
}

void ChainIndex::InsertPlan::Commit(Node* node) noexcept {
  if (replaced_ != nullptr) {
    index_->dups = replaced_->dups;
    KeyTable::Destroy(replaced_);
  }
  if (dups_ != nullptr) {
    if (index_->dups != nullptr) {
      LinkTable::Destroy(index_->dups);
    }
    index_->dups = dups_;
  }
  list_.index_ = index_;
  list_.LinkFront(node);
  if (found_ != nullptr) {
    Supersede(*index_, found_, node);
  } else if (free_ != static_cast<std::size_t>(-1)) {
    KeyTable::InsertAt(index_, free_, hash_, node);
  } else {
    KeyTable::Insert(index_, hash_, node);
  }
  committed_ = true;
}

std::string ChainIndex::Audit(const BucketList& list) {
  std::ostringstream diff;
  std::size_t length = 0;
  // Each key's nodes, newest first, in chain order.
  std::unordered_map<std::string, std::vector<const Node*>> by_key;
  std::vector<const std::string*> keys;
  for (const Node* node = list.head; node != nullptr; node = node->next) {
    auto [it, added] = by_key.try_emplace(node->entry.key);
    if (added) {
      keys.push_back(&it->first);
    }
    it->second.push_back(node);
    ++length;
  }
  if (length != list.count_) {
    diff << "the count is " << list.count_ << ", the chain holds " << length;
    return diff.str();
  }
  const ChainIndex* index = list.index_;
  if (index == nullptr) {
    if (length > INDEX_THRESHOLD) {
      diff << "a chain of " << length << " has no index";
    }
    return diff.str();
  }
  if (length < INDEX_THRESHOLD / 2) {
    diff << "a chain of " << length << " keeps its index";
    return diff.str();
  }
  // The control bytes agree with the counts.
  const index_detail::ctrl_t* ctrl = KeyTable::Ctrl(index);
  std::size_t full = 0;
  std::size_t tombstones = 0;
  for (std::size_t i = 0; i < index->capacity; ++i) {
    full += ctrl[i] >= 0 ? 1U : 0U;
    tombstones += ctrl[i] == index_detail::kDeleted ? 1U : 0U;
  }
  if (full != index->size || full != by_key.size() ||
      index->growth_left + full + tombstones !=
          index_detail::MaxLoad(index->capacity)) {
    diff << "the key table holds " << full << " keys and " << tombstones
         << " tombstones, counts " << index->size << " keys and "
         << index->growth_left << " to grow, for " << by_key.size()
         << " distinct keys";
    return diff.str();
  }
  // Every slot names a node of the chain (checked before the node is
  // read), the newest with its key, under its tag.
  std::unordered_set<const Node*> chain;
  for (const Node* node = list.head; node != nullptr; node = node->next) {
    chain.insert(node);
  }
  const Node* const* slots = KeyTable::Slots(index);
  for (std::size_t i = 0; i < index->capacity; ++i) {
    if (ctrl[i] < 0) {
      continue;
    }
    if (chain.count(slots[i]) == 0) {
      diff << "slot " << i << " names a node that is not in the chain";
      return diff.str();
    }
    const auto found = by_key.find(slots[i]->entry.key);
    if (found == by_key.end() || found->second.front() != slots[i]) {
      diff << "slot " << i << " names a node that is not the newest with "
           << "its key";
      return diff.str();
    }
    if (ctrl[i] != index_detail::H2(HashOf(slots[i]))) {
      diff << "slot " << i << " has a wrong tag";
      return diff.str();
    }
  }
  // Every key is found by its own probe; every duplicate is linked to its
  // neighbours in chain order, and a key stored once has no link.
  std::size_t links = 0;
  for (const std::string* key : keys) {
    const std::vector<const Node*>& nodes = by_key.at(*key);
    if (Find(*index, *key) != nodes.front()) {
      diff << "the probe for a key of length " << key->size()
           << " does not reach its newest node";
      return diff.str();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const DupLink* link = LinkOf(index->dups, nodes[i]);
      if (nodes.size() == 1) {
        if (link != nullptr) {
          diff << "a key stored once has a duplicate link";
          return diff.str();
        }
        continue;
      }
      const Node* newer = i == 0 ? nullptr : nodes[i - 1];
      const Node* older = i + 1 == nodes.size() ? nullptr : nodes[i + 1];
      if (link == nullptr || link->newer != newer || link->older != older) {
        diff << "duplicate " << i << " of " << nodes.size()
             << " of a key is linked out of chain order";
        return diff.str();
      }
      ++links;
    }
  }
  const std::size_t stored = index->dups == nullptr ? 0 : index->dups->size;
  if (stored != links) {
    diff << "the duplicate table holds " << stored << " links, expected "
         << links;
  }
  return diff.str();
}

}  // namespace letter_table
