// A bucket's out-of-line operations: those of a bucket with an index,
// removal, clearing, and the calls that stop the program on a misuse.
#include <letter_table/storage/bucket_list.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#if LETTER_TABLE_CHECKED
#include <atomic>
#endif

#include "internal/chain_index.h"

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

namespace {

constexpr const char* kNoEntry = "the iterator is end(), which holds no entry";

}  // namespace

#if LETTER_TABLE_CHECKED
std::uint64_t detail::NewContents() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
#endif

// A checked build fills a node's memory with a pattern before it goes
// back to the allocator, so that a read of a freed node yields pointers
// that lead nowhere and fail fast, rather than the values it held.
inline void BucketList::Dispose(Node* node) noexcept {
#if LETTER_TABLE_CHECKED
  live_.Drop(node);
  node->~Node();
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(node);
  std::fill_n(bytes, sizeof(Node), static_cast<unsigned char>(0xA5));
#if defined(__GNUC__)
  // Keeps the stores, which the compiler would otherwise drop as dead
  // before the memory is freed.
  asm volatile("" : : "r"(bytes) : "memory");
#endif
  ::operator delete(static_cast<void*>(node));
#else
  delete node;
#endif
}

void BucketList::Clear() noexcept {
  while (head != nullptr) {
    Node* doomed = head;
    head = head->next;
    Dispose(doomed);
  }
  cursor = nullptr;
  count_ = 0;
  delete std::exchange(index_, nullptr);
}

std::int32_t BucketList::FindIndexed(std::string_view key) const noexcept {
  const Node* const node = index_->Find(key);
  return node != nullptr ? node->entry.value : NOT_FOUND;
}

std::int32_t* BucketList::FindValueIndexed(
    std::string_view key) const noexcept {
  Node* const node = index_->Find(key);
  return node != nullptr ? &node->entry.value : nullptr;
}

const Node* BucketList::LocateIndexed(std::string_view key) const noexcept {
  return index_->Find(key);
}

std::size_t BucketList::CountKeys() const noexcept {
  if (index_ != nullptr) {
    return index_->CountKeys();
  }
  std::size_t keys = 0;
  for (const Node* node = head; node != nullptr; node = node->next) {
    keys += IsHidden(IteratorAt(node)) ? 0U : 1U;
  }
  return keys;
}

// A short chain is walked down to the node for a newer one with its key;
// an index knows each key's newest node.
bool BucketList::IsHidden(const_iterator position) const noexcept {
  const Node* const node = position.node_;
  if (index_ != nullptr) {
    return index_->IsHidden(node);
  }
  for (const Node* newer = head; newer != node; newer = newer->next) {
    if (detail::SameKey(newer->entry.key, node->entry.key)) {
      return true;
    }
  }
  return false;
}

void BucketList::Reserve(std::size_t keys) {
  if (index_ != nullptr) {
    index_->Reserve(keys);
  } else if (keys > INDEX_THRESHOLD) {
    index_ = ChainIndex::Build(head, count_, keys);
  }
}

// The steps of an indexed bucket's inserts: each of them has the index's
// room first (the index built first when the chain has just reached the
// threshold), then the node; only then does anything that a caller sees
// change, and nothing after that can fail.
struct BucketList::IndexedSteps {
  // Links a new node with `key`, for which `prepared` was made, and
  // commits it to the index; returns it.
  static Node* AddNode(BucketList& list, std::string_view key,
                       std::string* moved_in, std::int32_t value,
                       const ChainIndex::Prepared& prepared) {
    Node* const node = list.NewNode(key, moved_in, value);
    list.LinkFront(node);
    list.index_->Commit(node, prepared);
    return node;
  }

  // `TryInsert` of a short key that the probe found absent: hashed again,
  // rather than have the probe hold its hash aside.
  LETTER_TABLE_OUT_OF_LINE static std::int32_t* AddAbsentKey(
      BucketList& list, std::string_view key, std::string* moved_in) {
    const ChainIndex::Prepared prepared =
        list.index_->PrepareNewKey(index_detail::HashShortKey(key));
    AddNode(list, key, moved_in, 0, prepared);
    return nullptr;
  }

  // `TryInsert` by the whole probe at once: the stored key's value, else
  // null, the key inserted.
  LETTER_TABLE_OUT_OF_LINE static std::int32_t* TryAdd(BucketList& list,
                                                       std::string_view key,
                                                       std::string* moved_in) {
    const ChainIndex::Prepared prepared =
        list.index_->PrepareInsert(key, ChainIndex::IfStored::kKeep);
    if (prepared.stored != nullptr) {
      return &prepared.stored->entry.value;
    }
    AddNode(list, key, moved_in, 0, prepared);
    return nullptr;
  }
};

