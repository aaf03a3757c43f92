// One bucket of the letter-indexed table: an unsorted, doubly linked chain
// of heap nodes, newest entry first, with one built-in traversal cursor,
// and beside it, once the chain is crowded, an index of its distinct keys.
// The list owns its nodes, one allocation each, and its index; it frees
// them iteratively and can be neither copied nor moved.
//
// Keys, duplicates, absence, failure, misuse, cost, memory, invalidation
// and threads: storage/hash_table.h states them once for the table and its
// buckets alike, each operation of the table being its bucket's. What is
// a bucket's own:
//  - Order: a walk from `head`, from `First` or from `begin()` meets
//    entries newest first. The index never changes the chain or its order.
//  - The cursor: `Insert`, `TryInsert` and `InsertOrAssign` never move it;
//    `Remove`, `Erase` and `EraseIf` move it only off a node they destroy,
//    on to the next node that stays; `Clear` sends it to the end. A walk is
//    never left on freed memory, and a removed neighbour is simply skipped.
//    The walk (`First`, `Next`) writes the cursor, so it needs the caller's
//    own synchronisation; `Count`, `IsEmpty`, `AtEnd` and `Current` are
//    const.
//  - `Current` hands out a copy that owns its key and outlives every node;
//    making it is the one throwing call besides the inserts.
//  - Memory: a node per entry (storage/node.h), plus its key's own buffer
//    when the key is too long to be held in place.
#ifndef LETTER_TABLE_STORAGE_BUCKET_LIST_H_
#define LETTER_TABLE_STORAGE_BUCKET_LIST_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "checks.h"
#include "key.h"
#include "library.h"  // refuses C++17 and older, before any code here
#include "node.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

// What `Find` reports for an absent key. A stored value of -1 reads the same.
inline constexpr std::int32_t NOT_FOUND = -1;

// A bucket whose chain grows past this many entries indexes its keys; one
// that shrinks below half of it frees the index. Below it, walking the
// chain costs less than hashing the key.
inline constexpr std::size_t INDEX_THRESHOLD = 8;

// The index a crowded bucket keeps: opaque, defined in the library alone.
class ChainIndex;

namespace detail {
template <typename Container>
class VisibleIterator;
template <typename Container>
class VisibleRange;
}  // namespace detail

