// The checks that tests make of a bucket and its index. Compiled only into
// the builds of the library that tests link, never into the one installed.
// They read the index through its own tables and functions: nothing of the
// index is computed here a second time.
#include "debug_access.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN

namespace {

using index_detail::DupLink;
using index_detail::kDeleted;
using index_detail::Table;

template <typename Slot, typename HashOf>
std::size_t Tombstones(const Table<Slot, HashOf>& table) {
  std::size_t tombstones = 0;
  for (std::size_t i = 0; i < table.capacity(); ++i) {
    tombstones += table.ControlAt(i) == kDeleted ? 1U : 0U;
  }
  return tombstones;
}

// The first disagreement between a table's control bytes and its counts.
template <typename Slot, typename HashOf>
std::string AuditCounts(const Table<Slot, HashOf>& table, const char* name) {
  std::size_t full = 0;
  for (std::size_t i = 0; i < table.capacity(); ++i) {
    full += table.ControlAt(i) >= 0 ? 1U : 0U;
  }
  const std::size_t tombstones = Tombstones(table);
  const std::size_t max_load =
      table.capacity() == 0 ? 0 : index_detail::MaxLoad(table.capacity());
  // Each full slot and each tombstone took one of the max_load slots that
  // may be filled; the rest are growth left. Compared without a sum, which
  // would let a growth_left wrapped below zero pass.
  if (full == table.size() && full + tombstones <= max_load &&
      table.growth_left() == max_load - full - tombstones) {
    return "";
  }
  std::ostringstream diff;
  diff << "the " << name << " holds " << full << " full slots and "
       << tombstones << " tombstones, but counts " << table.size()
       << " full and " << table.growth_left() << " to grow";
  return diff.str();
}

}  // namespace

DebugAccess::Shape DebugAccess::ShapeOf(const BucketList& list) noexcept {
  Shape shape;
  if (list.index_ == nullptr) {
    return shape;
  }
  const ChainIndex::KeyTable& keys = list.index_->keys_;
  shape.capacity = keys.capacity();
  shape.keys = keys.size();
  shape.tombstones = Tombstones(keys);
  shape.room = keys.growth_left();
  const auto& links = list.index_->links_.table();
  shape.links = links.size();
  shape.link_room = links.growth_left();
  shape.link_capacity = links.capacity();
  return shape;
}

std::size_t DebugAccess::SlotOf(const BucketList& list, std::string_view key) {
  if (list.index_ == nullptr) {
    return kNoSlot;
  }
  const ChainIndex::KeyTable& keys = list.index_->keys_;
  Node* const* slot = keys.Find(index_detail::KeySought{key});
  return slot != nullptr ? keys.PositionOf(slot) : kNoSlot;
}

bool DebugAccess::ReplaySecret(const index_detail::Seed& seed) noexcept {
  // All zero until it is first made (index_hash.h): from then on an index
  // may be filed under it.
  const auto& secret = index_detail::g_secret;
  if (std::any_of(std::begin(secret), std::end(secret),
                  [](unsigned char byte) { return byte != 0; })) {
    return false;
  }
  index_detail::MakeSecret();  // spent, so that no index makes it again
  index_detail::MakeSecretFrom(seed);
  return true;
}

// A bucket's chain as the audit reads it: each key's nodes, newest first,
// the keys in the order they first come, and every node; and the first
// link that does not lead back, if any.
struct DebugAccess::Chain {
  std::unordered_map<std::string, std::vector<const Node*>> by_key;
  std::vector<const std::string*> keys;
  std::unordered_set<const Node*> nodes;
  std::size_t length = 0;  // walked, at most one past the count
  std::string broken;      // the first wrong link, "" when none is
};

// Walks forward no further than one past the count, so that a cycle ends,
// and checks each link against its twin on the way: the head's `prev` is
// null, and each node's `next` has the node as its `prev`.
DebugAccess::Chain DebugAccess::Read(const BucketList& list) {
  Chain chain;
  if (list.head != nullptr && list.head->prev != nullptr) {
    chain.broken = "the head's prev is not null";
  }
  for (const Node* node = list.head; node != nullptr; node = node->next) {
    if (++chain.length > list.count_) {
      break;  // longer than counted, or a cycle
    }
    if (chain.broken.empty() && node->next != nullptr &&
        node->next->prev != node) {
      chain.broken = "the prev of node " + std::to_string(chain.length) +
                     " is not node " + std::to_string(chain.length - 1);
    }
    auto [it, added] = chain.by_key.try_emplace(node->entry.key);
    if (added) {
      chain.keys.push_back(&it->first);
    }
    it->second.push_back(node);
    chain.nodes.insert(node);
  }
  return chain;
}

