// The index's steps out of line: its secret, its memory, growth,
// duplicates and removal.
#include "chain_index.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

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

static_assert(sizeof(void*) != 8 || sizeof(ChainIndex) == 64,
              "the index's own bytes, as its header gives them");

ChainIndex* ChainIndex::Build(Node* head) {
  index_detail::MakeSecret();
  Node* oldest = head;
  while (oldest->next != nullptr) {
    oldest = oldest->next;
  }
  // One group holds a chain at the threshold and the key that passes it; a
  // longer chain grows the table as it goes.
  auto* index = new ChainIndex;
  // Oldest first, as the chain was inserted, so that each key's newest
  // node ends up in its slot and its duplicates linked in chain order.
  try {
    index->keys_.Rehash(kGroupWidth, KeySlotHash());
    for (Node* node = oldest; node != nullptr; node = node->prev) {
      index->Record(node, index->Reserve(node->entry.key, IfStored::kHide));
    }
  } catch (...) {
    delete index;
    throw;
  }
  return index;
}

Node* const* ChainIndex::FindOutOfLine(std::string_view key) const noexcept {
  return keys_.Find(index_detail::HashKey(key), index_detail::HoldsKey(key));
}

std::int32_t* ChainIndex::FindValueOutOfLine(
    std::string_view key) const noexcept {
  Node* const* const slot = FindOutOfLine(key);
  return slot != nullptr ? &(*slot)->entry.value : nullptr;
}

ChainIndex::Place ChainIndex::ReserveOutOfLine(std::string_view key,
                                               std::uint64_t hash,
                                               IfStored if_stored) {
  Node* const* const slot = keys_.Find(hash, index_detail::HoldsKey(key));
  return RoomAt(slot != nullptr ? Place{hash, keys_.PositionOf(slot), true}
                                : Place{hash, keys_.FreeSlot(hash), false},
                if_stored);
}

ChainIndex::Place ChainIndex::ReserveLongKey(std::string_view key,
                                             IfStored if_stored) {
  return ReserveOutOfLine(key, index_detail::HashKey(key), if_stored);
}

ChainIndex::Place ChainIndex::GrowKeys(Place place) {
  keys_.Rehash(keys_.CapacityFor(1), KeySlotHash());
  place.at = keys_.FreeSlot(place.hash);
  return place;
}

void ChainIndex::GrowLinks() {
  links_.Rehash(links_.CapacityFor(2), LinkSlotHash());
}

void ChainIndex::ShrinkKeys() noexcept {
  static_cast<void>(keys_.TryRehash(keys_.CapacityFor(0), KeySlotHash()));
}

void ChainIndex::ShrinkLinks() noexcept {
  static_cast<void>(links_.TryRehash(links_.CapacityFor(0), LinkSlotHash()));
}

const DupLink* ChainIndex::FindLink(const Node* node) const noexcept {
  return links_.Find(HashOfNode(node),
                     [node](const DupLink& link) { return link.node == node; });
}

void ChainIndex::AddLink(const DupLink& link) noexcept {
  const std::uint64_t hash = HashOfLinkSlot(link);
  links_.Fill(links_.FreeSlot(hash), hash, link);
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

void ChainIndex::Unlink(DupLink* link) noexcept {
  const DupLink gone = *link;
  links_.Vacate(links_.PositionOf(link));
  DupLink* const newer = gone.newer != nullptr ? LinkOf(gone.newer) : nullptr;
  DupLink* const older = gone.older != nullptr ? LinkOf(gone.older) : nullptr;
  if (newer != nullptr) {
    newer->older = gone.older;
  }
  if (older != nullptr) {
    older->newer = gone.newer;
  }
  // A linked key had two nodes at least, so one is left; alone now, it
  // keeps no link.
  DupLink* const left = older != nullptr ? older : newer;
  assert(left != nullptr && "a linked key with a single node");
  if (left != nullptr && left->newer == nullptr && left->older == nullptr) {
    links_.Vacate(links_.PositionOf(left));
  }
}

inline void ChainIndex::ForgetNewest(const Node* node,
                                     std::size_t at) noexcept {
  DupLink* const link = LinkOf(node);
  if (link == nullptr) {
    keys_.Vacate(at);
    return;
  }
  keys_[at] = link->older;
  Unlink(link);
}

Node* ChainIndex::Forget(std::string_view key) noexcept {
  Node* const* const slot = Find(key);
  if (slot == nullptr) {
    return nullptr;
  }
  Node* const node = *slot;
  ForgetNewest(node, keys_.PositionOf(slot));
  return node;
}

// A node that its key's slot does not name is a hidden duplicate, linked
// behind a newer node with its key.
void ChainIndex::Forget(const Node* node) noexcept {
  Node* const* const slot = keys_.Find(
      HashOfKeySlot(node), [node](const Node* named) { return named == node; });
  if (slot != nullptr) {
    ForgetNewest(node, keys_.PositionOf(slot));
    return;
  }
  DupLink* const link = LinkOf(node);
  assert(link != nullptr && link->newer != nullptr &&
         "a node that is neither its key's newest nor linked behind it");
  if (link != nullptr) {
    Unlink(link);
  }
}

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table
