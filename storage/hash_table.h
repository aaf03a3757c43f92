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
//    `FindValue`, `Contains`, `Locate`, `operator[]`, `Remove`,
//    `BucketIndex`, `Bucket`) take any key form (string literal,
//    `const char*`, `std::string`, `std::string_view`), read it in place
//    and allocate nothing. NUL bytes count in a `std::string` or a view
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
//    key, which is also a storable value; `FindValue` (null), `Contains`
//    (false) and `Locate` (`end()`) tell the two apart. `Remove` of an
//    absent key is a no-op.
//  - Visible entries: the newest entry of each key is what lookups see;
//    `Visible()` walks those alone, in the container's order, and
//    `CountKeys()` counts them, where `Count()` counts every entry.
//  - Failure: only the inserts, `Reserve` (and a bucket's `Current`) can
//    throw, and only std::bad_alloc. Every allocation of an insert comes before
//    anything a caller sees changes, so a throwing one leaves the contents,
//    the cursors and the caller's key (a moved-in string included) exactly
//    as they were; room a crowded bucket's index gained for it stays with
//    the bucket and is freed with it. `EraseIf` throws only what its
//    predicate throws, and the entries erased by then stay erased.
//    Everything else is noexcept and never fails.
//  - Misuse stops the program with one line on standard error,
//    "letter_table::<function>: <reason>", and SIGABRT. Every build checks
//    what one compare tells: `Erase` of `end()`, of another table's or
//    bucket's iterator, or into a bucket that holds no entry (a moved-from
//    table's); `Next` or `Current` at the end of a bucket's walk; a null
//    `const char*` key. A build without NDEBUG (the caller's, for what is
//    inline) also stops dereferencing or advancing `end()` or a
//    default-constructed iterator. Whatever the build type, no check costs
//    more than O(1) or reads freed memory; any other use of an invalidated
//    iterator is undefined, as for the standard containers.
//    The checked build (CMake `-D LETTER_TABLE_CHECKED=ON`, which defines
//    LETTER_TABLE_CHECKED to 1 for the library and everything that uses
//    it) stops besides every use (dereferencing, advancing, comparing,
//    erasing) of an iterator whose entry was erased, by `Remove`, `Erase`,
//    `EraseIf` or `Clear`, even where its memory has since gone to a new
//    entry of the same bucket, or whose table was moved from or swapped;
//    and an insert into one of a table's buckets of a key that the table
//    keeps in another. It costs a lookup per use of an iterator and an
//    allocation per entry; its types are its own (storage/library.h), so
//    a program and a library built one each way fail to link.
//    What can only be a mistake does not compile, in any build: a key
//    that is a null pointer constant or a number, and a value that does
//    not convert to std::int32_t without narrowing (a wider or an unsigned
//    integer type, a floating-point type); storage/key.h.
//  - Cost: `BucketIndex` reads one byte. `Find`, `FindValue`, `Contains`,
//    `Locate`, `operator[]`, `Remove` and `Erase` are expected O(1),
//    in every build type, however many keys share a first letter: a bucket
//    walks its chain while it holds up to INDEX_THRESHOLD entries and beyond
//    that indexes its distinct keys (open addressing, XXH3 under a per-process
//    secret, so that no fixed set of keys collides on every machine). The
//    inserts are amortised O(1): into an indexed bucket each hashes the key and
//    probes for it once; when an index is full it rehashes that bucket alone,
//    so the worst single insert costs one bucket's keys, never the table's;
//    room reserved ahead (`Reserve`) spares a known fill every rehash.
//    `EraseIf` walks every chain; `Count`, `IsEmpty` and `CountKeys` read the
//    27 buckets' counts (a short chain's distinct keys counted, at most
//    INDEX_THRESHOLD entries); a step of `Visible()` is O(1);
//    moving, swapping and `Clear` of an empty table touch the 27 buckets
//    and no node. The 27 buckets never change, and no order ever depends
//    on a hash.
//  - Memory follows the contents: an index that removals leave sparse is
//    rebuilt at the size its keys need, as rarely as growing (a chain
//    going back and forth across a boundary does not resize on every
//    call), so an emptied bucket holds at most about 3.5 times the bytes
//    of a fresh one with the same entries; an index is freed once its
//    chain falls below half of INDEX_THRESHOLD, and by `Clear`. Room
//    reserved ahead and never filled goes by the same rule, at the first
//    removal that finds it so. Removals never fail for it: without the
//    memory, an index stays as it was.
//  - Iteration: read-only forward iterators visit bucket 0 to 26, newest
//    first within each bucket, and never touch a bucket's cursor. `Remove`
//    and `Erase` invalidate only iterators to the entry they destroy,
//    `EraseIf` those to each entry it erases, `Clear` all iterators to its
//    entries, inserts none. An entry inserted during an iteration is
//    visited by it exactly when it goes into a later bucket than the one
//    the iteration stands in; into that bucket or an earlier one, never,
//    since it goes in front of its bucket's head. A visible iterator is
//    an iterator (`base()`), invalidated alike.
//  - Moving: a moved or swapped table's nodes, keys and values stay where
//    they are and now belong to the other table, so an address from
//    `FindValue`, `TryInsert` or a bucket's `head` stays valid; each
//    bucket's cursor goes with its entries. Iterators into either table
//    are invalidated: an iterator knows the table it came from by address,
//    which a move or a swap does not change, so only the checked build
//    tells them (Misuse). A moved-from table is empty and ready for use.
//    Move assignment frees what the target held.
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
#include <initializer_list>
#include <iterator>
#include <numeric>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bucket_list.h"
#include "key.h"
#include "library.h"  // refuses C++17 and older, before any code here

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