void BucketList::InsertIndexed(std::string_view key, std::string* moved_in,
                               std::int32_t value) {
  if (index_ == nullptr) {
    index_ = ChainIndex::Build(head, count_, count_);
  }
  IndexedSteps::AddNode(
      *this, key, moved_in, value,
      index_->PrepareInsert(key, ChainIndex::IfStored::kHide));
}

// One probe, whose hit returns at once: a stored key, the common case of
// counting, costs no more than `FindValue`. Every other outcome is a jump
// to a function of its own, so that the probe holds nothing aside for it:
// no value is handed in, an absent key's insert hashes the key again, and
// a longer probe or key takes the whole probe. (Each holding would cost
// every hit a saved register.)
std::int32_t* BucketList::TryInsertIndexed(std::string_view key) {
  if (key.size() <= index_detail::kShortKey) {
    const ChainIndex::FirstGroup first =
        index_->ProbeFirstGroup(key, index_detail::HashShortKey(key));
    if (first.found != nullptr) {
      return &first.found->entry.value;
    }
    if (first.ended) {
      return IndexedSteps::AddAbsentKey(*this, key, nullptr);
    }
  }
  return IndexedSteps::TryAdd(*this, key, nullptr);
}

// A moved-in key, rarer, takes the whole probe at once.
std::int32_t* BucketList::TryInsertIndexed(std::string* moved_in) {
  return IndexedSteps::TryAdd(*this, *moved_in, moved_in);
}

// One probe, whether the key is stored or not.
bool BucketList::InsertOrAssignIndexed(std::string_view key,
                                       std::string* moved_in,
                                       std::int32_t value) {
  const ChainIndex::Prepared prepared =
      index_->PrepareInsert(key, ChainIndex::IfStored::kKeep);
  if (prepared.stored != nullptr) {
    prepared.stored->entry.value = value;
    return false;
  }
  IndexedSteps::AddNode(*this, key, moved_in, value, prepared);
  return true;
}

// An indexed bucket finds the node and lets it go in one probe.
void BucketList::Remove(std::string_view key) noexcept {
  Node* const found = index_ != nullptr ? index_->Forget(key) : WalkFor(key);
  if (found != nullptr) {
    Unlink(found);
    Dispose(found);
    RefitIndex();
  }
}

void BucketList::EraseNode(Node* node) noexcept {
  if (index_ != nullptr) {
    index_->Forget(node);
  }
  Unlink(node);
  Dispose(node);
  RefitIndex();
}

inline void BucketList::Unlink(Node* node) noexcept {
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    head = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  }
  if (cursor == node) {
    cursor = node->next;
  }
  --count_;
}

// Freed well below the threshold, so that a chain going back and forth
// across it does not build and free an index on every call; above it,
// rebuilt smaller once sparse.
inline void BucketList::RefitIndex() noexcept {
  if (index_ == nullptr) {
    return;
  }
  if (count_ < INDEX_THRESHOLD / 2) {
    delete std::exchange(index_, nullptr);
  } else {
    index_->ShrinkIfSparse();
  }
}

// Every build refuses what costs one compare to tell: a bucket with
// nothing to erase (a moved-from table's). No build walks the chain: what
// a checked build refuses besides, its callers ask of `live_`, which reads
// no node.
Node* BucketList::Erasable(const Node* node,
                           const char* function) const noexcept {
  if (count_ == 0) {
    detail::Stop(function,
                 "the bucket holds no entry: the iterator's entry was "
                 "erased, or its table moved from");
  }
  // The list's own writable link to the node: its predecessor's, or the
  // head.
  return node->prev != nullptr ? node->prev->next : head;
}

BucketList::const_iterator BucketList::Erase(const_iterator position) noexcept {
  if (position.node_ == nullptr) {
    detail::Stop("BucketList::Erase", kNoEntry);
  }
  if (position.list_ != this) {
    detail::Stop("BucketList::Erase", "the iterator is another bucket's");
  }
#if LETTER_TABLE_CHECKED
  live_.Check(position.node_, position.stamp_, "BucketList::Erase");
#endif
  Node* const node = Erasable(position.node_, "BucketList::Erase");
  Node* const next = node->next;
  EraseNode(node);
  return const_iterator(this, next);
}

// At the end there is no node: carrying on would read through a null
// cursor. A checked build also holds the cursor to the bucket's own nodes,
// which only a fault of the library's own could break.
void BucketList::CheckCursor(const char* function) const noexcept {
  if (cursor == nullptr) {
    detail::Stop(function, "the cursor is at the end (check AtEnd first)");
  }
#if LETTER_TABLE_CHECKED
  if (live_.SerialOf(cursor) == 0) {
    detail::Stop(function, "the cursor is on a node the bucket does not hold");
  }
#endif
}

void BucketList::Next() noexcept {
  CheckCursor("BucketList::Next");
  cursor = cursor->next;
}

Entry BucketList::Current() const {
  CheckCursor("BucketList::Current");
  return cursor->entry;
}

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table