// `head` and `cursor` are public so that a chain can be inspected in place
// (tests, debuggers); writing to them voids every guarantee.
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
  // A copy would free each node twice; a moved bucket would hold keys
  // where its table never looks. Tables move by moving their buckets'
  // contents.
  BucketList(const BucketList&) = delete;
  BucketList& operator=(const BucketList&) = delete;
  BucketList(BucketList&&) = delete;
  BucketList& operator=(BucketList&&) = delete;

  // Destroys every node and the index; `head` and `cursor` end null.
  LETTER_TABLE_EXPORT void Clear() noexcept;

  // Links a new node holding `key` and `value` in front of `head`; an
  // equal key already present is hidden, never replaced.
  void Insert(std::string&& key, std::int32_t value);
  template <KeptKey Key>
  void Insert(const Key& key, std::int32_t value);

  // `Insert`, unless an entry has `key` already: then changes nothing.
  // Returns the address of the newest value with `key`, the new one or the
  // one found, and whether it inserted.
  std::pair<std::int32_t*, bool> TryInsert(std::string&& key,
                                           std::int32_t value);
  template <KeptKey Key>
  std::pair<std::int32_t*, bool> TryInsert(const Key& key, std::int32_t value);

  // `Insert`, unless an entry has `key` already: then the newest one's
  // value becomes `value`. Returns whether it inserted.
  bool InsertOrAssign(std::string&& key, std::int32_t value);
  template <KeptKey Key>
  bool InsertOrAssign(const Key& key, std::int32_t value);

  // The value of the newest entry whose key equals `key`, else NOT_FOUND.
  [[nodiscard]] std::int32_t Find(std::string_view key) const noexcept;
  [[nodiscard]] std::int32_t Find(const char* key) const noexcept {
    return Find(detail::KeyOf(key, "BucketList::Find"));
  }

  // The address of the value of the newest entry whose key equals `key`,
  // else null.
  [[nodiscard]] std::int32_t* FindValue(std::string_view key) noexcept;
  [[nodiscard]] const std::int32_t* FindValue(
      std::string_view key) const noexcept;
  [[nodiscard]] std::int32_t* FindValue(const char* key) noexcept {
    return FindValue(detail::KeyOf(key, "BucketList::FindValue"));
  }
  [[nodiscard]] const std::int32_t* FindValue(const char* key) const noexcept {
    return FindValue(detail::KeyOf(key, "BucketList::FindValue"));
  }

  // Whether an entry's key equals `key`.
  [[nodiscard]] bool Contains(std::string_view key) const noexcept {
    return FindValue(key) != nullptr;
  }
  [[nodiscard]] bool Contains(const char* key) const noexcept {
    return Contains(detail::KeyOf(key, "BucketList::Contains"));
  }

  // The iterator at the newest entry whose key equals `key`, else `end()`:
  // the entry itself, to read its key or to `Erase` it.
  [[nodiscard]] const_iterator Locate(std::string_view key) const noexcept;
  [[nodiscard]] const_iterator Locate(const char* key) const noexcept;

  // Unlinks and destroys the newest entry whose key equals `key`; an older
  // entry with the same key then becomes visible. No-op when absent.
  LETTER_TABLE_EXPORT void Remove(std::string_view key) noexcept;
  void Remove(const char* key) noexcept {
    Remove(detail::KeyOf(key, "BucketList::Remove"));
  }

  // Unlinks and destroys the entry at `position`, whatever its key, and
  // returns the iterator to the entry after it.
  // REQUIRES: `position` is an iterator of this bucket at an entry; see
  // Misuse in storage/hash_table.h for what stops the program.
  LETTER_TABLE_EXPORT const_iterator Erase(const_iterator position) noexcept;

  // Unlinks and destroys, in one walk, every entry for which `pred(entry)`
  // holds, and returns how many. `pred` sees each entry once, newest first.
  // Trap: `pred` must not change the list.
  template <std::predicate<const Entry&> Pred>
  std::size_t EraseIf(Pred pred) noexcept(
      std::is_nothrow_invocable_v<Pred&, const Entry&>);

  // Number of nodes in the chain, kept as they come and go. Counted in
  // std::size_t, which cannot overflow: every node occupies memory of its
  // own.
  [[nodiscard]] std::size_t Count() const noexcept;
  [[nodiscard]] bool IsEmpty() const noexcept;
  // The same, by the names generic code asks: `std::ranges::size`,
  // `std::size` and `std::empty` take a bucket.
  [[nodiscard]] std::size_t size() const noexcept { return Count(); }
  [[nodiscard]] bool empty() const noexcept { return IsEmpty(); }

  // The distinct keys, each counted once however often it is stored: the
  // entries `Visible()` shows. An indexed bucket keeps the number; a short
  // chain is counted, at most INDEX_THRESHOLD entries.
  [[nodiscard]] LETTER_TABLE_EXPORT std::size_t CountKeys() const noexcept;

  // Room for `keys` distinct keys in all, had now: until the bucket holds
  // that many, inserting a new key grows nothing (keys stored more than
  // once take room of their own as they come). A chain short enough to be
  // walked needs none. Room never filled is given back by the rule that
  // gives back room emptied (storage/hash_table.h, Memory). Throws
  // std::bad_alloc, with the bucket as it was.
  LETTER_TABLE_EXPORT void Reserve(std::size_t keys);

  // The cursor walk: `for (First(); !AtEnd(); Next()) Current();`.
  // Puts the cursor on the head node (at the end for an empty list).
  void First() noexcept;
  [[nodiscard]] bool AtEnd() const noexcept;
  // Moves the cursor one node away from the head.
  // Trap: at the end there is no node to leave; calling it then stops the
  // program (storage/hash_table.h) rather than read through a null cursor.
  // Check `AtEnd` first.
  LETTER_TABLE_EXPORT void Next() noexcept;
  // A copy of the entry under the cursor. Throws std::bad_alloc if copying
  // the key does.
  // Trap: at the end it stops the program, as `Next` does.
  [[nodiscard]] LETTER_TABLE_EXPORT Entry Current() const;

  // Read-only forward iteration, newest first, independent of the cursor.
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;

  // The entries that lookups see: the newest entry of each key, in the
  // bucket's order, newest first, as a sized range of `CountKeys()`
  // entries. Each step is O(1) (O(INDEX_THRESHOLD) in a short chain), so
  // a walk of the whole range costs O(Count()).
  using visible_iterator = detail::VisibleIterator<BucketList>;
  [[nodiscard]] detail::VisibleRange<BucketList> Visible() const noexcept;

  // Whether the entry at `position` is hidden by a newer one with its key.
  // REQUIRES: `position` is an iterator of this bucket at an entry.
  [[nodiscard]] LETTER_TABLE_EXPORT bool IsHidden(
      const_iterator position) const noexcept;

  // What can only be a mistake does not compile: each of these deleted
  // overloads is the better match for a key that is a null pointer
  // constant or a number, or a value that would narrow (storage/key.h),
  // and the compiler's error shows its line.
  auto Insert(detail::NullOrNumber auto&&, auto&&) = delete;
  auto Insert(auto&&, detail::NarrowsToInt32 auto&&) = delete;
  auto TryInsert(detail::NullOrNumber auto&&, auto&&) = delete;
  auto TryInsert(auto&&, detail::NarrowsToInt32 auto&&) = delete;
  auto InsertOrAssign(detail::NullOrNumber auto&&, auto&&) = delete;
  auto InsertOrAssign(auto&&, detail::NarrowsToInt32 auto&&) = delete;
  auto Find(detail::NullOrNumber auto&&) const = delete;
  auto FindValue(detail::NullOrNumber auto&&) = delete;
  auto FindValue(detail::NullOrNumber auto&&) const = delete;
  auto Remove(detail::NullOrNumber auto&&) = delete;
  auto Contains(detail::NullOrNumber auto&&) const = delete;
  auto Locate(detail::NullOrNumber auto&&) const = delete;

  Node* head = nullptr;    // first node of the chain, null when empty
  Node* cursor = nullptr;  // node under the cursor, null at the end

 private:
  friend class HashTable;
  // Tests and debuggers read the index through storage/internal/debug_access.h.
  friend struct DebugAccess;

  // The one body of each insert, for both key forms: `key` is the key;
  // `moved_in` is the caller's string when it was moved in, else null.
  // Only the node's construction tells the two apart.
  void Add(std::string_view key, std::string* moved_in, std::int32_t value);
  std::pair<std::int32_t*, bool> TryAdd(std::string_view key,
                                        std::string* moved_in,
                                        std::int32_t value);
  bool AddOrAssign(std::string_view key, std::string* moved_in,
                   std::int32_t value);
  // A node holding the key and `value`, not yet linked: the step of an
  // insert that may throw, and then leaves the key unchanged. A moved-in
  // string becomes its key and is left empty; a kept key is copied in.
  Node* NewNode(std::string_view key, std::string* moved_in,
                std::int32_t value);
  // Links `node`, already filled, in front of `head`, and counts it.
  void LinkFront(Node* node) noexcept;
  // The newest node whose key equals `key`, else null: a walk from the
  // head, for a chain without an index.
  [[nodiscard]] Node* WalkFor(std::string_view key) const noexcept;
  // The same, indexed or not.
  [[nodiscard]] const Node* LocateNode(std::string_view key) const noexcept;
  // An iterator of this bucket at `node`, one of its nodes or null.
  [[nodiscard]] const_iterator IteratorAt(const Node* node) const noexcept;
  // A checked build stops an insert through `function` of a key that the
  // table this bucket is part of keeps in another bucket.
  void CheckKeyBelongs(std::string_view key,
                       const char* function) const noexcept;

  // The operations of a bucket that has an index, or is about to build
  // one: find, find-value, insert, try-insert, insert-or-assign, locate.
  // REQUIRES: `index_ != nullptr`, but for `InsertIndexed`, which builds
  // the index of a chain that has just reached INDEX_THRESHOLD.
  [[nodiscard]] LETTER_TABLE_EXPORT std::int32_t FindIndexed(
      std::string_view key) const noexcept;
  [[nodiscard]] LETTER_TABLE_EXPORT std::int32_t* FindValueIndexed(
      std::string_view key) const noexcept;
  LETTER_TABLE_EXPORT void InsertIndexed(std::string_view key,
                                         std::string* moved_in,
                                         std::int32_t value);
  // The try-insert takes no value: it returns the stored value's address,
  // or null once it has linked a new node with the key at the head, its
  // value 0 until the caller sets it. A kept key is copied into the new
  // node, a moved-in string moved.
  LETTER_TABLE_EXPORT std::int32_t* TryInsertIndexed(std::string_view key);
  LETTER_TABLE_EXPORT std::int32_t* TryInsertIndexed(std::string* moved_in);
  LETTER_TABLE_EXPORT bool InsertOrAssignIndexed(std::string_view key,
                                                 std::string* moved_in,
                                                 std::int32_t value);
  [[nodiscard]] LETTER_TABLE_EXPORT const Node* LocateIndexed(
      std::string_view key) const noexcept;
  // Their steps, in the library alone.
  struct IndexedSteps;

  // Erases `node`, of this list: out of the chain and the index, the
  // cursor moved off it, freed, and the index fitted to what is left.
  LETTER_TABLE_EXPORT void EraseNode(Node* node) noexcept;
  // `node` out of the chain: its neighbours joined, the cursor moved on
  // past it, the count kept. The index is the caller's to keep in step.
  void Unlink(Node* node) noexcept;
  // Frees `node`, out of the chain and the index.
  void Dispose(Node* node) noexcept;
  // After a removal, the index fitted to the chain that is left.
  void RefitIndex() noexcept;
  // The writable node behind an iterator of this list at `node`, which
  // `function` was handed, once it has refused end() and other containers'
  // iterators; stops the program on what else every build checks
  // (storage/hash_table.h).
  [[nodiscard]] Node* Erasable(const Node* node,
                               const char* function) const noexcept;
  // Stops `function` when the cursor is at the end, or not on a node of
  // the bucket.
  void CheckCursor(const char* function) const noexcept;
  // Hands this list's nodes, cursor and index to `other`, and takes
  // `other`'s: what moving a table does to each of its buckets.
  void SwapContents(BucketList& other) noexcept;

  ChainIndex* index_ = nullptr;  // null while the chain is short
  std::size_t count_ = 0;        // nodes in the chain