// Every slot names a node of the chain (checked before the node is read),
// the newest with its key, under its tag; and the table holds one slot a
// key.
std::string DebugAccess::AuditKeySlots(const ChainIndex& index,
                                       const Chain& chain) {
  const ChainIndex::KeyTable& table = index.keys_;
  if (std::string counts = AuditCounts(table, "key table"); !counts.empty()) {
    return counts;
  }
  std::ostringstream diff;
  if (table.size() != chain.by_key.size()) {
    diff << "the key table holds " << table.size() << " keys, the chain "
         << chain.by_key.size();
    return diff.str();
  }
  for (std::size_t i = 0; i < table.capacity(); ++i) {
    if (table.ControlAt(i) < 0) {
      continue;
    }
    const Node* node = table[i];
    if (chain.nodes.count(node) == 0) {
      diff << "slot " << i << " names a node that is not in the chain";
      return diff.str();
    }
    const auto found = chain.by_key.find(node->entry.key);
    if (found == chain.by_key.end() || found->second.front() != node) {
      diff << "slot " << i << " names a node that is not the newest with "
           << "its key";
      return diff.str();
    }
    if (table.ControlAt(i) !=
        index_detail::TagOf(index_detail::ByKey{}(node))) {
      diff << "slot " << i << " has a wrong tag";
      return diff.str();
    }
  }
  return "";
}

// Every key is found by its own probe; every duplicate is linked to its
// neighbours in chain order, and a key stored once has no link; the link
// table holds those links and no more.
std::string DebugAccess::AuditLinks(const ChainIndex& index,
                                    const Chain& chain) {
  std::ostringstream diff;
  std::size_t links = 0;
  for (const std::string* key : chain.keys) {
    const std::vector<const Node*>& nodes = chain.by_key.at(*key);
    if (index.Find(*key) != nodes.front()) {
      diff << "the probe for a key of length " << key->size()
           << " does not reach its newest node";
      return diff.str();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const DupLink* link = index.links_.LinkOf(nodes[i]);
      if (nodes.size() == 1) {
        if (link != nullptr) {
          diff << "a key stored once has a duplicate link";
          return diff.str();
        }
        continue;
      }
      const Node* newer = i == 0 ? nullptr : nodes[i - 1];
      const Node* older = i + 1 == nodes.size() ? nullptr : nodes[i + 1];
      if (link == nullptr || link->newer != newer || link->older != older) {
        diff << "duplicate " << i << " of " << nodes.size()
             << " of a key is linked out of chain order";
        return diff.str();
      }
      ++links;
    }
  }
  if (std::string counts = AuditCounts(index.links_.table(), "link table");
      !counts.empty()) {
    return counts;
  }
  if (index.links_.table().size() != links) {
    diff << "the link table holds " << index.links_.table().size()
         << " links, expected " << links;
  }
  return diff.str();
}

// The count kept, an index wherever the chain has passed the threshold,
// then the index itself. (A shorter chain keeps one for room reserved, or
// until it falls below half the threshold: ChainIndexTest holds those.)
std::string DebugAccess::Audit(const BucketList& list) {
  const Chain chain = Read(list);
  if (!chain.broken.empty()) {
    return chain.broken;
  }
  std::ostringstream diff;
  if (chain.length != list.count_) {
    diff << "the count is " << list.count_ << ", the chain holds "
         << (chain.length > list.count_ ? "more"
                                        : std::to_string(chain.length));
    return diff.str();
  }
  if (list.index_ == nullptr) {
    if (chain.nodes.size() > INDEX_THRESHOLD) {
      diff << "a chain of " << chain.nodes.size() << " has no index";
    }
    return diff.str();
  }
  if (std::string keys = AuditKeySlots(*list.index_, chain); !keys.empty()) {
    return keys;
  }
  return AuditLinks(*list.index_, chain);
}

LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table
