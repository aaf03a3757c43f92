// A map from byte-string keys to 32-bit values with exactly 27 fixed
// buckets, chosen by the key's first byte: one per ASCII letter, case
// ignored, and one for every other key. The table holds its buckets by
// value and through them owns every node. It moves in O(1); it is never
// copied.
//
// The contract, for the table and each of its buckets alike (each keyed
// operation of the table is its bucket's; storage/bucket_list.h adds what
// only a bucket has: its order and its cursor):
//  - Keys are byte strings compared exactly: same length, same bytes, case
//    sensitive; the empty key is an ordinary key. Lookups (`Find`,
//    `FindValue`, `operator[]`, `Remove`, `BucketIndex`, `Bucket`) take
//    any key form (string literal, `const char*`, `std::string`,
//    `std::string_view`) as a `std::string_view`, read it in place and
//    allocate nothing. NUL bytes count in a `std::string` or a view
//    (`"a\0b"sv`); a literal or `const char*` ends at its first NUL, as
//    everywhere in C++.
//  - Inserting (`Insert`, and `TryInsert` or `InsertOrAssign` of an absent
//    key) copies a key the caller keeps exactly once, straight into the
//    node. A moved-in `std::string` becomes the node's key with all its
//    capacity (a 3-byte key with 1 MiB reserved keeps the 1 MiB; call
//    shrink_to_fit first, or pass a view, to store it compactly), and the
//    caller's string is left empty. Where nothing is inserted, a moved-in
//    string stays with the caller, whole.
//  - Duplicates: `Insert` never replaces anything. Inserting a stored key
//    again hides the older value until `Remove` takes the newer one away;
//    `Erase` removes any entry by its position, an older duplicate
//    included, `EraseIf` every entry that a predicate picks. `TryInsert`
//    adds a key only when none is stored; `InsertOrAssign` then sets the
//    newest entry's value instead, and `FindValue` changes it in place.
//    Neither touches a hidden duplicate.
//  - Absence: `Find` and `operator[]` answer NOT_FOUND (-1) for an absent
//    key, which is also a storable value; `FindValue` tells the two apart
//    (null for an absent key). `Remove` of an absent key is a no-op.
//  - Failure: only the inserts (and a bucket's `Current`) can throw, and
//    only std::bad_alloc. Every allocation of an insert comes before
//    anything a caller sees changes, so a throwing one leaves the contents,
//    the cursors and the caller's key (a moved-in string included) exactly
//    as they were; room a crowded bucket's index gained for it stays with
//    the bucket and is freed with it. `EraseIf` throws only what its
//    predicate throws, and the entries erased by then stay erased.
//    Everything else is noexcept and never fails.
//  - Misuse stops the program with one line on standard error,
//    "letter_table::<function>: <reason>", and SIGABRT: in every build,
//    `Erase` of `end()` or of an iterator of another table or bucket, and
//    `Next` or `Current` at the end of a bucket's walk; in a build without
//    NDEBUG (the library's for `Erase`, the caller's for the iterators),
//    also `Erase` of an iterator whose entry was erased (a second erase of
//    one included), and dereferencing or advancing `end()` or a
//    default-constructed iterator. Those Debug checks read no freed
//    memory, so they cost a bucket's walk; where an erased entry's memory
//    went to a new entry of the same bucket, the check cannot tell, as
//    AddressSanitizer's quarantine may not. No type's layout depends on
//    NDEBUG, so a program and a library built either way work together.
//  - Cost: `BucketIndex` reads one byte. `Find`, `FindValue`, `operator[]`,
//    `Remove` and `Erase` are expected O(1) however many keys share a first
//    letter: a bucket walks its chain while it holds up to INDEX_THRESHOLD
//    entries and beyond that indexes its distinct keys (open addressing,
//    XXH3 under a per-process secret, so that no fixed set of keys
//    collides on every machine). The inserts are amortised O(1): into an
//    indexed bucket each hashes the key and probes for it once; when an
//    index is full it rehashes that bucket alone, so the worst single
//    insert costs one bucket's keys, never the table's. `EraseIf` walks
//    every chain; `Count` and `IsEmpty` read the 27 buckets' counts;
//    moving, swapping and `Clear` of an empty table touch the 27 buckets
//    and no node. The 27 buckets never change, and no order ever depends
//    on a hash.
//  - Memory follows the contents: an index that removals leave sparse is
//    rebuilt at the size its keys need, as rarely as growing (a chain
//    going back and forth across a boundary does not resize on every
//    call), so an emptied bucket holds at most about 3.5 times the bytes
//    of a fresh one with the same entries; an index is freed once its
//    chain falls below half of INDEX_THRESHOLD, and by `Clear`. Removals
//    never fail for it: without the memory, an index stays as it was.
//  - Iteration: read-only forward iterators visit bucket 0 to 26, newest
//    first within each bucket, and never touch a bucket's cursor. `Remove`
//    and `Erase` invalidate only iterators to the entry they destroy,
//    `EraseIf` those to each entry it erases, `Clear` all iterators to its
//    entries, inserts none. An entry inserted during an iteration is
//    visited by it exactly when it goes into a later bucket than the one
//    the iteration stands in; into that bucket or an earlier one, never,
//    since it goes in front of its bucket's head.
//  - Moving: a moved or swapped table's nodes, keys and values stay where
//    they are and now belong to the other table, so an address from
//    `FindValue`, `TryInsert` or a bucket's `head` stays valid; each
//    bucket's cursor goes with its entries. Iterators into either table
//    are invalidated (an iterator knows its table, which is what lets
//    `Erase` refuse another's). A moved-from table is empty and ready for
//    use. Move assignment frees what the target held.
//  - Threads: concurrent calls of const member functions (lookups,
//    iteration, and the const queries of the buckets) on one table are
//    safe: none writes anything, and nothing is built lazily. Anything
//    else, a bucket's cursor walk included, needs the caller's own
//    synchronisation.
#ifndef LETTER_TABLE_STORAGE_HASH_TABLE_H_
#define LETTER_TABLE_STORAGE_HASH_TABLE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bucket_list.h"
#include "library.h"  // refuses C++17 and older, before any code here

