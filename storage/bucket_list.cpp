// A bucket's out-of-line steps: clearing, the indexed insert, lookup and
// insert-if-absent, removal, and the calls that abort on a misuse.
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

namespace {

// Room in a crowded bucket's index for one more node with `key`, the index
// built first when the chain has just reached the threshold. Throws
// std::bad_alloc; what it may leave (an index, room in it) no caller sees.
inline ChainIndex::Place RoomFor(ChainIndex*& index, Node* head,
                                 std::string_view key) {
  if (index == nullptr) {
    index = ChainIndex::Build(head);
  }
  return ChainIndex::MakeRoom(index, index->Locate(key));
}

// The same for a key that the lookup `missed` found absent: no key is
// compared again.
inline ChainIndex::Place RoomFor(ChainIndex*& index, detail::Lookup missed) {
  return ChainIndex::MakeRoom(index, index->PlaceFor(missed.hash));
}

}  // namespace

// The index's room is had first, then the node; only then does anything
// that a caller sees change, and nothing after that can fail.
void BucketList::InsertIndexed(std::string&& key, std::int32_t value) {
  const ChainIndex::Place place = RoomFor(index_, head, key);
  Node* node = NewNode(std::move(key), value);
  LinkFront(node);
  index_->Record(node, place);
}

void BucketList::InsertIndexed(std::string_view key, std::int32_t value) {
  const ChainIndex::Place place = RoomFor(index_, head, key);
  Node* node = NewNode(key, value);
  LinkFront(node);
  index_->Record(node, place);
}

detail::Lookup BucketList::LookIndexed(std::string_view key) const noexcept {
  return index_->Look(key);
}

// As `InsertIndexed`: the index's room is had first, then the node.
std::pair<std::int32_t*, bool> BucketList::AddIndexed(std::string&& key,
                                                      detail::Lookup missed,
                                                      std::int32_t value) {
  const ChainIndex::Place place = RoomFor(index_, missed);
  Node* node = NewNode(std::move(key), value);
  LinkFront(node);
  index_->Record(node, place);
  return {&node->entry.value, true};
}

std::pair<std::int32_t*, bool> BucketList::AddIndexed(std::string_view key,
                                                      detail::Lookup missed,
                                                      std::int32_t value) {
  const ChainIndex::Place place = RoomFor(index_, missed);
  Node* node = NewNode(key, value);
  LinkFront(node);
  index_->Record(node, place);
  return {&node->entry.value, true};
}

std::int32_t BucketList::FindIndexed(std::string_view key) const noexcept {
  const Node* node = index_->Find(key);
  return node != nullptr ? node->entry.value : NOT_FOUND;
}

// An indexed bucket finds the node and takes it out of the index in one
// probe.
void BucketList::Remove(std::string_view key) noexcept {
  Node* found = nullptr;
  if (index_ != nullptr) {
    found = index_->Take(key);
  } else {
    found = head;
    while (found != nullptr && !detail::SameKey(found->entry.key, key)) {
      found = found->next;
    }
  }
  if (found != nullptr) {
    Detach(found);
    delete found;
    FitIndex();
  }
}

void BucketList::Unlink(Node* node) noexcept {
  if (index_ != nullptr) {
    index_->Forget(node);
  }
  Detach(node);
  delete node;
  FitIndex();
}

void BucketList::Detach(Node* node) noexcept {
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
}

// Freed well below the threshold, so that a chain going back and forth
// across it does not build and free an index on every call; above it,
// rebuilt smaller once sparse (storage/index_table.h says when, and why
// so rarely).
void BucketList::FitIndex() noexcept {
  if (index_ == nullptr) {
    return;
  }
  if (count_ < INDEX_THRESHOLD / 2) {
    ChainIndex::Destroy(index_);
    index_ = nullptr;
  } else if (index_->IsSparse()) {
    ChainIndex::Shrink(index_);
  }
}

BucketList::const_iterator BucketList::Erase(const_iterator position) noexcept {
  if (position.node_ == nullptr) {
    Stop("BucketList::Erase", "the iterator is end(), which holds no entry");
  }
  // The list's own writable link to the node: its predecessor's, or the
  // head.
  Node* const node =
      position.node_->prev != nullptr ? position.node_->prev->next : head;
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
