// One bucket of the letter-indexed table: an unsorted, doubly linked chain of
// heap nodes, newest entry first, with one built-in traversal cursor.
//
// Guarantees:
//  - Order: a walk from `head` meets entries newest first.
//    Duplicate keys are kept; the newest one hides the older ones from `Find`
//    until `Remove` takes it away.
//  - Keys are byte strings compared exactly: same length, same bytes, case
//    sensitive. The empty key and keys holding NUL bytes are ordinary keys.
//  - Cost: `Insert` is O(1) and searches nothing; `Find` and `Remove` walk
//    the chain, O(n).
//  - Invalidation: `Remove` destroys one node and `Clear` all of them;
//    pointers to any other node stay valid.
//  - Failure: `Insert` is the only operation that allocates. If the
//    allocation throws, the list is exactly as it was and nothing leaks.
//    Every other keyed operation is noexcept.
#ifndef LETTER_TABLE_STORAGE_BUCKET_LIST_H_
#define LETTER_TABLE_STORAGE_BUCKET_LIST_H_

#include <cstdint>
#include <string>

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
  ~BucketList();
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

  Node* head = nullptr;    // first node of the chain, null when empty
  Node* cursor = nullptr;  // node under the cursor, null at the end
};

}  // namespace storage

#endif  // LETTER_TABLE_STORAGE_BUCKET_LIST_H_
