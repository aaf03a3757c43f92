// What tests and debuggers may read of a bucket's index. Private to the
// library, like the index itself: not installed, not part of any
// interface, and defined in debug_access.cpp, which only the builds of the
// library that tests link compile.
#ifndef LETTER_TABLE_STORAGE_INTERNAL_DEBUG_ACCESS_H_
#define LETTER_TABLE_STORAGE_INTERNAL_DEBUG_ACCESS_H_

#include <letter_table/storage/bucket_list.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "chain_index.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

struct DebugAccess {
  // The bucket's index, null while its chain is short.
  static const ChainIndex* Index(const BucketList& list) noexcept {
    return list.index_;
  }

  // What a bucket's index holds; all zero without one.
  struct Shape {
    std::size_t capacity = 0;  // slots of the key table
    std::size_t keys = 0;      // distinct keys
    std::size_t tombstones = 0;
    std::size_t room = 0;           // new keys it takes before it must grow
    std::size_t links = 0;          // nodes of keys stored more than once
    std::size_t link_room = 0;      // links it takes before they must grow
    std::size_t link_capacity = 0;  // slots of the link table
  };
  static Shape ShapeOf(const BucketList& list) noexcept;

  // The first difference between the bucket's count, its index and its
  // chain, "" when they agree: the links both ways (the head's `prev`
  // null, each node its `next`'s `prev`), read no further than the count;
  // the count kept; an index wherever the chain has passed the threshold;
  // every distinct key in exactly one slot under its tag, naming its newest
  // node, reachable by its probe; every duplicate linked in chain order;
  // each table's counts kept. O(n), and it allocates.
  static std::string Audit(const BucketList& list);

  // The key slot that holds `key` in the bucket's index, found by the
  // index's own probe; kNoSlot without an index or without the key. Where
  // a key lands depends on the process's secret.
  static constexpr std::size_t kNoSlot = ~std::size_t{0};
  static std::size_t SlotOf(const BucketList& list, std::string_view key);

  // Makes the process's secret from `seed` in place of its own, so that a
  // run lays its keys out as the run whose seed it was did; false, with
  // nothing changed, once the secret is made. Trap: an index filed under
  // the secret it replaced would be lost, so this must come before any
  // index, and before any other thread.
  static bool ReplaySecret(const index_detail::Seed& seed) noexcept;

 private:
  // A chain as `Audit` reads it, and the audit of each of an index's
  // tables against it.
  struct Chain;
  static Chain Read(const BucketList& list);
  static std::string AuditKeySlots(const ChainIndex& index, const Chain& chain);
  static std::string AuditLinks(const ChainIndex& index, const Chain& chain);
};

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_INTERNAL_DEBUG_ACCESS_H_