namespace detail {

// A key written in a list of entries: any key form an insert takes, a null
// `const char*` stopping the program, a null pointer constant or a number
// not compiling.
class ListedKey {
 public:
  // Implicit, as the braces of a list ask.
  template <KeptKey Key>
  // cppcheck-suppress noExplicitConstructor
  ListedKey(const Key& key) noexcept
      : key_(ViewOf(key, "HashTable::HashTable")) {}
  ListedKey(NullOrNumber auto) = delete;  // a key is text: never null, ...
  [[nodiscard]] std::string_view view() const noexcept { return key_; }

 private:
  std::string_view key_;
};

}  // namespace detail

// An entry as a table written down lists it: `{"apple", 1}`. The braces
// hold the value to std::int32_t without narrowing.
struct ListedEntry {
  detail::ListedKey key;
  std::int32_t value;
};

class HashTable {
 public:
  class const_iterator;
  using iterator = const_iterator;
  using visible_iterator = detail::VisibleIterator<HashTable>;

  HashTable() noexcept;
  // A table holding `entries`, inserted in the list's order as `Insert`
  // inserts them, so that a key listed twice keeps its later value
  // visible: `HashTable t{{"apple", 1}, {"pear", 2}}`. Throws
  // std::bad_alloc, with nothing left allocated.
  HashTable(std::initializer_list<ListedEntry> entries);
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
  [[nodiscard]] static std::int32_t BucketIndex(const char* key) noexcept {
    return BucketIndex(detail::KeyOf(key, "HashTable::BucketIndex"));
  }

  // The bucket that holds `key` if it is stored: `buckets[BucketIndex(key)]`
  // without the conversion of a signed index.
  [[nodiscard]] const BucketList& Bucket(std::string_view key) const noexcept;
  [[nodiscard]] BucketList& Bucket(std::string_view key) noexcept;
  [[nodiscard]] const BucketList& Bucket(const char* key) const noexcept {
    return Bucket(detail::KeyOf(key, "HashTable::Bucket"));
  }
  [[nodiscard]] BucketList& Bucket(const char* key) noexcept {
    return Bucket(detail::KeyOf(key, "HashTable::Bucket"));
  }
  // The bucket of the keys that begin with `letter`, any byte:
  // `Bucket('k')`.
  [[nodiscard]] const BucketList& Bucket(char letter) const noexcept {
    return buckets[detail::kBucketOf[static_cast<unsigned char>(letter)]];
  }
  [[nodiscard]] BucketList& Bucket(char letter) noexcept {
    return buckets[detail::kBucketOf[static_cast<unsigned char>(letter)]];
  }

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
  [[nodiscard]] std::int32_t Find(const char* key) const noexcept {
    return Find(detail::KeyOf(key, "HashTable::Find"));
  }

  // The address of the value of the newest entry stored under `key`, else
  // null: a stored -1 told from an absent key, and a value to change in
  // place. Writing through it changes what `Find`, `operator[]`, iteration
  // and the bucket's `Current` show.
  // Trap: the address is valid until that entry is removed, and no longer;
  // nothing else the table does, however much it grows, moves it.
  [[nodiscard]] std::int32_t* FindValue(std::string_view key) noexcept;
  [[nodiscard]] const std::int32_t* FindValue(
      std::string_view key) const noexcept;
  [[nodiscard]] std::int32_t* FindValue(const char* key) noexcept {
    return FindValue(detail::KeyOf(key, "HashTable::FindValue"));
  }
  [[nodiscard]] const std::int32_t* FindValue(const char* key) const noexcept {
    return FindValue(detail::KeyOf(key, "HashTable::FindValue"));
  }