#if LETTER_TABLE_CHECKED
  detail::LiveNodes live_;    // the nodes linked here, moving with them
  std::int32_t letter_ = -1;  // the bucket's number in its table, -1 alone
#endif
};

// A forward iterator over one chain, which knows its list: erasing it from
// another list stops the program. A default-constructed iterator equals
// `end()`. Dereferencing or advancing an end iterator is undefined, as for
// the standard containers; a Debug build stops the program instead, and a
// checked build also stops every use of an iterator whose entry is gone
// (storage/hash_table.h, Misuse).
class BucketList::const_iterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  const_iterator() noexcept = default;

  [[nodiscard]] reference operator*() const noexcept {
    return Entered("BucketList::const_iterator::operator*")->entry;
  }
  [[nodiscard]] pointer operator->() const noexcept {
    return &Entered("BucketList::const_iterator::operator->")->entry;
  }
  const_iterator& operator++() noexcept {
    node_ = Entered("BucketList::const_iterator::operator++")->next;
#if LETTER_TABLE_CHECKED
    stamp_ = list_->live_.StampOf(node_);
#endif
    return *this;
  }
  const_iterator operator++(int) noexcept {
    const const_iterator before = *this;
    ++*this;
    return before;
  }
  // Every entry lives in exactly one node, so the node alone tells two
  // iterators apart; every end iterator holds none.
  friend bool operator==(const const_iterator& a,
                         const const_iterator& b) noexcept {
#if LETTER_TABLE_CHECKED
    a.Check("BucketList::const_iterator::operator==");
    b.Check("BucketList::const_iterator::operator==");
#endif
    return a.node_ == b.node_;
  }

 private:
  friend class BucketList;
