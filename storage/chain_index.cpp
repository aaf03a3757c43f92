// The index's steps out of line: its secret, its memory, growth,
// duplicates and removal.
#include "chain_index.h"

#include <array>
#include <cassert>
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
alignas(64) constinit unsigned char g_secret[kSecretSize] = {};

namespace {

// The kernel's 16 random bytes for the process, where it gives some.
std::array<unsigned char, 16> KernelRandom() noexcept {
  std::array<unsigned char, 16> bytes{};
#if defined(__linux__) && defined(AT_RANDOM)
  if (const auto random = getauxval(AT_RANDOM); random != 0) {
    // getauxval hands the bytes' address over as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(random),
                bytes.size());
  }
#endif
  return bytes;
}

// What the secret is made from, read as bytes.
struct Seed {
  // cppcheck-suppress unusedStructMember ; read through the seed's bytes
  std::array<unsigned char, 16> kernel_random;
  // Moved by address-space layout randomisation.
  // cppcheck-suppress unusedStructMember ; read through the seed's bytes
  const void* address;
};

}  // namespace

// A function-local static: made once, thread-safely, on first use.
void MakeSecret() noexcept {
  [[maybe_unused]] static const bool made = [] {
    const Seed seed{KernelRandom(), &g_secret};
    return XXH3_generateSecret(g_secret, kSecretSize, &seed, sizeof seed) ==
           XXH_OK;
  }();
}

}  // namespace index_detail

using index_detail::DupLink;
using index_detail::kGroupWidth;

std::uint64_t ChainIndex::HashOfKeySlot(const Node* node) noexcept {
  return index_detail::HashKey(node->entry.key);
}

// A node's address is its identity: its bytes are what is hashed.
std::uint64_t ChainIndex::HashOfNode(const Node* node) noexcept {
  const std::size_t bytes = sizeof node;  // NOLINT(bugprone-sizeof-expression)
  return index_detail::HashKey({reinterpret_cast<const char*>(&node), bytes});
}

std::uint64_t ChainIndex::HashOfLinkSlot(const DupLink& link) noexcept {
  return HashOfNode(link.node);
}

ChainIndex* ChainIndex::Create(std::size_t capacity) {
  // The index is its key table, so the table's trailing bytes follow it.
  static_assert(sizeof(ChainIndex) == sizeof(KeyTable));
  void* block =
      ::operator new(sizeof(ChainIndex) + KeyTable::TrailingBytes(capacity));
  return ::new (block) ChainIndex(capacity);
}

ChainIndex* ChainIndex::TryCreate(std::size_t capacity) noexcept {
  void* block = ::operator new(
      sizeof(ChainIndex) + KeyTable::TrailingBytes(capacity), std::nothrow);
  return block != nullptr ? ::new (block) ChainIndex(capacity) : nullptr;
}

ChainIndex* ChainIndex::Build(Node* head) {
  index_detail::MakeSecret();
  Node* oldest = head;
  while (oldest->next != nullptr) {
    oldest = oldest->next;
  }
  // One group holds a chain at the threshold and the key that passes it; a
  // longer chain grows the table as it goes.
  ChainIndex* index = Create(kGroupWidth);
  // Oldest first, as the chain was inserted, so that each key's newest
  // node ends up in its slot and its duplicates linked in chain order. A
  // table that grows is replaced only once its successor is whole, so
  // `index` is always the one to free.
  try {
    for (Node* node = oldest; node != nullptr; node = node->prev) {
      const Place place = MakeRoom(index, index->Locate(node->entry.key));
      index->Record(node, place);
    }
  } catch (...) {
    Destroy(index);
    throw;
  }
  return index;
}

void ChainIndex::Destroy(ChainIndex* index) noexcept {
  LinkTable::Destroy(index->links());
  ::operator delete(index);
}

detail::Lookup ChainIndex::LookOutOfLine(std::string_view key) const noexcept {
  const std::uint64_t hash = index_detail::HashKey(key);
  Node* const* found = keys_.Find(hash, index_detail::HoldsKey(key));
  return {found != nullptr ? *found : nullptr, hash};
}

ChainIndex::Place ChainIndex::LocateOutOfLine(
    std::string_view key) const noexcept {
  return keys_.Probe(index_detail::HashKey(key), index_detail::HoldsKey(key));
}

