// A deliberately simple reference model of the table, written without the
// library's code: each bucket is a vector of entries, newest first, and the
// cursor is an index into it. Tests and the fuzz target run the same
// operations on the model and on the real containers, then compare.
#ifndef LETTER_TABLE_TESTS_TABLE_MODEL_H_
#define LETTER_TABLE_TESTS_TABLE_MODEL_H_

#include <letter_table/storage/bucket_list.h>
#include <letter_table/storage/hash_table.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/internal/debug_access.h"

namespace model {

inline constexpr std::size_t kEnd = static_cast<std::size_t>(-1);

struct ListModel {
  std::vector<letter_table::Entry> entries;  // newest first
  std::size_t cursor = kEnd;  // index into entries, kEnd at the end

  void Insert(const std::string& key, std::int32_t value) {
    entries.insert(entries.begin(), letter_table::Entry{key, value});
    if (cursor != kEnd) {
      ++cursor;  // the cursor stays on the same entry
    }
  }

  // The newest entry with `key`, else null.
  const letter_table::Entry* Newest(const std::string& key) const {
    const auto found = std::find_if(
        entries.begin(), entries.end(),
        [&key](const letter_table::Entry& entry) { return entry.key == key; });
    return found == entries.end() ? nullptr : &*found;
  }
  letter_table::Entry* Newest(const std::string& key) {
    return const_cast<letter_table::Entry*>(std::as_const(*this).Newest(key));
  }

  std::int32_t Find(const std::string& key) const {
    const letter_table::Entry* newest = Newest(key);
    return newest != nullptr ? newest->value : letter_table::NOT_FOUND;
  }

  void Remove(const std::string& key) {
    std::size_t i = 0;
    while (i < entries.size() && entries[i].key != key) {
      ++i;
    }
    if (i < entries.size()) {
      EraseAt(i);
    }
  }

  // Erases entry `i`; a cursor on it moves on to its successor.
  void EraseAt(std::size_t i) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    if (cursor == kEnd || i > cursor) {
      return;
    }
    if (i < cursor) {
      --cursor;
    } else if (cursor == entries.size()) {
      cursor = kEnd;  // the erased entry was under the cursor and last
    }                 // else the cursor now names the erased entry's successor
  }

  template <typename Pred>
  std::size_t EraseIf(Pred pred) {
    std::size_t erased = 0;
    for (std::size_t i = 0; i < entries.size();) {
      if (pred(entries[i])) {
        EraseAt(i);
        ++erased;
      } else {
        ++i;
      }
    }
    return erased;
  }

  void Clear() {
    entries.clear();
    cursor = kEnd;
  }

  // The entries lookups see: each key's newest, in order.
  std::vector<letter_table::Entry> Visible() const {
    std::vector<letter_table::Entry> visible;
    std::set<std::string> seen;
    std::ranges::copy_if(entries, std::back_inserter(visible),
                         [&seen](const letter_table::Entry& entry) {
                           return seen.insert(entry.key).second;
                         });
    return visible;
  }

  void First() { cursor = entries.empty() ? kEnd : 0; }

  void Next() {
    ++cursor;
    if (cursor == entries.size()) {
      cursor = kEnd;
    }
  }
};

// The bucket of a key, from the rule stated for users: ASCII letters by
// position in the alphabet, either case; everything else the last bucket.
inline std::size_t BucketOf(std::string_view key) {
  constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
  if (key.empty()) {
    return 26;
  }
  const std::size_t upper = kUpper.find(key.front());
  if (upper != std::string_view::npos) {
    return upper;
  }
  const std::size_t lower = kLower.find(key.front());
  return lower != std::string_view::npos ? lower : 26;
}

struct TableModel {
  std::array<ListModel, 27> buckets;