#if LETTER_TABLE_CHECKED
  const_iterator(const BucketList* list, const Node* node) noexcept
      : list_(list), node_(node), stamp_(list->live_.StampOf(node)) {}
#else
  const_iterator(const BucketList* list, const Node* node) noexcept
      : list_(list), node_(node) {}
#endif

  // The node, which `function` is about to read through: checked to be
  // there, and in a checked build to be the one this iterator came to.
  [[nodiscard]] const Node* Entered(const char* function) const noexcept {
#if LETTER_TABLE_CHECKED
    Check(function);
#endif
    return detail::Entered(node_, function);
  }
#if LETTER_TABLE_CHECKED
  void Check(const char* function) const noexcept {
    if (list_ != nullptr) {
      list_->live_.Check(node_, stamp_, function);
    }
  }
#endif

  const BucketList* list_ = nullptr;
  const Node* node_ = nullptr;
#if LETTER_TABLE_CHECKED
  detail::Stamp stamp_;
#endif
};

namespace detail {

// A forward iterator over the entries that lookups see: the container's
// own iterator, stepping over every entry that a newer one with its key
// hides. `base()` is that iterator, at the same entry, for `Erase`.
template <typename Container>
class VisibleIterator {
 public:
  using Base = typename Container::const_iterator;
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  VisibleIterator() noexcept = default;
  // At `at`, an entry that no newer one hides, or the end.
  VisibleIterator(const Container* container, Base at) noexcept
      : container_(container), at_(at) {}

