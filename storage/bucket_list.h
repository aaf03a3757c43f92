// One bucket of the letter-indexed table: an unsorted, doubly linked chain of
// heap nodes, newest entry first, with one built-in traversal cursor, and
// beside it, once the chain is crowded, an index of its distinct keys. The
// list owns its nodes, one allocation each, and its index; it frees them
// iteratively and cannot be copied or moved.
//
// The rules of storage/hash_table.h for keys, duplicates, absence, cost,
// threads and failure hold for a bucket alike, each operation of the table
// being its bucket's. What only a bucket has:
//  - Order: a walk from `head`, from `First` or from `begin()` meets entries
//    newest first. The index never changes the chain or its order.
//  - Cost: a chain of up to INDEX_THRESHOLD entries is simply walked; past
//    that, the bucket indexes its distinct keys (the source's
//    storage/chain_index.h gives the design, its layout and its bytes).
//    `Count`, `IsEmpty`, cursor and iterator steps are O(1); `EraseIf` and
//    `Clear` are O(n).
//  - Memory: a node is 56 bytes (on 64-bit targets) plus its key's own
//    buffer if the key is too long to be held in place. Memory follows the
//    contents: once removals leave an index's keys under 1/16 of what it
//    may hold, it is rebuilt at the size a fresh one of them would take,
//    and resized again only once they fall to a quarter or double; it is
//    freed when they leave fewer than INDEX_THRESHOLD / 2 entries, and by
//    `Clear`. So an emptied bucket holds at most about 3.5 times the bytes
//    of a fresh one with the same entries (twice, for 200,000 keys emptied
//    to 1,000).
//  - Invalidation: `Remove` and `Erase` destroy one node and invalidate only
//    pointers and iterators to it, `EraseIf` those to each entry it erases,
//    `Clear` all of them, `Insert` and `TryInsert` none; an iteration under
//    way never meets an inserted entry, which stands before it. `Entry`
//    copies handed out by `Current` own their key and outlive every node.
//  - Iterators are read-only (`const Entry&`): a writable key could leave
//    the entry in a bucket that its key does not choose. They never touch
//    the cursor.
//  - Cursor: `Insert` and `TryInsert` never move it; `Remove`, `Erase` and
//    `EraseIf` move it only off a node they destroy, on to the next node
//    that stays; `Clear` sends it to the end. A walk is never left on freed
//    memory, and a removed neighbour is simply skipped. The walk (`First`,
//    `Next`) writes the cursor: it needs the caller's own synchronisation,
//    while `Count`, `IsEmpty`, `AtEnd` and `Current` are const.
//  - Failure: besides `Insert` and `TryInsert`, only `Current` can throw,
//    std::bad_alloc from copying a key.
#ifndef LETTER_TABLE_STORAGE_BUCKET_LIST_H_
#define LETTER_TABLE_STORAGE_BUCKET_LIST_H_

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "letter-table needs C++20 or later: compile with -std=c++20"
#endif

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "node.h"

// Marks the functions that the shared library exports. It is built with
// hidden visibility, so nothing else of it (inline functions, standard
// library templates) becomes part of its interface.
#if defined(__GNUC__)
#define LETTER_TABLE_EXPORT __attribute__((visibility("default")))
#else
#define LETTER_TABLE_EXPORT
#endif

namespace letter_table {

// What `Find` reports for an absent key. A stored value of -1 reads the same.
inline constexpr std::int32_t NOT_FOUND = -1;

// A bucket whose chain grows past this many entries indexes its keys; one
// that shrinks below half of it frees the index. Chosen by measurement:
// below it, walking the chain costs less than hashing the key.
inline constexpr std::size_t INDEX_THRESHOLD = 8;

class ChainIndex;

// Any key a caller keeps and `Insert` must copy: `std::string` lvalues,
// `std::string_view`, string literals and `const char*`.
template <typename Key>
concept KeptKey = std::convertible_to<const Key&, std::string_view>;

// Not copyable or movable: a copy would free each node twice.
//
// `head` and `cursor` are public so that a chain can be inspected in place
// (tests, debuggers); writing to them voids every guarantee above.
class BucketList {
 public:
  class const_iterator;
  using iterator = const_iterator;

  BucketList() noexcept = default;
  // An empty bucket has nothing to free: most of a small table's buckets.
  ~BucketList() {
    if (head != nullptr || index_ != nullptr) {
      Clear();
    }
  }
  BucketList(const BucketList&) = delete;
  BucketList& operator=(const BucketList&) = delete;
  BucketList(BucketList&&) = delete;
  BucketList& operator=(BucketList&&) = delete;

