#include "storage/bucket_list.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace storage {
namespace {

// Stops the program when a cursor operation is called at the end: there is
// no node to read, and carrying on would read through a null pointer.
[[noreturn]] void StopAtEnd(const char* operation) noexcept {
  static_cast<void>(
      std::fprintf(stderr,
                   "storage::BucketList::%s: the cursor is at the end "
                   "(check AtEnd first)\n",
                   operation));  // best effort: the program stops either way
  std::abort();
}

}  // namespace

BucketList::~BucketList() { Clear(); }

void BucketList::Clear() noexcept {
  // A loop, not a recursive node destructor: the stack stays flat however
  // long the chain is.
  while (head != nullptr) {
    Node* doomed = head;
    head = head->next;
    delete doomed;
  }
  cursor = nullptr;
}

void BucketList::Insert(std::string key, std::int32_t value) {
  // New entries go at the head: linking there is O(1) without a tail
  // pointer, and it is what lets a newer duplicate hide an older one.
  // The key is moved in, so the node is the only allocation; linking comes
  // after it, so a throwing allocation leaves the chain untouched.
  Node* node = new Node{Entry{std::move(key), value}, nullptr, head};
  if (head != nullptr) {
    head->prev = node;
  }
  head = node;
}

// Keys are taken by value throughout the interface: callers move them in.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::int32_t BucketList::Find(std::string key) const noexcept {
  for (const Node* node = head; node != nullptr; node = node->next) {
    if (node->entry.key == key) {
      return node->entry.value;
    }
  }
  return NOT_FOUND;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): as for Find
void BucketList::Remove(std::string key) noexcept {
  Node* found = head;
  while (found != nullptr && found->entry.key != key) {
    found = found->next;
  }
  if (found == nullptr) {
    return;
  }
  if (found->prev != nullptr) {
    found->prev->next = found->next;
  } else {
    head = found->next;
  }
  if (found->next != nullptr) {
    found->next->prev = found->prev;
  }
  if (cursor == found) {
    cursor = found->next;
  }
  delete found;
}

std::int32_t BucketList::Count() const noexcept {
  std::int32_t count = 0;
  for (const Node* node = head; node != nullptr; node = node->next) {
    ++count;
  }
  return count;
}

bool BucketList::IsEmpty() const noexcept { return head == nullptr; }

void BucketList::First() noexcept { cursor = head; }

bool BucketList::AtEnd() const noexcept { return cursor == nullptr; }

void BucketList::Next() noexcept {
  if (cursor == nullptr) {
    StopAtEnd("Next");
  }
  cursor = cursor->next;
}

Entry BucketList::Current() const {
  if (cursor == nullptr) {
    StopAtEnd("Current");
  }
  return cursor->entry;
}

}  // namespace storage