  [[nodiscard]] reference operator*() const noexcept { return *at_; }
  [[nodiscard]] pointer operator->() const noexcept { return &*at_; }
  VisibleIterator& operator++() noexcept {
    do {
      ++at_;
    } while (at_ != Base() && container_->IsHidden(at_));
    return *this;
  }
  VisibleIterator operator++(int) noexcept {
    const VisibleIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const VisibleIterator& a,
                         const VisibleIterator& b) noexcept {
    return a.at_ == b.at_;
  }

  [[nodiscard]] Base base() const noexcept { return at_; }

 private:
  const Container* container_ = nullptr;
  Base at_;
};

// What `Visible()` returns: a sized forward range of the entries it shows,
// a view of the container, which it neither owns nor copies. Like any
// iterator into the container, it is good until the container changes.
template <typename Container>
class VisibleRange : public std::ranges::view_base {
 public:
  using iterator = VisibleIterator<Container>;

  VisibleRange() noexcept = default;
  VisibleRange(iterator first, iterator last, std::size_t size) noexcept
      : first_(first), last_(last), size_(size) {}

  [[nodiscard]] iterator begin() const noexcept { return first_; }
  [[nodiscard]] iterator end() const noexcept { return last_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

 private:
  iterator first_;
  iterator last_;
  std::size_t size_ = 0;
};

}  // namespace detail

// The operations on every lookup's and insert's path are defined here, so
// that callers inline them.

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

namespace detail {
// The entry of a new node: `key` copied, or the moved-in string moved and
// left empty (a moved-from string is only "valid but unspecified", and the
// promise is that it ends empty).
inline Entry EntryOf(std::string_view key, std::string* moved_in,
                     std::int32_t value) {
  if (moved_in == nullptr) {
    return Entry{std::string(key), value};
  }
  Entry entry{std::move(*moved_in), value};
  moved_in->clear();
  return entry;
}
}  // namespace detail

// Each node is fully built, key included, before it is linked, so a throw
// from the allocation or from the key's copy leaves the chain untouched.
// The entry is made only once the node's memory is had, so a throw leaves
// a moved-in key untouched too. A checked build files the node's memory
// before anything is put in it.
inline Node* BucketList::NewNode(std::string_view key, std::string* moved_in,
                                 std::int32_t value) {
#if LETTER_TABLE_CHECKED
  void* const memory = ::operator new(sizeof(Node));
  const auto* const filed = static_cast<const Node*>(memory);
  try {
    live_.Add(filed);
    return new (memory) Node{detail::EntryOf(key, moved_in, value)};
  } catch (...) {
    live_.Drop(filed);
    ::operator delete(memory);
    throw;
  }
#else
  return new Node{detail::EntryOf(key, moved_in, value)};
#endif
}

inline void BucketList::CheckKeyBelongs(std::string_view key,
                                        const char* function) const noexcept {
#if LETTER_TABLE_CHECKED
  if (letter_ >= 0 &&
      detail::BucketOf(key) != static_cast<std::size_t>(letter_)) {
    detail::Stop(function, "the key belongs to another bucket of the table");
  }
#else
  static_cast<void>(key);
  static_cast<void>(function);
#endif
}

// A short chain takes the node at once; a crowded one goes through its
// index.
inline void BucketList::Add(std::string_view key, std::string* moved_in,
                            std::int32_t value) {
  if (index_ != nullptr || count_ >= INDEX_THRESHOLD) {
    InsertIndexed(key, moved_in, value);
    return;
  }
  LinkFront(NewNode(key, moved_in, value));
}

// An indexed bucket probes once, for a stored key or for an absent one,
// and the new entry's value is set here. A chain without an index is
// walked first, so that a stored key builds no index; a new node is the
// head.
inline std::pair<std::int32_t*, bool> BucketList::TryAdd(std::string_view key,
                                                         std::string* moved_in,
                                                         std::int32_t value) {
  if (index_ != nullptr) {
    std::int32_t* const stored = moved_in != nullptr
                                     ? TryInsertIndexed(moved_in)
                                     : TryInsertIndexed(key);
    if (stored != nullptr) {
      return {stored, false};
    }
    head->entry.value = value;
    return {&head->entry.value, true};
  }
  if (Node* found = WalkFor(key); found != nullptr) {
    return {&found->entry.value, false};
  }
  Add(key, moved_in, value);
  return {&head->entry.value, true};
}

inline void BucketList::Insert(std::string&& key, std::int32_t value) {
  CheckKeyBelongs(key, "BucketList::Insert");
  Add(key, &key, value);
}

template <KeptKey Key>
void BucketList::Insert(const Key& key, std::int32_t value) {
  const std::string_view view = detail::ViewOf(key, "BucketList::Insert");
  CheckKeyBelongs(view, "BucketList::Insert");
  Add(view, nullptr, value);
}

inline std::pair<std::int32_t*, bool> BucketList::TryInsert(
    std::string&& key, std::int32_t value) {
  CheckKeyBelongs(key, "BucketList::TryInsert");
  return TryAdd(key, &key, value);
}

template <KeptKey Key>
std::pair<std::int32_t*, bool> BucketList::TryInsert(const Key& key,
                                                     std::int32_t value) {
  const std::string_view view = detail::ViewOf(key, "BucketList::TryInsert");
  CheckKeyBelongs(view, "BucketList::TryInsert");
  return TryAdd(view, nullptr, value);
}

// A chain without an index is walked first, as for `TryInsert`; an
// indexed bucket looks the key up once, for the assignment or the insert.
inline bool BucketList::InsertOrAssign(std::string&& key, std::int32_t value) {
  CheckKeyBelongs(key, "BucketList::InsertOrAssign");
  return AddOrAssign(key, &key, value);
}

template <KeptKey Key>
bool BucketList::InsertOrAssign(const Key& key, std::int32_t value) {
  const std::string_view view =
      detail::ViewOf(key, "BucketList::InsertOrAssign");
  CheckKeyBelongs(view, "BucketList::InsertOrAssign");
  return AddOrAssign(view, nullptr, value);
}

inline bool BucketList::AddOrAssign(std::string_view key, std::string* moved_in,
                                    std::int32_t value) {
  if (index_ != nullptr) {
    return InsertOrAssignIndexed(key, moved_in, value);
  }
  if (Node* found = WalkFor(key); found != nullptr) {
    found->entry.value = value;
    return false;
  }
  Add(key, moved_in, value);
  return true;
}

inline Node* BucketList::WalkFor(std::string_view key) const noexcept {
  for (Node* node = head; node != nullptr; node = node->next) {
    if (detail::SameKey(node->entry.key, key)) {
      return node;
    }
  }
  return nullptr;
}

// The walk returns the value from inside the loop rather than take
// `WalkFor`'s node and test it after: for a few keys, that test alone
// costs a small table's lookup much of its time (the benchmark's small
// tables hold it to its goal).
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
  if (index_ != nullptr) {
    return FindValueIndexed(key);
  }
  Node* node = WalkFor(key);
  return node != nullptr ? &node->entry.value : nullptr;
}