void ChainIndex::GrowLinks() {
  LinkTable*& table = links();
  LinkTable* const grown = table == nullptr ? LinkTable::Create(kGroupWidth)
                                            : table->Regrown(2, HashOfLinkSlot);
  LinkTable::Destroy(table);
  table = grown;
}

ChainIndex::Place ChainIndex::GrowKeys(ChainIndex*& index, Place place) {
  MoveInto(index, Create(index->keys_.CapacityFor(1)));
  place.at = index->keys_.FreeSlot(place.hash);
  return place;
}

void ChainIndex::MoveInto(ChainIndex*& index, ChainIndex* to) noexcept {
  index->keys_.RehashInto(to->keys_, HashOfKeySlot);
  to->links() = std::exchange(index->links(), nullptr);
  Destroy(index);
  index = to;
}

ChainIndex::Place ChainIndex::ProbeLinks(const Node* node) const noexcept {
  return links()->Probe(HashOfNode(node), [node](const DupLink& link) {
    return link.node == node;
  });
}

void ChainIndex::Shrink(ChainIndex*& index) noexcept {
  if (ChainIndex* const smaller = TryCreate(index->keys_.CapacityFor(0))) {
    MoveInto(index, smaller);
  }
}

DupLink* ChainIndex::LinkOf(const Node* node) const noexcept {
  const Place place = LinkPlace(node);
  return place.found ? &(*links())[place.at] : nullptr;
}

void ChainIndex::AddLink(const DupLink& link) noexcept {
  const std::uint64_t hash = HashOfLinkSlot(link);
  links()->Fill(links()->FreeSlot(hash), hash, link);
}

void ChainIndex::RecordDuplicate(Node* node, std::size_t at) noexcept {
  Node* const older = std::exchange(keys_[at], node);
  if (DupLink* const link = LinkOf(older); link != nullptr) {
    link->newer = node;
  } else {
    AddLink(DupLink{older, node, nullptr});
  }
  AddLink(DupLink{node, nullptr, older});
}

void ChainIndex::UnlinkAt(std::size_t at) noexcept {
  LinkTable& table = *links();
  const DupLink gone = table[at];
  table.Vacate(at);
  const Place newer = gone.newer != nullptr ? LinkPlace(gone.newer) : Place{};
  const Place older = gone.older != nullptr ? LinkPlace(gone.older) : Place{};
  if (newer.found) {
    table[newer.at].older = gone.older;
  }
  if (older.found) {
    table[older.at].newer = gone.newer;
  }
  // A linked key had two nodes at least, so one is left; alone now, it
  // keeps no link.
  const Place left = older.found ? older : newer;
  assert(left.found && "a linked key with a single node");
  if (left.found && table[left.at].newer == nullptr &&
      table[left.at].older == nullptr) {
    table.Vacate(left.at);
  }
  // As the key table on removals: rebuilt smaller once sparse, where the
  // memory can be had.
  if (table.IsSparse()) {
    if (LinkTable* const smaller = table.TryRegrown(0, HashOfLinkSlot)) {
      LinkTable::Destroy(links());
      links() = smaller;
    }
  }
}

inline void ChainIndex::ForgetNewest(Node* node, std::size_t at) noexcept {
  const Place link = LinkPlace(node);
  if (!link.found) {
    keys_.Vacate(at);
    return;
  }
  keys_[at] = (*links())[link.at].older;
  UnlinkAt(link.at);
}

void ChainIndex::ForgetHidden(const Node* node) noexcept {
  const Place link = LinkPlace(node);
  assert(link.found && (*links())[link.at].newer != nullptr &&
         "a node that is neither its key's newest nor linked behind it");
  if (link.found) {
    UnlinkAt(link.at);
  }
}

Node* ChainIndex::Take(std::string_view key) noexcept {
  Node* const* const slot =
      keys_.Find(index_detail::HashKey(key), index_detail::HoldsKey(key));
  if (slot == nullptr) {
    return nullptr;
  }
  Node* const node = *slot;
  ForgetNewest(node, keys_.PositionOf(slot));
  return node;
}

// A node that its key's slot does not name is a hidden duplicate.
void ChainIndex::Forget(Node* node) noexcept {
  Node* const* const slot = keys_.Find(
      HashOfKeySlot(node), [node](const Node* named) { return named == node; });
  if (slot != nullptr) {
    ForgetNewest(node, keys_.PositionOf(slot));
  } else {
    ForgetHidden(node);
  }
}

}  // namespace letter_table
