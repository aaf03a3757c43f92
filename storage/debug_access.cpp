// The checks that tests make of a bucket and its index. Compiled only into
// the builds of the library that tests link, never into the one installed.
// They read the index through its own tables and functions: nothing of the
// index is computed here a second time.
#include "debug_access.h"

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace letter_table {

namespace {

using index_detail::DupLink;
using index_detail::kDeleted;
using index_detail::Table;

template <typename Slot, typename Extra>
std::size_t Tombstones(const Table<Slot, Extra>& table) {
  std::size_t tombstones = 0;
  for (std::size_t i = 0; i < table.capacity(); ++i) {
    tombstones += table.ControlAt(i) == kDeleted ? 1U : 0U;
  }
  return tombstones;
}

// The first disagreement between a table's control bytes and its counts.
template <typename Slot, typename Extra>
std::string AuditCounts(const Table<Slot, Extra>& table, const char* name) {
  std::size_t full = 0;
  for (std::size_t i = 0; i < table.capacity(); ++i) {
    full += table.ControlAt(i) >= 0 ? 1U : 0U;
  }
  const std::size_t tombstones = Tombstones(table);
  if (full == table.size() &&
      table.growth_left() + full + tombstones ==
          Table<Slot, Extra>::MaxLoad(table.capacity())) {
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
  if (const ChainIndex::LinkTable* links = list.index_->links();
      links != nullptr) {
    shape.links = links->size();
    shape.link_room = links->growth_left();
    shape.link_capacity = links->capacity();
  }
  return shape;
}

std::size_t DebugAccess::SlotOf(const BucketList& list, std::string_view key) {
  if (list.index_ == nullptr) {
    return index_detail::kNone;
  }
  const ChainIndex::Place place = list.index_->Locate(key);
  return place.found ? place.at : index_detail::kNone;
}

std::string DebugAccess::Audit(const BucketList& list) {
  std::ostringstream diff;
  // Each key's nodes, newest first, in chain order.
  std::unordered_map<std::string, std::vector<const Node*>> by_key;
  std::vector<const std::string*> keys;
  std::unordered_set<const Node*> chain;
  std::size_t length = 0;
  for (const Node* node = list.head; node != nullptr; node = node->next) {
    if (++length > list.count_) {
      break;  // longer than counted, or a cycle: named below
    }
    auto [it, added] = by_key.try_emplace(node->entry.key);
    if (added) {
      keys.push_back(&it->first);
    }
    it->second.push_back(node);
    chain.insert(node);
  }
  const ChainIndex* index = list.index_;
  if (length != list.count_) {
    diff << "the count is " << list.count_ << ", the chain holds "
         << (length > list.count_ ? "more" : std::to_string(length));
    return diff.str();
  }
  if (index == nullptr) {
    if (chain.size() > INDEX_THRESHOLD) {
      diff << "a chain of " << chain.size() << " has no index";
    }
    return diff.str();
  }
  if (chain.size() < INDEX_THRESHOLD / 2) {
    diff << "a chain of " << chain.size() << " keeps its index";
    return diff.str();
  }
  const ChainIndex::KeyTable& table = index->keys_;
  if (std::string counts = AuditCounts(table, "key table"); !counts.empty()) {
    return counts;
  }
  if (table.size() != by_key.size()) {
    diff << "the key table holds " << table.size() << " keys, the chain "
         << by_key.size();
    return diff.str();
  }
  // Every slot names a node of the chain (checked before the node is
  // read), the newest with its key, under its tag.
  for (std::size_t i = 0; i < table.capacity(); ++i) {
    if (table.ControlAt(i) < 0) {
      continue;
    }
    const Node* node = table[i];
    if (chain.count(node) == 0) {
      diff << "slot " << i << " names a node that is not in the chain";
      return diff.str();
    }
    const auto found = by_key.find(node->entry.key);
    if (found == by_key.end() || found->second.front() != node) {
      diff << "slot " << i << " names a node that is not the newest with "
           << "its key";
      return diff.str();
    }
    if (table.ControlAt(i) !=
        index_detail::TagOf(ChainIndex::HashOfKeySlot(node))) {
      diff << "slot " << i << " has a wrong tag";
      return diff.str();
    }
  }
  // Every key is found by its own probe; every duplicate is linked to its
  // neighbours in chain order, and a key stored once has no link.
  std::size_t links = 0;
  for (const std::string* key : keys) {
    const std::vector<const Node*>& nodes = by_key.at(*key);
    if (index->Find(*key) != nodes.front()) {
      diff << "the probe for a key of length " << key->size()
           << " does not reach its newest node";
      return diff.str();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const DupLink* link = index->LinkOf(nodes[i]);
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
  const ChainIndex::LinkTable* link_table = index->links();
  if (link_table != nullptr) {
    if (std::string counts = AuditCounts(*link_table, "link table");
        !counts.empty()) {
      return counts;
    }
  }
  const std::size_t stored = link_table == nullptr ? 0 : link_table->size();
  if (stored != links) {
    diff << "the link table holds " << stored << " links, expected " << links;
  }
  return diff.str();
}

}  // namespace letter_table