  void Insert(const std::string& key, std::int32_t value) {
    buckets[BucketOf(key)].Insert(key, value);
  }
  std::int32_t Find(const std::string& key) const {
    return buckets[BucketOf(key)].Find(key);
  }
  letter_table::Entry* Newest(const std::string& key) {
    return buckets[BucketOf(key)].Newest(key);
  }
  void Remove(const std::string& key) { buckets[BucketOf(key)].Remove(key); }
  template <typename Pred>
  std::size_t EraseIf(Pred pred) {
    std::size_t erased = 0;
    for (ListModel& bucket : buckets) {
      erased += bucket.EraseIf(pred);
    }
    return erased;
  }
  void Clear() {
    for (ListModel& bucket : buckets) {
      bucket.Clear();
    }
  }
};

// A model of what `list` holds now, read through its links, cursor included.
// It reads at most one node past the list's count, so that a chain that
// never ends (a cycle) yields a model that Compare then rejects.
inline ListModel Capture(const letter_table::BucketList& list) {
  ListModel captured;
  for (const letter_table::Node* node = list.head;
       node != nullptr && captured.entries.size() <= list.Count();
       node = node->next) {
    if (node == list.cursor) {
      captured.cursor = captured.entries.size();
    }
    captured.entries.push_back(node->entry);
  }
  return captured;
}

inline TableModel Capture(const letter_table::HashTable& table) {
  TableModel captured;
  for (std::size_t b = 0; b < captured.buckets.size(); ++b) {
    captured.buckets[b] = Capture(table.buckets[b]);
  }
  return captured;
}

inline std::string Printable(const std::string& bytes) {
  std::ostringstream out;
  out << '"';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      out << c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out << "\\x" << kHex[byte >> 4U] << kHex[byte & 0xFU];
    }
  }
  out << '"';
  return out.str();
}

// The first difference between what iterating `range` yields and `want`, or
// "" when they agree entry by entry. `what` names the range in the message.
template <typename Range>
std::string CompareIteration(const Range& range,
                             const std::vector<letter_table::Entry>& want,
                             const char* what) {
  std::ostringstream diff;
  std::size_t i = 0;
  for (const letter_table::Entry& entry : range) {
    if (i >= want.size()) {
      diff << what << " goes on past the " << want.size()
           << " entries expected";
      return diff.str();
    }
    if (entry.key != want[i].key || entry.value != want[i].value) {
      diff << what << " gives " << Printable(entry.key) << "=" << entry.value
           << " as entry " << i << ", expected " << Printable(want[i].key)
           << "=" << want[i].value;
      return diff.str();
    }
    ++i;
  }
  if (i != want.size()) {
    diff << what << " ends after " << i << " entries, expected " << want.size();
  }
  return diff.str();
}

// Every entry of `model` in table order: bucket 0 to 26, newest first.
inline std::vector<letter_table::Entry> Flatten(const TableModel& model) {
  std::vector<letter_table::Entry> all;
  for (const ListModel& bucket : model.buckets) {
    all.insert(all.end(), bucket.entries.begin(), bucket.entries.end());
  }
  return all;
}

// The first difference between a container's visible entries and `want`:
// their walk, the range's size and CountKeys.
template <typename Container>
std::string CompareVisible(const Container& container,
                           const std::vector<letter_table::Entry>& want,
                           const char* whose) {
  const auto visible = container.Visible();
  std::string diff = CompareIteration(
      visible, want, (std::string(whose) + " visible entries").c_str());
  if (diff.empty() &&
      (visible.size() != want.size() || container.CountKeys() != want.size())) {
    diff = std::string(whose) + " visible entries count " +
           std::to_string(visible.size()) + " and CountKeys " +
           std::to_string(container.CountKeys()) + ", expected " +
           std::to_string(want.size());
  }
  return diff;
}