  // Exactly `Find`; never inserts.
  [[nodiscard]] std::int32_t operator[](std::string_view key) const noexcept;
  [[nodiscard]] std::int32_t operator[](const char* key) const noexcept {
    return (*this)[detail::KeyOf(key, "HashTable::operator[]")];
  }

  // Whether an entry is stored under `key`.
  [[nodiscard]] bool Contains(std::string_view key) const noexcept;
  [[nodiscard]] bool Contains(const char* key) const noexcept {
    return Contains(detail::KeyOf(key, "HashTable::Contains"));
  }

  // The iterator at the newest entry stored under `key`, else `end()`: the
  // entry itself, to read its key or to `Erase` it. A lookup's cost.
  [[nodiscard]] const_iterator Locate(std::string_view key) const noexcept;
  [[nodiscard]] const_iterator Locate(const char* key) const noexcept;

  // Removes the newest entry stored under `key`; no-op when absent.
  void Remove(std::string_view key) noexcept;
  void Remove(const char* key) noexcept {
    Remove(detail::KeyOf(key, "HashTable::Remove"));
  }

  // Removes the entry at `position`, whatever its key, and returns the
  // iterator to the next entry in table order.
  // REQUIRES: `position` is an iterator of this table at an entry; see
  // Misuse above for what stops the program.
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
  // The same, by the names generic code asks: `std::ranges::size`,
  // `std::size` and `std::empty` take a table.
  [[nodiscard]] std::size_t size() const noexcept { return Count(); }
  [[nodiscard]] bool empty() const noexcept { return IsEmpty(); }

  // The distinct keys, each counted once however often it is stored: the
  // entries `Visible()` shows. O(27 * INDEX_THRESHOLD) at most.
  [[nodiscard]] std::size_t CountKeys() const noexcept;

  // Room ahead for `keys`, a range of keys in any form an insert takes,
  // each counted in the bucket it falls in: each bucket is given room for
  // the distinct keys it holds and those of `keys` that fall in it
  // (`BucketList::Reserve`), so that inserting them grows nothing. Counts
  // every key of the range, a key twice included, and reads only their
  // first bytes. Throws std::bad_alloc with the entries as they were;
  // room the buckets had by then stays theirs.
  template <std::ranges::input_range Keys>
  requires KeptKey<std::ranges::range_value_t<Keys>>
  void Reserve(Keys&& keys);

  // Every entry: bucket 0 to 26, newest first within each.
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;

  // The entries that lookups see: the newest entry of each key, in table
  // order, as a sized range of `CountKeys()` entries, at O(1) a step
  // (BucketList::Visible).
  [[nodiscard]] detail::VisibleRange<HashTable> Visible() const noexcept;

  // Whether the entry at `position` is hidden by a newer one with its key.
  // REQUIRES: `position` is an iterator of this table at an entry.
  [[nodiscard]] bool IsHidden(const_iterator position) const noexcept;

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
  static auto BucketIndex(detail::NullOrNumber auto&&) = delete;
  auto Bucket(detail::NullOrNumber auto&&) = delete;
  auto Bucket(detail::NullOrNumber auto&&) const = delete;
  auto Find(detail::NullOrNumber auto&&) const = delete;
  auto FindValue(detail::NullOrNumber auto&&) = delete;
  auto FindValue(detail::NullOrNumber auto&&) const = delete;
  auto operator[](detail::NullOrNumber auto&&) const = delete;
  auto Remove(detail::NullOrNumber auto&&) = delete;
  auto Contains(detail::NullOrNumber auto&&) const = delete;
  auto Locate(detail::NullOrNumber auto&&) const = delete;

  // Bucket i holds the keys whose `BucketIndex` is i. Public so that one
  // bucket can be inspected or walked; inserting into a bucket directly
  // puts a key where the table will not look for it, which a checked
  // build refuses.
  std::array<BucketList, BUCKET_COUNT> buckets;

 private:
  static constexpr std::size_t IndexOf(std::string_view key) noexcept {
    return detail::BucketOf(key);
  }
};

// A forward iterator over every entry of a table, skipping empty buckets,
// which knows its table: erasing it from another table stops the program.
// A default-constructed iterator equals `end()`. Dereferencing or
// advancing an end iterator is undefined, as for the standard containers;
// a Debug build stops the program instead, and a checked build also stops
// every use of an iterator whose entry is gone (Misuse, above).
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
    Restamp();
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
    a.Check("HashTable::const_iterator::operator==");
    b.Check("HashTable::const_iterator::operator==");
