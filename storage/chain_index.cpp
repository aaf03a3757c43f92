#include "chain_index.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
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

namespace letter_table {

namespace index_detail {

// Zero until the first index is built; no dynamic initialiser, so no order
// of initialisation can reset it.
constinit HashKeys g_hash_keys{};

namespace {

// A 64-bit finaliser (MurmurHash3's): every input bit reaches every output
// bit.
constexpr std::uint64_t Mix(std::uint64_t x) noexcept {
  x ^= x >> 33U;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33U;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33U;
  return x;
}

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

std::uint64_t SecretWord(std::size_t at) noexcept {
  return LoadLE<std::uint64_t>(reinterpret_cast<const char*>(XXH3_kSecret) +
                               at);
}

// XXH3's constants for keys of up to 16 bytes, with `seed` folded in as
// XXH3 folds it on every call.
HashKeys MakeHashKeys(std::uint64_t seed) noexcept {
  const char* secret = reinterpret_cast<const char*>(XXH3_kSecret);
  HashKeys keys{};
  keys.seed = seed;
  std::uint64_t empty = seed ^ SecretWord(56) ^ SecretWord(64);
  empty ^= empty >> 33U;
  empty *= 0xC2B2AE3D27D4EB4FULL;
  empty ^= empty >> 29U;
  empty *= 0x165667B19E3779F9ULL;
  empty ^= empty >> 32U;
  keys.empty = empty;
  keys.tiny = (std::uint64_t{LoadLE<std::uint32_t>(secret)} ^
               LoadLE<std::uint32_t>(secret + 4)) +
              seed;
  keys.small =
      (SecretWord(8) ^ SecretWord(16)) -
      (seed ^
       (std::uint64_t{ByteSwap(static_cast<std::uint32_t>(seed))} << 32U));
  keys.lo = (SecretWord(24) ^ SecretWord(32)) + seed;
  keys.hi = (SecretWord(40) ^ SecretWord(48)) - seed;
  return keys;
}

}  // namespace

// A function-local static: thread-safe, and ready on first use, whatever
// ran before it (static objects of the program, other libraries'
// constructors, dlopen).
const HashKeys& ProcessHashKeys() noexcept {
  static const bool ready = [] {
    g_hash_keys = MakeHashKeys(MakeSeed());
    return true;
  }();
  static_cast<void>(ready);
  return g_hash_keys;
}

std::uint64_t HashLongKey(std::string_view key, std::uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(key.data(), key.size(), seed);
}

namespace {

// A new, empty table of `capacity` slots of `Slot` behind a `Header`, a
// TableHeader or a type that is one. Throws std::bad_alloc.
template <typename Slot, typename Header>
Header* CreateTable(std::size_t capacity) {
  const std::size_t bytes =
      sizeof(Header) + capacity +
      capacity * sizeof(Slot);  // NOLINT(bugprone-sizeof-expression)
  void* block = ::operator new(bytes);
  // cppcheck-suppress legacyUninitvar ; a placement new, not a read
  auto* table = ::new (block) Header();
  TableHeader* header = reinterpret_cast<TableHeader*>(table);
  header->capacity = capacity;
  header->growth_left = MaxLoad(capacity);
  std::memset(CtrlOf(header), kEmpty, capacity);
  return table;
}

void DestroyTable(TableHeader* table) noexcept {
  ::operator delete(static_cast<void*>(table));
}

// The first empty slot or tombstone in the probe for `hash`.
std::size_t FindFree(const TableHeader* table, std::uint64_t hash) noexcept {
  const ctrl_t* ctrl = CtrlOf(table);
  for (ProbeSeq seq(hash, table->capacity);; seq.Next()) {
    if (const BitMask free = Group(ctrl + seq.Offset()).MatchFree()) {
      return seq.Offset() + free.Lowest();
    }
  }
}

// Frees slot `at`. Where its group still holds an empty slot, no probe has
// ever gone past the group, so the slot can be empty again; otherwise a
// tombstone keeps later probes going.
void Free(TableHeader* table, std::size_t at) noexcept {
  ctrl_t* ctrl = CtrlOf(table);
  const std::size_t first = at - at % kGroupWidth;
  if (Group(ctrl + first).MatchEmpty()) {
    ctrl[at] = kEmpty;
    ++table->growth_left;
  } else {
    ctrl[at] = kDeleted;
  }
  --table->size;
}

// The smallest capacity that holds `table`'s full slots and `more` besides
// at most half full: twice the size when they would fill more than half of
// it, else the same size or a smaller one.
std::size_t RegrownCapacity(const TableHeader* table,
                            std::size_t more) noexcept {
  const std::size_t needed = 2 * (table->size + more);
  std::size_t capacity = table->capacity;
  if (needed > MaxLoad(capacity)) {
    return capacity * 2;
  }
  while (capacity > kGroupWidth && needed <= MaxLoad(capacity / 2)) {
    capacity /= 2;
  }
  return capacity;
}

// Copies every full slot of `from` into `to`, a new table, rehashing each
// by `hash_of`. Group by group, and every slot of `to` empty until filled
// here, so the counts are set once at the end.
template <typename Slot, typename HashOf>
void MoveSlots(const TableHeader* from, TableHeader* to,
               HashOf&& hash_of) noexcept {
  const ctrl_t* ctrl = CtrlOf(from);
  const Slot* slots = SlotsOf<Slot>(from);
  ctrl_t* to_ctrl = CtrlOf(to);
  Slot* to_slots = SlotsOf<Slot>(to);
  for (std::size_t first = 0; first < from->capacity; first += kGroupWidth) {
    for (BitMask full = Group(ctrl + first).MatchFull(); full;
         full.DropLowest()) {
      const Slot& slot = slots[first + full.Lowest()];
      const std::uint64_t hash = hash_of(slot);
      const std::size_t at = FindFree(to, hash);
      to_ctrl[at] = H2(hash);
      to_slots[at] = slot;
    }
  }
  to->size = from->size;
  to->growth_left = MaxLoad(to->capacity) - from->size;
}

// Node addresses are already spread (and moved by address-space layout
// randomisation); the finaliser spreads their bits over the hash.
std::uint64_t HashNode(const Node* node) noexcept {
  return Mix(reinterpret_cast<std::uintptr_t>(node));
}

std::uint64_t HashOf(const Node* node) noexcept {
  return HashKey(node->entry.key);
}

std::uint64_t HashOf(const DupLink& link) noexcept {
  return HashNode(link.node);
}

template <typename Slot>
std::size_t SlotIndex(const TableHeader* table, const Slot* slot) noexcept {
  return static_cast<std::size_t>(slot - SlotsOf<Slot>(table));
}

}  // namespace

}  // namespace index_detail

using index_detail::TableHeader;

ChainIndex* ChainIndex::Build(Node* head) {
  index_detail::ProcessHashKeys();
  std::size_t count = 0;
  Node* oldest = nullptr;
  for (Node* node = head; node != nullptr; node = node->next) {
    oldest = node;
    ++count;
  }
  ChainIndex* index = index_detail::CreateTable<Node*, ChainIndex>(
      index_detail::CapacityFor(count + 1));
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
  if (TableHeader* links = index->Links(); links != nullptr) {
    index_detail::DestroyTable(links);
  }
  index_detail::DestroyTable(&index->keys_);
}

ChainIndex::Place ChainIndex::LocateLongKey(
    std::string_view key) const noexcept {
  return index_detail::Locate<Place>(
      &keys_, index_detail::HashKey(key),
      [key](const std::string& stored) { return stored == key; });
}

ChainIndex::Place ChainIndex::MakeRoom(ChainIndex*& index, Place place) {
  using namespace index_detail;
  if (place.found != nullptr) {
    index->ReserveLinks(index->LinkOf(*place.found) != nullptr ? 1 : 2);
    return place;
  }
  GrowKeys(index);
  return Place{place.hash, nullptr, FindFree(&index->keys_, place.hash)};
}

void ChainIndex::GrowKeys(ChainIndex*& index) {
  using namespace index_detail;
  ChainIndex* grown =
      CreateTable<Node*, ChainIndex>(RegrownCapacity(&index->keys_, 1));
  MoveSlots<Node*>(&index->keys_, &grown->keys_,
                   [](const Node* node) { return HashOf(node); });
  grown->keys_.extra = index->keys_.extra;
  DestroyTable(&index->keys_);
  index = grown;
}

void ChainIndex::ReserveLinks(std::size_t more) {
  using namespace index_detail;
  TableHeader* links = Links();
  if (links == nullptr) {
    keys_.extra = CreateTable<DupLink, TableHeader>(CapacityFor(more));
    return;
  }
  if (links->growth_left >= more) {
    return;
  }
  TableHeader* grown =
      CreateTable<DupLink, TableHeader>(RegrownCapacity(links, more));
  MoveSlots<DupLink>(links, grown,
                     [](const DupLink& link) { return HashOf(link); });
  DestroyTable(links);
  keys_.extra = grown;
}

DupLink* ChainIndex::LinkOf(const Node* node) const noexcept {
  const TableHeader* links = Links();
  if (links == nullptr || links->size == 0) {
    return nullptr;
  }
  return index_detail::FindSlot<DupLink>(
      links, index_detail::HashNode(node),
      [node](const DupLink& link) { return link.node == node; });
}

void ChainIndex::AddLink(const DupLink& link) noexcept {
  const std::uint64_t hash = index_detail::HashOf(link);
  index_detail::Fill(Links(), index_detail::FindFree(Links(), hash), hash,
                     link);
}

// `node` takes the slot, and both join (or extend) the key's links.
void ChainIndex::RecordDuplicate(Node* node, Node** slot) noexcept {
  Node* const older = *slot;
  *slot = node;
  if (DupLink* link = LinkOf(older); link != nullptr) {
    link->newer = node;
  } else {
    AddLink(DupLink{older, node, nullptr});
  }
  AddLink(DupLink{node, nullptr, older});
}

// Takes the newest node of a key, whose slot is `slot` and whose link (null
// when the key is stored once) is `link`, out of the index: the slot
// passes to the next older node, which leaves the links when it is then
// the key's only node.
void ChainIndex::DropNewest(Node** slot, DupLink* link) noexcept {
  using index_detail::Free;
  using index_detail::SlotIndex;
  if (link == nullptr) {
    Free(&keys_, SlotIndex(&keys_, slot));
    return;
  }
  Node* const older = link->older;
  Free(Links(), SlotIndex(Links(), link));
  *slot = older;
  DupLink* next = LinkOf(older);
  if (next->older == nullptr) {
    Free(Links(), SlotIndex(Links(), next));
  } else {
    next->newer = nullptr;
  }
}

Node** ChainIndex::SlotOf(std::string_view key) const noexcept {
  if (key.size() <= index_detail::kShortKey) {
    return index_detail::FindSlot<Node*>(
        &keys_, index_detail::HashShort(key), [key](const Node* node) {
          return index_detail::SameShortKey(node->entry.key, key);
        });
  }
  return index_detail::FindSlot<Node*>(
      &keys_, index_detail::HashKey(key),
      [key](const Node* node) { return node->entry.key == key; });
}

Node* ChainIndex::FindLongKey(std::string_view key) const noexcept {
  Node* const* slot = SlotOf(key);
  return slot != nullptr ? *slot : nullptr;
}

Node* ChainIndex::Take(std::string_view key) noexcept {
  Node** slot = SlotOf(key);
  if (slot == nullptr) {
    return nullptr;
  }
  Node* const node = *slot;
  DropNewest(slot, LinkOf(node));
  return node;
}

void ChainIndex::Forget(Node* node) noexcept {
  using index_detail::Free;
  using index_detail::SlotIndex;
  DupLink* link = LinkOf(node);
  if (link == nullptr || link->newer == nullptr) {
    Node** slot = index_detail::FindSlot<Node*>(
        &keys_, index_detail::HashOf(node),
        [node](const Node* named) { return named == node; });
    DropNewest(slot, link);
    return;
  }
  // A hidden duplicate: the links around it close.
  Node* const newer = link->newer;
  Node* const older = link->older;
  Free(Links(), SlotIndex(Links(), link));
  DupLink* before = LinkOf(newer);
  before->older = older;
  if (older != nullptr) {
    LinkOf(older)->newer = newer;
  } else if (before->newer == nullptr) {
    Free(Links(), SlotIndex(Links(), before));  // now the key's only node
  }
}

ChainIndex::Shape ChainIndex::ShapeOf() const noexcept {
  Shape shape;
  shape.capacity = keys_.capacity;
  shape.keys = keys_.size;
  const index_detail::ctrl_t* ctrl = index_detail::CtrlOf(&keys_);
  for (std::size_t i = 0; i < keys_.capacity; ++i) {
    shape.tombstones += ctrl[i] == index_detail::kDeleted ? 1U : 0U;
  }
  shape.room = keys_.growth_left;
  if (Links() != nullptr) {
    shape.links = Links()->size;
    shape.link_room = Links()->growth_left;
  }
  return shape;
}

namespace {

// The first disagreement between a table's control bytes and its counts.
std::string AuditCounts(const TableHeader* table, const char* name) {
  const index_detail::ctrl_t* ctrl = index_detail::CtrlOf(table);
  std::size_t full = 0;
  std::size_t tombstones = 0;
  for (std::size_t i = 0; i < table->capacity; ++i) {
    full += ctrl[i] >= 0 ? 1U : 0U;
    tombstones += ctrl[i] == index_detail::kDeleted ? 1U : 0U;
  }
  if (full != table->size || table->growth_left + full + tombstones !=
                                 index_detail::MaxLoad(table->capacity)) {
    std::ostringstream diff;
    diff << "the " << name << " holds " << full << " full slots and "
         << tombstones << " tombstones, but counts " << table->size
         << " full and " << table->growth_left << " to grow";
    return diff.str();
  }
  return "";
}

}  // namespace

std::string ChainIndex::Audit(const Node* head) const {
  std::ostringstream diff;
  // Each key's nodes, newest first, in chain order.
  std::unordered_map<std::string, std::vector<const Node*>> by_key;
  std::vector<const std::string*> keys;
  std::unordered_set<const Node*> chain;
  for (const Node* node = head; node != nullptr; node = node->next) {
    auto [it, added] = by_key.try_emplace(node->entry.key);
    if (added) {
      keys.push_back(&it->first);
    }
    it->second.push_back(node);
    chain.insert(node);
  }
  if (std::string counts = AuditCounts(&keys_, "key table"); !counts.empty()) {
    return counts;
  }
  if (keys_.size != by_key.size()) {
    diff << "the key table holds " << keys_.size << " keys, the chain "
         << by_key.size();
    return diff.str();
  }
  // Every slot names a node of the chain (checked before the node is
  // read), the newest with its key, under its tag.
  const index_detail::ctrl_t* ctrl = index_detail::CtrlOf(&keys_);
  Node* const* slots = index_detail::SlotsOf<Node*>(&keys_);
  for (std::size_t i = 0; i < keys_.capacity; ++i) {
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
    if (ctrl[i] != index_detail::H2(index_detail::HashOf(slots[i]))) {
      diff << "slot " << i << " has a wrong tag";
      return diff.str();
    }
  }
  // Every key is found by its own probe; every duplicate is linked to its
  // neighbours in chain order, and a key stored once has no link.
  std::size_t links = 0;
  for (const std::string* key : keys) {
    const std::vector<const Node*>& nodes = by_key.at(*key);
    if (Find(*key) != nodes.front()) {
      diff << "the probe for a key of length " << key->size()
           << " does not reach its newest node";
      return diff.str();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const DupLink* link = LinkOf(nodes[i]);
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
  if (Links() != nullptr) {
    if (std::string counts = AuditCounts(Links(), "link table");
        !counts.empty()) {
      return counts;
    }
  }
  const std::size_t stored = Links() == nullptr ? 0 : Links()->size;
  if (stored != links) {
    diff << "the link table holds " << stored << " links, expected " << links;
  }
  return diff.str();
}

}  // namespace letter_table