  // Destroys every node and the index; `head` and `cursor` end null.
  LETTER_TABLE_EXPORT void Clear() noexcept;

  // Links a new node holding `key` and `value` in front of `head`. An equal
  // key already present is hidden, never replaced (an indexed bucket probes
  // for it only to link the two). Does not move the cursor, so a walk in
  // progress does not visit the new node.
  // A moved-in string becomes the node's key without another allocation,
  // keeping its capacity, and is left empty; a kept key is copied once,
  // straight into the node.
  // Throws std::bad_alloc with the list and `key` unchanged.
  void Insert(std::string&& key, std::int32_t value);
  template <KeptKey Key>
  void Insert(const Key& key, std::int32_t value);

  // Inserts `key` with `value` exactly as `Insert` does, unless an entry
  // has that key already: then changes nothing (a moved-in string stays
  // with the caller, whole). Returns the address of the value of the newest
  // entry with `key`, the new one or the one found, and whether it
  // inserted. An indexed bucket probes once for both.
  // Throws std::bad_alloc with the list and `key` unchanged.
  std::pair<std::int32_t*, bool> TryInsert(std::string&& key,
                                           std::int32_t value);
  template <KeptKey Key>
  std::pair<std::int32_t*, bool> TryInsert(const Key& key, std::int32_t value);

  // The value of the newest entry whose key equals `key`, else NOT_FOUND.
  [[nodiscard]] std::int32_t Find(std::string_view key) const noexcept;

  // The address of the value of the newest entry whose key equals `key`,
  // else null; as `Find`, copy-free and expected O(1). Writing through it
  // changes the value every read shows: `Find`, iteration, `Current`.
  // Trap: the address is valid until that entry is destroyed, and no
  // longer; nothing else the list does moves it.
  [[nodiscard]] std::int32_t* FindValue(std::string_view key) noexcept;
  [[nodiscard]] const std::int32_t* FindValue(
      std::string_view key) const noexcept;

  // Unlinks and destroys the newest entry whose key equals `key`; an older
  // entry with the same key then becomes visible. No-op when absent.
  // Trap: if the cursor was on the destroyed node it moves on to that node's
  // successor (null when it was the last), so a walk continues where it was.
  LETTER_TABLE_EXPORT void Remove(std::string_view key) noexcept;

  // Unlinks and destroys the entry at `position`, whatever its key, and
  // returns the iterator to the entry after it. A cursor on that entry
  // moves on to its successor, as with `Remove`.
  // Trap: `position` must point into this list. `end()` holds no entry:
  // erasing it aborts the program with one line on standard error.
  LETTER_TABLE_EXPORT const_iterator Erase(const_iterator position) noexcept;

  // Unlinks and destroys, in one walk, every entry for which `pred(entry)`
  // holds, and returns how many. `pred` sees each entry once, newest first.
  // Trap: `pred` must not change the list.
  template <std::predicate<const Entry&> Pred>
  std::size_t EraseIf(Pred pred) noexcept(
      std::is_nothrow_invocable_v<Pred&, const Entry&>);

  // Number of nodes in the chain, kept as they come and go: O(1). Counted in
  // std::size_t, which cannot overflow: every node occupies memory of its
  // own.
  [[nodiscard]] std::size_t Count() const noexcept;
  [[nodiscard]] bool IsEmpty() const noexcept;

  // The cursor walk: `for (First(); !AtEnd(); Next()) Current();`.
  // Puts the cursor on the head node (at the end for an empty list).
  void First() noexcept;
  [[nodiscard]] bool AtEnd() const noexcept;
  // Moves the cursor one node away from the head.
  // Trap: at the end there is no node to leave; calling it then writes one
  // line to standard error and aborts the program rather than read through
  // a null cursor. Check `AtEnd` first.
  LETTER_TABLE_EXPORT void Next() noexcept;
  // A copy of the entry under the cursor; it stays valid whatever later
  // happens to the node. Throws std::bad_alloc if copying the key does.
  // Trap: at the end it aborts the program, as `Next` does.
  [[nodiscard]] LETTER_TABLE_EXPORT Entry Current() const;

  // Read-only forward iteration, newest first, independent of the cursor.
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;

  Node* head = nullptr;    // first node of the chain, null when empty
  Node* cursor = nullptr;  // node under the cursor, null at the end

 private:
  friend class HashTable;
  // Tests and debuggers read the index through storage/debug_access.h.
  friend struct DebugAccess;