namespace letter_table {

inline constexpr std::int32_t BUCKET_COUNT = 27;
// The bucket of every key that does not begin with an ASCII letter,
// the empty key included.
inline constexpr std::int32_t OTHER_BUCKET = 26;

namespace detail {

// The bucket of each first byte: 0..25 for 'A'..'Z' and 'a'..'z' (setting
// bit 5 maps the capitals onto the small letters and no other byte onto
// them), OTHER_BUCKET for every other byte.
constexpr std::array<std::uint8_t, 256> BucketsOfBytes() noexcept {
  std::array<std::uint8_t, 256> of{};
  for (std::size_t byte = 0; byte < of.size(); ++byte) {
    const std::size_t lower = byte | 0x20U;
    of[byte] = static_cast<std::uint8_t>(
        lower >= 'a' && lower <= 'z' ? lower - 'a' : OTHER_BUCKET);
  }
  return of;
}

}  // namespace detail

class HashTable {
 public:
  class const_iterator;
  using iterator = const_iterator;

  HashTable() noexcept = default;
  ~HashTable() = default;
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;
  // O(1): the buckets' contents change hands, no node is touched.
  HashTable(HashTable&& other) noexcept;
  HashTable& operator=(HashTable&& other) noexcept;
  void swap(HashTable& other) noexcept;
  friend void swap(HashTable& a, HashTable& b) noexcept { a.swap(b); }

  // 0..25 for a key beginning with A..Z or a..z, else OTHER_BUCKET. Reads the
  // first byte only, as an unsigned byte whatever the signedness of `char`,
  // so bytes 0x80..0xFF land in OTHER_BUCKET too, as does the empty key.
  [[nodiscard]] LETTER_TABLE_EXPORT static std::int32_t BucketIndex(
      std::string_view key) noexcept;

  // The bucket that holds `key` if it is stored: `buckets[BucketIndex(key)]`
  // without the conversion of a signed index.
  [[nodiscard]] const BucketList& Bucket(std::string_view key) const noexcept;
  [[nodiscard]] BucketList& Bucket(std::string_view key) noexcept;

  // Adds `key` with `value` at the head of its bucket.
  void Insert(std::string&& key, std::int32_t value);
  template <KeptKey Key>
  void Insert(const Key& key, std::int32_t value);

  // `Insert`, unless an entry has `key` already: then changes nothing.
  // Returns the address of the value of the newest entry with `key`, the
  // new one or the one found, and whether it inserted. So counting is
  // `++*table.TryInsert(word, 0).first`. An indexed bucket looks a stored
  // key up once; an absent one it looks up, then inserts, a second probe.
  std::pair<std::int32_t*, bool> TryInsert(std::string&& key,
                                           std::int32_t value);
  template <KeptKey Key>
  std::pair<std::int32_t*, bool> TryInsert(const Key& key, std::int32_t value);

