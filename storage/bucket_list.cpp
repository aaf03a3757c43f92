#include "bucket_list.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "chain_index.h"

namespace letter_table {

void BucketList::Stop(const char* function, const char* reason) noexcept {
  // Best effort: the program stops either way.
  static_cast<void>(
      std::fprintf(stderr, "letter_table::%s: %s\n", function, reason));
  std::abort();
}

void BucketList::Clear() noexcept {
  while (head != nullptr) {
    Node* doomed = head;
    head = head->next;
    delete doomed;
  }
  cursor = nullptr;
  count_ = 0;
  if (index_ != nullptr) {
    ChainIndex::Destroy(index_);
    index_ = nullptr;
  }
}

// The index's tables are had before the node, and the node before anything
// changes: `InsertPlan` frees its tables if the node cannot be had.
void BucketList::InsertIndexed(std::string&& key, std::int32_t value) {
  ChainIndex::InsertPlan plan(*this, key);
  Node* node = new Node{Entry{std::move(key), value}, nullptr, nullptr};
  key.clear();
  plan.Commit(node);
}

void BucketList::InsertIndexed(std::string_view key, std::int32_t value) {
  ChainIndex::InsertPlan plan(*this, key);
  plan.Commit(new Node{Entry{std::string(key), value}, nullptr, nullptr});
}

// An indexed bucket finds the node and takes it out of the index in one
// probe.
void BucketList::Remove(std::string_view key) noexcept {
  if (index_ != nullptr) {
    if (Node* found = ChainIndex::Take(*index_, key); found != nullptr) {
      Release(found);
    }
    return;
  }
  Node* found = head;
  while (found != nullptr && !SameKey(found->entry.key, key)) {
    found = found->next;
  }
  if (found != nullptr) {
    Release(found);
  }
}

void BucketList::Unlink(Node* node) noexcept {
  if (index_ != nullptr) {
    ChainIndex::Drop(*index_, node);
  }
  Release(node);
}

void BucketList::Release(Node* node) noexcept {
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    head = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  }
  if (cursor == node) {
    cursor = node->next;
  }
  delete node;
  --count_;
  // Freed well below the threshold, so that a chain going back and forth
  // across it does not build and free an index on every call.
  if (index_ != nullptr && count_ < INDEX_THRESHOLD / 2) {
    ChainIndex::Destroy(index_);
    index_ = nullptr;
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
