#include <letter_table/storage/bucket_list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <string>
#include <type_traits>
#include <vector>

#include "storage/internal/debug_access.h"
#include "table_model.h"

namespace {

using letter_table::BucketList;
using letter_table::Entry;
using letter_table::Node;
using letter_table::NOT_FOUND;

// What a bucket and the table promise alike is checked once, for both, in
// hash_table_test.cpp; here, what only a bucket promises.
static_assert(
    std::is_same_v<decltype(std::declval<BucketList&>().Count()), std::size_t>,
    "a count that cannot overflow for any chain in memory");
static_assert(
    std::is_same_v<decltype(std::declval<BucketList&>().Current()), Entry>,
    "Current hands out a copy that outlives the node");

// Inserts `entries` oldest first, so the chain reads them in reverse.
void Fill(BucketList& list, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    list.Insert(entry.key, entry.value);
  }
}

// The model of a list holding `newest_first` with its cursor at the end.
model::ListModel Chain(std::vector<Entry> newest_first) {
  return model::ListModel{std::move(newest_first), model::kEnd};
}

// The node `steps` links after the head.
Node* NodeAt(const BucketList& list, int steps) {
  Node* node = list.head;
  for (int i = 0; i < steps; ++i) {
    node = node->next;
  }
  return node;
}

TEST(EntryTest, DefaultIsEmptyKeyAndZero) {
  const Entry entry;
  EXPECT_EQ(entry.key, "");
  EXPECT_EQ(entry.value, 0);
}

TEST(BucketListTest, InsertLinksNewestFirst) {
  BucketList list;
  Fill(list, {{"a", 1}, {"b", 2}, {"c", 3}});
  EXPECT_EQ(model::Compare(list, Chain({{"c", 3}, {"b", 2}, {"a", 1}})), "");
  EXPECT_EQ(list.Find("a"), 1);
  EXPECT_EQ(list.Find("b"), 2);
  EXPECT_EQ(list.Find("c"), 3);
}

