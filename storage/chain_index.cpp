// The index's steps out of line: its secret, its tables' memory, growth,
// duplicates and removal.
#include "chain_index.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace letter_table {

namespace index_detail {

// No dynamic initialiser, so no order of initialisation can reset it.
alignas(64) constinit unsigned char g_secret[XXH3_SECRET_DEFAULT_SIZE] = {};

// A function-local static: made once, thread-safely, on first use.
void MakeSecret() noexcept {
  [[maybe_unused]] static const bool made = [] {
    // The kernel's 16 random bytes, where it gives some, and an address.
    unsigned char seed[16 + sizeof(void*)] = {};
    const void* anchor = &g_secret;
    std::memcpy(seed + 16, static_cast<const void*>(&anchor), sizeof anchor);
#if defined(__linux__) && defined(AT_RANDOM)
    if (const auto random = getauxval(AT_RANDOM); random != 0) {
      // getauxval hands the bytes' address over as an integer.
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      std::memcpy(seed, reinterpret_cast<const void*>(random), 16);
    }
#endif
    return XXH3_generateSecret(g_secret, sizeof g_secret, seed, sizeof seed) ==
           XXH_OK;
  }();
}

namespace {

// A new `Table` (a TableHeader, or the ChainIndex that holds one) of
// `capacity` slots of `Slot`, every control byte empty. Throws
// std::bad_alloc.
template <typename Table, typename Slot>
Table* Create(std::size_t capacity) {
  static_assert(sizeof(Table) == sizeof(TableHeader));
  // A slot may be a pointer: its size is what is meant.
  // NOLINTNEXTLINE(bugprone-sizeof-expression)
  void* block = ::operator new(sizeof(Table) + capacity * (1 + sizeof(Slot)));
  std::memset(static_cast<char*>(block) + sizeof(Table), kEmpty, capacity);
  return ::new (block) Table(capacity);
}

// The first free slot of the probe for `hash`: where a new slot goes.
LETTER_TABLE_INLINE std::size_t FreeSlot(const TableHeader* table,
                                         std::uint64_t hash) noexcept {
  for (ProbeSeq seq(hash, table->capacity);;) {
    if (const BitMask free = Group(CtrlOf(table) + seq.Offset()).MatchFree()) {
      return seq.Offset() + *free;
    }
    if (!seq.Next()) {
      assert(!"a probe visited every group and met no free slot");
      return kNone;
    }
  }
}

// Frees slot `at`. Where its group still holds an empty slot, no probe has
// ever gone past the group, so the slot can be empty again; otherwise a
// tombstone keeps later probes going.
void Vacate(TableHeader* table, std::size_t at) noexcept {
  ctrl_t* ctrl = CtrlOf(table);
  if (Group(ctrl + (at - at % kGroupWidth)).MatchEmpty()) {
    ctrl[at] = kEmpty;
    ++table->growth_left;
  } else {
    ctrl[at] = kDeleted;
  }
  --table->size;
}

// `from`'s full slots, and room for `more`, in a new table of the smallest
// capacity that holds them at most half full: twice the size when they
// fill more than half of it, else the same size or a smaller one. Each
// slot is rehashed by `hash_of`; the counts are set once at the end.
template <typename Table, typename Slot, typename HashOf>
Table* Regrow(const TableHeader& from, std::size_t more, HashOf hash_of) {
  const std::size_t needed = 2 * (from.size + more);
  std::size_t capacity = from.capacity * 2;
  while (capacity > kGroupWidth && needed <= capacity / 2 - capacity / 16) {
    capacity /= 2;
  }
  Table* grown = Create<Table, Slot>(capacity);
  auto* to = reinterpret_cast<TableHeader*>(grown);
  for (std::size_t i = 0; i < from.capacity; ++i) {
    if (CtrlOf(&from)[i] >= 0) {
      const Slot& slot = SlotsOf<Slot>(&from)[i];
      const std::uint64_t hash = hash_of(slot);
      const std::size_t at = FreeSlot(to, hash);
      CtrlOf(to)[at] = TagOf(hash);
      SlotsOf<Slot>(to)[at] = slot;
    }
  }
  to->size = from.size;
  to->growth_left -= from.size;
  return grown;
}

// The probe of a key table for `key`, of any length, hashed by HashKey.
LETTER_TABLE_INLINE Place ProbeKey(const TableHeader* keys,
                                   std::string_view key) noexcept {
  return Probe<Node*>(keys, HashKey(key), [key](const Node* node) {
    return detail::SameKey(node->entry.key, key);
  });
}

// A node's address is its identity: its bytes are what is hashed.
std::uint64_t HashNode(const Node* node) noexcept {
  // NOLINTNEXTLINE(bugprone-sizeof-expression)
  return HashKey({reinterpret_cast<const char*>(&node), sizeof node});
}

}  // namespace

}  // namespace index_detail

using namespace index_detail;