  // Sets `key` to `value` in one call, as `table[key] = value` does in
  // other maps: the newest entry with `key` takes `value`, else `key` is
  // inserted as `Insert` would. Returns whether it inserted. An indexed
  // bucket looks the key up once for either.
  bool InsertOrAssign(std::string&& key, std::int32_t value);
  template <KeptKey Key>
  bool InsertOrAssign(const Key& key, std::int32_t value);

  // The newest value stored under `key`, else NOT_FOUND.
  [[nodiscard]] std::int32_t Find(std::string_view key) const noexcept;

  // The address of the value of the newest entry stored under `key`, else
  // null: a stored -1 told from an absent key, and a value to change in
  // place. Writing through it changes what `Find`, `operator[]`, iteration
  // and the bucket's `Current` show.
  // Trap: the address is valid until that entry is removed, and no longer;
  // nothing else the table does, however much it grows, moves it.
  [[nodiscard]] std::int32_t* FindValue(std::string_view key) noexcept;
  [[nodiscard]] const std::int32_t* FindValue(
      std::string_view key) const noexcept;

  // Exactly `Find`; never inserts.
  [[nodiscard]] std::int32_t operator[](std::string_view key) const noexcept;

  // Removes the newest entry stored under `key`; no-op when absent.
  void Remove(std::string_view key) noexcept;

  // Removes the entry at `position`, whatever its key, and returns the
  // iterator to the next entry in table order.
  // Trap: `position` must be this table's and hold an entry; see Misuse.
  LETTER_TABLE_EXPORT const_iterator Erase(const_iterator position) noexcept;

  // Removes every entry for which `pred(entry)` holds, in one walk in table
  // order, and returns how many. The one `pred` sees every entry once.
  // Trap: `pred` must not change the table.
  template <std::predicate<const Entry&> Pred>
  std::size_t EraseIf(Pred pred) noexcept(
      std::is_nothrow_invocable_v<Pred&, const Entry&>);

  // Removes every entry of every bucket; every cursor ends at the end.
  void Clear() noexcept;

  // The entries, duplicates included: the sum of the buckets' own counts,
  // for the table keeps none of its own. O(27).
  [[nodiscard]] std::size_t Count() const noexcept;
  [[nodiscard]] bool IsEmpty() const noexcept;

  // Every entry: bucket 0 to 26, newest first within each.
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;

  // Bucket i holds the keys whose `BucketIndex` is i. Public so that one
  // bucket can be inspected or walked; inserting into a bucket directly
  // puts a key where the table will not look for it.
  std::array<BucketList, BUCKET_COUNT> buckets;

 private:
  static constexpr std::size_t IndexOf(std::string_view key) noexcept;

  // The bucket of each first byte, so that choosing one is a single load.
  static constexpr auto kBucketOf = detail::BucketsOfBytes();
};

// A forward iterator over every entry of a table, skipping empty buckets,
// which knows its table: erasing it from another table stops the program.
// A default-constructed iterator equals `end()`. Dereferencing or
// advancing an end iterator is undefined, as for the standard containers;
// a Debug build stops the program instead.
class HashTable::const_iterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  const_iterator() noexcept = default;

  [[nodiscard]] reference operator*() const noexcept {
    return Entered("HashTable::const_iterator::operator*")->entry;
  }
  [[nodiscard]] pointer operator->() const noexcept {
    return &Entered("HashTable::const_iterator::operator->")->entry;
  }
  const_iterator& operator++() noexcept {
    node_ = Entered("HashTable::const_iterator::operator++")->next;
    if (node_ == nullptr) {
      SkipEmpty(bucket_ + 1);
    }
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
    return a.node_ == b.node_;
  }

 private:
  friend class HashTable;
  // At `node` of bucket `bucket`, or at the first entry after that bucket
  // when `node` is null.
  const_iterator(const BucketList* buckets, std::size_t bucket,
                 const Node* node) noexcept
      : buckets_(buckets), bucket_(bucket), node_(node) {
    if (node_ == nullptr) {
      SkipEmpty(bucket + 1);
    }
  }

