#include "bucket_list.h"

#include <cstdio>
#include <cstdlib>

namespace letter_table {
namespace {

// Stops the program when a cursor operation is called at the end: there is
// no node to read, and carrying on would read through a null pointer.
[[noreturn]] void StopAtEnd(const char* operation) noexcept {
  static_cast<void>(
      std::fprintf(stderr,
                   "letter_table::BucketList::%s: the cursor is at the end "
                   "(check AtEnd first)\n",
                   operation));  // best effort: the program stops either way
  std::abort();
}

}  // namespace

void BucketList::Remove(std::string_view key) noexcept {
  Node* found = head;
  while (found != nullptr && !SameKey(found->entry.key, key)) {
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

std::size_t BucketList::Count() const noexcept {
  std::size_t count = 0;
  for (const Node* node = head; node != nullptr; node = node->next) {
    ++count;
  }
  return count;
}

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

}  // namespace letter_table