#endif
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
    Restamp();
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

  // A checked build notes what the iterator's bucket holds at its node.
  void Restamp() noexcept {
#if LETTER_TABLE_CHECKED
    if (node_ != nullptr) {
      stamp_ = buckets_[bucket_].live_.StampOf(node_);
    }
#endif
  }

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
    if (node_ != nullptr) {
      buckets_[bucket_].live_.Check(node_, stamp_, function);
    }
  }
#endif

  const BucketList* buckets_ = nullptr;  // the table's, null by default
  std::size_t bucket_ = 0;
  const Node* node_ = nullptr;
#if LETTER_TABLE_CHECKED
  detail::Stamp stamp_;
#endif
};

// The keyed operations are defined here so that callers inline them: each
// is one byte's test and one call on a bucket.

// A checked build tells each bucket its number, which holds an insert
// into it to the keys that belong there.
inline HashTable::HashTable() noexcept {
#if LETTER_TABLE_CHECKED
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    buckets[i].letter_ = static_cast<std::int32_t>(i);
  }
#endif
}

inline HashTable::HashTable(HashTable&& other) noexcept : HashTable() {
  swap(other);
}

inline HashTable::HashTable(std::initializer_list<ListedEntry> entries)
    : HashTable() {
  for (const ListedEntry& entry : entries) {
    Insert(entry.key.view(), entry.value);
  }
}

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
  const std::string_view view = detail::ViewOf(key, "HashTable::Insert");
  Bucket(view).Insert(view, value);
}

inline std::pair<std::int32_t*, bool> HashTable::TryInsert(std::string&& key,
                                                           std::int32_t value) {
  return Bucket(key).TryInsert(std::move(key), value);
}

template <KeptKey Key>
std::pair<std::int32_t*, bool> HashTable::TryInsert(const Key& key,
                                                    std::int32_t value) {
  const std::string_view view = detail::ViewOf(key, "HashTable::TryInsert");
  return Bucket(view).TryInsert(view, value);
}

inline bool HashTable::InsertOrAssign(std::string&& key, std::int32_t value) {
  return Bucket(key).InsertOrAssign(std::move(key), value);
}

template <KeptKey Key>
bool HashTable::InsertOrAssign(const Key& key, std::int32_t value) {
  const std::string_view view =
      detail::ViewOf(key, "HashTable::InsertOrAssign");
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

inline bool HashTable::Contains(std::string_view key) const noexcept {
  return Bucket(key).Contains(key);
}

inline HashTable::const_iterator HashTable::Locate(
    std::string_view key) const noexcept {
  const std::size_t bucket = IndexOf(key);
  const Node* const node = buckets[bucket].LocateNode(key);
  return node != nullptr ? const_iterator(buckets.data(), bucket, node) : end();
}

inline HashTable::const_iterator HashTable::Locate(
    const char* key) const noexcept {
  return Locate(detail::KeyOf(key, "HashTable::Locate"));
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

inline std::size_t HashTable::CountKeys() const noexcept {
  return std::accumulate(buckets.begin(), buckets.end(), std::size_t{0},
                         [](std::size_t sum, const BucketList& bucket) {
                           return sum + bucket.CountKeys();
                         });
}

template <std::ranges::input_range Keys>
requires KeptKey<std::ranges::range_value_t<Keys>>
void HashTable::Reserve(Keys&& keys) {
  std::array<std::size_t, BUCKET_COUNT> coming{};
  for (const auto& key : keys) {
    ++coming[IndexOf(detail::ViewOf(key, "HashTable::Reserve"))];
  }
  for (std::size_t bucket = 0; bucket < buckets.size(); ++bucket) {
    if (coming[bucket] != 0) {
      buckets[bucket].Reserve(buckets[bucket].CountKeys() + coming[bucket]);
    }
  }
}

inline bool HashTable::IsHidden(const_iterator position) const noexcept {
  const BucketList& bucket = buckets[position.bucket_];
  return bucket.IsHidden(bucket.IteratorAt(position.node_));
}

// The first entry of the table is its first bucket's head: visible.
inline detail::VisibleRange<HashTable> HashTable::Visible() const noexcept {
  return {visible_iterator(this, begin()), visible_iterator(this, end()),
          CountKeys()};
}

inline HashTable::const_iterator HashTable::begin() const noexcept {
  return const_iterator(buckets.data(), 0, buckets[0].head);
}

inline HashTable::const_iterator HashTable::end() const noexcept {
  return const_iterator();
}

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_HASH_TABLE_H_