// The first difference between `list` and `model`, or "" when they agree on
// the order, keys and values of the entries and on the cursor position.
// Checks both link directions on the way: each node's `prev` is the node
// before it, the head's `prev` is null, and the cursor is on a node of the
// chain or null. The walk stops after the bucket's count, so a chain that
// never ends fails here rather than hangs. Then the bucket's index against
// its chain.
inline std::string Compare(const letter_table::BucketList& list,
                           const ListModel& model) {
  std::ostringstream diff;
  const letter_table::Node* before = nullptr;
  std::size_t i = 0;
  bool cursor_seen = list.cursor == nullptr;
  for (const letter_table::Node* node = list.head; node != nullptr;
       before = node, node = node->next, ++i) {
    if (node->prev != before) {
      diff << "node " << i << " has a wrong prev link";
      return diff.str();
    }
    if (i >= list.Count()) {
      diff << "the chain goes on past its count of " << list.Count();
      return diff.str();
    }
    if (i >= model.entries.size()) {
      diff << "the chain is longer than the " << model.entries.size()
           << " entries expected";
      return diff.str();
    }
    const letter_table::Entry& want = model.entries[i];
    if (node->entry.key != want.key || node->entry.value != want.value) {
      diff << "entry " << i << " is " << Printable(node->entry.key) << "="
           << node->entry.value << ", expected " << Printable(want.key) << "="
           << want.value;
      return diff.str();
    }
    if (node == list.cursor) {
      cursor_seen = true;
      if (model.cursor != i) {
        diff << "the cursor is on entry " << i << ", expected "
             << (model.cursor == kEnd
                     ? std::string("the end")
                     : "entry " + std::to_string(model.cursor));
        return diff.str();
      }
    }
  }
  if (i != model.entries.size()) {
    diff << "the chain holds " << i << " entries, expected "
         << model.entries.size();
  } else if (!cursor_seen) {
    diff << "the cursor is on a node outside the chain";
  } else if (list.cursor == nullptr && model.cursor != kEnd) {
    diff << "the cursor is at the end, expected entry " << model.cursor;
  } else if (const std::string audit = letter_table::DebugAccess::Audit(list);
             !audit.empty()) {
    diff << "the index disagrees with the chain: " << audit;
  } else if (std::string iteration = CompareIteration(list, model.entries,
                                                      "the bucket's iteration");
             !iteration.empty()) {
    return iteration;
  } else {
    return CompareVisible(list, model.Visible(), "the bucket's");
  }
  return diff.str();
}

// As above for every bucket; the message names the first bucket that differs.
// Also checks the table's own iteration, every entry, bucket 0 to 26, and
// its count.
inline std::string Compare(const letter_table::HashTable& table,
                           const TableModel& model) {
  for (std::size_t b = 0; b < model.buckets.size(); ++b) {
    const std::string diff = Compare(table.buckets[b], model.buckets[b]);
    if (!diff.empty()) {
      return "bucket " + std::to_string(b) + ": " + diff;
    }
  }
  const std::vector<letter_table::Entry> all = Flatten(model);
  if (table.Count() != all.size() || table.IsEmpty() != all.empty()) {
    return "the table counts " + std::to_string(table.Count()) +
           " entries, expected " + std::to_string(all.size());
  }
  if (std::string iteration =
          CompareIteration(table, all, "the table's iteration");
      !iteration.empty()) {
    return iteration;
  }
  std::vector<letter_table::Entry> visible;
  for (const ListModel& bucket : model.buckets) {
    const std::vector<letter_table::Entry> of_bucket = bucket.Visible();
    visible.insert(visible.end(), of_bucket.begin(), of_bucket.end());
  }
  return CompareVisible(table, visible, "the table's");
}

}  // namespace model

namespace letter_table {

// Equality and printing of entries for tests; the library needs neither.
inline bool operator==(const Entry& a, const Entry& b) {
  return a.key == b.key && a.value == b.value;
}
inline void PrintTo(const Entry& entry, std::ostream* out) {
  *out << model::Printable(entry.key) << '=' << entry.value;
}

}  // namespace letter_table

#endif  // LETTER_TABLE_TESTS_TABLE_MODEL_H_