// Removing each position of a chain relinks its neighbours in both
// directions and keeps every other node where it was.
TEST(BucketListTest, RemoveRelinksNeighbours) {
  const struct {
    const char* label;
    std::vector<Entry> oldest_first;
    std::string key;
    std::vector<Entry> want_newest_first;
  } cases[] = {
      {"head", {{"a", 1}, {"b", 2}, {"c", 3}}, "c", {{"b", 2}, {"a", 1}}},
      {"middle", {{"a", 1}, {"b", 2}, {"c", 3}}, "b", {{"c", 3}, {"a", 1}}},
      {"last", {{"a", 1}, {"b", 2}, {"c", 3}}, "a", {{"c", 3}, {"b", 2}}},
      {"only", {{"a", 1}}, "a", {}},
      {"absent", {{"a", 1}, {"b", 2}}, "x", {{"b", 2}, {"a", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BucketList list;
    Fill(list, c.oldest_first);
    std::vector<const Node*> survivors;
    for (const Node* node = list.head; node != nullptr; node = node->next) {
      if (node->entry.key != c.key) {
        survivors.push_back(node);
      }
    }
    list.Remove(c.key);
    EXPECT_EQ(model::Compare(list, Chain(c.want_newest_first)), "");
    std::vector<const Node*> after;
    for (const Node* node = list.head; node != nullptr; node = node->next) {
      after.push_back(node);
    }
    EXPECT_EQ(after, survivors);
  }
}

// The cursor never dangles: removing the node under it moves it on to the
// removed node's successor; removing any other node leaves it alone.
TEST(BucketListTest, RemoveKeepsCursorOffDestroyedNode) {
  const struct {
    const char* label;
    int cursor_at;  // steps from the head; 3 is the end
    std::string key;
    std::size_t want_cursor;  // in the chain that is left
  } cases[] = {
      {"under cursor, middle", 1, "b", 1},  // moves on to "a"
      {"under cursor, head", 0, "c", 0},    // moves on to "b"
      {"under cursor, last", 2, "a", model::kEnd},
      {"before cursor", 1, "c", 0},
      {"after cursor", 1, "a", 1},
      {"cursor at end", 3, "b", model::kEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BucketList list;
    Fill(list, {{"a", 1}, {"b", 2}, {"c", 3}});
    list.cursor = NodeAt(list, c.cursor_at);
    model::ListModel want = model::Capture(list);
    want.Remove(c.key);
    ASSERT_EQ(want.cursor, c.want_cursor) << "the model disagrees";
    list.Remove(c.key);
    EXPECT_EQ(model::Compare(list, want), "");
  }
}

// The nodes of `list`, head first.
std::vector<const Node*> Nodes(const BucketList& list) {
  std::vector<const Node*> nodes;
  for (const Node* node = list.head; node != nullptr; node = node->next) {
    nodes.push_back(node);
  }
  return nodes;
}

// Erasing each position of a chain, with the cursor on each node or at the
// end: the neighbours are relinked in both directions, every other node
// stays where it was, the cursor leaves only an erased node, for its
// successor, and Erase returns the iterator to the erased entry's successor.
TEST(BucketListEraseTest, EveryPositionWithEveryCursor) {
  for (int at = 0; at < 3; ++at) {
    for (int cursor_at = 0; cursor_at <= 3; ++cursor_at) {
      // A message, not a sum of strings: on i386 GCC 12 takes the sum's
      // memcpy for an overlapping one (-Wrestrict).
      SCOPED_TRACE(testing::Message()
                   << "erasing entry " << at << ", cursor at " << cursor_at);
      BucketList list;
      Fill(list, {{"a", 1}, {"b", 2}, {"c", 3}});
      list.cursor = NodeAt(list, cursor_at);
      model::ListModel want = model::Capture(list);
      std::vector<const Node*> survivors = Nodes(list);
      survivors.erase(survivors.begin() + at);
      const auto next = list.Erase(std::next(list.begin(), at));
      want.EraseAt(static_cast<std::size_t>(at));
      EXPECT_EQ(model::Compare(list, want), "");
      EXPECT_EQ(Nodes(list), survivors);
      if (at == 2) {
        EXPECT_EQ(next, list.end());
      } else {
        ASSERT_NE(next, list.end());
        EXPECT_EQ(&*next, &NodeAt(list, at)->entry);
      }
    }
  }
}

// An older duplicate, which Remove cannot reach, goes by its position and
// leaves the newer one visible.
TEST(BucketListEraseTest, OlderDuplicate) {
  BucketList list;
  Fill(list, {{"k", 1}, {"other", 7}, {"k", 2}});
  const auto older = std::ranges::find(list, 1, &Entry::value);
  EXPECT_EQ(list.Erase(older), list.end());
  EXPECT_EQ(list.Find("k"), 2);
  EXPECT_EQ(model::Compare(list, Chain({{"k", 2}, {"other", 7}})), "");
}

// The usual loop: erase what matches, step over the rest.
TEST(BucketListEraseTest, WhileIterating) {
  BucketList list;
  Fill(list, {{"a", 1}, {"b", -2}, {"c", -3}, {"d", 4}, {"e", -5}});
  for (auto it = list.begin(); it != list.end();) {
    it = it->value < 0 ? list.Erase(it) : std::next(it);
  }
  EXPECT_EQ(model::Compare(list, Chain({{"d", 4}, {"a", 1}})), "");
}

// EraseIf erases exactly what its predicate picks, in one walk that shows
// the predicate every entry once, newest first, and moves the cursor off an
// erased run to the first entry that stays.
TEST(BucketListEraseTest, EraseIfPicksByPredicate) {
  const std::vector<Entry> oldest_first = {
      {"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}, {"d", 5}};
  const struct {
    const char* label;
    bool (*pred)(const Entry&);
    int cursor_at;  // steps from the head; 5 is the end
  } cases[] = {
      {"none", [](const Entry&) { return false; }, 1},
      {"all", [](const Entry&) { return true; }, 2},
      {"duplicates of a key", [](const Entry& e) { return e.key == "a"; }, 2},
      {"a run under the cursor", [](const Entry& e) { return e.value >= 3; },
       0},
      {"the last", [](const Entry& e) { return e.value == 1; }, 4},
      {"cursor at the end", [](const Entry& e) { return e.value % 2 == 0; }, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BucketList list;
    Fill(list, oldest_first);
    list.cursor = NodeAt(list, c.cursor_at);
    model::ListModel want = model::Capture(list);
    std::vector<Entry> seen;
    const std::size_t erased = list.EraseIf([&](const Entry& entry) {
      seen.push_back(entry);
      return c.pred(entry);
    });
    EXPECT_EQ(seen, want.entries);
    EXPECT_EQ(erased, want.EraseIf(c.pred));
    EXPECT_EQ(model::Compare(list, want), "");
  }
}

TEST(BucketListTest, ClearEmptiesAndLeavesListUsable) {
  BucketList list;
  Fill(list, {{"a", 1}, {"a", 2}, {"b", 3}});
  list.cursor = NodeAt(list, 1);
  list.Clear();
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.cursor, nullptr);
  EXPECT_EQ(list.Find("a"), NOT_FOUND);
  list.Clear();
  list.Insert("a", 4);
  EXPECT_EQ(model::Compare(list, Chain({{"a", 4}})), "");
}

// Walks the list from `First`, returning each entry `Current` handed out.
std::vector<Entry> Walk(BucketList& list) {
  std::vector<Entry> seen;
  for (list.First(); !list.AtEnd(); list.Next()) {
    seen.push_back(list.Current());
  }
  return seen;
}

TEST(BucketListTraversalTest, Empty) {
  BucketList list;
  EXPECT_EQ(list.Count(), 0U);
  EXPECT_TRUE(list.IsEmpty());
  list.First();
  EXPECT_TRUE(list.AtEnd());
  EXPECT_TRUE(Walk(list).empty());
}

TEST(BucketListTraversalTest, SingleNode) {
  BucketList list;
  list.Insert("only", 9);
  EXPECT_EQ(list.Count(), 1U);
  EXPECT_FALSE(list.IsEmpty());
  EXPECT_TRUE(list.AtEnd()) << "a new list's cursor starts at the end";
  list.First();
  ASSERT_FALSE(list.AtEnd());
  EXPECT_EQ(list.Current(), (Entry{"only", 9}));
  list.Next();
  EXPECT_TRUE(list.AtEnd());
}

TEST(BucketListTraversalTest, WalksNewestFirstWithDuplicates) {
  BucketList list;
  Fill(list, {{"a", 1}, {"b", 2}, {"a", 3}, {"c", -1}});
  const std::vector<Entry> want = {{"c", -1}, {"a", 3}, {"b", 2}, {"a", 1}};
  EXPECT_EQ(Walk(list), want);
  EXPECT_EQ(list.Count(), 4U);
  list.First();
  list.Next();
  EXPECT_EQ(list.Count(), 4U);
  EXPECT_FALSE(list.IsEmpty());
  EXPECT_EQ(list.Current(), (Entry{"a", 3})) << "Count moved the cursor";
}

// Iterators walk the same order as the cursor without moving it, on a const
// list too, and work with the standard algorithms.
TEST(BucketListIterationTest, NewestFirstWithoutTouchingCursor) {
  BucketList list;
  EXPECT_EQ(list.begin(), list.end());
  Fill(list, {{"a", 1}, {"b", 2}, {"a", 3}, {"c", -1}});
  list.First();
  list.Next();
  const Node* cursor = list.cursor;
  const BucketList& view = list;
  const std::vector<Entry> seen(view.begin(), view.end());
  EXPECT_EQ(seen, Walk(list));
  list.First();
  list.Next();
  EXPECT_EQ(list.cursor, cursor);
  EXPECT_EQ(std::ranges::distance(view), 4);
  EXPECT_EQ(std::ranges::count(view, "a", &Entry::key), 2);
  const auto found = std::ranges::find(view, "b", &Entry::key);
  ASSERT_NE(found, view.end());
  EXPECT_EQ(found->value, 2);
  auto it = view.begin();
  EXPECT_EQ((it++)->key, "c");
  ASSERT_NE(it, view.end());
  EXPECT_EQ(it->key, "a");
  EXPECT_EQ(BucketList::const_iterator(), view.end());
}

// `Remove` invalidates only iterators to the entry it destroys, and `Insert`
// none: an iterator elsewhere in the chain carries on over the new links.
TEST(BucketListIterationTest, IteratorsSurviveOtherChanges) {
  BucketList list;
  Fill(list, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  auto it = std::ranges::find(list, "c", &Entry::key);
  list.Remove("b");  // the entry after it
  list.Remove("d");  // the entry before it
  list.Insert("e", 5);
  ASSERT_EQ(it->key, "c");
  ASSERT_NE(++it, list.end());
  EXPECT_EQ(it->key, "a");
  EXPECT_EQ(++it, list.end());
  EXPECT_EQ(model::Compare(list, Chain({{"e", 5}, {"c", 3}, {"a", 1}})), "");
}

TEST(BucketListTraversalTest, CurrentCopyOutlivesNode) {
  const std::string long_key(64, 'q');  // held on the heap, not in place
  BucketList list;
  list.Insert(long_key, 5);
  list.First();
  const Entry copy = list.Current();
  list.Remove(long_key);
  EXPECT_TRUE(list.AtEnd());
  EXPECT_EQ(copy.key, long_key);
  EXPECT_EQ(copy.value, 5);
  list.Insert("x", 6);
  list.Clear();
  EXPECT_EQ(copy.key, long_key);
}

// Removing the node under the cursor or one of its neighbours mid-walk: the
// walk goes on from where it was and never meets a removed node.
TEST(BucketListTraversalTest, RemoveDuringWalk) {
  const struct {
    const char* label;
    std::string remove;  // removed once the walk stands on "c"
    std::vector<std::string> want_walked;
  } cases[] = {
      {"under the cursor", "c", {"e", "d", "c", "b", "a"}},
      {"already visited", "d", {"e", "d", "c", "b", "a"}},
      {"next to visit", "b", {"e", "d", "c", "a"}},
      {"last", "a", {"e", "d", "c", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BucketList list;
    Fill(list, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}});
    std::vector<std::string> walked;
    for (list.First(); !list.AtEnd();) {
      const Entry entry = list.Current();
      walked.push_back(entry.key);
      if (entry.key == "c") {
        list.Remove(c.remove);
        // Removing the node under the cursor already moved it on.
        if (c.remove == "c") {
          continue;
        }
      }
      list.Next();
    }
    EXPECT_EQ(walked, c.want_walked);
    EXPECT_EQ(list.Count(), 4U);
  }
}

TEST(BucketListTraversalTest, InsertDuringWalkIsNotVisited) {
  BucketList list;
  Fill(list, {{"a", 1}, {"b", 2}});
  list.First();
  list.Insert("new", 3);
  std::vector<Entry> rest;
  for (; !list.AtEnd(); list.Next()) {
    rest.push_back(list.Current());
  }
  EXPECT_EQ(rest, (std::vector<Entry>{{"b", 2}, {"a", 1}}));
  EXPECT_EQ(Walk(list).front(), (Entry{"new", 3}));
}

TEST(BucketListTraversalTest, ClearSendsCursorToEnd) {
  BucketList list;
  Fill(list, {{"a", 1}, {"b", 2}});
  list.First();
  list.Clear();
  EXPECT_TRUE(list.AtEnd());
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Count(), 0U);
}

// At the end there is no node: Next and Current stop the program by
// SIGABRT after one complete line on standard error naming the call, instead
// of reading through a null cursor.
TEST(BucketListTraversalDeathTest, NextAndCurrentAtEnd) {
  const auto message = [](const char* operation) {
    return std::string("^letter_table::BucketList::") + operation +
           ": the cursor is at the end \\(check AtEnd first\\)\n$";
  };
  const struct {
    const char* label;
    bool walked;  // the cursor went past the last node, or never moved
  } cases[] = {{"new list", false}, {"after a walk", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BucketList list;
    if (c.walked) {
      list.Insert("a", 1);
      list.First();
      list.Next();
    }
    EXPECT_EXIT(list.Next(), testing::KilledBySignal(SIGABRT), message("Next"));
    EXPECT_EXIT(static_cast<void>(list.Current()),
                testing::KilledBySignal(SIGABRT), message("Current"));
  }
}

// A million nodes in one chain, cleared and then destroyed. Freeing node by
// node through recursion would overflow the stack; CTest also runs this
// under a 1 MiB stack limit.
TEST(BucketListLongChainTest, ClearAndDestroyMillionNodes) {
  constexpr std::int32_t kNodes = 1'000'000;
  BucketList list;
  for (std::int32_t i = 0; i < kNodes; ++i) {
    list.Insert("k", i);
  }
  list.Clear();
  EXPECT_EQ(list.head, nullptr);
  for (std::int32_t i = 0; i < kNodes; ++i) {
    list.Insert("k", i);
  }
  EXPECT_EQ(list.Find("k"), kNodes - 1);
}  // the destructor frees the second chain

}  // namespace
