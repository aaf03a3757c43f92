// What tests and debuggers may read of a bucket's index. Private to the
// library, like the index itself: not installed, not part of any
// interface, and reachable only from a build that links the library
// statically (the functions behind it are not exported).
#ifndef LETTER_TABLE_STORAGE_DEBUG_ACCESS_H_
#define LETTER_TABLE_STORAGE_DEBUG_ACCESS_H_

#include <cstddef>
#include <sstream>
#include <string>

#include "bucket_list.h"
#include "chain_index.h"

namespace letter_table {

struct DebugAccess {
  // The bucket's index, null while its chain is short.
  static const ChainIndex* Index(const BucketList& list) noexcept {
    return list.index_;
  }

  // What the index holds; all zero without one.
  static ChainIndex::Shape ShapeOf(const BucketList& list) noexcept {
    return list.index_ != nullptr ? list.index_->ShapeOf()
                                  : ChainIndex::Shape{};
  }

  // The first difference between the bucket's count, its index and its
  // chain: the count kept, an index exactly when the chain has passed the
  // threshold and not since fallen below half of it, and the index's own
  // audit. "" when they agree.
  static std::string Audit(const BucketList& list) {
    std::size_t length = 0;
    for (const Node* node = list.head; node != nullptr; node = node->next) {
      ++length;
    }
    std::ostringstream diff;
    if (length != list.count_) {
      diff << "the count is " << list.count_ << ", the chain holds " << length;
    } else if (list.index_ == nullptr && length > INDEX_THRESHOLD) {
      diff << "a chain of " << length << " has no index";
    } else if (list.index_ != nullptr && length < INDEX_THRESHOLD / 2) {
      diff << "a chain of " << length << " keeps its index";
    } else if (list.index_ != nullptr) {
      return list.index_->Audit(list.head);
    }
    return diff.str();
  }
};

}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_DEBUG_ACCESS_H_
