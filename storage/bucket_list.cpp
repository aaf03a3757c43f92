// A bucket's out-of-line operations: those of a bucket with an index,
// removal, clearing, and the calls that stop the program on a misuse.
#include "bucket_list.h"

#include <string>
#include <string_view>
#include <utility>

#include "chain_index.h"

namespace letter_table {

namespace {

constexpr const char* kNoEntry = "the iterator is end(), which holds no entry";

}  // namespace

void BucketList::Clear() noexcept {
  while (head != nullptr) {
    Node* doomed = head;
    head = head->next;
    delete doomed;
  }
  cursor = nullptr;
  count_ = 0;
  delete std::exchange(index_, nullptr);
}

std::int32_t BucketList::FindIndexed(std::string_view key) const noexcept {
  Node* const* const slot = index_->Find(key);
  return slot != nullptr ? (*slot)->entry.value : NOT_FOUND;
}

std::int32_t* BucketList::FindValueIndexed(
    std::string_view key) const noexcept {
  return index_->FindValue(key);
}

// The index's room is had first (the index built first when the chain
// has just reached the threshold), then the node; only then does anything
// that a caller sees change, and nothing after that can fail.
void BucketList::InsertIndexed(std::string_view key, std::string* moved_in,
                               std::int32_t value) {
  if (index_ == nullptr) {
    index_ = ChainIndex::Build(head);
  }
  const index_detail::Place place =
      index_->Reserve(key, ChainIndex::IfStored::kHide);
  Node* const node = NewNode(key, moved_in, value);
  LinkFront(node);
  index_->Record(node, place);
}

// One probe, whether the key is stored or not.
bool BucketList::InsertOrAssignIndexed(std::string_view key,
                                       std::string* moved_in,
                                       std::int32_t value) {
  const index_detail::Place place =
      index_->Reserve(key, ChainIndex::IfStored::kKeep);
  if (place.found) {
    index_->NodeAt(place)->entry.value = value;
    return false;
  }
  Node* const node = NewNode(key, moved_in, value);
  LinkFront(node);
  index_->Record(node, place);
  return true;
}

// An indexed bucket finds the node and lets it go in one probe.
void BucketList::Remove(std::string_view key) noexcept {
  Node* const found = index_ != nullptr ? index_->Forget(key) : WalkFor(key);
  if (found != nullptr) {
    Destroy(found);
  }
}

void BucketList::EraseNode(Node* node) noexcept {
  if (index_ != nullptr) {
    index_->Forget(node);
  }
  Destroy(node);
}

// Out of the chain: its neighbours joined, the cursor moved on past it, the
// count kept. Then the index fits what is left: freed well below the
// threshold, so that a chain going back and forth across it does not
// build and free an index on every call; above it, rebuilt smaller once
// sparse.
inline void BucketList::Destroy(Node* node) noexcept {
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
  --count_;
  delete node;
  if (index_ == nullptr) {
    return;
  }
  if (count_ < INDEX_THRESHOLD / 2) {
    delete std::exchange(index_, nullptr);
  } else {
    index_->Fit();
  }
}

Node* BucketList::Erasable(const Node* node,
                           const char* function) const noexcept {
#if !defined(NDEBUG)
  // Node addresses alone are compared, so nothing freed is read.
  const Node* linked = head;
  while (linked != nullptr && linked != node) {
    linked = linked->next;
  }
  if (linked == nullptr) {
    detail::Stop(function, "the iterator's entry was erased");
  }
#else
  static_cast<void>(function);
#endif
  // The list's own writable link to the node: its predecessor's, or the
  // head.
  return node->prev != nullptr ? node->prev->next : head;
}

BucketList::const_iterator BucketList::Erase(const_iterator position) noexcept {
  if (position.node_ == nullptr) {
    detail::Stop("BucketList::Erase", kNoEntry);
  }
  if (position.list_ != this) {
    detail::Stop("BucketList::Erase", "the iterator is another bucket's");
  }
  Node* const node = Erasable(position.node_, "BucketList::Erase");
  const const_iterator next(this, node->next);
  EraseNode(node);
  return next;
}

// At the end there is no node: carrying on would read through a null
// cursor.
void BucketList::Next() noexcept {
  if (cursor == nullptr) {
    detail::Stop("BucketList::Next",
                 "the cursor is at the end (check AtEnd first)");
  }
  cursor = cursor->next;
}

Entry BucketList::Current() const {
  if (cursor == nullptr) {
    detail::Stop("BucketList::Current",
                 "the cursor is at the end (check AtEnd first)");
  }
  return cursor->entry;
}

}  // namespace letter_table
