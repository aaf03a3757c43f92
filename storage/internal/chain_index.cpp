// The index's steps out of line: building it, a long key's lookup, and
// removal.
#include "chain_index.h"

#include <cstddef>
#include <string_view>

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

static_assert(sizeof(void*) != 8 || sizeof(ChainIndex) == 64,
              "the index's own bytes, two tables' four words each");

// Oldest first, as the chain was inserted, so that each key's newest node
// ends up in its slot and its duplicates linked in chain order. The key
// table is made with room for every node at once, which holds every
// distinct key.
ChainIndex* ChainIndex::Build(Node* head, std::size_t length,
                              std::size_t keys) {
  index_detail::MakeSecret();
  Node* oldest = head;
  while (oldest != nullptr && oldest->next != nullptr) {
    oldest = oldest->next;
  }
  auto* index = new ChainIndex;
  try {
    index->keys_.Reserve(keys > length ? keys : length);
    for (Node* node = oldest; node != nullptr; node = node->prev) {
      index->Commit(node,
                    index->PrepareInsert(node->entry.key, IfStored::kHide));
    }
  } catch (...) {
    delete index;
    throw;
  }
  return index;
}

Node* const* ChainIndex::FindSlotOfLongKey(
    std::string_view key) const noexcept {
  return keys_.Find(index_detail::KeySought{key});
}

ChainIndex::Prepared ChainIndex::PrepareLongKey(std::string_view key,
                                                IfStored if_stored) {
  return PrepareInsert(key, index_detail::HashKey(key), if_stored);
}

inline void ChainIndex::ForgetNewest(const Node* node,
                                     std::size_t at) noexcept {
  if (Node* const older = links_.Promote(node); older != nullptr) {
    keys_[at] = older;
  } else {
    keys_.Vacate(at);
  }
}

Node* ChainIndex::Forget(std::string_view key) noexcept {
  Node* const* const slot = FindSlot(key);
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
  Node* const* const slot = keys_.Find(index_detail::NodeSought{node});
  if (slot != nullptr) {
    ForgetNewest(node, keys_.PositionOf(slot));
  } else {
    links_.Forget(node);
  }
}

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table
