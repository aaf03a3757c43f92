// The checks an iterator's use meets: that it holds an entry at all, in
// every build without NDEBUG; and in a checked build (storage/library.h),
// that its entry is still stored, in the table it came from.
#ifndef LETTER_TABLE_STORAGE_CHECKS_H_
#define LETTER_TABLE_STORAGE_CHECKS_H_

#include <cstdint>
#include <utility>

#include "library.h"
#include "node.h"

#if LETTER_TABLE_CHECKED
#include <unordered_map>
#endif

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace detail {

// An iterator's node, null at the end, which a build without NDEBUG or a
// checked build checks is there before `function` reads through it.
inline const Node* Entered(const Node* node, const char* function) noexcept {
#if !defined(NDEBUG) || LETTER_TABLE_CHECKED
  if (node == nullptr) {
    Stop(function, "the iterator is end() or default-constructed");
  }
#else
  static_cast<void>(function);
#endif
  return node;
}

#if LETTER_TABLE_CHECKED

// What an iterator of a checked build holds of its bucket beside its node:
// which contents the bucket had, and the serial its node had there, when
// the iterator came to the node. Serial 0 is no node's.
struct Stamp {
  std::uint64_t contents = 0;
  std::uint64_t serial = 0;
};

// A fresh identity for a bucket's contents, never given out before in the
// process. Defined in the library, so that a program and the library
// count alike.
LETTER_TABLE_EXPORT std::uint64_t NewContents() noexcept;

// What a checked build's bucket knows of its own nodes, read without
// reading any node: freed memory may since have gone to anything, a new
// node of the same bucket included. Each node linked into the bucket has a
// serial of its own, never reused within these contents; the contents
// have an identity that a table's move or swap hands over with them, so
// that an iterator from before the move names contents its bucket no
// longer has. Costs an allocation per node, its entry here, and a lookup
// per use of an iterator; lookups only read, so concurrent readers stay
// safe.
class LiveNodes {
 public:
  LiveNodes() noexcept : contents_(NewContents()) {}

  // Files `node`, whose memory is had but which holds nothing yet, and
  // gives it the next serial. Throws std::bad_alloc with nothing filed.
  void Add(const Node* node) { serials_.emplace(node, ++last_serial_); }
  void Drop(const Node* node) noexcept { serials_.erase(node); }
  void DropAll() noexcept { serials_.clear(); }

  // The serial of `node`, 0 unless it is one of this bucket's nodes.
  [[nodiscard]] std::uint64_t SerialOf(const Node* node) const noexcept {
    const auto found = serials_.find(node);
    return found != serials_.end() ? found->second : 0;
  }
  [[nodiscard]] Stamp StampOf(const Node* node) const noexcept {
    return {contents_, node != nullptr ? SerialOf(node) : 0};
  }

  // Stops `function` unless `stamp`, an iterator's at `node`, still holds:
  // the same contents, and for a node, the node with the same serial.
  void Check(const Node* node, const Stamp& stamp,
             const char* function) const noexcept {
    if (stamp.contents != contents_) {
      Stop(function, "the iterator's table was moved from or swapped");
    }
    if (node != nullptr &&
        (stamp.serial == 0 || SerialOf(node) != stamp.serial)) {
      Stop(function, "the iterator's entry was erased");
    }
  }

  // What a table's move or swap does: the contents change hands.
  void Swap(LiveNodes& other) noexcept {
    serials_.swap(other.serials_);
    std::swap(last_serial_, other.last_serial_);
    std::swap(contents_, other.contents_);
  }

 private:
  std::unordered_map<const Node*, std::uint64_t> serials_;
  std::uint64_t last_serial_ = 0;
  std::uint64_t contents_;
};

#endif  // LETTER_TABLE_CHECKED

}  // namespace detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

#endif  // LETTER_TABLE_STORAGE_CHECKS_H_