  // A node holding `key` and `value`, not yet linked: the step of an
  // insert that may throw, and then leaves `key` unchanged. A moved-in
  // string becomes its key and is left empty; a kept key is copied in.
  static Node* NewNode(std::string&& key, std::int32_t value);
  static Node* NewNode(std::string_view key, std::int32_t value);
  // Links `node`, already filled, in front of `head`, and counts it.
  void LinkFront(Node* node) noexcept;
  // `Insert` of a key the caller keeps.
  void InsertCopy(std::string_view key, std::int32_t value);
  // Unlinks `node` from this list and its index, moves the cursor off it,
  // frees it, and fits the index to what is left.
  LETTER_TABLE_EXPORT void Unlink(Node* node) noexcept;
  // Takes `node` out of the chain, already out of the index: its
  // neighbours joined, the cursor moved on past it, the count kept.
  void Detach(Node* node) noexcept;
  // The index after a removal: freed once the chain is below half the
  // threshold, rebuilt smaller once its keys are well below its size.
  void FitIndex() noexcept;
  // The newest node whose key equals `key`, else null.
  [[nodiscard]] Node* FindNode(std::string_view key) const noexcept;
  // `FindNode` for a chain without an index: a walk from the head.
  [[nodiscard]] Node* WalkFor(std::string_view key) const noexcept;
  // A crowded bucket's steps, out of line: `Insert` for a bucket that has
  // an index or is about to; the lookup of an indexed bucket, with the
  // hash a new key's place is then found under; `TryInsert`'s new node
  // where that lookup found none.
  LETTER_TABLE_EXPORT void InsertIndexed(std::string&& key, std::int32_t value);
  LETTER_TABLE_EXPORT void InsertIndexed(std::string_view key,
                                         std::int32_t value);
  [[nodiscard]] LETTER_TABLE_EXPORT detail::Lookup LookIndexed(
      std::string_view key) const noexcept;
  LETTER_TABLE_EXPORT std::pair<std::int32_t*, bool> AddIndexed(
      std::string&& key, detail::Lookup missed, std::int32_t value);
  LETTER_TABLE_EXPORT std::pair<std::int32_t*, bool> AddIndexed(
      std::string_view key, detail::Lookup missed, std::int32_t value);
  // The value of `LookIndexed`'s node, else NOT_FOUND: `Find` of an
  // indexed bucket.
  [[nodiscard]] LETTER_TABLE_EXPORT std::int32_t FindIndexed(
      std::string_view key) const noexcept;
  // Writes "letter_table::<function>: <reason>" and a newline to standard
  // error and aborts: for calls that have no entry to work on.
  [[noreturn]] static void Stop(const char* function,
                                const char* reason) noexcept;

  ChainIndex* index_ = nullptr;  // null while the chain is short
  std::size_t count_ = 0;        // nodes in the chain
};

// A forward iterator over one chain. A default-constructed iterator equals
// `end()`; dereferencing or incrementing an end iterator is undefined, as
// for the standard containers.
class BucketList::const_iterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  const_iterator() noexcept = default;

  [[nodiscard]] reference operator*() const noexcept { return node_->entry; }
  [[nodiscard]] pointer operator->() const noexcept { return &node_->entry; }
  const_iterator& operator++() noexcept {
    node_ = node_->next;
    return *this;
  }
  const_iterator operator++(int) noexcept {
    const const_iterator before = *this;
    node_ = node_->next;
    return before;
  }
  friend bool operator==(const_iterator, const_iterator) noexcept = default;

 private:
  friend class BucketList;
  friend class HashTable;
  explicit const_iterator(const Node* node) noexcept : node_(node) {}

  const Node* node_ = nullptr;
};

// The operations on every lookup's path are defined here, so that callers
// inline them.

inline void BucketList::LinkFront(Node* node) noexcept {
  // New entries go at the head: linking there is O(1) without a tail
  // pointer, and it is what lets a newer duplicate hide an older one.
  node->next = head;
  if (head != nullptr) {
    head->prev = node;
  }
  head = node;
  ++count_;
}

// Each node is fully built, key included, before it is linked, so a throw
// from the allocation or from the key's copy leaves the chain untouched. The
// key is moved only once the node's memory is had, so a throw leaves it
// untouched too; a moved-from string is only "valid but unspecified", so it
// is emptied to keep the promise that it ends empty.
inline Node* BucketList::NewNode(std::string&& key, std::int32_t value) {
  Node* node = new Node{Entry{std::move(key), value}, nullptr, nullptr};
  key.clear();
  return node;
}

inline Node* BucketList::NewNode(std::string_view key, std::int32_t value) {
  return new Node{Entry{std::string(key), value}, nullptr, nullptr};
}