ChainIndex* ChainIndex::Build(Node* head) {
  MakeSecret();
  Node* oldest = head;
  while (oldest->next != nullptr) {
    oldest = oldest->next;
  }
  // One group holds a chain at the threshold and the key that passes it; a
  // longer chain grows the table as it goes.
  auto* index = Create<ChainIndex, Node*>(kGroupWidth);
  // Oldest first, as the chain was inserted, so that each key's newest
  // node ends up in its slot and its duplicates linked in chain order. A
  // table that grows is replaced only once its successor is whole, so
  // `index` is always the one to free.
  try {
    for (Node* node = oldest; node != nullptr; node = node->prev) {
      const Place place = Reserve(index, node->entry.key);
      index->Record(node, place);
    }
  } catch (...) {
    Destroy(index);
    throw;
  }
  return index;
}

void ChainIndex::Destroy(ChainIndex* index) noexcept {
  ::operator delete(static_cast<void*>(index->keys_.links));
  ::operator delete(static_cast<void*>(index));
}

ChainIndex::Place ChainIndex::Grow(ChainIndex*& index, Place place) {
  TableHeader*& links = index->keys_.links;
  if (place.found != kNone) {
    TableHeader* grown =
        links == nullptr
            ? Create<TableHeader, DupLink>(kGroupWidth)
            : Regrow<TableHeader, DupLink>(*links, 2, [](const DupLink& link) {
                return HashNode(link.node);
              });
    ::operator delete(static_cast<void*>(links));
    links = grown;
    return place;
  }
  ChainIndex* grown = Regrow<ChainIndex, Node*>(
      index->keys_, 1,
      [](const Node* node) { return HashKey(node->entry.key); });
  grown->keys_.links = links;
  ::operator delete(static_cast<void*>(index));
  index = grown;
  place.insert_at = FreeSlot(&grown->keys_, place.hash);
  return place;
}

ChainIndex::Place ChainIndex::LocateLongKey(
    std::string_view key) const noexcept {
  return ProbeKey(&keys_, key);
}

Node* ChainIndex::FindOutOfLine(std::string_view key) const noexcept {
  return NodeAt(ProbeKey(&keys_, key));
}

DupLink* ChainIndex::LinkOf(const Node* node) noexcept {
  TableHeader* links = keys_.links;
  if (links == nullptr || links->size == 0) {
    return nullptr;
  }
  const auto same = [node](const DupLink& link) { return link.node == node; };
  const std::size_t at = Probe<DupLink>(links, HashNode(node), same).found;
  return at != kNone ? &SlotsOf<DupLink>(links)[at] : nullptr;
}

void ChainIndex::AddLink(const DupLink& link) noexcept {
  const std::uint64_t hash = HashNode(link.node);
  Fill(keys_.links, FreeSlot(keys_.links, hash), hash, link);
}

void ChainIndex::DropLink(const DupLink* link) noexcept {
  Vacate(keys_.links,
         static_cast<std::size_t>(link - SlotsOf<DupLink>(keys_.links)));
}

// `node` takes the key's slot `at`, and both join (or extend) its links.
void ChainIndex::RecordDuplicate(Node* node, std::size_t at) noexcept {
  Node* const older = std::exchange(Keys()[at], node);
  if (DupLink* link = LinkOf(older); link != nullptr) {
    link->newer = node;
  } else {
    AddLink(DupLink{older, node, nullptr});
  }
  AddLink(DupLink{node, nullptr, older});
}

// `node` out of the index, its key's slot being `at`. When it is the key's
// newest node, the slot passes to the next older node with the key, or is
// freed; a hidden duplicate only leaves its key's links. A key left with
// one node has no links.
void ChainIndex::Drop(Node* node, std::size_t at) noexcept {
  const DupLink* link = LinkOf(node);
  if (link == nullptr) {
    Vacate(&keys_, at);
    return;
  }
  const DupLink gone = *link;
  DropLink(link);
  DupLink* newer = gone.newer != nullptr ? LinkOf(gone.newer) : nullptr;
  DupLink* older = gone.older != nullptr ? LinkOf(gone.older) : nullptr;
  // The next newer node, or the key's slot, now leads to the next older.
  (newer != nullptr ? newer->older : Keys()[at]) = gone.older;
  if (older != nullptr) {
    older->newer = gone.newer;
  }
  if (DupLink* left = older != nullptr ? older : newer;
      left->newer == nullptr && left->older == nullptr) {
    DropLink(left);  // the key's only node
  }
}

Node* ChainIndex::Take(std::string_view key) noexcept {
  const Place place = ProbeKey(&keys_, key);
  Node* const node = NodeAt(place);
  if (node != nullptr) {
    Drop(node, place.found);
  }
  return node;
}

// The key's slot names `node` unless `node` is a hidden duplicate, which
// needs none.
void ChainIndex::Forget(Node* node) noexcept {
  const auto named = [node](const Node* slot) { return slot == node; };
  Drop(node, Probe<Node*>(&keys_, HashKey(node->entry.key), named).found);
}

}  // namespace letter_table