  // Moves to the head of the first non-empty bucket from `bucket` on, or to
  // the end.
  void SkipEmpty(std::size_t bucket) noexcept {
    for (; bucket < static_cast<std::size_t>(BUCKET_COUNT); ++bucket) {
      if (buckets_[bucket].head != nullptr) {
        bucket_ = bucket;
        node_ = buckets_[bucket].head;
        return;
      }
    }
    node_ = nullptr;
  }

  [[nodiscard]] const Node* Entered(const char* function) const noexcept {
    return detail::Entered(node_, function);
  }

  const BucketList* buckets_ = nullptr;  // the table's, null by default
  std::size_t bucket_ = 0;
  const Node* node_ = nullptr;
};

// The keyed operations are defined here so that callers inline them: each
// is one byte's test and one call on a bucket.

constexpr std::size_t HashTable::IndexOf(std::string_view key) noexcept {
  return key.empty() ? static_cast<std::size_t>(OTHER_BUCKET)
                     : kBucketOf[static_cast<unsigned char>(key.front())];
}

inline HashTable::HashTable(HashTable&& other) noexcept { swap(other); }

inline HashTable& HashTable::operator=(HashTable&& other) noexcept {
  if (this != &other) {
    Clear();
    swap(other);
  }
  return *this;
}

inline void HashTable::swap(HashTable& other) noexcept {
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    buckets[i].SwapContents(other.buckets[i]);
  }
}

inline const BucketList& HashTable::Bucket(
    std::string_view key) const noexcept {
  return buckets[IndexOf(key)];
}

inline BucketList& HashTable::Bucket(std::string_view key) noexcept {
  return buckets[IndexOf(key)];
}

inline void HashTable::Insert(std::string&& key, std::int32_t value) {
  Bucket(key).Insert(std::move(key), value);
}

template <KeptKey Key>
void HashTable::Insert(const Key& key, std::int32_t value) {
  const std::string_view view(key);
  Bucket(view).Insert(view, value);
}

inline std::pair<std::int32_t*, bool> HashTable::TryInsert(std::string&& key,
                                                           std::int32_t value) {
  return Bucket(key).TryInsert(std::move(key), value);
}

template <KeptKey Key>
std::pair<std::int32_t*, bool> HashTable::TryInsert(const Key& key,
                                                    std::int32_t value) {
  const std::string_view view(key);
  return Bucket(view).TryInsert(view, value);
}

inline bool HashTable::InsertOrAssign(std::string&& key, std::int32_t value) {
  return Bucket(key).InsertOrAssign(std::move(key), value);
}

template <KeptKey Key>
bool HashTable::InsertOrAssign(const Key& key, std::int32_t value) {
  const std::string_view view(key);
  return Bucket(view).InsertOrAssign(view, value);
}

inline std::int32_t HashTable::Find(std::string_view key) const noexcept {
  return Bucket(key).Find(key);
}

inline std::int32_t* HashTable::FindValue(std::string_view key) noexcept {
  return Bucket(key).FindValue(key);
}

inline const std::int32_t* HashTable::FindValue(
    std::string_view key) const noexcept {
  return Bucket(key).FindValue(key);
}

inline std::int32_t HashTable::operator[](std::string_view key) const noexcept {
  return Bucket(key).Find(key);
}

inline void HashTable::Remove(std::string_view key) noexcept {
  Bucket(key).Remove(key);
}

template <std::predicate<const Entry&> Pred>
std::size_t HashTable::EraseIf(Pred pred) noexcept(
    std::is_nothrow_invocable_v<Pred&, const Entry&>) {
  std::size_t erased = 0;
  for (BucketList& bucket : buckets) {
    erased += bucket.EraseIf(std::ref(pred));
  }
  return erased;
}

inline void HashTable::Clear() noexcept {
  for (BucketList& bucket : buckets) {
    bucket.Clear();
  }
}

inline std::size_t HashTable::Count() const noexcept {
  return std::accumulate(buckets.begin(), buckets.end(), std::size_t{0},
                         [](std::size_t sum, const BucketList& bucket) {
                           return sum + bucket.Count();
                         });
}

inline bool HashTable::IsEmpty() const noexcept {
  return std::all_of(buckets.begin(), buckets.end(),
                     [](const BucketList& bucket) { return bucket.IsEmpty(); });
}

inline HashTable::const_iterator HashTable::begin() const noexcept {
  return const_iterator(buckets.data(), 0, buckets[0].head);
}

inline HashTable::const_iterator HashTable::end() const noexcept {
  return const_iterator();
}

}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_HASH_TABLE_H_
