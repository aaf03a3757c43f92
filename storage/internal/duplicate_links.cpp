// The duplicate links' steps, out of line: only an index that holds a key
// more than once takes them.
#include "duplicate_links.h"

#include <cassert>
#include <cstdint>
#include <utility>

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace index_detail {

// The table's probe needs a non-zero capacity. `LinkOf` ensures it by calling this only while the
// table holds a link.
const DupLink* DuplicateLinks::Find(const Node* node) const noexcept {
  struct LinkSought {
    const Node* node;
    [[nodiscard]] std::uint64_t Hash() const noexcept { return HashNode(node); }
    [[nodiscard]] bool Holds(const DupLink& link) const noexcept {
      return link.node == node;
    }
  };
  return table_.Find(LinkSought{node});
}

DupLink* DuplicateLinks::MutableLinkOf(const Node* node) noexcept {
  return const_cast<DupLink*>(LinkOf(node));
}

// `PrepareInsert` can throw when it must grow, which would end the process here. The two fills
// reserved before `Hide` keep it from growing.
void DuplicateLinks::Add(const DupLink& link) noexcept {
  const std::uint64_t hash = HashNode(link.node);
  table_.Fill(table_.PrepareInsert(hash), hash, link);
}

void DuplicateLinks::Hide(Node* older, Node* newer) noexcept {
  // Storing A, then B, under one key gives {A, B, null} and {B, null, A}. A third node C finds B's
  // link, turns it into {B, C, A}, and adds only {C, null, B}.
  if (DupLink* const link = MutableLinkOf(older); link != nullptr) {
    link->newer = newer;
  } else {
    Add(DupLink{older, newer, nullptr});
  }
  Add(DupLink{newer, nullptr, older});
}

Node* DuplicateLinks::PromoteLinked(const Node* newest) noexcept {
  DupLink* const link = MutableLinkOf(newest);
  if (link == nullptr) {
    return nullptr;
  }
  Node* const older = link->older;
  Unlink(link);
  return older;
}

void DuplicateLinks::Forget(const Node* hidden) noexcept {
  DupLink* const link = MutableLinkOf(hidden);
  assert(link != nullptr && link->newer != nullptr &&
         "a node that is neither its key's newest nor hidden behind it");
  if (link != nullptr) {
    Unlink(link);
  }
}

void DuplicateLinks::Unlink(DupLink* link) noexcept {
  // Copied because the slot is freed next. `Vacate` moves no other slot, so the neighbours'
  // pointers stay good to the end.
  const DupLink gone = *link;
  table_.Vacate(table_.PositionOf(link));
  DupLink* const newer =
      gone.newer != nullptr ? MutableLinkOf(gone.newer) : nullptr;
  DupLink* const older =
      gone.older != nullptr ? MutableLinkOf(gone.older) : nullptr;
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
  // One neighbour is enough to check: if both exist, they now name each other and both links stay.
  // Removing B from the pair B, A leaves A with two nulls, so its link goes too.
  if (left != nullptr && left->newer == nullptr && left->older == nullptr) {
    table_.Vacate(table_.PositionOf(left));
  }
}

}  // namespace index_detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table