inline const std::int32_t* BucketList::FindValue(
    std::string_view key) const noexcept {
  return const_cast<BucketList*>(this)->FindValue(key);
}

// The successor is taken before a node goes, so the walk never reads freed
// memory; `EraseNode` moves the cursor on past every node it frees and keeps
// the index in step, node by node, so a throwing `pred` leaves both whole.
template <std::predicate<const Entry&> Pred>
std::size_t BucketList::EraseIf(Pred pred) noexcept(
    std::is_nothrow_invocable_v<Pred&, const Entry&>) {
  std::size_t erased = 0;
  for (Node* node = head; node != nullptr;) {
    Node* const next = node->next;
    if (pred(std::as_const(node->entry))) {
      EraseNode(node);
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
  return const_iterator(this, head);
}

inline BucketList::const_iterator BucketList::IteratorAt(
    const Node* node) const noexcept {
  return const_iterator(this, node);
}

inline const Node* BucketList::LocateNode(std::string_view key) const noexcept {
  return index_ != nullptr ? LocateIndexed(key) : WalkFor(key);
}

inline BucketList::const_iterator BucketList::Locate(
    std::string_view key) const noexcept {
  return const_iterator(this, LocateNode(key));
}

inline BucketList::const_iterator BucketList::Locate(
    const char* key) const noexcept {
  return Locate(detail::KeyOf(key, "BucketList::Locate"));
}

// The head is always visible: nothing is newer.
inline detail::VisibleRange<BucketList> BucketList::Visible() const noexcept {
  return {visible_iterator(this, begin()), visible_iterator(this, end()),
          CountKeys()};
}

inline BucketList::const_iterator BucketList::end() const noexcept {
  return const_iterator(this, nullptr);
}

inline void BucketList::SwapContents(BucketList& other) noexcept {
  std::swap(head, other.head);
  std::swap(cursor, other.cursor);
  std::swap(index_, other.index_);
  std::swap(count_, other.count_);
#if LETTER_TABLE_CHECKED
  live_.Swap(other.live_);
#endif
}

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

// A visible range's iterators point into the container, not into the
// range: one that outlives the range is good while the container is.
template <typename Container>
inline constexpr bool std::ranges::enable_borrowed_range<
    letter_table::detail::VisibleRange<Container>> = true;

#endif  // LETTER_TABLE_STORAGE_BUCKET_LIST_H_