// A short chain takes the node at once; a crowded one goes through its
// index.
inline void BucketList::Insert(std::string&& key, std::int32_t value) {
  if (index_ != nullptr || count_ >= INDEX_THRESHOLD) {
    InsertIndexed(std::move(key), value);
    return;
  }
  LinkFront(NewNode(std::move(key), value));
}

template <KeptKey Key>
void BucketList::Insert(const Key& key, std::int32_t value) {
  InsertCopy(key, value);
}

inline void BucketList::InsertCopy(std::string_view key, std::int32_t value) {
  if (index_ != nullptr || count_ >= INDEX_THRESHOLD) {
    InsertIndexed(key, value);
    return;
  }
  LinkFront(NewNode(key, value));
}

// An indexed bucket looks the key up once and, when it is absent, inserts
// it where that probe ended. A chain at the threshold, about to be
// indexed, and a short chain are walked first, so that a stored key builds
// no index; a new node is the head.
inline std::pair<std::int32_t*, bool> BucketList::TryInsert(
    std::string&& key, std::int32_t value) {
  if (index_ != nullptr) {
    const detail::Lookup found = LookIndexed(key);
    if (found.node != nullptr) {
      return {&found.node->entry.value, false};
    }
    return AddIndexed(std::move(key), found, value);
  }
  if (Node* found = WalkFor(key); found != nullptr) {
    return {&found->entry.value, false};
  }
  Insert(std::move(key), value);
  return {&head->entry.value, true};
}

template <KeptKey Key>
std::pair<std::int32_t*, bool> BucketList::TryInsert(const Key& key,
                                                     std::int32_t value) {
  const std::string_view view(key);
  if (index_ != nullptr) {
    const detail::Lookup found = LookIndexed(view);
    if (found.node != nullptr) {
      return {&found.node->entry.value, false};
    }
    return AddIndexed(view, found, value);
  }
  if (Node* found = WalkFor(view); found != nullptr) {
    return {&found->entry.value, false};
  }
  InsertCopy(view, value);
  return {&head->entry.value, true};
}

inline Node* BucketList::WalkFor(std::string_view key) const noexcept {
  for (Node* node = head; node != nullptr; node = node->next) {
    if (detail::SameKey(node->entry.key, key)) {
      return node;
    }
  }
  return nullptr;
}

inline Node* BucketList::FindNode(std::string_view key) const noexcept {
  return index_ != nullptr ? LookIndexed(key).node : WalkFor(key);
}

// The walk returns the value from inside the loop rather than take
// `WalkFor`'s node and test it after: among four keys that test alone
// doubles a lookup's time (2.1 ns to 4.0), past the README's goal for small
// tables.
inline std::int32_t BucketList::Find(std::string_view key) const noexcept {
  if (index_ != nullptr) {
    return FindIndexed(key);
  }
  for (const Node* node = head; node != nullptr; node = node->next) {
    if (detail::SameKey(node->entry.key, key)) {
      return node->entry.value;
    }
  }
  return NOT_FOUND;
}

inline std::int32_t* BucketList::FindValue(std::string_view key) noexcept {
  Node* node = FindNode(key);
  return node != nullptr ? &node->entry.value : nullptr;
}

inline const std::int32_t* BucketList::FindValue(
    std::string_view key) const noexcept {
  const Node* node = FindNode(key);
  return node != nullptr ? &node->entry.value : nullptr;
}

// The successor is taken before a node goes, so the walk never reads freed
// memory; `Unlink` moves the cursor on past every node it frees and keeps
// the index in step, node by node, so a throwing `pred` leaves both whole.
template <std::predicate<const Entry&> Pred>
std::size_t BucketList::EraseIf(Pred pred) noexcept(
    std::is_nothrow_invocable_v<Pred&, const Entry&>) {
  std::size_t erased = 0;
  for (Node* node = head; node != nullptr;) {
    Node* const next = node->next;
    if (pred(std::as_const(node->entry))) {
      Unlink(node);
      ++erased;
    }
    node = next;
  }
  return erased;
}

inline std::size_t BucketList::Count() const noexcept { return count_; }

inline bool BucketList::IsEmpty() const noexcept { return head == nullptr; }

inline void BucketList::First() noexcept { cursor = head; }

inline bool BucketList::AtEnd() const noexcept { return cursor == nullptr; }

inline BucketList::const_iterator BucketList::begin() const noexcept {
  return const_iterator(head);
}

inline BucketList::const_iterator BucketList::end() const noexcept {
  return const_iterator();
}

}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_BUCKET_LIST_H_
