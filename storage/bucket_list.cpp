#include "bucket_list.h"

#include <cstdio>
#include <cstdlib>

namespace letter_table {

void BucketList::Stop(const char* function, const char* reason) noexcept {
  // Best effort: the program stops either way.
  static_cast<void>(
      std::fprintf(stderr, "letter_table::%s: %s\n", function, reason));
  std::abort();
}

void BucketList::Remove(std::string_view key) noexcept {
  Node* found = head;
  while (found != nullptr && !SameKey(found->entry.key, key)) {
    found = found->next;
  }
  if (found != nullptr) {
    Unlink(found);
  }
}

// The list owns every node its iterators point at, so the node may be
// changed through a const_iterator here, as the standard containers do.
BucketList::const_iterator BucketList::Erase(const_iterator position) noexcept {
  Node* const node = const_cast<Node*>(position.node_);
  if (node == nullptr) {
    Stop("BucketList::Erase", "the iterator is end(), which holds no entry");
  }
  const const_iterator next(node->next);
  Unlink(node);
  return next;
}

std::size_t BucketList::Count() const noexcept {
  std::size_t count = 0;
  for (const Node* node = head; node != nullptr; node = node->next) {
    ++count;
  }
  return count;
}

// At the end there is no node: carrying on would read through a null
// cursor.
void BucketList::Next() noexcept {
  if (cursor == nullptr) {
    Stop("BucketList::Next", "the cursor is at the end (check AtEnd first)");
  }
  cursor = cursor->next;
}

Entry BucketList::Current() const {
  if (cursor == nullptr) {
    Stop("BucketList::Current", "the cursor is at the end (check AtEnd first)");
  }
  return cursor->entry;
}

}  // namespace letter_table
