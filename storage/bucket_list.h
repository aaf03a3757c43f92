// One bucket of the letter-indexed table: an unsorted, doubly linked chain of
// heap nodes, newest entry first, with one built-in traversal cursor.
//
// Guarantees:
//  - Order: a walk from `head` (or from `First`) meets entries newest first.
//    Duplicate keys are kept; the newest one hides the older ones from `Find`
//    until `Remove` takes it away.
//  - Keys are byte strings compared exactly: same length, same bytes, case
//    sensitive. The empty key and keys holding NUL bytes are ordinary keys.
//  - Cost: `Insert` is O(1) and searches nothing; `Find`, `Remove` and
//    `Count` walk the chain, O(n); every cursor operation is O(1).
//  - Invalidation: `Remove` destroys one node and `Clear` all of them;
//    pointers to any other node stay valid. `Entry` copies handed out by
//    `Current` own their key and outlive every node.
//  - Cursor: `Insert` never moves it; `Remove` moves it only off the node it
//    destroys; `Clear` sends it to the end. A walk is never left on freed
//    memory, and a removed neighbour is simply skipped.
//  - Failure: `Insert` allocates a node and `Current` copies a key; nothing
//    else allocates. A throwing `Insert` leaves the list exactly as it was
//    and leaks nothing. Every other operation is noexcept.
#ifndef LETTER_TABLE_STORAGE_BUCKET_LIST_H_
#define LETTER_TABLE_STORAGE_BUCKET_LIST_H_

#include <cstdint>
#include <string>
#include <utility>

namespace storage {

// What `Find` reports for an absent key. A stored value of -1 reads the same.
inline constexpr std::int32_t NOT_FOUND = -1;

// The stored record: a byte-string key and its value.
struct Entry {
  std::string key;         // any bytes, any length, may be empty
  std::int32_t value = 0;  // set by whoever fills the entry
};

// One link of a chain. Allocated by `BucketList::Insert`, freed by `Remove`
// and `Clear`; a node is never shared between lists.
struct Node {
  Entry entry;
  Node* prev = nullptr;  // nearer the head; null for the head node
  Node* next = nullptr;  // farther from the head; null for the last node
};

// Owns every node it links and frees them iteratively, so a chain of any
// length is destroyed in constant stack space. Not copyable or movable: a
// copy would free each node twice.
//
// `head` and `cursor` are public so that a chain can be inspected in place
// (tests, debuggers); writing to them voids every guarantee above.
class BucketList {
 public:
  BucketList() noexcept = default;
  ~BucketList() { Clear(); }
  BucketList(const BucketList&) = delete;
  BucketList& operator=(const BucketList&) = delete;
  BucketList(BucketList&&) = delete;
  BucketList& operator=(BucketList&&) = delete;

  // Destroys every node; `head` and `cursor` end null.
  void Clear() noexcept;

  // Links a new node holding `key` and `value` in front of `head`. Makes no
  // search: an equal key already present is hidden, not replaced. Does not
  // move the cursor, so a walk in progress does not visit the new node.
  // Throws std::bad_alloc with the list unchanged.
  void Insert(std::string key, std::int32_t value);

  // The value of the newest entry whose key equals `key`, else NOT_FOUND.
  std::int32_t Find(std::string key) const noexcept;

  // Unlinks and destroys the newest entry whose key equals `key`; an older
  // entry with the same key then becomes visible. No-op when absent.
  // Trap: if the cursor was on the destroyed node it moves on to that node's
  // successor (null when it was the last), so a walk continues where it was.
  void Remove(std::string key) noexcept;

  // Traversal. The walk is `for (First(); !AtEnd(); Next()) Current();`.

  // Number of nodes in the chain; walks it. Does not move the cursor.
  std::int32_t Count() const noexcept;
  // True exactly when the chain has no node.
  bool IsEmpty() const noexcept;
  // Puts the cursor on the head node (at the end for an empty list).
  void First() noexcept;
  // True exactly when the cursor is on no node.
  bool AtEnd() const noexcept;
  // Moves the cursor one node away from the head.
  // Trap: at the end there is no node to leave; calling it then writes one
  // line to standard error and aborts the program rather than read through
  // a null cursor. Check `AtEnd` first.
  void Next() noexcept;
  // A copy of the entry under the cursor; it stays valid whatever later
  // happens to the node. Throws std::bad_alloc if copying the key does.
  // Trap: at the end it aborts the program, as `Next` does.
  Entry Current() const;

  Node* head = nullptr;    // first node of the chain, null when empty
  Node* cursor = nullptr;  // node under the cursor, null at the end
};

// The operations on every lookup's path are defined here, so that callers
// inline them and a moved-in key is not shuffled through extra calls.

inline void BucketList::Clear() noexcept {
  // A loop, not a recursive node destructor: the stack stays flat however
  // long the chain is.
  while (head != nullptr) {
    Node* doomed = head;
    head = head->next;
    delete doomed;
  }
  cursor = nullptr;
}

inline void BucketList::Insert(std::string key, std::int32_t value) {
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
inline std::int32_t BucketList::Find(std::string key) const noexcept {
  for (const Node* node = head; node != nullptr; node = node->next) {
    if (node->entry.key == key) {
      return node->entry.value;
    }
  }
  return NOT_FOUND;
}

inline bool BucketList::IsEmpty() const noexcept { return head == nullptr; }

inline void BucketList::First() noexcept { cursor = head; }

inline bool BucketList::AtEnd() const noexcept { return cursor == nullptr; }

}  // namespace storage

#endif  // LETTER_TABLE_STORAGE_BUCKET_LIST_H_
